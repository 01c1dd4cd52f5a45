// File_Bmp: Windows bitmap files: the file header and the bitmap information header give the
// picture size, the bits per pixel and the compression. Only the start of the file is read.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Bmp : public File__Analyze {
public:
    void ParseBufferChunk() override;

protected:
    bool CheckLeadingSignature() override;
};

// The constructor function the engine registers as "Bmp".
File__Analyze* CreateFileBmp();

}  // namespace LumoraLib
