// File_Rm: RealMedia files (.rm, .rmvb, .ra and kin).
//
// A run of big-endian chunks, each a four-character identifier and a size that counts the
// 8-byte header. The file-level chunks describe the whole file (".RMF", "PROP", "CONT" and the
// "RJMD" metadata tree); each "MDPR" chunk describes one stream, with a RealAudio or RealVideo
// header after its common fields. The media packets of "DATA" are not looked into: the chunk
// is stepped over in one jump, and the chunks after it ("INDX", "RJMD") are read too.
//
// The Matroska parser hands the codec private data of its RealVideo and RealAudio tracks to a
// File_Rm told the stream's kind: the whole input is then one such header.
#pragma once

#include <cstdint>
#include <string>

#include "framework/file_analyze.h"

namespace LumoraLib {

// Chunk identifiers: the four characters, the first one most significant.
namespace RmCodes {
constexpr uint64_t Code(const char (&id)[5]) {
    return (static_cast<uint64_t>(static_cast<uint8_t>(id[0])) << 24) |
           (static_cast<uint64_t>(static_cast<uint8_t>(id[1])) << 16) |
           (static_cast<uint64_t>(static_cast<uint8_t>(id[2])) << 8) | static_cast<uint8_t>(id[3]);
}
constexpr uint64_t kFileHeader = Code(".RMF");
constexpr uint64_t kProperties = Code("PROP");
constexpr uint64_t kContent = Code("CONT");
constexpr uint64_t kData = Code("DATA");
constexpr uint64_t kIndex = Code("INDX");
constexpr uint64_t kMediaProperties = Code("MDPR");
constexpr uint64_t kMetadata = Code("RJMD");
constexpr uint64_t kMetadataMarker = Code("RMMD");
constexpr uint64_t kMetadataEnd = Code("RMJE");
// "TAG" with any fourth byte begins an ID3v1 tag; its code has a zero fourth byte.
constexpr uint64_t kTag = Code("TAG\0");
constexpr uint64_t kTagPrefix = kTag >> 8;
}  // namespace RmCodes

class File_Rm : public File__Analyze {
public:
    // Metadata properties nested deeper than this end the reading of their chunk.
    static constexpr uint32_t kMaxMetadataDepth = 16;
    // The largest chunk that is held whole to be read; a larger one is stepped over.
    static constexpr uint64_t kLargestReadChunk = 8 * 1048576;

    File_Rm();
    ~File_Rm() override;

    // Set by the Matroska parser before the first byte: the input is one type-specific header
    // of a stream of this kind (Video or Audio).
    StreamKind MatroskaStreamKind = Stream_None;
    // The current "MDPR" chunk describes a stream.
    bool MediaPropertiesIsStream = false;

protected:
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    // ---- Chunks ----
    void ReadFileHeader();
    void ReadFileProperties();
    void ReadContentDescription();
    void ReadDataChunk();
    void ReadIndexChunk();
    void ReadMetadataProperty(std::string path, uint32_t depth = 0);
    // ---- Media properties and stream headers ----
    void ReadMediaProperties();
    void ReadRealVideoHeader();
    void ReadRealAudioHeader();
    void ReadLogicalFileInfo();

    // A stream added for the current "MDPR" chunk (refused before acceptance).
    void AddChunkStream(StreamKind kind);
    // The current chunk lies whole in the buffer.
    bool ChunkWhole() const;
    // Nothing after the current chunk can be read when it reaches the end of the input: the
    // parser ends there instead of holding the rest of the chunk.
    void EndWhenChunkReachesInputEnd();
    void SkipRest() { ElementCursor = ElementLength; }
    uint64_t RestSize() const { return ElementCursor < ElementLength ? ElementLength - ElementCursor : 0; }
    // A length byte and that many bytes, skipped.
    void SkipCountedBytes();
    // A length byte and that many bytes as text in the local code page.
    void ReadCountedText(WoxLib::WideText& out);

    // Set per "MDPR" chunk when a stream was added for it.
    bool StreamAddedForChunk = false;
    // In the Matroska mode: the header was read; the frames fed after it are not headers.
    bool MatroskaHeaderRead = false;
};

File__Analyze* CreateFileRm();

}  // namespace LumoraLib
