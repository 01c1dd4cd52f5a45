// SMPTE 337M bursts: compressed audio carried in PCM words of WAVE files (IEC 61937, as
// ffmpeg's spdif muxer writes it) and in SMPTE 302M packets of MPEG transport streams, and
// bursts of our own for the codec parser of each data type.
#include <gtest/gtest.h>

#include <map>

#include "parsers/audio/file_aes3.h"
#include "parsers/containers/file_riff.h"
#include "tests/fixtures/ac3_writer.h"
#include "tests/fixtures/dts_writer.h"
#include "tests/parsers/audio/audio_test_support.h"

using namespace LumoraLib;
using namespace AudioTest;
using namespace QuillonFixtures;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

using Bytes = std::vector<uint8_t>;

// One burst in 16-bit big-endian words, padded with zeros to `period` bytes.
Bytes Burst(uint8_t dataType, const Bytes& payload, size_t period, uint16_t pdBits = 0xFFFF) {
    const uint16_t pd = pdBits != 0xFFFF ? pdBits : static_cast<uint16_t>(payload.size() * 8);
    Bytes out(std::max(period, 8 + payload.size() + 1), 0);
    const uint8_t preamble[8] = {0xF8, 0x72, 0x4E, 0x1F, 0x00, dataType, uint8_t(pd >> 8), uint8_t(pd)};
    std::copy(preamble, preamble + 8, out.begin());
    std::copy(payload.begin(), payload.end(), out.begin() + 8);
    out.resize(std::max(period, (8 + payload.size() + 1) / 2 * 2));
    return out;
}

// The parser as a container's sub-parser, fed one chunk after the other.
struct Nested {
    FileConfig config;
    File_Aes3 host;  // any parser can host; it is only the feeder here
    File_Aes3* parser = new File_Aes3();
    std::unique_ptr<File_Aes3> owned{parser};

    Nested() {
        host.AttachStreamStore(&config, nullptr, nullptr);
        host.StartInput(kNone);
        host.StartSubParser(parser, kNone);
    }
    void Feed(const Bytes& chunk) { host.FeedSubParser(parser, chunk.data(), chunk.size()); }
    void Finish() { parser->MarkFinished(); }
    std::string Audio(const char* name) { return parser->GetFieldByName(Stream_Audio, 0, name).EncodeUtf8(); }
};

// The PES payloads of the private-stream-1 PID of a transport stream, with their PTS in
// nanoseconds (kNone when absent).
std::vector<std::pair<Bytes, uint64_t>> PrivateStreamPayloads(const Bytes& ts) {
    std::map<int, Bytes> pending;
    std::vector<std::pair<Bytes, uint64_t>> out;
    auto flush = [&out](Bytes& pes) {
        if (pes.size() >= 9 && pes[0] == 0 && pes[1] == 0 && pes[2] == 1 && pes[3] == 0xBD) {
            const size_t header = 9 + pes[8];
            uint64_t pts = kNone;
            if ((pes[7] & 0x80) && pes.size() >= 14) {
                const uint64_t t = (uint64_t(pes[9] >> 1) & 7) << 30 | uint64_t(pes[10]) << 22 | uint64_t(pes[11] >> 1) << 15 |
                                   uint64_t(pes[12]) << 7 | uint64_t(pes[13] >> 1);
                pts = t * 100000 / 9;
            }
            if (header <= pes.size()) out.emplace_back(Bytes(pes.begin() + header, pes.end()), pts);
        }
        pes.clear();
    };
    for (size_t p = 0; p + 188 <= ts.size(); p += 188) {
        const uint8_t* k = ts.data() + p;
        if (k[0] != 0x47) continue;
        const int pid = (k[1] & 0x1F) << 8 | k[2];
        const bool start = (k[1] & 0x40) != 0;
        size_t at = 4;
        if (k[3] & 0x20) at += 1 + k[4];
        if (!(k[3] & 0x10) || at >= 188) continue;
        Bytes& pes = pending[pid];
        if (start) flush(pes);
        pes.insert(pes.end(), k + at, k + 188);
    }
    for (auto& [pid, pes] : pending) flush(pes);
    return out;
}

}  // namespace

