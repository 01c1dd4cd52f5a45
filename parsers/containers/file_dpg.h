// File_Dpg: DPG handheld video files: a little-endian header ("DPG0") locating one MPEG audio
// block and one MPEG video block. The header gives the frame rate, frame count, sampling
// rate and block sizes; the audio block goes to the MPEG audio parser, then the video block
// to the MPEG video parser, both asked of the parser registry by name (a block whose parser
// is missing or never accepts it keeps the header values). Each parser is finished at the
// first buffer it accepts: the header already gives what the rest would count.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Dpg : public File__Analyze {
public:
    static constexpr uint64_t kHeaderSize = 36;
    static constexpr uint64_t kSignatureSize = 20;

    std::unique_ptr<File__Analyze> Parser;
    uint32_t AudioStart = 0;
    uint32_t AudioSize = 0;
    uint32_t VideoStart = 0;
    uint32_t VideoSize = 0;

    void ParseBufferChunk() override;

protected:
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;

private:
    void StartBlockParser(const char16_t* name);
    void StartVideoBlock();
    // Done with the current block: on to the video block (false when the parser finished or
    // jumps there), or finished after the video block.
    bool LeaveBlock(uint64_t position);

    bool InAudioBlock = true;
};

// The constructor function the engine registers as "Dpg".
File__Analyze* CreateFileDpg();

}  // namespace LumoraLib
