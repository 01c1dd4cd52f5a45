// SCC caption files: recognition, line framing, hexadecimal groups, and files of any length
// through the engine.
#include <string>

#include "engine/lumora_internal.h"
#include "parsers/captions/file_eia608.h"
#include "parsers/captions/file_scc.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/captions/caption_test_support.h"

using namespace CaptionTest;

namespace {

// Builds SCC texts in memory, feeds them to File_Scc through the Parsed helper, and checks whether
// the signature is accepted, how many groups are counted and which caption channels become text
// streams. The line and channel tests put their bodies after kSignature and two CR LF line ends,
// and kCaptionLine is the shared caption that makes CC1 appear. The last test writes its text to
// disk and opens it with Lumora_Internal, so that the engine does the reading instead of a direct
// feed.
const std::string kSignature = "Scenarist_SCC V1.0";

// A caption that opens CC1: resume caption loading, "Hi", end of caption, each control code
// twice, as caption authoring tools write it.
const std::string kCaptionLine = "00:00:01:00\t9420 9420 c8e9 942f 942f";

struct Parsed {
    FileConfig Config;
    File_Scc P;
    // The whole parse runs in this constructor, so a test only has to read results from P. A chunk
    // smaller than the text cuts it at arbitrary bytes; it must not be zero, or k would never
    // advance. Config is declared before P because P is given its address and has to be destroyed
    // first.
    explicit Parsed(const std::string& text, size_t chunk = 65536) {
        LibraryConfig::Instance().EnsureDefaults();
        P.AttachStreamStore(&Config, nullptr, nullptr);
        P.StartInput(text.size());
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        for (size_t k = 0; k < text.size() && !P.StatusBits[IsFinished]; k += chunk) {
            P.FeedBuffer(bytes + k, std::min(chunk, text.size() - k));
        }
        P.FinalizeInput();
    }
    std::vector<std::string> Ids() {
        std::vector<std::string> ids;
        // With kNone in place of a field number, the call counts the text streams themselves.
        for (uint64_t t = 0; t < P.CountStreamsOrFields(Stream_Text, File__Base::kNone); ++t) {
            ids.push_back(P.GetFieldByName(Stream_Text, t, "ID").EncodeUtf8());
        }
        return ids;
    }
};

}  // namespace

