// Ogg files written by ffmpeg with Vorbis, Theora, FLAC, Speex and Opus: every logical stream
// is found with its codec, as ffprobe sees them; Opus durations (48 kHz granules) agree with
// ffprobe, also on a file long enough that the end is reached by a jump.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/parsers/containers/engine_description.h"
#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;

namespace {

struct Case {
    const char* name;
    const char* args;
    const char* video;  // "" when none
    const char* audio;
    double seconds;
};

const Case kCases[] = {
    {"vorbis", "-vn -c:a libvorbis", "", "Vorbis", 3},
    {"flac", "-vn -c:a flac", "", "FLAC", 3},
    {"speex", "-vn -c:a libspeex -ar 16000", "", "Speex", 3},
    {"opus", "-vn -c:a libopus", "", "Opus", 3},
    {"opus_long", "-vn -c:a libopus -b:a 96k", "", "Opus", 60},
    {"theora_vorbis", "-c:v libtheora -c:a libvorbis", "Theora", "Vorbis", 2},
};

std::string CodecName(const std::string& ffprobeName) {
    if (ffprobeName == "vorbis") return "Vorbis";
    if (ffprobeName == "flac") return "FLAC";
    if (ffprobeName == "speex") return "Speex";
    if (ffprobeName == "opus") return "Opus";
    if (ffprobeName == "theora") return "Theora";
    return ffprobeName;
}

}  // namespace

TEST(OggFromFfmpeg, StreamsAndOpusDurationsAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("ogg_ffmpeg");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(std::string(c.name) + ".ogg");
        const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                                 "sine=sample_rate=48000 -t " + std::to_string(c.seconds) + " " + c.args + " " +
                                 Quote(path);
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        std::map<std::string, std::string> probe = Probe(path);
        const Description d = Describe(path);
        EXPECT_EQ(d.General("Format"), "OGG");
        const bool hasVideo = *c.video != 0;
        EXPECT_EQ(d.Count(Stream_Video), hasVideo ? 1u : 0u);
        ASSERT_EQ(d.Count(Stream_Audio), 1u);
        EXPECT_EQ(d.General("InternetMediaType"), hasVideo ? "" : "audio/ogg");
        for (int s = 0; s < 2; ++s) {
            const std::string prefix = std::to_string(s) + ".";
            if (probe[prefix + "codec_type"] == "video") {
                EXPECT_EQ(d.Video("Format"), CodecName(probe[prefix + "codec_name"]));
            }
            if (probe[prefix + "codec_type"] == "audio") {
                EXPECT_EQ(d.Audio("Format"), CodecName(probe[prefix + "codec_name"]));
            }
        }
        EXPECT_EQ(d.Audio("Format"), c.audio);
        if (hasVideo) {
            EXPECT_EQ(d.Video("Format"), c.video);
        }
        // Each logical stream carries its serial number.
        EXPECT_FALSE(d.Audio("ID").empty());
        if (std::string(c.audio) == "Opus") {
            EXPECT_NEAR(std::stod(d.Audio("Duration")), std::stod(probe["format.duration"]) * 1000, 1);
        }
    }
}

// Theora's last granule position counts the frames (key frame number and frames since it):
// the video lasts as long as ffprobe says, also in a file whose middle is not read or whose
// positions start at 1 s, and the Vorbis beside it as long as its last granule of samples.
TEST(OggFromFfmpeg, TheoraAndVorbisDurationsFromTheLastGranules) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("ogg_theora");
    const struct {
        const char* name;
        const char* args;
        bool vorbis;
    } cases[] = {
        {"theora", "-s 640x480 -t 7 -c:v libtheora -q:v 8 -an", false},
        {"theora_short", "-t 3 -c:v libtheora -an", false},
        {"theora_vorbis", "-t 3 -c:v libtheora -c:a libvorbis", true},
        // Granule positions from 1 s on, as in a piece cut from a longer file.
        {"theora_from_1s", "-t 1 -c:v libtheora -an -output_ts_offset 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(std::string(c.name) + ".ogg");
        const std::string make = std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                                             "sine=sample_rate=44100 ") + c.args + " " + Quote(path);
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        std::map<std::string, std::string> probe = Probe(path);
        const Description d = Describe(path);
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        for (int s = 0; s < 2; ++s) {
            const std::string prefix = std::to_string(s) + ".";
            const std::string kind = probe[prefix + "codec_type"];
            if (kind.empty()) continue;
            const double expected = std::stod(probe[prefix + "duration"]) * 1000;
            const std::string ours = kind == "video" ? d.Video("Duration") : d.Audio("Duration");
            ASSERT_FALSE(ours.empty()) << kind;
            EXPECT_NEAR(std::stod(ours), expected, 1) << kind;
            if (kind == "video") {
                EXPECT_EQ(d.Video("FrameCount"), std::to_string(std::lround(expected * 25 / 1000)));
            }
        }
        EXPECT_NEAR(std::stod(d.General("Duration")), std::stod(probe["format.duration"]) * 1000, 1);
        EXPECT_EQ(d.Count(Stream_Audio), c.vorbis ? 1u : 0u);
    }
}

