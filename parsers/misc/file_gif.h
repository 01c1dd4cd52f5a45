// File_Gif: GIF files: the header and logical screen descriptor give the version and the
// picture size. Only the start of the file is read.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Gif : public File__Analyze {
public:
    void ParseBufferChunk() override;

protected:
    bool CheckLeadingSignature() override;
};

// The constructor function the engine registers as "Gif".
File__Analyze* CreateFileGif();

}  // namespace LumoraLib
