// File_Dirac: Dirac and VC-2 video streams. It reads the sequence header (base video
// format and its custom overrides), counts pictures and describes one Video stream.
#pragma once

#include <array>
#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

// Frames per second of a frame_rate_index (indexes past the table: that of index 1).
float DiracFrameRate(uint32_t index);
// Pixel aspect ratio of a pixel_aspect_ratio_index (past the table: 1.0).
float DiracPixelAspectRatio(uint32_t index);

class File_Dirac : public File__Analyze {
public:
    File_Dirac();
    ~File_Dirac() override;

    uint64_t FramesToParse = 1;
    // Set by a container whose chunks hold whole units; an end-of-sequence unit then
    // ends nothing.
    bool WholeFramesPerChunk = false;
    std::array<uint8_t, 256> WantedCodes{};

    uint32_t FrameWidth = 0;
    uint32_t FrameHeight = 0;
    int32_t ChromaFormat = -1;
    int32_t SourceSampling = -1;
    uint32_t CleanWidth = 0;
    uint32_t CleanHeight = 0;
    uint32_t CleanLeftOffset = 0;
    uint32_t CleanTopOffset = 0;
    float FrameRate = 0;
    float PixelAspectRatio = 0;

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
    // Passes over the part of a skipped unit that lies beyond the buffer it began in;
    // false while that part has not all arrived.
    bool PassPendingSkip();
    void ApplyBaseVideoFormat(uint32_t index);
    void ReadSequenceHeader();
    void ReadPicture();
    void ReadEndOfSequence();
    uint32_t Golomb();
    bool Flag();

    uint64_t PendingSkip = 0;
};

File__Analyze* CreateFileDirac();

}  // namespace LumoraLib
