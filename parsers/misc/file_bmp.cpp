#include "parsers/misc/file_bmp.h"

namespace LumoraLib {

File__Analyze* CreateFileBmp() { return new File_Bmp(); }

namespace {

const char16_t* CompressionName(uint32_t compression) {
    switch (compression) {
        case 0: return u"RGB";
        case 1:
        case 2: return u"RLE";
        case 3:
        case 6: return u"Bit field";  // 6: the same masks, one of them for alpha
        case 4: return u"JPEG";
        case 5: return u"PNG";
        default: return u"";
    }
}

}  // namespace

bool File_Bmp::CheckLeadingSignature() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 2) return false;
    const uint8_t* p = BufferData + BufferCursor;
    if (p[0] != 'B' || p[1] != 'M') {
        Reject();
        return false;
    }
    return true;
}

void File_Bmp::ParseBufferChunk() {
    // The headers are at the start of the file; every later buffer is passed over whole.
    if (BufferFileOffset + BufferCursor != 0 || StatusBits[IsAccepted]) {
        ElementCursor = ElementLength;
        return;
    }
    uint32_t fileSize = 0, reserved = 0, dataOffset = 0;
    SkipBytes(2);
    ReadUInt32LE(fileSize);
    ReadUInt32LE(reserved);
    ReadUInt32LE(dataOffset);
    if (!IsElementIntact()) return;
    if (TotalFileSize != kNone && fileSize != TotalFileSize) {
        Reject();
        return;
    }

    // The bitmap header: OS/2 1.x's core header (12 bytes) holds 16-bit sizes; every longer
    // one (OS/2 2.x's 16 to 64 bytes, Windows' 40, 52, 56, 108 and 124) begins with 32-bit
    // sizes, the planes and the depth, then the compression when it is 20 bytes or more.
    uint32_t headerSize = 0, width = 0, height = 0, compression = 0;
    uint16_t planes = 0, bitsPerPixel = 0;
    ReadUInt32LE(headerSize);
    if (!IsElementIntact()) return;
    const bool core = headerSize == 12;
    const bool known = core || (headerSize >= 16 && headerSize <= 124);
    if (core) {
        uint16_t width16 = 0, height16 = 0;
        ReadUInt16LE(width16);
        ReadUInt16LE(height16);
        width = width16;
        height = height16;
        ReadUInt16LE(planes);
        ReadUInt16LE(bitsPerPixel);
    } else if (known) {
        ReadUInt32LE(width);
        ReadUInt32LE(height);
        ReadUInt16LE(planes);
        ReadUInt16LE(bitsPerPixel);
        if (headerSize >= 20) ReadUInt32LE(compression);
        SkipBytes(headerSize - (headerSize >= 20 ? 20 : 16));
    }
    if (!IsElementIntact()) return;
    // A negative height is a picture stored top row first.
    if (!core && static_cast<int32_t>(height) < 0) height = 0u - height;
    // OS/2 2.x (a header of 64 bytes, or under 40) numbers its compressions 3 and 4
    // otherwise (Huffman, 24-bit RLE).
    const bool os2 = !core && (headerSize < 40 || headerSize == 64);
    const char16_t* coding = os2 && compression == 3 ? u"" : os2 && compression == 4 ? u"RLE" : CompressionName(compression);

    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"Bitmap");
    AddStream(Stream_Image);
    if (known) {
        FillNamedUInt32(Stream_Image, 0, "Width", width);
        FillNamedUInt32(Stream_Image, 0, "Height", height);
        FillNamedUInt16(Stream_Image, 0, "BitDepth", bitsPerPixel);
        FillFieldByName(Stream_Image, 0, "Format", WoxLib::WideText(coding));
        FillFieldByName(Stream_Image, 0, "Codec", WoxLib::WideText(coding));
    }
    ElementCursor = ElementLength;
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
