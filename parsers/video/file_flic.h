// File_Flic: Autodesk FLIC animations (FLI, FLC and their variants), described from the
// 128-byte file header: frame size, count, colour depth, frame rate, duration and, for the
// FLC family, the aspect ratio. The frames after the header are never read.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Flic : public File__Analyze {
protected:
    void ReadLeadingHeader() override;
};

File__Analyze* CreateFileFlic();

}  // namespace LumoraLib
