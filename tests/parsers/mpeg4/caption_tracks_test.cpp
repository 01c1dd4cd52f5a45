// QuickTime caption tracks: a CEA-608 track ("c608", samples of "cdat" atoms) and a CEA-708
// track ("c708", caption distribution packets behind a "ccdp" atom header) become one Text
// stream per caption channel or service, marked as Final Cut captions.
#include "tests/parsers/captions/caption_test_support.h"
#include "tests/parsers/mpeg4/mpeg4_test_support.h"

using namespace Mpeg4Test;

namespace {

// Checks the Text streams that come out of QuickTime caption tracks. The c608 tests write an SCC
// file and let ffmpeg mux it, while the c708 tests build caption packets and wrap them with
// CaptionMovie and MakeMov. Each movie is then opened through Described and its fields are
// compared with ffprobe or with fixed values. An expected ID is the track number, followed by a
// dash and the channel or service if one was found. ffprobe may print the track number in
// hexadecimal, so "0x2" is turned into "2" here and other text passes unchanged.
std::string Hex(const std::string& ffprobeId) {
    return ffprobeId.rfind("0x", 0) == 0 ? std::to_string(std::stoul(ffprobeId.substr(2), nullptr, 16)) : ffprobeId;
}

// A movie with one DV video track and one closed-caption track of these samples.
MovDesc CaptionMovie(const char* fourCc, std::vector<std::vector<uint8_t>> samples) {
    // The sample count is read here, before samples is moved from further down.
    MovDesc desc = DvMovie(static_cast<size_t>(samples.size()), {});
    MovTrackDesc captions;
    captions.handler = "clcp";
    captions.fourCc = fourCc;
    captions.timeScale = 25;
    captions.samples = std::move(samples);
    // The captions come after the video track, which is why the c708 tests expect IDs that start
    // with 2.
    desc.tracks.push_back(std::move(captions));
    return desc;
}

}  // namespace

TEST(Mpeg4CaptionTracks, C608TrackMuxedByFfmpegAgreesWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    const TempFolder dir("mpeg4_c608");
    const fs::path scc = dir / "captions.scc";
    const fs::path mov = dir / "captions.mov";
    {
        // The inner block closes the stream, so the text is on disk before ffmpeg reads it.
        std::ofstream out(scc, std::ios::binary);
        out << "Scenarist_SCC V1.0\r\n\r\n00:00:00:00\t9420 9420 c8e9 942f 942f\r\n\r\n00:00:02:00\t942c 942c\r\n";
    }
    // The two -map options put the video first and the captions second, hence index 1 in the Probe
    // calls below.
    if (!Ffmpeg("-f lavfi -i color=c=black:s=320x240:r=25:d=3 -i '" + scc.string() +
                "' -map 0 -map 1 -c:v mpeg4 -c:s copy '" + mov.string() + "'")) {
        GTEST_SKIP() << "this ffmpeg cannot mux SCC into QuickTime";
    }
    Described d(mov);
    ASSERT_TRUE(d.Opened);
    ASSERT_EQ(Probe(mov, 1, "codec_name"), "eia_608");
    ASSERT_EQ(d.Count(Stream_Text), 1u);
    EXPECT_EQ(d.Field(Stream_Text, 0, "CodecID"), Probe(mov, 1, "codec_tag_string"));
    EXPECT_EQ(d.Field(Stream_Text, 0, "Format"), "EIA-608");
    // The track's ID, then the channel the decoder found.
    EXPECT_EQ(d.Field(Stream_Text, 0, "ID"), Hex(Probe(mov, 1, "id")) + "-CC1");
    EXPECT_EQ(d.Field(Stream_Text, 0, "MuxingMode"), "Final Cut");
    const double duration = std::stod(Probe(mov, 1, "duration"));
    // ffprobe gives seconds and the field holds whole milliseconds; the cast cuts any fraction, so
    // 2.5 becomes "2500".
    EXPECT_EQ(d.Field(Stream_Text, 0, "Duration"), std::to_string(static_cast<int>(duration * 1000)));
}

