// File_Flac: FLAC streams ("fLaC" and its metadata blocks), as files and inside Ogg and
// Matroska. The audio is described from STREAMINFO and the cover from PICTURE blocks; the
// audio frames are never read. Tags before "fLaC" are passed over by the tag helper.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"
#include "parsers/tags/file_tags_helper.h"

namespace LumoraLib {

class File_Flac : public File__Analyze, public File__Tags_Helper {
public:
    File_Flac();
    ~File_Flac() override;

    // The stream starts with the Ogg mapping's 9-byte header (0x7F "FLAC", version, header
    // count) before "fLaC". Found by the parser itself when a container does not set it.
    bool OggMappingHeader = false;

protected:
    void FinalizeStreamFields() override;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    bool IsLastMetadataBlock = false;

    void ReadStreamInfo();
    void ReadPicture();
};

// The constructor function the engine registers as "Flac".
File__Analyze* CreateFileFlac();

}  // namespace LumoraLib
