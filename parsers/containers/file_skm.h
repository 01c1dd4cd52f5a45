// File_Skm: SKM mobile video files: the signature "DMSKM", then chunks that each begin with
// the 00 00 01 prefix and carry a type, a 24-bit payload size and MPEG-4 Visual data. Every
// payload goes to the MPEG-4 Visual parser, asked of the parser registry by name (without
// it the file is only named).
#pragma once

#include <cstdint>
#include <memory>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Skm : public File__Analyze {
public:
    static constexpr uint64_t kSignatureSize = 5;
    static constexpr uint64_t kChunkHeaderSize = 15;
    // A chunk is read whole; its size field allows up to 16 MiB.
    static constexpr uint64_t kLargestChunk = kChunkHeaderSize + 0xFFFFFF;

    File_Skm();

    std::unique_ptr<File__Analyze> Parser;

protected:
    void FinalizeStreamFields() override;
    bool FindSync() override { return SyncOnStartCodePrefix(); }
    bool ConfirmSync() override;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    bool ParserCreated = false;
};

// The constructor function the engine registers as "Skm".
File__Analyze* CreateFileSkm();

}  // namespace LumoraLib
