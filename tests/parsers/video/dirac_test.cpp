/*
 * Tests File_Dirac on streams assembled bit by bit and on a file that ffmpeg encodes.
 * SequenceHeader packs its fields through PutGolomb and wraps them with Unit; Stream then appends
 * picture units and an end-of-sequence unit. ParseBytes takes such bytes whole or in chunks of a
 * given size and returns a run whose fields are compared as text, while one test feeds the parser
 * by hand to set its container flags. The ffmpeg test skips itself when the tools are missing.
 */
#include "parsers/video/file_dirac.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "tests/parsers/containers/engine_description.h"
#include "tests/parsers/video/start_code_test_support.h"

namespace {

using namespace StartCodeTest;

// Registered during static initialisation, so it is in place before the tests run; gtest owns the
// environment and deletes it.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// Interleaved exp-Golomb: after the leading one of value + 1, each remaining bit is preceded by a
// 0, and a final 1 ends the code. For example 2 becomes 3 = 11b and is written 0 1 1, while 0 is
// the single bit 1.
void PutGolomb(BitWriter& w, uint32_t value) {
    // Widened before adding, so 0xFFFFFFFF does not wrap to 0, for which the search for the top
    // bit would find nothing to stop at.
    const uint64_t v = static_cast<uint64_t>(value) + 1;
    int top = 63;
    while (((v >> top) & 1) == 0) --top;
    for (int k = top - 1; k >= 0; --k) w.Put(0, 1).Put((v >> k) & 1, 1);
    w.Put(1, 1);
}

// A parse unit: "BBCD", its code, the offset to the next unit and back, its payload.
Bytes Unit(uint8_t code, const Bytes& payload, int64_t nextOffset = -1) {
    // 13 is the header's own size: 4 bytes of "BBCD", 1 of code and two 4-byte offsets. Any offset
    // from 0 up is written as given, so a test can claim a false length.
    const uint32_t next = nextOffset < 0 ? static_cast<uint32_t>(13 + payload.size()) : static_cast<uint32_t>(nextOffset);
    Bytes b = {'B', 'B', 'C', 'D', code};
    for (int k = 3; k >= 0; --k) b.push_back(static_cast<uint8_t>(next >> (8 * k)));
    for (int k = 0; k < 4; ++k) b.push_back(0);
    Append(b, payload);
    return b;
}

struct Custom {
    int frameRateIndex = -1;  // -1: none
    bool cleanArea = false;
    uint32_t cleanWidth = 0, cleanHeight = 0;
};

Bytes SequenceHeader(uint32_t baseFormat, const Custom& c = {}) {
    BitWriter w;
    // Major and minor version, profile and level come before the base format in a Dirac sequence
    // header.
    PutGolomb(w, 2);
    PutGolomb(w, 0);
    PutGolomb(w, 0);
    PutGolomb(w, 0);
    PutGolomb(w, baseFormat);
    w.Put(0, 1).Put(0, 1).Put(0, 1);  // dimensions, chroma, scan format
    // Index 0 would need an explicit numerator and denominator after it, which this builder does
    // not write.
    w.Put(c.frameRateIndex >= 0, 1);
    if (c.frameRateIndex >= 0) PutGolomb(w, static_cast<uint32_t>(c.frameRateIndex));
    w.Put(0, 1);  // pixel aspect ratio
    w.Put(c.cleanArea, 1);
    if (c.cleanArea) {
        PutGolomb(w, c.cleanWidth);
        PutGolomb(w, c.cleanHeight);
        // The clean area's left and top offsets.
        PutGolomb(w, 0);
        PutGolomb(w, 0);
    }
    w.Put(0, 1).Put(0, 1);  // signal range, colour spec
    PutGolomb(w, 0);
    w.Align(0);
    return Unit(0x00, w.Data());
}

Bytes Stream(const Bytes& header, int pictures, bool endWithZeroOffset = true) {
    Bytes s = header;
    for (int k = 0; k < pictures; ++k) Append(s, Unit(0x0C, Bytes(200, 0x33)));
    Append(s, Unit(0x10, {}, endWithZeroOffset ? 0 : 13));
    return s;
}

TEST(Dirac, BaseVideoFormats) {
    {
        // 720 / 576 times the pixel ratio 12:11 gives the display ratio 1.364.
        auto run = ParseBytes(new File_Dirac, Stream(SequenceHeader(8), 2));
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Video("Format"), "Dirac");
        EXPECT_EQ(run->Video("Width"), "720");
        EXPECT_EQ(run->Video("Height"), "576");
        EXPECT_EQ(run->Video("PixelAspectRatio"), "1.091");
        EXPECT_EQ(run->Video("DisplayAspectRatio"), "1.364");
        EXPECT_EQ(run->Video("FrameRate"), "25.000");
        EXPECT_EQ(run->Video("Colorimetry"), "4:2:2");
        EXPECT_EQ(run->Video("ScanType"), "Interlaced");
    }
    {
        auto run = ParseBytes(new File_Dirac, Stream(SequenceHeader(12, {.cleanArea = true, .cleanWidth = 1440, .cleanHeight = 1080}), 1));
        EXPECT_EQ(run->Video("Width"), "1440");
    }
    {
        // An index of 11 is expected to leave the frame rate empty without spoiling the base
        // format's width.
        auto run = ParseBytes(new File_Dirac, Stream(SequenceHeader(4, {.frameRateIndex = 11}), 1));
        EXPECT_TRUE(run->Video("FrameRate").empty());
        EXPECT_EQ(run->Video("Width"), "352");
    }
}

