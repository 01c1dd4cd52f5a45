// The report text of a stream: the four standard forms of a small description, which
// fields are shown, XML names and escapes, line handling, and report templates with
// their escapes, terms, conditions, optional blocks, field references and malformed or
// hostile input.
#include <gtest/gtest.h>

#include <string>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "engine/report_text.h"

using namespace LumoraLib;
using WoxLib::WideText;
using WoxLib::WideTextTable;

namespace {

// resize also cuts, so a name longer than width would lose its end; the names used here are
// shorter than 40 characters.
std::u16string Padded(std::u16string name, size_t width = 40) {
    name.resize(width, u' ');
    return name;
}

// Texts compared as UTF-8, so that a failure shows them readably.
std::string U8(const WideText& text) { return text.EncodeUtf8(); }
std::string U8(const char16_t* text) { return WideText(text).EncodeUtf8(); }

// The library configuration is one object shared by the whole process, so what a test sets would
// carry over into the next. An empty table selects the plain text form.
void ResetReportOptions() {
    LibraryConfig& library = LibraryConfig::Instance();
    library.SetInform(WideTextTable());
    library.SetComplete(0);
    library.SetLineSeparator(WideText(u"\r\n"));
}

// Starts each test with one Video stream of four fields and default report options. The options
// are reset before and after, so neither an earlier suite nor a later one is affected.
class ReportText : public ::testing::Test {
protected:
    void SetUp() override {
        LibraryConfig::Instance().EnsureDefaults();
        ResetReportOptions();
        SetField(Stream_Video, 0, u"StreamKind", u"Video");
        SetField(Stream_Video, 0, u"Format", u"AVC");
        SetField(Stream_Video, 0, u"Width", u"720");  // shown only with "complete"
        // Holds a backslash followed by n, a real line feed and characters special to XML, so a
        // form that mixes up the two kinds of line break or misses an escape is noticed.
        SetField(Stream_Video, 0, u"Title", u"a\\nb & <c>\nd");
    }
    void TearDown() override { ResetReportOptions(); }

    void SetField(StreamKind kind, uint64_t position, const char16_t* name, const char16_t* value) {
        const size_t row = LibraryConfig::Instance().FindFieldIndex(kind, WideText(name));
        // Ends this helper only; the calling test goes on with the failure recorded.
        ASSERT_NE(row, FieldDefinitionTable::npos);
        auto& streams = file.StreamValues[kind];
        if (streams.size() <= position) streams.resize(position + 1);
        // The extras grow together with the values, so that AddExtra can index the same position.
        // Setting position 0 of an empty kind makes both one entry long.
        if (file.StreamExtras[kind].size() <= position) file.StreamExtras[kind].resize(position + 1);
        streams[position].AccessItem(row) = WideText(value);
    }
    void AddExtra(StreamKind kind, uint64_t position, const char16_t* name, const char16_t* value,
                  const char16_t* options) {
        // Does not grow the list: the stream must already exist through SetField, or the index is
        // out of range.
        StreamExtraFields& extras = file.StreamExtras[kind][position];
        // The size before the writes is the next free row, so repeated calls append. Column 2
        // stays unset.
        const size_t row = extras.size();
        extras.AccessCell(row, 0) = WideText(name);
        extras.AccessCell(row, 1) = WideText(value);
        // With "Y YT" a field is shown by default, with "N NT" only when "complete" is on.
        extras.AccessCell(row, 3) = WideText(options);
        extras.AccessCell(row, 4) = WideText(name);
    }
    static void SetTemplates(const char16_t* table) {
        // The text is split into rows and cells here, so a semicolon inside a template would end
        // its cell. SetTemplate is for those.
        LibraryConfig::Instance().SetInform(WideTextTable(WideText(table)));
    }
    // One template given as a cell of its own, so that no character of it is split off.
    static void SetTemplate(const char16_t* kind, const char16_t* text) {
        WideTextTable table;
        WoxLib::WideTextList row;
        row.push_back(WideText(kind));
        row.push_back(WideText(text));
        table.AppendRow(row);
        LibraryConfig::Instance().SetInform(table);
    }
    WideText Report(StreamKind kind = Stream_Video, uint64_t number = 0) {
        return BuildStreamReport(file, kind, number);
    }

