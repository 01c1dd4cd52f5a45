// File_AvsV: AVS video elementary streams (the video part of GB/T 20090.2). It reads the
// sequence header, the sequence display extension, user data and picture headers, counts
// pictures and describes one Video stream.
#pragma once

#include <array>
#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_AvsV : public File__Analyze {
public:
    File_AvsV();
    ~File_AvsV() override;

    uint64_t FramesToParse = 30;
    bool WholeFramesPerChunk = false;

    uint64_t ProgressiveFrameCount = 0;
    uint64_t TopFieldFirstCount = 0;
    uint64_t BottomFieldFirstCount = 0;
    WideText Library;
    uint32_t BitRate = 0;  // in the units of the stream
    uint16_t HorizontalSize = 0;
    uint16_t VerticalSize = 0;
    uint16_t DisplayHorizontalSize = 0;
    uint16_t DisplayVerticalSize = 0;
    uint8_t ProfileId = 0;
    uint8_t LevelId = 0;
    uint8_t ChromaFormat = 0;
    uint8_t AspectRatio = 0;
    uint8_t FrameRateCode = 0;
    uint8_t VideoFormat = 5;
    bool ProgressiveSequence = false;
    bool LowDelay = false;
    bool SequenceHeaderSeen = false;
    std::array<uint8_t, 256> WantedCodes{};

    void InitAfterFirstSync() override;

protected:
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    bool CheckLeadingSignature() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void ReadSequenceHeader();
    void ReadExtension();
    void ReadUserData();
    void ReadPicture(bool intra);
    // After the fields: a 1 bit, zero bits to the byte boundary and zero bytes only.
    void CheckTrailer();
    void SetExpected(std::initializer_list<std::pair<uint8_t, uint8_t>> ranges);
    bool CheckExpected();
    uint32_t Bits(uint8_t count);
    bool Bit();
    void Skip(uint8_t count);

    std::array<uint8_t, 256> ExpectedCodes{};
};

File__Analyze* CreateFileAvsV();

}  // namespace LumoraLib
