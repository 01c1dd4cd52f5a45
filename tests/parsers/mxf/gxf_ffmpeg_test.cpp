// GXF files written by ffmpeg from DV (PAL and NTSC DV25, DV50) with mono PCM tracks and a
// time-code track: the description agrees with ffprobe, the time code gives the delay, and
// quillon lists the same frame rows as on the DV the file was made from.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;

namespace {

struct Made {
    std::string Dv;
    std::string Gxf;
};

// DV from ffmpeg's encoder, then the same frames copied into GXF, the stereo sound split into
// two mono tracks (GXF carries mono tracks only).
Made MakeWithFfmpeg(const TempDir& dir, const std::string& name, const std::string& size, const std::string& rate,
                    const std::string& pixelFormat, const std::string& timeCode) {
    Made made{dir.Path(name + ".dv"), dir.Path(name + ".gxf")};
    const std::string encode = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=" + rate +
                               " -f lavfi -i sine=sample_rate=48000 -t 1 -c:v dvvideo -pix_fmt " + pixelFormat +
                               " -c:a pcm_s16le -ac 2 -f dv " + Quote(made.Dv);
    const std::string wrap = "ffmpeg -v error -y -i " + Quote(made.Dv) +
                             " -filter_complex '[0:a]channelsplit=channel_layout=stereo[l][r]' -map 0:v -map '[l]' "
                             "-map '[r]' -c:v copy -c:a pcm_s16le" +
                             (timeCode.empty() ? "" : " -timecode " + timeCode) + " -f gxf " + Quote(made.Gxf);
    if (std::system(encode.c_str()) != 0 || std::system(wrap.c_str()) != 0) made.Gxf.clear();
    return made;
}

// Milliseconds of a time code "hh:mm:ss:ff" at a frame rate.
uint64_t TimeCodeMs(const std::string& tc, double rate) {
    const int h = std::stoi(tc.substr(0, 2)), m = std::stoi(tc.substr(3, 2)), s = std::stoi(tc.substr(6, 2)),
              f = std::stoi(tc.substr(9, 2));
    return ((h * 60ull + m) * 60 + s) * 1000 + static_cast<uint64_t>(std::floor(f * 1000 / rate + 0.5));
}

struct Case {
    const char* name;
    const char* size;
    const char* rate;
    const char* pixelFormat;
    const char* timeCode;
    double frameRate;
    const char* commercialHint;  // "" for DV25
};

const Case kCases[] = {
    {"pal_dv25", "720x576", "25", "yuv420p", "10:00:00:24", 25.0, ""},
    {"ntsc_dv25", "720x480", "30000/1001", "yuv411p", "01:02:03:04", 29.97, ""},
    {"pal_dv50", "720x576", "25", "yuv422p", "", 25.0, "50"},
};

}  // namespace

