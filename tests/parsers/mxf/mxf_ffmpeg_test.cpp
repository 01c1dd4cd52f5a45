// The MXF parser on files ffmpeg writes (OP1a and OP-Atom, DV25, DV50 and DVCPRO HD, with a
// material time code and 1 to 4 PCM tracks, to a file and to a pipe), checked against
// ffprobe's reading and, for the DV frames, against the raw DV they were made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/file_config.h"
#include "parsers/mxf/file_mxf.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/mxf_writer.h"
#include "tests/fixtures/piece_feed.h"
#include "tests/parsers/mxf/mxf_test_support.h"

using namespace LumoraLib;
using namespace MxfTest;

namespace {

struct Source {
    const char* name;
    const char* lavfi;   // ffmpeg input making the DV (empty: the DIF writer's stream)
    const char* format;  // pixel format selecting the DV profile
    int audioTracks;
};

const Source kSources[] = {
    {"pal25", "testsrc=size=720x576:rate=25", "yuv420p", 1},
    {"ntsc25", "testsrc=size=720x480:rate=30000/1001", "yuv411p", 2},
    {"dv50", "testsrc=size=720x576:rate=25", "yuv422p", 3},
    {"hd1080", "testsrc=size=1440x1080:rate=25", "yuv422p", 4},
};

// A raw DV file of the source and the OP1a file made from it by stream copy, with PCM tracks
// and a material time code.
bool MakePair(const Folder& folder, const Source& s, std::string& dv, std::string& mxf, bool pipe = false) {
    dv = folder.Path(std::string(s.name) + ".dv");
    mxf = folder.Path(std::string(s.name) + (pipe ? "_pipe" : "") + ".mxf");
    if (!Ffmpeg(std::string("-f lavfi -i ") + s.lavfi + " -t 0.6 -pix_fmt " + s.format + " -c:v dvvideo -f dv '" + dv + "'")) {
        return false;
    }
    std::string inputs = "-i '" + dv + "'", maps = "-map 0:v";
    for (int k = 0; k < s.audioTracks; ++k) {
        // Mono tracks (paired as AES3 channels) and, for every third one, a stereo track.
        inputs += " -f lavfi -i sine=frequency=" + std::to_string(300 + 100 * k) + ":sample_rate=48000:duration=0.6";
        maps += " -map " + std::to_string(k + 1) + ":a";
        if (k % 3 == 2) maps += " -ac:a:" + std::to_string(k) + " 2";
    }
    const std::string common = inputs + " " + maps + " -c:v copy -c:a pcm_s16le -timecode 01:02:03:04 -f mxf";
    const bool ok = pipe ? std::system(("ffmpeg -nostdin -v fatal -y " + common + " - > '" + mxf + "' </dev/null").c_str()) == 0
                         : Ffmpeg(common + " '" + mxf + "'");
    if (ok) MakeOld(mxf);
    return ok;
}

double FrameRateOf(const std::string& fraction) {
    const size_t slash = fraction.find('/');
    if (slash == std::string::npos) return std::atof(fraction.c_str());
    const double d = std::atof(fraction.c_str() + slash + 1);
    return d == 0 ? 0 : std::atof(fraction.c_str()) / d;
}

// The audio streams that are the container's PCM tracks (not the audio inside the DV video).
std::vector<int> ContainerAudio(const Description& d) {
    std::vector<int> out;
    for (int k = 0; k < 16; ++k) {
        if (Get(d, "Audio " + std::to_string(k) + " StreamKind").empty()) break;
        if (Get(d, "Audio " + std::to_string(k) + " MuxingMode").rfind("DV", 0) != 0) out.push_back(k);
    }
    return out;
}

// A file of 150 MB, larger than the size above which a quick read probes the middle: the seed
// ffmpeg makes from `seedArgs`, copied over and over. Empty when ffmpeg fails.
std::vector<uint8_t> LongCopy(const Folder& folder, const std::string& seedArgs) {
    const std::string seed = folder.Path("seed.mxf"), path = folder.Path("long.mxf");
    if (!Ffmpeg(seedArgs + " '" + seed + "'")) return {};
    if (!Ffmpeg("-stream_loop -1 -i '" + seed + "' -c copy -fs 150000000 '" + path + "'")) return {};
    return ReadAll(path);
}

}  // namespace

TEST(MxfFfmpeg, DescriptionAgreesWithFfprobe) {
    MXF_NEED_FFMPEG();
    Folder folder("probe");
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.name);
        std::string dv, mxf;
        ASSERT_TRUE(MakePair(folder, s, dv, mxf));
        const Description d = Describe(mxf);
        const auto streams = Probe(mxf, "STREAM");
        ASSERT_FALSE(streams.empty());
        const auto& video = streams[0];
        EXPECT_EQ(Get(d, "General 0 Format"), "MXF");
        EXPECT_EQ(Get(d, "General 0 Format_Profile"), "OP-1a");
        EXPECT_EQ(Get(d, "General 0 Format_Settings"), "Closed / Complete");
        EXPECT_EQ(Get(d, "Video 0 Format"), "DV");
        EXPECT_EQ(Get(d, "Video 0 Height"), video.at("height"));
        EXPECT_NEAR(std::atof(Get(d, "Video 0 FrameRate").c_str()), FrameRateOf(video.at("r_frame_rate")), 0.001);
        EXPECT_EQ(Get(d, "Video 0 FrameCount"), video.at("nb_read_packets"));
        EXPECT_NEAR(std::atof(Get(d, "Video 0 Duration").c_str()), std::atof(video.at("duration").c_str()) * 1000, 1.5);
        // The material time code 01:02:03:04 is the delay of every stream.
        const double rate = FrameRateOf(video.at("r_frame_rate"));
        const double start = 3723 + 4 / std::round(rate);
        EXPECT_NEAR(std::atof(Get(d, "Video 0 Delay").c_str()), start * 1000, 1.0);
        EXPECT_EQ(Get(d, "Video 0 Delay_Source"), "Container");
        EXPECT_EQ(Get(d, "Video 0 ID"), "2");
        const std::vector<int> pcm = ContainerAudio(d);
        ASSERT_EQ(pcm.size(), size_t(s.audioTracks)) << Dump(d);
        for (size_t k = 0; k < pcm.size(); ++k) {
            const std::string a = "Audio " + std::to_string(pcm[k]) + " ";
            const auto& probe = streams.at(k + 1);
            EXPECT_EQ(Get(d, a + "SamplingRate"), probe.at("sample_rate"));
            EXPECT_EQ(Get(d, a + "Channel(s)"), probe.at("channels"));
            EXPECT_EQ(Get(d, a + "BitDepth"), probe.at("bits_per_sample"));
            EXPECT_EQ(Get(d, a + "Delay"), Get(d, "Video 0 Delay"));
            EXPECT_EQ(Get(d, a + "Format"), "PCM");
        }
        // Audio carried inside the DV frames is added after the video, with IDs under it.
        for (int k = 0; k < 8; ++k) {
            const std::string a = "Audio " + std::to_string(k) + " ";
            if (Get(d, a + "MuxingMode").rfind("DV", 0) == 0) {
                EXPECT_EQ(Get(d, a + "ID").rfind("2-", 0), 0u);
            }
        }
    }
}

