// File_Swf: Shockwave Flash files, plain ('FWS') or with a zlib-compressed body ('CWS').
// The header describes the movie as a Video stream (size, frame rate, frame count); each
// sound definition, sound-stream header and video-stream definition among the first tags
// (those inside sprite definitions included) adds a stream of its own. A compressed body
// is inflated in one piece and read by a second File_Swf.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Swf : public File__Analyze {
public:
    // A compressed file is held whole to be inflated only up to this size.
    static constexpr uint64_t kMaxHeldCompressed = 0x1000000;     // 16 MiB
    // Nor held, nor inflated, when its header announces more than this uncompressed.
    static constexpr uint64_t kMaxAnnouncedLength = 0x4000000;    // 64 MiB
    // zlib makes at most about 1032 bytes of one compressed byte.
    static constexpr uint64_t kMaxInflateRatio = 1032;
    static constexpr uint64_t kInflateSlack = 4096;

    File_Swf();

    uint64_t TagLimit = 1024;  // tag bodies after which the parser finishes
    uint32_t FileLength = 0;   // uncompressed length of the whole file, from the header
    uint8_t Version = 0;       // from the header

protected:
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void ReadDefineSound();
    void ReadSoundStreamHead();
    void ReadDefineVideoStream();
    void DecompressBody();
    // The bytes of the tag a handler reads are here (false: the tag waits for them).
    bool HaveTagBytes(uint64_t count);
    void AddSoundStream(uint64_t position, uint8_t settings);

    uint64_t TagsRead = 0;
};

// The constructor function the engine registers as "Swf".
File__Analyze* CreateFileSwf();

}  // namespace LumoraLib
