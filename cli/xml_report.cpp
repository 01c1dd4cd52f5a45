/*
 * Writes the analysis of DV files as an indented XML document. Begin opens the root element and
 * writes the configuration, File adds one file element per call, and End closes the root, so the
 * calls must come in that order for the result to be well-formed. Within a file, the reported rows
 * are split into cells and written one at a time, followed by a summary rebuilt from a text field
 * that is cut into lines and cells. Values go through the escaping helpers, while tags and
 * attributes are literals written as they stand.
 */
#include "cli/xml_report.h"

#include "cli/help_texts.h"
#include "cli/text_report.h"
#include "cli/xml_text.h"

namespace Quillon {

using WoxLib::WideText;

namespace {

using SummaryLine = std::vector<WideText>;

// Keeps empty parts, so there is one part more than there are separators: "a&&b" gives "a", "" and
// "b", and an empty text gives one empty part. WriteSummary relies on the empty lines kept this
// way to see where a block of counts ends.
std::vector<WideText> SplitAt(const WideText& text, char16_t separator) {
    std::vector<WideText> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == WideText::npos ? WideText::npos : end - start));
        if (end == WideText::npos) break;
        start = end + 1;
    }
    return parts;
}

// Holds nothing but a reference to the stream, so the caller may append to the same stream between
// its calls, as File does for the path. The stream must outlive it.
class XmlLines {
public:
    explicit XmlLines(ReportStream& out) : Out(out) {}
    ReportStream& Out;

    // The text goes out unescaped, so it must already be valid markup. The tab count is cast to an
    // unsigned size and therefore must not be negative.
    void Line(int tabs, std::string_view text) {
        Out.append(static_cast<size_t>(tabs), '\t');
        Out += text;
        Out += '\n';
    }
    // <tag>escaped value</tag>
    void Element(int tabs, std::string_view tag, const WideText& value) {
        Out.append(static_cast<size_t>(tabs), '\t');
        Out += '<';
        Out += tag;
        Out += '>';
        AppendXmlText(Out, value);
        Out += "</";
        Out += tag;
        Out += ">\n";
    }
    // For elements with attributes or with fixed words before the value: open and close are
    // written verbatim and only the value is escaped. The caller has to make the two match.
    void Element(int tabs, std::string_view open, std::string_view close, const WideText& value) {
        Out.append(static_cast<size_t>(tabs), '\t');
        Out += open;
        AppendXmlText(Out, value);
        Out += close;
        Out += '\n';
    }
};

// Gives an empty text when the line or its first cell does not exist, so WriteSummary can look at
// line m + 1 without a bounds check. The empty text is static because a reference to it is
// returned.
const WideText& TextOfLine(const std::vector<SummaryLine>& table, size_t m) {
    static const WideText empty;
    return m < table.size() && !table[m].empty() ? table[m][0] : empty;
}
const WideText& CellOfLine(const std::vector<SummaryLine>& table, size_t m, size_t c) {
    static const WideText empty;
    return m < table.size() && c < table[m].size() ? table[m][c] : empty;
}

// A text without the marker comes back whole here but as an empty text from AfterMarker, so a
// range cell holding a single value becomes a start with an empty end.
WideText BeforeMarker(const WideText& text, std::u16string_view marker) {
    const size_t p = text.find(marker);
    return p == WideText::npos ? text : WideText(text.substr(0, p));
}
WideText AfterMarker(const WideText& text, std::u16string_view marker) {
    const size_t p = text.find(marker);
    return p == WideText::npos ? WideText() : WideText(text.substr(p + marker.size()));
}

// How one kind of summary line becomes an event element. Count and Summary say which values are
// taken from the line after the matched one, and Advance moves the reading position onto that line
// so that the outer loop continues behind it.
struct SummaryRow {
    std::u16string_view Prefix;
    std::string_view Opening;
    bool Count;
    bool Summary;
    bool Advance;
};