// H.264 in MXF as ffmpeg labels it (picture coding 04.01.02.02.01.31.xx by profile, the AVC
// byte-stream essence container 0D.01.03.01.02.10): read by the AVC parser.
TEST(MxfFfmpeg, AvcAgreesWithFfprobe) {
    MXF_NEED_FFMPEG();
    Folder folder("avc");
    const std::string mxf = folder.Path("avc.mxf");
    if (!Ffmpeg("-f lavfi -i testsrc=size=1280x720:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p '" + mxf + "'"))
        GTEST_SKIP() << "this ffmpeg cannot write H.264";
    const auto streams = Probe(mxf, "STREAM");
    ASSERT_EQ(streams.size(), 1u);
    ASSERT_EQ(streams[0].at("codec_name"), "h264");
    const Description d = Describe(mxf);
    EXPECT_EQ(Get(d, "Video 0 Format"), "AVC") << Dump(d);
    EXPECT_EQ(Get(d, "Video 0 Format_Profile").rfind(streams[0].at("profile") + "@L", 0), 0u) << Dump(d);
    EXPECT_EQ(Get(d, "Video 0 Width"), streams[0].at("width"));
    EXPECT_EQ(Get(d, "Video 0 Height"), streams[0].at("height"));
    EXPECT_EQ(Get(d, "Video 0 FrameCount"), streams[0].at("nb_read_packets"));
}