// A piece cut from a longer file keeps the granule positions it had there: its streams last
// from their first sample or frame (the first page's position less what its packets decode),
// as ffprobe says, at a quick parse too. A piece whose positions start below what its first
// packets decode counts from 0.
TEST(OggFromFfmpeg, CutPiecesLastFromTheirStart) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("ogg_cut");
    const struct {
        const char* name;
        const char* source;  // the file the piece is cut from
        const char* cut;
    } cases[] = {
        {"vorbis", "-f lavfi -i sine=sample_rate=44100:duration=10 -c:a libvorbis", "-ss 3 -copyts"},
        // Blocks of both sizes, the first packet of the piece a short one.
        {"vorbis_clicks",
         "-f lavfi -i \"aevalsrc='if(lt(mod(t,0.05),0.005),random(0)*2-1,0.01*sin(2*PI*440*t))':s=44100:d=6\" "
         "-c:a libvorbis",
         "-ss 2.2 -copyts"},
        // Stereo at a high quality (codebooks with empty runs of lengths), long enough for a
        // jump to the end.
        {"vorbis_long",
         "-f lavfi -i sine=frequency=300:sample_rate=48000:duration=60 -f lavfi -i anoisesrc=d=60:r=48000:a=0.3 "
         "-filter_complex amerge=inputs=2 -c:a libvorbis -q:a 8",
         "-ss 17.3 -copyts"},
        {"theora_vorbis",
         "-f lavfi -i testsrc=duration=8:size=160x120:rate=25 -f lavfi -i sine=sample_rate=44100:duration=8 "
         "-c:v libtheora -c:a libvorbis",
         "-ss 3.1 -copyts"},
        {"vorbis_from_0", "-f lavfi -i sine=sample_rate=44100:duration=10 -c:a libvorbis", "-ss 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.Path(std::string(c.name) + "_source.ogg");
        const std::string path = dir.Path(std::string(c.name) + ".ogg");
        const std::string make = std::string("ffmpeg -v error -y ") + c.source + " " + Quote(source) +
                                 " && ffmpeg -v error -y " + c.cut + " -i " + Quote(source) + " -c copy " + Quote(path);
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        std::map<std::string, std::string> probe = Probe(path);
        for (const char* speed : {"0.5", "1.000"}) {
            SCOPED_TRACE(speed);
            EngineDescription::Described d(path, speed);
            for (int s = 0; s < 2; ++s) {
                const std::string prefix = std::to_string(s) + ".";
                const std::string kind = probe[prefix + "codec_type"];
                if (kind.empty()) continue;
                const std::string ours = kind == "video" ? d.Video("Duration") : d.Audio("Duration");
                ASSERT_FALSE(ours.empty()) << kind;
                EXPECT_NEAR(std::stod(ours), std::stod(probe[prefix + "duration"]) * 1000, 1) << kind;
            }
        }
    }
}

// Bytes between two pages (a damaged copy, a writer's padding) after the first page, the
// headers' page or a page of audio, of a Vorbis file and of a Theora and Vorbis one: each page
// whose checksum holds is read, so every stream is found and lasts as long as ffprobe says.
TEST(OggFromFfmpeg, JunkBetweenPages) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("ogg_junk");
    const struct {
        const char* name;
        const char* args;
        size_t streams;
    } sources[] = {
        {"vorbis", "-vn -t 2.741 -ac 2 -c:a libvorbis", 1},
        {"theora_vorbis", "-t 2 -c:v libtheora -c:a libvorbis", 2},
    };
    const std::string junks[] = {std::string("\0junk\x11\x22\x33\x44\x55", 10), std::string(10, '\0')};
    for (const auto& source : sources) {
        const std::string path = dir.Path(std::string(source.name) + ".ogg");
        const std::string make = std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                                             "sine=sample_rate=48000 ") + source.args + " " + Quote(path);
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<size_t> pages;
        for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 4)) pages.push_back(at);
        ASSERT_GE(pages.size(), 4u);
        for (size_t page : {size_t(1), size_t(2), pages.size() / 2}) {
            for (const std::string& junk : junks) {
                SCOPED_TRACE(std::string(source.name) + " before page " + std::to_string(page) + (junk[1] ? ", junk" : ", zeros"));
                const std::string damaged = dir.Path("junk.ogg");
                std::ofstream(damaged, std::ios::binary) << bytes.substr(0, pages[page]) << junk << bytes.substr(pages[page]);
                std::map<std::string, std::string> probe = Probe(damaged);
                const Description d = Describe(damaged);
                EXPECT_EQ(d.General("Format"), "OGG");
                ASSERT_EQ(d.Count(Stream_Audio), 1u);
                EXPECT_EQ(d.Count(Stream_Video), source.streams - 1);
                const std::string a = probe["0.codec_type"] == "audio" ? "0." : "1.";
                EXPECT_EQ(d.Audio("Format"), CodecName(probe[a + "codec_name"]));
                EXPECT_EQ(d.Audio("SamplingRate"), probe[a + "sample_rate"]);
                EXPECT_EQ(d.Audio("Channel(s)"), probe[a + "channels"]);
                EXPECT_NEAR(std::stod(d.Audio("Duration")), std::stod(probe[a + "duration"]) * 1000, 1);
            }
        }
    }
}
