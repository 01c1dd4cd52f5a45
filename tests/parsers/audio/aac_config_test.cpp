// The AAC parser as containers use it: an AudioSpecificConfig handed over first (as MOV
// 'esds' and Matroska CodecPrivate carry it), then access units; and the configuration
// recorded from a container's own header values.
#include "tests/fixtures/aac_writer.h"
#include "tests/parsers/audio/aac_test_support.h"
#include "tests/parsers/containers/engine_description.h"

using namespace AacTest;
using namespace QuillonFixtures;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

// The bytes of ffprobe's hex dump lines ("00000000: 1210 56e5 00    ..V..").
Bytes HexDump(const std::string& text, size_t from, size_t to) {
    Bytes out;
    size_t pos = from;
    while (pos < to) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos || end > to) end = to;
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() < 10 || line[8] != ':') continue;
        const std::string hex = line.substr(10, 40);
        for (size_t k = 0; k + 1 < hex.size();) {
            if (hex[k] == ' ') {
                if (k + 1 < hex.size() && hex[k + 1] == ' ') break;  // the text column
                ++k;
                continue;
            }
            out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
            k += 2;
        }
    }
    return out;
}

// The extradata and the first `count` packets of the first audio stream, as ffprobe reads them.
bool ProbeConfigAndPackets(const std::string& path, size_t count, Bytes& config, std::vector<Bytes>& packets) {
    const std::string streams = RunCommand("ffprobe -v error -select_streams a:0 -show_streams -show_data '" + path + "'");
    const size_t e = streams.find("extradata=\n");
    if (e == std::string::npos) return false;
    config = HexDump(streams, e + 11, streams.find("extradata_size", e));
    const std::string dump = RunCommand("ffprobe -v error -select_streams a:0 -read_intervals %+#" +
                                        std::to_string(count) + " -show_packets -show_data '" + path + "'");
    size_t pos = 0;
    while ((pos = dump.find("data=\n", pos)) != std::string::npos) {
        const size_t end = dump.find("[/PACKET]", pos);
        packets.push_back(HexDump(dump, pos + 6, end == std::string::npos ? dump.size() : end));
        pos += 6;
    }
    return !config.empty() && !packets.empty();
}

struct ConfigCase {
    const char* name;
    Bytes asc;
    const char* format;
    const char* profile;
    const char* codec;
    const char* rate;
    const char* channels;
    const char* positions;
    const char* sbr;
    const char* ps;
};

// An AudioSpecificConfig written field by field.
Bytes Asc(std::initializer_list<std::pair<uint32_t, unsigned>> fields) {
    AacBitWriter w;
    for (const auto& [value, bits] : fields) w.Put(value, bits);
    w.AlignToByte();
    return w.Bytes();
}

}  // namespace

