// File_TwinVQ: TwinVQ (VQF) files, described from their chunks: the "COMM" chunk gives the
// audio stream, the text chunks the title, performer, copyright and comment.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_TwinVQ : public File__Analyze {
public:
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void ReadCommonChunk();
    void ReadTextChunk(const char* field);
    // Set at the "DATA" chunk: everything after its header is audio, never chunks.
    bool inAudioData_ = false;
};

File__Analyze* CreateFileTwinVQ();

}  // namespace LumoraLib
