// File_Rle: run-length-encoded subtitle picture streams. Nothing of the stream is decoded: the
// first payload accepts it and gives it one Text stream.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Rle : public File__Analyze {
public:
    File_Rle();
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
};

File__Analyze* CreateFileRle();

}  // namespace LumoraLib
