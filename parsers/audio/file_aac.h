// File_Aac: MPEG-2/MPEG-4 AAC audio, described without decoding it.
//
// Four framings:
//   - ADTS frames (0xFFF sync word), found by probing or forced;
//   - ADIF files (an "ADIF" header followed by raw data blocks);
//   - LOAS/LATM (0x2B7 sync word, each frame one AudioMuxElement);
//   - unframed access units handed over by a container after its decoder configuration:
//     the creator sets Mode to AacMode::AudioSpecificConfig, feeds the AudioSpecificConfig
//     (an MP4 'esds' DecoderSpecificInfo, a Matroska CodecPrivate, an FLV AAC sequence
//     header) as the first chunk, then one raw_data_block per chunk.
// A creator that knows the configuration from its own headers may call RecordConfigFields
// instead of feeding a configuration.
//
// The raw data blocks of AAC LC streams are walked syntax element by syntax element (the
// Huffman codewords included) so that program config elements and the SBR and PS data in
// fill elements (implicitly signalled HE-AAC and HE-AACv2) are found.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/file_analyze.h"
#include "parsers/tags/file_tags_helper.h"

namespace LumoraLib {

enum class AacMode : int32_t {
    Unknown = 0,              // framing searched: LATM, then ADTS; "ADIF" at the start
    AudioSpecificConfig = 1,  // the first chunk is an AudioSpecificConfig, then Payload
    Payload = 2,              // every chunk is one raw_data_block
    Adif = 3,
    Adts = 4,
    Latm = 5,
};

// Field name -> value, written while parsing and copied into the streams once, at fill time.
using StreamInfoMap = std::map<std::string, WoxLib::WideText>;

struct SbrHeaderState;
struct PsHeaderState;

class File_Aac : public File__Analyze, public File__Tags_Helper {
public:
    File_Aac();
    ~File_Aac() override;

    // ---- Set by a creator between construction and StartSubParser ----
    AacMode Mode = AacMode::Unknown;
    // Frames parsed in full; after that frames are only located and measured.
    uint64_t FramesToParse = 128;
    // Payload mode: the bytes left after a raw_data_block are padding, not an error.
    bool FrameIsAlwaysComplete = false;

    // Records a decoder configuration as Audio fields (also for containers that know it
    // from their own headers). samplingFrequency 0: none given. audioObjectType 0xFF: keep
    // the stored object type and take the SBR/PS flags from what is recorded already.
    void RecordConfigFields(uint32_t samplingFrequency, uint8_t audioObjectType, bool sbrData,
                            bool psData, bool sbrPresentFlag, bool psPresentFlag);

    // ---- Framework steps ----
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

    // ---- Configuration state ----
    uint8_t AudioObjectType = 0xFF;
    uint8_t ExtensionAudioObjectType = 0xFF;
    uint8_t ChannelConfiguration = 0xFF;
    // A configuration record (AudioSpecificConfig) gave a channel configuration other than 0:
    // the layout is the stream's, and a program config element met in a frame (bytes that are
    // no frame of this configuration, as where a container's offset points elsewhere) does not
    // change it.
    bool ConfigGaveChannels = false;
    uint16_t FrameLength = 1024;
    uint8_t SamplingFrequencyIndex = 0xFF;
    uint32_t SamplingFrequency = 0xFFFFFFFF;
    uint8_t ExtensionSamplingFrequencyIndex = 0xFF;
    uint32_t ExtensionSamplingFrequency = 0xFFFFFFFF;

    // ---- Measures ----
    uint64_t FrameSizeMin = ~static_cast<uint64_t>(0);
    uint64_t FrameSizeMax = 0;
    // Frames (or payload chunks) parsed in full and found intact.
    uint64_t FrameCount = 0;
    // Every ADTS or LOAS frame located, parsed in full or not.
    uint64_t FramesLocated = 0;
    uint64_t FrameBytesLocated = 0;  // the bytes of those frames
    // Sum and count of the aac_frame_length values of the ADTS frames parsed in full.
    uint64_t AdtsFrameLengthSum = 0;
    uint64_t AdtsFrameLengthCount = 0;

    StreamInfoMap GeneralInfos;
    StreamInfoMap AudioInfos;

    // ---- LATM ----
    bool MuxConfigPresent = true;
    bool AudioMuxVersionA = false;
    bool LatmConfigParsed = false;

private:
    // Framing (file_aac.cpp)
    bool FindAdtsSync();
    bool FindLatmSync();
    void ParseConfigChunk();
    void ParsePayloadChunk();
    void ReadAdifLeadingHeader();
    void ReadAdifHeader();
    void ReadAdtsFrameHeader();
    void ReadLatmFrameHeader();
    void ReadAdtsFrame();
    void AdvanceFrameTime();
    uint64_t AudioDataEnd() const;

    // Configuration (file_aac_config.cpp)
    void ReadAudioObjectType(uint8_t& target);
    void ReadAudioSpecificConfig(uint64_t remain);
    void ReadGaSpecificConfig();
    void ReadErrorProtectionConfig();
    void ReadSamplingFrequency(uint8_t& index, uint32_t& frequency);
    void StopForUnsupportedConfig(uint64_t remain);
    // describes: false for a PCE that is read only to be passed over (see ConfigGaveChannels).
    void ReadProgramConfigElement(bool describes = true);
    void ApplySbrTexts();
    void ApplyPsTexts(bool setCodec);
    // Other object types (file_aac_config.cpp)
    void ReadCelpSpecificConfig();
    void ReadCelpHeader();
    void ReadErScCelpHeader();
    void ReadHvxcSpecificConfig();
    void ReadErHvxcSpecificConfig();
    void ReadErHvxcConfig();
    void ReadTtsSpecificConfig();
    void ReadErCelpSpecificConfig();
    void ReadParametricSpecificConfig();
    void ReadParaConfig();
    void ReadHilnConfig();
    void ReadHilnEnexConfig();
    void ReadSscSpecificConfig();
    void ReadMpeg12SpecificConfig();
    void ReadDstSpecificConfig();
    void ReadAlsSpecificConfig();
    void ReadSlsSpecificConfig();
    void ReadEldSpecificConfig();
    void ReadLdSbrHeaders();