TEST(AacConfig, AudioSpecificConfigFields) {
    const ConfigCase cases[] = {
        {"LC 44100 stereo", {0x12, 0x10}, "AAC", "LC", "AAC LC", "44100", "2", "Front: L R", "", ""},
        {"explicit SBR over LC", Asc({{5, 5}, {7, 4}, {2, 4}, {4, 4}, {2, 5}, {0, 3}}), "AAC", "HE-AAC / LC",
         "AAC LC-SBR", "44100 / 22050", "2", "Front: L R", "Yes (Implicit)", ""},
        {"explicit PS over LC", Asc({{29, 5}, {7, 4}, {1, 4}, {4, 4}, {2, 5}, {0, 3}}), "AAC",
         "HE-AACv2 / HE-AAC / LC", "AAC LC-SBR-PS", "44100 / 44100 / 22050", "2 / 1 / 1",
         "Front: L R / Front: C / Front: C", "Yes (Implicit)", "Yes (Implicit)"},
        {"backward-compatible extension, no SBR", {0x12, 0x10, 0x56, 0xE5, 0x00}, "AAC", "LC", "AAC LC", "44100",
         "2", "Front: L R", "No (Explicit)", ""},
        {"backward-compatible SBR and PS", Asc({{2, 5}, {6, 4}, {1, 4}, {0, 3}, {0x2B7, 11}, {5, 5}, {1, 1}, {3, 4},
                                                 {0x548, 11}, {1, 1}}),
         "AAC", "HE-AACv2 / HE-AAC / LC", "AAC LC-SBR-PS", "48000 / 48000 / 24000", "2 / 1 / 1",
         "Front: L R / Front: C / Front: C", "Yes (Implicit)", "Yes (Implicit)"},
        {"explicit frequency", Asc({{2, 5}, {15, 4}, {44100, 24}, {1, 4}, {0, 3}}), "AAC", "LC", "AAC LC", "44100",
         "1", "Front: C", "", ""},
        {"channel configuration 7", Asc({{2, 5}, {3, 4}, {7, 4}, {0, 3}}), "AAC", "LC", "AAC LC", "48000", "8",
         "Front: L C R, Side: L R, Back: L R, LFE", "", ""},
        {"object type 0: nothing", {0x00, 0x10}, "", "", "", "", "", "", "", ""},
        {"object type 42: nothing", Asc({{31, 5}, {10, 6}, {4, 4}, {2, 4}}), "", "", "", "", "", "", "", ""},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = ParseAccessUnits(c.asc, {});
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("Format"), c.format);
        EXPECT_EQ(run->Audio("Format_Profile"), c.profile);
        EXPECT_EQ(run->Audio("Codec"), c.codec);
        EXPECT_EQ(run->Audio("SamplingRate"), c.rate);
        EXPECT_EQ(run->Audio("Channel(s)"), c.channels);
        EXPECT_EQ(run->Audio("ChannelPositions"), c.positions);
        EXPECT_EQ(run->Audio("Format_Settings_SBR"), c.sbr);
        EXPECT_EQ(run->Audio("Format_Settings_PS"), c.ps);
    }
}

// MPEG-4 ALS: the rate and the channels come from the ALSSpecificConfig, the bit depth from its
// resolution code, 32 for floating-point samples.
TEST(AacConfig, AlsSpecificConfig) {
    const struct {
        uint8_t resolution;
        bool floating;
        const char* bitDepth;
    } cases[] = {{0, false, "8"}, {1, false, "16"}, {2, false, "24"}, {3, false, "32"}, {3, true, "32"},
                 {2, true, "32"}, {5, false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.resolution) + (c.floating ? " float" : ""));
        auto run = ParseAccessUnits(MakeAlsConfig(48000, 96000, 2, c.resolution, c.floating), {});
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("Format"), "ALS");
        EXPECT_EQ(run->Audio("SamplingRate"), "48000");
        EXPECT_EQ(run->Audio("Channel(s)"), "2");
        EXPECT_EQ(run->Audio("BitDepth"), c.bitDepth);
    }
}

TEST(AacConfig, LegacyStreamDisplayOffGivesSingleValues) {
    LibraryConfig::Instance().SetLegacyStreamDisplay(false);
    auto run = ParseAccessUnits(Asc({{29, 5}, {7, 4}, {1, 4}, {4, 4}, {2, 5}, {0, 3}}), {});
    LibraryConfig::Instance().SetLegacyStreamDisplay(true);
    EXPECT_EQ(run->Audio("Format_Profile"), "HE-AACv2");
    EXPECT_EQ(run->Audio("SamplingRate"), "44100");
    EXPECT_EQ(run->Audio("Channel(s)"), "2");
}

TEST(AacConfig, ContainerRecordsItsOwnHeaderValues) {
    // As Matroska does for "A_AAC/MPEG4/LC/SBR": object type and SBR from the codec
    // identifier, then the track's rate once it is read.
    AacRun run;
    File_Aac& p = *run.parser;
    p.Mode = AacMode::AudioSpecificConfig;
    p.AttachStreamStore(run.config.get(), nullptr, nullptr);
    p.IsNestedParser = true;
    p.StartInput(kNone);
    p.RecordConfigFields(0, 0xFF, false, false, false, false);  // nothing known: no change
    EXPECT_TRUE(p.AudioInfos.empty());
    p.RecordConfigFields(0, 2, true, false, true, false);
    p.RecordConfigFields(24000, 0xFF, false, false, false, false);
    p.MarkAccepted();
    p.MarkFinished();
    EXPECT_EQ(run.Audio("Format_Profile"), "HE-AAC / LC");
    EXPECT_EQ(run.Audio("SamplingRate"), "48000 / 24000");
    EXPECT_EQ(run.Audio("Format_Settings_SBR"), "Yes (Implicit)");
}

