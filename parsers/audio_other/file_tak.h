// File_Tak: TAK audio ("tBaK" and its metadata objects). The stream is described from the
// stream-information object and the encoder from the encoder-information object; at the end of
// the metadata the audio frames are passed over and the trailing tags are read.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"
#include "parsers/tags/file_tags_helper.h"

namespace LumoraLib {

class File_Tak : public File__Analyze, public File__Tags_Helper {
public:
    File_Tak();

protected:
    void ParseBufferChunk() override;
    void FinalizeStreamFields() override;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    // Where the audio frames begin: the end of the end-of-metadata object.
    uint64_t MetadataEnd = kNone;

    void ReadStreamInfo();
    void ReadEncoderInfo();
};

// The constructor function the engine registers as "Tak".
File__Analyze* CreateFileTak();

}  // namespace LumoraLib
