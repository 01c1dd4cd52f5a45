// File_Y4m: YUV4MPEG2 files, described from their one-line stream header (frame size, rate,
// pixel aspect ratio, chroma subsampling, interlacing) and, from those and the file size, the
// frame count and bit rate. The frames themselves are never read.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Y4m : public File__Analyze {
public:
    // Frame sides above this are taken as damage: no frame size is derived from them, so
    // the frame count never divides by a size that wrapped around.
    static constexpr uint64_t kMaxSide = 1u << 20;

    File_Y4m();
    ~File_Y4m() override;

protected:
    void SetUpAcceptedStreams() override;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;

private:
    // Where the scan for the header's line feed stopped (from the buffer's start): a header
    // cut over several chunks is scanned once.
    uint64_t HeaderEnd = 0;
};

File__Analyze* CreateFileY4m();

}  // namespace LumoraLib
