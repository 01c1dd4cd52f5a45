// ASF files written by ffmpeg (Windows Media video 7 and 8, MS MPEG-4 v3, Windows Media audio 1
// and 2, MPEG audio, audio alone): the description agrees with ffprobe, the content description
// with exiftool, and chapters give the Menu stream.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;

namespace {

struct Case {
    const char* name;
    const char* extension;
    const char* ffmpegArgs;
    const char* videoFormat;  // "" when the file has no video
    const char* audioFormat;
    const char* audioCodecId;
};

const Case kCases[] = {
    {"wmv2_wmav2", "wmv", "-c:v wmv2 -c:a wmav2", "WMV2", "WMA", "161"},
    {"wmv1_wmav1", "wmv", "-c:v wmv1 -c:a wmav1", "WMV1", "WMA", "160"},
    {"msmpeg4_mp3", "asf", "-c:v msmpeg4 -c:a libmp3lame", "MPEG-4 Visual", "MPEG Audio", "55"},
    {"wmav2_alone", "wma", "-vn -c:a wmav2", "", "WMA", "161"},
    {"mp3_alone", "asf", "-vn -c:a libmp3lame -b:a 96k", "", "MPEG Audio", "55"},
};

// Four seconds of test picture and tone (and any further inputs), coded as asked.
std::string Make(const TempDir& dir, const std::string& name, const std::string& args,
                 const std::string& moreInputs = "") {
    const std::string path = dir.Path(name);
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi "
                             "-i sine=sample_rate=44100 " + moreInputs + " -t 4 -ac 2 " + args + " " + Quote(path);
    return std::system(make.c_str()) == 0 ? path : std::string();
}

// The earliest and the latest presentation time of the first video stream's packets (ms).
std::pair<double, double> VideoTimes(const std::string& path) {
    const std::string out = RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " +
                                       Quote(path) + " | sort -g | sed -n '1p;$p'");
    const size_t line = out.find('\n');
    if (line == std::string::npos || line + 1 >= out.size()) return {0, 0};
    return {std::stod(out.substr(0, line)) * 1000, std::stod(out.substr(line + 1)) * 1000};
}

}  // namespace

TEST(WmFromFfmpeg, AgreesWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("wm_ffmpeg");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = Make(dir, std::string(c.name) + "." + c.extension, c.ffmpegArgs);
        ASSERT_FALSE(path.empty());
        std::map<std::string, std::string> probe = Probe(path);
        const Description d = Describe(path);
        EXPECT_EQ(d.General("Format"), "Windows Media");
        const bool hasVideo = *c.videoFormat != 0;
        const std::string v = probe["0.codec_type"] == "video" ? "0." : "1.";
        const std::string a = probe["0.codec_type"] == "audio" ? "0." : "1.";
        if (hasVideo) {
            ASSERT_EQ(d.Count(Stream_Video), 1u);
            EXPECT_EQ(d.Video("Format"), c.videoFormat);
            EXPECT_EQ(d.Video("CodecID"), probe[v + "codec_tag_string"]);
            EXPECT_EQ(d.Video("Width"), probe[v + "width"]);
            EXPECT_EQ(d.Video("Height"), probe[v + "height"]);
            EXPECT_EQ(probe[v + "r_frame_rate"], "25/1");
            EXPECT_EQ(d.Video("FrameRate"), "25.000");
            EXPECT_EQ(d.Video("ID"), "1");
            // ffmpeg's first picture is presented 46 ms in (after the audio's first block): the
            // stream lasts from it to the end of its last frame and holds the frames written.
            EXPECT_EQ(d.Video("FrameCount"), probe[v + "nb_read_packets"]);
            const auto [first, last] = VideoTimes(path);
            EXPECT_GT(first, 0);
            EXPECT_NEAR(std::stod(d.Video("Duration")), last - first + 40, 1.0);
            EXPECT_NE(d.General("InternetMediaType"), "audio/x-ms-wma");
        } else {
            EXPECT_EQ(d.Count(Stream_Video), 0u);
            EXPECT_EQ(d.General("InternetMediaType"), "audio/x-ms-wma");
        }
        ASSERT_EQ(d.Count(Stream_Audio), 1u);
        EXPECT_EQ(d.Audio("Format"), c.audioFormat);
        EXPECT_EQ(d.Audio("CodecID"), c.audioCodecId);
        // ffprobe writes the format tag as 0x0161.
        EXPECT_EQ(std::stoul(probe[a + "codec_tag"], nullptr, 16), std::stoul(c.audioCodecId, nullptr, 16));
        EXPECT_EQ(d.Audio("SamplingRate"), probe[a + "sample_rate"]);
        EXPECT_EQ(d.Audio("Channel(s)"), probe[a + "channels"]);
        EXPECT_EQ(d.Audio("ID"), hasVideo ? "2" : "1");
        // The play duration less the preroll.
        EXPECT_NEAR(std::stod(d.General("Duration")), std::stod(probe["format.duration"]) * 1000, 150);
        if (std::string(c.audioFormat) == "MPEG Audio") {
            // Read by the MPEG audio parser to the end of the stream.
            EXPECT_EQ(d.Audio("Format_Profile"), "Layer 3");
            EXPECT_EQ(d.Audio("BitRate_Mode"), "CBR");
            EXPECT_NEAR(std::stod(d.Audio("Duration")), std::stod(probe[a + "duration"]) * 1000, 150);
        }
    }
}

