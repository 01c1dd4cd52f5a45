// File_Aes3: audio carried as AES3 words. One class for the inputs its creator chooses before
// the first byte:
//   - plain interleaved PCM words (an MXF sound track, a RIFF stream, a channel group): the
//     words are searched for SMPTE 337M burst preambles (compressed audio hidden in AES3);
//     without one the input is judged plain PCM;
//   - MXF AES3 audio elements (FromMxfAudioElement: an element header, then 8 channel slots
//     of 4 bytes per sample);
//   - SMPTE 302M packets (FromSmpte302M: AES3 in MPEG-2 streams), whose bit-reversed samples
//     are rebuilt before the preamble search.
// A burst's payload goes to the codec parser its data type names (AC-3, MPEG audio, AAC,
// DTS, Dolby E), created through the parser registry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Aes3 : public File__Analyze {
public:
    File_Aes3();
    ~File_Aes3() override;

    // Plain PCM once decided, past its first chunk: each later chunk is only counted.
    bool ChunkStepOnlyCounts() const override { return PcmPassThrough && ChunksWithoutBurst == 0 && FrameCounter != 0; }

    // ----- Set by the creator before StartSubParser -----
    uint64_t ContainerSampleRate = 0;
    uint64_t WordPairSize = 0;           // bytes of two consecutive words (4, 5, 6 or 8); 0 unknown
    uint32_t ContainerQuantizationBits = 0;
    uint32_t ContainerChannelCount = 0;  // 0 unknown
    bool FromMxfAudioElement = false;
    bool FromSmpte302M = false;
    bool IsNestedBurstParser = false;
    // Set on a nested parser fed one repacked burst per feed: a burst whose last words did
    // not make a whole group ends with the feed.
    bool WholeBurstFeeds = false;
    char ByteOrder = 0;  // 'B', 'L' or 0 (unknown)

    // ----- State -----
    double BurstRate = 0;
    uint64_t FirstChunkSize = kNone;
    uint64_t ChunksWithoutBurst = 0;
    uint64_t SecondBurstOffset = kNone;
    uint8_t ChannelCode302M = 0;
    uint8_t SampleSizeCode302M = 0;
    uint8_t ContainerBits = 0;
    uint8_t DataBits = 0;
    uint8_t DataType = 255;
    bool BurstFound = false;
    bool PcmPassThrough = false;
    uint64_t FrameCounter = 0;

    struct DataTypeRow {
        StreamKind Kind;
        const char16_t* Name;
    };
    static const DataTypeRow DataTypeTable[32];

    // The codec parser chosen by the burst data type, or the nested File_Aes3 that reads
    // repacked words; SubParserCodec says which (0: none).
    std::unique_ptr<File__Analyze> SubParser;
    uint8_t SubParserCodec = 0;

    void PrepareInput() override;
    void ParseBufferChunk() override;
    void SetUpAcceptedStreams() override;
    void CompleteStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    void InitAfterFirstSync() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

    // Packed big-endian words of a burst: parsed by a nested File_Aes3.
    void ParseRepacked(const uint8_t* data, uint64_t size, bool wholeBurst);

private:
    void ReadMxfAudioElement();
    void ReadSmpte302MPacket();
    void DecidePcm();
    void SkipGuardBand();
    void ReadBurst();
    void RepackToBigEndian();
    // Fills, and finishes when quick parsing is configured: nothing more is to be learnt.
    void FillAndFinishIfQuick();
    uint64_t EstimatedRate302M() const;
    uint64_t EstimatedBitRate302M() const;
    std::vector<uint8_t> Repacked;
    std::vector<uint8_t> Rebuilt302M;
};

// The constructor function the engine registers as "Aes3".
File__Analyze* CreateFileAes3();

}  // namespace LumoraLib
