// File_Au: AU (".snd") audio files, described from their 24-byte big-endian header and the
// annotation text after it.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Au : public File__Analyze {
public:
    static constexpr uint32_t kHeaderSize = 24;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
};

// The format family and the encoding name of an AU encoding number; "" when not known.
const char* NameAuEncodingFormat(uint32_t encoding);
const char* NameAuEncoding(uint32_t encoding);
// The bits one sample of the encoding takes; 0 when it is not a plain run of samples.
uint32_t AuEncodingBitsPerSample(uint32_t encoding);

File__Analyze* CreateFileAu();

}  // namespace LumoraLib
