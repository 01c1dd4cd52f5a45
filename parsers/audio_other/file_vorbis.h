// File_Vorbis: a Vorbis stream as Ogg carries it. The identification header (the first packet,
// whole) gives the channels, the rate and the bit rates; the setup header (packet type byte
// removed by the container) is walked through its codebooks to the type of the first floor.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Vorbis : public File__Analyze {
public:
    File_Vorbis();
    ~File_Vorbis() override;

protected:
    void ReadElementBody() override;

private:
    void ReadIdentification();
    void ReadSetup();
    // False when the walk ended early (short data, a wrong sync pattern, an unknown lookup
    // type): nothing after it is read.
    bool WalkCodebook();
};

// The greatest r with r to the power `dimensions` not above `entries`; 0 when `dimensions` is 0.
uint32_t VorbisLookup1Values(uint32_t entries, uint32_t dimensions);

// The constructor function the engine registers as "Vorbis".
File__Analyze* CreateFileVorbis();

}  // namespace LumoraLib
