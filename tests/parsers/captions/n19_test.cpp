// EBU N19 subtitle files built here: a GSI block and TTI blocks with the time codes, dates,
// codes and texts that the description is made from. No tool writes these files.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/captions/file_n19.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace LumoraLib;

namespace {

using Bytes = std::vector<uint8_t>;

// The values are the raw characters stored in the block. RevisionDate is a std::string because
// some cases put zero bytes in it, which a C string cannot carry.
struct Gsi {
    const char* DiskFormat = "STL25.01";
    const char* Language = "09";
    const char* Title = "Evening news";
    std::string RevisionDate = "120318";
    const char* MaxCharacters = "40";
    const char* MaxRows = "23";
    const char* Country = "GBR";
    const char* Editor = "Subtitle House";
};

void Put(Bytes& b, size_t offset, const std::string& text, size_t length) {
    // A text shorter than the field leaves the rest as it was, blank or zero depending on what the
    // caller put there first. The block must already reach past offset + length, as memcpy does
    // not check.
    std::memcpy(b.data() + offset, text.data(), std::min(text.size(), length));
}

Bytes GsiBlock(const Gsi& g) {
    Bytes b(1024, ' ');
    Put(b, 0, "850", 3);
    Put(b, 3, g.DiskFormat, 8);
    Put(b, 14, g.Language, 2);
    Bytes title(32, 0);
    // The 32 blanks of the title are replaced by 32 zeros. Both steps cover the same length, so
    // the block stays at 1024 bytes and the later offsets hold.
    b.erase(b.begin() + 16, b.begin() + 48);
    b.insert(b.begin() + 16, title.begin(), title.end());
    Put(b, 16, g.Title, 32);
    std::memset(b.data() + 230, 0, 6);
    Put(b, 230, g.RevisionDate, 6);
    Put(b, 251, g.MaxCharacters, 2);
    Put(b, 253, g.MaxRows, 2);
    Put(b, 274, g.Country, 3);
    // "Subtitle House" has 14 characters, so 18 zeros follow it, and they must not show up in the
    // reported value.
    std::memset(b.data() + 309, 0, 32);
    Put(b, 309, g.Editor, 32);
    return b;
}

void AddTti(Bytes& b, const uint8_t in[4], const uint8_t out[4]) {
    // A block is 128 bytes: five zeros, the time in at 5 to 8 and the time out at 9 to 12, each as
    // binary hours, minutes, seconds and frames. The rest stays 0x8F, the filler for unused text
    // space.
    Bytes block(128, 0x8F);
    std::memset(block.data(), 0, 5);
    std::memcpy(block.data() + 5, in, 4);
    std::memcpy(block.data() + 9, out, 4);
    b.insert(b.end(), block.begin(), block.end());
}

struct Parsed {
    FileConfig Config;
    File_N19 P;
    // Plays the part of the file reader: it feeds chunks, follows the parser's jumps and finalizes
    // on every path. With the default chunk the files here arrive in one feed, so a jump can be
    // followed only with small chunks.
    explicit Parsed(const Bytes& bytes, size_t chunk = 65536, bool sizeKnown = true) {
        LibraryConfig::Instance().EnsureDefaults();
        P.AttachStreamStore(&Config, nullptr, nullptr);
        P.StartInput(sizeKnown ? bytes.size() : File__Base::kNone);
        uint64_t position = 0;
        while (position < bytes.size() && !P.StatusBits[IsFinished]) {
            // A requested jump is carried out before the next feed. The old bytes are released
            // because they do not adjoin those at the new position, and the target is cleared so
            // that the jump is not repeated.
            if (P.SeekTarget != File__Base::kNone) {
                position = P.SeekTarget;
                P.ReleaseBuffer();
                P.BufferFileOffset = position;
                P.SeekTarget = File__Base::kNone;
                // A jump to the end or beyond leaves nothing to feed, and the size subtraction
                // below would wrap around.
                if (position >= bytes.size()) break;
            }
            const size_t n = std::min<size_t>(chunk, bytes.size() - position);
            P.FeedBuffer(bytes.data() + position, n);
            position += n;
        }
        P.FinalizeInput();
    }
    std::string General(const char* name) { return P.GetFieldByName(Stream_General, 0, name).EncodeUtf8(); }
    std::string Text(const char* name) { return P.GetFieldByName(Stream_Text, 0, name).EncodeUtf8(); }
};

}  // namespace

