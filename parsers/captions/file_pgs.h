// File_Pgs: presentation graphics (PGS) subtitle streams. Nothing of the stream is decoded:
// the first payload accepts it and gives it one Text stream.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Pgs : public File__Analyze {
public:
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
};

File__Analyze* CreateFilePgs();

}  // namespace LumoraLib
