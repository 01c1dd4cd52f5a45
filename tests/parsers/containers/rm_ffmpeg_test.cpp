// RealMedia files written by ffmpeg (RealVideo 1 and 2, AC-3, AAC and RealAudio 1.0 14.4, the
// content description texts): the description agrees with ffprobe and exiftool.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;

namespace {

// Each row drives one pass of AgreesWithFfprobe. The name becomes the file name and the trace
// label, and ffmpegArgs goes unquoted into a shell command, so it must be valid shell text. The
// last three fields are expectations held here rather than taken from ffprobe. An empty format
// also makes the test expect zero streams of that kind and skip its field checks.
struct Case {
    const char* name;
    const char* ffmpegArgs;
    const char* videoFormat;  // "" when the file has no video
    const char* audioFormat;  // "" when the file has no audio
    const char* frameRate;
};

const Case kCases[] = {
    {"rv10_ac3", "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=44100 -c:v rv10 -c:a ac3",
     "RealVideo 1", "AC-3", "25.000"},
    {"rv20_real144", "-f lavfi -i testsrc=size=352x288:rate=15 -f lavfi -i sine=sample_rate=8000 -c:v rv20 -c:a real_144 -ac 1",
     "RealVideo 2", "VSELP", "15.000"},
    {"ac3_stereo", "-f lavfi -i sine=sample_rate=48000 -c:a ac3 -ac 2", "", "AC-3", ""},
    {"aac", "-f lavfi -i sine=sample_rate=44100 -c:a aac", "", "AAC", ""},
    // The header keeps the integer part of the rate; 29 stands for the NTSC rate (ffprobe
    // reads it as 29).
    {"rv10_ntsc", "-f lavfi -i testsrc=size=176x144:rate=30000/1001 -c:v rv10", "RealVideo 1", "", "29.970"},
};

// Rounds instead of truncating, because a decimal such as 1.001 has no exact binary form and its
// product can fall just under the whole number. std::stod reads the leading number and ignores
// what follows, so a trailing newline does no harm, but it throws on an empty string: a duration
// the tool did not report fails the test.
long Milliseconds(const std::string& seconds) { return std::lround(std::stod(seconds) * 1000); }

}  // namespace

TEST(RmFromFfmpeg, AgreesWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("rm_ffmpeg");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(std::string(c.name) + ".rm");
        const std::string make = std::string("ffmpeg -v error -y ") + c.ffmpegArgs + " -t 2 -f rm " + Quote(path);
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        // Not const, because operator[] inserts an empty string for a key that ffprobe did not
        // report. Such a key then compares as empty text.
        std::map<std::string, std::string> probe = Probe(path);
        const Description d = Describe(path);
        EXPECT_EQ(d.General("Format"), "RealMedia");
        EXPECT_EQ(std::stol(d.General("Duration")), Milliseconds(probe["format.duration"]));
        const bool hasVideo = *c.videoFormat != 0;
        const bool hasAudio = *c.audioFormat != 0;
        ASSERT_EQ(d.Count(Stream_Video), hasVideo ? 1u : 0u);
        ASSERT_EQ(d.Count(Stream_Audio), hasAudio ? 1u : 0u);
        const std::string v = "0.";
        // ffprobe keys start with the stream index. Video comes first when there is one, so the
        // audio of rv10_ac3 is looked up as "1.sample_rate" and that of ac3_stereo as
        // "0.sample_rate".
        const std::string a = hasVideo ? "1." : "0.";
        if (hasVideo) {
            EXPECT_EQ(d.Video("Format"), c.videoFormat);
            EXPECT_EQ(d.Video("CodecID"), probe[v + "codec_tag_string"]);
            EXPECT_EQ(d.Video("ID"), probe[v + "index"]);
            EXPECT_EQ(d.Video("Width"), probe[v + "width"]);
            EXPECT_EQ(d.Video("Height"), probe[v + "height"]);
            EXPECT_EQ(d.Video("FrameRate"), c.frameRate);
            EXPECT_EQ(d.Video("BitRate"), probe[v + "bit_rate"]);
            EXPECT_EQ(std::stol(d.Video("Duration")), Milliseconds(probe[v + "duration"]));
        }
        if (hasAudio) {
            EXPECT_EQ(d.Audio("Format"), c.audioFormat);
            EXPECT_EQ(d.Audio("CodecID"), probe[a + "codec_tag_string"]);
            EXPECT_EQ(d.Audio("ID"), probe[a + "index"]);
            EXPECT_EQ(d.Audio("SamplingRate"), probe[a + "sample_rate"]);
            EXPECT_EQ(d.Audio("Channel(s)"), probe[a + "channels"]);
            EXPECT_EQ(d.Audio("BitRate"), probe[a + "bit_rate"]);
            EXPECT_EQ(std::stol(d.Audio("Duration")), Milliseconds(probe[a + "duration"]));
        }
    }
}

TEST(RmFromFfmpeg, ContentDescriptionAgreesWithExiftool) {
    if (!HaveTool("ffmpeg") || !HaveTool("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool not installed";
    TempDir dir("rm_exif");
    const std::string path = dir.Path("texts.rm");
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=sample_rate=44100 "
                             "-t 1 -c:v rv10 -c:a ac3 -metadata title='A title' -metadata author=Someone "
                             "-metadata copyright='(c) 2026' -metadata comment='Made here' -f rm " + Quote(path);
    ASSERT_EQ(std::system(make.c_str()), 0);
    // With -n the values stay plain numbers, and the three -s leave bare values, one per line in
    // the order asked for. A tag that is absent gives no line at all and shifts the later ones up.
    const std::string exif =
        RunCommand("exiftool -n -s -s -s -Title -Author -Copyright -Comment -AvgBitrate -Duration " + Quote(path));
    const Description d = Describe(path);
    // The order must mirror the tag list of the command, with Author matched by Performer. The
    // newline after each value makes a longer value on exiftool's side a mismatch too.
    const std::string ours = d.General("Title") + "\n" + d.General("Performer") + "\n" + d.General("Copyright") + "\n" +
                             d.General("Comment") + "\n" + d.General("OverallBitRate") + "\n";
    // This has to stop the test on failure: only when the prefix matches is the rest of the output
    // sure to be the duration line, and substr throws if it starts past the end.
    ASSERT_EQ(exif.substr(0, ours.size()), ours);
    EXPECT_EQ(d.General("Title"), "A title");
    // exiftool gives the duration in seconds.
    EXPECT_EQ(Milliseconds(exif.substr(ours.size())), std::stol(d.General("Duration")));
}
