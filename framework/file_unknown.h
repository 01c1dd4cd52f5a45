// File_Unknown: the parser that accepts any input and describes nothing of it. It is
// the last resort of the parser trial and the parser containers give a stream whose
// format they do not know, so that its bytes are still accepted and consumed.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Unknown : public File__Analyze {
public:
    File_Unknown() = default;

protected:
    // Accepts at once and, unless NeverStopEarly is set, is filled and finished at once.
    void PrepareInput() override;
    // Consumes every byte offered.
    void ParseBufferChunk() override;
};

}  // namespace LumoraLib
