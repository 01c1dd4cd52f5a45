// File_Ivf: IVF files (raw video frames, each behind a 12-byte frame header, after a
// little-endian file header naming the codec, picture size, frame rate and frame count).
// The file header describes the stream; the frames are not parsed.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Ivf : public File__Analyze {
public:
    static constexpr uint64_t kFrameHeaderSize = 12;
    static constexpr uint16_t kMinHeaderSize = 32;

protected:
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
};

// The constructor function the engine registers as "Ivf".
File__Analyze* CreateFileIvf();

}  // namespace LumoraLib
