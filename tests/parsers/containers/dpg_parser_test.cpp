// The DPG parser: hand-built files from ffmpeg's MPEG audio and MPEG-1 video, checked
// against ffprobe on the elementary streams, and the header checks.
#include <gtest/gtest.h>

#include "parsers/audio/file_mpega.h"
#include "parsers/containers/file_dpg.h"
#include "tests/fixtures/handheld_writer.h"
#include "tests/parsers/containers/recording_parser.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

namespace {

// Registered while statics are initialised, so it is in place before the tests run. GoogleTest
// takes ownership of the object, and the pointer exists only to give the call a place at namespace
// scope.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

using QuillonFixtures::DpgLayout;

// The layout is taken by value and its frame count and rate are always overwritten by the
// arguments, so callers set only the other fields in it. The rate is in 1/256 frames per second:
// 24 << 8 = 0x1800 stands for 24.000.
Bytes DpgFile(const Bytes& audio, const Bytes& video, uint32_t frames, uint32_t rate256, DpgLayout layout = {}) {
    layout.frameCount = frames;
    layout.frameRate256 = rate256;
    return QuillonFixtures::WriteDpg(audio, video, layout);
}

// MPEG-1 layer 2 frames of our own, 128 kbit/s at 32 kHz, stereo.
Bytes Layer2Frames(size_t count) {
    // After the sync bits come MPEG-1, layer 2 and no CRC. In 0x88 the upper four bits (8) select
    // 128 kbit/s and the next two (binary 10) 32 kHz, without padding; 0x04 leaves the channel
    // mode at stereo.
    const uint8_t header[4] = {0xFF, 0xFD, 0x88, 0x04};
    // The length is 144 * 128000 / 32000 = 576 bytes. The filler 0x55 never has two set bits in a
    // row, so no false sync word can appear inside a frame.
    Bytes frame(MpegAudioFrameLengthAt(header), 0x55);
    std::copy(header, header + 4, frame.begin());
    Bytes out;
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

}  // namespace

// Both blocks are 400 zero bytes without any audio sync word, so the fields checked here can come
// only from the header.
TEST(DpgParser, HeaderChecks) {
    const Bytes block(400, 0);
    // Reads of 11 bytes spread the header over several buffers, so it has to be put together
    // before it can be parsed.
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

    // A rate of 0 (below one frame per second) is no rate.
    DpgLayout noRates;
    noRates.samplingRate = 0;
    // 0xFF is 255/256 of a frame per second, just under one. The frame count does not depend on
    // the rate and is still reported.
    auto zero = AudioTest::ParseFile(new File_Dpg(), DpgFile(block, block, 48, 0xFF, noRates));
    ASSERT_TRUE(zero->Accepted());
    EXPECT_EQ(zero->Field(Stream_Video, "FrameRate"), "");
    EXPECT_EQ(zero->Field(Stream_Video, "FrameCount"), "48");
    EXPECT_EQ(zero->Audio("SamplingRate"), "");

    DpgLayout nonzero;
    // This header field has to be 0; any other value makes the parser reject the file.
    nonzero.zero = 1;
    EXPECT_FALSE(AudioTest::ParseFile(new File_Dpg(), DpgFile(block, block, 48, 0x1800, nonzero))->Accepted());
    Bytes other = DpgFile(block, block, 48, 0x1800);
    // Changes the fourth byte of the signature, which alone is enough for a rejection.
    other[3] = '1';
    EXPECT_FALSE(AudioTest::ParseFile(new File_Dpg(), other)->Accepted());
    // Both lengths end inside the header: 20 bytes stop just before the block offsets and sizes,
    // 30 bytes in the middle of them. No video stream may come from a partial header, whether it
    // arrives in pieces of 3 bytes or in one read.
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
    // Bytes 20 to 35 are the four 32-bit offsets and sizes of the two blocks. All become
    // 0xFFFFFFFF, which is the 4294967295 expected below as the audio size.
    for (int i = 20; i < 36; ++i) huge[i] = 0xFF;
    auto far = AudioTest::ParseFile(new File_Dpg(), huge, {100});
    ASSERT_TRUE(far->Accepted());
    EXPECT_EQ(far->Audio("StreamSize"), "4294967295");
}

// The same two elementary streams are wrapped first as ffmpeg wrote them and read through the
// engine, then in several layouts and read sizes through the parser alone.
TEST(DpgParser, FfmpegBlocksAgainstFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    TempFile mp2("a.mp2"), m1v("v.m1v"), dpg("f.dpg");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=32000 -t 1 -ac 2 -c:a mp2 -b:a 128k -f mp2 '" +
                       mp2.Path() + "'"));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=256x192:rate=24 -t 1 -c:v mpeg1video -f mpeg1video '" + m1v.Path() + "'"));
    const Bytes audio = ReadBytes(mp2.Path()), video = ReadBytes(m1v.Path());
    // The frame count written here must match the video: one second at 24 frames per second gives
    // 24.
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
        // The audio parser's result has to be merged into the stream made from the header, not
        // added as a second one.
        EXPECT_EQ(run->Count(Stream_Audio), 1u) << c.what;
        EXPECT_EQ(run->Count(Stream_Video), 1u) << c.what;
    }
}

