// File_Wvpk: WavPack 4 audio, a sequence of "wvpk" blocks, as a file or as the frames of a
// Matroska track (blocks without their header). The first blocks and their metadata (channel
// layout, encoder options) describe the stream; the blocks of the last 512 KiB give the
// duration and the compression ratio. The audio is never decoded.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"
#include "parsers/tags/file_tags_helper.h"
#include "util/wide_text.h"

namespace LumoraLib {

class File_Wvpk : public File__Analyze, public File__Tags_Helper {
public:
    File_Wvpk();

    // Blocks with samples counted before the parser accepts and fills.
    uint64_t BlocksBeforeAccept = 2;
    // Set by the Matroska parser: frames without block header, the first element holding
    // only the 16-bit version.
    bool FromMatroska = false;

protected:
    void ParseBufferChunk() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    bool CheckLeadingSignature() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    bool MatroskaVersionRead = false;
    uint32_t TotalSamples = 0xFFFFFFFFu;
    uint32_t FirstBlockIndex = 0;
    uint32_t LastBlockIndex = 0;
    uint32_t LastBlockSamples = 0;
    uint8_t BytesStored = 0;
    bool IsMono = false;
    bool IsHybrid = false;
    uint8_t SamplingRateIndex = 255;
    uint32_t CustomSamplingRate = 0;  // the rate sub-block of a stream at a rate of no index (15)
    // The rate of the stream: from its index, else from its sub-block; 0 when unknown.
    uint32_t StreamSamplingRate() const;
    uint8_t ChannelCount = 0;
    uint32_t ChannelMask = 0;
    uint16_t Version = 0;
    WoxLib::WideText EncoderSettings;

    void ReadSubBlocks(uint64_t end);
    void ReadChannelInfo(uint32_t size);
    void ReadEncoderConfig(uint32_t size);
    void FillAtAccept();
};

// Channel positions of a WAVE channel mask in the WavPack text forms: "Front: L C R, Side: L
// R, Back: L R, LFE" and counts "3/2/2.1".
void WavPackChannelPositions(uint32_t mask, WoxLib::WideText& positions, WoxLib::WideText& counts);

// The encoder options of a configuration sub-block (flags, level) as command-line options.
WoxLib::WideText WavPackEncoderSettings(uint32_t flags, uint32_t level);

// The constructor function the engine registers as "Wvpk".
File__Analyze* CreateFileWvpk();

}  // namespace LumoraLib