// A prefix must match from the start of the line, including the blank after the colon. The line
// "Frame count with DIF incoherency: 12 frames" then yields 12, cut from between ": " and "
// frames".
constexpr SummaryRow kSummaryRows[] = {
    {u"Frame count with video error concealment: ",
     "<event type=\"error\" event_id=\"1\" event_type=\"video error concealment\">", true, false, true},
    {u"Frame count with CH1 audio error code: ",
     "<event type=\"error\" event_id=\"2\" event_type=\"audio error code\" ch=\"1\" >", true, true, true},
    {u"Frame count with CH2 audio error code: ",
     "<event type=\"error\" event_id=\"2\" event_type=\"audio error code\" ch=\"2\" >", true, true, true},
    {u"Frame count with DV timecode incoherency: ",
     "<event type=\"error\" event_id=\"3\" event_type=\"DV timecode incoherency\">", false, false, false},
    {u"Frame count with DIF incoherency: ",
     "<event type=\"error\" event_id=\"4\" event_type=\"DIF incoherency\">", false, false, false},
    {u"Frame count with Arbitrary bit inconsistency: ",
     "<event type=\"error\" event_id=\"5\" event_type=\"Arbitrary bit inconsistency\">", false, false, false},
    {u"Frame count with stts fluctuation: ",
     "<event type=\"error\" event_id=\"6\" event_type=\"stts fluctuation\">", false, false, false},
    {u"Frame count with recorded date/time incoherency: ",
     "<event type=\"error\" event_id=\"7\" event_type=\"recorded date/time incoherency\">", false, false, false},
};

// Turns the lines from first onwards into edits and stops at a line whose first cell is empty or
// at the end of the table. The cells are absolute time, timecode range, recording date range and
// frame range, in that order.
void WriteReverseEdl(XmlLines& x, const std::vector<SummaryLine>& table, size_t first) {
    x.Line(2, "<reverse_edl>");
    for (size_t k = first; k < table.size() && !TextOfLine(table, k).empty(); ++k) {
        const WideText& frames = CellOfLine(table, k, 3);
        const WideText& timeCodes = CellOfLine(table, k, 1);
        const WideText& recorded = CellOfLine(table, k, 2);
        x.Line(3, "<edit>");
        // A range such as "  12 - 340" is cut before " -" and after "- ", and the padding is
        // stripped, giving 12 and 340. The blanks belong to the markers: they keep the hyphens
        // inside a date such as 2001-02-03 from splitting it.
        x.Element(4, "frame_start", BeforeMarker(frames, u" -").StripLeading());
        x.Element(4, "frame_end", AfterMarker(frames, u"- ").StripLeading());
        x.Element(4, "abstime_start", CellOfLine(table, k, 0));
        x.Element(4, "timecode_start", BeforeMarker(timeCodes, u" -"));
        x.Element(4, "timecode_end", AfterMarker(timeCodes, u"- "));
        x.Element(4, "recdatetime_start", BeforeMarker(recorded, u" -").StripTrailing());
        x.Element(4, "recdatetime_end", AfterMarker(recorded, u"- ").StripTrailing());
        x.Line(3, "</edit>");
    }
    x.Line(2, "</reverse_edl>");
}

// Opens the summary element at the first recognised count line and closes it at the next empty
// line. A later block of counts opens another element, and a table without recognised lines gets
// none.
void WriteSummary(XmlLines& x, const std::vector<SummaryLine>& table) {
    bool open = false;
    for (size_t m = 0; m < table.size(); ++m) {
        if (TextOfLine(table, m).empty() && open) {
            x.Line(2, "</events_summary>");
            open = false;
        }
        for (const SummaryRow& row : kSummaryRows) {
            // Read anew for each row, because an earlier row with Advance may have moved m.
            const WideText& text = TextOfLine(table, m);
            if (!text.starts_with(row.Prefix)) continue;
            if (!open) {
                x.Line(2, "<events_summary>");
                open = true;
            }
            x.Line(3, row.Opening);
            // With a next line such as "Total: 34 errors (2 blocks)", count becomes 34 and summary
            // "2 blocks". After the last line of the table this is an empty text.
            const WideText& next = TextOfLine(table, m + 1);
            if (row.Count) x.Element(4, "count", next.ExtractBetween(u": ", u" errors").StripLeading());
            x.Element(4, "frames_count", text.ExtractBetween(u": ", u" frames"));
            if (row.Summary) x.Element(4, "summary", next.ExtractBetween(u"(", u")"));
            x.Line(3, "</event>");
            if (row.Advance) ++m;
        }
        // m is not moved past the edit lines. The loop visits them next, and they are ignored
        // unless they start with one of the prefixes or with the heading words.
        if (TextOfLine(table, m).starts_with(u"Absolute time")) WriteReverseEdl(x, table, m + 1);
    }
    // A summary that does not end with an empty line still closes its element.
    if (open) x.Line(2, "</events_summary>");
}

