// Executable recognisers: ELF object files and DOS MZ executables (with the PE files built
// on them) are named with their kind and processor from their headers.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Elf : public File__Analyze {
public:
    void ParseBufferChunk() override;
    bool CheckLeadingSignature() override;
};

class File_Mz : public File__Analyze {
public:
    void ParseBufferChunk() override;
    bool CheckLeadingSignature() override;
};

// Processor names by machine value; the empty text for a value not known.
const char16_t* NameElfMachine(uint16_t machine);
const char16_t* NameMzMachine(uint16_t machine);

File__Analyze* CreateFileElf();
File__Analyze* CreateFileMz();

}  // namespace LumoraLib
