#include "parsers/video/file_vc3.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kPrefixSize = 5;
// The CID lies at bytes 40 to 43 of the frame header.
constexpr uint64_t kCidOffset = 40;
constexpr uint64_t kBytesToCid = 44;

}  // namespace

uint32_t Vc3FrameSizeOfCid(uint32_t cid) {
    switch (cid) {
        case 1235: case 1238: case 1241: case 1243: return 917504;
        case 1237: case 1242: return 606208;
        case 1250: case 1251: return 458752;
        case 1252: return 303104;
        case 1253: return 188416;
        default: return 0;
    }
}

bool IsVc3HeaderPrefix(const uint8_t* b) {
    return b[0] == 0x00 && b[1] == 0x00 && b[2] == 0x02 && b[3] == 0x80 && b[4] >= 0x01 && b[4] <= 0x03;
}

File__Analyze* CreateFileVc3() { return new File_Vc3(); }

File_Vc3::File_Vc3() { NeedsSync = true; }

File_Vc3::~File_Vc3() = default;

bool File_Vc3::FindSync() {
    const uint8_t* b = BufferData;
    const uint64_t length = b != nullptr ? BufferLength : 0;
    uint64_t cursor = BufferCursor < length ? BufferCursor : length;
    // The prefix holds two zeros in a row: testing every other byte for a zero finds every
    // place it can begin, and the cursor never passes the end of the buffer.
    while (length - cursor >= kPrefixSize) {
        if (IsVc3HeaderPrefix(b + cursor)) break;
        cursor += 2;
        while (cursor < length && b[cursor] != 0) cursor += 2;
        if (cursor >= length || b[cursor - 1] == 0) --cursor;
        if (cursor > length) cursor = length;
    }
    // Keep a tail that may begin a prefix cut by the end of the buffer.
    if (length - cursor == 4 && !(b[cursor] == 0 && b[cursor + 1] == 0 && b[cursor + 2] == 2 && b[cursor + 3] == 0x80))
        ++cursor;
    if (length - cursor == 3 && !(b[cursor] == 0 && b[cursor + 1] == 0 && b[cursor + 2] == 2)) ++cursor;
    if (length - cursor == 2 && !(b[cursor] == 0 && b[cursor + 1] == 0)) ++cursor;
    if (length - cursor == 1 && b[cursor] != 0) ++cursor;
    BufferCursor = cursor;
    if (length - cursor < kPrefixSize) return false;
    SyncFound = true;
    return true;
}

bool File_Vc3::ConfirmSync() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < kPrefixSize) return false;
    if (!IsVc3HeaderPrefix(BufferData + BufferCursor)) SyncFound = false;
    return true;
}

bool File_Vc3::CanReadElementHeader() {
    return BufferData != nullptr && BufferCursor <= BufferLength && BufferLength - BufferCursor >= kBytesToCid;
}

void File_Vc3::ReadElementHeader() {
    const uint8_t* p = BufferData + BufferCursor + kCidOffset;
    const uint32_t cid = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                         (static_cast<uint32_t>(p[2]) << 8) | p[3];
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = 0;
    SetElementLength(Vc3FrameSizeOfCid(cid));
}

void File_Vc3::ReadElementBody() {
    uint64_t prefix = 0;
    PeekUInt40BE(prefix);
    uint8_t prefixBytes[kPrefixSize];
    for (uint64_t k = 0; k < kPrefixSize; ++k) prefixBytes[k] = static_cast<uint8_t>(prefix >> (8 * (kPrefixSize - 1 - k)));
    SkipBytes(kPrefixSize);
    if (IsElementIntact()) {
        if (!IsVc3HeaderPrefix(prefixBytes)) {
            Reject();
            return;
        }
        MarkAccepted();
    }

    // Coding control, bytes 5 to 7: marker bits around the field number and a CRC flag.
    AttachFastBitReader();
    for (int k = 0; k < 6; ++k) ExpectZeroBit();
    SkipBitsSmall(2);
    ExpectOneBit();
    ExpectZeroBit();
    ExpectZeroBit();
    bool crcFlag = false;
    ReadBitFlag(crcFlag);
    for (int k = 0; k < 4; ++k) ExpectZeroBit();
    ExpectOneBit();
    ExpectZeroBit();
    ExpectOneBit();
    for (int k = 0; k < 5; ++k) ExpectZeroBit();
    EndBitReading();

    // Image geometry, bytes 8 to 34.
    SkipBytes(16);
    uint16_t activeLines = 0, samplesPerLine = 0;
    ReadUInt16BE(activeLines);
    ReadUInt16BE(samplesPerLine);
    SkipBytes(5);
    uint8_t bitDepth = 0;
    bool interlaced = false;
    AttachFastBitReader();
    ReadBitsToUInt8(3, bitDepth);
    ExpectOneBit();
    ExpectOneBit();
    for (int k = 0; k < 3; ++k) ExpectZeroBit();
    ExpectOneBit();
    for (int k = 0; k < 3; ++k) ExpectZeroBit();
    ExpectOneBit();
    ReadBitFlag(interlaced);
    ExpectZeroBit();
    ExpectZeroBit();
    EndBitReading();

    SkipBytes(5);
    uint32_t cid = 0;
    ReadUInt32BE(cid);
    // The rest of the header and the frame's data are passed over with the element.
    if (!IsElementIntact()) return;

    ActiveLines = activeLines;
    SamplesPerLine = samplesPerLine;
    SampleBitDepth = bitDepth;
    Interlaced = interlaced;
    Cid = cid;
    ++FramesParsed;
    if (!StatusBits[IsFinished] && FramesParsed >= FramesToFill) FinishEarlyIfQuick();
}

void File_Vc3::CompleteStreamFields() {
    AddStream(Stream_Video);
    FillFieldByName(Stream_Video, 0, "Format", u"VC-3");
    FillFieldByName(Stream_Video, 0, "BitRate_Mode", u"CBR");
    if (FrameRate != 0) {
        FillNamedFloat32(Stream_Video, 0, "BitRate", static_cast<float>(Vc3FrameSizeOfCid(Cid)) * 8 * FrameRate, 0);
    }
    FillNamedUInt16(Stream_Video, 0, "Width", SamplesPerLine);
    // An interlaced frame is coded as two fields; each header counts the lines of one.
    FillNamedUInt32(Stream_Video, 0, "Height", static_cast<uint32_t>(ActiveLines) * (Interlaced ? 2 : 1));
    FillNamedUInt8(Stream_Video, 0, "BitDepth", SampleBitDepth == 1 ? 8 : SampleBitDepth == 2 ? 10 : 0);
    FillFieldByName(Stream_Video, 0, "ColorSpace", u"YUV");
    FillFieldByName(Stream_Video, 0, "ChromaSubsampling", u"4:2:2");
    FillFieldByName(Stream_Video, 0, "ScanType", Interlaced ? u"Interlaced" : u"Progressive");
}

}  // namespace LumoraLib
