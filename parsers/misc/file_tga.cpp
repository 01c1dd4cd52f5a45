#include "parsers/misc/file_tga.h"

#include <cstring>

#include "parsers/misc/file_start_step.h"

namespace LumoraLib {

File__Analyze* CreateFileTga() { return new File_Tga(); }

namespace {

constexpr uint64_t kFooterSize = 26;
const char kFooterSignature[18] = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O',
                                   'N', '-', 'X', 'F', 'I', 'L', 'E', '.', '\0'};

const char16_t* ColorSpaceOf(uint8_t imageType) {
    switch (imageType) {
        case 1:
        case 2:
        case 9:
        case 10:
        case 32:
        case 33: return u"RGB";
        case 3:
        case 11: return u"Y";
        default: return u"";
    }
}

}  // namespace

const char16_t* NameTgaImageType(uint8_t imageType) {
    switch (imageType) {
        case 1: return u"Color-mapped";
        case 2:
        case 3: return u"Raw";
        case 9: return u"Color-mapped + RLE";
        case 10:
        case 11: return u"RLE";
        case 32:
        case 33: return u"Huffman";
        default: return u"";
    }
}

// The whole file is held before it is examined: the footer is at its end.
File_Tga::File_Tga() {
    ParserLabel = u"TGA";
    MaxHeldBytes = 67108864;
}

bool File_Tga::CheckLeadingSignature() {
    // A file too large to be held is never examined: said at once instead of after holding
    // 64 MiB of it.
    if (TotalFileSize != kNone && TotalFileSize > MaxHeldBytes) {
        Reject();
        return false;
    }
    // The format has no magic number, but every TGA names one of the known image types and a
    // colour map type of 0 or 1: anything else is turned down at once, so that a file of
    // another format is not held whole while the footer at its end is waited for.
    if (BufferFileOffset == 0 && BytesHere(*this) >= 3) {
        const uint8_t* p = BufferData + BufferCursor;
        if (p[1] > 1 || NameTgaImageType(p[2])[0] == u'\0') {
            Reject();
            return false;
        }
    }
    return TotalFileSize != kNone && BufferFileOffset == 0 && BufferLength >= TotalFileSize;
}

void File_Tga::ParseBufferChunk() {
    if (StatusBits[IsAccepted] || BufferFileOffset + BufferCursor != 0) {
        ElementCursor = ElementLength;
        return;
    }
    ReadHeader();
    ReadImageData();
    if (Version == 2) ReadFooter();
    if (!IsElementIntact()) return;
    if (Version == 1 && !IsPlausible()) {
        Reject();
        return;
    }
    MarkAccepted();
    MarkFilled();
    FinishEarlyIfQuick();
}

void File_Tga::ReadHeader() {
    uint16_t origin = 0;
    ReadUInt8(IdLength);
    ReadUInt8(ColorMapType);
    ReadUInt8(ImageType);
    ReadUInt16LE(FirstEntryIndex);
    ReadUInt16LE(ColorMapLength);
    ReadUInt8(ColorMapEntrySize);
    ReadUInt16LE(origin);
    ReadUInt16LE(origin);
    ReadUInt16LE(Width);
    ReadUInt16LE(Height);
    ReadUInt8(PixelDepth);
    ReadUInt8(ImageDescriptor);
}

void File_Tga::ReadImageData() {
    ReadTextLocal(IdLength, ImageId);
    if (!IsElementIntact()) return;
    const uint64_t left = ElementLength - ElementCursor;
    Version = 1;
    if (left >= kFooterSize + 1) {
        const uint8_t* end = BufferData + BufferCursor + ElementLength;
        if (std::memcmp(end - sizeof kFooterSignature, kFooterSignature, sizeof kFooterSignature) == 0) Version = 2;
    }
    // The colour map and the image data are passed over.
    ElementCursor = Version == 2 ? ElementLength - kFooterSize : ElementLength;
}

void File_Tga::ReadFooter() {
    SkipBytes(4);   // extension area offset
    SkipBytes(4);   // developer directory offset
    SkipBytes(16);  // signature
    SkipBytes(2);   // "." and NUL
}

bool File_Tga::IsPlausible() const {
    const bool entrySizeKnown =
        ColorMapEntrySize == 15 || ColorMapEntrySize == 16 || ColorMapEntrySize == 24 || ColorMapEntrySize == 32;
    switch (ImageType) {
        case 1:
        case 9:
            if (ColorMapType != 1 || !entrySizeKnown) return false;
            break;
        case 2:
        case 3:
        case 10:
        case 11:
            if (ColorMapType == 1) {
                // A true-colour or grey image may still carry a colour map, which its readers
                // pass over: it is plausible when the map lies whole between the header and
                // the end of the file.
                const uint64_t mapBytes = (static_cast<uint64_t>(ColorMapLength) * ColorMapEntrySize + 7) / 8;
                if (!entrySizeKnown || TotalFileSize == kNone || 18 + IdLength + mapBytes > TotalFileSize) return false;
            } else if (ColorMapType != 0 || FirstEntryIndex != 0 || ColorMapLength != 0 || ColorMapEntrySize != 0) {
                return false;
            }
            break;
        default: return false;
    }
    return PixelDepth == 8 || PixelDepth == 16 || PixelDepth == 24 || PixelDepth == 32;
}

void File_Tga::CompleteStreamFields() {
    WoxLib::WideText version(u"Version ");
    version += WoxLib::FormatUInt8(Version);
    FillFieldByName(Stream_General, 0, "Format", u"TGA");
    FillFieldByName(Stream_General, 0, "Format_Version", version);
    FillFieldByName(Stream_General, 0, "Title", ImageId);
    const uint64_t stream = AddStream(Stream_Image);
    if (stream == kNone) return;
    FillFieldByName(Stream_Image, stream, "Format", NameTgaImageType(ImageType));
    FillFieldByName(Stream_Image, stream, "ColorSpace", ColorSpaceOf(ImageType));
    FillNamedUInt8(Stream_Image, stream, "CodecID", ImageType);
    FillNamedUInt16(Stream_Image, stream, "Width", Width);
    FillNamedUInt16(Stream_Image, stream, "Height", Height);
    FillNamedUInt8(Stream_Image, stream, "BitDepth", PixelDepth);
}

}  // namespace LumoraLib
