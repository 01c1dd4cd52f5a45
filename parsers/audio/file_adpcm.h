// File_Adpcm: describes ADPCM and logarithmic (A-law, mu-law) audio from the codec identifier a
// container knows, without decoding. The creator sets Codec (a RIFF format tag in hexadecimal
// such as "11", or a QuickTime sample-entry FourCC such as "ima4"), feeds the parser once (zero
// bytes are enough), finishes it and merges Audio stream 0.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Adpcm : public File__Analyze {
public:
    File_Adpcm();
    ~File_Adpcm() override;

    WoxLib::WideText Codec;

    void ParseBufferChunk() override;
};

// File_Ps2Audio: the audio of PlayStation 2 movie files: payloads of "SShd" (header) and "SSbd"
// (body) elements, one payload per chunk fed.
class File_Ps2Audio : public File__Analyze {
public:
    File_Ps2Audio();
    ~File_Ps2Audio() override;

    uint32_t BitRate = 0;

    void ParseBufferChunk() override;

private:
    void ReadHeader();
    void ReadBodyHeader();
};

// The constructor functions the engine registers as "Adpcm" and "Ps2Audio".
File__Analyze* CreateFileAdpcm();
File__Analyze* CreateFilePs2Audio();

}  // namespace LumoraLib
