// The LXF parser on files of our own writer (no general tool writes LXF): DV25 and DV50 frames
// described as the raw DV is and listed with the same quillon rows, audio channels from the
// packet headers, metadata, time stamps, totals, and damaged input.
#include <gtest/gtest.h>

#include "engine/parser_factory.h"
#include "parsers/mxf/file_lxf.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/lxf_writer.h"
#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;
using namespace QuillonFixtures;

namespace {

std::vector<std::vector<uint8_t>> DvFrames(bool pal, size_t count, uint8_t channels = 1) {
    DvFrameDesc first;
    first.pal = pal;
    first.difChannels = channels;
    first.timeCode = DvTime{10, 0, 59, 20};
    first.recDate = DvDate{2011, 5, 6};
    first.recTime = DvTime{7, 8, 9, 0x3F};
    std::vector<DvFrameDesc> descs = ConsecutiveDvFrames(first, count);
    if (count > 3) {
        descs[2].staSequenceMask = 0x5;  // some concealed blocks
        descs[2].sta = 0xA;
        descs[3].recStart = true;
    }
    std::vector<std::vector<uint8_t>> frames;
    for (const DvFrameDesc& desc : descs) frames.push_back(MakeDvFrame(desc));
    return frames;
}

std::vector<uint8_t> Concatenated(const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<uint8_t> out;
    for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
    return out;
}

// A video packet whose frame is not DV (it goes to the MPEG video parser, or stays the
// container's own stream without it).
LxfVideoDesc SmallVideo(uint64_t t, uint64_t d, size_t size = 100) {
    LxfVideoDesc v;
    v.timeStamp = t;
    v.duration = d;
    v.frame.assign(size, 0x11);
    return v;
}

}  // namespace

TEST(LxfDv, DescribedAsTheRawDvAndListedWithItsRows) {
    struct Case {
        const char* name;
        bool pal;
        uint8_t difChannels;
        const char* duration;
    };
    const Case cases[] = {
        {"PAL DV25", true, 1, "480"},
        {"NTSC DV25", false, 1, "400"},
        // A 288,000-byte frame is DV50, not MPEG video.
        {"PAL DV50", true, 2, "480"},
    };
    TempDir dir("lxf_dv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // More than the seven frames after which a quick parse would stop feeding the DV parser.
        const auto frames = DvFrames(c.pal, 12, c.difChannels);
        const std::string dv = dir.Write(std::string(c.name) + ".dv", Concatenated(frames));
        const std::string lxf = dir.Write(std::string(c.name) + ".lxf", MakeLxfDvFile(frames, 2));
        const Description raw = Describe(dv);
        const Description d = Describe(lxf);

        EXPECT_EQ(d.General("Format"), "LXF");
        EXPECT_EQ(d.General("Format_Version"), "Version 1");
        EXPECT_EQ(d.General("Title"), "Clip title");
        EXPECT_EQ(d.General("ServiceName"), "Studio A");
        EXPECT_EQ(d.General("Encoded_Library"), "LxfWriter 1.0");
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        for (const char* field : {"Format", "Width", "Height", "FrameRate", "ScanType", "ChromaSubsampling",
                                  "DisplayAspectRatio", "BitRate", "Standard"}) {
            EXPECT_EQ(d.Video(field), raw.Video(field)) << field;
        }
        EXPECT_EQ(d.Video("CodecID"), "3");
        EXPECT_EQ(d.Video("Duration"), c.duration);

        // The audio of the audio packets, not of the DIF blocks.
        ASSERT_EQ(d.Count(Stream_Audio), 2u);
        for (size_t a = 0; a < 2; ++a) {
            EXPECT_EQ(d.Audio("Format", a), "PCM");
            EXPECT_EQ(d.Audio("BitDepth", a), "24");
            EXPECT_EQ(d.Audio("SamplingRate", a), "48000");
            EXPECT_EQ(d.Audio("Channel(s)", a), "1");
            // The block bytes over the packet duration (48 kHz, 24 bits: 1152000 at 1/25 s).
            const uint64_t units = c.pal ? 28800 : 24024;
            const uint64_t block = units * 48000 / kLxfUnitsPerSecond * 3;
            EXPECT_EQ(d.Audio("BitRate", a), std::to_string(block * 5760000 / units));
            EXPECT_EQ(d.Audio("FrameCount", a), "12");
            EXPECT_EQ(d.Audio("Duration", a), c.duration);
        }

#ifdef QUILLON_BINARY
        const std::vector<std::string> rows = FrameRows(QuillonRows(lxf));
        EXPECT_EQ(rows.size(), frames.size());
        EXPECT_EQ(rows, FrameRows(QuillonRows(dv)));
#endif
    }
}

