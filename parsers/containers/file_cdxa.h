// File_Cdxa: RIFF-CDXA files, in which a Video CD or CD-i track is kept as raw 2352-byte
// Mode 2 sectors (12 bytes of sync, 4 of header, 8 of subheader, 2324 of user data, 4 of
// error-detection code) behind a 44-byte RIFF header.
//
// The user data of the sectors, laid end to end, is the real stream (an MPEG program stream
// on a Video CD): it is handed to a nested analysis, which finds its format like the engine
// does for a file. The nested analysis sees its input in its own frame of reference, the
// user data alone (sector k's user data starts at offset k x 2324); its jumps are mapped
// back to the sector that holds the wanted byte. At the end its streams become this file's,
// and the format is "CDXA/" followed by the inner format.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/file_analyze.h"

namespace LumoraLib {

class Lumora_Internal;

class File_Cdxa : public File__Analyze {
public:
    static constexpr uint64_t kHeaderSize = 44;
    static constexpr uint64_t kSectorSize = 2352;
    static constexpr uint64_t kSectorHeaderSize = 24;
    static constexpr uint64_t kUserDataSize = 2324;

    File_Cdxa();
    ~File_Cdxa() override;

    // Offsets of the user-data frame (what the nested analysis sees) and of this file.
    uint64_t InnerToOuterOffset(uint64_t inner) const;
    uint64_t OuterToInnerOffset(uint64_t outer) const;

    std::unique_ptr<Lumora_Internal> NestedEngine;

protected:
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    // The offset of the first sector (the grid of every later one).
    uint64_t FirstSectorOffset = kHeaderSize;
    // Where the nested analysis's input goes on: the inner offset the next sector continues
    // (kNone: a jump or a loss of sync happened, the next sector starts a new place).
    uint64_t NextInnerOffset = 0;
    // The outer offset of the sector expected next when the input goes on in order.
    uint64_t NextSectorOffset = kHeaderSize;
    // A jump asked by the nested analysis to this inner offset: the sector that holds it is
    // fed from that byte on.
    uint64_t PendingInnerTarget = kNone;
};

// The constructor function the engine registers as "Cdxa".
File__Analyze* CreateFileCdxa();

}  // namespace LumoraLib
