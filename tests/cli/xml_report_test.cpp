/*
 * Checks the XML report as exact text and, where tinyxml2 is installed, also by parsing it. Most
 * inputs come from XmlScenario, whose frames and summary texts pass through BuildXmlReport;
 * FrameLines rebuilds the frame elements expected from it. Further tests use small inputs of their
 * own for separate error events, unusual summaries, and file names with characters that XML cannot
 * hold. The last test calls the escaping and spacing helpers directly. Since indentation and
 * element order are compared too, a change in the writer's layout has to be repeated in the
 * expected strings.
 */
#include "cli/xml_report.h"

#include <gtest/gtest.h>

#if __has_include(<tinyxml2.h>)
#include <tinyxml2.h>
// Without the library the tests still build and compare text; only the parsing checks drop out.
#define QUILLON_HAVE_TINYXML2 1
#endif

#include "cli/xmeml_report.h"
#include "cli/xml_text.h"
#include "report_scenario.h"

using namespace QuillonTest;

namespace {

// A printf format, filled in by FrameLines with the time of the frame.
const char* const kFrameHead =
    "\t\t\t\t<abs_time>%s</abs_time>\n";

// Builds one frame element whose number, absolute time and time code all follow from n. It fits
// the scenario, where frame n has time code 10:00:00:0n and 25 frames per second; the time code
// has room for a single digit, so n must stay below 10.
std::string FrameLines(const char* type, int n, const char* flagsAndEvents) {
    char head[64];
    std::snprintf(head, sizeof head, "\t\t\t<frame%s>\n", type);
    std::string out = head;
    out += "\t\t\t\t<frame>" + std::to_string(n) + "</frame>\n";
    char time[32];
    // One frame lasts 40 milliseconds at 25 frames per second, so frame 5 is at 00:00:00.200.
    std::snprintf(time, sizeof time, "00:00:00.%03d", n * 40);
    char line[96];
    std::snprintf(line, sizeof line, kFrameHead, time);
    out += line;
    out += "\t\t\t\t<dv_timecode>10:00:00:0" + std::to_string(n) + "</dv_timecode>\n";
    out += "\t\t\t\t<recdate_rectime>2009-03-14 12:30:00</recdate_rectime>\n";
    out += "\t\t\t\t<arbitrary_bit>0</arbitrary_bit>\n";
    // Flags and events come after the fixed fields, already indented and with their own line ends.
    // An empty string stands for a frame that has neither.
    out += flagsAndEvents;
    out += "\t\t\t</frame>\n";
    return out;
}

#ifdef QUILLON_HAVE_TINYXML2
// A failure prints the parser's message and the whole document, and the test goes on, so later
// comparisons are still reported.
void ExpectWellFormed(const std::string& xml) {
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(xml.c_str(), xml.size()), tinyxml2::XML_SUCCESS) << doc.ErrorStr() << "\n" << xml;
}
#else
void ExpectWellFormed(const std::string&) {}
#endif

}  // namespace