TEST(AacConfigFfmpeg, Mp4AndMatroskaConfigurationsMatchFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* extension;
        int rate;
        int channels;
    };
    const Case cases[] = {{"mp4", 44100, 2}, {"mkv", 48000, 1}, {"mov", 32000, 6}, {"mkv", 11025, 2}};
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.rate) + "_" + std::to_string(c.channels) + "." + c.extension;
        SCOPED_TRACE(name);
        const TempFolder scratch("aac_config");
        const std::string path = scratch.Path(name);
        ASSERT_TRUE(MakeWithFfmpeg(path, c.extension == std::string("mkv") ? "matroska" : c.extension, c.rate,
                                   c.channels, 1.0, true));
        Bytes config;
        std::vector<Bytes> packets;
        const bool probed = ProbeConfigAndPackets(path, 20, config, packets);
        const std::string rate = Probe(path, "stream=sample_rate");
        const std::string channels = Probe(path, "stream=channels");
        const std::string profile = Probe(path, "stream=profile");
        ASSERT_TRUE(probed);

        auto run = ParseAccessUnits(config, packets);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("Format"), "AAC");
        EXPECT_EQ(run->Audio("Format_Profile"), profile);
        EXPECT_EQ(run->Audio("SamplingRate"), rate);
        EXPECT_EQ(run->Audio("Channel(s)"), channels);
        // Every access unit the container carries is walked to its end without a fault.
        EXPECT_EQ(run->parser->FrameCount, packets.size());
    }
}

TEST(AacConfig, ProgramConfigElementLayouts) {
    struct Case {
        const char* name;
        std::vector<bool> front, side, back;
        uint8_t lfe;
        std::string comment;
        const char* channels;
        const char* positions;
        const char* positions2;
    };
    const Case cases[] = {
        {"7.1", {false, true}, {true}, {true}, 1, "", "8", "Front: L C R, Side: L R, Back: L R, LFE", "3/2/2.1"},
        {"two front pairs", {true, true}, {}, {}, 0, "abc", "4", "Front: 4", "4/0/0"},
        {"two LFE elements", {false}, {}, {}, 2, "", "3", "Front: C, LFE= 2", "1/0/0.1"},
        {"more back than side channels: refused", {true, true, false}, {}, {true}, 1, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AacBitWriter w;
        w.Put(2, 5);   // AAC LC
        w.Put(3, 4);   // 48000 Hz
        w.Put(0, 4);   // channel configuration 0: a program config element follows
        w.Put(0, 3);   // GASpecificConfig flags
        w.Put(0, 4);   // element_instance_tag
        w.Put(1, 2);   // object_type LC
        w.Put(3, 4);   // sampling_frequency_index
        w.Put(c.front.size(), 4);
        w.Put(c.side.size(), 4);
        w.Put(c.back.size(), 4);
        w.Put(c.lfe, 2);
        w.Put(0, 3);
        w.Put(0, 4);
        w.Put(0, 3);   // no mixdowns
        for (const auto* group : {&c.front, &c.side, &c.back}) {
            for (bool cpe : *group) {
                w.Put(cpe ? 1 : 0, 1);
                w.Put(0, 4);
            }
        }
        for (uint8_t k = 0; k < c.lfe; ++k) w.Put(k, 4);
        w.AlignToByte();
        w.Put(c.comment.size(), 8);
        for (char ch : c.comment) w.Put(static_cast<uint8_t>(ch), 8);
        auto run = ParseAccessUnits(w.Bytes(), {});
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("Format"), "AAC");
        EXPECT_EQ(run->Audio("SamplingRate"), "48000");
        EXPECT_EQ(run->Audio("Channel(s)"), c.channels);
        EXPECT_EQ(run->Audio("ChannelPositions"), c.positions);
        EXPECT_EQ(run->Audio("ChannelPositions/String2"), c.positions2);
        EXPECT_EQ(run->General("Comment"), c.comment);
    }
}

