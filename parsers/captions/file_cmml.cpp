#include "parsers/captions/file_cmml.h"

#include <string>

namespace LumoraLib {

using WoxLib::WideText;

File__Analyze* CreateFileCmml() { return new File_Cmml(); }

namespace {

// The text between the first `begin` at or after `from` and the `end` after it; empty when
// either is missing.
WideText Between(const WideText& text, const char16_t* begin, const char16_t* end) {
    const WideText b(begin);
    const size_t start = text.find(b);
    if (start == WideText::npos) return WideText();
    const size_t stop = text.find(end, start + b.size());
    if (stop == WideText::npos) return WideText();
    return text.substr(start + b.size(), stop - start - b.size());
}

}  // namespace

void File_Cmml::ReadElementHeader() { SetElementLength(ElementLength); }

void File_Cmml::ReadElementBody() {
    if (!StatusBits[IsAccepted]) {
        ReadIdentification();
    } else {
        ReadXmlPacket();
    }
}

void File_Cmml::ReadIdentification() {
    // Every field is checked against the packet, the granule fields included: a packet too
    // short for them is no identification header.
    SkipBytes(8);
    SkipBytes(2);
    SkipBytes(2);
    SkipBytes(17);
    if (!IsElementIntact()) return;
    ElementCursor = ElementLength;
    MarkAccepted();
    const uint64_t pos = AddStream(Stream_Text);
    if (pos == kNone) return;
    FillFieldByName(Stream_Text, pos, "Format", u"CMML");
    FillFieldByName(Stream_Text, pos, "Codec", u"CMML");
}

void File_Cmml::ReadXmlPacket() {
    const uint64_t available = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    const uint64_t length = ElementLength < available ? ElementLength : available;
    const char* p = reinterpret_cast<const char*>(BufferData + BufferCursor);
    uint64_t count = 0;
    while (count < length && p[count] != 0) ++count;
    WideText text;
    text.AssignUtf8Counted(p, static_cast<size_t>(count));
    ElementCursor = ElementLength;
    const WideText head = Between(text, u"<head>", u"</head>");
    if (!head.empty()) {
        const WideText title = Between(head, u"<title>", u"</title>");
        if (!title.empty()) FillFieldByName(Stream_Text, 0, "Title", title);
    }
    if (text.find(u"<clip") != WideText::npos) FinishEarlyIfQuick();
}

}  // namespace LumoraLib
