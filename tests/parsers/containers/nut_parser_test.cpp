// The NUT parser: files are recognised by their identification string; DV inside a NUT
// file from ffmpeg gives the rows of the raw DV.
#include <gtest/gtest.h>

#include <cstring>

#include "parsers/containers/file_nut.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

namespace {

// The initialiser runs before main, so the environment is registered before the tests start;
// GoogleTest owns the object from then on, so it must not be deleted here.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

Bytes NutStart(size_t extra) {
    const char id[] = "nut/multimedia container";
    // sizeof counts the terminator too: 24 characters and the zero make 25 bytes.
    Bytes b(id, id + sizeof(id));  // with its zero byte
    b.resize(b.size() + extra, 0x5A);
    return b;
}

}  // namespace

TEST(NutParser, IdentificationString) {
    struct Case {
        const char* what;
        Bytes data;
        bool accepted;
    };
    Bytes noZero = NutStart(8);
    // The characters take indexes 0 to 23, so index 24 is the zero byte.
    noZero[24] = 'x';
    Bytes otherText = NutStart(8);
    otherText[0] = 'N';
    Bytes cut = NutStart(0);
    cut.resize(20);
    const Case cases[] = {
        {"identification and zero byte", NutStart(100), true},
        {"identification alone", NutStart(0), true},
        {"no zero byte after it", noZero, false},
        {"another text", otherText, false},
        {"cut inside the identification", cut, false},
    };
    for (const Case& c : cases) {
        // Size 0 becomes an empty list of chunk sizes, not a list holding 0; the verdict must be
        // the same for each size.
        for (size_t chunk : {size_t(0), size_t(1), size_t(7)}) {
            auto run = AudioTest::ParseFile(new File_Nut(), c.data, chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            EXPECT_EQ(run->Accepted(), c.accepted) << c.what << ", chunk " << chunk;
            EXPECT_EQ(run->General("Format"), c.accepted ? "Nut" : "") << c.what << ", chunk " << chunk;
        }
    }
}

TEST(NutParser, EngineNamesTheFile) {
    TempFile file("plain.nut");
    // Unlike the test above, no parser is named here: the engine gets only a path.
    WriteBytes(file.Path(), NutStart(1000));
    Described d(file.Path());
    EXPECT_EQ(d.General("Format"), "Nut");
}

// ffmpeg's NUT files, checked against ffprobe; the DV inside gives the rows of the raw DV.
TEST(NutParser, FfmpegFiles) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    TempFile pcm("pcm.nut");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 -c:a pcm_s16le -f nut '" + pcm.Path() + "'"));
    // Confirms that ffmpeg really wrote NUT before our own answer is judged.
    EXPECT_EQ(RunCommand("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 '" + pcm.Path() + "'"), "nut");
    Described d(pcm.Path());
    EXPECT_EQ(d.General("Format"), "Nut");

#ifdef QUILLON_BINARY
    TempFile nut("dv.nut"), raw("dv.dv");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -c:v dvvideo -pix_fmt yuv420p -f nut '" +
                       nut.Path() + "'"));
    // Stream copy takes the DV out without encoding it again, so both files hold the same frames.
    ASSERT_TRUE(Ffmpeg("-i '" + nut.Path() + "' -c copy -f rawvideo '" + raw.Path() + "'"));
    // 0.4 s at 25 frames per second is 10 frames.
    EXPECT_EQ(Probe(nut.Path(), "stream=nb_read_packets", "v:0"), "10");
    const std::string rows = Rows(raw.Path());
    // Frame 9, the last, starts at 9 * 40 ms = 360 ms. Without this check, two empty outputs would
    // pass the comparison below.
    EXPECT_NE(rows.find("       9\t00:00:00.360"), std::string::npos) << rows;
    EXPECT_EQ(Rows(nut.Path()), rows);
#endif
}