namespace {

// A raw_data_block that holds a program config element of 9 channels (Front 4, Side 3, Back 1,
// LFE) and then its end: no frame of a mono stream.
Bytes RawBlockWithNineChannelPce() {
    AacBitWriter w;
    w.Put(5, 3);  // id_syn_ele: PCE
    w.Put(0, 4);  // element_instance_tag
    w.Put(1, 2);  // object_type LC
    w.Put(4, 4);  // 44100 Hz
    w.Put(2, 4);  // front elements
    w.Put(2, 4);  // side elements
    w.Put(1, 4);  // back elements
    w.Put(1, 2);  // LFE elements
    w.Put(0, 3);
    w.Put(0, 4);
    w.Put(0, 3);  // no mixdowns
    for (const auto& [cpe, tag] : {std::pair{1, 0}, {1, 1}, {1, 2}, {0, 0}, {0, 1}}) {
        w.Put(cpe, 1);
        w.Put(tag, 4);
    }
    w.Put(0, 4);  // the LFE's tag
    w.AlignToByte();
    w.Put(0, 8);  // no comment
    w.Put(7, 3);  // END
    w.AlignToByte();
    return w.Bytes();
}

}  // namespace

// The AudioSpecificConfig is the stream's: a frame holding a program config element (bytes that
// are not a frame of that configuration, as where a chunk offset points elsewhere) does not
// change its channels. Without channels in the configuration (0: a PCE describes them, as in
// ADTS and ADIF) the PCE of a frame is the layout.
TEST(AacConfig, FrameWithAProgramConfigElementKeepsTheConfigurationsChannels) {
    const Bytes pce = RawBlockWithNineChannelPce();
    AacUnitSpec mono;
    mono.channels = 1;
    const Bytes frame = MakeAacRawBlock(mono);
    auto run = ParseAccessUnits(MakeAacConfig(4, 1), {pce, frame, frame});
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Audio("Channel(s)"), "1");
    EXPECT_EQ(run->Audio("ChannelPositions"), "Front: C");
    EXPECT_EQ(run->Audio("SamplingRate"), "44100");
    std::vector<Bytes> blocks;
    for (int k = 0; k < 8; ++k) blocks.push_back(k == 0 ? pce : frame);
    auto adts = ParseFile(MakeAdts(blocks, 4, 0));
    ASSERT_TRUE(adts->Accepted());
    EXPECT_EQ(adts->Audio("Channel(s)"), "9");
    EXPECT_EQ(adts->Audio("ChannelPositions/String2"), "4/3/1.1");
}

// The same in an MP4 file of ffmpeg whose first sample was overwritten by that frame: the
// channels are the configuration's. (ffprobe's decoder takes the PCE of the frame and says 9:
// the configuration record holds.)
TEST(AacConfigFfmpeg, Mp4SampleThatIsNoFrameKeepsTheConfigurationsChannels) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    const TempFolder scratch("aac_config_pce");
    const std::string made = scratch.Path("mono.m4a");
    ASSERT_TRUE(MakeWithFfmpeg(made, "ipod", 44100, 1, 1.0));
    Bytes file = ReadFileBytes(made);
    auto u32 = [&](size_t at) {
        return at + 4 > file.size() ? 0u
                                    : (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) |
                                          (uint32_t{file[at + 2]} << 8) | file[at + 3];
    };
    auto find = [&](const char* type) {
        const auto it = std::search(file.begin(), file.end(), type, type + 4);
        return static_cast<size_t>(it - file.begin());
    };
    // stco: version and flags, count, the first chunk's offset; stsz: version and flags, the
    // constant size (0), count, the first sample's size.
    const size_t stco = find("stco"), stsz = find("stsz");
    ASSERT_LT(stco, file.size());
    ASSERT_LT(stsz, file.size());
    const uint32_t offset = u32(stco + 12);
    const uint32_t size = u32(stsz + 8) != 0 ? u32(stsz + 8) : u32(stsz + 16);
    const Bytes pce = RawBlockWithNineChannelPce();
    ASSERT_GE(size, pce.size());
    ASSERT_LE(uint64_t{offset} + size, file.size());
    std::copy(pce.begin(), pce.end(), file.begin() + offset);
    const std::string path = scratch.Path("pce.m4a");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    EngineDescription::Described d(path);
    EXPECT_EQ(d.Field(Stream_Audio, 0, "Format"), "AAC");
    EXPECT_EQ(d.Field(Stream_Audio, 0, "Channel(s)"), "1");
    EXPECT_EQ(d.Field(Stream_Audio, 0, "ChannelPositions"), "Front: C");
}
