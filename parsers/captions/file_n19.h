// File_N19: EBU subtitling data exchange files (STL): a 1024-byte General Subtitle
// Information block, then 128-byte Text and Timing Information blocks. The GSI block gives the
// General and Text fields; the first TTI block the delay, the last one the duration (the blocks
// between are jumped over). Subtitle texts are not decoded.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_N19 : public File__Analyze {
public:
    static constexpr uint64_t kGsiLength = 1024;
    static constexpr uint64_t kTtiLength = 128;
    static constexpr uint64_t kDiskFormat25 = 0x53544C32352E3031ULL;  // "STL25.01"
    static constexpr uint64_t kDiskFormat30 = 0x53544C33302E3031ULL;  // "STL30.01"

    uint64_t DiskFormatCode = 0;
    uint64_t FirstTimeCodeIn = kNone;

    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    // A fixed-length text field cut at its first zero byte, in the local code page.
    void ReadFixedText(uint64_t count, WoxLib::WideText& out);
    // Hours, minutes, seconds, frames as four binary bytes, in milliseconds.
    uint64_t ReadTimeCode();
};

// 25 for "STL25.01", 30 for "STL30.01", 0 for any other disk format code.
float GetN19FrameRate(uint64_t diskFormatCode);
// The language code (two characters as one big-endian number) as a language code or name;
// empty for a code not in the table.
const char* NameEbuLanguageCode(uint16_t code);

File__Analyze* CreateFileN19();

}  // namespace LumoraLib
