// File_Other: files of many minor formats (RISC OS and Amiga files, old audio and
// sequencer formats, compressors, console images, a few subtitle, image and audio formats)
// named by magic bytes at fixed offsets of their start.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Other : public File__Analyze {
public:
    static constexpr uint64_t kBytesNeeded = 16;
    // The furthest magic ends here: the start is waited for up to it (or to the file's
    // end), so that what a file is named does not hang on the size of the first read.
    static constexpr uint64_t kBytesLooked = 644;
    void ParseBufferChunk() override;
};

File__Analyze* CreateFileOther();

}  // namespace LumoraLib
