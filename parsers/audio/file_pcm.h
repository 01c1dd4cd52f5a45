// File_Pcm: uncompressed (linear) PCM audio, described without decoding a sample.
//
// Two uses:
//   - fill-only: a container that knows the codec identifier of a PCM stream (a RIFF format
//     tag such as "1", a Matroska codec id such as "A_PCM/INT/LIT", a QuickTime sample-entry
//     FourCC such as "twos") sets Codec (and BitDepth when it knows it), feeds the parser once
//     (zero bytes are enough), finishes it and merges Audio stream 0: the parser adds the
//     sign, byte order, firm, ITU recommendation and bit-depth texts of that identifier;
//   - framed LPCM: with Codec "VOB" (DVD-Video), "EVOB" (HD DVD) or "M2TS" (Blu-ray) and
//     AcceptOnFirstChunk cleared, every chunk fed is one packet that starts with an LPCM
//     header, and the stream is described from the first intact one.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Pcm : public File__Analyze {
public:
    File_Pcm();
    ~File_Pcm() override;

    // Set by the creator between construction and StartSubParser.
    WoxLib::WideText Codec;         // codec identifier (format tag, codec id or FourCC)
    uint16_t BitDepth = 0;          // bits per sample; 0 = unknown
    bool AcceptOnFirstChunk = true; // accept at once, without reading packet headers

    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void ReadVobHeader();
    void ReadBluRayHeader();
};

// Blu-ray LPCM channel-assignment code (only its low 8 bits count) to the channel positions
// and channel counts texts; empty for codes that name no layout.
const char16_t* NameLpcmChannelPositions(uint32_t assignment);
const char16_t* NameLpcmChannelCounts(uint32_t assignment);

// The constructor function the engine registers under the name "Pcm".
File__Analyze* CreateFilePcm();

}  // namespace LumoraLib
