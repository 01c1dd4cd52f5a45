#include "parsers/misc/file_tiff.h"

#include <cstring>
#include <string>

#include "parsers/misc/file_start_step.h"

namespace LumoraLib {

File__Analyze* CreateFileTiff() { return new File_Tiff(); }

namespace {

constexpr uint64_t kDirectoryCode = 0xFFFFFFFFu;
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
// Lists of this many numbers (strip offsets and the like) are not read.
constexpr uint32_t kMaxValues = 10;
// Longer texts are not read.
constexpr uint32_t kMaxTextBytes = 65536;
// Each directory gives an Image stream: a chain of tiny directories must not make millions.
constexpr size_t kMaxDirectories = 4096;

uint64_t ValueSize(uint16_t type) {
    switch (type) {
        case kTypeByte:
        case kTypeAscii: return 1;
        case kTypeShort: return 2;
        case kTypeLong: return 4;
        default: return 0;
    }
}

// The tags whose values describe the picture; the values of any other are never visited.
bool IsInterpreted(uint16_t tag) {
    switch (tag) {
        case 256:
        case 257:
        case 258:
        case 259:
        case 262:
        case 270:
        case 338: return true;
        default: return false;
    }
}

const char16_t* CompressionMode(uint32_t compression) {
    switch (compression) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 8:
        case 32773:
        case 32946: return u"Lossless";
        default: return u"";
    }
}

}  // namespace

const char16_t* NameTiffTag(uint16_t tag) {
    switch (tag) {
        case 256: return u"ImageWidth";
        case 257: return u"ImageLength";
        case 258: return u"BitsPerSample";
        case 259: return u"Compression";
        case 262: return u"PhotometricInterpretation";
        case 270: return u"ImageDescription";
        case 277: return u"SamplesPerPixel";
        case 338: return u"ExtraSamples";
        default: return u"Unknown";
    }
}

const char16_t* NameTiffCompression(uint32_t compression) {
    switch (compression) {
        case 1: return u"Raw";
        case 2: return u"CCITT Group 3";
        case 3: return u"CCITT T.4";
        case 4: return u"CCITT T.6";
        case 5: return u"LZW";
        case 6:
        case 7: return u"JPEG";  // 7: the JPEG of TIFF technical note 2, which replaced 6
        case 8:
        case 32946: return u"Deflate";  // 32946: the number in use before 8 was registered
        case 32773: return u"PackBits";
        default: return u"";
    }
}

const char16_t* NameTiffPhotometric(uint32_t photometric) {
    switch (photometric) {
        case 0:
        case 1: return u"Y";
        case 2:
        case 3: return u"RGB";
        case 4: return u"A";
        case 5: return u"CMYK";
        case 6: return u"YUV";
        case 8: return u"CIELAB";
        default: return u"";
    }
}

bool File_Tiff::CheckLeadingSignature() {
    if (BytesHere(*this) < 8) return false;
    static const uint8_t kIntel[4] = {0x49, 0x49, 0x2A, 0x00};
    static const uint8_t kMotorola[4] = {0x4D, 0x4D, 0x00, 0x2A};
    if (BytesAt(*this, 0, kIntel, 4)) {
        LittleEndian = true;
    } else if (BytesAt(*this, 0, kMotorola, 4)) {
        LittleEndian = false;
    } else {
        Reject();
        return false;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"TIFF");
    return true;
}

void File_Tiff::ReadNumber16(uint16_t& out) {
    if (LittleEndian) {
        ReadUInt16LE(out);
    } else {
        ReadUInt16BE(out);
    }
}

void File_Tiff::ReadNumber32(uint32_t& out) {
    if (LittleEndian) {
        ReadUInt32LE(out);
    } else {
        ReadUInt32BE(out);
    }
}

void File_Tiff::ReadLeadingHeader() {
    uint32_t first = 0;
    SkipBytes(4);
    ReadNumber32(first);
    if (!IsElementIntact()) return;
    GoToDirectory(first);
}

void File_Tiff::EndWalk() {
    WalkDone = true;
    PendingValues.clear();
    FinishEarlyIfQuick();
}

void File_Tiff::GoToDirectory(uint32_t offset) {
    // A next-directory offset that leads back to a directory already walked would make the
    // walk go round for ever.
    if (offset == 0 || (TotalFileSize != kNone && offset >= TotalFileSize) ||
        DirectoriesWalked.size() >= kMaxDirectories || !DirectoriesWalked.insert(offset).second) {
        EndWalk();
        return;
    }
    RequestSeek(offset);
}

bool File_Tiff::CanReadElementHeader() {
    if (WalkDone) {
        // Whatever follows the last directory (image data, padding) is no directory.
        BufferCursor = BufferLength;
        return false;
    }
    return true;
}

void File_Tiff::ReadElementHeader() {
    const uint64_t position = BufferFileOffset + BufferCursor;
    if (!PendingValues.empty()) {
        const auto first = PendingValues.begin();
        if (first->first == position) {
            InValues = true;
            if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = first->second.Tag;
            // 64-bit: a count near 2^32 times the value size must not wrap to a small length.
            SetElementLength(static_cast<uint64_t>(first->second.Count) * ValueSize(first->second.Type));
            return;
        }
        // The jump did not land on the values: what is here is read as a directory.
        PendingValues.clear();
    }
    InValues = false;
    uint16_t entries = 0;
    ReadNumber16(entries);
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = kDirectoryCode;
    SetElementLength(12 * static_cast<uint64_t>(entries) + 6);
}