TEST(MxfFfmpeg, PipeWrittenFileHasAnOpenHeader) {
    MXF_NEED_FFMPEG();
    Folder folder("pipe");
    std::string dv, file, piped;
    ASSERT_TRUE(MakePair(folder, kSources[0], dv, file));
    ASSERT_TRUE(MakePair(folder, kSources[0], dv, piped, true));
    const Description a = Describe(file);
    const Description b = Describe(piped);
    EXPECT_EQ(Get(a, "General 0 Format_Settings"), "Closed / Complete");
    EXPECT_EQ(Get(b, "General 0 Format_Settings"), "Open / Incomplete");
    for (const char* key : {"Video 0 Format", "Video 0 FrameCount", "Video 0 Width", "Audio 0 SamplingRate", "General 0 Format_Profile"}) {
        EXPECT_EQ(Get(a, key), Get(b, key)) << key;
    }
    // Just written: it may still grow, so the end of the file is waited at, but only for the
    // configured delay, never for ever.
    std::filesystem::last_write_time(piped, std::filesystem::file_time_type::clock::now());
    const auto start = std::chrono::steady_clock::now();
    const Description fresh = Describe(piped, 1.0f, {{u"File_GrowingFile_Delay", u"2"}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(Get(fresh, "Video 0 FrameCount"), Get(a, "Video 0 FrameCount"));
}

TEST(MxfFfmpeg, OpAtomVideoOnly) {
    MXF_NEED_FFMPEG();
    Folder folder("atom");
    const std::string dv = folder.Path("a.dv"), mxf = folder.Path("a.mxf");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -pix_fmt yuv420p -c:v dvvideo -f dv '" + dv + "'"));
    ASSERT_TRUE(Ffmpeg("-i '" + dv + "' -c copy -f mxf_opatom '" + mxf + "'"));
    const Description d = Describe(mxf);
    EXPECT_EQ(Get(d, "General 0 Format_Profile"), "OP-Atom");
    EXPECT_EQ(Get(d, "Video 0 Format"), "DV");
    EXPECT_EQ(Get(d, "Video 0 FrameCount"), "10");
    EXPECT_EQ(Get(d, "Video 0 Width"), "720");
}

// The records of every set ffmpeg writes, and the links between them.
TEST(MxfFfmpeg, RecordsAndLinks) {
    MXF_NEED_FFMPEG();
    Folder folder("records");
    std::string dv, mxf;
    ASSERT_TRUE(MakePair(folder, kSources[2], dv, mxf));
    const std::vector<uint8_t> bytes = ReadAll(mxf);
    FileConfig config;
    File_Mxf parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.StartInput(bytes.size());
    for (size_t at = 0; at < bytes.size() && !parser.StatusBits[IsFinished]; at += 65536) {
        parser.FeedBuffer(bytes.data() + at, std::min<size_t>(65536, bytes.size() - at));
    }
    parser.FinalizeInput();

    const auto format = Probe(mxf, "FORMAT").at(0);
    ASSERT_EQ(parser.Prefaces.count(parser.CurrentPrefaceUID), 1u);
    const MxfPreface& preface = parser.Prefaces[parser.CurrentPrefaceUID];
    ASSERT_EQ(parser.ContentStorages.count(preface.ContentStorage), 1u);
    ASSERT_EQ(preface.Identifications.size(), 1u);
    const MxfIdentification& id = parser.Identifications[preface.Identifications[0]];
    EXPECT_EQ(id.CompanyName.EncodeUtf8(), format.at("TAG:company_name"));
    EXPECT_EQ(id.ProductName.EncodeUtf8(), format.at("TAG:product_name"));
    EXPECT_EQ(id.ProductVersion.EncodeUtf8(), format.at("TAG:product_version_num"));
    EXPECT_EQ(parser.GetFieldByName(Stream_General, 0, "Encoded_Library/Name").EncodeUtf8(),
              format.at("TAG:company_name") + " " + format.at("TAG:product_name"));

    const MxfContentStorage& storage = parser.ContentStorages[preface.ContentStorage];
    ASSERT_EQ(storage.Packages.size(), 2u);
    int sourcePackages = 0, trackCount = 0;
    for (const Unsigned128& uid : storage.Packages) {
        ASSERT_EQ(parser.Packages.count(uid), 1u);
        const MxfPackage& package = parser.Packages[uid];
        if (package.IsSourcePackage) {
            ++sourcePackages;
            ASSERT_EQ(parser.Descriptors.count(package.Descriptor), 1u);
        }
        for (const Unsigned128& t : package.Tracks) {
            ASSERT_EQ(parser.Tracks.count(t), 1u);
            const MxfTrack& track = parser.Tracks[t];
            ++trackCount;
            EXPECT_GT(track.EditRate, 0);
            ASSERT_EQ(parser.Components.count(track.Sequence), 1u);
            for (const Unsigned128& c : parser.Components[track.Sequence].StructuralComponents) {
                ASSERT_EQ(parser.Components.count(c), 1u);
                const MxfComponent& clip = parser.Components[c];
                if (package.IsSourcePackage || clip.SourcePackageID.IsZero()) continue;
                // A material package clip points at a source package's track.
                bool found = false;
                for (const auto& [puid, p] : parser.Packages) found = found || p.PackageUID == clip.SourcePackageID;
                EXPECT_TRUE(found);
            }
        }
    }
    EXPECT_EQ(sourcePackages, 1);
    EXPECT_EQ(trackCount, 2 * (1 + 1 + 3));  // time code, video and three audio tracks per package
    // The multiple descriptor lists one descriptor per essence track.
    const MxfDescriptor* multiple = nullptr;
    for (const auto& [uid, d] : parser.Descriptors) {
        if (!d.SubDescriptors.empty()) multiple = &d;
    }
    ASSERT_NE(multiple, nullptr);
    EXPECT_EQ(multiple->SubDescriptors.size(), 4u);
    EXPECT_EQ(parser.TimecodeStart, uint64_t(3723 * 25 + 4));
    EXPECT_EQ(parser.TimecodeRoundedBase, 25u);
    EXPECT_FALSE(parser.Partitions.empty());
    EXPECT_TRUE(parser.RandomIndexPackParsed || parser.FooterPartition != kMxfUnset64);
}

// A quick parse (header, then footer and random index pack by jumps) and a full one describe
// the same structure; a file without its footer is described from what it has.
TEST(MxfFfmpeg, NavigationAndTruncation) {
    MXF_NEED_FFMPEG();
    Folder folder("nav");
    std::string dv, mxf;
    ASSERT_TRUE(MakePair(folder, kSources[1], dv, mxf));
    const Description full = Describe(mxf, 1.0f);
    const Description quick = Describe(mxf, 0.5f);
    for (const char* key : {"General 0 Format", "General 0 Format_Profile", "General 0 Format_Settings", "General 0 VideoCount",
                            "General 0 AudioCount", "Video 0 Format", "Video 0 Width", "Video 0 Height", "Video 0 FrameRate",
                            "Video 0 ID", "Audio 1 SamplingRate"}) {
        EXPECT_EQ(Get(quick, key), Get(full, key)) << key;
    }
    EXPECT_FALSE(Get(quick, "Video 0 Format").empty());

    // Without footer partition and random index pack.
    std::vector<uint8_t> bytes = ReadAll(mxf);
    File_Mxf probe;
    FileConfig config;
    probe.AttachStreamStore(&config, nullptr, nullptr);
    probe.StartInput(bytes.size());
    probe.FeedBuffer(bytes.data(), bytes.size());
    probe.FinalizeInput();
    ASSERT_NE(probe.FooterPartition, kMxfUnset64);
    bytes.resize(probe.FooterPartition);
    const std::string cut = folder.Path("cut.mxf");
    WriteAll(cut, bytes);
    for (float speed : {0.5f, 1.0f}) {
        const Description d = Describe(cut, speed);
        EXPECT_EQ(Get(d, "General 0 Format_Profile"), "OP-1a") << speed;
        EXPECT_EQ(Get(d, "Video 0 Format"), "DV") << speed;
    }
    // Cut anywhere: described as far as it goes.
    for (size_t size : {size_t(100), size_t(5000), bytes.size() / 3, bytes.size() - 7}) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        WriteAll(cut, part);
        const Description d = Describe(cut);
        EXPECT_EQ(Get(d, "General 0 Format"), "MXF") << size;
    }
}

#ifdef QUILLON_BINARY
namespace {

std::vector<std::string> ReportLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(Run("'" QUILLON_BINARY "' --header --footer --verbosity=10 '" + path + "' 2>&1"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(path) != std::string::npos) continue;  // the file name line
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// Every DV frame in the MXF file gives the row the raw DV gives (time code, recording date
// and time, arbitrary bits, STA and audio errors), and the footer summary is the same.
TEST(MxfFfmpeg, DvRowsEqualTheRawFile) {
    MXF_NEED_FFMPEG();
    Folder folder("rows");
    using namespace QuillonFixtures;
    DvFrameDesc first;
    first.pal = true;
    first.timeCode = DvTime{10, 0, 0, 0};
    first.recDate = DvDate{2009, 3, 14};
    first.recTime = DvTime{12, 30, 0, 0};
    first.recStart = true;
    std::vector<DvFrameDesc> frames = ConsecutiveDvFrames(first, 40);
    for (size_t k = 10; k < 14; ++k) {
        frames[k].sta = 0xA;
        frames[k].staSequenceMask = 0x5;
        frames[k].audioErrorSequenceMask = 0x2;
        frames[k].arbitraryBits = 3;
    }
    for (size_t k = 25; k < frames.size(); ++k) frames[k].timeCode = DvTime{11, 0, 0, uint8_t(k - 25)};
    frames[25].recStart = true;
    const std::string dv = folder.Path("tape.dv");
    WriteAll(dv, MakeDvStream(frames));
    for (const char* muxer : {"mxf", "mxf_opatom"}) {
        SCOPED_TRACE(muxer);
        const std::string mxf = folder.Path(std::string(muxer) + ".mxf");
        ASSERT_TRUE(Ffmpeg("-i '" + dv + "' -map 0:v -c:v copy -f " + muxer + " '" + mxf + "'"));
        MakeOld(mxf);
        const std::vector<std::string> raw = ReportLines(dv);
        const std::vector<std::string> wrapped = ReportLines(mxf);
        ASSERT_GT(raw.size(), 40u);
        EXPECT_EQ(wrapped, raw);
        for (const std::string& line : wrapped) EXPECT_EQ(line.find("frame count is maybe"), std::string::npos) << line;
    }
}

// The same for DV50, DVCPRO HD (with PCM tracks and a material time code) and the real
// captures kept with the tests.
TEST(MxfFfmpeg, DvRowsEqualTheRawFileForEveryGeometry) {
    MXF_NEED_FFMPEG();
    Folder folder("rows_geometry");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Source& s : {kSources[2], kSources[3]}) {
        std::string dv, mxf;
        ASSERT_TRUE(MakePair(folder, s, dv, mxf));
        pairs.emplace_back(dv, mxf);
    }
    for (const char* name : {"sony_good_quality.dv", "sony_head_clog.dv"}) {
        const std::string dv = std::string(QUILLON_CAPTURES_DIR) + "/" + name;
        ASSERT_TRUE(std::filesystem::exists(dv)) << dv;
        const std::string mxf = folder.Path(std::string(name) + ".mxf");
        ASSERT_TRUE(Ffmpeg("-i '" + dv + "' -map 0:v -c copy -f mxf '" + mxf + "'"));
        MakeOld(mxf);
        pairs.emplace_back(dv, mxf);
    }
    for (const auto& [dv, mxf] : pairs) {
        SCOPED_TRACE(dv);
        const std::vector<std::string> raw = ReportLines(dv);
        ASSERT_GT(raw.size(), 5u);
        EXPECT_EQ(ReportLines(mxf), raw);
    }
}
#endif

namespace {

// The bytes the parser is fed when its jumps are honoured as the file reader honours them,
// in reads of 64 KiB, stopped at 64 times the file: a walk that never ends shows as that limit.
struct JumpRun {
    uint64_t Fed = 0;
    bool Finished = false;
    std::string Format;
};

JumpRun FeedWithJumps(const std::vector<uint8_t>& bytes, float speed) {
    LibraryConfig::Instance().SetParseSpeed(speed);
    JumpRun out;
    FileConfig config;
    File_Mxf parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.StartInput(bytes.size());
    const uint64_t budget = 64 * static_cast<uint64_t>(bytes.size());
    uint64_t position = 0;
    while ((position < bytes.size() || parser.SeekTarget != File__Base::kNone) && !parser.StatusBits[IsFinished] &&
           out.Fed <= budget) {
        if (parser.SeekTarget != File__Base::kNone) {
            const uint64_t target = parser.SeekTarget;
            if (target >= bytes.size()) break;
            const uint64_t held = parser.HeldBytes;
            if (held != 0 && (target < held || parser.BufferFileOffset != target - held)) {
                parser.ReleaseBuffer();
                parser.BufferFileOffset = target;
            } else {
                parser.BufferFileOffset = target - held;
            }
            parser.SeekTarget = File__Base::kNone;
            position = target;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(65536, bytes.size() - position));
        parser.FeedBuffer(bytes.data() + position, n);
        position += n;
        out.Fed += n;
    }
    parser.FinalizeInput();
    out.Finished = parser.StatusBits[IsFinished];
    out.Format = parser.GetFieldByName(Stream_General, 0, "Format").EncodeUtf8();
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    return out;
}

void PutBigEndian64(std::vector<uint8_t>& bytes, size_t at, uint64_t value) {
    for (int k = 0; k < 8; ++k) bytes[at + k] = static_cast<uint8_t>(value >> (8 * (7 - k)));
}

}  // namespace

// Walking the partitions back from the end of the file: a partition pack naming as its
// previous a place that holds no partition pack, a later place, or one already read, ends the
// walk instead of seeking there again and again.
TEST(MxfFfmpeg, ThePreviousPartitionWalkEnds) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
#ifdef QUILLON_SAMPLES_DIR
    // Found by fuzzing: its header partition names 64 KiB as its previous partition.
    const std::string sample = std::string(QUILLON_SAMPLES_DIR) + "/attack/mxf_seek_loop.mxf";
    if (std::filesystem::exists(sample)) files.emplace_back("mxf_seek_loop.mxf", ReadAll(sample));
#endif
    if (HaveTool("ffmpeg") && HaveTool("ffprobe")) {
        Folder folder("walk");
        std::string dv, mxf;
        ASSERT_TRUE(MakePair(folder, kSources[0], dv, mxf));
        std::vector<uint8_t> bytes = ReadAll(mxf);
        // Without its random index pack the file is walked from its footer back.
        const size_t n = bytes.size();
        ASSERT_GT(n, 4u);
        const uint32_t ripLength = uint32_t(bytes[n - 4]) << 24 | uint32_t(bytes[n - 3]) << 16 | uint32_t(bytes[n - 2]) << 8 | bytes[n - 1];
        ASSERT_LT(ripLength, n);
        bytes.resize(n - ripLength);
        // Every partition pack after the header names the middle of the essence (no pack
        // there) as its previous partition.
        const uint8_t packKey[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
        std::vector<size_t> packs;
        for (size_t at = 0; at + 16 + 9 + 40 < bytes.size(); ++at) {
            if (std::equal(std::begin(packKey), std::end(packKey), bytes.begin() + static_cast<std::ptrdiff_t>(at))) packs.push_back(at);
        }
        ASSERT_GE(packs.size(), 2u);
        const auto bodyOf = [&](size_t pack) { return pack + 17 + (bytes[pack + 16] >= 0x80 ? (bytes[pack + 16] & 0x7F) : 0); };
        for (size_t k = 1; k < packs.size(); ++k) PutBigEndian64(bytes, bodyOf(packs[k]) + 16, bytes.size() / 2);
        files.emplace_back("previous in the essence", bytes);
    }
    if (files.empty()) GTEST_SKIP() << "neither the sample nor ffmpeg";
    for (const auto& [name, bytes] : files) {
        for (float speed : {0.5f, 1.0f}) {
            SCOPED_TRACE(name + " at " + std::to_string(speed));
            const JumpRun run = FeedWithJumps(bytes, speed);
            EXPECT_LE(run.Fed, 4 * bytes.size());
            EXPECT_TRUE(run.Finished);
            EXPECT_EQ(run.Format, "MXF");
        }
    }
}

namespace {

// What a parse fed in reads of `chunk` bytes (0: the whole file at once), its jumps served,
// leaves: every field, the elements counted and the bytes taken per track, the frames the DV
// parser read, the padding and the system item's size and time code.
struct PieceRun {
    std::string Fields;
    std::map<uint32_t, uint64_t> Elements;
    std::map<uint32_t, uint64_t> TrackBytes;
    uint64_t DvFrames = 0;
    uint64_t Padding = 0;
    uint64_t SystemItemSize = 0;
    uint64_t SystemItemTimecodeMs = 0;
};

// The same with the size of each read given by `readAt(position)`.
PieceRun FeedInReads(const std::vector<uint8_t>& bytes, const std::function<uint64_t(uint64_t)>& readAt) {
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    FileConfig config;
    File_Mxf parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.StartInput(bytes.size());
    QuillonFixtures::FeedServingJumps(parser, bytes.data(), bytes.size(), readAt, 100);
    parser.FinalizeInput();
    PieceRun out;
    out.Fields = QuillonFixtures::AllFieldsText(parser);
    for (const auto& [number, essence] : parser.Essences) {
        out.Elements[number] = essence.ElementCount;
        if (essence.Parser) out.TrackBytes[number] = essence.Parser->BytesParsedTotal;
        if ((number >> 24) == 0x18 && essence.Parser) out.DvFrames = essence.Parser->FramesParsed;
    }
    out.Padding = parser.PaddingBytes;
    out.SystemItemSize = parser.SystemItemSize;
    out.SystemItemTimecodeMs = parser.SystemItemTimecodeMs;
    return out;
}

PieceRun FeedInPieces(const std::vector<uint8_t>& bytes, size_t chunk) {
    return FeedInReads(bytes, [&](uint64_t) { return chunk == 0 ? bytes.size() : chunk; });
}

// Eight PAL frames from 10:00:00:00, the fourth with concealed blocks, and a tone beside them,
// wrapped by ffmpeg (with `options`) as frame-wrapped DV and PCM in OP1a; empty when ffmpeg
// fails.
std::vector<uint8_t> EightFramesInMxf(const Folder& folder, const std::string& options = "") {
    using namespace QuillonFixtures;
    DvFrameDesc first;
    first.pal = true;
    first.timeCode = DvTime{10, 0, 0, 0};
    std::vector<DvFrameDesc> frames = ConsecutiveDvFrames(first, 8);
    frames[3].sta = 0xA;
    frames[3].staSequenceMask = 0x5;
    const std::string dv = folder.Path("tape.dv");
    WriteAll(dv, MakeDvStream(frames));
    const std::string mxf = folder.Path("tape.mxf");
    if (!Ffmpeg("-i '" + dv + "' -f lavfi -i sine=frequency=400:sample_rate=48000:duration=0.32 -map 0:v -map 1:a " +
                "-c:v copy -c:a pcm_s16le " + options + " -f mxf '" + mxf + "'")) {
        return {};
    }
    return ReadAll(mxf);
}

}  // namespace

// Frame-wrapped DV with PCM as ffmpeg writes it (each edit unit: the DV element, a fill, the
// sound element, a fill, the system item, a fill): whole, cut inside a DV element, and with a
// DV element's length damaged to run past the file. Fed in pieces that keep every element
// whole, cut elements across reads or end a read right after an element, the elements are
// counted and the DV frames read alike.
TEST(MxfFfmpeg, EssenceElementsWhereverTheReadsEnd) {
    MXF_NEED_FFMPEG();
    // The tone as a mono track (its parser pairs channels) and as a stereo one (plain PCM,
    // whose parser only counts the elements once it has decided).
    for (const char* channels : {"-ac 1", "-ac 2"}) {
        SCOPED_TRACE(channels);
        Folder folder("pieces");
        const std::vector<uint8_t> whole = EightFramesInMxf(folder, channels);
        ASSERT_FALSE(whole.empty());
        // Where the DV elements start.
        const std::vector<uint8_t> dvKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x18};
        std::vector<size_t> starts;
        for (auto at = whole.begin(); (at = std::search(at, whole.end(), dvKey.begin(), dvKey.end())) != whole.end(); ++at) {
            starts.push_back(static_cast<size_t>(at - whole.begin()));
        }
        ASSERT_EQ(starts.size(), 8u);
        const size_t period = starts[1] - starts[0];
        std::vector<uint8_t> damaged = whole;
        ASSERT_EQ(damaged[starts[5] + 16], 0x83);
        damaged[starts[5] + 17] = 0x7F;
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(starts[6] + 5000));
        // The bytes of the values of the sound elements the cut file lacks, as the file lists them.
        const std::vector<uint8_t> soundKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x16};
        uint64_t soundBytesPastCut = 0;
        for (auto at = whole.begin(); (at = std::search(at, whole.end(), soundKey.begin(), soundKey.end())) != whole.end(); ++at) {
            const size_t k = static_cast<size_t>(at - whole.begin()) + 16;
            ASSERT_EQ(whole[k], 0x83);
            if (k >= cut.size()) soundBytesPastCut += uint64_t(whole[k + 1]) << 16 | uint64_t(whole[k + 2]) << 8 | whole[k + 3];
        }
        ASSERT_NE(soundBytesPastCut, 0u);
        {
            // Each later sound element adds its bytes to those its parser took, whether the
            // parser reads it or only counts it.
            const PieceRun all = FeedInPieces(whole, 0), fewer = FeedInPieces(cut, 0);
            ASSERT_EQ(all.TrackBytes.size(), 2u);
            for (const auto& [number, taken] : all.TrackBytes) {
                if ((number >> 24) == 0x16) {
                    EXPECT_EQ(taken - fewer.TrackBytes.at(number), soundBytesPastCut) << std::hex << number;
                }
            }
        }

        for (const std::vector<uint8_t>* bytes : {&whole, &cut, static_cast<const std::vector<uint8_t>*>(&damaged)}) {
            SCOPED_TRACE(bytes == &whole ? "whole" : bytes == &cut ? "cut" : "damaged");
            const PieceRun expected = FeedInPieces(*bytes, 0);
            EXPECT_NE(expected.Fields.find("Format=DV"), std::string::npos) << expected.Fields;
            if (bytes == &whole) {
                EXPECT_EQ(expected.DvFrames, 8u);
            }
            for (size_t chunk : {size_t(1), size_t(17), size_t(4096), size_t(65536), period, period + 1, starts[0] + period,
                                 starts[0] + 144020}) {
                SCOPED_TRACE(chunk);
                const PieceRun run = FeedInPieces(*bytes, chunk);
                EXPECT_EQ(run.Fields, expected.Fields);
                EXPECT_EQ(run.Elements, expected.Elements);
                // The sound elements that lie whole in a read are only counted by their parser
                // (plain PCM): each of their bytes is still its stream's.
                EXPECT_EQ(run.TrackBytes, expected.TrackBytes);
                EXPECT_EQ(run.DvFrames, expected.DvFrames);
                EXPECT_EQ(run.Padding, expected.Padding);
                EXPECT_EQ(run.SystemItemSize, expected.SystemItemSize);
            }
        }
    }
}