TEST(Dirac, EndOfSequence) {
    // Without a picture the end of the sequence accepts and fills; it is 13 bytes long.
    auto run = ParseBytes(new File_Dirac, Stream(SequenceHeader(9), 0));
    EXPECT_TRUE(run->Accepted());
    EXPECT_EQ(run->Video("Width"), "1280");
    // From a container whose chunks hold whole units it ends nothing.
    FileConfig config;
    // Declared after config, so it is destroyed before the object whose address it is given.
    File_Dirac parser;
    parser.WholeFramesPerChunk = true;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.IsNestedParser = true;
    parser.StartInput(kNone);
    const Bytes header = SequenceHeader(9), end = Unit(0x10, {}, 0);
    parser.FeedBuffer(header.data(), header.size());
    parser.FeedBuffer(end.data(), end.size());
    // Checked before FinalizeInput, so nothing done at the end of input can affect the answer.
    EXPECT_FALSE(parser.StatusBits[IsAccepted]);
    parser.FinalizeInput();
}

// Units that are skipped unparsed: one that claims no length must not stall the search,
// and one longer than the buffer is passed over as its bytes come, never read past the
// buffer's end.
TEST(Dirac, SkippedUnitsStayInsideTheBuffer) {
    // The unit really takes 63 bytes, so the next "BBCD" must be found by searching, not by the
    // offset.
    Bytes s = Unit(0x30, Bytes(50, 0x44), 0);                // padding that says 0
    Append(s, Unit(0x20, Bytes(100000, 0x42)));              // auxiliary data, "BB" everywhere
    Append(s, Stream(SequenceHeader(8), 3));
    // 7 bytes are fewer than one unit header; 200000 hold the whole stream at once.
    for (size_t chunk : {7u, 4096u, 200000u}) {
        // The explicit policy gives the parse its own thread; a deferred one would never become
        // ready in wait_for.
        auto future = std::async(std::launch::async, [&] { return ParseBytes(new File_Dirac, s, {chunk}); });
        ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << chunk;
        auto run = future.get();
        EXPECT_EQ(run->Video("Width"), "720") << chunk;
    }
    // After the sequence header a long auxiliary unit between pictures is skipped too.
    Bytes t = SequenceHeader(8);
    Append(t, Unit(0x21, Bytes(70000, 0x42)));  // not wanted: skipped over chunks
    Append(t, Unit(0x0C, Bytes(100, 1)));
    Append(t, Unit(0x10, {}, 0));
    auto run = ParseBytes(new File_Dirac, t, {1000});
    // The picture after the 70013-byte unit is counted, and nothing inside that unit is.
    EXPECT_EQ(run->parser->FramesParsed, 1u);
}

TEST(Dirac, GarbageIsTurnedDown) {
    // Every position matches the first two bytes of "BBCD" and fails on the third.
    Bytes garbage(100000, 'B');
    EXPECT_FALSE(ParseBytes(new File_Dirac, garbage)->Accepted());
}

TEST(Dirac, Vc2AgreesWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    for (const char* size : {"352x288", "1280x720"}) {
        TempFile file(std::string(size) + ".drc");
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc=size=") + size + ":rate=25 -t 0.2 -c:v vc2 -f dirac '" +
                           file.Path() + "'"));
        EngineDescription::Described d(file.Path());
        EXPECT_EQ(d.General("Format"), "Dirac");
        EXPECT_EQ(d.Video("Width"), ProbeVideo(file.Path(), "stream=width"));
        EXPECT_EQ(d.Video("Height"), ProbeVideo(file.Path(), "stream=height"));
        // The probe's own spelling is pinned next to the parser's, since "25/1" and "25.000"
        // cannot be compared directly.
        EXPECT_EQ(ProbeVideo(file.Path(), "stream=r_frame_rate"), "25/1");
        EXPECT_EQ(d.Video("FrameRate"), "25.000");
        EXPECT_EQ(ProbeVideo(file.Path(), "stream=pix_fmt"), "yuv444p");
        EXPECT_EQ(d.Video("Colorimetry"), "4:4:4");
        EXPECT_EQ(ProbeVideo(file.Path(), "stream=sample_aspect_ratio"), "1:1");
        EXPECT_EQ(d.Video("PixelAspectRatio"), "1.000");
        auto run = ParseBytes(new File_Dirac, ReadBytes(file.Path()));
        EXPECT_EQ(std::to_string(run->parser->FramesParsed),
                  RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                             "-of default=nw=1:nk=1 '" + file.Path() + "'"));
    }
}

}  // namespace