    // LATM (file_aac_latm.cpp)
    void ReadAudioMuxElement();
    void ReadStreamMuxConfig();
    void ReadPayloadLengthInfo();
    void ReadPayloadMux();
    uint32_t ReadLatmValue();

    // Raw data blocks (file_aac_raw.cpp)
public:
    void ReadRawDataBlock();

private:
    void ReadChannelPairElement();
    void ReadCouplingChannelElement();
    void ReadDataStreamElement();
    void ReadFillElement(uint8_t previousElement);
    void ReadIndividualChannelStream(bool commonWindow);
    void ReadIcsInfo(bool commonWindow);
    void ReadSectionData();
    void ReadScaleFactorData();
    void ReadPulseData();
    void ReadTnsData();
    void ReadGainControlData();
    void ReadLtpData();
    void ReadSpectralData();
    void ReadExtensionPayload(uint64_t bitsToRemain, uint8_t previousElement);
    void ReadDynamicRangeInfo();
    void ReadSacExtensionData(uint64_t bitsToRemain);
    void ReadScaleFactorCode();
    void ReadSpectralCodeword(uint8_t codebook);
    void SkipBitsDownTo(uint64_t bitsToRemain);

    // SBR and PS (file_aac_sbr.cpp)
    void ReadSbrExtensionData(uint64_t bitsToRemain, uint8_t previousElement, bool crc);
    void ReadSbrHeader();
    void ReadSbrData(uint8_t previousElement);
    void ReadSbrSingleChannelElement();
    void ReadSbrChannelPairElement();
    void ReadSbrGrid(uint8_t ch);
    void ReadSbrDtdf(uint8_t ch);
    void ReadSbrInvf();
    void ReadSbrEnvelope(uint8_t ch, bool coupling);
    void ReadSbrNoise(uint8_t ch, bool coupling);
    void ReadSbrSinusoidalCoding();
    void ReadSbrExtendedData();
    void ReadSbrHuffman(uint8_t codebook);
    void ReadPsData(uint64_t bitsToRemain);
    uint32_t SbrOutputRate() const;

public:
    // Working state of the raw data walk (one channel stream at a time).
    struct RawDataState {
        uint8_t common_window = 0;
        uint8_t window_sequence = 0;
        uint8_t max_sfb = 0;
        uint8_t scale_factor_grouping = 0;
        uint8_t num_windows = 1;
        uint8_t num_window_groups = 1;
        uint8_t window_group_length[8] = {};
        uint8_t num_swb = 0;
        uint16_t swb_offset[65] = {};
        uint16_t sect_sfb_offset[8][65] = {};
        uint8_t sfb_cb[8][64] = {};
        uint8_t num_sec[8] = {};
        uint8_t sect_cb[8][64] = {};
        uint16_t sect_start[8][64] = {};
        uint16_t sect_end[8][64] = {};
        uint16_t ltp_lag = 0;
    };

    // LATM multiplex state.
    struct LatmState {
        bool allStreamsSameTimeFraming = false;
        uint8_t numSubFrames = 0;
        uint8_t numProgram = 0;
        uint8_t numLayer = 0;
        uint8_t numChunk = 0;
        uint8_t streamID[16][8] = {};
        uint8_t progSIndx[128] = {};
        uint8_t laySIndx[128] = {};
        uint8_t progCIndx[128] = {};
        uint8_t layCIndx[128] = {};
        uint8_t frameLengthType[128] = {};
        uint16_t frameLength[128] = {};
        uint32_t MuxSlotLengthBytes[128] = {};
        bool otherDataPresent = false;
        uint32_t otherDataLenBits = 0;
        uint8_t audioMuxVersion = 0;
    };

    RawDataState Raw;
    LatmState LatmStreamState;
    std::unique_ptr<SbrHeaderState> Sbr;
    std::unique_ptr<PsHeaderState> Ps;

    // The rest of the input was jumped over: not every frame was located.
    bool PassedOverRest = false;
    // The SBR header record holds a header whose band tables could be derived.
    bool SbrUsable = false;
};

// ---- Texts and tables shared by the AAC readers and their creators ----
// Empty for object types without a name.
const char* NameAacFormat(uint8_t audioObjectType);
const char* NameAacProfile(uint8_t audioObjectType);
const char* NameAacObjectType(uint8_t audioObjectType);
// The sampling frequency of an index (0 for 13 and above).
uint32_t AacSamplingFrequency(uint8_t index);
// The index whose range holds an explicit frequency.
uint8_t MapAacSamplingRateToIndex(uint32_t frequency);
// Channel configuration 0-15: channel count and position texts (0 and "" when none).
uint8_t AacChannelCount(uint8_t channelConfiguration);
const char16_t* AacChannelPositions(uint8_t channelConfiguration);
const char16_t* AacChannelPositions2(uint8_t channelConfiguration);

// Scale factor band offsets of a sampling frequency index 0-11 (null otherwise): the band
// count first, then the band starts and the window length.
const uint16_t* AacScaleFactorBands(uint8_t samplingIndex, bool shortWindow);

// The constructor functions the engine registers: probing (framing found), and the forced
// ADIF and ADTS forms.
File__Analyze* CreateFileAac();
File__Analyze* CreateFileAacAdif();
File__Analyze* CreateFileAacAdts();

}  // namespace LumoraLib