TEST(LxfAudio, ChannelsFromTheMaskMergedWhenAsked) {
    LxfWriter writer;
    for (uint64_t k = 0; k < 3; ++k) {
        writer.AddVideo(SmallVideo(k * 28800, 28800));
        LxfAudioDesc audio;
        audio.timeStamp = k * 28800;
        audio.channelMask = 0x0F000000 | 0x1;  // bits from two ends of the mask: 5 channels
        audio.blockSize = 3840;
        audio.sampleSize = 16;
        writer.AddAudio(audio);
    }
    const uint64_t rate = 3840ull * 5760000 / 28800;

    auto apart = ParseBytes<File_Lxf>(writer.Bytes());
    ASSERT_EQ(apart->Desc.Count(Stream_Audio), 5u);
    for (size_t a = 0; a < 5; ++a) {
        EXPECT_EQ(apart->Desc.Audio("BitRate", a), std::to_string(rate));
        EXPECT_EQ(apart->Desc.Audio("BitRate_Mode", a), "CBR");
        EXPECT_EQ(apart->Desc.Audio("BitDepth", a), "16");
        EXPECT_EQ(apart->Desc.Audio("FrameCount", a), "3");
    }

    auto merged = ParseBytes<File_Lxf>(writer.Bytes(), {}, true);
    ASSERT_EQ(merged->Desc.Count(Stream_Audio), 1u);
    EXPECT_EQ(merged->Desc.Audio("Channel(s)"), "5");
    EXPECT_EQ(merged->Desc.Audio("BitRate"), std::to_string(5 * rate));
}

TEST(LxfTiming, TimeStampsDurationsAndTotals) {
    // The video frames here are filler bytes, not MPEG video: the track is the container's alone.
    const ScopedParserRegistration noVideoParser({u"Mpegv", 0, 0, []() -> File__Analyze* { return nullptr; }, 0});
    EXPECT_EQ(File_Lxf::UnitsToNs(720000), 1000000000u);
    EXPECT_EQ(File_Lxf::UnitsToNs(28800), 40000000u);
    EXPECT_EQ(File_Lxf::UnitsToNs(1), 1389u);  // 1388.9 rounded half up
    EXPECT_EQ(File_Lxf::UnitsToNs(~0ull), ~0ull);

    // Presentation time: W above 1 with M = 2 puts it W durations later.
    struct Case {
        uint8_t w, m;
        uint64_t pts;
    };
    for (const Case& c : {Case{2, 2, 1080000000}, Case{2, 3, 1000000000}, Case{2, 0, 1040000000}, Case{1, 2, 1000000000}}) {
        LxfVideoDesc v = SmallVideo(720000, 28800);
        v.w = c.w;
        v.m = c.m;
        LxfWriter writer;
        writer.AddVideo(v);
        writer.AddVideo(SmallVideo(748800, 28800));
        File_Lxf parser;
        FileConfig config;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        const std::vector<uint8_t> bytes = writer.Bytes();
        parser.StartInput(bytes.size() + 1000);  // more to come: the second packet is read, not finished
        parser.FeedBuffer(bytes.data(), 72 + 100);
        EXPECT_EQ(parser.CurrentTiming.DecodeTime, 1000000000u);
        EXPECT_EQ(parser.CurrentTiming.Duration, 40000000u);
        EXPECT_EQ(parser.CurrentTiming.PresentationTime, c.pts);
    }

    // 1500 frames of 1/25 s: one minute, and each packet header counted as overhead.
    LxfWriter writer;
    writer.AddHeader("enc", u"", u"");
    const uint64_t headerPacket = writer.Bytes().size();
    for (uint64_t k = 0; k < 1500; ++k) {
        LxfVideoDesc v = SmallVideo(k * 28800, 28800, 10);
        v.ancillary.assign(6, 0);
        writer.AddVideo(v);
    }
    auto run = ParseBytes<File_Lxf>(writer.Bytes());
    ASSERT_EQ(run->Desc.Count(Stream_Video), 1u);
    EXPECT_EQ(run->Desc.Video("Duration"), "60000");
    EXPECT_EQ(run->Desc.General("StreamSize"), std::to_string(headerPacket + 1500 * (72 + 6)));
    EXPECT_EQ(run->Desc.Video("StreamSize"), std::to_string(1500 * 10));
}