// PCM WAVE files whose samples carry IEC 61937 bursts are described by the burst's codec;
// a plain PCM WAVE stays PCM.
TEST(Aes3Bursts, PcmWaveCarryingBurstsIsDescribedByTheCodec) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* codec;
        const char* encode;
        const char* format;
        bool bitRate;  // the codec parser reports the codec's bit rate
    };
    const Case cases[] = {
        {"ac3", "-c:a ac3 -b:a 192k", "AC-3", true},
        {"mp3", "-c:a libmp3lame -b:a 128k", "MPEG Audio", true},
        {"aac", "-c:a aac -b:a 128k -f adts", "AAC", false},
        {"pcm", "", "PCM", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        TempFile coded(std::string("coded.") + c.codec), spdif("burst.spdif"), wave("burst.wav");
        const std::string sine = "-f lavfi -i sine=frequency=440:duration=2:sample_rate=48000 -ac 2 ";
        if (std::string(c.codec) == "pcm") {
            ASSERT_TRUE(Ffmpeg(sine + "-c:a pcm_s16le '" + wave.Path() + "'"));
        } else {
            ASSERT_TRUE(Ffmpeg(sine + c.encode + " '" + coded.Path() + "'"));
            ASSERT_TRUE(Ffmpeg("-i '" + coded.Path() + "' -c copy -f spdif '" + spdif.Path() + "'"));
            ASSERT_TRUE(Ffmpeg("-f s16le -ar 48000 -ac 2 -i '" + spdif.Path() + "' -c:a pcm_s16le '" + wave.Path() + "'"));
        }
        auto run = ParseFile(CreateFileRiff(), ReadBytes(wave.Path()));
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Format"), "Wave");
        EXPECT_EQ(run->Audio("Format"), c.format);
        EXPECT_EQ(run->Audio("SamplingRate"), "48000");
        EXPECT_EQ(run->Audio("Channel(s)"), "2");
        if (c.bitRate) {
            EXPECT_EQ(run->Audio("BitRate"), Probe(coded.Path(), "stream=bit_rate"));
        }
        if (std::string(c.codec) != "pcm") {
            EXPECT_EQ(run->Audio("Format_Settings_Endianness"), "Little");
            EXPECT_EQ(run->Audio("Format_Settings_Mode"), "16");
        }
    }
}

// SMPTE 302M packets of ffmpeg's transport streams, read packet by packet. The transport
// stream parser does not hand PES payloads to sub-parsers yet: the test takes them out of
// the packets itself, with their time stamps.
TEST(Aes3Bursts, Smpte302MPacketsAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* what;
        const char* input;
        const char* format;
        const char* channels;
        const char* bitDepth;
    };
    const Case cases[] = {
        {"stereo 16 bits", "-f lavfi -i sine=frequency=440:duration=2:sample_rate=48000 -ac 2", "PCM", "2", "16"},
        {"5.1 24 bits", "-f lavfi -i sine=frequency=440:duration=2:sample_rate=48000 -ac 6 -sample_fmt s32", "PCM", "6", "24"},
        {"AC-3 bursts", "", "AC-3", "2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile ts("s302m.ts"), coded("coded.ac3"), spdif("burst.spdif");
        std::string input = c.input;
        if (input.empty()) {
            ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:duration=2:sample_rate=48000 -ac 2 -c:a ac3 '" +
                               coded.Path() + "'"));
            ASSERT_TRUE(Ffmpeg("-i '" + coded.Path() + "' -c copy -f spdif '" + spdif.Path() + "'"));
            input = "-f s16le -ar 48000 -ac 2 -i '" + spdif.Path() + "'";
        }
        ASSERT_TRUE(Ffmpeg(input + " -c:a s302m -strict -2 -f mpegts '" + ts.Path() + "'"));
        const auto packets = PrivateStreamPayloads(ReadBytes(ts.Path()));
        const std::string probed = Probe(ts.Path(), "stream=nb_read_packets");
        ASSERT_EQ(std::to_string(packets.size()), probed.substr(0, probed.find('\n')));

        Nested n;
        n.parser->FromSmpte302M = true;
        n.parser->PrepareInput();
        for (const auto& [payload, pts] : packets) {
            n.parser->CurrentTiming.PresentationTime = pts;
            n.Feed(payload);
        }
        EXPECT_EQ(n.parser->FrameCounter, packets.size());
        n.Finish();
        EXPECT_EQ(n.Audio("Format"), c.format);
        EXPECT_EQ(n.Audio("Channel(s)"), c.channels);
        if (std::string(c.format) == "PCM") {
            const std::string rate = Probe(ts.Path(), "stream=sample_rate");
            EXPECT_EQ(n.Audio("SamplingRate"), rate.substr(0, rate.find('\n')));
            EXPECT_EQ(n.Audio("BitDepth"), c.bitDepth);
            EXPECT_EQ(n.Audio("MuxingMode"), "AES3");
            // The rate of the payload words (ffprobe counts the packet headers too).
            const uint64_t bits = std::stoull(c.bitDepth);
            EXPECT_EQ(n.Audio("BitRate"), std::to_string(48000 * (bits + 4) * std::stoull(c.channels)));
        } else {
            EXPECT_EQ(n.Audio("BitRate"), Probe(coded.Path(), "stream=bit_rate"));
        }
    }
}

