// File_Mpeg4_TimeCode: the first frame number of a time-code track as a delay.
#include "parsers/mpeg4/file_mpeg4_timecode.h"

#include <cmath>

namespace LumoraLib {

void File_Mpeg4_TimeCode::ParseBufferChunk() {
    while (ElementCursor < ElementLength) {
        uint32_t v = 0;
        ReadUInt32BE(v);
        if (!IsElementIntact()) break;
        // Later samples are read only to move the cursor to the end of the chunk.
        if (FirstFrameNumber == kUnset) {
            // With NegativeTimesOk, 0xFFFFFFFE is stored as -2; without it, as 4294967294.
            FirstFrameNumber = NegativeTimesOk ? static_cast<int64_t>(static_cast<int32_t>(v)) : static_cast<int64_t>(v);
        }
    }
    if (IsElementIntact() && !StatusBits[IsAccepted]) {
        MarkAccepted();
        MarkFilled();
    }
}

void File_Mpeg4_TimeCode::CompleteStreamFields() {
    // Without a first sample there is no delay, and a zero rate cannot be a divisor.
    if (FirstFrameNumber == kUnset || FrameRate == 0) return;
    // Frame 100 at 25 frames per second gives 4000.
    const double ms = static_cast<double>(FirstFrameNumber * 1000) / FrameRate;
    WideText t;
    t.AssignFloat64(ms, 0);
    FillFieldByName(Stream_General, 0, "Delay", t);
}

}  // namespace LumoraLib
