// The report text builder: the standard forms of a stream's report.
#include "engine/report_text.h"

#include "engine/library_config.h"
#include "engine/lumora_internal.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

// The kind names whose templates decide between the template and the standard forms.
constexpr const char16_t* kKindNames[] = {u"General", u"Video", u"Audio", u"Text",
                                          u"Chapters", u"Image", u"Menu"};

// Stands for a backslash of a value while line escapes are turned into line breaks.
constexpr const char16_t* kBackslashMarker = u"|SC1|";

enum class ReportForm { Text, Html, Xml, Csv };

// Reports built on this thread right now: a report whose template names the field
// "Inform" asks for itself, which must end instead of recursing.
thread_local unsigned reportDepth = 0;

// Ties the count to a scope, so every way out of a report, an exception included, takes it back. A
// copy would count down twice for one count up, hence no copying.
struct ReportDepthScope {
    ReportDepthScope() { ++reportDepth; }
    ~ReportDepthScope() { --reportDepth; }
    ReportDepthScope(const ReportDepthScope&) = delete;
    ReportDepthScope& operator=(const ReportDepthScope&) = delete;
};

bool IsXmlNameUnit(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

}  // namespace

WideText MakeXmlElementName(const WideText& name) {
    WideText out(name);
    // The digit is handled before the separators, so "3D Format" goes to "_3D Format" and then to
    // "_3D_Format".
    if (!out.empty() && out[0] >= u'0' && out[0] <= u'9') out.insert(out.begin(), u'_');
    // Each separator gives its own "_", so two in a row stay two: "a (b)" becomes "a__b_".
    for (const char16_t* separator : {u" ", u"/", u"(", u")", u"*", u",", u":", u"@"})
        out.ReplaceText(WideText(separator), WideText(u"_"), 0, WoxLib::kTextReplaceAll);
    WideText kept;
    kept.reserve(out.size());
    for (char16_t c : out) {
        if (IsXmlNameUnit(c)) kept.push_back(c);
    }
    // Reached when no unit survives, as for an empty name or one written wholly in non-ASCII
    // letters. An element with no name would not be XML.
    if (kept.empty()) return WideText(u"Unknown");
    return kept;
}

void EscapeXmlContent(WideText& text) {
    // Looks for the first unit that needs escaping. A text without one is left as it is, and no
    // second buffer is made.
    size_t first = 0;
    while (first < text.size()) {
        const char16_t c = text[first];
        if (c < 0x20 || c == u'"' || c == u'&' || c == u'\'' || c == u'<' || c == u'>') break;
        ++first;
    }
    if (first == text.size()) return;

    WideText out(text, 0, first);
    out.reserve(text.size() + 16);
    // Reads from the old text and writes to a new one, so the ampersands that the entities bring
    // in are not escaped again.
    for (size_t i = first; i < text.size(); ++i) {
        const char16_t c = text[i];
        switch (c) {
        case u'"': out += u"&quot;"; break;
        case u'&': out += u"&amp;"; break;
        case u'\'': out += u"&apos;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        default:
            if (c < 0x20) {
                out += u"&#x";
                out += WoxLib::FormatHex8Padded(static_cast<uint8_t>(c));
                out += u';';
            } else {
                out.push_back(c);
            }
        }
    }
    text = std::move(out);
}

void ApplyReportLineHandling(WideText& text, const WideText& lineSeparator) {
    constexpr int all = WoxLib::kTextReplaceAll;
    // The four-character escape has to go first: taken apart by the two single replacements below,
    // it would give two line feeds instead of one. The same holds for the real pair two lines
    // further down.
    text.ReplaceText(WideText(u"\\r\\n"), WideText(u"\n"), 0, all);
    text.ReplaceText(WideText(u"\\r"), WideText(u"\n"), 0, all);
    text.ReplaceText(WideText(u"\\n"), WideText(u"\n"), 0, all);
    text.ReplaceText(WideText(u"\r\n"), WideText(u"\n"), 0, all);
    text.ReplaceText(WideText(u"\r"), WideText(u"\n"), 0, all);
    // Comes last because the separator may itself hold a carriage return, which the steps above
    // would turn into a line feed.
    text.ReplaceText(WideText(u"\n"), lineSeparator, 0, all);
}