TEST(GxfFromFfmpeg, AgreesWithFfprobeAndListsTheRowsOfTheDv) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("gxf_ffmpeg");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Made made = MakeWithFfmpeg(dir, c.name, c.size, c.rate, c.pixelFormat, c.timeCode);
        ASSERT_FALSE(made.Gxf.empty()) << "ffmpeg failed";
        std::map<std::string, std::string> probe = Probe(made.Gxf);
        ASSERT_EQ(probe["0.codec_name"], "dvvideo");

        const Description d = Describe(made.Gxf);
        EXPECT_EQ(d.General("Format"), "GXF");
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        EXPECT_EQ(d.Video("Format"), "DV");
        EXPECT_EQ(d.Video("Width"), probe["0.width"]);
        EXPECT_EQ(d.Video("Height"), probe["0.height"]);
        EXPECT_NEAR(std::stod(d.Video("FrameRate")), c.frameRate, 0.01);
        // The frame count and duration of the map's field range.
        EXPECT_EQ(d.Video("FrameCount"), probe["0.nb_read_packets"]);
        const double probeDuration = std::stod(probe["format.duration"]) * 1000;
        EXPECT_NEAR(std::stod(d.Video("Duration")), probeDuration, 1000 / c.frameRate);
        EXPECT_EQ(d.Video("ID"), "0");

        // The sound inside the DV frames first, as the same essence in MXF shows it: its own
        // streams, named after the video track.
        const std::string mxf = dir.Path(std::string(c.name) + ".mxf");
        ASSERT_EQ(std::system(("ffmpeg -v error -y -i " + Quote(made.Dv) + " -c copy -f mxf " + Quote(mxf)).c_str()), 0);
        const Description m = Describe(mxf);
        size_t inner = 0;
        while (inner < m.Count(Stream_Audio) && m.Audio("MuxingMode", inner) == "DV") ++inner;
        ASSERT_NE(inner, 0u);
        ASSERT_EQ(d.Count(Stream_Audio), inner + 2);
        for (size_t a = 0; a < inner; ++a) {
            EXPECT_EQ(d.Audio("MuxingMode", a), "DV");
            EXPECT_EQ(d.Audio("ID", a), "0-" + std::to_string(a));
            EXPECT_EQ(m.Audio("ID", a), m.Video("ID") + "-" + std::to_string(a));
            for (const char* field : {"Format", "Channel(s)", "SamplingRate", "BitDepth", "Duration"})
                EXPECT_EQ(d.Audio(field, a), m.Audio(field, a)) << field;
        }
        // Then the two mono PCM tracks, one stream each.
        for (size_t a = 0; a < 2; ++a) {
            const std::string p = std::to_string(a + 1) + ".";
            EXPECT_EQ(probe[p + "codec_name"], "pcm_s16le");
            EXPECT_EQ(d.Audio("Format", inner + a), "PCM");
            EXPECT_EQ(d.Audio("Channel(s)", inner + a), probe[p + "channels"]);
            EXPECT_EQ(d.Audio("SamplingRate", inner + a), probe[p + "sample_rate"]);
            EXPECT_EQ(d.Audio("BitDepth", inner + a), probe[p + "bits_per_sample"]);
            EXPECT_EQ(d.Audio("BitRate", inner + a), probe[p + "bit_rate"]);
            EXPECT_EQ(d.Audio("ID", inner + a), std::to_string(a + 1));
        }
        EXPECT_NE(d.Audio("Title", inner).find(".A0"), std::string::npos);

        // The time code of the time-code track is the delay of every stream.
        const std::string tc = probe["format.tags.timecode"];
        ASSERT_EQ(tc.size(), 11u);
        const std::string delay = std::to_string(TimeCodeMs(tc, c.frameRate));
        EXPECT_EQ(d.Video("Delay"), delay);
        EXPECT_EQ(d.Video("Delay_Source"), "Container");
        EXPECT_EQ(d.Audio("Delay", 1), delay);

        // The same frames as the DV: the same rows.
        const std::vector<std::string> gxfRows = FrameRows(QuillonRows(made.Gxf));
        EXPECT_EQ(gxfRows.size(), std::stoul(probe["0.nb_read_packets"]));
        EXPECT_EQ(gxfRows, FrameRows(QuillonRows(made.Dv)));
    }
}

TEST(GxfFromFfmpeg, MonoTracksMergeByNameWhenAsked) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir("gxf_merge");
    const Made made = MakeWithFfmpeg(dir, "merge", "720x576", "25", "yuv420p", "");
    ASSERT_FALSE(made.Gxf.empty());
    const Description d = Describe(made.Gxf, {{u"File_Audio_MergeMonoStreams", u"1"}});
    // The DV frames' own sound, then the two tracks as one stream.
    ASSERT_EQ(d.Count(Stream_Audio), 2u);
    EXPECT_EQ(d.Audio("MuxingMode"), "DV");
    EXPECT_EQ(d.Audio("Channel(s)", 1), "2");
    EXPECT_EQ(d.Audio("BitRate", 1), "1536000");
    EXPECT_EQ(d.Audio("Title", 1).substr(d.Audio("Title", 1).size() - 3), "/ES");
    EXPECT_EQ(d.Audio("ID", 1), "1");
}

TEST(GxfFromFfmpeg, MpegVideoTrackKeepsTheContainersStream) {
    // Whether or not an MPEG video parser is built, the track is a video stream with the
    // map's frame count.
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("gxf_mpeg2");
    const std::string gxf = dir.Path("m2.gxf");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 1 -c:v mpeg2video "
                           "-pix_fmt yuv420p -f gxf " + Quote(gxf)).c_str()), 0);
    std::map<std::string, std::string> probe = Probe(gxf);
    const Description d = Describe(gxf);
    EXPECT_EQ(d.General("Format"), "GXF");
    ASSERT_EQ(d.Count(Stream_Video), 1u);
    EXPECT_EQ(d.Video("Format"), "MPEG Video");
    EXPECT_EQ(d.Video("FrameCount"), probe["0.nb_read_packets"]);
    EXPECT_EQ(d.Video("Duration"), "1000");
    EXPECT_EQ(d.Video("Delay"), "0");
}
