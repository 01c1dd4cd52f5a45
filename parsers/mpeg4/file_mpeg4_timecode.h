// File_Mpeg4_TimeCode: the sub-parser of a QuickTime time-code track. Its samples are 32-bit
// frame numbers; the first one, at the track's frame rate, gives the "Delay" of the General
// stream in milliseconds.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Mpeg4_TimeCode : public File__Analyze {
public:
    static constexpr int64_t kUnset = 0xFFFFFFFF;

    double FrameRate = 0;
    bool NegativeTimesOk = false;
    int64_t FirstFrameNumber = kUnset;

protected:
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
};

}  // namespace LumoraLib
