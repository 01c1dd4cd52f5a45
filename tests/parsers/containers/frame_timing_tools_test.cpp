// Frame counts, frame rates, durations and overall bit rates of Matroska, Flash Video and MP4
// files whose frames do not all last one period of a rate, against ffprobe: ffmpeg's files (AVC
// whose stream promises no fixed rate, a track behind an empty edit, a first frame held ten
// times longer than the others) and the real files of other projects.
#include <cmath>

#include "tests/fixtures/peer_samples.h"
#include "tests/parsers/containers/mk_test_support.h"

using namespace MkTest;

namespace {

bool HaveFfmpeg() { return HaveTool("ffmpeg") && HaveTool("ffprobe"); }

std::string Probe(const std::string& path, const char* entry, const char* stream = "v:0") {
    std::string out = Shell("ffprobe -v error -count_packets -select_streams " + std::string(stream) + " -show_entries " +
                            entry + " -of default=nw=1:nk=1 '" + path + "' 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

double Number(const std::string& text) { return text.empty() ? -1 : std::stod(text); }

// ffprobe's "a/b" rate as a number.
double Rate(const std::string& fraction) {
    const size_t slash = fraction.find('/');
    if (slash == std::string::npos) return Number(fraction);
    return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

// 30 frames at 30 fps by x264, whose stream ticks at 1/1200 s without promising a fixed rate
// (fixed_frame_rate_flag 0): the tick bounds the rate at 600 fps.
std::string BoundedAvc(Folder& folder, const char* name, const char* more = "") {
    const std::string path = folder.Path(name);
    const std::string command = "ffmpeg -nostdin -v quiet -y -f lavfi -i testsrc=size=64x48:rate=30 -frames:v 30 "
                                "-c:v libx264 -enc_time_base 1:600 -pix_fmt yuv420p " + std::string(more) + " '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

}  // namespace

// The tick of an AVC stream that promises no fixed rate is a bound, no frame rate: the block or
// tag times give the rate, and every counted block is a frame. mkvmerge's remux of a track that
// starts at 100 ms keeps no AVC bound either way, and its Segment ends one frame early.
TEST(FrameTimingTools, AvcRateBoundInMatroskaAndFlashVideo) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const std::string flv = BoundedAvc(folder, "bound.flv");
    const std::string mkv = BoundedAvc(folder, "bound.mkv", "-output_ts_offset 0.1");
    if (flv.empty() || mkv.empty()) GTEST_SKIP() << "this ffmpeg lacks libx264";
    std::vector<std::string> paths = {flv, mkv};
    if (HaveTool("mkvmerge")) {
        const std::string remuxed = folder.Path("remuxed.mkv");
        ASSERT_EQ(std::system(("mkvmerge -q -o '" + remuxed + "' '" + mkv + "'").c_str()), 0);
        paths.push_back(remuxed);
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        for (const char* speed : {"0.5", "1.000"}) {
            SCOPED_TRACE(speed);
            Described d(path, speed);
            EXPECT_EQ(d.Video("FrameRate"), "30.000");
            EXPECT_EQ(d.Video("FrameRate_Original"), "");
            EXPECT_EQ(d.Video("FrameCount"), Probe(path, "stream=nb_read_packets"));
            EXPECT_NEAR(Number(d.Video("Duration")), 1000, 1);
        }
    }
}

// An MP4 track behind a 10 s empty edit lasts its 4 s, delayed 10 s, in a file of 14 s; a
// slow-motion recording's first frame held for 29,281 of 90,000 ticks and six more of 3,000
// is variable at its mean rate. The overall bit rate is the file's over ffprobe's duration.
TEST(FrameTimingTools, Mpeg4EmptyEditAndHeldFirstFrame) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const struct {
        const char* name;
        const char* args;
        const char* mode;
    } cases[] = {
        {"edit.mp4", "-f lavfi -i testsrc=size=64x48:rate=25 -t 4 -c:v libx264 -pix_fmt yuv420p -output_ts_offset 10",
         "CFR"},
        {"held.mp4",
         "-f lavfi -i testsrc=size=64x48:rate=30 -frames:v 7 -vf \"settb=1/90000,setpts='if(eq(N,0),0,29281+(N-1)*3000)'\" "
         "-fps_mode passthrough -enc_time_base 1:90000 -c:v libx264 -bf 0 -pix_fmt yuv420p -video_track_timescale 90000",
         "VFR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(c.name);
        if (std::system(("ffmpeg -nostdin -v quiet -y " + std::string(c.args) + " '" + path + "'").c_str()) != 0)
            continue;  // an encoder or option this ffmpeg lacks
        Described d(path);
        EXPECT_NEAR(Number(d.Video("Duration")), Number(Probe(path, "stream=duration")) * 1000, 1);
        EXPECT_NEAR(Number(d.Video("Delay")), Number(Probe(path, "stream=start_time")) * 1000, 1);
        EXPECT_NEAR(Number(d.General("Duration")), Number(Probe(path, "format=duration")) * 1000, 1);
        EXPECT_NEAR(Number(d.General("OverallBitRate")), Number(Probe(path, "format=bit_rate")), Number(Probe(path, "format=bit_rate")) / 100);
        EXPECT_EQ(d.Video("FrameRate_Mode"), c.mode);
        EXPECT_NEAR(Number(d.Video("FrameRate")), Rate(Probe(path, "stream=avg_frame_rate")), 0.001);
        EXPECT_EQ(d.Video("FrameCount"), Probe(path, "stream=nb_read_packets"));
    }
}

// The real files of other projects (../shared/samples/peers): ffprobe's packets, durations and
// bit rates. A value given as a number is compared within its tolerance.
TEST(FrameTimingTools, PeerFilesAgreeWithFfprobe) {
    struct Expected {
        StreamKind Kind;
        const char* Field;
        const char* Value;
        double Tolerance;  // < 0: the text exactly
    };
    struct PeerFile {
        const char* Name;
        std::vector<Expected> Fields;
    };
    constexpr StreamKind G = Stream_General, V = Stream_Video;
    const std::vector<PeerFile> files = {
        // 36 VP8 blocks at irregular times from 7 ms, the track's DefaultDuration 1/30 s, the
        // Segment 4,244 ms.
        {"filetype/fixture-null.webm",
         {{V, "FrameCount", "36", -1}, {V, "FrameRate", "30.000", -1}, {V, "FrameRate_Mode", "VFR", -1},
          {V, "Duration", "4237", -1}, {G, "OverallBitRate", "646857", 50}}},
        // One video block of a 42 ms DefaultDuration beside the audio.
        {"filetype/fixture.webm", {{V, "FrameCount", "1", -1}, {V, "Duration", "42", -1}}},
        {"filetype/fixture.mkv", {{V, "FrameCount", "1", -1}, {V, "Duration", "42", -1}}},
        // The first 100 KiB of an 18-minute file: 37 whole AVC blocks, the 38th cut.
        {"filetype/fixture2.mkv", {{V, "FrameCount", "37", -1}, {G, "Duration", "1132048", -1}}},
        // 25 tags over 717 ms (ffprobe), 729 ms with the mean step after the last tag.
        {"filetype/fixture.flv",
         {{V, "FrameCount", "25", -1}, {V, "FrameRate", "60.000", -1}, {G, "OverallBitRate", "70259", 1500}}},
    };
    const fs::path peers = QuillonFixtures::PeerSamplesFolder();
    if (!fs::is_directory(peers)) GTEST_SKIP() << "no peer samples at " << peers;
    QuillonFixtures::ForEachPeerFile(files, [](const PeerFile& file, const fs::path& path) {
        for (const char* speed : {"0.5", "1.000"}) {
            SCOPED_TRACE(speed);
            Described d(path.string(), speed);
            for (const Expected& e : file.Fields) {
                const std::string value = d.Field(e.Kind, 0, e.Field);
                if (e.Tolerance < 0) {
                    EXPECT_EQ(value, e.Value) << e.Field;
                } else {
                    EXPECT_NEAR(Number(value), std::stod(e.Value), e.Tolerance) << e.Field;
                }
            }
        }
    });
}
