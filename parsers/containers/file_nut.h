// File_Nut: NUT multimedia container files, recognised by their identification string
// ("nut/multimedia container" and a zero byte). Only the container is named: the streams
// inside are not described.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Nut : public File__Analyze {
public:
    static constexpr uint64_t kIdentificationSize = 25;

protected:
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
};

// The constructor function the engine registers as "Nut".
File__Analyze* CreateFileNut();

}  // namespace LumoraLib
