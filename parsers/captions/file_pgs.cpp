/*
 * Accepts the stream once, without looking at its bytes, and consumes later chunks unread; the
 * Text stream with its fixed names is added in CompleteStreamFields.
 */
#include "parsers/captions/file_pgs.h"

namespace LumoraLib {

File__Analyze* CreateFilePgs() { return new File_Pgs(); }

void File_Pgs::ParseBufferChunk() {
    ElementCursor = ElementLength;
    if (StatusBits[IsAccepted]) return;
    MarkAccepted();
    FinishEarlyIfQuick();
}

void File_Pgs::CompleteStreamFields() {
    const uint64_t pos = AddStream(Stream_Text);
    if (pos == kNone) return;
    FillFieldByName(Stream_Text, pos, "Format", u"PGS");
    FillFieldByName(Stream_Text, pos, "Codec", u"PGS");
}

}  // namespace LumoraLib
