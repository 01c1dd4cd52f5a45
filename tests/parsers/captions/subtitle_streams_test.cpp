// The subtitle stream parsers that describe a stream without decoding it: PGS, RLE and
// Teletext markers fed as a container feeds them, and the Kate and CMML headers of Ogg.
#include <string>

#include "parsers/captions/file_cmml.h"
#include "parsers/captions/file_kate.h"
#include "parsers/captions/file_pgs.h"
#include "parsers/captions/file_rle.h"
#include "parsers/captions/file_teletext.h"
#include "tests/parsers/captions/caption_test_support.h"

using namespace CaptionTest;

namespace {

// Feeds hand-made packets to the subtitle parsers and checks when they accept, when they finish
// and what they put in the text stream. AtSpeed sets the parse speed on the parser held by Fed
// before the first packet goes in, since the speed decides whether a parser may finish early.
// KateHeader and Ascii build the packets, and the tests then call Feed once per packet, in stream
// order, reading status bits and fields in between.
template <class Parser>
struct AtSpeed : Fed<Parser> {
    explicit AtSpeed(float speed) { this->P.ParseSpeedSetting = speed; }
};

// Builds a 64-byte header: 32 fixed bytes, then the language at offset 32 and the category at
// offset 48, each in a zero-filled field of 16 bytes. Both strings must fit their 16 bytes, as the
// copies do not check the length.
Bytes KateHeader(const std::string& language, const std::string& category) {
    Bytes b = {0x80, 'k', 'a', 't', 'e', 0, 0, 0};
    b.resize(32, 0);
    Bytes text(32, 0);
    std::copy(language.begin(), language.end(), text.begin());
    std::copy(category.begin(), category.end(), text.begin() + 16);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

Bytes Ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(SubtitleMarkers, OneTextStreamFromTheFirstPayload) {
    for (float speed : {1.0f, 0.5f}) {
        SCOPED_TRACE(speed);
        AtSpeed<File_Pgs> pgs(speed);
        pgs.Feed({});  // an empty payload is accepted as well
        pgs.Feed({0x50, 0x47, 0, 0});
        pgs.Feed({0x50, 0x47, 0, 0});
        EXPECT_TRUE(pgs.P.StatusBits[IsAccepted]);
        // At full speed the parser stays open for the rest of the stream; at 0.5 it finishes once
        // the stream is described.
        EXPECT_EQ(pgs.P.StatusBits[IsFinished], speed != 1.0f);
        EXPECT_EQ(pgs.Count(Stream_Text), 1u);
        EXPECT_EQ(pgs.Field(Stream_Text, 0, "Format"), "PGS");

        AtSpeed<File_Rle> rle(speed);
        rle.Feed({1, 2, 3});
        rle.Feed({1, 2, 3});
        EXPECT_EQ(rle.P.StatusBits[IsFinished], speed != 1.0f);
        EXPECT_EQ(rle.Count(Stream_Text), 1u);
        EXPECT_EQ(rle.Field(Stream_Text, 0, "Codec"), "RLE");
        EXPECT_EQ(rle.Field(Stream_General, 0, "Format"), "RLE");
    }
    // Teletext takes its format from the carrier's descriptors: it never accepts itself.
    AtSpeed<File_Teletext> teletext(0.5f);
    teletext.Feed({0x10, 0x02, 0x2C});
    EXPECT_FALSE(teletext.P.StatusBits[IsAccepted]);
    EXPECT_EQ(teletext.Count(Stream_Text), 0u);
}

TEST(KateStream, IdentificationHeader) {
    struct Case {
        const char* category;
        const char* more;
    };
    // The first two categories are replaced by a description. One that is not recognised is passed
    // on as it stands, and the lower-case "sub" shows that the match is case-sensitive.
    const Case cases[] = {{"SUB", "Subtitles"}, {"K-SLD-T", "Slides, as text"}, {"K-SLD-X", "K-SLD-X"}, {"sub", "sub"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        AtSpeed<File_Kate> k(1.0f);
        k.Feed(KateHeader("en", c.category));
        EXPECT_TRUE(k.P.StatusBits[IsAccepted]);
        EXPECT_EQ(k.Count(Stream_Text), 1u);
        EXPECT_EQ(k.Field(Stream_Text, 0, "Format"), "Kate");
        EXPECT_EQ(k.Field(Stream_Text, 0, "Language_More"), c.more);
        // The packets after the first are not identification headers: no stream each.
        k.Feed(KateHeader("fr", "SUB"));
        k.Feed(Bytes(100, 0x81));
        EXPECT_EQ(k.Count(Stream_Text), 1u);
    }
    AtSpeed<File_Kate> cut(1.0f);
    Bytes header = KateHeader("en", "SUB");
    // One byte short of the 64 that KateHeader makes, so the category field is incomplete and
    // nothing may be accepted.
    header.resize(63);
    cut.Feed(header);
    EXPECT_FALSE(cut.P.StatusBits[IsAccepted]);
    EXPECT_EQ(cut.Count(Stream_Text), 0u);
}

TEST(CmmlStream, HeaderAndTitle) {
    // The length is given explicitly because a plain literal would end at its first zero byte.
    Bytes id = Ascii(std::string("CMML\0\0\0\0", 8));
    id.resize(File_Cmml::kIdentificationLength, 0);
    // Shorter than its granule fields: not an identification header.
    for (size_t length : {size_t(11), size_t(12), size_t(28)}) {
        SCOPED_TRACE(length);
        AtSpeed<File_Cmml> c(1.0f);
        // The prefix is taken by iterator, so kIdentificationLength must be at least 28 for the
        // longest of these lengths.
        c.Feed(Bytes(id.begin(), id.begin() + static_cast<long>(length)));
        EXPECT_FALSE(c.P.StatusBits[IsAccepted]);
    }
    struct Case {
        const char* name;
        std::string head;
        const char* title;
    };
    // The last case holds a complete title element but no closing head tag, and the title must
    // stay empty: it is taken only from a finished head.
    const Case cases[] = {
        {"a title", "<head><title>My film</title></head>", "My film"},
        {"no title", "<head><meta name=\"a\"/></head>", ""},
        {"no head end", "<head><title>My film</title>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AtSpeed<File_Cmml> p(0.5f);
        p.Feed(id);
        EXPECT_TRUE(p.P.StatusBits[IsAccepted]);
        EXPECT_EQ(p.Field(Stream_Text, 0, "Format"), "CMML");
        p.Feed(Ascii("<?xml version=\"1.0\"?>" + c.head));
        EXPECT_EQ(p.Field(Stream_Text, 0, "Title"), c.title);
        // Even at speed 0.5 the head packet does not finish the parser; the first clip after it
        // does.
        EXPECT_FALSE(p.P.StatusBits[IsFinished]);
        p.Feed(Ascii("<clip id=\"c1\" start=\"npt:0\"/>"));
        EXPECT_TRUE(p.P.StatusBits[IsFinished]);
    }
}