TEST(LxfTiming, ZeroDurationsAndBackwardTimeStampsGiveNoValue) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint64_t, uint64_t>> stamps;  // (time stamp, duration) per packet
        const char* duration;
        const char* audioFrameCount;
    };
    const Case cases[] = {
        {"zero durations", {{0, 0}, {0, 0}}, "", ""},
        {"time stamps going back", {{28800 * 10, 28800}, {0, 28800}}, "", ""},
        // A time stamp whose end does not fit: no span, rather than a wrapped or huge one.
        {"end past the largest time stamp", {{0, 28800}, {~0ull - 5, 28800}}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LxfWriter writer;
        for (const auto& [t, d] : c.stamps) {
            writer.AddVideo(SmallVideo(t, d));
            LxfAudioDesc audio;
            audio.timeStamp = t;
            audio.duration = d;
            writer.AddAudio(audio);
        }
        auto run = ParseBytes<File_Lxf>(writer.Bytes());
        ASSERT_EQ(run->Desc.Count(Stream_Audio), 2u);
        EXPECT_EQ(run->Desc.Video("Duration"), c.duration);
        EXPECT_EQ(run->Desc.Audio("FrameCount"), c.audioFrameCount);
    }
}

TEST(LxfDamage, DescribedAsFarAsItGoes) {
    const auto frames = DvFrames(true, 4);
    const std::vector<uint8_t> clean = MakeLxfDvFile(frames, 2);
    // Offsets of the packets: header packet, then video (72 + 144000) and audio (72 + 2 x 5760).
    LxfWriter probe;
    probe.AddHeader("LxfWriter 1.0", u"Studio A", u"Clip title");
    const size_t first = probe.Bytes().size();
    const size_t pair = 72 + 144000 + 72 + 2 * 5760;

    auto damaged = [&](auto edit) {
        std::vector<uint8_t> bytes = clean;
        edit(bytes);
        return bytes;
    };
    auto put64 = [](std::vector<uint8_t>& b, size_t at, uint64_t v) {
        for (int k = 0; k < 8; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"clean", clean, true},
        {"cut in the third frame", damaged([&](auto& b) { b.resize(first + 2 * pair + 50000); }), true},
        {"junk between packets", damaged([&](auto& b) { b.insert(b.begin() + static_cast<std::ptrdiff_t>(first + pair), 777, 0x4C); }), true},
        {"broken magic of the second video packet", damaged([&](auto& b) { b[first + pair + 2] = 'X'; }), true},
        {"frame size beyond any packet", damaged([&](auto& b) { put64(b, first + pair + 44, ~0ull / 3); }), true},
        {"ancillary size of 65536", damaged([&](auto& b) { put64(b, first + pair + 52, 65536); }), true},
        {"channel block size beyond the file", damaged([&](auto& b) { b[first + 72 + 144000 + 51] = 0x7F; }), true},
        {"unknown packet type", damaged([&](auto& b) { b[first + 16] = 9; }), true},
        {"no magic", std::vector<uint8_t>(100000, 'L'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::vector<size_t>& chunks : {std::vector<size_t>{}, RandomChunks(5, 90000)}) {
            auto run = ParseBytes<File_Lxf>(c.bytes, chunks);
            EXPECT_EQ(run->Accepted(), c.accepted);
            EXPECT_TRUE(run->Instance->StatusBits[IsFinished]);
            if (c.accepted) {
                EXPECT_EQ(run->Desc.General("Format"), "LXF");
                EXPECT_EQ(run->Desc.Video("Format"), "DV");
                EXPECT_EQ(run->Desc.Count(Stream_Audio), 2u);
            }
        }
    }
}

TEST(LxfParser, DescriptionDoesNotDependOnHowTheInputIsCut) {
    const std::vector<uint8_t> file = MakeLxfDvFile(DvFrames(false, 5), 4);
    const std::string whole = ParseBytes<File_Lxf>(file)->Desc.Text();
    EXPECT_NE(whole.find("Format=DV"), std::string::npos);
    for (uint32_t seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(ParseBytes<File_Lxf>(file, RandomChunks(seed, 150000))->Desc.Text(), whole);
    }
    EXPECT_EQ(ParseBytes<File_Lxf>(file, {72})->Desc.Text(), whole);
}

TEST(LxfParser, QuickParseJumpsToTheEndForTheDurations) {
    // 40 frames: after seven the parse is filled, video is no longer fed, and the end of the
    // file is read again for its time stamps.
    const std::vector<uint8_t> file = MakeLxfDvFile(DvFrames(true, 40), 2);
    auto run = ParseBytes<File_Lxf>(file, {65536}, false, 0.5f);
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Desc.Video("Format"), "DV");
    EXPECT_EQ(run->Desc.Video("Duration"), "1600");
    EXPECT_EQ(run->Desc.Audio("Duration"), "1600");
    EXPECT_EQ(run->Desc.Audio("FrameCount"), "40");
}

