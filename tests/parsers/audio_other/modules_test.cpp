// The tracker module recognisers: hand-made IT, MOD, S3M and XM headers give their fields.
#include <gtest/gtest.h>

#include <filesystem>

#include "parsers/audio_other/file_modules.h"
#include "tests/fixtures/peer_samples.h"
#include "tests/parsers/misc/misc_test_support.h"

using namespace MiscTest;

namespace {

// Builders fill zeroed buffers with little more than the header bytes the checks need, and each
// test hands such a buffer to one recogniser through ParseFile, then compares the reported fields
// as text. Refusals are tested beside the accepted headers: unknown ids, a missing marker byte,
// and files that end too early. The last test writes the same buffers to disk and goes through
// Described instead. The environment below is registered while globals are initialised, so it is
// in place before the tests run, and GoogleTest owns the object.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// Overwrites bytes in place and never grows the buffer, so the caller must make b at least at +
// what.size() bytes long.
void Put(Bytes& b, size_t at, const Bytes& what) { std::copy(what.begin(), what.end(), b.begin() + at); }

// Words are stored low byte first: created 0x0214 becomes 14 02 at offsets 40 and 41, followed by
// compatible at 42 and flags at 44.
Bytes It(uint16_t created, uint16_t compatible, uint16_t flags, uint8_t tempo) {
    Bytes b(400, 0);
    Put(b, 0, Text("IMPM"));
    Put(b, 4, Text("Tape Song"));
    Put(b, 40, {static_cast<uint8_t>(created), static_cast<uint8_t>(created >> 8), static_cast<uint8_t>(compatible),
                static_cast<uint8_t>(compatible >> 8), static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8)});
    b[51] = tempo;
    return b;
}

// The id takes bytes 1080 to 1083, so it is written only from a size of 1084 up; a 1083-byte
// buffer carries no part of it. The name is not cut to its 20-byte field, so a longer one would
// run into the bytes behind it.
Bytes Mod(const char* id, size_t size = 2000, const char* name = "mod song") {
    Bytes b(size, 0);
    Put(b, 0, Text(name));
    if (size >= 1084) Put(b, 1080, Text(id));
    return b;
}

// The 0x1A at 28 and the SCRM text at 44 mark the format; the created word is stored low byte
// first, so 0x1320 becomes 20 13.
Bytes S3m(uint16_t created, uint8_t tempo) {
    Bytes b(400, 0);
    Put(b, 0, Text("Scream Song"));
    b[28] = 0x1A;
    b[29] = 16;
    b[32] = 4;  // orders
    b[40] = static_cast<uint8_t>(created);
    b[41] = static_cast<uint8_t>(created >> 8);
    Put(b, 44, Text("SCRM"));
    b[50] = tempo;
    return b;
}

Bytes Xm(const char* name, uint8_t minor, uint8_t major) {
    Bytes b(400, 0);
    Put(b, 0, Text("Extended Module: "));
    Bytes n = Text(name);
    // Pads a short name with blanks and cuts a long one, so the field fills bytes 17 to 36 exactly
    // and stops before the marker at 37.
    n.resize(20, ' ');
    Put(b, 17, n);
    b[37] = 0x1A;
    // The three trailing blanks make this 20 bytes, filling 38 to 57 right up to the version
    // bytes.
    Bytes tracker = Text("FastTracker v2.00   ");
    Put(b, 38, tracker);
    b[58] = minor;
    b[59] = major;
    // Six words, low byte first: 8 channels, 20 patterns, 5 instruments, then 1, which no test
    // reads back, tempo 6 and BPM 125.
    Put(b, 68, {8, 0, 20, 0, 5, 0, 1, 0, 6, 0, 125, 0});
    return b;
}

}  // namespace

TEST(ModuleRecognisers, ImpulseTracker) {
    auto run = AudioTest::ParseFile(CreateFileImpulseTracker(), It(0x0214, 0x0200, 0x0009, 150), {7});
    EXPECT_EQ(run->General("Format"), "Impulse Tracker");
    EXPECT_EQ(run->General("Encoded_Application"), "Impulse Tracker 2.14");
    EXPECT_EQ(run->General("Format_Version"), "Version 2.00");
    EXPECT_EQ(run->General("Track"), "Tape Song");
    EXPECT_EQ(run->General("BPM"), "150");
    EXPECT_EQ(run->Audio("Channel(s)"), "2");
    // Bit 0 of the flags decides the channel count: 0x0009 has it set and gives 2, 0x0008 has it
    // clear and gives 1.
    auto mono = AudioTest::ParseFile(CreateFileImpulseTracker(), It(0x0214, 0x0200, 0x0008, 125));
    EXPECT_EQ(mono->Audio("Channel(s)"), "1");
}

