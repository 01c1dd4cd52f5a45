// File_Scc: Scenarist SCC caption files: a signature line, then lines of an 11-character time
// code followed by CEA-608 byte pairs written as groups of four hexadecimal digits. The pairs
// go to a CEA-608 decoder; the file is reported as General "SCC" with the decoder's Text
// streams. The file is read line by line, so its length does not matter.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Eia608;

class File_Scc : public File__Analyze {
public:
    static constexpr uint64_t kSignatureLength = 18;  // "Scenarist_SCC V1.0"
    static constexpr uint64_t kMinimumFileSize = 22;
    static constexpr uint64_t kTimeCodeLength = 11;
    static constexpr uint64_t kGroupLength = 5;  // a separator and four digits

    File_Scc();
    ~File_Scc() override;

    std::unique_ptr<File_Eia608> CaptionParser;
    // Byte pairs handed to the decoder, for inspection.
    uint64_t PairsFed = 0;

    // The value of one hexadecimal digit; characters that are none keep the arithmetic of
    // lower-case digits ('0' based below 'a').
    static uint8_t DigitValue(uint8_t c);

    void FinalizeStreamFields() override;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;
};

File__Analyze* CreateFileScc();

}  // namespace LumoraLib
