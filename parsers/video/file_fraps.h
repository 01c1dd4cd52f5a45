// File_Fraps and File_Lagarith: the video tracks of two lossless codecs carried in AVI. The
// container hands each frame over as one buffer; the first bytes of a frame say its colour
// space, chroma subsampling and bit depth. Neither keeps state between frames.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Fraps : public File__Analyze {
public:
    File_Fraps();

protected:
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
};

class File_Lagarith : public File__Analyze {
public:
    File_Lagarith();

protected:
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
};

File__Analyze* CreateFileFraps();
File__Analyze* CreateFileLagarith();

}  // namespace LumoraLib
