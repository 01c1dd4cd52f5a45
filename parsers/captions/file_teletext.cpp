/*
 * Consumes each buffer undecoded, then adds the Text stream at completion.
 */
#include "parsers/captions/file_teletext.h"

namespace LumoraLib {

File__Analyze* CreateFileTeletext() { return new File_Teletext(); }

File_Teletext::File_Teletext() {
    ParserLabel = u"Teletext";
    StreamIdPath.ParserIds[0] = 0xF7;
    WantsFeederTiming = true;
    IsElementaryInput = true;
}

void File_Teletext::ParseBufferChunk() {
    ElementCursor = ElementLength;
    MarkFilled();
    FinishEarlyIfQuick();
}

// Added here rather than per buffer, so that repeated buffers add no further streams.
void File_Teletext::CompleteStreamFields() { AddStream(Stream_Text); }

}  // namespace LumoraLib
