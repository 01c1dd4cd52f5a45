// Services of File__Analyze that the parsers share beyond the element loop and the
// readers: byte skips inside the current element.
#include "framework/file_analyze.h"

namespace LumoraLib {

void File__Analyze::SkipBytes(uint64_t count) {
    // Compared as "what is left" so that no count, however large, can wrap the cursor.
    if (ElementCursor <= ElementLength && count <= ElementLength - ElementCursor) {
        ElementCursor += count;
        return;
    }
    // Fewer bytes than asked: the same outcome as a reader that runs short (the element
    // waits for more data when it is not all here, else it is wrong); the cursor ends
    // at the element's end either way.
    DistrustElement();
}

}  // namespace LumoraLib
