// Flash Video files written by ffmpeg with every video codec id and sound format it can put
// in FLV: the description agrees with ffprobe (and exiftool for the onMetaData values).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;

namespace {

struct Case {
    const char* name;
    const char* ffmpegArgs;  // codecs and rates
    const char* videoFormat;  // "" when the file has no video
    const char* videoCodecId;
    const char* audioFormat;
    const char* audioCodecId;
};

const Case kCases[] = {
    {"sorenson_mp3", "-c:v flv -c:a libmp3lame -ar 44100", "Sorenson Spark", "2", "MPEG Audio", "2"},
    // VBR MP3: onMetaData gives the audio a rate of 0, the video its own.
    {"sorenson_mp3_vbr", "-c:v flv -c:a libmp3lame -q:a 2 -ar 44100", "Sorenson Spark", "2", "MPEG Audio", "2"},
    {"screen_adpcm", "-c:v flashsv -c:a adpcm_swf -ar 22050", "Screen video", "3", "ADPCM", "1"},
    {"screen2_pcm", "-c:v flashsv2 -c:a pcm_s16le -ar 44100", "Screen video 2", "6", "PCM", "3"},
    {"avc_aac", "-c:v libx264 -c:a aac -ar 44100", "AVC", "7", "AAC", "10"},
    {"nelly16", "-vn -c:a nellymoser -ar 16000", "", "", "Nellymoser", "4"},
    {"nelly8", "-vn -c:a nellymoser -ar 8000", "", "", "Nellymoser", "5"},
    {"nelly", "-vn -c:a nellymoser -ar 22050", "", "", "Nellymoser", "6"},
    {"alaw", "-vn -c:a pcm_alaw -ar 8000", "", "", "ADPCM", "7"},
    {"mulaw", "-vn -c:a pcm_mulaw -ar 8000", "", "", "ADPCM", "8"},
    {"speex", "-vn -c:a libspeex -ar 16000", "", "", "Speex", "11"},
};

// A stream's time as ffprobe's packets give it (ms): from the earliest to the end of the
// latest, a packet lasting its own duration or else one frame of the given rate.
double PacketSpan(const std::string& path, const char* stream, double frameMs) {
    const std::string out = RunCommand(std::string("ffprobe -v error -select_streams ") + stream +
                                       " -show_entries packet=pts_time,duration_time -of csv=p=0 " + Quote(path));
    double first = 1e300, last = -1e300, lastDuration = frameMs;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        const double pts = std::stod(line) * 1000;
        const size_t comma = line.find(',');
        const std::string duration = comma == std::string::npos ? "N/A" : line.substr(comma + 1);
        first = std::min(first, pts);
        if (pts >= last) {
            last = pts;
            lastDuration = duration.rfind("N/A", 0) == 0 ? frameMs : std::stod(duration) * 1000;
        }
    }
    return last - first + lastDuration;
}

}  // namespace

TEST(FlvFromFfmpeg, AgreesWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("flv_ffmpeg");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(std::string(c.name) + ".flv");
        const std::string make = std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi ") +
                                 "-i sine=sample_rate=44100 -t 2 -ac 1 " + c.ffmpegArgs + " -flvflags add_keyframe_index " +
                                 Quote(path);
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        std::map<std::string, std::string> probe = Probe(path);
        const Description d = Describe(path);
        EXPECT_EQ(d.General("Format"), "Flash Video");
        const bool hasVideo = *c.videoFormat != 0;
        const std::string v = probe["0.codec_type"] == "video" ? "0." : "1.";
        const std::string a = probe["0.codec_type"] == "audio" ? "0." : "1.";
        if (hasVideo) {
            ASSERT_EQ(d.Count(Stream_Video), 1u);
            EXPECT_EQ(d.Video("Format"), c.videoFormat);
            EXPECT_EQ(d.Video("CodecID"), c.videoCodecId);
            EXPECT_EQ(d.Video("Width"), probe[v + "width"]);
            EXPECT_EQ(d.Video("Height"), probe[v + "height"]);
            EXPECT_EQ(d.Video("FrameRate"), "25.000");
            EXPECT_EQ(d.Video("FrameRate_Mode"), "CFR");
            // From the first frame (25 ms in, after the audio's first) to the end of the last,
            // and the frames the file holds.
            EXPECT_NEAR(std::stod(d.Video("Duration")), PacketSpan(path, "v", 40), 1);
            EXPECT_EQ(d.Video("FrameCount"), probe[v + "nb_read_packets"]);
        } else {
            EXPECT_EQ(d.Count(Stream_Video), 0u);
        }
        ASSERT_EQ(d.Count(Stream_Audio), 1u);
        EXPECT_EQ(d.Audio("Format"), c.audioFormat);
        EXPECT_EQ(d.Audio("CodecID"), c.audioCodecId);
        EXPECT_EQ(d.Audio("SamplingRate"), probe[a + "sample_rate"]);
        EXPECT_EQ(d.Audio("Channel(s)"), probe[a + "channels"]);
        EXPECT_FALSE(d.Audio("Duration").empty());
        EXPECT_EQ(d.General("Encoded_Application"), probe["format.tags.encoder"]);
        // The file's rate is its size over its duration, whatever rates onMetaData gives.
        const double overall = std::stod(d.General("OverallBitRate"));
        EXPECT_NEAR(overall, std::stod(probe["format.bit_rate"]), 0.03 * overall);
    }
}

TEST(FlvFromFfmpeg, MetaDataAgreesWithExiftool) {
    if (!HaveTool("ffmpeg") || !HaveTool("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool not installed";
    TempDir dir("flv_exif");
    const std::string path = dir.Path("meta.flv");
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -t 1 -c:v flv "
                             "-metadata title=Sample -metadata artist=Someone " + Quote(path);
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string exif = RunCommand("exiftool -s -s -s -ImageWidth -ImageHeight -FrameRate -Title " + Quote(path));
    const Description d = Describe(path);
    EXPECT_EQ(exif, "176\n144\n25\nSample\n");
    EXPECT_EQ(d.Video("Width"), "176");
    EXPECT_EQ(d.Video("Height"), "144");
    EXPECT_EQ(d.General("title"), "Sample");
    EXPECT_EQ(d.General("artist"), "Someone");
}

// A file cut inside its first video tag: only onMetaData tells the duration and the frame
// rate, as ffprobe and exiftool report them.
TEST(FlvFromFfmpeg, CutFileTakesDurationAndFrameRateFromMetaData) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("flv_cut");
    const std::string whole = dir.Path("whole.flv");
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine -t 4 "
                             "-c:v libx264 -c:a aac " + Quote(whole);
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "this ffmpeg has no libx264";
    const std::string cut = dir.Path("cut.flv");
    ASSERT_EQ(std::system(("head -c 2000 " + Quote(whole) + " > " + Quote(cut)).c_str()), 0);
    std::map<std::string, std::string> probe = Probe(cut);
    const Description d = Describe(cut);
    ASSERT_EQ(d.Count(Stream_Video), 1u);
    EXPECT_NEAR(std::stod(d.General("Duration")), std::stod(probe["format.duration"]) * 1000, 1);
    EXPECT_EQ(d.Video("FrameRate"), "25.000");
    if (HaveTool("exiftool")) {
        EXPECT_EQ(RunCommand("exiftool -s -s -s -FrameRate " + Quote(cut)), "25\n");
    }
}