// A track whose samples open three channels of field 1: one stream for each.
TEST(Mpeg4CaptionTracks, C608TrackReportsEveryChannelItCarries) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const TempFolder dir("mpeg4_c608_channels");
    const fs::path scc = dir / "captions.scc";
    const fs::path mov = dir / "captions.mov";
    {
        std::ofstream out(scc, std::ios::binary);
        out << "Scenarist_SCC V1.0\r\n\r\n"
               "00:00:00:00\t9420 9420 c8e9 942f 942f\r\n\r\n"   // CC1: pop-on "Hi"
               "00:00:01:00\t1c20 1c20 c8e9 1c2f 1c2f\r\n\r\n"   // CC2
               "00:00:02:00\t942a 942a c8e9\r\n\r\n"             // T1: text restart, "Hi"
               "00:00:03:00\t942c 942c\r\n";
    }
    if (!Ffmpeg("-f lavfi -i color=c=black:s=320x240:r=25:d=4 -i '" + scc.string() +
                "' -map 0 -map 1 -c:v mpeg4 -c:s copy '" + mov.string() + "'")) {
        GTEST_SKIP() << "this ffmpeg cannot mux SCC into QuickTime";
    }
    Described d(mov);
    ASSERT_TRUE(d.Opened);
    ASSERT_EQ(d.Count(Stream_Text), 3u);
    std::vector<std::string> ids;
    for (uint64_t t = 0; t < 3; ++t) {
        EXPECT_EQ(d.Field(Stream_Text, t, "Format"), "EIA-608");
        EXPECT_EQ(d.Field(Stream_Text, t, "MuxingMode"), "Final Cut");
        ids.push_back(d.Field(Stream_Text, t, "ID"));
    }
    // The caption track's number is derived from the video's: with two tracks, it is the one that
    // the video doesn't have.
    const std::string track = d.Field(Stream_Video, 0, "ID") == "1" ? "2" : "1";
    // Comparing whole vectors checks the order of the streams too, not just which channels were
    // found.
    EXPECT_EQ(ids, (std::vector<std::string>{track + "-CC1", track + "-CC2", track + "-T1"}));
}

TEST(Mpeg4CaptionTracks, C708TrackOfCaptionDistributionPackets) {
    using namespace CaptionTest;
    std::vector<std::vector<uint8_t>> samples;
    // Each pair becomes a sample of its own. The leading 0 marks field 1 and yields CC1; the same
    // pairs sent with 1, for field 2, yield CC3.
    for (const auto& pair : OpeningPairs()) samples.push_back(Cdp({{0, pair.first, pair.second}}, true));
    for (const auto& pair : OpeningPairs()) samples.push_back(Cdp({{1, pair.first, pair.second}}, true));
    // Adds a CEA-708 service to the same track, so one track yields streams of two formats.
    // Service 1 has the plain number as its suffix, giving "2-1".
    samples.push_back(Cdp(Dtvcc(DtvccPacket(ServiceBlock(1, WindowWithText("ok")))), true));
    const TempFolder dir("mpeg4_c708");
    const fs::path mov = dir / "c708.mov";
    WriteFile(mov, MakeMov(CaptionMovie("c708", samples)));
    Described d(mov);
    ASSERT_TRUE(d.Opened);
    ASSERT_EQ(d.Count(Stream_Text), 3u);
    const std::vector<std::string> ids = {"2-CC1", "2-CC3", "2-1"};
    const std::vector<std::string> formats = {"EIA-608", "EIA-608", "EIA-708"};
    for (uint64_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(d.Field(Stream_Text, t, "ID"), ids[t]);
        EXPECT_EQ(d.Field(Stream_Text, t, "Format"), formats[t]);
        EXPECT_EQ(d.Field(Stream_Text, t, "MuxingMode"), "Final Cut / CDP");
        EXPECT_EQ(d.Field(Stream_Text, t, "CodecID"), "c708");
    }
}

TEST(Mpeg4CaptionTracks, ACaptionTrackWithoutCaptionsKeepsItsStream) {
    const TempFolder dir("mpeg4_c708empty");
    const fs::path mov = dir / "empty.mov";
    // 0x80 0x80 is the CEA-608 null pair, zero bytes with their odd parity bit, so the packet is
    // valid but opens no channel.
    WriteFile(mov, MakeMov(CaptionMovie("c708", {CaptionTest::Cdp({{0, 0x80, 0x80}}, true)})));
    Described d(mov);
    ASSERT_TRUE(d.Opened);
    ASSERT_EQ(d.Count(Stream_Text), 1u);
    // With no channel found, the ID is the bare track number, without a dash and suffix.
    EXPECT_EQ(d.Field(Stream_Text, 0, "ID"), "2");
    EXPECT_EQ(d.Field(Stream_Text, 0, "CodecID"), "c708");
}
