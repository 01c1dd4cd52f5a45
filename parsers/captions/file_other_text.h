// File_OtherText: names text subtitle and caption files (SubRip, SubStation Alpha, Adobe
// Encore DVD, AQTitle, Captions 32, Captions Inc, Cheeta, CPC Captioning) from their first
// lines. Only the start of the input is looked at, and only a bounded part of it: no cue,
// time or text is decoded.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_OtherText : public File__Analyze {
public:
    static constexpr uint64_t kBytesNeeded = 512;
    static constexpr uint64_t kMinimumCharacters = 256;
    static constexpr uint64_t kCharactersLooked = 4096;
    static constexpr uint64_t kMinimumLines = 16;
    static constexpr uint64_t kLinesKept = 32;

    void ParseBufferChunk() override;
};

File__Analyze* CreateFileOtherText();

}  // namespace LumoraLib
