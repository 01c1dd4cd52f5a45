// File_Umf: the Unified Material Format payload of GXF UMF packets (packet type 0xFD).
//
// The payload description, the material description, the track entries, the media
// descriptions and the user data blocks are walked, every length checked against the payload,
// but nothing is kept: the map packet already says what the description needs.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Umf : public File__Analyze {
protected:
    void ParseBufferChunk() override;
    bool CheckLeadingSignature() override;
};

}  // namespace LumoraLib
