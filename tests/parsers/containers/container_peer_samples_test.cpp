// The AVI, Matroska, ASF, Ogg, MPEG video and program stream parsers on real files of other
// projects (../shared/samples/peers): each file with the fields the independent readers give
// for it. Formats and codec ids are ffprobe's codec and tag names in ours, sizes, rates and
// counts ffprobe's (exiftool's where ffprobe cannot read the file), durations ffprobe's format
// duration in milliseconds (for the Matroska header-only file mkvmerge's segment duration).
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/parsers/containers/engine_description.h"
#include "tests/fixtures/peer_samples.h"

using namespace EngineDescription;
namespace fs = std::filesystem;

namespace {

struct Expected {
    StreamKind Kind;
    const char* Field;
    const char* Value;
};

struct PeerFile {
    const char* Name;  // under ../shared/samples/peers
    std::vector<Expected> Fields;
};

constexpr StreamKind G = Stream_General, V = Stream_Video, A = Stream_Audio;

const std::vector<PeerFile> kPeerFiles = {
    // AVI: Motion JPEG and PCM of a camera (exiftool: 25.00 s, 600 frames at 24 fps).
    {"exiftool/Pentax.avi",
     {{G, "Format", "AVI"}, {G, "Duration", "25000"}, {V, "Format", "JPEG"}, {V, "CodecID", "MJPG"}, {V, "Width", "1280"},
      {V, "Height", "720"}, {V, "FrameRate", "24.000"}, {V, "FrameCount", "600"}, {A, "Format", "PCM"},
      {A, "SamplingRate", "32000"}, {A, "Channel(s)", "1"}}},
    {"small/AudioVideoInterleave.avi",
     {{G, "Format", "AVI"}, {V, "Format", "MPEG-4 Visual"}, {V, "CodecID", "FMP4"}, {V, "Width", "1"}, {V, "Height", "1"},
      {V, "FrameRate", "100.000"}}},
    // Matroska: the first 507 bytes of a file, its headers only (mkvmerge: 148608 ms, 40 ms
    // frames; exiftool: 704 x 576, 48000 Hz, 2 channels).
    {"exiftool/Matroska.mkv",
     {{G, "Format", "Matroska"}, {G, "Duration", "148608"}, {V, "Format", "AVC"}, {V, "CodecID", "V_MPEG4/ISO/AVC"},
      {V, "Width", "704"}, {V, "Height", "576"}, {V, "FrameRate", "25.000"}, {A, "Format", "MPEG Audio"},
      {A, "CodecID", "A_MPEG/L3"}, {A, "SamplingRate", "48000"}, {A, "Channel(s)", "2"}}},
    {"small/webm.webm",
     {{G, "Format", "WebM"}, {G, "Duration", "1000"}, {V, "Format", "VP8"}, {V, "CodecID", "V_VP8"}, {V, "Width", "8"},
      {V, "Height", "8"}}},
    // MPEG audio in laced blocks, its first frame LAME's Info frame (ffprobe: 17 packets of
    // 7104 bytes together, 0.444 s).
    {"taglib/no-tags.mka",
     {{G, "Format", "Matroska"}, {G, "Duration", "444"}, {A, "Format", "MPEG Audio"}, {A, "CodecID", "A_MPEG/L3"},
      {A, "SamplingRate", "44100"}, {A, "Channel(s)", "2"}, {A, "FrameCount", "17"}, {A, "Duration", "444"},
      {A, "StreamSize", "7104"}}},
    // ASF: Windows Media Audio 2, its duration the play time less the preroll (ffprobe 3.712 s).
    {"mutagen/silence-1.wma",
     {{G, "Format", "Windows Media"}, {G, "Duration", "3712"}, {A, "Format", "WMA"}, {A, "CodecID", "161"},
      {A, "Duration", "3712"}, {A, "BitRate", "64008"}, {A, "SamplingRate", "48000"}, {A, "Channel(s)", "2"}}},
    // Ogg: durations from the last granule position.
    {"mutagen/multipage-setup.ogg",
     {{G, "Format", "OGG"}, {G, "Duration", "4129"}, {A, "Format", "Vorbis"}, {A, "Duration", "4129"},
      {A, "SamplingRate", "44100"}, {A, "Channel(s)", "2"}}},
    {"taglib/test.ogg",
     {{G, "Format", "OGG"}, {A, "Format", "Vorbis"}, {A, "Duration", "3685"}, {A, "SamplingRate", "44100"},
      {A, "Channel(s)", "2"}}},
    // ffprobe reads neither of these two (a page with a wrong checksum, a damaged header):
    // exiftool gives the rates and sizes.
    {"taglib/lowercase-fields.ogg",
     {{G, "Format", "OGG"}, {A, "Format", "Vorbis"}, {A, "SamplingRate", "44100"}, {A, "Channel(s)", "2"}}},
    {"mutagen/sample_bitrate.oggtheora",
     {{G, "Format", "OGG"}, {V, "Format", "Theora"}, {V, "Width", "720"}, {V, "Height", "576"}, {V, "FrameRate", "29.970"},
      {V, "Duration", ""}}},  // its headers only: no frame, no duration
    {"mutagen/empty.oggflac",
     {{G, "Format", "OGG"}, {A, "Format", "FLAC"}, {A, "Duration", "3685"}, {A, "SamplingRate", "44100"}}},
    {"mutagen/multiplexed.spx", {{G, "Format", "OGG"}, {A, "Format", "Speex"}, {A, "SamplingRate", "44100"}, {A, "Channel(s)", "2"}}},
    {"filetype/fixture.ogg", {{G, "Format", "OGG"}, {A, "Format", "Vorbis"}, {A, "SamplingRate", "44100"}, {A, "Channel(s)", "2"}}},
    {"filetype/fixture.oga", {{G, "Format", "OGG"}, {A, "Format", "FLAC"}, {A, "SamplingRate", "16000"}, {A, "Channel(s)", "1"}}},
    // ASF of MPEG-4 (DIV3) video whose frames are stored also in compressed payloads: ffprobe
    // counts 153 packets.
    {"filetype/fixture.asf",
     {{G, "Format", "Windows Media"}, {V, "FrameCount", "153"}, {V, "Width", "160"}, {V, "Height", "120"},
      {A, "Format", "WMA"}, {A, "SamplingRate", "8000"}, {A, "Channel(s)", "1"}}},
    // MPEG-1 video: 19 pictures whose headers carry extra information, after one sequence
    // header; a program stream whose video is one picture of one slice, to the end.
    {"filetype/fixture.mpg",
     {{G, "Format", "MPEG Video"}, {V, "Format", "MPEG Video"}, {V, "FrameCount", "19"}, {V, "Width", "160"},
      {V, "Height", "120"}}},
    {"filetype/fixture.ps.mpg",
     {{G, "Format", "MPEG-PS"}, {V, "Format", "MPEG Video"}, {V, "FrameCount", "1"}, {V, "Width", "640"},
      {V, "Height", "356"}, {V, "FrameRate", "25.000"}, {A, "Format", "MPEG Audio"}, {A, "FrameCount", "3"},
      {A, "SamplingRate", "48000"}}},
};

}  // namespace

TEST(ContainerPeerSamples, FieldsAgreeWithFfprobeExiftoolAndMkvmerge) {
    const fs::path peers = QuillonFixtures::PeerSamplesFolder();
    if (!fs::is_directory(peers)) GTEST_SKIP() << "no peer samples at " << peers;
    QuillonFixtures::ForEachPeerFile(kPeerFiles, [](const PeerFile& file, const fs::path& path) {
        Described d(path.string());
        for (const Expected& e : file.Fields) {
            EXPECT_EQ(d.Field(e.Kind, e.Field), e.Value) << "stream kind " << e.Kind << " " << e.Field;
        }
    });
}
