// File_Gxf_TimeCode: the media packets of a GXF time-code track (media types 7, 8 and 24).
//
// Each payload holds 504 time codes of 8 bytes (the low nibble of each byte is a time-code
// digit, the high nibble a binary group) followed by 504 validity bits, 4096 bytes in all. The
// parser keeps the first valid time code in milliseconds; File_Gxf uses it as the delay of its
// streams. Payloads of another length are passed over.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Gxf_TimeCode : public File__Analyze {
public:
    static constexpr uint64_t kNoTime = ~static_cast<uint64_t>(0);
    static constexpr uint64_t kPayloadSize = 4096;
    static constexpr uint64_t kTimeCodeCount = 504;

    File_Gxf_TimeCode();

    // The track's GXF frame rate code, set by File_Gxf from the track description.
    uint32_t FrameRateCode = 0xFFFFFFFF;
    uint64_t FirstTimecodeMs = kNoTime;

protected:
    void ParseBufferChunk() override;
};

}  // namespace LumoraLib