// Cells 0, 1, 2, 4 and 6 are values, 3, 5 and 7 hold the info marks N or R, 8 and 9 the REC marks,
// 10 to 16 the error marks and 20 to 26 the matching error texts.
void WriteFrame(XmlLines& x, const FrameCells& row, size_t m, size_t rowCount) {
    const auto cell = [&row](size_t c) -> const WideText& { return CellOf(row, c); };
    bool error = false;
    for (size_t c = 10; c <= 19; ++c) error = error || !cell(c).empty();
    const bool info = !cell(3).empty() || !cell(5).empty() || !cell(7).empty();
    // The order decides when several types apply: an error on the first frame gives "error", and
    // the only row of a report gives "first", since m == 0 is tested before the last row. A frame
    // to which none applies gets no type attribute.
    const char* type = error ? " type=\"error\"" : info ? " type=\"info\"" : m == 0 ? " type=\"first\"" : m + 1 == rowCount ? " type=\"last\"" : "";
    x.Line(3, std::string("<frame") + type + ">");
    x.Element(4, "frame", cell(0));
    x.Element(4, "abs_time", cell(1));
    x.Element(4, "dv_timecode", cell(2));
    x.Element(4, "recdate_rectime", cell(4));
    x.Element(4, "arbitrary_bit", cell(6));
    if (!cell(8).empty() || !cell(9).empty()) {
        x.Line(4, "<flags>");
        if (!cell(8).empty()) x.Line(5, "<flag>REC_START</flag>");
        if (!cell(9).empty()) x.Line(5, "<flag>REC_END</flag>");
        x.Line(4, "</flags>");
    }
    if (info || error) {
        x.Line(4, "<events>");
        if (cell(3) == u"N") x.Line(5, "<event type=\"info\" event_id=\"NTC\">non-consecutive DV timecode</event>");
        if (cell(3) == u"R") x.Line(5, "<event type=\"info\" event_id=\"RTC\">repeating DV timecode</event>");
        if (cell(5) == u"N") x.Line(5, "<event type=\"info\" event_id=\"NRT\">non-consecutive recdate/rectime</event>");
        if (cell(5) == u"R") x.Line(5, "<event type=\"info\" event_id=\"RRT\">repeating recdate/rectime</event>");
        if (cell(7) == u"N") x.Line(5, "<event type=\"info\" event_id=\"NAB\">non-consecutive arbitrary bit</event>");
        if (cell(7) == u"R") x.Line(5, "<event type=\"info\" event_id=\"RAB\">repeating arbitrary bit</event>");
        // Column 7: recording date or time packs that disagree within the frame.
        static constexpr std::string_view kErrorOpenings[7] = {
            "<event type=\"error\" event_id=\"1\" event_type=\"video error concealment\">",
            "<event type=\"error\" event_id=\"2\" event_type=\"audio error code\">",
            "<event type=\"error\" event_id=\"3\" event_type=\"DV timecode incoherency\">",
            "<event type=\"error\" event_id=\"4\" event_type=\"DIF incoherency\">",
            "<event type=\"error\" event_id=\"5\" event_type=\"Arbitrary bit inconsistency\">",
            "<event type=\"error\" event_id=\"6\" event_type=\"Stts fluctuation\">",
            "<event type=\"error\" event_id=\"7\" event_type=\"recorded date/time incoherency\">",
        };
        for (size_t k = 0; k < 7; ++k) {
            if (cell(10 + k).empty()) continue;
            // The mark in cell 10 + k decides whether the event is written, and its text sits ten
            // cells further on. Only the first two kinds, video and audio, have their blanks
            // tidied.
            const WideText text = k < 2 ? NormaliseErrorText(cell(20 + k)) : cell(20 + k);
            x.Element(5, kErrorOpenings[k], "</event>", text);
        }
        x.Line(4, "</events>");
    }
    x.Line(3, "</frame>");
}

}  // namespace

