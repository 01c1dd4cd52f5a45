// The DPG parser: hand-built files from ffmpeg's MPEG audio and MPEG-1 video, checked
// against ffprobe, and the header checks.
#include <gtest/gtest.h>

#include "parsers/containers/file_dpg.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

Bytes DpgFile(const Bytes& audio, const Bytes& video, uint32_t frames, uint32_t rate256, uint32_t zero = 0) {
    Bytes b = {'D', 'P', 'G', '0'};
    const uint32_t audioStart = 36;
    const uint32_t videoStart = audioStart + static_cast<uint32_t>(audio.size());
    for (uint32_t v : {frames, rate256, 32000u, zero, audioStart, static_cast<uint32_t>(audio.size()), videoStart,
                       static_cast<uint32_t>(video.size())})
        PutLe32(b, v);
    b.insert(b.end(), audio.begin(), audio.end());
    b.insert(b.end(), video.begin(), video.end());
    return b;
}

}  // namespace

TEST(DpgParser, HeaderChecks) {
    const Bytes block(400, 0);
    auto run = AudioTest::ParseFile(new File_Dpg(), DpgFile(block, block, 48, 0x1800), {11});
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->General("Format"), "DPG");
    EXPECT_EQ(run->Field(Stream_Video, "FrameRate"), "24.000");
    EXPECT_EQ(run->Field(Stream_Video, "FrameCount"), "48");
    EXPECT_EQ(run->Field(Stream_Video, "StreamSize"), "400");
    EXPECT_EQ(run->Audio("SamplingRate"), "32000");
    EXPECT_EQ(run->Audio("StreamSize"), "400");

    auto nonzero = AudioTest::ParseFile(new File_Dpg(), DpgFile(block, block, 48, 0x1800, 1));
    EXPECT_FALSE(nonzero->Accepted());
    Bytes other = DpgFile(block, block, 48, 0x1800);
    other[3] = '1';
    EXPECT_FALSE(AudioTest::ParseFile(new File_Dpg(), other)->Accepted());
    Bytes cut = DpgFile(block, block, 48, 0x1800);
    cut.resize(30);
    EXPECT_EQ(AudioTest::ParseFile(new File_Dpg(), cut)->Count(Stream_Video), 0u);
}

TEST(DpgParser, FfmpegBlocksAgainstFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    TempFile mp2("a.mp2"), m1v("v.m1v"), dpg("f.dpg");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=32000 -t 1 -ac 2 -c:a mp2 -b:a 128k -f mp2 '" +
                       mp2.Path() + "'"));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=256x192:rate=24 -t 1 -c:v mpeg1video -f mpeg1video '" + m1v.Path() + "'"));
    const Bytes audio = ReadBytes(mp2.Path()), video = ReadBytes(m1v.Path());
    WriteBytes(dpg.Path(), DpgFile(audio, video, 24, 24 << 8));
    Described d(dpg.Path());
    EXPECT_EQ(d.General("Format"), "DPG");
    EXPECT_EQ(d.Audio("Format"), "MPEG Audio");
    EXPECT_EQ(d.Audio("Format_Profile"), "Layer 2");
    EXPECT_EQ(d.Audio("SamplingRate"), Probe(mp2.Path(), "stream=sample_rate"));
    EXPECT_EQ(d.Audio("Channel(s)"), Probe(mp2.Path(), "stream=channels"));
    EXPECT_EQ(d.Audio("BitRate"), Probe(mp2.Path(), "stream=bit_rate"));
    EXPECT_EQ(d.Audio("StreamSize"), std::to_string(audio.size()));
    EXPECT_EQ(d.Video("FrameRate"), "24.000");
    EXPECT_EQ(d.Video("FrameCount"), Probe(m1v.Path(), "stream=nb_read_packets", "v:0"));
    EXPECT_EQ(d.Video("StreamSize"), std::to_string(video.size()));
}
