// File_Ape: Monkey's Audio files ("MAC "), in the header layouts before and from version
// 3980. The audio is described from the header; the frames are passed over and the trailing
// tags (usually an APE tag) are read. The compression ratio and bit rate come at the finish.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"
#include "parsers/tags/file_tags_helper.h"

namespace LumoraLib {

class File_Ape : public File__Analyze, public File__Tags_Helper {
public:
    File_Ape();

    uint64_t DurationMs = 0;
    uint64_t UncompressedSize = 0;

protected:
    void ParseBufferChunk() override;
    void FinalizeStreamFields() override;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
};

// The samples of a file of `totalFrames` frames whose last frame holds `finalFrameBlocks`:
// 0 for a file without frames.
uint64_t ApeTotalSamples(uint32_t totalFrames, uint32_t blocksPerFrame, uint32_t finalFrameBlocks);

// The constructor function the engine registers as "Ape".
File__Analyze* CreateFileApe();

}  // namespace LumoraLib