// Takes what follows the first " by " of the banner, and gives an empty text if the banner has no
// such words.
WideText BannerCompany() {
    const WideText banner = WideText::FromUtf8(VersionBanner());
    return AfterMarker(banner, u" by ");
}

WideText BannerVersion() {
    return WideText::FromUtf8(VersionBanner()).ExtractBetween(u"v.", u" by ");
}

std::vector<std::vector<WideText>> BuildSummaryTable(const ReportContext& ctx, size_t file) {
    WideText field;
    if (ctx.Verbosity >= 0.5f)
        field = ctx.Video(file, u"Errors_Stats_End_05");
    else if (ctx.Verbosity >= 0.3f)
        field = ctx.Video(file, u"Errors_Stats_End_03");
    std::vector<std::vector<WideText>> table;
    // Without this return, splitting an empty field would give a table of one line with one empty
    // cell instead of no lines.
    if (field.empty()) return table;
    for (const WideText& line : SplitAt(field, u'&')) table.push_back(SplitAt(line, u'\t'));
    return table;
}

void XmlReportForm::Begin(ReportStream& out, const ReportContext& ctx) {
    XmlLines x(out);
    x.Line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    x.Line(0, "<quillon>");
    x.Line(1, "<configuration>");
    x.Element(2, "company", BannerCompany());
    x.Element(2, "version", BannerVersion());
    x.Element(2, "verbosity", VerbosityText(ctx.Verbosity));
    x.Line(1, "</configuration>");
}

void XmlReportForm::File(ReportStream& out, const ReportContext& ctx, size_t i, const FileEventList* events) {
    XmlLines x(out);
    x.Line(1, "<file>");
    // Written by hand because Element escapes with AppendXmlText, which would turn undecodable
    // name bytes into U+FFFD instead of showing their values.
    out += "\t\t<filepath>";
    AppendXmlFileName(out, ctx.General(i, u"CompleteName"));
    out += "</filepath>\n";
    // Rows are built and written one at a time; only their number is needed first,
    // to know the last one.
    const size_t rowCount = CountReportedRows(ctx, events);
    // Without reported rows the frame list, the frame count and its warning are all left out. The
    // summary below does not depend on the rows.
    if (rowCount != 0) {
        x.Line(2, "<frames>");
        FrameCells cells;
        size_t m = 0;
        // The rows visited here must be as many as CountReportedRows found, since WriteFrame
        // compares m + 1 with that number to mark the last frame. The cells buffer is reused from
        // row to row.
        ForEachReportedRow(ctx, i, events, [&](const WideText& row, size_t) {
            SplitRowIntoCells(row, cells);
            WriteFrame(x, cells, m++, rowCount);
        });
        x.Line(2, "</frames>");
        const WideText speed = ctx.Video(i, u"FrameCount_Speed");
        if (!speed.empty()) {
            x.Element(2, "frames_count", speed);
            const WideText frameCount = ctx.Video(i, u"FrameCount");
            // The two counts are compared as texts, so a difference in spelling counts as well as
            // one in value.
            if (ctx.Video(i, u"Format") == u"DV" && frameCount != speed) {
                x.Line(2, "<warnings>");
                x.Element(3, "<warning code=\"1\">Warning, frame count is maybe incoherant (reported by Lumora: ",
                          ")</warning>", frameCount);
                x.Line(2, "</warnings>");
            }
        }
    }
    WriteSummary(x, BuildSummaryTable(ctx, i));
    x.Line(1, "</file>");
}

void XmlReportForm::End(ReportStream& out, const ReportContext&) { XmlLines(out).Line(0, "</quillon>"); }

std::string BuildXmlReport(const ReportContext& ctx) {
    XmlReportForm form;
    return BuildWholeReport(form, ctx);
}

}  // namespace Quillon
