/*
 * Reads the header sections at the start of a DPX or Cineon image and describes the picture from
 * them. CheckLeadingSignature settles the version, the byte order and the size of the first
 * section, on which all later reads depend. CanReadElementHeader then picks the next section that
 * is present, ReadElementHeader gives it a code and a length, and ReadElementBody hands it to the
 * reader for its version. The generic section must come first, since it supplies the sizes of the
 * others. EndHeaderWalk closes the walk, after which buffers are passed over.
 */
#include "parsers/misc/file_dpx.h"

#include <cstring>
#include <string>

#include "parsers/misc/file_start_step.h"

namespace LumoraLib {

File__Analyze* CreateFileDpx() { return new File_Dpx(); }

namespace {

// A DPX header marks a field that was not filled in with all bits set; for section lengths this is
// turned into 0 before use.
constexpr uint32_t kUndefined = 0xFFFFFFFFu;
// Both header layouts reserve room for eight entries, whatever count they state.
constexpr uint64_t kMaxImageElements = 8;
// Must equal what ReadCineonChannel consumes: 4 + 4 + 4 + 16 bytes.
constexpr uint64_t kCineonChannelSize = 28;

// Works on the raw buffer, for use before any section is open. The bytes 00 00 08 00 give 2048 in
// big-endian order and 524288 in little-endian. Each byte is widened before its shift, so a high
// byte of 0x80 or more does not run into the sign bit of an int.
uint32_t Load32(const uint8_t* p, bool littleEndian) {
    return littleEndian ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24
                        : static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

File_Dpx::File_Dpx() { ParserLabel = u"DPX"; }

// Version is read here, and CheckLeadingSignature sets it before calling MarkAccepted.
void File_Dpx::SetUpAcceptedStreams() {
    FillFieldByName(Stream_General, 0, "Format", u"DPX");
    FillFieldByName(Stream_General, 0, "Format_Version", Version == 1 ? u"Version 1" : u"Version 2");
    // A count of 0 replaces the unknown state, so that EndHeaderWalk can add this image to it.
    FramesTotal = 0;
    // A whole header section is held before it is read.
    MaxHeldBytes = 67108864;
}

bool File_Dpx::CheckLeadingSignature() {
    const uint64_t have = BytesHere(*this);
    if (have < 4) return false;
    const uint8_t* p = BufferData + BufferCursor;
    // The order matters: the first two entries are DPX and the last two Cineon, and each odd entry
    // is the byte-swapped form of the one before it. Index 1 thus means DPX in little-endian
    // order, index 2 Cineon in big-endian.
    static const uint8_t kSignatures[4][4] = {
        {'S', 'D', 'P', 'X'}, {'X', 'P', 'D', 'S'}, {0x80, 0x2A, 0x5F, 0xD7}, {0xD7, 0x5F, 0x2A, 0x80}};
    int found = -1;
    for (int k = 0; k < 4; ++k) {
        if (std::memcmp(p, kSignatures[k], 4) == 0) found = k;
    }
    if (found < 0) {
        Reject();
        return false;
    }
    // Four bytes are enough to reject a file, but the DPX section length at offset 24 ends at byte
    // 28.
    if (have < 28) return false;
    Version = found < 2 ? 2 : 1;
    LittleEndian = found == 1 || found == 3;
    SectionIndex = 0;
    SectionSizes = {};
    // Only the generic section's size is known at this point. With SectionCount at 1, the walk
    // cannot reach the others until RecordSectionSizes has run.
    SectionSizes[0] = Load32(p + (Version == 2 ? 24 : 8), LittleEndian);
    SectionCount = 1;
    MarkAccepted();
    if (CountStreamsOrFields(Stream_Video, kNone) != 0) RequestSeek(TotalFileSize);
    return true;
}

uint64_t File_Dpx::NextHeaderSection(uint64_t from) const {
    // Only the generic, industry and user sections are read; a section of size 0 is not there.
    for (uint64_t i = from; i < SectionCount && i <= 2; ++i) {
        if (SectionSizes[i] != 0) return i;
    }
    return kNone;
}

// Reached from both CanReadElementHeader and ReadElementBody; the flag makes sure the image is
// counted once.
void File_Dpx::EndHeaderWalk() {
    if (HeadersDone) return;
    HeadersDone = true;
    if (FramesTotal != kNone) ++FramesTotal;
    FinishEarlyIfQuick();
}

bool File_Dpx::CanReadElementHeader() {
    if (!HeadersDone) {
        const uint64_t next = NextHeaderSection(SectionIndex);
        if (next == kNone) {
            EndHeaderWalk();
        } else {
            SectionIndex = next;
        }
    }
    // A separate test rather than an else, because EndHeaderWalk may have set the flag just above.
    if (HeadersDone) {
        // The gap and the image data say nothing more: passed over as they come.
        BufferCursor = BufferLength;
        return false;
    }
    return true;
}

void File_Dpx::ReadElementHeader() {
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = SectionIndex;
    SetElementLength(SectionSizes[SectionIndex]);
}

void File_Dpx::ReadElementBody() {
    const uint64_t code = CurrentElementCode;
    // Advanced before the dispatch, so the check at the end looks for sections after this one;
    // code still holds the current index.
    ++SectionIndex;
    switch (code) {
        case 0:
            if (Version == 2) {
                ReadDpxGenericSection();
            } else {
                ReadCineonGenericSection();
            }
            break;
        case 1:
            if (Version == 2) {
                ReadDpxIndustrySection();
            } else {
                ReadCineonIndustrySection();
            }
            break;
        case 2:
            if (Version == 2) {
                ReadDpxUserSection();
            } else {
                ElementCursor = ElementLength;
            }
            break;
        default:
            ElementCursor = ElementLength;
            break;
    }
    // If a reader has already finished the parse, for instance by a rejection, the image must not
    // be counted.
    if (StatusBits[IsFinished]) return;
    if (NextHeaderSection(SectionIndex) == kNone) EndHeaderWalk();
}

void File_Dpx::ReadNumber(uint32_t& out) {
    if (LittleEndian) {
        ReadUInt32LE(out);
    } else {
        ReadUInt32BE(out);
    }
}

WoxLib::WideText File_Dpx::ReadFixedText(uint64_t width) {
    std::string bytes;
    ReadByteString(width, bytes);
    WoxLib::WideText text;
    // The search for a NUL is bounded by the field, since a text that fills its whole width has no
    // terminator.
    if (!bytes.empty()) text.AssignUtf8Counted(bytes.data(), strnlen(bytes.data(), bytes.size()));
    return text;
}

bool File_Dpx::RecordSectionSizes(uint32_t imageOffset, uint32_t fileSize, uint32_t genericLength,
                                  uint32_t industryLength, uint32_t userLength) {
    // Summed in 64 bits: three lengths near 4 GiB must not wrap past the offset check.
    const uint64_t headers = static_cast<uint64_t>(genericLength) + industryLength + userLength;
    // Passing this check guarantees that neither subtraction below can go negative. With lengths
    // 1664, 384 and 0, an image offset of 8192 and a file size of 50000, the gap is 6144 and the
    // image data 41808.
    if (imageOffset < headers || fileSize < imageOffset) {
        Reject();
        return false;
    }
    SectionSizes[1] = industryLength;
    SectionSizes[2] = userLength;
    SectionSizes[3] = static_cast<uint32_t>(imageOffset - headers);
    SectionSizes[4] = fileSize - imageOffset;
    SectionCount = 5;
    return true;
}

// The reads follow the layout byte for byte, so a changed width shifts every field after it. Text
// is kept in locals and filled in only once the section lengths have been checked.
void File_Dpx::ReadDpxGenericSection() {
    uint32_t imageOffset = 0, fileSize = 0, genericLength = 0, industryLength = 0, userLength = 0;
    SkipBytes(4);  // magic
    ReadNumber(imageOffset);
    SkipBytes(8);  // version text
    ReadNumber(fileSize);
    SkipBytes(4);  // ditto key
    ReadNumber(genericLength);
    ReadNumber(industryLength);
    ReadNumber(userLength);
    SkipBytes(100);  // image file name
    const WoxLib::WideText date = ReadFixedText(24);
    const WoxLib::WideText creator = ReadFixedText(100);
    const WoxLib::WideText project = ReadFixedText(200);
    const WoxLib::WideText copyright = ReadFixedText(200);
    SkipBytes(108);  // encryption key, reserved
    SkipBytes(2);    // orientation
    uint16_t elements = 0;
    if (LittleEndian) {
        ReadUInt16LE(elements);
    } else {
        ReadUInt16BE(elements);
    }
    uint32_t width = 0, height = 0;
    ReadNumber(width);
    ReadNumber(height);
    // The count comes from the file and can be as high as 65535, so it is capped at the eight
    // positions that exist.
    const uint64_t n = elements < kMaxImageElements ? elements : kMaxImageElements;
    for (uint64_t k = 0; k < n; ++k) {
        if (!ReadDpxImageElement()) break;
    }
    // The unused element positions and the rest of the section (the orientation header).
    ElementCursor = ElementLength;
    if (!IsElementIntact()) return;

    // Left as it is, one undefined length would push the sum beyond any 32-bit image offset and
    // get the file rejected.
    if (genericLength == kUndefined) genericLength = 0;
    if (industryLength == kUndefined) industryLength = 0;
    if (userLength == kUndefined) userLength = 0;
    if (!RecordSectionSizes(imageOffset, fileSize, genericLength, industryLength, userLength)) return;

    FillFieldByName(Stream_General, 0, "Encoded_Date", date);
    FillFieldByName(Stream_Image, 0, "Encoded_Date", date);
    FillFieldByName(Stream_General, 0, "Encoded_Library", creator);
    FillFieldByName(Stream_Image, 0, "Encoded_Library", creator);
    FillFieldByName(Stream_General, 0, "Project", project);
    FillFieldByName(Stream_General, 0, "Copyright", copyright);
    // Width and height are stated once for all elements, so each Image stream gets the same pair.
    // The streams are counted anew because AddStream may have returned none for an element.
    const uint64_t images = CountStreamsOrFields(Stream_Image, kNone);
    for (uint64_t k = 0; k < images; ++k) {
        FillNamedUInt32(Stream_Image, k, "Width", width);
        FillNamedUInt32(Stream_Image, k, "Height", height);
    }
}

// Consumes 23 + 1 + 48 = 72 bytes per element. False means the bytes ran out; a stream that could
// not be added still gives true, so the remaining elements are read.
bool File_Dpx::ReadDpxImageElement() {
    uint8_t bitSize = 0;
    SkipBytes(23);  // data sign, reference codes and quantities, descriptor, transfer, colorimetric
    ReadUInt8(bitSize);
    SkipBytes(48);  // packing, encoding, data offset, paddings, description
    if (!IsElementIntact()) return false;
    const uint64_t stream = AddStream(Stream_Image);
    if (stream == kNone) return true;
    FillFieldByName(Stream_Image, stream, "Format", u"DPX");
    FillFieldByName(Stream_Image, stream, "Format_Version", u"Version 2");
    FillNamedUInt8(Stream_Image, stream, "BitDepth", bitSize);
    return true;
}

void File_Dpx::ReadDpxIndustrySection() {
    // Film and television information: nothing described from them.
    if (ElementLength < 200) {
        DistrustElement();
        return;
    }
    ElementCursor = ElementLength;
}

void File_Dpx::ReadDpxUserSection() {
    // The size test keeps a section shorter than 32 bytes from being read past its end.
    if (SectionSizes[2] >= 32) SkipBytes(32);  // user identification
    ElementCursor = ElementLength;
}

// Unlike in DPX, the file size follows the three section lengths here.
void File_Dpx::ReadCineonGenericSection() {
    uint32_t imageOffset = 0, genericLength = 0, industryLength = 0, userLength = 0, fileSize = 0;
    SkipBytes(4);  // magic
    ReadNumber(imageOffset);
    ReadNumber(genericLength);
    ReadNumber(industryLength);
    ReadNumber(userLength);
    ReadNumber(fileSize);
    SkipBytes(168);  // version, file name, creation date and time, reserved
    SkipBytes(1);    // orientation
    uint8_t channels = 0;
    ReadUInt8(channels);
    SkipBytes(2);
    const uint64_t n = channels < kMaxImageElements ? channels : kMaxImageElements;
    for (uint64_t k = 0; k < n; ++k) {
        if (!ReadCineonChannel()) break;
    }
    // Unused channel slots still take up space: with three channels, 5 * 28 = 140 bytes are
    // stepped over, or the date and time would be read from the wrong place.
    const uint64_t unused = (kMaxImageElements - n) * kCineonChannelSize;
    if (IsElementIntact()) {
        ElementCursor = ElementLength - ElementCursor > unused ? ElementCursor + unused : ElementLength;
    }
    SkipBytes(260 + 32 + 108);  // white point, primaries, label, data format, offsets, file name
    const WoxLib::WideText date = ReadFixedText(12);
    const WoxLib::WideText time = ReadFixedText(12);
    ElementCursor = ElementLength;
    if (!IsElementIntact()) return;
    if (!RecordSectionSizes(imageOffset, fileSize, genericLength, industryLength, userLength)) return;
    // Without this test, two empty fields would be reported as a lone space.
    if (!date.empty() || !time.empty()) {
        WoxLib::WideText when = date;
        when += u' ';
        when += time;
        FillFieldByName(Stream_General, 0, "Encoded_Date", when);
        FillFieldByName(Stream_Image, 0, "Encoded_Date", when);
    }
}

bool File_Dpx::ReadCineonChannel() {
    uint32_t width = 0, height = 0;
    SkipBytes(4);  // designator, bits per pixel, spare
    ReadNumber(width);
    ReadNumber(height);
    SkipBytes(16);  // minimum and maximum data values and quantities
    if (!IsElementIntact()) return false;
    // Channels are parts of one picture, so the first adds the only Image stream and the later
    // ones are read just to move the cursor on.
    if (CountStreamsOrFields(Stream_Image, kNone) != 0) return true;
    const uint64_t stream = AddStream(Stream_Image);
    if (stream == kNone) return true;
    FillFieldByName(Stream_Image, stream, "Format", u"DPX");
    FillFieldByName(Stream_Image, stream, "Format_Version", u"Version 1");
    FillNamedUInt32(Stream_Image, stream, "Width", width);
    FillNamedUInt32(Stream_Image, stream, "Height", height);
    return true;
}

void File_Dpx::ReadCineonIndustrySection() {
    if (ElementLength < 284) {
        DistrustElement();
        return;
    }
    ElementCursor = ElementLength;
}

}  // namespace LumoraLib
