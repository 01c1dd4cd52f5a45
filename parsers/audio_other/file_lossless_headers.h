// File_Als, File_La, File_Rkau and File_Tta: lossless audio files described from their fixed
// header alone (MPEG-4 ALS "ALS\0", LA "LA0", RK Audio "RKA", TTA "TTA1"). After the header the
// audio is passed over and the trailing tags are read; the audio stream size and the
// compression ratio come from the file size, the tags and the decoded size in the header.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"
#include "parsers/tags/file_tags_helper.h"

namespace LumoraLib {

// What the four have in common: the signature test behind the leading tags, the trailing-tag
// step and the sizes at the finish.
class File__LosslessHeader : public File__Analyze, public File__Tags_Helper {
public:
    File__LosslessHeader(const char* signature, uint8_t signatureLength, bool variableBitRate);

    uint64_t DurationMs = 0;
    // Bytes of the decoded audio, for the compression ratio.
    uint64_t UncompressedSize = 0;

protected:
    void ParseBufferChunk() override;
    void FinalizeStreamFields() override;
    bool CheckLeadingSignature() override;
    // Accepted with a header that says something: the Audio stream exists and the held
    // leading tags are merged after the header's own fields.
    void AcceptWithAudio();
    void EndHeader(const char16_t* name);

private:
    const char* Signature;
    uint8_t SignatureLength;
    bool VariableBitRate;
};

class File_Als : public File__LosslessHeader {
public:
    File_Als();

protected:
    void ReadLeadingHeader() override;
};

class File_La : public File__LosslessHeader {
public:
    File_La();

protected:
    void ReadLeadingHeader() override;
};

class File_Rkau : public File__LosslessHeader {
public:
    File_Rkau();

protected:
    void ReadLeadingHeader() override;
};

class File_Tta : public File__LosslessHeader {
public:
    File_Tta();

protected:
    void ReadLeadingHeader() override;
};

// The constructor functions the engine registers as "Als", "La", "Rkau" and "Tta".
File__Analyze* CreateFileAls();
File__Analyze* CreateFileLa();
File__Analyze* CreateFileRkau();
File__Analyze* CreateFileTta();

}  // namespace LumoraLib
