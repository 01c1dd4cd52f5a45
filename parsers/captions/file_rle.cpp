/*
 * Consumes chunks without looking at their bytes and accepts the stream; the fixed format names
 * for General and Text are filled in CompleteStreamFields, which needs nothing from the payload.
 */
#include "parsers/captions/file_rle.h"

namespace LumoraLib {

File__Analyze* CreateFileRle() { return new File_Rle(); }

File_Rle::File_Rle() { ParserLabel = u"RLE"; }

void File_Rle::ParseBufferChunk() {
    ElementCursor = ElementLength;
    MarkAccepted();
    FinishEarlyIfQuick();
}

void File_Rle::CompleteStreamFields() {
    FillFieldByName(Stream_General, 0, "Format", u"RLE");
    const uint64_t pos = AddStream(Stream_Text);
    if (pos == kNone) return;
    FillFieldByName(Stream_Text, pos, "Format", u"RLE");
    FillFieldByName(Stream_Text, pos, "Codec", u"RLE");
}

}  // namespace LumoraLib
