// File_Teletext: Teletext streams. The pages are not decoded, and the parser does not accept
// itself: the stream's format comes from the descriptors of the transport stream that carries
// it. It only stops early, below full parse speed, so the stream's bytes are not read for
// nothing.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Teletext : public File__Analyze {
public:
    File_Teletext();
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
};

File__Analyze* CreateFileTeletext();

}  // namespace LumoraLib
