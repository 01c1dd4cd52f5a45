/*
 * Checks for "GIF" and then reads the version, the picture size and the flags in one pass over the
 * first buffer, filling a single image stream. The file is accepted only after the fixed fields
 * and the global colour table, if any, were all there.
 */
#include "parsers/misc/file_gif.h"

#include <cstring>

namespace LumoraLib {

File__Analyze* CreateFileGif() { return new File_Gif(); }

bool File_Gif::CheckLeadingSignature() {
    // Too few bytes is no verdict: false is returned without rejecting.
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 3) return false;
    if (std::memcmp(BufferData + BufferCursor, "GIF", 3) != 0) {
        Reject();
        return false;
    }
    return true;
}

void File_Gif::ParseBufferChunk() {
    // The header is at the start of the file; every later buffer is passed over whole.
    if (BufferFileOffset + BufferCursor != 0 || StatusBits[IsAccepted]) {
        ElementCursor = ElementLength;
        return;
    }
    WoxLib::WideText version;
    uint16_t width = 0, height = 0;
    uint8_t flags = 0, background = 0, aspect = 0;
    SkipBytes(3);
    ReadTextLocal(3, version);
    ReadUInt16LE(width);
    ReadUInt16LE(height);
    ReadUInt8(flags);
    ReadUInt8(background);
    ReadUInt8(aspect);
    const bool globalTable = (flags & 0x80) != 0;
    // The low three bits give the table size as a power of two, at three bytes a colour: 0 means 2
    // colours or 6 bytes, 7 means 256 colours or 768 bytes.
    if (globalTable) SkipBytes(3ull << ((flags & 0x07) + 1));
    if (!IsElementIntact()) return;

    MarkAccepted();
    AddStream(Stream_Image);
    FillNamedUInt16(Stream_Image, 0, "Width", width);
    FillNamedUInt16(Stream_Image, 0, "Height", height);
    FillFieldByName(Stream_Image, 0, "Format", u"GIF");
    FillFieldByName(Stream_Image, 0, "Format_Profile", version);
    FillFieldByName(Stream_Image, 0, "Codec", WoxLib::WideText(u"GIF") + version);
    ElementCursor = ElementLength;
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