TEST(ModuleRecognisers, ModuleIds) {
    struct Case {
        const char* id;
        bool accepted;
    } const cases[] = {{"M.K.", true}, {"FLT8", true}, {"8CHN", true}, {"M!K!", true}, {"M&K!", false}, {"4CHN", false}};
    for (const Case& c : cases) {
        for (size_t chunk : {size_t(0), size_t(100)}) {
            // The braces build a list holding the one value 100, not a list of 100 entries; a
            // chunk of 0 passes an empty list. Each id must give the same result both ways.
            auto run = AudioTest::ParseFile(CreateFileModule(), Mod(c.id), chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            EXPECT_EQ(run->General("Format"), c.accepted ? "Module" : "") << c.id;
            EXPECT_EQ(run->Count(Stream_Audio), c.accepted ? 1u : 0u) << c.id;
        }
    }
    // The song name, without the blanks that pad it; one of all 20 bytes has no zero after it.
    const struct {
        const char* name;
        const char* track;
    } names[] = {{"mod song", "mod song"}, {" Padded   ", "Padded"}, {"Twenty characters!!!", "Twenty characters!!!"}, {"", ""}};
    // The one name is expected under both Track and Title, and an empty name must leave both
    // empty.
    for (const auto& n : names) {
        auto run = AudioTest::ParseFile(CreateFileModule(), Mod("M.K.", 2000, n.name));
        EXPECT_EQ(run->General("Track"), n.track) << n.name;
        EXPECT_EQ(run->General("Title"), n.track) << n.name;
    }
    // 1083 bytes: the test waits for the id, and the file ends first.
    Bytes cut = Mod("M.K.", 1083);
    auto run = AudioTest::ParseFile(CreateFileModule(), cut);
    EXPECT_FALSE(run->Accepted());
}

TEST(ModuleRecognisers, ScreamTracker3) {
    // Of the created word 0x1320, the last three hex digits give the version 3.20, while the
    // leading 1 stands for the program; 0x2013 further down leads with 2.
    auto run = AudioTest::ParseFile(CreateFileScreamTracker3(), S3m(0x1320, 125), {9});
    EXPECT_EQ(run->General("Format"), "Scream Tracker 3");
    EXPECT_EQ(run->General("Track"), "Scream Song");
    EXPECT_EQ(run->General("Encoded_Application"), "Scream Tracker 3.20");
    EXPECT_EQ(run->General("BPM"), "125");
    EXPECT_EQ(run->Count(Stream_Audio), 1u);
    // Another tracker's word names no program.
    auto other = AudioTest::ParseFile(CreateFileScreamTracker3(), S3m(0x2013, 125));
    EXPECT_EQ(other->General("Encoded_Application"), "");
    // 46 bytes with the marker and "SC": the test waits for 48 bytes, the file ends first.
    Bytes cut = S3m(0x1320, 125);
    cut.resize(46);
    auto short_run = AudioTest::ParseFile(CreateFileScreamTracker3(), cut);
    EXPECT_FALSE(short_run->Accepted());
}

TEST(ModuleRecognisers, ExtendedModule) {
    // The name has blanks on both sides, two in front from here and the padding from Xm behind,
    // and both must be gone from Track. Minor 0x04 with major 0x01 must read 1.04, so the minor
    // part keeps two digits.
    auto run = AudioTest::ParseFile(CreateFileExtendedModule(), Xm("  My Song", 0x04, 0x01), {11});
    EXPECT_EQ(run->General("Format"), "Extended Module");
    EXPECT_EQ(run->General("Track"), "My Song");
    EXPECT_EQ(run->General("Encoded_Application"), "FastTracker v2.00");
    EXPECT_EQ(run->General("Format_Version"), "1.04");
    EXPECT_EQ(run->General("Tempo"), "6");
    EXPECT_EQ(run->General("BPM"), "125");
    EXPECT_EQ(run->Audio("Sampler, Channels"), "8");
    EXPECT_EQ(run->Audio("Sampler, Patterns"), "20");
    EXPECT_EQ(run->Audio("Sampler, Instruments"), "5");
    Bytes noMarker = Xm("song", 4, 1);
    // Only this byte differs from a header that is accepted, so the refusal depends on the marker
    // alone.
    noMarker[37] = ' ';
    EXPECT_FALSE(AudioTest::ParseFile(CreateFileExtendedModule(), noMarker)->Accepted());
}

// Through the engine: each module is named by its own parser.
TEST(ModuleRecognisers, EngineNamesModules) {
    TempFolder folder("modules");
    EXPECT_EQ(Described(folder.Write("a.it", It(0x0214, 0x0200, 1, 125))).General("Format"), "Impulse Tracker");
    EXPECT_EQ(Described(folder.Write("a.mod", Mod("M.K."))).General("Format"), "Module");
    EXPECT_EQ(Described(folder.Write("a.s3m", S3m(0x1320, 125))).General("Format"), "Scream Tracker 3");
    EXPECT_EQ(Described(folder.Write("a.xm", Xm("x", 4, 1))).General("Format"), "Extended Module");
    // The shared made/ module: its first 20 bytes are its title (ffprobe reads it so).
    const std::filesystem::path made = QuillonFixtures::MadeSample("mod_title.mod");
    // Without the sample the test ends here and still passes on the checks above.
    if (!std::filesystem::exists(made)) return;
    Described d(made.string());
    EXPECT_EQ(d.General("Format"), "Module");
    EXPECT_EQ(d.General("Title"), "My Module Title");
    // A cross-check that runs only where the tool is installed; csv=p=0 drops the section name, so
    // the output is the bare title.
    if (HaveTool("ffprobe")) {
        EXPECT_EQ(RunCommand("ffprobe -v error -show_entries format_tags=title -of csv=p=0 '" + made.string() + "'"),
                  "My Module Title");
    }
}
