// File_Amv: AMV handheld video files are not described: the parser turns every input down,
// so that the file goes to the other parsers of the engine.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Amv : public File__Analyze {
protected:
    void ParseBufferChunk() override;
};

// The constructor function the engine registers as "Amv".
File__Analyze* CreateFileAmv();

}  // namespace LumoraLib
