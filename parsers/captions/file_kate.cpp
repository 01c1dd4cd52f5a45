/*
 * Turns the first Kate packet into one Text stream carrying format, language and category.
 * ReadElementBody uses the accepted state as its switch: until an identification header has been
 * read intact, a packet goes to ReadIdentification, and after that packets are consumed unread.
 * The raw language and category bytes pass through CutUtf8, and the category then through
 * NameKateCategory, before being filled.
 */
#include "parsers/captions/file_kate.h"

#include <string>

namespace LumoraLib {

using WoxLib::WideText;

File__Analyze* CreateFileKate() { return new File_Kate(); }

WideText NameKateCategory(const WideText& category) {
    static const struct {
        const char16_t* Code;
        const char16_t* Name;
    } kRows[] = {
        {u"CC", u"Closed caption"},
        {u"SUB", u"Subtitles"},
        {u"TAD", u"Textual audio descriptions"},
        {u"KTV", u"Karaoke"},
        {u"TIK", u"Ticker text"},
        {u"AR", u"Active regions"},
        {u"NB", u"Semantic annotations"},
        {u"META", u"Metadata, mostly machine-readable"},
        {u"TRX", u"Transcript"},
        {u"LRC", u"Lyrics"},
        {u"LIN", u"Linguistic markup"},
        {u"CUE", u"Cue points"},
        {u"K-SLD-I", u"Slides, as images"},
        {u"K-SLD-T", u"Slides, as text"},
    };
    for (const auto& row : kRows) {
        if (category == row.Code) return WideText(row.Name);
    }
    return category;
}

namespace {

// Cuts at the first zero so that padding does not end up in the field. A value that fills its 16
// bytes has no zero and is taken whole.
WideText CutUtf8(const std::string& bytes) {
    const size_t zero = bytes.find('\0');
    return WideText().AssignUtf8Counted(bytes.data(), zero == std::string::npos ? bytes.size() : zero);
}

}  // namespace

void File_Kate::ReadElementBody() {
    // Only the first packet is the identification header; the others hold comments, styles
    // and events, which are not described.
    if (StatusBits[IsAccepted]) {
        ElementCursor = ElementLength;
        return;
    }
    ReadIdentification();
}

void File_Kate::ReadIdentification() {
    std::string language, category;
    // 32 bytes are skipped; with the two 16-byte fields this makes the 64 of
    // kIdentificationLength.
    SkipBytes(1 + 7 + 1 + 4 + 7 + 2 + 2 + 8);
    ReadByteString(16, language);
    ReadByteString(16, category);
    // Leaving before MarkAccepted means the next packet is tried as the identification header.
    if (!IsElementIntact()) return;
    ElementCursor = ElementLength;
    MarkAccepted();
    const uint64_t pos = AddStream(Stream_Text);
    if (pos != kNone) {
        FillFieldByName(Stream_Text, pos, "Format", u"Kate");
        FillFieldByName(Stream_Text, pos, "Codec", u"Kate");
        FillFieldByName(Stream_Text, pos, "Language", CutUtf8(language));
        FillFieldByName(Stream_Text, pos, "Language_More", NameKateCategory(CutUtf8(category)));
    }
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
