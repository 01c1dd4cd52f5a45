// File_Rm: the chunk layer, the file-level chunks and the metadata tree.
#include "parsers/containers/file_rm.h"

#include <algorithm>

namespace LumoraLib {

using WoxLib::FormatUInt64;
using WoxLib::WideText;

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

// Chunks whose bodies are read: held whole before their body step runs.
bool IsReadChunk(uint64_t code) {
    using namespace RmCodes;
    return code == kFileHeader || code == kProperties || code == kContent || code == kIndex ||
           code == kMediaProperties || code == kMetadata;
}

}  // namespace

File__Analyze* CreateFileRm() { return new File_Rm(); }

File_Rm::File_Rm() {
    // Chunks are held whole to be read; the metadata tree can carry pictures.
    MaxHeldBytes = kLargestReadChunk + 65536;
}

File_Rm::~File_Rm() = default;

// ---- Chunk headers ----

void File_Rm::ReadElementHeader() {
    using namespace RmCodes;
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    if (MatroskaStreamKind != Stream_None) {
        // The whole input is one type-specific header.
        element.Code = 0;
        NeedWholeElement = true;
        SetElementLength(ElementLength);
        return;
    }

    uint32_t id = 0;
    ReadUInt32BE(id);
    if (!IsElementIntact()) return;
    NeedWholeElement = false;
    if ((id >> 8) == kTagPrefix) {
        // A trailing ID3v1 tag: nothing from here on is a chunk.
        element.Code = kTag;
        ElementCursor = 0;
        SetElementLength(kAll);
        return;
    }

    uint64_t length = 0;
    switch (id) {
        case kMetadataMarker:
            length = 8;
            break;
        case kMetadataEnd:
            length = 12;
            break;
        case kMetadata: {
            // A version, then the size of the one property the chunk holds.
            uint32_t version = 0;
            uint32_t size = 0;
            ReadUInt32BE(version);
            ReadUInt32BE(size);
            if (!IsElementIntact()) return;
            ElementCursor = 4;
            length = static_cast<uint64_t>(size) + 8;
            break;
        }
        default: {
            uint32_t size = 0;
            ReadUInt32BE(size);
            if (!IsElementIntact()) return;
            length = size;
            break;
        }
    }
    element.Code = id;
    if (length == 0) {
        // A chunk without a size (a live recording's "DATA", or damage): what follows is no
        // chunk layer any more, and is stepped over to the end.
        if (id != kData) element.Code = 0;
        length = kAll;
    }
    NeedWholeElement = IsReadChunk(id) && length <= kLargestReadChunk;
    SetElementLength(length);
}

// ---- Chunk bodies ----

bool File_Rm::ChunkWhole() const {
    return ElementStack[ElementDepth].EndOffset <= BufferFileOffset + BufferLength;
}

void File_Rm::EndWhenChunkReachesInputEnd() {
    if (ChunkWhole() || TotalFileSize == kAll || ElementStack[ElementDepth].EndOffset < TotalFileSize) return;
    if (!StatusBits[IsAccepted]) {
        Reject();
        return;
    }
    SkipRest();
    MarkFinished();
}

void File_Rm::ReadElementBody() {
    using namespace RmCodes;
    if (MatroskaStreamKind != Stream_None) {
        if (MatroskaHeaderRead) return;
        if (MatroskaStreamKind == Stream_Video) ReadRealVideoHeader();
        if (MatroskaStreamKind == Stream_Audio) ReadRealAudioHeader();
        if (ElementStack[ElementDepth].CutByBufferEnd) return;  // read again when the rest is here
        MatroskaHeaderRead = true;
        FinishEarlyIfQuick();
        return;
    }

    // Chunks larger than the held limit arrive in pieces: they are stepped over.
    if (ChunkWhole()) {
        switch (CurrentElementCode) {
            case kFileHeader:
                ReadFileHeader();
                break;
            case kContent:
                ReadContentDescription();
                break;
            case kIndex:
                ReadIndexChunk();
                break;
            case kMediaProperties:
                ReadMediaProperties();
                break;
            case kProperties:
                ReadFileProperties();
                break;
            case kMetadata:
                SkipBytes(4);
                ReadMetadataProperty(std::string());
                break;
            case kData:
                ReadDataChunk();
                break;
            default:
                break;
        }
        return;
    }
    if (CurrentElementCode == kData) {
        ReadDataChunk();
        if (ElementStack[ElementDepth].CutByBufferEnd) return;  // its version is not here yet
    }
    EndWhenChunkReachesInputEnd();
}

void File_Rm::ReadFileHeader() {
    uint16_t version = 0;
    ReadUInt16BE(version);
    if (!IsElementIntact()) return;
    if (version > 1) {
        SkipRest();
        return;
    }
    // The file version (16 bits in the short form of the chunk), then the header count.
    SkipBytes(ElementLength == 4 ? 2 : 4);
    if (RestSize() >= 4) SkipBytes(4);
    if (!IsElementIntact()) return;
    if (!StatusBits[IsAccepted]) MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", WideText(u"RealMedia"), true);
}

