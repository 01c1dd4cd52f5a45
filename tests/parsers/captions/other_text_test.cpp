// Text subtitle files named by their first lines: SubRip and SubStation Alpha as ffmpeg writes
// them (checked against ffprobe, also files too short for the usual limits), and the edge
// cases of line splitting, text conversion and the order of the recognition rows on texts of
// our own.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "parsers/captions/file_other_text.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

namespace {

struct Looked {
    FileConfig Config;
    File_OtherText P;
    // fileSize: of a file that goes on after these bytes; 0: the bytes are the whole file.
    Looked(const std::string& bytes, bool nested = false, uint64_t fileSize = 0) {
        LibraryConfig::Instance().EnsureDefaults();
        P.AttachStreamStore(&Config, nullptr, nullptr);
        P.IsNestedParser = nested;
        P.StartInput(nested ? File__Base::kNone : fileSize != 0 ? fileSize : bytes.size());
        P.FeedBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::string Field(StreamKind kind, const char* name) { return P.GetFieldByName(kind, 0, name).EncodeUtf8(); }
};

// A SubRip text of `cues` cues, each line ended by `eol`.
std::string SubRip(int cues, const std::string& eol = "\r\n", int firstHour = 0) {
    std::string s;
    for (int i = 1; i <= cues; ++i) {
        char times[64];
        std::snprintf(times, sizeof times, "%02d:00:%02d,000 --> %02d:00:%02d,500", i == 1 ? firstHour : 0, i % 60,
                      i == 1 ? firstHour : 0, i % 60);
        s += std::to_string(i) + eol + times + eol + "Line number " + std::to_string(i) + " of the film" + eol + eol;
    }
    return s;
}

// Text of ASCII characters in 16-bit units.
std::string Utf16(const std::string& narrow, bool bigEndian) {
    std::string s;
    for (char c : narrow) s += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return s;
}

std::string Padded(std::string head, int lines) {
    for (int i = 0; i < lines; ++i) head += "; filler line number " + std::to_string(i) + " of the script\n";
    return head;
}

}  // namespace

TEST(OtherText, FormatsAsFfmpegWritesThem) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    TempFile source("source.srt");
    std::ofstream(source.Path(), std::ios::binary) << SubRip(20, "\n");
    struct Case {
        const char* extension;
        const char* ffprobeFormat;
        const char* format;
        const char* info;
    };
    const std::vector<Case> cases = {
        {"srt", "srt", "SubRip", ""},
        {"ass", "ass", "ASS", "Advanced SubStation Alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        TempFile out(std::string("out.") + c.extension);
        ASSERT_TRUE(Ffmpeg("-i '" + source.Path() + "' '" + out.Path() + "'"));
        EXPECT_EQ(RunCommand("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 '" + out.Path() + "'"),
                  c.ffprobeFormat);
        EXPECT_EQ(Probe(out.Path(), "stream=codec_type", "s:0"), "subtitle");
        Described d(out.Path());
        EXPECT_EQ(d.General("Format"), c.format);
        EXPECT_EQ(d.General("Format/Info"), c.info);
        EXPECT_EQ(d.Field(Stream_Text, 0, "Format"), c.format);
        EXPECT_EQ(d.Field(Stream_Text, 0, "Codec"), c.format);
    }
    // WebVTT is not one of the formats named from the first lines.
    TempFile vtt("out.vtt");
    ASSERT_TRUE(Ffmpeg("-i '" + source.Path() + "' '" + vtt.Path() + "'"));
    const Bytes bytes = ReadBytes(vtt.Path());
    Looked l(std::string(bytes.begin(), bytes.end()));
    EXPECT_FALSE(l.P.StatusBits[IsAccepted]);
}

// ffmpeg's SubRip and ASS rewritten as other writers store them: CR LF line ends, byte-order
// marks, 16-bit units of either order, the ASS without its type line; each under the
// extensions subtitle files carry (an extension's hint must lead to the same name as the
// bytes do). Every one is named as ffprobe names it.
TEST(OtherText, StoredFormsAgainstFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    TempFile source("source.srt"), script("script.ass");
    std::ofstream(source.Path(), std::ios::binary) << SubRip(20, "\n");
    ASSERT_TRUE(Ffmpeg("-i '" + source.Path() + "' '" + script.Path() + "'"));
    const Bytes srtBytes = ReadBytes(source.Path()), assBytes = ReadBytes(script.Path());
    const std::string srt(srtBytes.begin(), srtBytes.end()), ass(assBytes.begin(), assBytes.end());
    std::string crlf, untyped;
    for (char c : srt) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    {
        std::istringstream in(ass);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("ScriptType:", 0) != 0) untyped += line + "\n";
    }
    ASSERT_NE(untyped.size(), ass.size());
    struct Case {
        const char* name;
        std::string bytes;
        const char* ffprobeFormat;
        const char* format;
    };
    const std::vector<Case> cases = {
        {"crlf.srt", crlf, "srt", "SubRip"},
        {"crlf.txt", crlf, "srt", "SubRip"},
        {"bom8.srt", "\xEF\xBB\xBF" + srt, "srt", "SubRip"},
        {"bom8crlf.txt", "\xEF\xBB\xBF" + crlf, "srt", "SubRip"},
        {"le.srt", "\xFF\xFE" + Utf16(crlf, false), "srt", "SubRip"},
        {"be.srt", "\xFE\xFF" + Utf16(srt, true), "srt", "SubRip"},
        {"untyped.ass", untyped, "ass", "ASS"},
        {"untyped.ssa", untyped, "ass", "ASS"},
        {"bom8.ass", "\xEF\xBB\xBF" + ass, "ass", "ASS"},
        {"le.ass", "\xFF\xFE" + Utf16(ass, false), "ass", "ASS"},
        {"be.ass", "\xFE\xFF" + Utf16(ass, true), "ass", "ASS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.name);
        std::ofstream(file.Path(), std::ios::binary) << c.bytes;
        EXPECT_EQ(RunCommand("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 '" + file.Path() + "'"),
                  c.ffprobeFormat);
        Described d(file.Path());
        EXPECT_EQ(d.General("Format"), c.format);
        EXPECT_EQ(d.Field(Stream_Text, 0, "Format"), c.format);
        EXPECT_EQ(d.Field(Stream_Text, 0, "Codec"), c.format);
    }
}

TEST(OtherText, Recognition) {
    const std::string ssaHead = "[Script Info]\nScriptType: v4.00\n[V4 Styles]\n";
    const std::string assHead = "[Script Info]\nScriptType: v4.00+\n[V4+ Styles]\n";
    struct Case {
        const char* name;
        std::string text;
        const char* format;  // nullptr: not accepted
        const char* codec;
    };
    const std::vector<Case> cases = {
        {"SubRip, CR LF", SubRip(20), "SubRip", "SubRip"},
        {"SubRip, CR alone", SubRip(20, "\r"), "SubRip", "SubRip"},
        {"SubRip after a UTF-8 byte-order mark", "\xEF\xBB\xBF" + SubRip(20), "SubRip", "SubRip"},
        {"SubRip in UTF-16 LE after its mark", "\xFF\xFE" + Utf16(SubRip(20), false), "SubRip", "SubRip"},
        {"SubRip in UTF-16 BE after its mark", "\xFE\xFF" + Utf16(SubRip(20), true), "SubRip", "SubRip"},
        {"ASS in UTF-16 BE after its mark", "\xFE\xFF" + Utf16(Padded(assHead, 20), true), "ASS", "ASS"},
        // Without the mark, big-endian units are not taken for text.
        {"SubRip in UTF-16 BE, no mark", Utf16(SubRip(20), true), nullptr, nullptr},
        // A mark of one coding before text of another names nothing.
        {"UTF-8 mark before UTF-16 text", "\xEF\xBB\xBF" + Utf16(SubRip(20), false), nullptr, nullptr},
        {"SubRip from one hour on", SubRip(20, "\r\n", 1), nullptr, nullptr},
        {"SSA", Padded(ssaHead, 20), "SSA", "SSA"},
        {"ASS", Padded(assHead, 20), "ASS", "ASS"},
        {"both markers: the earlier row", Padded(assHead + "ScriptType: v4.00\n[V4 Styles]\n", 20), "SSA", "SSA"},
        // Scripts without a type line are read by their sections.
        {"ASS without a type line", Padded("[Script Info]\nTitle: x\n[V4+ Styles]\n[Events]\n", 20), "ASS", "ASS"},
        {"SSA without a type line", Padded("[Script Info]\nTitle: x\n[V4 Styles]\n[Events]\n", 20), "SSA", "SSA"},
        {"events alone, no type line", Padded("[Script Info]\nTitle: x\n[Events]\n", 20), "ASS", "ASS"},
        {"an unknown type, ASS styles", Padded("[Script Info]\nScriptType: v5\n[V4+ Styles]\n", 20), "ASS", "ASS"},
        {"script info and nothing else", Padded("[Script Info]\nTitle: x\n", 20), nullptr, nullptr},
        {"Cheeta", Padded("*Cheeta script\n** Caption Number 1\n", 20), "Cheeta", ""},
        {"AQTitle", Padded("-->> 000001\nA caption\n", 20), "AQTitle", "AQTitle"},
        {"CPC", Padded("~CPC~0001~ \n00:00:01:00\n", 20), "CPC Captioning", "CPC Captioning"},
        // A line starting with a quote mark is one line, not the start of a quoted run that
        // takes the marker lines after it.
        {"a quoted line", Padded("[Script Info]\n\"quoted title\nScriptType: v4.00+\n[V4+ Styles]\n", 20), "ASS", "ASS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Looked l(c.text);
        EXPECT_EQ(l.P.StatusBits[IsAccepted], c.format != nullptr);
        EXPECT_EQ(l.Field(Stream_General, "Format"), c.format ? c.format : "");
        EXPECT_EQ(l.P.CountStreamsOrFields(Stream_Text, File__Base::kNone), c.format ? 1u : 0u);
        if (c.format) {
            EXPECT_EQ(l.Field(Stream_Text, "Codec"), c.codec);
        }
    }
}

// Files that end before 512 bytes, 256 characters or 16 lines are judged on what they hold:
// a SubRip file of one cue (nothing after it) or of two, scripts without a styles section.
TEST(OtherText, ShortWholeFiles) {
    const std::string oneCue = "1\n00:00:00,500 --> 00:00:01,200\nHello\n\n";
    const std::string events = "[Events]\nFormat: Layer, Start, End, Style, Text\nDialogue: 0,0:00:00.50,0:00:01.20,,Hi\n";
    std::string wideCue;
    for (char c : oneCue) wideCue += std::string{c, '\0'};
    struct Case {
        const char* name;
        std::string text;
        const char* format;  // nullptr: not accepted
    };
    const std::vector<Case> cases = {
        {"one cue", oneCue, "SubRip"},
        {"one cue, CR LF, no empty line at the end", "1\r\n00:00:00,500 --> 00:00:01,200\r\nHello", "SubRip"},
        {"two cues", SubRip(2, "\n"), "SubRip"},
        {"one cue in 16-bit units", wideCue, "SubRip"},
        {"a second cue not numbered 2", oneCue + "3\n00:00:02,000 --> 00:00:03,000\nBye\n", nullptr},
        {"ASS without styles", "[Script Info]\nScriptType: v4.00+\n\n" + events, "ASS"},
        {"SSA without styles", "[Script Info]\nScriptType: v4.00\n\n" + events, "SSA"},
        {"a script type alone", "[Script Info]\nScriptType: v4.00+\n", nullptr},
        {"a short text of no format", "hello\nworld\n", nullptr},
        {"no line break", "1", nullptr},
        {"bytes with zeros", std::string("1\n\0\0\xFF\x01\n", 7), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Looked l(c.text);
        EXPECT_EQ(l.P.StatusBits[IsAccepted], c.format != nullptr);
        EXPECT_EQ(l.Field(Stream_General, "Format"), c.format ? c.format : "");
        EXPECT_EQ(l.Field(Stream_Text, "Format"), c.format ? c.format : "");
    }
    // The same cue at the start of a file that goes on waits for more.
    Looked start(oneCue, false, 100000);
    EXPECT_FALSE(start.P.StatusBits[IsAccepted]);
    EXPECT_FALSE(start.P.StatusBits[IsFinished]);
}

// Short files ffmpeg writes (one cue, SubRip and ASS, the ASS also without its styles) and
// the shared 78-byte SubRip file: named as ffprobe names them.
TEST(OtherText, ShortFilesAgainstFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    TempFile source("one.srt");
    std::ofstream(source.Path(), std::ios::binary) << "1\n00:00:00,500 --> 00:00:01,200\nHello\n\n";
    TempFile srt("out.srt"), ass("out.ass"), bare("bare.ass");
    ASSERT_TRUE(Ffmpeg("-i '" + source.Path() + "' '" + srt.Path() + "'"));
    ASSERT_TRUE(Ffmpeg("-i '" + source.Path() + "' '" + ass.Path() + "'"));
    {
        // The script without its styles section (header, format and style lines).
        const Bytes bytes = ReadBytes(ass.Path());
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        std::ofstream out(bare.Path(), std::ios::binary);
        bool styles = false;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == '[') styles = line == "[V4+ Styles]";
            if (!styles) out << line << "\n";
        }
    }
    struct Case {
        std::string path;
        const char* ffprobeFormat;
        const char* format;
    };
    std::vector<Case> cases = {
        {source.Path(), "srt", "SubRip"}, {srt.Path(), "srt", "SubRip"},
        {ass.Path(), "ass", "ASS"},       {bare.Path(), "ass", "ASS"},
    };
    const std::string made = std::string(QUILLON_SAMPLES_DIR) + "/made/srt_short78.srt";
    if (std::ifstream(made).good()) cases.push_back({made, "srt", "SubRip"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RunCommand("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 '" + c.path + "'"),
                  c.ffprobeFormat);
        Described d(c.path);
        EXPECT_EQ(d.General("Format"), c.format);
        EXPECT_EQ(d.Field(Stream_Text, 0, "Format"), c.format);
    }
}

TEST(OtherText, LimitsAndConversions) {
    // 300 characters at the start of a longer file: 15 lines are rejected, 16 examined (and
    // named). The same 15 lines as the whole file are judged on what they hold.
    std::string fifteen = "[Script Info]\nScriptType: v4.00+\n[V4+ Styles]\n";
    while (fifteen.size() < 600) fifteen += "x";
    std::string lines15 = fifteen;
    for (int i = 0; i < 14 - 3; ++i) lines15 += "\n";
    Looked l15(lines15, false, 100000);
    EXPECT_TRUE(l15.P.StatusBits[IsFinished]);
    EXPECT_FALSE(l15.P.StatusBits[IsAccepted]);
    Looked l16(lines15 + "\n", false, 100000);
    EXPECT_TRUE(l16.P.StatusBits[IsAccepted]);
    Looked whole15(lines15);
    EXPECT_EQ(whole15.Field(Stream_General, "Format"), "ASS");

    // No line break at all, and too little text: rejected.
    Looked flat(std::string(600, 'x'));
    EXPECT_FALSE(flat.P.StatusBits[IsAccepted]);
    EXPECT_TRUE(flat.P.StatusBits[IsFinished]);

    // Fewer than 512 bytes of a file that goes on: undecided, waiting.
    for (bool nested : {true, false}) {
        Looked shortText(SubRip(20).substr(0, 500), nested, 100000);
        EXPECT_FALSE(shortText.P.StatusBits[IsAccepted]);
        EXPECT_FALSE(shortText.P.StatusBits[IsFinished]);
    }

    // UTF-16 little-endian text goes through the second conversion.
    const std::string narrow = SubRip(20);
    std::string wide;
    for (char c : narrow) wide += std::string{c, '\0'};
    Looked w(wide);
    EXPECT_EQ(w.Field(Stream_General, "Format"), "SubRip");

    // Nested in another parser: the Text stream only.
    Looked nested(SubRip(20), true);
    EXPECT_TRUE(nested.P.StatusBits[IsAccepted]);
    EXPECT_EQ(nested.Field(Stream_General, "Format"), "");
    EXPECT_EQ(nested.Field(Stream_Text, "Format"), "SubRip");

    // A large file costs no more than its first lines: 8 MB of cues are named alike.
    Looked big(SubRip(200000));
    EXPECT_EQ(big.Field(Stream_Text, "Format"), "SubRip");
}
