#include "parsers/misc/file_bmp.h"

namespace LumoraLib {

File__Analyze* CreateFileBmp() { return new File_Bmp(); }

namespace {

const char16_t* CompressionName(uint32_t compression) {
    switch (compression) {
        case 0: return u"RGB";
        case 1:
        case 2: return u"RLE";
        case 3: return u"Bit field";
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

    // The information header (40 bytes) and its later versions (108 and 124 bytes) begin
    // alike; any other header is passed over.
    uint32_t headerSize = 0, width = 0, height = 0, compression = 0;
    uint16_t planes = 0, bitsPerPixel = 0;
    ReadUInt32LE(headerSize);
    if (!IsElementIntact()) return;
    const bool known = headerSize == 40 || headerSize == 108 || headerSize == 124;
    if (known) {
        ReadUInt32LE(width);
        ReadUInt32LE(height);
        ReadUInt16LE(planes);
        ReadUInt16LE(bitsPerPixel);
        ReadUInt32LE(compression);
        SkipBytes(headerSize - 20);
    }
    if (!IsElementIntact()) return;

    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"Bitmap");
    AddStream(Stream_Image);
    if (known) {
        FillNamedUInt32(Stream_Image, 0, "Width", width);
        FillNamedUInt32(Stream_Image, 0, "Height", height);
        FillNamedUInt16(Stream_Image, 0, "BitDepth", bitsPerPixel);
        FillFieldByName(Stream_Image, 0, "Format", WoxLib::WideText(CompressionName(compression)));
        FillFieldByName(Stream_Image, 0, "Codec", WoxLib::WideText(CompressionName(compression)));
    }
    ElementCursor = ElementLength;
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
