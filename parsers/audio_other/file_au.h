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
// The resolution of one sample of the PCM family (8 for the companded G.711 bytes); 0 for the
// other encodings.
uint8_t AuEncodingBitDepth(uint32_t encoding);
// "U-Law" or "A-Law" for the G.711 encodings; null for the others.
const char16_t* AuEncodingLaw(uint32_t encoding);

File__Analyze* CreateFileAu();

}  // namespace LumoraLib