TEST(N19File, GeneralInformation) {
    Bytes file = GsiBlock({});
    const uint8_t in[4] = {10, 0, 0, 12}, out[4] = {10, 0, 5, 0};
    AddTti(file, in, out);
    // Chunks of 100 bytes spread the 1024-byte GSI block over eleven feeds, so the parser must
    // wait for all of it. Both sizes must give the same description.
    for (size_t chunk : {size_t(65536), size_t(100)}) {
        SCOPED_TRACE(chunk);
        Parsed p(file, chunk);
        EXPECT_TRUE(p.P.StatusBits[IsAccepted]);
        EXPECT_EQ(p.General("Format"), "N19");
        EXPECT_EQ(p.General("Title"), "Evening news");
        EXPECT_EQ(p.General("Recorded_Date"), "2012-03-18");
        EXPECT_EQ(p.General("Country"), "gbr");
        EXPECT_EQ(p.General("DistributedBy"), "Subtitle House");
        EXPECT_EQ(p.Text("Format"), "N19");
        EXPECT_EQ(p.Text("FrameRate"), "25.000");
        EXPECT_EQ(p.Text("Width"), "40");
        EXPECT_EQ(p.Text("Width/String"), "40 characters");
        EXPECT_EQ(p.Text("Height/String"), "23 characters");
        EXPECT_EQ(p.Text("Language"), "en");
        // One block is the first and the last: 10:00:00:12 to 10:00:05:00.
        EXPECT_EQ(p.Text("Delay"), "36000480");
        EXPECT_EQ(p.Text("Delay_Source"), "Container");
        // Twelve frames at 25 per second are 480 ms, so the block runs from 36000480 to 36005000
        // ms, which is 4520 ms.
        EXPECT_EQ(p.Text("Duration"), "4520");
    }
}