TEST(Aes3Bursts, SampleRateEstimateAfterHoursOf302M) {
    // (packets - 1) x packet size x 8e9 passes 64 bits after a few hours: the estimate
    // still gives the rate.
    Nested n;
    n.parser->FromSmpte302M = true;
    n.parser->PrepareInput();
    const uint16_t payload = 2400;  // 480 stereo 16-bit samples: 10 ms
    Bytes packet = {uint8_t(payload >> 8), uint8_t(payload), 0x00, 0x00};
    packet.resize(4 + payload, 0x00);
    n.parser->CurrentTiming.PresentationTime = 0;
    n.Feed(packet);
    // Ten hours of packets later (the count stands for the packets in between).
    const uint64_t packets = 10 * 3600 * 100;
    n.parser->FrameCounter = packets - 1;
    n.parser->CurrentTiming.PresentationTime = (packets - 1) * 10000000ull;
    n.Feed(packet);
    n.Finish();
    EXPECT_EQ(n.Audio("SamplingRate"), "48000");
    EXPECT_EQ(n.Audio("BitRate"), "1920000");
}

// Each data type gets its own codec parser: a stream whose bursts change type is read by the
// parser of the later type, and DTS bursts go to the DTS parser.
TEST(Aes3Bursts, CodecParserPerDataType) {
    Ac3FrameDesc ac3;
    ac3.acmod = 7;
    ac3.lfeon = true;
    const Bytes ac3Frame = MakeAc3Frame(ac3);
    const Bytes dtsFrame = MakeDtsCoreFrame(DtsCoreDesc{});
    struct Case {
        const char* what;
        std::vector<Bytes> bursts;
        std::string format, channels;
    };
    std::vector<Bytes> aacThenAc3, dts, emptyBursts;
    for (int k = 0; k < 3; ++k) aacThenAc3.push_back(Burst(7, Bytes(600, 0x5A), 6144));
    for (int k = 0; k < 6; ++k) aacThenAc3.push_back(Burst(1, ac3Frame, 6144));
    for (int k = 0; k < 40; ++k) dts.push_back(Burst(11, dtsFrame, 2048));
    for (int k = 0; k < 4; ++k) emptyBursts.push_back(Burst(1, {}, 6144, 0));
    const Case cases[] = {
        {"AAC bursts, then AC-3 bursts", aacThenAc3, "AC-3", "6"},
        {"DTS bursts", dts, "DTS", "6"},
        {"bursts without payload", emptyBursts, "AC-3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Nested n;
        for (const Bytes& burst : c.bursts) n.Feed(burst);
        n.Finish();
        EXPECT_EQ(n.Audio("Format"), c.format);
        EXPECT_EQ(n.Audio("Channel(s)"), c.channels);
        EXPECT_EQ(n.Audio("MuxingMode"), "AES3");
    }
}

TEST(Aes3Bursts, FrameCountOfARawFileAfterAnEmptyFirstPass) {
    // A top-level file of bursts: the first pass has no bytes, the count comes from the
    // first real chunk.
    Bytes file;
    const Bytes frame = MakeAc3Frame(Ac3FrameDesc{});
    for (int k = 0; k < 20; ++k) {
        Bytes burst = Burst(1, frame, 6144);
        // Stored as 16-bit little-endian words, as a raw capture holds them.
        for (size_t i = 0; i + 1 < burst.size(); i += 2) std::swap(burst[i], burst[i + 1]);
        file.insert(file.end(), burst.begin(), burst.end());
    }
    auto run = std::make_unique<ParserRun>();
    auto* aes3 = new File_Aes3();
    run->parser.reset(aes3);
    aes3->AttachStreamStore(run->config.get(), nullptr, nullptr);
    aes3->StartInput(file.size());
    aes3->FeedBuffer(file.data(), 0);
    for (size_t pos = 0; pos < file.size(); pos += 12288) aes3->FeedBuffer(file.data() + pos, 12288);
    aes3->FinalizeInput();
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Audio("Format"), "AC-3");
    EXPECT_EQ(run->Audio("FrameCount"), "10");  // one per chunk of the size of the first
}
