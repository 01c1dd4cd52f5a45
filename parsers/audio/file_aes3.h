// File_Aes3: audio carried as AES3 words. One class for the inputs its creator chooses before
// the first byte:
//   - plain interleaved PCM words (an MXF sound track, a RIFF stream, a channel group): the
//     words are searched for SMPTE 337M burst preambles (compressed audio hidden in AES3);
//     without one the input is judged plain PCM;
//   - MXF AES3 audio elements (FromMxfAudioElement: an element header, then 8 channel slots
//     of 4 bytes per sample);
//   - SMPTE 302M packets (FromSmpte302M: AES3 in MPEG-2 streams), whose bit-reversed samples
//     are rebuilt before the preamble search.
// The burst payloads are not decoded here: a burst found names its format by its data type.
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

    // ----- Set by the creator before StartSubParser -----
    uint64_t ContainerSampleRate = 0;
    uint64_t WordPairSize = 0;           // bytes of two consecutive words (4, 5, 6 or 8); 0 unknown
    uint32_t ContainerQuantizationBits = 0;
    uint32_t ContainerChannelCount = 0;  // 0 unknown
    bool FromMxfAudioElement = false;
    bool FromSmpte302M = false;
    bool IsNestedBurstParser = false;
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

    void PrepareInput() override;
    void ParseBufferChunk() override;
    void SetUpAcceptedStreams() override;
    void CompleteStreamFields() override;

    // Searches the bytes for a SMPTE 337M preamble in one of the word layouts; on success
    // sets BurstFound, DataType, DataBits, ContainerBits and ByteOrder (when unknown) and
    // returns its offset, else kNone. A top-level parser also wants a second preamble.
    uint64_t FindBurstPreamble(const uint8_t* data, uint64_t size);

private:
    void ReadMxfAudioElement();
    void ReadSmpte302MPacket();
    void DecidePcm();
    uint64_t EstimatedRate302M() const;
    uint64_t EstimatedBitRate302M() const;
};

// The constructor function the engine registers as "Aes3".
File__Analyze* CreateFileAes3();

}  // namespace LumoraLib