TEST(LxfDv, RealCapturesKeepTheirRows) {
    TempDir dir("lxf_samples");
    for (const char* name : {"sony_good_quality.dv", "sony_head_clog.dv"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(QUILLON_CAPTURES_DIR) + "/" + name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<uint8_t> dv((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::vector<uint8_t>> frames;
        for (size_t at = 0; at + 120000 <= dv.size(); at += 120000) frames.emplace_back(dv.begin() + at, dv.begin() + at + 120000);
        ASSERT_FALSE(frames.empty());
        const std::string lxf = dir.Write(std::string(name) + ".lxf", MakeLxfDvFile(frames, 2));
        EXPECT_EQ(Describe(lxf).Video("Format"), "DV");
#ifdef QUILLON_BINARY
        const std::vector<std::string> rows = FrameRows(QuillonRows(lxf));
        EXPECT_EQ(rows.size(), frames.size());
        EXPECT_EQ(rows, FrameRows(QuillonRows(path)));
#endif
    }
}

TEST(LxfDv, VideoOnlyFileIsLxfNotRawDv) {
    // DV frames 72 bytes apart must not pass for a raw DV stream in the probe.
    TempDir dir("lxf_probe");
    for (bool pal : {true, false}) {
        SCOPED_TRACE(pal);
        const std::string lxf = dir.Write("video_only.lxf", MakeLxfDvFile(DvFrames(pal, 3), 0));
        const Description d = Describe(lxf);
        EXPECT_EQ(d.General("Format"), "LXF");
        EXPECT_EQ(d.Video("Format"), "DV");
        EXPECT_EQ(d.Count(Stream_Audio), 0u);
    }
}
