// File_Dts: DTS Coherent Acoustics and its DTS-HD extensions, as whole files or as the
// elementary stream of a container.
//
// DTS comes in four word forms: 16-bit words big-endian (the native form) or little-endian,
// and 14 bits carried in each 16-bit word (as on audio CDs) in either byte order. A stream in
// one of the three other forms is converted into the native form as it arrives and read by a
// nested File_Dts. The parser reads the core frame header, the channel and resolution
// extensions found in the core frame, and the DTS-HD extension substream with the assets it
// holds (lossless, high resolution, low bit rate); no audio is decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Dts : public File__Analyze {
public:
    File_Dts();
    ~File_Dts() override;

    // Set by a creator before the first byte is fed.
    uint64_t FramesToParse = 32;
    // Set on the nested parser of a converted stream: only the native form is looked for.
    bool ConvertedInput = false;

    // Parses the converted stream of a non-native form.
    std::unique_ptr<File_Dts> NestedParser;

    // "96/24", "HRA", "MA", "Express" or "HD", set by the extensions.
    WoxLib::WideText Profile;
    uint32_t SubstreamSize = 0;  // bytes of the current extension substream
    uint16_t FrameSize = 0;      // bytes of the current core frame
    uint16_t SamplesPerFrame = 0;  // of the current core frame: 32 per block
    uint16_t SpeakerMask = 0xFFFF;  // DTS-HD speaker activity mask; 0xFFFF = none

    // Core header values of the last core frame (0xFF = none).
    uint8_t Amode = 0xFF;
    uint8_t Sfreq = 0xFF;
    uint8_t Rate = 0xFF;
    uint8_t Lff = 0xFF;
    uint8_t BitDepthCode = 0xFF;  // the high 2 bits of PCMR
    uint8_t ExtAudioId = 0xFF;
    uint8_t EsChannels = 0xFF;    // the arrangement a channel extension adds
    uint8_t X96RateIndex = 0xFF;

    // DTS-HD asset values (0xFF = none).
    uint8_t HdBitResolution = 0xFF;
    uint8_t HdMaxSampleRate = 0xFF;  // index into the DTS-HD sampling-rate table
    uint8_t HdTotalChannels = 0xFF;
    uint8_t HdFrameDurationCode = 0xFF;  // code + 1

    bool ExtAudio = false;
    bool Is16BitWords = false;
    bool IsBigEndian = false;
    bool EsFlag = false;
    bool CoreSeen = false;

    // Bits per second of the core (and, when asked, of the extension substream); 0 when
    // it cannot be known.
    double ComputeBitRate(bool includeExtension) const;

protected:
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    bool CheckLeadingSignature() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void ReadCoreHeader();
    void ReadExtensionSubstreamHeader();
    void ReadCoreFrame();
    void ReadExtensionSubstream();
    void CountFrame();
    // Filled after the frame budget: the first intact frame that reaches it fills.
    void FillAfterBudget();
    // Converts the bytes of a non-native form and feeds the result to the nested parser.
    void ConvertAndFeed(const uint8_t* data, uint64_t size);

    // Bytes of a non-native form that did not make a whole group yet (at most 7).
    uint8_t Carry[8] = {};
    uint8_t CarryBytes = 0;
    std::vector<uint8_t> Converted;
};

// The texts of a DTS-HD speaker activity mask.
WoxLib::WideText DescribeDtsSpeakerPositions(uint16_t mask);
WoxLib::WideText DescribeDtsSpeakerLayout(uint16_t mask);

// The core sampling rate of an SFREQ code (0 when reserved) and the bit rate of a RATE code
// (0 for the open, variable and lossless codes).
uint32_t DtsCoreSamplingRate(uint8_t sfreq);
uint32_t DtsCoreBitRate(uint8_t rate);
// The DTS-HD maximum sampling rate of its 4-bit index.
uint32_t DtsHdSamplingRate(uint8_t index);

File__Analyze* CreateFileDts();

}  // namespace LumoraLib
