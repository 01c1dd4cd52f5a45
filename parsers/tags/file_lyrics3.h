// File_Lyrics3 and File_Lyrics3v2: the Lyrics3 tags that stand before an ID3v1 tag.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

// Version 1: "LYRICSBEGIN", the lyrics, "LYRICSEND"; only noted as a Text stream.
class File_Lyrics3 : public File__Analyze {
public:
    File_Lyrics3();
    // The tag's size as found by the creator; else the first buffer is the tag.
    uint64_t TagSize = kNone;

protected:
    void ParseBufferChunk() override;
};

// Version 2: "LYRICSBEGIN", fields of a 3-letter name and a 5-digit size, a 6-digit size and
// "LYRICS200".
class File_Lyrics3v2 : public File__Analyze {
public:
    File_Lyrics3v2();
    uint64_t TagSize = kNone;

    void ParseTag(const uint8_t* data, uint64_t size);

protected:
    void ParseBufferChunk() override;
};

File__Analyze* CreateFileLyrics3();
File__Analyze* CreateFileLyrics3v2();

}  // namespace LumoraLib
