/*
 * Tests File_H263 on pictures built bit by bit and on streams that ffmpeg encodes. Picture and
 * CustomPicture each return one whole picture, and the tests join these into a stream or pass them
 * as packets. Acceptance depends on how the temporal references of successive pictures follow each
 * other, so the tests vary these first and then check the size and aspect ratio fields. The last
 * test compares the same fields with what ffprobe reports.
 */
#include "parsers/video/file_h263.h"

#include <gtest/gtest.h>

#include "tests/parsers/containers/engine_description.h"
#include "tests/parsers/video/start_code_test_support.h"

namespace {

using namespace StartCodeTest;

// The variable is never read; initialising it is what registers the environment.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// One baseline picture: start code, TR, PTYPE with the source format, then picture data.
Bytes Picture(uint8_t tr, uint8_t sourceFormat = 2) {
    BitWriter w;
    // The 22 bits are 16 zeros, a one and five zeros. With TR (8), PTYPE (13) and the 5 bits below
    // they make 48, so the header is exactly 6 bytes and the picture 36. Source format 2 is QCIF,
    // 176x144.
    w.Put(0x20, 22).Put(tr, 8).Put(1, 1).Put(0, 1).Put(0, 3).Put(sourceFormat, 3).Put(0, 5);
    w.Put(0x1F, 5).Align(1);
    Bytes b = w.Data();
    b.insert(b.end(), 30, 0x6B);
    return b;
}

// A PLUSPTYPE picture with a custom format (optional extended pixel aspect ratio).
Bytes CustomPicture(uint8_t tr, uint8_t parCode, uint8_t parWidth, uint8_t parHeight) {
    BitWriter w;
    // Source format 7 announces the extended PTYPE that follows in place of the baseline option
    // bits.
    w.Put(0x20, 22).Put(tr, 8).Put(1, 1).Put(0, 1).Put(0, 3).Put(7, 3);
    w.Put(1, 3).Put(6, 3).Put(0, 11).Put(1, 1).Put(0, 3);  // UFEP 1, OPPTYPE
    w.Put(0, 3).Put(0, 3).Put(0, 1).Put(0, 1).Put(1, 1);   // MPPTYPE
    w.Put(0, 1);                                           // CPM
    // Width is coded as width / 4 - 1 and height as height / 4, so 320x240 is written as 79 and
    // 60. The 1 between them is a marker bit.
    w.Put(parCode, 4).Put(320 / 4 - 1, 9).Put(1, 1).Put(240 / 4, 9);
    // Code 15 means the ratio is spelled out in two more bytes; for other codes they must be
    // absent or all later bits would shift.
    if (parCode == 15) w.Put(parWidth, 8).Put(parHeight, 8);
    w.Put(0x1F, 5).Align(1);
    Bytes b = w.Data();
    b.insert(b.end(), 30, 0x6B);
    return b;
}

Bytes Pictures(std::initializer_list<int> references) {
    Bytes s;
    for (int tr : references) Append(s, Picture(static_cast<uint8_t>(tr)));
    return s;
}

TEST(H263, TemporalReferenceChains) {
    // References count modulo 256, so a step is the difference in 8 bits. In the last case 200 to
    // 44 is a step of 100 like the others, too far for a chain; going from 3 back to 2 is a step
    // of 255.
    struct Case {
        std::vector<int> references;
        bool accepted;
    } cases[] = {
        {{10, 11, 12, 13, 14, 15, 16, 17}, true},
        {{250, 251, 252, 253, 254, 255, 0, 1}, true},          // TR wraps at 256
        {{0, 1, 2, 4, 5, 6, 8, 9}, true},                      // 25 Hz in 29.97 Hz units
        {{0, 3, 6, 9, 12, 15, 18, 21}, true},                  // PB-frames, drops
        {{0, 1, 2, 3, 4}, false},                              // too few
        {{0, 1, 2, 3, 2, 3, 4, 5}, false},                     // a step back breaks the chain
        {{0, 100, 200, 44, 144, 244, 88, 188}, false},         // no chain at all
    };
    for (const Case& c : cases) {
        Bytes s;
        for (int tr : c.references) Append(s, Picture(static_cast<uint8_t>(tr)));
        auto run = ParseBytes(new File_H263, s);
        EXPECT_EQ(run->Accepted(), c.accepted) << c.references[1];
    }
    auto run = ParseBytes(new File_H263, Pictures({10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(run->Video("Format"), "H.263");
    EXPECT_EQ(run->Video("Width"), "176");
    EXPECT_EQ(run->Video("Height"), "144");
    EXPECT_EQ(run->Video("PixelAspectRatio"), "1.091");
    EXPECT_EQ(run->General("Format_Version"), "H.263");
}

TEST(H263, CustomFormatAndExtendedAspectRatio) {
    Bytes s;
    // The ratio 16:15 gives the 1.067 expected below.
    for (int k = 0; k < 8; ++k) Append(s, CustomPicture(static_cast<uint8_t>(k), 15, 16, 15));
    auto run = ParseBytes(new File_H263, s);
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Video("PixelAspectRatio"), "1.067");
    EXPECT_EQ(run->Video("Width"), "320");
    EXPECT_EQ(run->Video("Height"), "240");
}

TEST(H263, ChunkSizesAndContainers) {
    Bytes s;
    for (int k = 0; k < 20; ++k) Append(s, Picture(static_cast<uint8_t>(k)));
    // One and two bytes split every start code; 33 is just short of the 36-byte picture, so the
    // cuts drift through it.
    for (size_t chunk : {1u, 2u, 33u}) EXPECT_TRUE(ParseBytes(new File_H263, s, {chunk})->Accepted()) << chunk;
    std::vector<Bytes> packets;
    for (int k = 0; k < 10; ++k) packets.push_back(Picture(static_cast<uint8_t>(2 * k)));
    auto* parser = new File_H263;
    // Has to be set before ParseNested runs the parse. Each packet here is one whole picture.
    parser->WholeFramesPerChunk = true;
    EXPECT_TRUE(ParseNested(parser, packets)->Accepted());
}

TEST(H263, FfmpegStreamsAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        const char* codec;
        const char* size;
        const char* rate;
    } cases[] = {
        {"h263", "176x144", "30000/1001"},
        {"h263", "352x288", "25"},  // temporal references step by 1 and 2
        {"h263p", "352x288", "25"},
        {"h263p", "320x240", "25"},  // a custom source format
    };
    for (const Case& c : cases) {
        TempFile file(std::string(c.codec) + "_" + c.size + ".263");
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc=size=") + c.size + ":rate=" + c.rate + " -t 1 -c:v " +
                           c.codec + " -f h263 '" + file.Path() + "'"));
        EngineDescription::Described d(file.Path());
        EXPECT_EQ(d.Video("Format"), "H.263") << c.codec << c.size;
        EXPECT_EQ(d.Video("Width"), ProbeVideo(file.Path(), "stream=width")) << c.codec << c.size;
        EXPECT_EQ(d.Video("Height"), ProbeVideo(file.Path(), "stream=height")) << c.codec << c.size;
        const std::string sar = ProbeVideo(file.Path(), "stream=sample_aspect_ratio");
        // The probe prints a ratio and the parser a decimal. A ratio not mapped here is compared
        // as spelled and fails, so a new case may need its own mapping.
        EXPECT_EQ(d.Video("PixelAspectRatio"), sar == "12:11" ? "1.091" : sar == "1:1" ? "1.000" : sar)
            << c.codec << c.size;
        EXPECT_EQ(d.Video("Colorimetry"), "4:2:0");
    }
}

}  // namespace