    // A new object for each test, as the framework builds the fixture anew; only the library
    // options need a reset.
    Lumora_Internal file;
};

// ---- Standard forms ----

TEST_F(ReportText, EachFormOfASmallDescription) {
    AddExtra(Stream_Video, 0, u"Encoder_Settings", u"q=2", u"Y YT");
    // Must be absent from each form below, as must Width and the stream kind.
    AddExtra(Stream_Video, 0, u"Hidden", u"x", u"N NT");
    struct Case {
        const char16_t* Form;
        std::u16string Expected;
    };
    // The backslash and n of the title come through unchanged everywhere. Its real line feed
    // becomes the line separator in the text, HTML and CSV forms, but the reference &#x0A; in XML,
    // where the value stays on one line.
    const Case cases[] = {
        {u"", Padded(u"Format") + u" : AVC\r\n" + Padded(u"Title") + u" : a\\nb & <c>\r\nd\r\n" +
                  Padded(u"Encoder_Settings") + u" : q=2\r\n"},
        {u"html", Padded(u"Format") + u" : AVC\r\n" + Padded(u"Title") + u" : a\\nb & <c>\r\nd\r\n" +
                      Padded(u"Encoder_Settings") + u" : q=2\r\n"},  // names are compared exactly
        {u"HTML",
         u"  <tr>\r\n    <td><i>Format :</i></td>\r\n    <td colspan=\"3\">AVC</td>\r\n  </tr>\r\n"
         u"  <tr>\r\n    <td><i>Title :</i></td>\r\n    <td colspan=\"3\">a\\nb & <c>\r\nd</td>\r\n  </tr>\r\n"
         u"  <tr>\r\n    <td><i>Encoder_Settings :</i></td>\r\n    <td colspan=\"3\">q=2</td>\r\n  </tr>\r\n"},
        {u"XML", u"<Format>AVC</Format>\r\n<Title>a\\nb &amp; &lt;c&gt;&#x0A;d</Title>\r\n"
                 u"<Encoder_Settings>q=2</Encoder_Settings>\r\n"},
        {u"CSV", u"Format,AVC\r\nTitle,a\\nb & <c>\r\nd\r\nEncoder_Settings,q=2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideText(c.Form).EncodeUtf8());
        LibraryConfig::Instance().SetInform(WideTextTable(WideText(c.Form)));
        EXPECT_EQ(U8(Report()), U8(c.Expected));
    }
}

// "Complete" brings in the stream kind, Width and the extra field marked as hidden. It does not
// bring in fields without a value: Empty stays out although its options say it is shown.
TEST_F(ReportText, CompleteShowsEveryFieldWithAValue) {
    LibraryConfig::Instance().SetComplete(1);
    AddExtra(Stream_Video, 0, u"Hidden", u"x", u"N NT");
    AddExtra(Stream_Video, 0, u"Empty", u"", u"Y YT");
    const std::u16string expected = Padded(u"Kind of stream") + u" : Video\r\n" + Padded(u"Format") +
                                    u" : AVC\r\n" + Padded(u"Width") + u" : 720\r\n" + Padded(u"Title") +
                                    u" : a\\nb & <c>\r\nd\r\n" + Padded(u"Hidden") + u" : x\r\n";
    EXPECT_EQ(U8(Report()), U8(expected));
}

TEST_F(ReportText, LineSeparatorAndStreamsOutOfRange) {
    // The separator ends each line and also replaces the line feed inside the title, as the
    // expected text shows.
    LibraryConfig::Instance().SetLineSeparator(WideText(u"\n"));
    LibraryConfig::Instance().SetInform(WideTextTable(WideText(u"CSV")));
    EXPECT_EQ(Report(), WideText(u"Format,AVC\nTitle,a\\nb & <c>\nd\n"));

    EXPECT_TRUE(Report(Stream_Video, 1).empty());
    EXPECT_TRUE(Report(Stream_Audio, 0).empty());
    EXPECT_TRUE(Report(Stream_None, 0).empty());
    // A kind outside the enumeration must give an empty text and not be used as an index into the
    // stream tables.
    EXPECT_TRUE(Report(static_cast<StreamKind>(-1), 0).empty());
    // The stream exists now, unlike in the Audio check above, but its kind is not shown by
    // default, so the report is still empty.
    SetField(Stream_Audio, 0, u"StreamKind", u"Audio");  // nothing worth showing
    EXPECT_TRUE(Report(Stream_Audio, 0).empty());
}

// Some characters turn into an underscore, others vanish. In "Channel(s)/String" both brackets and
// the slash are replaced, one underscore each, while "Größe" just loses two letters. A leading
// digit gets an underscore in front, and a name with nothing left becomes "Unknown".
TEST_F(ReportText, XmlElementNames) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"Bit rate (max)", u"Bit_rate__max_"},
        {u"3D format", u"_3D_format"},
        {u"Channel(s)/String", u"Channel_s__String"},
        {u"a*b,c:d@e", u"a_b_c_d_e"},
        {u"é+-.", u"Unknown"},
        {u"", u"Unknown"},
        {u"Größe", u"Gre"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(MakeXmlElementName(WideText(name)), WideText(expected));
}

TEST_F(ReportText, XmlContentEscapes) {
    // The inputs are string objects because one of them contains a zero character, which would end
    // a plain literal early. The last case shows that existing escapes are not recognised:
    // escaping a text twice changes it twice.
    const std::pair<std::u16string, const char16_t*> cases[] = {
        {u"a<b & c", u"a&lt;b &amp; c"},
        {u"\"'>", u"&quot;&apos;&gt;"},
        {std::u16string(u"t\tn\x01") + u'\0', u"t&#x09;n&#x01;&#x00;"},
        {u"plain \x7F\u00E9", u"plain \x7F\u00E9"},
        {u"&amp;", u"&amp;amp;"},
    };
    for (const auto& [text, expected] : cases) {
        // The function changes its argument in place, so it works on a copy.
        WideText escaped(text);
        EscapeXmlContent(escaped);
        EXPECT_EQ(escaped, WideText(expected));
    }
}

// ---- Templates ----

TEST_F(ReportText, TemplateCases) {
    struct Case {
        const char16_t* Template;
        const char16_t* Expected;
    };
    // A block vanishes with its fixed text when its field is empty: "[%Language% - ]" leaves
    // nothing, while "[%Format% - ]" leaves "AVC - ". In "50% of %Width%" the first percent sign
    // must not take the second as its partner, or the real reference would be lost.
    const Case cases[] = {
        {u"Width: %Width%\\r\\n", u"Width: 720\r\n"},
        {u"[%Language% - ]%Format%", u"AVC"},
        {u"[%Format% - ]%Width%", u"AVC - 720"},
        {u"$if(%Language%,%Language%,none)", u"none"},
        {u"$if(%Format%,<%Format%>,none) end", u"<AVC> end"},
        {u"a\\\\b", u"a\\b"},
        {u"\\[%Format%]", u"[AVC]"},
        {u"\\(x\\)\\,\\;", u"(x),;"},
        {u"$zzq$:%Format%", u"zzq:AVC"},
        {u"[no field here]%Width%", u"720"},
        {u"%Title%", u"a\\nb & <c>\r\nd"},  // the value's backslash stays, its line feed breaks
        {u"%Missing_Field%|%Width%", u"|720"},
        {u"%Encoder_Settings%", u"q=(2),x"},  // an extra field, brackets of the value kept
        // Marks that cannot be completed stay and the scan goes on.
        {u"$abc %Width%", u"$abc 720"},
        {u"%Width", u"%Width"},
        {u"50% of %Width%", u"50% of 720"},
        {u"$if(%Width%,a", u"$if(720,a"},
        {u"[%Width%", u"[720"},
        {u"%%Width%", u"%720"},
        {u"[]%Width%", u"[]720"},
        {u"$", u"$"},
        {u"%", u"%"},
    };
    AddExtra(Stream_Video, 0, u"Encoder_Settings", u"q=(2),x", u"Y YT");
    for (const Case& c : cases) {
        SCOPED_TRACE(WideText(c.Template).EncodeUtf8());
        // Set as a single cell, since one of the templates contains a semicolon.
        SetTemplate(u"Video", c.Template);
        EXPECT_EQ(U8(Report()), U8(c.Expected));
    }
}

TEST_F(ReportText, ValuesThatLookLikeTemplateSyntaxEndTheirExpansion) {
    // A value is never expanded again by the step that placed it, so a value naming
    // itself cannot make a step run forever. Values placed by a condition or a block
    // are template text for the later steps; those placed by field references are
    // protected and come out exactly as stored.
    SetField(Stream_Video, 0, u"Title", u"%Title%$if(%Format%,x,y)[%Format%]\\r\\n");
    SetField(Stream_Video, 0, u"Language", u"[%Language%]");
    // The expected texts follow from the sequence conditions, blocks, field references. In the
    // second case the condition places the title, the block step turns its "[%Format%]" into
    // "AVC", and the reference step fills in "%Title%" and the "%Format%" within "$if". That "$if"
    // stays as text because its step is over. In the last case the title arrives during the block
    // step, so its own brackets remain.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"%Title%", u"%Title%$if(%Format%,x,y)[%Format%]\\r\\n"},
        {u"$if(%Format%,%Title%,n)", u"%Title%$if(%Format%,x,y)[%Format%]\\r\\n$if(AVC,x,y)AVC\r\n"},
        {u"[%Language%]", u"[[%Language%]]"},
        {u"[<%Title%>]", u"<%Title%$if(%Format%,x,y)[%Format%]\\r\\n$if(AVC,x,y)[AVC]\r\n>"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(WideText(text).EncodeUtf8());
        SetTemplate(u"Video", text);
        EXPECT_EQ(U8(Report()), U8(expected));
    }
}

TEST_F(ReportText, ConditionsAndBlocksSeeStandardFieldsUnderTheirExactNames) {
    SetField(Stream_Video, 0, u"Language", u"en");
    AddExtra(Stream_Video, 0, u"Custom", u"c", u"Y YT");
    // Custom has a value, yet the block is dropped and the condition picks "no", because these two
    // steps do not find extra fields. A plain reference does, as Encoder_Settings in the template
    // cases shows.
    SetTemplates(u"Video;$if(%Language%,%Language%,none)/[%Custom%]/$if(%Custom%,yes,no)");
    EXPECT_EQ(Report(), WideText(u"en//no"));
}

TEST_F(ReportText, AnyTemplateReplacesTheStandardFormsForEveryKind) {
    SetField(Stream_General, 0, u"StreamKind", u"General");
    SetField(Stream_General, 0, u"Format", u"DV");
    // The table has a row for General alone, so Video gets an empty report and does not fall back
    // to the text form.
    SetTemplates(u"General;G:%Format%");
    EXPECT_EQ(Report(Stream_General, 0), WideText(u"G:DV"));
    EXPECT_TRUE(Report(Stream_Video, 0).empty());

    // The built-in summary templates hold none for Menu streams.
    SetField(Stream_Menu, 0, u"StreamKind", u"Menu");
    SetField(Stream_Menu, 0, u"Format", u"x");
    LibraryConfig::Instance().SetInform(WideTextTable(WideText(u"Summary")));
    EXPECT_TRUE(Report(Stream_Menu, 0).empty());
    EXPECT_FALSE(Report(Stream_General, 0).empty());
    // Searches for the format and does not compare the whole text, so the layout of the built-in
    // template can change without breaking this test.
    EXPECT_NE(Report(Stream_Video, 0).find(u"AVC"), WideText::npos);
}

}  // namespace