// Frame 3 is absent because its level 10 is above the threshold of 5. In frame 2 the raw error
// text loses its extra spaces and the one after the opening bracket, while the space before the
// closing bracket stays. The frame count of 6 and the reported 7 bring the warning. The percentage
// line in the summary leaves no element.
TEST(XmlReport, WholeDocument) {
    const XmlScenario s;
    const std::string expected =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<quillon>\n"
                    "\t<configuration>\n"
                    "\t\t<company>Tarnwell, Inc. https://quillon.example.org</company>\n"
                    "\t\t<version>1.4.1</version>\n"
                    "\t\t<verbosity>5</verbosity>\n"
                    "\t</configuration>\n"
                    "\t<file>\n"
                    "\t\t<filepath>/tapes/a&amp;&lt;b&gt;.dv</filepath>\n"
                    "\t\t<frames>\n") +
        FrameLines(" type=\"first\"", 0, "") +
        FrameLines("", 1, "\t\t\t\t<flags>\n\t\t\t\t\t<flag>REC_START</flag>\n\t\t\t\t</flags>\n") +
        FrameLines(" type=\"error\"", 2,
                   "\t\t\t\t<events>\n"
                   "\t\t\t\t\t<event type=\"info\" event_id=\"RTC\">repeating DV timecode</event>\n"
                   "\t\t\t\t\t<event type=\"error\" event_id=\"1\" event_type=\"video error concealment\">3 \"A\"(2 )</event>\n"
                   "\t\t\t\t</events>\n") +
        FrameLines(" type=\"error\"", 4,
                   "\t\t\t\t<events>\n"
                   "\t\t\t\t\t<event type=\"error\" event_id=\"2\" event_type=\"audio error code\">1 Dseq=2</event>\n"
                   "\t\t\t\t</events>\n") +
        FrameLines(" type=\"last\"", 5, "") +
        "\t\t</frames>\n"
        "\t\t<frames_count>6</frames_count>\n"
        "\t\t<warnings>\n"
        "\t\t\t<warning code=\"1\">Warning, frame count is maybe incoherant (reported by Lumora: 7)</warning>\n"
        "\t\t</warnings>\n"
        "\t\t<events_summary>\n"
        "\t\t\t<event type=\"error\" event_id=\"1\" event_type=\"video error concealment\">\n"
        "\t\t\t\t<count>3</count>\n"
        "\t\t\t\t<frames_count>1</frames_count>\n"
        "\t\t\t</event>\n"
        "\t\t\t<event type=\"error\" event_id=\"2\" event_type=\"audio error code\" ch=\"1\" >\n"
        "\t\t\t\t<count>1</count>\n"
        "\t\t\t\t<frames_count>1</frames_count>\n"
        "\t\t\t\t<summary>       1 Dseq=2</summary>\n"
        "\t\t\t</event>\n"
        "\t\t\t<event type=\"error\" event_id=\"4\" event_type=\"DIF incoherency\">\n"
        "\t\t\t\t<frames_count>1</frames_count>\n"
        "\t\t\t</event>\n"
        "\t\t</events_summary>\n"
        "\t\t<reverse_edl>\n"
        "\t\t\t<edit>\n"
        "\t\t\t\t<frame_start>0</frame_start>\n"
        "\t\t\t\t<frame_end>5</frame_end>\n"
        "\t\t\t\t<abstime_start>00:00:00.000</abstime_start>\n"
        "\t\t\t\t<timecode_start>10:00:00:00</timecode_start>\n"
        "\t\t\t\t<timecode_end>10:00:00:05</timecode_end>\n"
        "\t\t\t\t<recdatetime_start>2009-03-14 12:30:00</recdatetime_start>\n"
        "\t\t\t\t<recdatetime_end>2009-03-14 12:30:00</recdatetime_end>\n"
        "\t\t\t</edit>\n"
        "\t\t</reverse_edl>\n"
        "\t</file>\n"
        "</quillon>\n";
    // The default verbosity of 0.5 gives threshold 5, which selects the summary text ending in
    // _05.
    const std::string xml = Quillon::BuildXmlReport(s.Context());
    EXPECT_EQ(xml, expected);
    ExpectWellFormed(xml);
}

TEST(XmlReport, RecordedDateTimeIncoherencyHasAnEventOfItsOwn) {
    // Error column 7 (recording date or time packs that disagree within the frame): its own
    // event on the frame and in the summary, beside the time code's, which it does not join.
    FakeFields fields;
    // Both frame counts are 1, so this file gives no reason for a count warning.
    FakeFile f = DvFile(u"/tapes/mixed.dv", u"1");
    f.Video[u"Errors_Stats_End_05"] =
        u"Frame Count: 1&&Frame count with DV timecode incoherency: 1 frames &"
        u"Frame count with recorded date/time incoherency: 1 frames ";
    fields.Files.push_back(f);
    EventFeed feed;
    feed.StartFile();
    EventDesc s;
    s.level = 3;
    // The position in the list decides the event number: two tabs put the first text in item 3,
    // and four more put the second in item 7.
    s.errors = "\t\tTimecode incoherency, first detected value is used\t\t\t\t"
               "Recorded date/time incoherency, first detected value is used\t\t\t\t";
    feed.Frame(s);
    feed.Finish();
    const std::string xml = Quillon::BuildXmlReport(Quillon::ReportContext{fields, feed.FileEvents, 0.5f});
    // The fragment runs from the opening to the closing events tag, so it also fails if the frame
    // gets a further event or if the order changes.
    EXPECT_NE(xml.find("\t\t\t\t<events>\n"
                       "\t\t\t\t\t<event type=\"error\" event_id=\"3\" event_type=\"DV timecode incoherency\">"
                       "Timecode incoherency, first detected value is used</event>\n"
                       "\t\t\t\t\t<event type=\"error\" event_id=\"7\" event_type=\"recorded date/time incoherency\">"
                       "Recorded date/time incoherency, first detected value is used</event>\n"
                       "\t\t\t\t</events>\n"),
              std::string::npos)
        << xml;
    // Ending the fragment with the closing summary tag shows that event 7 follows event 3 directly
    // and is the last one. With no error total in the summary text, neither event has a count
    // element.
    EXPECT_NE(xml.find("\t\t\t<event type=\"error\" event_id=\"3\" event_type=\"DV timecode incoherency\">\n"
                       "\t\t\t\t<frames_count>1</frames_count>\n\t\t\t</event>\n"
                       "\t\t\t<event type=\"error\" event_id=\"7\" event_type=\"recorded date/time incoherency\">\n"
                       "\t\t\t\t<frames_count>1</frames_count>\n\t\t\t</event>\n\t\t</events_summary>\n"),
              std::string::npos)
        << xml;
    ExpectWellFormed(xml);
    // The xmeml writer reads the same fields and events but puts both error names into one name
    // element, joined by a dash.
    const std::string xmeml = Quillon::BuildXmemlReport(Quillon::ReportContext{fields, feed.FileEvents, 0.5f}, 5);
    EXPECT_NE(xmeml.find("<name>DV timecode incoherency - recorded date/time incoherency</name>"), std::string::npos)
        << xmeml;
}

