// File_Mpc and File_MpcSv8: Musepack streams. SV7 ("MP+") is described from its fixed header in
// one step; SV8 ("MPCK") from its stream-header packet, and its first audio packet ends the
// reading. Neither decodes audio; both go on to the trailing tags.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"
#include "parsers/tags/file_tags_helper.h"

namespace LumoraLib {

class File_Mpc : public File__Analyze, public File__Tags_Helper {
public:
    File_Mpc();

protected:
    void ParseBufferChunk() override;
    void FinalizeStreamFields() override;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
};

class File_MpcSv8 : public File__Analyze, public File__Tags_Helper {
public:
    File_MpcSv8();

protected:
    void ParseBufferChunk() override;
    void FinalizeStreamFields() override;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void ReadStreamHeader();
};

// The SV7 encoder version byte as text: 115 gives "1.15 Alpha", 116 "1.16 Beta", 110 "1.10".
WoxLib::WideText MpcSv7EncoderText(uint8_t version);

// The constructor functions the engine registers as "Mpc" and (without name) for SV8.
File__Analyze* CreateFileMpc();
File__Analyze* CreateFileMpcSv8();

}  // namespace LumoraLib