// Content packages as D-10 and XDCAM recorders write them: the system item (its pack with the
// time code, its package set, a picture metadata element) first in every edit unit, every
// element on a 512-byte grid, the essence in a body partition; beside it the system item after
// the essence; and the body's lengths in other forms. ffmpeg reads the same streams and packets
// in each; fed in reads that end at and
// around every element's edges, and in reads of fixed sizes, the parse counts every element and
// DV frame, all the fill the file holds, the time code of the first pack and, where the
// partition lets it be measured (a body that starts past the stream's start), the size of the
// system item once (else 0), as when the file is read at once.
TEST(MxfFfmpeg, ContentPackagesWithTheSystemItemFirst) {
    MXF_NEED_FFMPEG();
    Folder folder("packages");
    using namespace QuillonFixtures;
    const std::vector<uint8_t> source = EightFramesInMxf(folder, "-timecode 10:00:00:00");
    ASSERT_FALSE(source.empty());

    struct Case {
        const char* Name;
        MxfContentPackageLayout Layout;
        bool SizeMeasured;
    };
    const Case cases[] = {
        {"system item first, body at the stream's start", {true, true, 512, 0}, false},
        {"system item first, body past the stream's start", {true, true, 512, 0x1000000}, true},
        {"system item first, no fill, no picture metadata", {true, false, 1, 0x1000000}, true},
        {"system item after the essence", {false, true, 512, 0x1000000}, true},
        // Lengths in other forms than ffmpeg's three bytes: the items are passed over alike.
        {"lengths in four bytes", {true, true, 512, 0x1000000, 0x84}, true},
        {"lengths in eight bytes, system item after the essence", {false, true, 512, 0x1000000, 0x88}, true},
        {"lengths in the shortest form", {true, true, 512, 0x1000000, 0x00}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const MxfContentPackages file = RelayContentPackages(source, c.Layout);
        ASSERT_EQ(file.EditUnits, 8u);
        const std::string path = folder.Path("relaid.mxf");
        WriteAll(path, file.Bytes);

        const auto streams = Probe(path, "STREAM");
        ASSERT_EQ(streams.size(), 2u);
        const Description described = Describe(path);
        EXPECT_EQ(Get(described, "Video 0 Format"), "DV") << Dump(described);
        EXPECT_EQ(Get(described, "Audio 0 Format"), "PCM") << Dump(described);
        for (const auto& stream : streams) {
            EXPECT_EQ(stream.at("codec_name"), stream.at("codec_type") == "video" ? "dvvideo" : "pcm_s16le");
            EXPECT_EQ(stream.at("nb_read_packets"), "8");
        }

        const PieceRun whole = FeedInPieces(file.Bytes, 0);
        ASSERT_EQ(whole.Elements.size(), 2u);
        for (const auto& [number, count] : whole.Elements) EXPECT_EQ(count, 8u) << std::hex << number;
        EXPECT_EQ(whole.DvFrames, 8u);
        EXPECT_EQ(whole.Padding, file.FillBytes);
        EXPECT_EQ(whole.SystemItemTimecodeMs, 36000000u);
        EXPECT_EQ(whole.SystemItemSize, c.SizeMeasured ? file.FirstEssenceAfterSystemItem - file.BodyStart : 0u);

        // Reads that end at each element's edges in the second and third edit units: before
        // its key, inside the key, before and inside its length, inside its value.
        const size_t perUnit = file.BodyElements.size() / file.EditUnits;
        ASSERT_EQ(perUnit * file.EditUnits, file.BodyElements.size());
        std::vector<uint64_t> ends;
        for (size_t e = perUnit; e < 3 * perUnit; ++e) {
            const uint64_t at = file.BodyElements[e], next = file.BodyElements[e + 1];
            for (uint64_t d : {uint64_t(0), uint64_t(1), uint64_t(15), uint64_t(16), uint64_t(17), uint64_t(19),
                               uint64_t(20), uint64_t(21), (next - at) / 2, next - at - 1}) {
                if (d < next - at) ends.push_back(at + d);
            }
        }
        const uint64_t period = file.BodyElements[perUnit] - file.BodyElements[0];
        std::vector<std::function<uint64_t(uint64_t)>> reads;
        for (uint64_t end : ends) reads.push_back([end](uint64_t at) { return at < end ? end - at : uint64_t(65536); });
        for (uint64_t chunk : {uint64_t(1), uint64_t(17), uint64_t(4096), period, period + 1}) {
            reads.push_back([chunk](uint64_t) { return chunk; });
        }
        for (size_t r = 0; r < reads.size(); ++r) {
            SCOPED_TRACE(r < ends.size() ? "a read ending at " + std::to_string(ends[r]) : "reads of a fixed size");
            const PieceRun run = FeedInReads(file.Bytes, reads[r]);
            EXPECT_EQ(run.Fields, whole.Fields);
            EXPECT_EQ(run.Elements, whole.Elements);
            EXPECT_EQ(run.DvFrames, whole.DvFrames);
            EXPECT_EQ(run.Padding, whole.Padding);
            EXPECT_EQ(run.SystemItemSize, whole.SystemItemSize);
            EXPECT_EQ(run.SystemItemTimecodeMs, whole.SystemItemTimecodeMs);
        }
    }
}

// DV as ffmpeg wraps it, frame by frame beside PCM (OP1a) and in one element (OP-Atom), clean,
// with a frame of damaged VAUX and video blocks, and cut inside a frame: fed with the DV analysis
// on (as the program reads) and off, in reads that keep each element whole, cut elements and
// end right after one, and in reads of a DV frame's size and a byte more, the description and
// the DV frames are those of the whole file read at once.
TEST(MxfFfmpeg, DvFramesAndClipsWhereverTheReadsEnd) {
    MXF_NEED_FFMPEG();
    using namespace QuillonFixtures;
    Folder folder("wrappings");
    DvFrameDesc first;
    first.pal = true;
    first.timeCode = DvTime{10, 0, 0, 0};
    std::vector<DvFrameDesc> frames = ConsecutiveDvFrames(first, 6);
    frames[2].sta = 0xA;
    frames[2].staSequenceMask = 0x3;
    std::vector<uint8_t> tape = MakeDvStream(frames);
    // Frame 4's VAUX blocks of its first DIF sequence are noise after their IDs.
    for (size_t block = 0; block < 150; ++block) {
        uint8_t* b = tape.data() + 4 * 144000 + block * 80;
        if ((b[0] >> 5) == 2) std::fill(b + 3, b + 80, uint8_t(0xFF));
    }
    const std::string dv = folder.Path("tape.dv");
    WriteAll(dv, tape);
    struct Wrapping {
        const char* Name;
        const char* Arguments;
    };
    const Wrapping wrappings[] = {
        {"frame-wrapped beside PCM", "-f lavfi -i sine=frequency=400:sample_rate=48000:duration=0.24 -map 0:v -map 1:a "
                                     "-c:v copy -c:a pcm_s16le -f mxf"},
        {"clip-wrapped (OP-Atom)", "-map 0:v -c copy -f mxf_opatom"},
    };
    for (const Wrapping& w : wrappings) {
        SCOPED_TRACE(w.Name);
        const std::string mxf = folder.Path("tape.mxf");
        ASSERT_TRUE(Ffmpeg("-i '" + dv + "' " + w.Arguments + " '" + mxf + "'"));
        const std::vector<uint8_t> whole = ReadAll(mxf);
        const std::vector<uint8_t> cut(whole.begin(), whole.end() - 3 * 144000 - 777);
        for (const std::vector<uint8_t>* bytes : {&whole, &cut}) {
            SCOPED_TRACE(bytes == &whole ? "whole" : "cut");
            for (const bool analysis : {true, false}) {
                SCOPED_TRACE(analysis ? "DV analysis" : "no DV analysis");
                const DvPieceRun expected = FeedDvInPieces<File_Mxf>(*bytes, 0, analysis);
                EXPECT_NE(expected.Fields.find("Format=DV"), std::string::npos);
                if (analysis && bytes == &whole) {
                    EXPECT_EQ(expected.DvFrames, 6u);
                }
                for (size_t chunk : {size_t(1000), size_t(65536), size_t(144000), size_t(144001), size_t(152576)}) {
                    SCOPED_TRACE(chunk);
                    const DvPieceRun run = FeedDvInPieces<File_Mxf>(*bytes, chunk, analysis);
                    EXPECT_EQ(run.Fields, expected.Fields);
                    EXPECT_EQ(run.DvFrames, expected.DvFrames);
                }
            }
        }
    }
}

// A quick read of a file larger than 128 MiB probes its middle after the header and the end:
// once every essence's parser has what it wants there, a mebibyte in, the probe ends instead of
// reading its 64 MiB; the partitions of the end pass are each read a frame or two at a time.
TEST(MxfFfmpeg, MiddleProbeEndsOnceTheEssenceIsDescribed) {
    MXF_NEED_FFMPEG();
    Folder folder("middle");
    const std::vector<uint8_t> file =
        LongCopy(folder, "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=sample_rate=48000 -t 8 -c:v mpeg2video "
                         "-b:v 8M -minrate 8M -maxrate 8M -bufsize 1M -g 12 -bf 0 -c:a pcm_s16le");
    ASSERT_GT(file.size(), 140000000u);
    LibraryConfig::Instance().SetParseSpeed(0.5f);
    FileConfig config;
    File_Mxf parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    const uint64_t fed = QuillonFixtures::FeedQuickly(parser, file, 0x100000);
    EXPECT_LT(fed, file.size() / 3);
    EXPECT_EQ(parser.GetFieldByName(Stream_Video, 0, "Format").EncodeUtf8(), "MPEG Video");
    EXPECT_EQ(parser.GetFieldByName(Stream_Audio, 0, "Format").EncodeUtf8(), "PCM");
    EXPECT_FALSE(parser.GetFieldByName(Stream_General, 0, "Duration").EncodeUtf8().empty());
}

// A quick read counts 400 pictures of an MPEG-2 track before it tells the GOP (the longer scan
// that a file able to carry ancillary data asks for). Past the first pictures only their heads
// are read, up to the start code after the first slice, and the rest of each picture is jumped
// over: the description is the one whole pictures give, a regular GOP as one broken by key
// frames after the fortieth picture (which the first 40 pictures would not show), from a
// fraction of the bytes. A file that cannot be jumped in is read whole.
TEST(MxfFfmpeg, QuickReadTakesPictureHeadsOnly) {
    MXF_NEED_FFMPEG();
    Folder folder("heads");
    const struct {
        const char* what;
        const char* keyFrames;
        bool gopTold;
    } cases[] = {
        {"regular GOP", "", true},
        {"key frames forced past picture 40", "-force_key_frames 2.1,4.1,6.1,8.1 ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.Path("pictures.mxf");
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 17 ") +
                           c.keyFrames + "-c:v mpeg2video -b:v 20M -minrate 20M -maxrate 20M -bufsize 2M -g 12 -bf 0 "
                           "-c:a pcm_s16le '" + path + "'"));
        const std::vector<uint8_t> file = ReadAll(path);
        ASSERT_GT(file.size(), 35000000u);
        auto describe = [&](bool seekable) {
            LibraryConfig::Instance().SetParseSpeed(0.5f);
            FileConfig config;
            config.IsSeekable = seekable;
            uint64_t wish = 0x10000;
            config.SetBufferSizeHintPointer(&wish);
            File_Mxf parser;
            parser.AttachStreamStore(&config, nullptr, nullptr);
            const uint64_t fed = QuillonFixtures::FeedQuickly(parser, file, wish);
            return std::make_pair(QuillonFixtures::AllFieldsText(parser), fed);
        };
        const auto [heads, headBytes] = describe(true);
        const auto [whole, wholeBytes] = describe(false);
        EXPECT_EQ(heads, whole);
        EXPECT_LT(headBytes * 4, wholeBytes);
        EXPECT_EQ(heads.find("Format_Settings_GOP=M=1, N=12\n") != std::string::npos, c.gopTold) << heads;
        EXPECT_NE(heads.find("Format=MPEG Video\n"), std::string::npos) << heads;
    }
}

