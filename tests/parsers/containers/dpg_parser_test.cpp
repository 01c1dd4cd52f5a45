// The DPG parser: hand-built files from ffmpeg's MPEG audio and MPEG-1 video, checked
// against ffprobe on the elementary streams, and the header checks.
#include <gtest/gtest.h>

#include "parsers/containers/file_dpg.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

struct DpgLayout {
    uint32_t gap = 0;           // bytes between the header and the first block
    bool videoFirst = false;    // the video block before the audio block
    uint32_t zero = 0;          // the u32 that must be 0
    uint32_t audioSizeExtra = 0;  // added to the audio size the header gives
};

Bytes DpgFile(const Bytes& audio, const Bytes& video, uint32_t frames, uint32_t rate256, const DpgLayout& layout = {}) {
    Bytes b = {'D', 'P', 'G', '0'};
    const uint32_t first = 36 + layout.gap;
    const uint32_t audioStart = layout.videoFirst ? first + static_cast<uint32_t>(video.size()) : first;
    const uint32_t videoStart = layout.videoFirst ? first : first + static_cast<uint32_t>(audio.size());
    for (uint32_t v : {frames, rate256, 32000u, layout.zero, audioStart,
                       static_cast<uint32_t>(audio.size()) + layout.audioSizeExtra, videoStart,
                       static_cast<uint32_t>(video.size())})
        PutLe32(b, v);
    b.resize(first, 0xFF);  // a gap that looks like the start of an MPEG audio header
    const Bytes& one = layout.videoFirst ? video : audio;
    const Bytes& two = layout.videoFirst ? audio : video;
    b.insert(b.end(), one.begin(), one.end());
    b.insert(b.end(), two.begin(), two.end());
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
    // Blocks the audio parser never accepts keep the header values.
    EXPECT_EQ(run->Audio("Format"), "");

    DpgLayout nonzero;
    nonzero.zero = 1;
    EXPECT_FALSE(AudioTest::ParseFile(new File_Dpg(), DpgFile(block, block, 48, 0x1800, nonzero))->Accepted());
    Bytes other = DpgFile(block, block, 48, 0x1800);
    other[3] = '1';
    EXPECT_FALSE(AudioTest::ParseFile(new File_Dpg(), other)->Accepted());
    for (size_t size : {size_t(20), size_t(30)}) {
        Bytes cut = DpgFile(block, block, 48, 0x1800);
        cut.resize(size);
        for (size_t chunk : {size_t(3), size_t(64)}) {
            auto c = AudioTest::ParseFile(new File_Dpg(), cut, {chunk});
            EXPECT_EQ(c->Count(Stream_Video), 0u) << size << " bytes, chunk " << chunk;
        }
    }
    // Blocks said to reach far past the end of the file: the header values, nothing more.
    Bytes huge = DpgFile(block, block, 48, 0x1800);
    for (int i = 20; i < 36; ++i) huge[i] = 0xFF;
    auto far = AudioTest::ParseFile(new File_Dpg(), huge, {100});
    ASSERT_TRUE(far->Accepted());
    EXPECT_EQ(far->Audio("StreamSize"), "4294967295");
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

    // Other layouts and other read sizes find the same audio block.
    struct Case {
        const char* what;
        DpgLayout layout;
        std::vector<size_t> chunks;
    };
    DpgLayout gap, videoFirst, gapVideoFirst, longer;
    gap.gap = 1000;
    videoFirst.videoFirst = true;
    gapVideoFirst.gap = 77;
    gapVideoFirst.videoFirst = true;
    longer.audioSizeExtra = 1u << 30;  // the block is cut by the video block's bytes
    const Case cases[] = {
        {"whole file at once", {}, {}},
        {"small reads", {}, {100}},
        {"uneven reads", {}, AudioTest::RandomChunks(7, 3000)},
        {"gap before the audio", gap, {512}},
        {"video block first", videoFirst, {}},
        {"video block first, small reads", gapVideoFirst, {333}},
        {"audio size beyond the file", longer, {4096}},
    };
    for (const Case& c : cases) {
        auto run = AudioTest::ParseFile(new File_Dpg(), DpgFile(audio, video, 24, 24 << 8, c.layout), c.chunks);
        ASSERT_TRUE(run->Accepted()) << c.what;
        EXPECT_EQ(run->Audio("Format"), "MPEG Audio") << c.what;
        EXPECT_EQ(run->Audio("Format_Profile"), "Layer 2") << c.what;
        EXPECT_EQ(run->Audio("Channel(s)"), "2") << c.what;
        EXPECT_EQ(run->Audio("BitRate"), "128000") << c.what;
        EXPECT_EQ(run->Audio("SamplingRate"), "32000") << c.what;
        EXPECT_EQ(run->Count(Stream_Audio), 1u) << c.what;
        EXPECT_EQ(run->Count(Stream_Video), 1u) << c.what;
    }
}
