// File_H263: ITU-T H.263 video streams, raw or handed over by a container. It recognises
// the stream by a run of picture headers whose temporal references advance, and describes
// one Video stream from their source format and pixel aspect ratio.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_H263 : public File__Analyze {
public:
    File_H263();
    ~File_H263() override;

    // The largest step of the temporal reference (units of 1001/30000 s) between two
    // pictures taken as the same stream: dropped pictures, PB-frames and rates below
    // 29.97 Hz (ffmpeg's 25 Hz streams step by 1 and 2) all step by more than 1.
    static constexpr uint8_t kMaxTemporalReferenceStep = 30;

    uint64_t FramesToParse = 8;
    bool WholeFramesPerChunk = false;
    uint8_t TemporalReference = 0;
    uint8_t SourceFormat = 0;
    uint8_t ParWidth = 12;
    uint8_t ParHeight = 11;
    bool TemporalReferenceSeen = false;
    // The picture size a custom source format gives (0: none).
    uint16_t CustomWidth = 0;
    uint16_t CustomHeight = 0;

    void InitAfterFirstSync() override;
    void ResetAfterSeek() override;

protected:
    void SetUpAcceptedStreams() override;
    void CompleteStreamFields() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    uint32_t Bits(uint8_t count);
    void Skip(uint8_t count);
};

File__Analyze* CreateFileH263();

}  // namespace LumoraLib
