// File_Vc1: VC-1 (SMPTE 421M) video. A raw advanced-profile stream is a run of bitstream data
// units (BDUs), each behind the start-code prefix 00 00 01 and a start-code byte; containers
// also feed it frame by frame, or give the Simple/Main sequence header (WMV3) first. It reads
// the sequence header, the entry-point header and the header of every frame, finds 2:3 and
// 2:2:...:3 pulldown from the field flags, measures the duration from the frame timing and
// sends one picture event per frame.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Vc1 : public File__Analyze {
public:
    // Field-flag pairs (TFF, RFF) kept for the pulldown search, and pairs waiting for the next
    // reference picture (B pictures display before it). Both are bounded.
    static constexpr size_t kPulldownEntries = 30;
    using FieldFlags = std::pair<uint8_t, uint8_t>;

    File_Vc1();
    ~File_Vc1() override;

    // Input switches a container sets before the first buffer.
    bool FramesAreComplete = false;  // the end of each buffer ends the BDU being read
    bool FromWmv3 = false;           // WMV3: the Simple/Main sequence header, then frames without start codes
    bool OnlyFrames = false;         // every buffer is one frame without start code
    // Frames before the stream is filled.
    uint64_t FramesToFill = 30;

    // The sequence header's values, as the last intact one gave them.
    struct SequenceHeader {
        uint8_t Profile = 0;
        uint8_t Level = 0;
        uint8_t ColorDiffFormat = 0;
        uint16_t MaxCodedWidth = 0;
        uint16_t MaxCodedHeight = 0;
        bool Pulldown = false;
        bool Interlace = false;
        bool FrameCounterFlag = false;  // TFCNTRFLAG
        bool FrameInterpolationFlag = false;
        bool ProgressiveSegmentedFrame = false;  // PSF
        bool FrameRateFlag = false;
        bool FrameRateIndicator = false;  // FRAMERATEIND
        bool HrdParamFlag = false;
        uint8_t AspectRatio = 0;
        uint8_t AspectHorizontal = 0;
        uint8_t AspectVertical = 0;
        uint8_t FrameRateNumerator = 0;    // FRAMERATENR
        uint8_t FrameRateDenominator = 0;  // FRAMERATEDR
        uint16_t FrameRateExponent = 0;    // FRAMERATEEXP
        uint8_t LeakyBuckets = 0;          // HRD_NUM_LEAKY_BUCKETS
        // Buffer sizes in bytes; the largest exceeds 32 bits.
        std::array<uint64_t, 32> HrdBufferSizes{};
        uint8_t HrdBufferSizeCount = 0;
    };
    SequenceHeader Sequence;
    float FrameRate = 0;  // frames per second, 0 unknown
    bool PanScanFlag = false;
    bool EntryPointSeen = false;
    uint64_t RefFramesCount = 0;

    // Pictures by frame coding mode (progressive, frame-interlaced, field-interlaced).
    std::array<uint64_t, 4> FrameCodingModeCounts{};
    uint64_t TopFieldFirstCount = 0;
    uint64_t BottomFieldFirstCount = 0;
    std::array<FieldFlags, kPulldownEntries> PulldownHistory{};
    size_t PulldownHistoryCount = 0;
    std::array<FieldFlags, kPulldownEntries> PendingPulldown{};
    size_t PendingPulldownCount = 0;

protected:
    void ResetAfterSeek() override;
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    void InitAfterFirstSync() override;
    bool CheckLeadingSignature() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    bool FindElementEnd(uint64_t& length);
    bool SkipUnwantedStartCodes();
    void ReadSequenceHeader();
    void ReadEntryPointHeader();
    void ReadFrameHeader();
    // The trailing 1 bit, then zero bytes up to the end of the element.
    void ExpectTrailingBits();
    void SkipBitsChecked(uint32_t count);
    // The allowed element codes become exactly these (rebuilt only when they differ).
    void AllowOnly(uint8_t first, uint8_t second);
    // One frame duration in nanoseconds; 0 when no positive frame rate is known.
    uint64_t FrameDurationNs() const;

    std::array<bool, 256> StartCodeWanted{};
    uint8_t AllowedFirst = 0, AllowedSecond = 0;
    bool Wmv3HeaderRead = false;
    // The element-end search resumes where it stopped: the element's start (absolute) and
    // the scan position from it (0: a new search).
    uint64_t ScanElementStart = kNone;
    uint64_t ScanOffset = 0;
};

// Frame-rate numerator of a FRAMERATENR code; 0 for the reserved codes.
uint32_t NameVc1FrameRateNumerator(uint8_t code);
// Pixel aspect ratio of an ASPECT_RATIO code (15: the explicit one given).
float Vc1PixelAspectRatio(uint8_t code, uint8_t horizontal, uint8_t vertical);

File__Analyze* CreateFileVc1();

}  // namespace LumoraLib
