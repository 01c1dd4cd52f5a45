// File_Unknown: accepts any input and consumes it.
#include "framework/file_unknown.h"

namespace LumoraLib {

void File_Unknown::PrepareInput() {
    MarkAccepted();
    if (StatusBits[IsFinished] || NeverStopEarly) return;
    if (!StatusBits[IsFilled]) MarkFilled();
    if (ParseSpeedSetting != 1.0f) MarkFinished();
}

void File_Unknown::ParseBufferChunk() {
    ElementCursor = ElementLength;
}

}  // namespace LumoraLib
