// File_Speex and File_Celt: Speex and CELT streams as Ogg carries them, every packet whole. The
// first packet is the identification header; the next one holds the comments (a Vorbis comment
// structure for Speex, a plain list of texts for CELT).
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Speex : public File__Analyze {
public:
    File_Speex();
    ~File_Speex() override;

    // False until the first packet has been read, whatever it held.
    bool HeaderDone = false;

protected:
    void ReadElementBody() override;

private:
    // Packets read after the header: only the first of them holds the comments.
    uint64_t PacketsAfterHeader = 0;
};

class File_Celt : public File__Analyze {
public:
    File_Celt();
    ~File_Celt() override;

    bool HeaderDone = false;

protected:
    void ReadElementBody() override;

private:
    uint64_t PacketsAfterHeader = 0;
};

// The constructor functions the engine registers as "Speex" and "Celt".
File__Analyze* CreateFileSpeex();
File__Analyze* CreateFileCelt();

}  // namespace LumoraLib
