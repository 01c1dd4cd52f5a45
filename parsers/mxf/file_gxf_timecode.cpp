// File_Gxf_TimeCode: the first valid time code of a GXF time-code track.
#include "parsers/mxf/file_gxf_timecode.h"

#include <cmath>

#include "engine/library_config.h"
#include "parsers/mxf/file_gxf.h"

namespace LumoraLib {

// Turns the first time code flagged valid into milliseconds and then reports the track as filled.
// FrameRateCode must be set before the first payload arrives, because the frame part depends on
// it. Once FirstTimecodeMs holds a value, later payloads are consumed without being decoded.
File_Gxf_TimeCode::File_Gxf_TimeCode() {
    ParserLabel = u"GXF";
    StreamIdPath.ParserIds[0] = 7;
    StreamIdPath.Widths[0] = 2;
}

void File_Gxf_TimeCode::ParseBufferChunk() {
    const uint64_t available = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    // An element cut by the buffer's end comes out short here and is passed over below.
    const uint64_t size = ElementLength < available ? ElementLength : available;
    if (BufferData == nullptr || size != kPayloadSize) {
        ElementCursor = ElementLength;
        return;
    }
    const uint8_t* p = BufferData + BufferCursor;
    const uint8_t* validity = p + 8 * kTimeCodeCount;

    // Frames count in the time code's own rate: fields are paired above 30 per second.
    const double rate = GxfFrameRate(FrameRateCode);
    uint64_t divisor = 0;
    // 59.94 is halved to 29.97 and rounds to 30; a rate of 0 leaves the divisor 0.
    if (rate != 0) divisor = static_cast<uint64_t>(std::floor((rate > 30 ? rate / 2 : rate) + 0.5));

    for (uint64_t i = 0; i < kTimeCodeCount && FirstTimecodeMs == kNoTime; ++i) {
        // Validity bits run from the highest down: code 10 is tested with 0x20 in byte 1.
        if ((validity[i / 8] & (0x80 >> (i % 8))) == 0) continue;
        const uint8_t* t = p + 8 * i;
        const uint64_t frames = (t[1] & 0x03) * 10u + (t[0] & 0x0F);
        const uint64_t seconds = (t[3] & 0x07) * 10u + (t[2] & 0x0F);
        const uint64_t minutes = (t[5] & 0x07) * 10u + (t[4] & 0x0F);
        const uint64_t hours = (t[7] & 0x03) * 10u + (t[6] & 0x0F);
        // Twelve frames at 25 give 480 ms; without a known rate the frames are dropped.
        const uint64_t framePart = divisor != 0 ? frames * 1000 / divisor : 0;
        FirstTimecodeMs = ((hours * 60 + minutes) * 60 + seconds) * 1000 + framePart;
    }
    ElementCursor = ElementLength;

    // The IsFilled test keeps later payloads from reporting the track again.
    if (!StatusBits[IsFilled] && FirstTimecodeMs != kNoTime) {
        MarkAccepted();
        MarkFilled();
        if (LibraryConfig::Instance().GetParseSpeed() < 1.0f && !StatusBits[IsFinished]) {
            if (!StatusBits[IsFilled] && !NeverStopEarly) MarkFilled();
            if (!NeverStopEarly && ParseSpeedSetting != 1.0f) MarkFinished();
        }
    }
}

}  // namespace LumoraLib
