// The QuickTime/MPEG-4 parser on real files of other projects (../shared/samples/peers), each
// with the fields ffprobe (-count_packets) and exiftool (MajorBrand) give for it; and the same
// rules on movies of our own writer and of ffmpeg: file brands, sample tables with a sample
// of no length, FLAC rates above 65535 Hz, AMR channels.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "mpeg4_test_support.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/peer_samples.h"

using namespace Mpeg4Test;

namespace {

struct Expected {
    int Kind;
    uint64_t Stream;
    const char* Field;
    const char* Value;
};

struct PeerFile {
    const char* Name;  // under ../shared/samples/peers
    std::vector<Expected> Fields;
};

constexpr int G = Stream_General, V = Stream_Video, A = Stream_Audio;

// Frame counts are ffprobe's packet counts, frame rates its average frame rate to three
// decimals, brands exiftool's MajorBrand. A brand the brand table does not know is still an
// MPEG-4 file.
const std::vector<PeerFile> kPeerFiles = {
    // 297 samples, the last of no length, and an edit list that only delays the track.
    {"mp4parse/bipbop_nonfragment_header.mp4",
     {{G, 0, "Format", "MPEG-4"}, {G, 0, "CodecID", "iso5"}, {V, 0, "FrameCount", "297"}, {V, 0, "FrameRate", "30.173"},
      {A, 0, "SamplingRate", "22050"}, {A, 0, "Channel(s)", "2"}, {A, 0, "FrameCount", "216"}}},
    {"mp4parse/no_timescale.mp4",
     {{G, 0, "Format", "MPEG-4"}, {G, 0, "CodecID", "iso5"}, {V, 0, "FrameCount", "182"}, {V, 0, "FrameRate", "30.120"}}},
    {"mp4parse/white.mp4", {{G, 0, "CodecID", "mp42"}, {V, 0, "FrameCount", "300"}, {V, 0, "FrameRate", "30.000"}}},
    {"mp4parse/zero_empty_stsc.mp4",
     {{V, 0, "FrameCount", "1040"}, {V, 0, "FrameRate", "25.000"}, {A, 0, "SamplingRate", "48000"},
      {A, 0, "Channel(s)", "2"}, {A, 0, "FrameCount", "1952"}}},
    // AMR is mono whatever the sample entry's channel count says, and its bit depth is the
    // band's (13 narrow, 14 wide), not the entry's fixed 16.
    {"mp4parse/amr_wb_1f.3gp",
     {{G, 0, "Format", "MPEG-4"}, {G, 0, "CodecID", "3gp4"}, {A, 0, "Format", "AMR"}, {A, 0, "SamplingRate", "16000"},
      {A, 0, "Channel(s)", "1"}, {A, 0, "FrameCount", "1"}, {A, 0, "BitDepth", "14"}}},
    {"filetype/fixture.3gp",
     {{G, 0, "Format", "MPEG-4"}, {A, 0, "Format", "AMR"}, {A, 0, "Format_Profile", "Narrow band"},
      {A, 0, "SamplingRate", "8000"}, {A, 0, "Channel(s)", "1"}, {A, 0, "FrameCount", "279"}, {A, 0, "BitDepth", "13"},
      {V, 0, "FrameCount", "166"}}},
    {"filetype/fixture2.3gp",
     {{A, 0, "Format", "AMR"}, {A, 0, "SamplingRate", "8000"}, {A, 0, "FrameCount", "97"}, {A, 0, "BitDepth", "13"},
      {V, 0, "FrameCount", "97"}}},
    {"mp4parse/loop_forever.avif", {{G, 0, "Format", "MPEG-4"}, {G, 0, "CodecID", "avis"}}},
    {"mp4parse/unknown_mdat_in_oversized_meta.avif", {{G, 0, "Format", "MPEG-4"}, {G, 0, "CodecID", "aOis"}}},
    {"mp4parse/valid-avif-colr-rICC.avif", {{G, 0, "Format", "MPEG-4"}, {G, 0, "CodecID", "avif"}}},
    {"mp4ff/init1.cmfv", {{G, 0, "Format", "MPEG-4"}, {G, 0, "CodecID", "cmfc"}}},
    {"mp4ff/complseg-1.0001.mp4",
     {{G, 0, "Format", "MPEG-4"}, {G, 0, "CodecID", "dash"}, {V, 0, "FrameCount", "120"}, {V, 0, "FrameRate", "23.976"}}},
    {"mp4ff/opus.mp4",
     {{G, 0, "Format", "MPEG-4"}, {G, 0, "CodecID", "iso6"}, {A, 0, "SamplingRate", "48000"}, {A, 0, "Channel(s)", "2"},
      {A, 0, "FrameCount", "50"}}},
    {"mp4ff/vvc_400kbps_2s.mp4", {{G, 0, "Format", "MPEG-4"}, {V, 0, "FrameCount", "50"}, {V, 0, "FrameRate", "25.000"}}},
    // The edit list runs 40 ms past the 27 samples of the video: no frame more is presented.
    {"mp4ff/ed_hevc.mp4", {{V, 0, "FrameCount", "27"}, {V, 0, "FrameRate", "25.000"}, {A, 0, "SamplingRate", "44100"}}},
    {"mp4ff/bbb_prog_10s.mp4",
     {{V, 0, "FrameCount", "238"}, {V, 0, "FrameRate", "24.000"}, {A, 0, "SamplingRate", "44100"}, {A, 0, "Channel(s)", "2"}}},
    {"mp4ff/prog_8s.mp4",
     {{V, 0, "FrameCount", "240"}, {V, 0, "FrameRate", "30.000"}, {A, 0, "SamplingRate", "48000"},
      {A, 0, "FrameCount", "375"}}},
    // FLAC at 96 kHz: the rate is in the FLAC stream header, not in the sample entry.
    {"taglib/flac96.m4a", {{A, 0, "SamplingRate", "96000"}, {A, 0, "Channel(s)", "2"}, {A, 0, "FrameCount", "12"}}},
    {"taglib/blank_video.m4v",
     {{V, 0, "FrameCount", "29"}, {V, 0, "FrameRate", "29.970"}, {A, 0, "SamplingRate", "44100"}, {A, 0, "FrameCount", "42"}}},
    {"mutagen/no-tags.3g2",
     {{G, 0, "Format", "MPEG-4"}, {G, 0, "CodecID", "kddi"}, {A, 0, "SamplingRate", "22050"}, {A, 0, "Channel(s)", "1"}}},
    {"exiftool/QuickTime.heic", {{G, 0, "Format", "MPEG-4"}, {G, 0, "CodecID", "mif1"}}},
};

TEST(Mpeg4PeerSamples, FieldsAgreeWithFfprobeAndExiftool) {
    const fs::path peers = QuillonFixtures::PeerSamplesFolder();
    if (!fs::is_directory(peers)) GTEST_SKIP() << "no peer samples at " << peers;
    QuillonFixtures::ForEachPeerFile(kPeerFiles, [](const PeerFile& file, const fs::path& path) {
        Described d(path);
        ASSERT_TRUE(d.Opened);
        for (const Expected& e : file.Fields) {
            EXPECT_EQ(d.Field(e.Kind, e.Stream, e.Field), e.Value) << "stream kind " << e.Kind << " #" << e.Stream;
        }
    });
}

// The movies of every peer folder against ffprobe: each video and audio track's size is the sum
// of its packets (ffprobe's packets are the samples an edit list presents, so the size of
// the whole track, Source_StreamSize, may be the one to agree), and the artist, title and
// album tags are ffprobe's. Packets ffprobe reads none of (a file cut before its media) say
// nothing of the size.
TEST(Mpeg4PeerSamples, StreamSizesAndTagsAgreeWithFfprobe) {
    const fs::path peers = QuillonFixtures::PeerSamplesFolder();
    if (!fs::is_directory(peers)) GTEST_SKIP() << "no peer samples at " << peers;
    if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
    // Cut 48,618 bytes into its 8 MB of samples: its sample table gives the sizes, ffprobe the
    // sizes of the few bytes it could read.
    const std::set<std::string> cut = {"zero_empty_stsc.mp4"};
    std::vector<fs::path> files;
    for (const char* folder : {"exiftool", "filetype", "lofty", "mp4ff", "mp4parse", "mutagen", "small", "taglib"}) {
        if (!fs::is_directory(peers / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(peers / folder)) {
            std::string ext = entry.path().extension().string();
            for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            for (const char* e : {".mp4", ".m4a", ".m4v", ".m4b", ".mov", ".3gp", ".3g2"})
                if (entry.is_regular_file() && ext == e) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    size_t sizes = 0, tags = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        // One report: streams.stream.N.(codec_type|id), packets.packet.K.(stream_index|size),
        // format.tags.NAME, each on a line of its own.
        std::string report;
        RunCommand("ffprobe -v quiet -show_entries stream=index,id,codec_type:packet=stream_index,size:"
                   "format_tags=artist,title,album -of flat '" + file.string() + "'",
                   report);
        std::map<std::string, std::string> value;  // the report's keys of streams and tags
        std::map<uint64_t, uint64_t> packetSum;    // by stream index
        std::istringstream lines(report);
        uint64_t packetStream = 0;
        for (std::string line; std::getline(lines, line);) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq);
            std::string v = line.substr(eq + 1);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            if (key.rfind("packets.", 0) == 0) {
                if (key.ends_with(".stream_index")) packetStream = std::strtoull(v.c_str(), nullptr, 10);
                else if (key.ends_with(".size")) packetSum[packetStream] += std::strtoull(v.c_str(), nullptr, 10);
            } else {
                value[key] = v;
            }
        }
        Described d(file);
        if (!d.Opened) continue;
        for (uint64_t index = 0; value.count("streams.stream." + std::to_string(index) + ".index") != 0; ++index) {
            const std::string prefix = "streams.stream." + std::to_string(index) + ".";
            const std::string type = value[prefix + "codec_type"];
            if ((type != "video" && type != "audio") || packetSum[index] == 0 || cut.count(file.filename().string()) != 0)
                continue;
            const std::string id = std::to_string(std::strtoull(value[prefix + "id"].c_str(), nullptr, 16));
            const int kind = type == "video" ? Stream_Video : Stream_Audio;
            uint64_t ours = d.Count(kind);
            for (uint64_t k = 0; k < d.Count(kind); ++k)
                if (d.Field(kind, k, "ID") == id) ours = k;
            if (ours == d.Count(kind)) continue;  // a track this library does not list
            const std::string sum = std::to_string(packetSum[index]);
            const std::string shown = d.Field(kind, ours, "StreamSize");
            const std::string whole = d.Field(kind, ours, "Source_StreamSize");
            EXPECT_TRUE(shown == sum || whole == sum) << type << " " << id << ": " << shown << " / " << whole << ", ffprobe " << sum;
            ++sizes;
        }
        for (const auto& [tag, field] : {std::pair<const char*, const char*>{"artist", "Performer"},
                                         {"title", "Title"}, {"album", "Album"}}) {
            const auto it = value.find(std::string("format.tags.") + tag);
            if (it == value.end()) continue;
            EXPECT_EQ(d.Field(Stream_General, 0, field), it->second) << tag;
            ++tags;
        }
    }
    if (files.empty()) GTEST_SKIP() << "no peer movies";
    EXPECT_GE(sizes, 60u);
    EXPECT_GE(tags, 20u);
}

// The major brand of our writer's movie (bytes 8 to 11 of its "ftyp").
std::vector<uint8_t> WithBrand(std::vector<uint8_t> movie, const char* brand) {
    EXPECT_EQ(std::memcmp(movie.data() + 4, "ftyp", 4), 0);
    std::memcpy(movie.data() + 8, brand, 4);
    return movie;
}

TEST(Mpeg4SampleTables, BrandsZeroLengthSamplesAndAmrChannels) {
    QuillonFixtures::TempFolder folder("mpeg4_tables");
    {
        SCOPED_TRACE("brands");
        const std::vector<uint8_t> movie = MakeMov(DvMovie(3, {}));
        struct Case {
            const char* brand;
            const char* format;
            const char* profile;
        } cases[] = {{"isom", "MPEG-4", "Base Media"}, {"cmfc", "MPEG-4", ""}, {"dash", "MPEG-4", ""},
                     {"qt  ", "MPEG-4", "QuickTime"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.brand);
            Described d(folder.Write("brand.mov", WithBrand(movie, c.brand)));
            ASSERT_TRUE(d.Opened);
            EXPECT_EQ(d.Field(Stream_General, 0, "Format"), c.format);
            EXPECT_EQ(d.Field(Stream_General, 0, "CodecID"), c.brand);
            EXPECT_EQ(d.Field(Stream_General, 0, "Format_Profile"), c.profile);
        }
    }
    {
        // A last sample of no length (some muxers end a track so) leaves the rate of the others;
        // with two samples it is not taken for an odd first one either.
        struct Case {
            const char* name;
            size_t frames;
            std::vector<std::pair<uint32_t, uint32_t>> stts;
        } cases[] = {{"ten", 10, {{9, 1}, {1, 0}}}, {"two", 2, {{1, 1}, {1, 0}}}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Described d(folder.Write(std::string(c.name) + ".mov", MakeMov(DvMovie(c.frames, c.stts))));
            ASSERT_TRUE(d.Opened);
            EXPECT_EQ(d.Field(Stream_Video, 0, "FrameCount"), std::to_string(c.frames));
            EXPECT_EQ(d.Field(Stream_Video, 0, "FrameRate"), "25.000");
        }
    }
    {
        SCOPED_TRACE("AMR");
        for (const char* fourCc : {"samr", "sawb"}) {
            SCOPED_TRACE(fourCc);
            MovDesc desc;
            MovTrackDesc amr;
            amr.handler = "soun";
            amr.fourCc = fourCc;
            amr.channels = 2;  // what 3GPP sample entries carry
            amr.sampleRate = std::strcmp(fourCc, "samr") == 0 ? 8000 : 16000;
            amr.timeScale = amr.sampleRate;
            amr.stts = {{4, std::strcmp(fourCc, "samr") == 0 ? 160u : 320u}};
            amr.samples.assign(4, std::vector<uint8_t>(14, 0));
            desc.tracks.push_back(amr);
            Described d(folder.Write("amr.3gp", MakeMov(desc)));
            ASSERT_TRUE(d.Opened);
            EXPECT_EQ(d.Field(Stream_Audio, 0, "Format"), "AMR");
            EXPECT_EQ(d.Field(Stream_Audio, 0, "Channel(s)"), "1");
            EXPECT_EQ(d.Field(Stream_Audio, 0, "SamplingRate"), std::to_string(amr.sampleRate));
            EXPECT_EQ(d.Field(Stream_Audio, 0, "BitDepth"), std::strcmp(fourCc, "samr") == 0 ? "13" : "14");
        }
    }
}

TEST(Mpeg4Ffmpeg, FlacAbove65535HzTakesTheRateOfItsStreamHeader) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    QuillonFixtures::TempFolder folder("mpeg4_flac");
    for (const char* rate : {"96000", "192000", "44100"}) {
        SCOPED_TRACE(rate);
        const fs::path path = folder.Path(std::string("f") + rate + ".mp4");
        if (!Ffmpeg("-f lavfi -i sine=duration=1:sample_rate=" + std::string(rate) +
                    " -ac 2 -c:a flac -sample_fmt s32 -strict -2 '" + path.string() + "'"))
            GTEST_SKIP() << "this ffmpeg cannot put FLAC in MP4";
        Described d(path);
        ASSERT_TRUE(d.Opened);
        EXPECT_EQ(d.Field(Stream_Audio, 0, "SamplingRate"), Probe(path, 0, "sample_rate"));
        EXPECT_EQ(d.Field(Stream_Audio, 0, "Channel(s)"), Probe(path, 0, "channels"));
        EXPECT_EQ(d.Field(Stream_Audio, 0, "BitDepth"), Probe(path, 0, "bits_per_raw_sample"));
    }
}

}  // namespace
