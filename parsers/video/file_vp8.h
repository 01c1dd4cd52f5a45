// File_Vp8: a VP8 video track whose frames a container hands over one by one. It accepts at
// the first frame, counts frames and, after a number of them that depends on ParseSpeed, fills
// the Video stream and (unless every frame is to be read) finishes.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Vp8 : public File__Analyze {
public:
    File_Vp8();
    ~File_Vp8() override;

    // Frames counted before the stream is filled.
    uint64_t FramesToFill = 32;

protected:
    void ParseBufferChunk() override;
    void SetUpAcceptedStreams() override;
    void CompleteStreamFields() override;
};

File__Analyze* CreateFileVp8();

}  // namespace LumoraLib