TEST(SccFile, Recognition) {
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // The signature has 18 characters, so CR LF LF brings the text to 21 bytes and CR LF CR LF to
    // 22, which is enough. The two wrong signatures carry a caption line, so that their refusal
    // cannot come from the length.
    const std::vector<Case> cases = {
        {"21 bytes holding the signature", kSignature + "\r\n\n", false},
        {"22 bytes", kSignature + "\r\n\r\n", true},
        {"a lower-case s", "scenarist_SCC V1.0\r\n\r\n" + kCaptionLine, false},
        {"another version", "Scenarist_SCC V2.0\r\n\r\n" + kCaptionLine, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p(c.text);
        EXPECT_EQ(p.P.StatusBits[IsAccepted], c.accepted);
        EXPECT_EQ(p.P.GetFieldByName(Stream_General, 0, "Format").EncodeUtf8(), c.accepted ? "SCC" : "");
    }
}

TEST(SccFile, LinesAndGroups) {
    struct Case {
        const char* name;
        std::string body;
        uint64_t pairs;
    };
    const std::vector<Case> cases = {
        {"CR LF", "00:00:00:00\t9420 9420\r\n00:00:01:00 942f\r\n", 3},
        {"LF alone", "00:00:00:00\t9420 9420\n00:00:01:00 942f\n", 3},
        {"blank lines between", "\r\n00:00:00:00\t9420 9420\r\n\r\n\r\n00:00:01:00 942f\r\n\r\n", 3},
        {"no line end at the end of the file", "00:00:00:00\t9420 9420\r\n00:00:01:00 942f", 3},
        {"a time code alone", "00:00:00:00\r\n", 0},
        {"two digits only", "00:00:00:00 94", 0},
        // The line ending is no part of a group: " 94" and CR LF make five bytes, no pair.
        {"two digits and a line ending", "00:00:00:00 94\r\n", 0},
        {"a line shorter than a time code", "00:00\r\n00:00:00:00 9420\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pieces of seven bytes cut inside the 11-character time codes and pieces of one byte part
        // CR from LF; the count must not depend on where the cuts fall.
        for (const size_t chunk : {size_t(65536), size_t(7), size_t(1)}) {
            SCOPED_TRACE(chunk);
            Parsed p(kSignature + "\r\n\r\n" + c.body, chunk);
            EXPECT_TRUE(p.P.StatusBits[IsAccepted]);
            EXPECT_EQ(p.P.PairsFed, c.pairs);
        }
    }
}

TEST(SccFile, HexadecimalDigits) {
    struct Case {
        char digit;
        uint8_t value;
    };
    const std::vector<Case> cases = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'E', 14}, {'F', 15}};
    for (const Case& c : cases) EXPECT_EQ(File_Scc::DigitValue(static_cast<uint8_t>(c.digit)), c.value) << c.digit;

    // Upper-case groups open the channel as lower-case ones do.
    for (const std::string& line : {kCaptionLine, std::string("00:00:01:00\t9420 9420 C8E9 942F 942F")}) {
        SCOPED_TRACE(line);
        Parsed p(kSignature + "\r\n\r\n" + line + "\r\n");
        EXPECT_EQ(p.Ids(), std::vector<std::string>{"CC1"});
        const Eia608Channel* cc1 = p.P.CaptionParser->GetChannel(0);
        ASSERT_NE(cc1, nullptr);
    }
}

TEST(SccFile, TwoChannelsGiveTwoTextStreams) {
    // Bytes carry odd parity: 0x14, which starts the CC1 codes, is written 94, while 0x1C for CC2
    // already has three bits set and stays 1c.
    Parsed p(kSignature + "\r\n\r\n" + kCaptionLine + "\r\n\r\n00:00:02:00\t1c20 1c20 c8e9 1c2f 1c2f\r\n");
    EXPECT_EQ(p.Ids(), (std::vector<std::string>{"CC1", "CC2"}));
}

TEST(SccFile, FilesOfAnyLengthThroughTheEngine) {
    // Larger than any buffer the framework holds: the caption comes last.
    QuillonFixtures::TempFolder folder("scc");
    struct Case {
        const char* name;
        size_t fillerLines;
    };
    // A filler line is 28 bytes long, so 80000 of them make 2240000 bytes, more than the 2097152
    // of two MiB.
    for (const Case& c : {Case{"small", 0}, Case{"over two MiB", 80000}}) {
        SCOPED_TRACE(c.name);
        std::string text = kSignature + "\r\n\r\n";
        for (size_t k = 0; k < c.fillerLines; ++k) text += "00:00:00:00\t8080 8080 8080\r\n";
        text += kCaptionLine + "\r\n";
        const std::string path = folder.Write("captions.scc", Bytes(text.begin(), text.end()));
        LibraryConfig::Instance().EnsureDefaults();
        Lumora_Internal file;
        ASSERT_EQ(file.OpenByName(WoxLib::WideText::FromUtf8(path)), 1u);
        EXPECT_EQ(file.GetFieldByName(Stream_General, 0, u"Format").EncodeUtf8(), "SCC");
        // The filler must not open a stream of its own, so the count is one with or without it.
        ASSERT_EQ(file.CountStreamsOrFields(Stream_Text), 1u);
        EXPECT_EQ(file.GetFieldByName(Stream_Text, 0, u"ID").EncodeUtf8(), "CC1");
        EXPECT_EQ(file.GetFieldByName(Stream_Text, 0, u"Format").EncodeUtf8(), "EIA-608");
    }
}