TEST(XmlReport, LowVerbosityKeepsOnlyTheLevelThreeFrames) {
    const XmlScenario s;
    // 0.3: the short summary, only the first and last frames.
    const std::string at03 = Quillon::BuildXmlReport(s.Context(0.3f));
    // The two elements are searched for as one string. They match only if nothing stands between
    // them, which shows that frames 1, 2 and 4, at level 5, are left out.
    EXPECT_NE(at03.find(FrameLines(" type=\"first\"", 0, "") + FrameLines(" type=\"last\"", 5, "")), std::string::npos);
    // The short summary holds only the DIF line, so there is one event. The closing file tag
    // follows at once, so there is no edit list either.
    EXPECT_NE(at03.find("\t\t<events_summary>\n\t\t\t<event type=\"error\" event_id=\"4\" event_type=\"DIF incoherency\">\n"
                        "\t\t\t\t<frames_count>1</frames_count>\n\t\t\t</event>\n\t\t</events_summary>\n\t</file>\n"),
              std::string::npos)
        << at03;
    ExpectWellFormed(at03);
    // 0: no frames, no summary.
    const std::string at0 = Quillon::BuildXmlReport(s.Context(0.0f));
    // Besides frames and summary, the frame count and the warning are gone as well: the path is
    // all that the file element holds.
    EXPECT_NE(at0.find("\t<file>\n\t\t<filepath>/tapes/a&amp;&lt;b&gt;.dv</filepath>\n\t</file>\n"), std::string::npos) << at0;
    EXPECT_NE(at0.find("<verbosity>0</verbosity>"), std::string::npos);
}

// Each case replaces the _05 summary of a file that has no events, so what follows the path comes
// from the summary walk alone.
TEST(XmlReport, SummaryWalkEdgeCases) {
    struct Case {
        const char16_t* summary;
        const char* expectedTail;  // what follows the filepath line
    };
    const Case cases[] = {
        // A heading followed directly by an empty line: an empty edit list.
        {u"Absolute time\tDV timecode range&&x", "\t\t<reverse_edl>\n\t\t</reverse_edl>\n\t</file>\n"},
        // No expected lines: nothing.
        {u"No identified errors", "\t</file>\n"},
        // A summary that ends without an empty line still closes its element; the
        // count line is missing, so the count is empty.
        {u"Frame count with video error concealment: 2 frames ",
         "\t\t<events_summary>\n\t\t\t<event type=\"error\" event_id=\"1\" event_type=\"video error concealment\">\n"
         "\t\t\t\t<count></count>\n\t\t\t\t<frames_count>2</frames_count>\n\t\t\t</event>\n\t\t</events_summary>\n"
         "\t</file>\n"},
    };
    for (const Case& c : cases) {
        FakeFields fields;
        FakeFile f = DvFile(u"f.dv");
        f.Video[u"Errors_Stats_End_05"] = c.summary;
        fields.Files.push_back(f);
        // With no event lists at all, the file gets no frames element.
        const std::vector<Quillon::FileEventList> none;
        const std::string xml = Quillon::BuildXmlReport(Quillon::ReportContext{fields, none});
        const std::string head = "\t\t<filepath>f.dv</filepath>\n";
        const size_t at = xml.find(head);
        // Must stop the case here: the next line computes an offset from the position found.
        ASSERT_NE(at, std::string::npos);
        // Comparing everything up to the end of the document catches extra elements, which a
        // search for a fragment would miss.
        EXPECT_EQ(xml.substr(at + head.size()), std::string(c.expectedTail) + "</quillon>\n") << Utf8(c.summary);
        ExpectWellFormed(xml);
    }
}