// 20 s of video: the packets are left once the frame rate is known, and the frames are those of
// the play time from the first picture on.
TEST(WmFromFfmpeg, LongFileFramesFromThePlayTime) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("wm_long");
    const std::string path = dir.Path("long.wmv");
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=44100 "
                             "-t 20 -ac 2 -c:v wmv2 -c:a wmav2 " + Quote(path);
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::map<std::string, std::string> probe = Probe(path);
    const Description d = Describe(path);
    const std::string v = probe["0.codec_type"] == "video" ? "0." : "1.";
    EXPECT_EQ(d.Video("FrameCount"), probe[v + "nb_read_packets"]);
    const auto [first, last] = VideoTimes(path);
    EXPECT_NEAR(std::stod(d.Video("Duration")), last - first + 40, 1.0);
}

TEST(WmFromFfmpeg, ContentDescriptionAgreesWithExiftool) {
    if (!HaveTool("ffmpeg") || !HaveTool("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool not installed";
    TempDir dir("wm_exif");
    const std::string path =
        Make(dir, "meta.wmv",
             "-c:v wmv2 -c:a wmav2 -metadata title=Sample -metadata author=Someone -metadata copyright=Ours "
             "-metadata comment=Remark");
    ASSERT_FALSE(path.empty());
    const std::string exif =
        RunCommand("exiftool -s -s -s -Title -Author -Copyright -Description -ImageWidth -ImageHeight " + Quote(path));
    EXPECT_EQ(exif, "Sample\nSomeone\nOurs\nRemark\n320\n240\n");
    const Description d = Describe(path);
    EXPECT_EQ(d.General("Title"), "Sample");
    EXPECT_EQ(d.General("Performer"), "Someone");
    EXPECT_EQ(d.General("Copyright"), "Ours");
    EXPECT_EQ(d.General("Description"), "Remark");
    EXPECT_EQ(d.Video("Width"), "320");
    EXPECT_EQ(d.Video("Height"), "240");
    EXPECT_EQ(d.Count(Stream_Menu), 0u);
}

TEST(WmFromFfmpeg, ChaptersGiveAMenuStream) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("wm_chapters");
    const std::string chapters = dir.Path("chapters.txt");
    std::ofstream(chapters) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=4000\ntitle=Two\n";
    const std::string path =
        Make(dir, "chapters.wmv", "-map 0 -map 1 -map_chapters 2 -c:v wmv2 -c:a wmav2", "-i " + Quote(chapters));
    ASSERT_FALSE(path.empty());
    const std::string listed = RunCommand("ffprobe -v error -show_chapters -of csv " + Quote(path));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2);
    const Description d = Describe(path);
    EXPECT_EQ(d.Count(Stream_Menu), 1u);
    EXPECT_EQ(d.Count(Stream_Video), 1u);
    EXPECT_EQ(d.Count(Stream_Audio), 1u);
}
