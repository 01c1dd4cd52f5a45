// File_Amr: Adaptive Multi-Rate speech audio, narrow band (AMR) and wide band (AMR-WB).
// It reads AMR storage files (the "#!AMR" header, then frames each led by a one-byte frame
// header) and describes AMR tracks of QuickTime / MPEG-4 files from the sample-entry code a
// container gives in ContainerCodec ("samr", "sawb"), reading no data then.
#pragma once

#include <cstdint>
#include <map>

#include "framework/file_analyze.h"

namespace LumoraLib {

// Bytes of a stored frame of each frame type, its header byte included, narrow band [0] and
// wide band [1]; 0 for the types without a size. One frame lasts 20 ms, so a stream of one
// type has a bit rate of the size x 400.
extern const uint8_t AmrFrameSizes[2][16];

class File_Amr : public File__Analyze {
public:
    File_Amr();
    ~File_Amr() override;

    WoxLib::WideText ContainerCodec;
    uint64_t FrameCount = 0;
    uint64_t FrameBytes = 0;  // of the frames counted
    std::map<uint8_t, uint64_t> FrameTypeHistogram;
    uint64_t HeaderSize = kNone;
    uint8_t FrameType = 255;
    uint8_t Channels = 0;
    bool IsWideband = false;

    // "#!AMR-WB_MC1.0" 0A
    static constexpr uint64_t kLongestHeader = 15;

protected:
    void CompleteStreamFields() override;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    uint64_t PeekPadded(uint64_t offset) const;
    uint8_t FrameSize(uint8_t type) const;
};

// The constructor function the engine registers as "Amr".
File__Analyze* CreateFileAmr();

}  // namespace LumoraLib
