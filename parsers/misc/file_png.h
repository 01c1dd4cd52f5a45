// File_Png: PNG files (and MNG and JNG, which share its signature form): the IHDR chunk gives the
// picture size, the bit depth per pixel and the compression. Chunks are walked by their length
// fields; their data is never decoded.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Png : public File__Analyze {
public:
    File_Png();

protected:
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void ReadImageHeader();

    uint32_t ChunkLength = 0;  // the data length the current chunk declares
};

// The constructor function the engine registers as "Png".
File__Analyze* CreateFilePng();

}  // namespace LumoraLib