void File_Tiff::ReadElementBody() {
    if (InValues) {
        if (PendingValues.empty()) return;
        const auto first = PendingValues.begin();
        const PendingEntry entry = first->second;
        PendingValues.erase(first);
        ReadTagValues(entry);
        ElementCursor = ElementLength;
    } else {
        TagValues.clear();
        StartTagValues(258, false).push_back(u"1");
        NextDirectory = 0;
        while (ElementLength - ElementCursor > 4 && IsElementIntact()) ReadDirectoryEntry();
        ReadNumber32(NextDirectory);
    }
    if (!PendingValues.empty()) {
        RequestSeek(PendingValues.begin()->first);
        return;
    }
    FillImageStream();
    // The next directory is followed once the values stored outside this one are read, so
    // that every page of a multi-page file is described.
    GoToDirectory(NextDirectory);
}

WoxLib::WideTextList& File_Tiff::StartTagValues(uint16_t tag, bool text) {
    WoxLib::WideTextList& list = TagValues[tag];
    list.clear();
    list.ChangeSeparator(u" / ");
    // A text is one item, joined as it stands.
    if (text) list.ChangeQuote(u"");
    return list;
}

void File_Tiff::ReadDirectoryEntry() {
    PendingEntry entry;
    ReadNumber16(entry.Tag);
    ReadNumber16(entry.Type);
    ReadNumber32(entry.Count);
    if (!IsElementIntact()) return;
    const uint64_t bytes = static_cast<uint64_t>(entry.Count) * ValueSize(entry.Type);
    if (bytes > 4) {
        uint32_t offset = 0;
        ReadNumber32(offset);
        if (!IsElementIntact() || !IsInterpreted(entry.Tag)) return;
        const bool text = entry.Type == kTypeAscii;
        if ((text ? entry.Count > kMaxTextBytes : entry.Count >= kMaxValues) ||
            (TotalFileSize != kNone && offset >= TotalFileSize)) {
            // Values that are not read, or that lie past the end of the file: none.
            StartTagValues(entry.Tag, text);
            return;
        }
        PendingValues[offset] = entry;
        return;
    }
    // The values fit in the 4-byte value field.
    const uint64_t field = ElementCursor;
    ReadTagValues(entry);
    if (IsElementIntact()) ElementCursor = field + 4;
}

void File_Tiff::ReadTagValues(const PendingEntry& entry) {
    const bool text = entry.Type == kTypeAscii;
    WoxLib::WideTextList& list = StartTagValues(entry.Tag, text);
    if (text) {
        if (entry.Count > kMaxTextBytes) return;
        std::string bytes;
        ReadByteString(entry.Count, bytes);
        if (!IsElementIntact() || bytes.empty()) return;
        WoxLib::WideText value;
        value.AssignLocalCounted(bytes.data(), strnlen(bytes.data(), bytes.size()));
        if (!value.empty()) list.push_back(value);
        return;
    }
    if (entry.Count >= kMaxValues) return;
    for (uint32_t k = 0; k < entry.Count; ++k) {
        uint32_t value = 0;
        switch (entry.Type) {
            case kTypeByte: {
                uint8_t v = 0;
                ReadUInt8(v);
                value = v;
                break;
            }
            case kTypeShort: {
                uint16_t v = 0;
                ReadNumber16(v);
                value = v;
                break;
            }
            case kTypeLong: ReadNumber32(value); break;
            default: return;  // other types are not read
        }
        if (!IsElementIntact()) return;
        list.push_back(WoxLib::FormatUInt32(value));
    }
}

void File_Tiff::FillImageStream() {
    const uint64_t stream = AddStream(Stream_Image);
    if (stream == kNone) return;
    // Without a Compression tag the image is uncompressed (the tag's default value 1).
    if (TagValues.find(259) == TagValues.end()) {
        FillFieldByName(Stream_Image, stream, "Format", NameTiffCompression(1));
        FillFieldByName(Stream_Image, stream, "Codec", NameTiffCompression(1));
        FillFieldByName(Stream_Image, stream, "Compression_Mode", CompressionMode(1));
    }
    for (const auto& [tag, values] : TagValues) {
        const WoxLib::WideText text = values.JoinText();
        switch (tag) {
            case 256: FillFieldByName(Stream_Image, stream, "Width", text); break;
            case 257: FillFieldByName(Stream_Image, stream, "Height", text); break;
            case 258: FillFieldByName(Stream_Image, stream, "BitDepth", text); break;
            case 259: {
                const uint32_t compression = text.ParseUInt32();
                FillFieldByName(Stream_Image, stream, "Format", NameTiffCompression(compression));
                FillFieldByName(Stream_Image, stream, "Codec", NameTiffCompression(compression));
                FillFieldByName(Stream_Image, stream, "Compression_Mode", CompressionMode(compression));
                break;
            }
            case 262:
                FillFieldByName(Stream_Image, stream, "ColorSpace", NameTiffPhotometric(text.ParseUInt32()));
                break;
            case 270: FillFieldByName(Stream_Image, stream, "Title", text); break;
            case 338: {
                // 1 is associated (premultiplied) alpha, 2 unassociated alpha: both are alpha.
                const uint32_t extra = text.ParseUInt32();
                if (extra == 1 || extra == 2) {
                    WoxLib::WideText colorSpace = GetFieldByName(Stream_Image, stream, "ColorSpace");
                    colorSpace += u'A';
                    FillFieldByName(Stream_Image, stream, "ColorSpace", colorSpace, true);
                }
                break;
            }
            default: break;
        }
    }
}

}  // namespace LumoraLib
