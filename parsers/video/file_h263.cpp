#include "parsers/video/file_h263.h"

#include "parsers/video/start_code_framing.h"

namespace LumoraLib {

namespace {

bool IsPictureStart(const uint8_t* b) { return b[0] == 0 && b[1] == 0 && (b[2] & 0xFC) == 0x80; }

// Picture size by source_format (0 x 0 where the table gives none).
constexpr uint16_t kWidths[8] = {0, 128, 176, 352, 704, 1408, 0, 0};
constexpr uint16_t kHeights[8] = {0, 96, 144, 288, 576, 1152, 0, 0};

// Pixel aspect ratio by pixel_aspect_ratio_code (0:0 where none).
constexpr uint8_t kParWidths[16] = {0, 1, 12, 10, 16, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kParHeights[16] = {0, 1, 11, 11, 11, 33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

File__Analyze* CreateFileH263() { return new File_H263(); }

File_H263::File_H263() {
    FramesToParse = ParseSpeedSetting >= 0.3f ? 8 : 2;
    ParserLabel = u"H.263";
    IsElementaryInput = true;
    NeedsSync = true;
    SyncGiveUpOffset = 64 * 1024;
}

File_H263::~File_H263() = default;

void File_H263::InitAfterFirstSync() {
    ParWidth = 12;
    ParHeight = 11;
    TemporalReferenceSeen = false;
}

void File_H263::ResetAfterSeek() {
    TemporalReferenceSeen = false;
    ScanResumeOffset = 0;
}

void File_H263::SetUpAcceptedStreams() { AddStream(Stream_Video); }

// ---- Framing ----

bool File_H263::FindSync() {
    const uint8_t* b = BufferData;
    const uint64_t length = b != nullptr ? BufferLength : 0;
    uint64_t cursor = BufferCursor < length ? BufferCursor : length;
    while (length - cursor >= 3) {
        if (IsPictureStart(b + cursor)) break;
        cursor += 2;
        while (cursor < length && b[cursor] != 0) cursor += 2;
        if (cursor >= length || b[cursor - 1] == 0) --cursor;
        if (cursor > length) cursor = length;
    }
    if (length - cursor == 3 && !IsPictureStart(b + cursor)) ++cursor;
    if (length - cursor == 2 && !(b[cursor] == 0 && b[cursor + 1] == 0)) ++cursor;
    if (length - cursor == 1 && b[cursor] != 0) ++cursor;
    BufferCursor = cursor;
    if (length - cursor < 3) return false;
    SyncFound = true;
    return true;
}

bool File_H263::ConfirmSync() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 4) return false;
    if (!IsPictureStart(BufferData + BufferCursor)) SyncFound = false;
    return true;
}

void File_H263::ReadElementHeader() {
    if (ElementDepth == 0) return;
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    element.Code = 0;
    const uint64_t available = BufferData != nullptr && BufferCursor <= BufferLength ? BufferLength - BufferCursor : 0;
    const uint8_t* start = BufferData != nullptr ? BufferData + BufferCursor : nullptr;
    uint64_t from = 3;
    if (ScanResumeOffset >= 3 && ScanResumeOffset <= available) from = ScanResumeOffset;
    uint64_t resume = 0;
    const uint64_t next = FindPictureStartFrom(start, available, from, resume);
    if (next != kNone) {
        ScanResumeOffset = 0;
        SetElementLength(next);
        return;
    }
    if (WholeFramesPerChunk || BufferReachesFileEnd(*this)) {
        ScanResumeOffset = 0;
        SetElementLength(available);
        return;
    }
    ScanResumeOffset = resume;
    ElementStack[ElementDepth].CutByBufferEnd = true;
}

// ---- Picture header ----

uint32_t File_H263::Bits(uint8_t count) {
    uint32_t value = 0;
    ReadBitsToUInt32(count, value);
    return value;
}

void File_H263::Skip(uint8_t count) {
    if (BitReader.BitsRemaining < count) {
        DistrustElement();
        return;
    }
    BitReader.SkipBits(count);
}

void File_H263::ReadElementBody() {
    AttachFastBitReader();
    Skip(22);
    const uint8_t tr = static_cast<uint8_t>(Bits(8));
    if (!IsElementIntact()) return;
    if (TemporalReferenceSeen) {
        // Temporal references advance by a small step (modulo 256). Anything else breaks
        // the chain: this picture is not taken and the next one starts a new chain.
        const uint8_t step = static_cast<uint8_t>(tr - TemporalReference);
        if (step == 0 || step > kMaxTemporalReferenceStep) {
            TemporalReferenceSeen = false;
            DistrustCompleteElement();
            return;
        }
    }
    TemporalReference = tr;
    TemporalReferenceSeen = true;

    ExpectOneBit();
    ExpectZeroBit();
    Skip(3);
    SourceFormat = static_cast<uint8_t>(Bits(3));
    if (SourceFormat != 7) {
        Skip(5);
    } else {
        const uint32_t ufep = Bits(3);
        if (ufep > 1) {
            // Not a picture of ours: passed over, not counted.
            BitReader.Detach();
            ElementCursor = ElementLength;
            return;
        }
        if (ufep == 1) {
            SourceFormat = static_cast<uint8_t>(Bits(3));
            Skip(11);
            ExpectOneBit();
            ExpectZeroBit();
            ExpectZeroBit();
            ExpectZeroBit();
        }
        Skip(3);
        Skip(3);
        ExpectZeroBit();
        ExpectZeroBit();
        ExpectOneBit();
        if (Bits(1) != 0) Skip(2);  // CPM, PSBI
        if (ufep == 1 && SourceFormat == 6) {
            const uint32_t parCode = Bits(4);
            const uint32_t widthIndication = Bits(9);
            ExpectOneBit();
            const uint32_t heightIndication = Bits(9);
            CustomWidth = static_cast<uint16_t>((widthIndication + 1) * 4);
            CustomHeight = static_cast<uint16_t>(heightIndication * 4);
            if (parCode == 15) {
                ParWidth = static_cast<uint8_t>(Bits(8));
                ParHeight = static_cast<uint8_t>(Bits(8));
            } else {
                ParWidth = kParWidths[parCode];
                ParHeight = kParHeights[parCode];
            }
        }
    }
    EndBitReading();
    ElementCursor = ElementLength;
    if (!IsElementIntact()) return;

    ++FramesParsed;
    if (!StatusBits[IsFilled] && FramesParsed >= FramesToParse) {
        MarkAccepted();
        FinishEarlyIfQuick();
    }
}

// ---- Stream fields ----

void File_H263::CompleteStreamFields() {
    FillFieldByName(Stream_General, 0, "Format_Version", u"H.263");
    const StreamKind v = Stream_Video;
    FillFieldByName(v, 0, "Format", u"H.263");
    FillFieldByName(v, 0, "Codec", u"H.263");
    // A custom source format tells its size in its own header.
    const uint16_t width = SourceFormat == 6 ? CustomWidth : kWidths[SourceFormat & 7];
    const uint16_t height = SourceFormat == 6 ? CustomHeight : kHeights[SourceFormat & 7];
    if (width != 0 && height != 0) {
        FillNamedUInt32(v, 0, "Width", width);
        FillNamedUInt32(v, 0, "Height", height);
    }
    FillFieldByName(v, 0, "ColorSpace", u"YUV");
    FillFieldByName(v, 0, "Colorimetry", u"4:2:0");
    FillNamedUInt32(v, 0, "BitDepth", 8);
    // A ratio the stream does not give (0:0) is not reported.
    if (ParWidth != 0 && ParHeight != 0) {
        FillFieldByName(v, 0, "PixelAspectRatio",
                        WoxLib::FormatFloat64(static_cast<double>(ParWidth) / ParHeight, 3), true);
    }
}

}  // namespace LumoraLib