// Clip wrapping puts the whole essence in one element: a quick read looks at the track after
// each piece of it, and once every track has what it wants the rest of the clip is not read
// (it was, to its end). The fields both reads give agree.
TEST(MxfFfmpeg, QuickReadLeavesTheRestOfAClip) {
    MXF_NEED_FFMPEG();
    Folder folder("clip");
    const struct {
        const char* what;
        const char* make;
    } cases[] = {
        {"DV", "-f lavfi -i testsrc=size=720x576:rate=25 -t 6 -pix_fmt yuv420p -c:v dvvideo -f mxf_opatom"},
        {"PCM", "-f lavfi -i sine=sample_rate=48000 -t 120 -c:a pcm_s16le -ac 1 -f mxf_opatom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.Path("clip.mxf");
        ASSERT_TRUE(Ffmpeg(std::string(c.make) + " '" + path + "'"));
        const std::vector<uint8_t> file = ReadAll(path);
        ASSERT_GT(file.size(), 10000000u);
        const auto [quick, quickBytes] = QuillonFixtures::DescribeAtSpeed<File_Mxf>(0.5f, file);
        const auto [whole, wholeBytes] = QuillonFixtures::DescribeAtSpeed<File_Mxf>(1.0f, file);
        EXPECT_LT(quickBytes, file.size() / 4);
        EXPECT_GE(wholeBytes, file.size());
        for (const char* name : {"Format=", "Duration=", "FrameRate=", "SamplingRate=", "Width=", "StreamSize="}) {
            const auto field = [&](const std::string& text) {
                const size_t at = text.find(std::string("\n") + name);
                return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at + 1) - at);
            };
            EXPECT_EQ(field(quick), field(whole)) << name;
        }
        EXPECT_NE(quick.find("Duration="), std::string::npos) << quick;
    }
}

