// File_DolbyE: the parser that SMPTE 337M bursts of Dolby E are handed to. Dolby E is not
// read here: the parser turns its input down at once, and the burst layer names the stream
// from the burst's data type instead.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_DolbyE : public File__Analyze {
public:
    File_DolbyE();

protected:
    bool CheckLeadingSignature() override;
};

File__Analyze* CreateFileDolbyE();

}  // namespace LumoraLib
