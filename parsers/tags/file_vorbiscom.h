// File_VorbisCom: one Vorbis comment structure (vendor string, then key=value comments), as
// FLAC, Ogg and other carriers hold it. Its creator sets the three kinds that say where the
// fields go, feeds the whole structure and merges General, the codec kind and Menu.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"
#include "util/wide_text.h"

namespace LumoraLib {

class File_VorbisCom : public File__Analyze {
public:
    File_VorbisCom();

    // The stream the comments belong to (Audio for FLAC and Vorbis, Video for Theora): the
    // encoding library, the language and the track replay gain.
    StreamKind CodecStreamKind = Stream_Audio;
    // The per-track items (ISRC, track number, rating, play statistics).
    StreamKind TrackStreamKind = Stream_General;
    // The per-file items (album, title, artist...).
    StreamKind FileStreamKind = Stream_General;

    void ParseStructure(const uint8_t* data, uint64_t size);

protected:
    void ParseBufferChunk() override;

private:
    void ReadVendor(const WoxLib::WideText& vendor);
    void ReadComment(const WoxLib::WideText& comment);
    WoxLib::WideText ChapterTimeText;
};

File__Analyze* CreateFileVorbisCom();

}  // namespace LumoraLib