// The video block goes to the parser registered as "Mpegv" once the audio block was accepted:
// only its own bytes, from its start, and its description replaces the header's.
TEST(DpgParser, VideoBlockToItsParser) {
    ScopedRecorder recorder(u"Mpegv");
    const Bytes audio = Layer2Frames(20);
    Bytes video(5000);
    // Since 7 is odd, the values repeat only after 256 bytes (1, 8, 15, ...). A feed starting up
    // to 255 bytes off therefore differs from the block.
    for (size_t i = 0; i < video.size(); ++i) video[i] = static_cast<uint8_t>(i * 7 + 1);
    DpgLayout videoFirst, gap;
    videoFirst.videoFirst = true;
    gap.gap = 3000;
    const struct {
        const char* what;
        DpgLayout layout;
        std::vector<size_t> chunks;
        // With small reads the test asks only for a correct beginning of the block, not for all
        // 5000 bytes.
        bool wholeBlock;  // the first buffer holds the whole video block
    } cases[] = {
        {"audio first, whole file", {}, {}, true},
        {"video first, whole file", videoFirst, {}, true},
        {"audio first, small reads", {}, {1000}, false},
        {"video first, small reads", videoFirst, {777}, false},
        {"gap, uneven reads", gap, AudioTest::RandomChunks(3, 2000), false},
    };
    for (const auto& c : cases) {
        // The recorded feeds are shared by all runs, so they are emptied before each parse;
        // otherwise the count of one below would include earlier cases.
        RecordingParser::Feeds().clear();
        auto run = AudioTest::ParseFile(new File_Dpg(), DpgFile(audio, video, 48, 0x1800, c.layout), c.chunks);
        ASSERT_TRUE(run->Accepted()) << c.what;
        EXPECT_EQ(run->Audio("Format"), "MPEG Audio") << c.what;
        EXPECT_EQ(run->Audio("BitRate"), "128000") << c.what;
        EXPECT_EQ(run->Field(Stream_Video, "Format"), "Recorded") << c.what;
        EXPECT_EQ(run->Field(Stream_Video, "FrameRate"), "24.000") << c.what;
        ASSERT_EQ(RecordingParser::Feeds().size(), 1u) << c.what;
        const Bytes fed = recorder.AllBytes();
        // An empty recording would pass the comparison below without proving anything.
        ASSERT_FALSE(fed.empty()) << c.what;
        // Must come before the comparison, which walks the length of the recording and would read
        // past the end of the video block if that were longer.
        ASSERT_LE(fed.size(), video.size()) << c.what;
        EXPECT_TRUE(std::equal(fed.begin(), fed.end(), video.begin())) << c.what;
        if (c.wholeBlock) {
            EXPECT_EQ(fed.size(), video.size()) << c.what;
        }
    }
    // An audio block that never gives MPEG audio does not hide the video block.
    RecordingParser::Feeds().clear();
    // 3000 zero bytes hold no sync word, so the audio parser never accepts. The video block must
    // still reach its parser, which shows in the recorder's format name.
    auto run = AudioTest::ParseFile(new File_Dpg(), DpgFile(Bytes(3000, 0), video, 48, 0x1800), {500});
    EXPECT_EQ(run->Audio("Format"), "");
    EXPECT_EQ(run->Field(Stream_Video, "Format"), "Recorded");
}