TEST(N19File, CodesAndDates) {
    struct Case {
        const char* name;
        Gsi gsi;
        const char* language;
        const char* date;
    };
    Gsi none, shortDate, emptyDate, lowerHex;
    none.Language = "00";
    // The explicit length keeps the two zero bytes; without it the string would end after "1203".
    shortDate.RevisionDate = std::string("1203\0\0", 6);
    emptyDate.RevisionDate = std::string(6, '\0');
    lowerHex.Language = "0a";
    const std::vector<Case> cases = {
        {"code 00", none, "", "2012-03-18"},
        {"lower-case hexadecimal", lowerHex, "", "2012-03-18"},
        // A date cut short says no date rather than a broken one.
        {"a cut date", shortDate, "en", ""},
        {"an empty date", emptyDate, "en", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p(GsiBlock(c.gsi));
        // An unknown language or an unusable date only leaves its field empty and does not stop
        // the file from being recognized.
        EXPECT_TRUE(p.P.StatusBits[IsAccepted]);
        EXPECT_EQ(p.Text("Language"), c.language);
        EXPECT_EQ(p.General("Recorded_Date"), c.date);
    }
    // The argument packs the two characters of the code: 0x3735 is "75" and 0x3136 is "16". The
    // second result shows that a language can come back as a name instead of a two-letter code.
    EXPECT_EQ(std::string(NameEbuLanguageCode(0x3735)), "zh");
    EXPECT_EQ(std::string(NameEbuLanguageCode(0x3136)), "Lappish");
    EXPECT_EQ(GetN19FrameRate(File_N19::kDiskFormat30), 30.0f);
}

TEST(N19File, Recognition) {
    Gsi other;
    other.DiskFormat = "STL24.01";
    Parsed wrong(GsiBlock(other));
    EXPECT_FALSE(wrong.P.StatusBits[IsAccepted]);
    // Finished without being accepted means that the parser has given the file up and wants no
    // more data.
    EXPECT_TRUE(wrong.P.StatusBits[IsFinished]);
    // The right code in a file too short for a GSI block: never accepted.
    Bytes shortFile = GsiBlock({});
    // This is 24 bytes short of a full GSI block, although the disk format code at offset 3 is
    // intact.
    shortFile.resize(1000);
    Parsed cut(shortFile);
    EXPECT_FALSE(cut.P.StatusBits[IsAccepted]);
}

TEST(N19File, FirstAndLastBlocks) {
    struct Case {
        const char* name;
        const char* diskFormat;
        std::vector<std::array<uint8_t, 8>> blocks;
        size_t tail;  // bytes after the blocks
        const char* delay;
        const char* duration;
    };
    // Delay is the first time in, and duration is the last time out minus it, both in rounded
    // milliseconds. At 30 frames, 1 s and 1 frame is 1033 and 6 s and 15 frames is 6500, which
    // leaves 5467. Two frames are 66.67 ms, so 67, and 1000 - 67 is 933. In the last case the end
    // at 1000 lies before the start at 3600000, so no duration is given.
    const std::vector<Case> cases = {
        {"three blocks at 30", "STL30.01", {{{0, 0, 1, 1, 0, 0, 2, 0}}, {{0, 0, 3, 0, 0, 0, 4, 0}}, {{0, 0, 5, 0, 0, 0, 6, 15}}}, 0,
         "1033", "5467"},
        {"frames 2 at 30 round up", "STL30.01", {{{0, 0, 0, 2, 0, 0, 1, 0}}}, 0, "67", "933"},
        {"a tail that is not a whole block", "STL25.01", {{{0, 0, 1, 0, 0, 0, 2, 0}}, {{0, 0, 3, 0, 0, 0, 4, 0}}}, 50, "1000",
         nullptr},
        {"time out before time in", "STL25.01", {{{1, 0, 0, 0, 1, 0, 1, 0}}, {{0, 0, 0, 0, 0, 0, 1, 0}}}, 0, "3600000",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gsi g;
        g.DiskFormat = c.diskFormat;
        Bytes file = GsiBlock(g);
        for (const auto& b : c.blocks) AddTti(file, b.data(), b.data() + 4);
        file.insert(file.end(), c.tail, 0);
        Parsed p(file);
        EXPECT_EQ(p.Text("Delay"), c.delay);
        // A null duration means that the case makes no claim, while an empty string requires the
        // field to be absent.
        if (c.duration) {
            EXPECT_EQ(p.Text("Duration"), c.duration);
        }
        // Without a file size no jump is made and no duration is claimed.
        Parsed unsized(file, 65536, false);
        EXPECT_EQ(unsized.Text("Delay"), c.delay);
        EXPECT_EQ(unsized.Text("Duration"), "");
    }
}

TEST(N19File, ThroughTheEngine) {
    SmallTest::TempFile f("subs.stl");
    Bytes file = GsiBlock({});
    const uint8_t in[4] = {0, 0, 1, 0}, out[4] = {0, 0, 2, 0};
    // All 40 blocks have the same times, so the duration is 2000 - 1000 ms, from the first block
    // to the last, and not a sum over the blocks.
    for (int i = 0; i < 40; ++i) AddTti(file, in, out);
    SmallTest::WriteBytes(f.Path(), file);
    SmallTest::Described d(f.Path());
    EXPECT_EQ(d.General("Format"), "N19");
    EXPECT_EQ(d.Field(Stream_Text, 0, "Duration"), "1000");
}
