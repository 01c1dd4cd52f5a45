/*
 * Checks the eight signature bytes, tells three related formats apart by the first four, then
 * walks length-prefixed chunks until the image header has been read. The signature is handled in
 * two steps: CheckLeadingSignature tests its second half without moving the cursor, and
 * ReadLeadingHeader consumes it and opens the Image stream. That stream must exist before
 * ReadImageHeader fills its fields. ChunkLength carries the declared data size from the header
 * step to the body step.
 */
#include "parsers/misc/file_png.h"

namespace LumoraLib {

File__Analyze* CreateFilePng() { return new File_Png(); }

namespace {

// Big-endian values, to match ReadUInt32BE: the first three are signature starts, the last a chunk
// type.
constexpr uint32_t kPng = 0x89504E47;
constexpr uint32_t kMng = 0x8A4D4E47;
constexpr uint32_t kJng = 0x8B4A4E47;
constexpr uint32_t kIhdr = 0x49484452;

}  // namespace

// Image data chunks can be large: they are passed over by a jump instead of being held whole.
File_Png::File_Png() { NeedWholeElement = false; }

bool File_Png::CheckLeadingSignature() {
    // Too few bytes is no verdict: false without Reject leaves the question open until eight are
    // here.
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 8) return false;
    const uint8_t* p = BufferData + BufferCursor;
    if (p[4] != 0x0D || p[5] != 0x0A || p[6] != 0x1A || p[7] != 0x0A) {
        Reject();
        return false;
    }
    return true;
}

void File_Png::ReadLeadingHeader() {
    uint32_t family = 0, tail = 0;
    ReadUInt32BE(family);
    // Read only to move past the second half, so that the cursor stands on the first chunk's
    // length.
    ReadUInt32BE(tail);
    if (!IsElementIntact()) return;
    switch (family) {
        case kPng:
            MarkAccepted();
            FillFieldByName(Stream_General, 0, "Format", u"PNG");
            AddStream(Stream_Image);
            break;
        case kMng:
            MarkAccepted();
            AddStream(Stream_Image);
            FillFieldByName(Stream_Image, 0, "Codec", u"MNG");
            FillFieldByName(Stream_Image, 0, "Format", u"MNG");
            FinishEarlyIfQuick();
            break;
        case kJng:
            MarkAccepted();
            AddStream(Stream_Image);
            FillFieldByName(Stream_Image, 0, "Format", u"JNG");
            FillFieldByName(Stream_Image, 0, "Codec", u"JNG");
            FinishEarlyIfQuick();
            break;
        default:
            Reject();
            break;
    }
}

void File_Png::ReadElementHeader() {
    uint32_t length = 0, type = 0;
    ReadUInt32BE(length);
    ReadUInt32BE(type);
    // Kept apart because the element length also counts the framing: an IHDR declares 13 but spans
    // 25 bytes.
    ChunkLength = length;
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = type;
    // Length, type and CRC around the data; 64-bit, so a huge length cannot wrap.
    SetElementLength(static_cast<uint64_t>(length) + 12);
}

void File_Png::ReadElementBody() {
    if (CurrentElementCode == kIhdr) {
        ReadImageHeader();
        return;
    }
    // Skips the data and the CRC, neither of which is checked.
    ElementCursor = ElementLength;
}

void File_Png::ReadImageHeader() {
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0, colourType = 0, compression = 0, filter = 0, interlace = 0;
    if (ChunkLength != 13) {
        // Not the fixed 13 bytes: the header is not one we can read.
        DistrustCompleteElement();
        return;
    }
    ReadUInt32BE(width);
    ReadUInt32BE(height);
    ReadUInt8(bitDepth);
    ReadUInt8(colourType);
    ReadUInt8(compression);
    ReadUInt8(filter);
    ReadUInt8(interlace);
    // Tested after the last read, so a truncated header fills no field at all.
    if (!IsElementIntact()) return;
    if (StatusBits[IsFilled]) return;  // a second IHDR describes nothing more
    FillNamedUInt32(Stream_Image, 0, "Width", width);
    FillNamedUInt32(Stream_Image, 0, "Height", height);
    // Samples per pixel: colour type 6 at 8 bits gives 4 * 8 = 32. A palette image (3) stores one
    // index per pixel. An unknown type leaves 0, and BitDepth is then not filled.
    uint32_t factor = 0;
    switch (colourType) {
        case 0: factor = 1; break;
        case 2: factor = 3; break;
        case 3: factor = 1; break;
        case 4: factor = 2; break;
        case 6: factor = 4; break;
        default: break;
    }
    if (factor * bitDepth != 0) FillNamedUInt32(Stream_Image, 0, "BitDepth", factor * bitDepth);
    if (compression == 0) {
        FillFieldByName(Stream_Image, 0, "Format", u"LZ77");
        FillFieldByName(Stream_Image, 0, "Codec", u"LZ77 variant");
    }
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
