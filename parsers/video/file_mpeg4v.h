// File_Mpeg4v: MPEG-4 Visual elementary streams (ISO/IEC 14496-2). It reads the stream
// headers (visual object sequence, visual object, video object layer), counts and times
// the video object planes, sends one picture event per VOP, takes the encoder and camera
// texts of the user data, and describes one Video stream.
#pragma once

#include <array>
#include <cstdint>

#include "framework/file_analyze.h"
#include "util/wide_text.h"
#include <utility>
#include <vector>

namespace LumoraLib {

// profile_and_level_indication as "Simple@L1", "Advanced Simple@L5"...; empty when unnamed.
const char16_t* NameMpeg4VisualProfileLevel(uint8_t profileAndLevel);

// Bits of vop_time_increment for a vop_time_increment_resolution: enough to write
// resolution - 1, at least 1; 0 for a resolution of 0 (no VOL read).
uint8_t Mpeg4VopTimeIncrementBits(uint16_t resolution);

class File_Mpeg4v : public File__Analyze {
public:
    File_Mpeg4v();
    ~File_Mpeg4v() override;

    // Public so that a container can set them after creating the parser.
    uint64_t FramesToParse = 30;
    bool WholeFramesPerChunk = false;
    std::array<uint8_t, 256> WantedCodes{};

    // The format state (what the headers said), in the order the stream gives it.
    uint64_t BVopRun = 0;
    uint64_t BVopRunMax = 0;
    uint64_t TopFieldFirstCount = 0;
    uint64_t BottomFieldFirstCount = 0;
    uint64_t VopsPerChunkMax = 0;
    uint32_t FixedVopTimeIncrement = 0;
    int32_t GovFirstSeconds = -1;
    int32_t GovLastSeconds = -1;
    uint16_t VopFirstMilliseconds = 0xFFFF;
    uint16_t VopLastMilliseconds = 0xFFFF;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint16_t VopTimeIncrementResolution = 0;
    uint8_t VopTimeIncrementBits = 0;
    uint8_t VisualObjectVerId = 1;
    uint8_t ProfileAndLevel = 0;
    uint8_t SpriteWarpingPoints = 0;
    uint8_t AspectRatioInfo = 0;
    uint8_t ParWidth = 0;
    uint8_t ParHeight = 0;
    uint8_t BitsPerPixel = 8;
    uint8_t Shape = 0;
    uint8_t SpriteEnable = 0;
    uint8_t EstimationMethod = 0;
    uint8_t ChromaFormat = 0xFF;
    bool QuarterSample = false;
    bool LowDelay = false;
    bool LoadIntraQuantMat = false;
    bool LoadNonIntraQuantMat = false;
    bool LoadIntraQuantMatGray = false;
    bool LoadNonIntraQuantMatGray = false;
    bool Interlaced = false;
    bool NewPredEnable = false;
    bool ReducedResolutionVopEnable = false;
    bool Scalability = false;
    bool EnhancementType = false;
    bool ComplexityEstimationDisable = false;
    // The flags of define_vop_complexity_estimation_header, in the order of ComplexityFlag.
    std::array<bool, 23> ComplexityFlags{};
    bool VolSeen = false;
    bool QuantType = false;
    bool DataPartitioned = false;
    bool ReversibleVlc = false;
    WideText Library;
    WideText LibraryName;
    WideText LibraryVersion;
    WideText LibraryDate;
    WideText IntraMatrixText;
    WideText NonIntraMatrixText;
    // Key and value of each camera metadata line, in the order first seen.
    std::vector<std::pair<WideText, WideText>> CameraMetadata;

    enum ComplexityFlag : uint8_t {
        Opaque, Transparent, IntraCae, InterCae, NoUpdate, Upsampling,
        IntraBlocks, InterBlocks, Inter4vBlocks, NotCodedBlocks,
        DctCoefs, DctLines, VlcSymbols, VlcBits,
        Apm, Npm, InterpolateMcQ, ForwBackMcQ, Halfpel2, Halfpel4,
        Sadct, Quarterpel, kComplexityFlagCount
    };

    void InitAfterFirstSync() override;
    void ResetAfterSeek() override;

protected:
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    bool CheckLeadingSignature() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    bool SkipUnwantedElements();
    void ReadVisualObjectSequence();
    void ReadVisualObject();
    void ReadVideoObjectLayer();
    void ReadComplexityEstimationHeader();
    void ReadQuantMatrix(WideText& text);
    void SkipGrayQuantMatrix();
    void ReadGroupOfVop();
    void ReadVop();
    void ReadUserData();
    void ReadCameraMetadata();
    void DistrustSystemCode();
    // The codes that may follow the last element (kept here, not in the framework's map,
    // as every VOP changes them); an element parsed with another code is distrusted.
    void SetExpected(std::initializer_list<std::pair<uint8_t, uint8_t>> ranges);
    bool CheckExpected();
    // Bit reads that distrust the element when the bits run out.
    uint32_t Bits(uint8_t count);
    bool Bit();
    void Skip(uint8_t count);
    void Marker() { ExpectOneBit(); }

    std::array<uint8_t, 256> ExpectedCodes{};
    bool Initialised = false;
};

File__Analyze* CreateFileMpeg4v();

}  // namespace LumoraLib