TEST(XmlReport, WellFormedForAnyFileNameAndText) {
    // Quotes, markup, control characters, a lone surrogate (an undecodable byte of a
    // file name on disk) and a non-BMP character.
    WideText name(u"/x/\"q\" <a> & ]]> --");
    // The control characters and the surrogate are added one at a time. None of them may be zero,
    // since the name is handed on as a zero-terminated string.
    name.push_back(u'\x01');
    name.push_back(u'\x1F');
    // The low byte of this surrogate is the byte from disk: 0xDC80 is written as \x80.
    name.push_back(static_cast<char16_t>(0xDC80));
    name += u"\U0001F600.dv";
    XmlScenario s(name.c_str());
    const std::string xml = Quillon::BuildXmlReport(s.Context());
    ExpectWellFormed(xml);
    // Quotes stay as they are in element text, but each closing angle bracket is escaped, so "]]>"
    // cannot appear in the output. The last character becomes its four UTF-8 bytes.
    EXPECT_NE(xml.find("<filepath>/x/\"q\" &lt;a&gt; &amp; ]]&gt; --\\x01\\x1F\\x80\xF0\x9F\x98\x80.dv</filepath>"),
              std::string::npos)
        << xml;
}

// A file name is written so that a reader gets it back: a CR as a reference (a raw one would
// be read as a LF), and what XML cannot hold at all as "\xHH" for each of its bytes.
TEST(XmlReport, FileNamesCanBeReadBack) {
    // The written form is compared with the raw XML, and the read form with what the parser
    // returns. They differ where a reference is resolved; a "\xHH" sequence is plain text to XML
    // and comes back unchanged.
    struct Case {
        std::u16string name;
        const char* written;
        const char* read;  // by an XML reader
    };
    // A lone surrogate gives one byte, so 0xDCFF becomes \xFF. The noncharacter 0xFFFF is written
    // through its UTF-8 form, hence three bytes: EF, BF and BF.
    const Case cases[] = {
        {u"cr\rname.dv", "cr&#13;name.dv", "cr\rname.dv"},
        {u"nl\nand\ttab.dv", "nl\nand\ttab.dv", "nl\nand\ttab.dv"},
        {u"esc\x1b]0;t\x07.dv", "esc\\x1B]0;t\\x07.dv", "esc\\x1B]0;t\\x07.dv"},
        {u"bad\xDCFF\xDCC3.dv", "bad\\xFF\\xC3.dv", "bad\\xFF\\xC3.dv"},  // bytes that are no UTF-8
        {u"nonchar\xFFFF.dv", "nonchar\\xEF\\xBF\\xBF.dv", "nonchar\\xEF\\xBF\\xBF.dv"},
        {u"\u00e9t\u00e9 & <x>.dv", "\xC3\xA9t\xC3\xA9 &amp; &lt;x&gt;.dv", "\xC3\xA9t\xC3\xA9 & <x>.dv"},
    };
    for (const Case& c : cases) {
        // Only the name changes from case to case; the frames and summaries of the scenario stay
        // the same.
        XmlScenario s(c.name.c_str());
        const std::string xml = Quillon::BuildXmlReport(s.Context());
        SCOPED_TRACE(c.written);
        EXPECT_NE(xml.find(std::string("<filepath>") + c.written + "</filepath>"), std::string::npos) << xml;
#ifdef QUILLON_HAVE_TINYXML2
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(xml.c_str(), xml.size()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
        const tinyxml2::XMLElement* path = doc.FirstChildElement("quillon")->FirstChildElement("file")->FirstChildElement("filepath");
        ASSERT_NE(path, nullptr);
        // This is the round trip itself: with a raw CR in the document, the parser would return a
        // LF and the first case would fail.
        EXPECT_STREQ(path->GetText(), c.read);
#endif
    }
}

TEST(XmlText, Helpers) {
    std::string attr;
    // In an attribute value an XML reader turns a raw tab or line feed into a space, so both are
    // written as references. The quote has to be escaped as well, or it would end the value.
    Quillon::AppendXmlAttribute(attr, WideText(u"a\"b\tc\nd&"));
    EXPECT_EQ(attr, "a&quot;b&#9;c&#10;d&amp;");
    // Spaces at both ends go, a run of spaces becomes one, and spaces after an opening bracket
    // vanish. A space before the bracket is kept, so "a ( b" becomes "a (b".
    const std::pair<const char16_t*, const char16_t*> normalised[] = {
        {u"  3    \"A\"  ", u"3 \"A\""}, {u"(  (  x", u"((x"}, {u"", u""}, {u"a ( b", u"a (b"}};
    for (const auto& [in, out] : normalised) EXPECT_EQ(Utf8(Quillon::NormaliseErrorText(WideText(in))), Utf8(WideText(out)));
}
