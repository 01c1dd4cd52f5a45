// File_Kate: Kate overlay and subtitle streams in Ogg, described from their identification
// header (language and category). Later packets are not read.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Kate : public File__Analyze {
public:
    static constexpr uint64_t kIdentificationLength = 64;
    void ReadElementBody() override;

private:
    void ReadIdentification();
};

// The category code as a name ("SUB": "Subtitles"); any other text comes back unchanged.
WoxLib::WideText NameKateCategory(const WoxLib::WideText& category);

File__Analyze* CreateFileKate();

}  // namespace LumoraLib
