// File_Vorbis: a Vorbis stream as Ogg carries it. The identification header (the first packet,
// whole) gives the channels, the rate and the bit rates; the setup header (packet type byte
// removed by the container) is walked through its codebooks to the type of the first floor,
// and on to its modes, which give each audio packet its block size.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Vorbis : public File__Analyze {
public:
    File_Vorbis();
    ~File_Vorbis() override;

    // The samples an audio packet adds to the stream: a quarter of the previous block and a
    // quarter of its own. What a container needs to place a page's first sample from its
    // granule position. Known once the setup header was read whole (ModeCount not 0).
    uint32_t BlockSizes[2] = {0, 0};
    uint32_t ModeCount = 0;
    uint64_t LongBlockModes = 0;  // bit m: mode m uses the long block
    // The block size of an audio packet from its first byte; 0 for a header packet, a mode
    // beyond the table, or an unread setup header.
    uint32_t PacketBlockSize(uint8_t firstByte) const;

protected:
    void ReadElementBody() override;

private:
    void ReadIdentification();
    void ReadSetup();
    // False when the walk ended early (short data, a wrong sync pattern, an unknown lookup
    // type): nothing after it is read.
    bool WalkCodebook();
    // The floors after the first one's type, the residues, mappings and modes; false when they
    // do not read whole.
    bool WalkModes(uint32_t floors, uint32_t firstFloorType);
    uint8_t Channels = 0;
};

// The greatest r with r to the power `dimensions` not above `entries`; 0 when `dimensions` is 0.
uint32_t VorbisLookup1Values(uint32_t entries, uint32_t dimensions);

// The constructor function the engine registers as "Vorbis".
File__Analyze* CreateFileVorbis();

}  // namespace LumoraLib
