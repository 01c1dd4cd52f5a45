// File_Unknown: accepts any input and consumes it.
#include "framework/file_unknown.h"

namespace LumoraLib {

void File_Unknown::PrepareInput() {
    MarkAccepted();
    if (StatusBits[IsFinished] || NeverStopEarly) return;
    if (!StatusBits[IsFilled]) MarkFilled();
    // Nothing in the bytes can add to a description of nothing: reading on would only
    // cost the whole file. A container that needs its bytes consumed says
    // NeverStopEarly.
    MarkFinished();
}

void File_Unknown::ParseBufferChunk() {
    ElementCursor = ElementLength;
}

}  // namespace LumoraLib