// The middle of a file larger than 128 MiB is probed only for an essence the header pass left
// wanting: once every stream had what it wants there, the middle would give more of the same.
TEST(MxfFfmpeg, NoMiddleProbeOnceTheHeaderPassHadEverything) {
    MXF_NEED_FFMPEG();
    Folder folder("nomiddle");
    const std::vector<uint8_t> file =
        LongCopy(folder, "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 4 -pix_fmt yuv420p "
                         "-c:v dvvideo -c:a pcm_s16le");
    ASSERT_GT(file.size(), 140000000u);
    LibraryConfig::Instance().SetParseSpeed(0.5f);
    FileConfig config;
    File_Mxf parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    const uint64_t fed = QuillonFixtures::FeedQuickly(parser, file);
    EXPECT_EQ(parser.MiddleProbeEnd, kMxfUnset64);
    EXPECT_LT(fed, 4000000u);
    EXPECT_EQ(parser.GetFieldByName(Stream_Video, 0, "Format").EncodeUtf8(), "DV");
    EXPECT_EQ(parser.GetFieldByName(Stream_Audio, 0, "Format").EncodeUtf8(), "PCM");
    EXPECT_FALSE(parser.GetFieldByName(Stream_General, 0, "Duration").EncodeUtf8().empty());
}