void File_Rm::ReadFileProperties() {
    uint16_t version = 0;
    ReadUInt16BE(version);
    if (!IsElementIntact()) return;
    if (version != 0) {
        SkipRest();
        return;
    }
    uint32_t averageBitRate = 0;
    uint32_t duration = 0;
    SkipBytes(4);  // maximum bit rate
    ReadUInt32BE(averageBitRate);
    SkipBytes(12);  // maximum and average packet sizes, packet count
    ReadUInt32BE(duration);
    SkipBytes(16);  // preroll, index and data offsets, stream count, flags
    if (!IsElementIntact()) return;
    FillFieldByName(Stream_General, 0, "OverallBitRate", FormatUInt64(averageBitRate));
    FillFieldByName(Stream_General, 0, "Duration", FormatUInt64(duration));
}

void File_Rm::ReadContentDescription() {
    uint16_t version = 0;
    ReadUInt16BE(version);
    if (!IsElementIntact()) return;
    if (version != 0) {
        SkipRest();
        return;
    }
    WideText texts[4];
    for (WideText& text : texts) {
        uint16_t length = 0;
        ReadUInt16BE(length);
        ReadTextLocal(length, text);
    }
    if (!IsElementIntact()) return;
    const char* names[4] = {"Title", "Performer", "Copyright", "Comment"};
    for (int k = 0; k < 4; ++k) {
        if (!texts[k].empty()) FillFieldByName(Stream_General, 0, names[k], texts[k]);
    }
}

void File_Rm::ReadDataChunk() {
    SkipBytes(2);  // object version
    if (ElementStack[ElementDepth].CutByBufferEnd) return;
    FinishEarlyIfQuick();
    // The packets are not looked into: the framework steps over the rest of the chunk in one
    // jump, so that a long file costs one seek rather than one step per packet.
    SkipRest();
}

void File_Rm::ReadIndexChunk() {
    uint32_t count = 0;
    SkipBytes(2);  // object version
    ReadUInt32BE(count);
    SkipBytes(6);  // stream number, offset of the next index chunk
    if (!IsElementIntact()) return;
    // A record is 14 bytes: a count beyond what the chunk holds stops at its end.
    const uint64_t records = std::min<uint64_t>(count, RestSize() / 14);
    for (uint64_t k = 0; k < records; ++k) {
        uint16_t version = 0;
        ReadUInt16BE(version);
        if (version != 0) {
            SkipRest();
            return;
        }
        SkipBytes(12);  // timestamp, offset, packet count
    }
}

void File_Rm::ReadMetadataProperty(std::string path, uint32_t depth) {
    if (depth >= kMaxMetadataDepth) {
        // No real tree is this deep: the rest of the chunk is stepped over.
        SkipRest();
        return;
    }
    uint32_t type = 0;
    uint32_t subCount = 0;
    uint32_t nameLength = 0;
    uint32_t valueLength = 0;
    std::string name;
    SkipBytes(4);  // size
    ReadUInt32BE(type);
    SkipBytes(12);  // flags, value offset, sub-properties offset
    ReadUInt32BE(subCount);
    ReadUInt32BE(nameLength);
    ReadByteString(nameLength, name);
    ReadUInt32BE(valueLength);
    if (!IsElementIntact()) return;

    WideText value;
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
        case 8:
            ReadTextLocal(valueLength, value);
            break;
        case 3:
        case 4:
            if (type == 3 && valueLength == 1) {
                uint8_t number = 0;
                ReadUInt8(number);
                value = FormatUInt64(number);
                break;
            }
            if (valueLength == 4) {
                uint32_t number = 0;
                ReadUInt32BE(number);
                value = FormatUInt64(number);
                break;
            }
            [[fallthrough]];
        default:
            SkipBytes(std::min<uint64_t>(valueLength, RestSize()));
            break;
    }
    if (!IsElementIntact()) return;

    // Names are stored with their terminating zero.
    const size_t zero = name.find('\0');
    if (zero != std::string::npos) name.resize(zero);
    if (!path.empty()) path += '/';
    path += name;
    if (!value.empty() && !path.empty() && path != "Track/Comments/DataSize" && path != "Track/Comments/MimeType") {
        FillFieldByName(Stream_General, 0, path.c_str(), value);
    }

    if (subCount == 0) return;
    // The (offset, count) pairs of the sub-properties, then the sub-properties; each is at
    // least 28 bytes, so a count beyond the chunk ends with its bytes.
    SkipBytes(static_cast<uint64_t>(subCount) * 8);
    for (uint32_t k = 0; k < subCount && IsElementIntact() && RestSize() != 0; ++k) {
        ReadMetadataProperty(path, depth + 1);
    }
}

}  // namespace LumoraLib