WideText BuildStreamReport(Lumora_Internal& file, StreamKind kind, uint64_t number) {
    if (static_cast<int32_t>(kind) < 0 || kind >= Stream_Max) return WideText();
    // Tested before the scope below counts up, so the outermost report passes and a nested one
    // ends here.
    if (reportDepth != 0) return WideText();
    ReportDepthScope depth;
    if (number >= file.CountStreamsOrFields(kind)) return WideText();

    LibraryConfig& library = LibraryConfig::Instance();
    for (const char16_t* kindName : kKindNames) {
        // Templates for any kind replace the standard forms for every kind.
        if (!library.GetInformTemplate(WideText(kindName)).empty())
            return BuildTemplateReport(file, kind, number);
    }

    const WideText formText = library.GetInform();
    // Stays the form for every option value other than the three names compared below, an empty
    // one included.
    ReportForm form = ReportForm::Text;
    if (formText == u"HTML") {
        form = ReportForm::Html;
    } else if (formText == u"XML") {
        form = ReportForm::Xml;
    } else if (formText == u"CSV") {
        form = ReportForm::Csv;
    }

    const bool complete = library.GetComplete() != 0;
    const WideText lineSeparator = library.GetLineSeparator();
    WideText nameSeparator;
    size_t width = 0;
    if (form == ReportForm::Text) {
        nameSeparator = library.TranslateTerm(WideText(u"  Config_Text_Separator"));
        width = library.TranslateTerm(WideText(u"  Config_Text_ColumnSize")).ParseUInt8();
        // A width of 0 would cut every name down to nothing in the text form.
        if (width == 0) width = 32;
    }

    WideText report;
    // Read once, so fields added while the loop runs are not visited.
    const uint64_t count = file.CountStreamsOrFields(kind, number);
    for (uint64_t i = 0; i < count; ++i) {
        const WideText value = file.GetField(kind, number, i, FieldInfoKind::Value);
        if (value.empty()) continue;
        // Without the complete option, a field shows only if its options start with "Y"; empty
        // options hide it. An empty value is skipped in both modes.
        if (!complete) {
            const WideText options = file.GetField(kind, number, i, FieldInfoKind::Options);
            if (options.empty() || options[0] != u'Y') continue;
        }
        WideText name = file.GetField(kind, number, i, FieldInfoKind::TranslatedName);
        if (name.empty()) name = file.GetField(kind, number, i, FieldInfoKind::Name);

        WideText shown(value);
        // A value such as C:\new would otherwise lose its "\n" to a line break. It travels as
        // C:|SC1|new until the line handling is over. Names are not protected this way.
        shown.ReplaceText(WideText(u"\\"), WideText(kBackslashMarker), 0, WoxLib::kTextReplaceAll);

        switch (form) {
        case ReportForm::Html:
            // The line feeds written inside a row become the configured separator as well, since
            // the line handling runs over the whole report.
            report += u"  <tr>\n    <td><i>";
            report += name;
            report += u" :</i></td>\n    <td colspan=\"3\">";
            report += shown;
            report += u"</td>\n  </tr>";
            break;
        case ReportForm::Xml: {
            const WideText element = MakeXmlElementName(name);
            // The marker holds none of the escaped units, so it passes unchanged. Real line breaks
            // in the value become character references here, which keeps the later line handling
            // from splitting the element.
            EscapeXmlContent(shown);
            report += u'<';
            report += element;
            report += u'>';
            report += shown;
            report += u"</";
            report += element;
            report += u'>';
            break;
        }
        case ReportForm::Csv:
            report += name;
            report += u',';
            report += shown;
            break;
        case ReportForm::Text:
            // Makes the name exactly as wide as the column: at width 32, "Format" gets 26 spaces
            // and a name of 40 units loses its last 8.
            if (name.size() > width) {
                name.resize(width);
            } else {
                name.append(width - name.size(), u' ');
            }
            report += name;
            report += nameSeparator;
            report += shown;
            break;
        }
        report += lineSeparator;
    }

    // Separators already appended pass through this too: CR LF shrinks to a line feed and is then
    // expanded to CR LF again.
    ApplyReportLineHandling(report, lineSeparator);
    // Must follow the line handling, or the restored backslashes would be read as escapes.
    report.ReplaceText(WideText(kBackslashMarker), WideText(u"\\"), 0, WoxLib::kTextReplaceAll);
    return report;
}

}  // namespace LumoraLib
