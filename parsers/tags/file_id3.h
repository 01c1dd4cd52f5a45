// File_Id3: the 128-byte ID3v1 tag at the end of an audio file, with the 227-byte "TAG+"
// block that may stand before it.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Id3 : public File__Analyze {
public:
    File_Id3();

protected:
    void ParseBufferChunk() override;
};

File__Analyze* CreateFileId3();

}  // namespace LumoraLib
