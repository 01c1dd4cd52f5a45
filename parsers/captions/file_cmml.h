// File_Cmml: CMML (Continuous Media Markup Language) streams in Ogg: the identification
// header gives the Text stream, the XML head a title; the first clip ends the look.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Cmml : public File__Analyze {
public:
    // Identifier, version major and minor, granule rate numerator and denominator, granule shift.
    static constexpr uint64_t kIdentificationLength = 8 + 2 + 2 + 8 + 8 + 1;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void ReadIdentification();
    void ReadXmlPacket();
};

File__Analyze* CreateFileCmml();

}  // namespace LumoraLib
