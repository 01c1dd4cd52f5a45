// Program streams: hand-built streams for each road of the parser (pack and system headers,
// program stream maps, bare PES, private stream 1 sub-streams, HD DVD extension streams,
// wrapped time stamps, packets cut by buffer ends), the refusal of DV data, and files
// written by ffmpeg (VOB, DVD, MPEG-1/2 program streams, transport streams) against ffprobe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/parser_factory.h"
#include "parsers/mpeg4/file_mpeg4_descriptors.h"
#include "parsers/mpegsys/file_mpegps.h"
#include "parsers/mpegsys/file_mpegts.h"
#include "tests/fixtures/ac3_writer.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/ps_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/ts_writer.h"
#include "tests/parsers/containers/engine_description.h"

using namespace LumoraLib;
using namespace QuillonFixtures;

namespace {

constexpr uint64_t kNone = ~static_cast<uint64_t>(0);
using Bytes = std::vector<uint8_t>;

// Whether the registry builds a parser of that name (some are built by others meanwhile).
bool HaveParser(const char* name) {
    const std::unique_ptr<File__Analyze> parser(ParserRegistry::CreateByName(WoxLib::WideText::FromUtf8(name)));
    return parser != nullptr;
}

class MpegPs : public ::testing::Test {
protected:
    void SetUp() override {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(1.0f);
    }
    void TearDown() override { LibraryConfig::Instance().EnsureDefaults(); }
};

// Feeds the input chunk by chunk (each a fresh copy) until the parser finishes; returns the
// number of bytes handed over.
uint64_t Feed(File__Analyze& parser, const Bytes& data, size_t chunk, bool finalize = true) {
    parser.AttachStreamStore(nullptr, nullptr, nullptr);
    parser.StartInput(data.size());
    size_t pos = 0;
    while (pos < data.size() && !parser.StatusBits[IsFinished]) {
        const size_t n = std::min(chunk, data.size() - pos);
        Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(pos), data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        parser.FeedBuffer(piece.data(), piece.size());
        pos += n;
    }
    if (finalize) parser.FinalizeInput();
    return pos;
}

std::string Field(File__Analyze& parser, StreamKind kind, uint64_t pos, const char* name) {
    return parser.GetFieldByName(kind, pos, name).EncodeUtf8();
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes Ac3Frame() {
    Ac3FrameDesc desc;
    desc.acmod = 1;
    return MakeAc3Frame(desc);  // 96 kbit/s at 48 kHz: 32 ms, 384 bytes
}

// A DVD-style program stream: pack headers, a system header, and private stream 1 packets
// of sub-stream 0x80 each holding one AC-3 frame; the PTS advances 32 ms a frame.
Bytes DvdAudioStream(int frames, uint64_t firstPts, bool withPadding = true) {
    Bytes out;
    const Bytes frame = Ac3Frame();
    for (int k = 0; k < frames; ++k) {
        Append(out, MakeMpeg2PackHeader(firstPts + 2880ull * k));
        if (k == 0) Append(out, MakeSystemHeader(1, 0, {{0xBD, 58}}));
        PesDesc pes;
        pes.streamId = 0xBD;
        pes.pts = (firstPts + 2880ull * k) & 0x1FFFFFFFFULL;
        pes.payload = {0x80, 0x01, 0x00, 0x01};  // sub-stream 0x80, 1 frame, pointer 1
        Append(pes.payload, frame);
        Append(out, MakePesPacket(pes));
        if (withPadding) Append(out, MakePaddingPacket(300 + k));
    }
    out.insert(out.end(), {0x00, 0x00, 0x01, 0xB9});
    return out;
}

// ---- Helpers of the time stamps ----

TEST_F(MpegPs, TimeStampsUnwrapPast33BitsAndSpansNeverGoNegative) {
    // A value more than 2^32 below the last one wrapped once.
    EXPECT_EQ(File_MpegPs::UnwrapTimeStamp(0x000000100, 0x1FFFFFF00), 0x200000100u);
    EXPECT_EQ(File_MpegPs::UnwrapTimeStamp(0x1FFFFFF00, 0x1FFFFFE00), 0x1FFFFFF00u);
    EXPECT_EQ(File_MpegPs::UnwrapTimeStamp(0x000000100, kNone), 0x100u);
    // Far behind a value that already wrapped many times: all the wraps at once, and the
    // result lies within 2^32 below the last value.
    const uint64_t last = 1000 * File_MpegPs::kTimeStampWrap + 5;
    const uint64_t unwrapped = File_MpegPs::UnwrapTimeStamp(7, last);
    EXPECT_EQ(unwrapped, 1000 * File_MpegPs::kTimeStampWrap + 7);
    EXPECT_EQ(File_MpegPs::UnwrapTimeStamp(7, last + 0x100000010), 1001 * File_MpegPs::kTimeStampWrap + 7);
    // Near the top of the range nothing overflows.
    EXPECT_EQ(File_MpegPs::UnwrapTimeStamp(0, kNone - 1), 0u);

    EXPECT_EQ(File_MpegPs::TimeStampSpan(0x1FFFF0000, 0x200010000), 0x20000u);
    EXPECT_EQ(File_MpegPs::TimeStampSpan(0x1FFFF0000, 0x10000), 0x20000u);  // end wrapped, not unwrapped
    EXPECT_EQ(File_MpegPs::TimeStampSpan(5000, 4000), 0x200000000u - 1000);
    EXPECT_EQ(File_MpegPs::TimeStampSpan(0x300000000, 0x10), kNone);  // negative: no span
    EXPECT_EQ(File_MpegPs::TimeStampSpan(kNone, 10), kNone);
}

TEST_F(MpegPs, StartCodeScanKeepsWhatMayBeginAStartCode) {
    struct Case {
        Bytes data;
        uint64_t at;
        bool found;
    };
    const std::vector<Case> cases = {
        {{0x12, 0x00, 0x00, 0x01, 0xBA, 0x44}, 1, true},
        {{0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0xE0}, 4, true},  // 00 00 01 00 is no system start code
        {{0x55, 0x66, 0x77, 0x00, 0x00, 0x01}, 3, false},
        {{0x55, 0x66, 0x77, 0x88, 0x00, 0x00}, 4, false},
        {{0x55, 0x66, 0x77, 0x88, 0x99, 0x00}, 5, false},
        {{0x55, 0x66, 0x77, 0x88, 0x99, 0x01}, 6, false},
    };
    for (const Case& c : cases) {
        bool found = false;
        EXPECT_EQ(File_MpegPs::ScanToSystemStartCode(c.data.data(), c.data.size(), 0, found), c.at);
        EXPECT_EQ(found, c.found);
    }
}

// ---- Program streams built here ----

TEST_F(MpegPs, DvdPrivateStreamSubStreamGivesIdsMuxingModeDelayAndDuration) {
    const Bytes data = DvdAudioStream(50, 90000);
    for (size_t chunk : {size_t(1), size_t(7), size_t(500), size_t(4096), data.size()}) {
        SCOPED_TRACE(chunk);
        File_MpegPs parser;
        Feed(parser, data, chunk);
        ASSERT_TRUE(parser.StatusBits[IsAccepted]);
        EXPECT_EQ(Field(parser, Stream_General, 0, "Format"), "MPEG-PS");
        ASSERT_EQ(parser.CountStreamsOrFields(Stream_Audio, kNone), 1u);
        EXPECT_EQ(Field(parser, Stream_Audio, 0, "Format"), "AC-3");
        EXPECT_EQ(Field(parser, Stream_Audio, 0, "ID"), "189-128");
        EXPECT_EQ(Field(parser, Stream_Audio, 0, "ID/String"), "189 (0xBD)-128 (0x80)");
        EXPECT_EQ(Field(parser, Stream_Audio, 0, "MuxingMode"), "DVD-Video");
        EXPECT_EQ(Field(parser, Stream_Audio, 0, "Delay"), "1000.000");
        EXPECT_EQ(Field(parser, Stream_Audio, 0, "Delay_Source"), "Container");
        // 49 steps of 32 ms between first and last time stamp; the parser's own measure
        // (50 frames of 32 ms) is within one frame of it.
        const double duration = std::stod(Field(parser, Stream_Audio, 0, "Duration"));
        EXPECT_NEAR(duration, 1600, 32);
    }
}

TEST_F(MpegPs, WrappedTimeStampsGiveThePositiveDuration) {
    // The PTS runs from 0x1FFFF0000 over the 33-bit wrap; no other source knows the
    // duration (the packets hold only the sub-stream header and no frame).
    Bytes data;
    const uint64_t first = 0x1FFFF0000ULL;
    for (int k = 0; k <= 16; ++k) {
        Append(data, MakeMpeg2PackHeader(0));
        PesDesc pes;
        pes.streamId = 0xE0;
        pes.pts = (first + 0x2000ull * k) & 0x1FFFFFFFFULL;
        pes.payload = Bytes(64, 0x55);
        Append(data, MakePesPacket(pes));
    }
    Append(data, MakeProgramStreamMap({{0x02, 0xE0}}));  // too late to choose a parser: it only names the format
    File_MpegPs parser;
    Feed(parser, data, 100);
    ASSERT_TRUE(parser.StatusBits[IsAccepted]);
    ASSERT_FALSE(parser.Streams.empty());
    EXPECT_EQ(parser.Streams[0xE0].TimeStampEnd.Pts.Value, first + 0x20000);
    EXPECT_EQ(parser.Streams[0xE0].TimeStampStart.Pts.Value, first);
}

TEST_F(MpegPs, ProgramStreamMapNamesTheVideoFormatAndAnUnknownVideoHasNoneWithoutAParser) {
    Bytes data;
    Append(data, MakeMpeg2PackHeader(0));
    Append(data, MakeSystemHeader(0, 1, {{0xE0, 230}}));  // the map is read once a system header came
    Append(data, MakeProgramStreamMap({{0x1B, 0xE0}, {0x03, 0xC0}}));
    for (int k = 0; k < 25; ++k) {
        Append(data, MakeMpeg2PackHeader(3600ull * k));
        PesDesc pes;
        pes.streamId = 0xE0;
        pes.pts = 3600ull * k + 3600;
        pes.dts = 3600ull * k;
        pes.payload = Bytes(100, 0x11);
        Append(data, MakePesPacket(pes));
    }
    File_MpegPs parser;
    Feed(parser, data, 4096);
    ASSERT_FALSE(parser.Streams.empty());
    EXPECT_EQ(parser.Streams[0xE0].StreamType, 0x1B);
    EXPECT_EQ(parser.MpegVersion, 2);
    if (HaveParser("Avc")) GTEST_SKIP() << "an AVC parser judges the payload";
    ASSERT_EQ(parser.CountStreamsOrFields(Stream_Video, kNone), 1u);
    EXPECT_EQ(Field(parser, Stream_Video, 0, "Format"), "AVC");
    EXPECT_EQ(Field(parser, Stream_Video, 0, "ID"), "224");
    EXPECT_EQ(Field(parser, Stream_Video, 0, "ID/String"), "224 (0xE0)");
    // From the decoding times: 24 steps of 40 ms.
    EXPECT_EQ(Field(parser, Stream_Video, 0, "Duration"), "960");
}

TEST_F(MpegPs, BarePesOfAc3IsParsedWithoutPackHeaders) {
    Bytes data;
    for (int k = 0; k < 20; ++k) {
        PesDesc pes;
        pes.streamId = 0xBD;
        pes.pts = 2880ull * k;
        pes.payload = Ac3Frame();
        Append(data, MakePesPacket(pes));
    }
    File_MpegPs parser;
    Feed(parser, data, 1000);
    ASSERT_TRUE(parser.StatusBits[IsAccepted]);
    EXPECT_TRUE(parser.IsPesStream);
    EXPECT_EQ(Field(parser, Stream_General, 0, "Format"), "MPEG-PS");
    ASSERT_EQ(parser.CountStreamsOrFields(Stream_Audio, kNone), 1u);
    EXPECT_EQ(Field(parser, Stream_Audio, 0, "Format"), "AC-3");
    EXPECT_EQ(Field(parser, Stream_Audio, 0, "ID"), "189");
    EXPECT_EQ(Field(parser, Stream_Audio, 0, "MuxingMode"), "");
    // The stream's own class counted down to 0 and no further (a byte below 0 would read as
    // "not announced" and the parser would wait for ever).
    EXPECT_EQ(parser.PendingCounters[File_MpegPs::kPrivate1], 0);
    EXPECT_TRUE(parser.StatusBits[IsFilled]);
}

TEST_F(MpegPs, EvobExtensionStreamIsDescribedUnder253) {
    Bytes data;
    for (int k = 0; k < 20; ++k) {
        Append(data, MakeMpeg2PackHeader(2880ull * k));
        PesDesc pes;
        pes.streamId = 0xFD;
        pes.pts = 2880ull * k;
        pes.streamIdExtension = 0x71;
        pes.payload = Ac3Frame();
        Append(data, MakePesPacket(pes));
    }
    File_MpegPs parser;
    Feed(parser, data, 4096);
    ASSERT_TRUE(parser.StatusBits[IsAccepted]);
    EXPECT_EQ(parser.StreamIdExtension, 0x71);
    ASSERT_EQ(parser.CountStreamsOrFields(Stream_Audio, kNone), 1u);
    EXPECT_EQ(Field(parser, Stream_Audio, 0, "Format"), "AC-3");
    EXPECT_EQ(Field(parser, Stream_Audio, 0, "ID"), "253-113");
    EXPECT_EQ(Field(parser, Stream_Audio, 0, "ID/String"), "253 (0xFD)-113 (0x71)");
}

TEST_F(MpegPs, Mpeg1SystemStreamPacketsCarryTheirTimeStamps) {
    Bytes data;
    for (int k = 0; k < 30; ++k) {
        Append(data, MakeMpeg1PackHeader(2880ull * k));
        PesDesc pes;
        pes.streamId = 0xC0;
        pes.pts = 9000 + 2880ull * k;
        pes.payload = Ac3Frame();  // an audio id with AC-3 inside: a candidate other than the first wins
        Append(data, MakeMpeg1Packet(pes));
    }
    File_MpegPs parser;
    Feed(parser, data, 777);
    ASSERT_TRUE(parser.StatusBits[IsAccepted]);
    EXPECT_EQ(parser.MpegVersion, 1);
    ASSERT_EQ(parser.CountStreamsOrFields(Stream_Audio, kNone), 1u);
    EXPECT_EQ(Field(parser, Stream_Audio, 0, "Format"), "AC-3");
    EXPECT_EQ(Field(parser, Stream_Audio, 0, "ID"), "192");
    EXPECT_EQ(Field(parser, Stream_Audio, 0, "Delay"), "100.000");
    EXPECT_EQ(parser.Streams[0xC0].Parsers.size(), 1u);
}

// ---- Faults mended ----

TEST_F(MpegPs, PackHeaderShorterThanItsFieldsIsReadOnlyAsFarAsItsBytes) {
    // Pack headers of 1, 5 and 9 bytes before the next start code: each is wrong, none is
    // read beyond its bytes (the sanitizers watch), and no stream is accepted from them.
    for (size_t size : {size_t(1), size_t(5), size_t(9)}) {
        SCOPED_TRACE(size);
        Bytes data;
        for (int k = 0; k < 200; ++k) {
            Bytes pack = MakeMpeg2PackHeader(0);
            pack.resize(4 + size);
            Append(data, pack);
        }
        File_MpegPs parser;
        Feed(parser, data, 64);
        EXPECT_FALSE(parser.StatusBits[IsAccepted]);
    }
}

TEST_F(MpegPs, SkippedPacketsAcrossBufferEndsLoseNothing) {
    // Padding and unwanted packets are skipped inside the sync check; whatever the chunk
    // size, with packets and start codes cut at every place, the result is the same.
    Bytes data = DvdAudioStream(30, 0);
    std::string reference;
    for (size_t chunk : {data.size(), size_t(1), size_t(2), size_t(3), size_t(5), size_t(300), size_t(301)}) {
        SCOPED_TRACE(chunk);
        File_MpegPs parser;
        Feed(parser, data, chunk);
        ASSERT_FALSE(parser.PrivateStreams.empty());
        const std::string got = Field(parser, Stream_Audio, 0, "Format") + "|" + Field(parser, Stream_Audio, 0, "ID") + "|" +
                                std::to_string(parser.PrivateStreams[0x80].TimeStampEnd.Pts.Value);
        if (reference.empty()) reference = got;
        EXPECT_EQ(got, reference);
        EXPECT_EQ(parser.PrivateStreams[0x80].TimeStampEnd.Pts.Value, 29u * 2880);
    }
}

TEST_F(MpegPs, RepeatedSystemHeadersDoNotAddTheirBoundsAgain) {
    // 300 system headers with video_bound 0 (so they keep being read) and audio_bound 1:
    // the audio stream is announced once, not 300 times modulo 256.
    Bytes data;
    for (int k = 0; k < 300; ++k) {
        Append(data, MakeMpeg2PackHeader(0));
        Append(data, MakeSystemHeader(1, 0, {{0xC0, 32}}));
    }
    File_MpegPs parser;
    Feed(parser, data, 4096, false);
    ASSERT_TRUE(parser.StatusBits[IsAccepted]);
    EXPECT_EQ(parser.PendingCounters[File_MpegPs::kAudio], 1);
    EXPECT_EQ(parser.PendingCounters[File_MpegPs::kVideo], 0);
    parser.FinalizeInput();
}

// Accepts whatever it is fed, at once, and counts its feeds.
class AcceptAtOnce : public File__Analyze {
public:
    explicit AcceptAtOnce(const char16_t* format) : Format(format) {}
    const char16_t* Format;
    static std::map<std::u16string, int>& Feeds() {
        static std::map<std::u16string, int> feeds;
        return feeds;
    }
    void ReadElementBody() override {
        ++Feeds()[Format];
        if (!StatusBits[IsAccepted]) {
            MarkAccepted();
            AddStream(Stream_Audio);
            FillFieldByName(Stream_Audio, 0, "Format", WoxLib::WideText(Format));
        }
        ElementCursor = ElementLength;
    }
};

File__Analyze* CreateFirst() { return new AcceptAtOnce(u"First"); }
File__Analyze* CreateSecond() { return new AcceptAtOnce(u"Second"); }

TEST_F(MpegPs, WhenSeveralCandidatesWouldAcceptTheFirstInListOrderStays) {
    // The first two audio candidates both accept anything: the first one to be fed wins
    // and the second is dropped without ever being fed, whatever the packet sizes.
    const ScopedParserRegistration first(ParserRegistryRow{u"Mpega", 0, 0, CreateFirst, 0});
    const ScopedParserRegistration second(ParserRegistryRow{u"Ac3", 0, 0, CreateSecond, 0});
    Bytes data;
    for (int k = 0; k < 5; ++k) {
        Append(data, MakeMpeg2PackHeader(0));
        PesDesc pes;
        pes.streamId = 0xC0;
        pes.pts = 1000;
        pes.payload = Bytes(50 + k, 0x42);
        Append(data, MakePesPacket(pes));
    }
    AcceptAtOnce::Feeds().clear();
    File_MpegPs parser;
    Feed(parser, data, 64);
    ASSERT_EQ(parser.CountStreamsOrFields(Stream_Audio, kNone), 1u);
    EXPECT_EQ(Field(parser, Stream_Audio, 0, "Format"), "First");
    EXPECT_EQ(AcceptAtOnce::Feeds()[u"Second"], 0);
    EXPECT_GE(AcceptAtOnce::Feeds()[u"First"], 1);
}

TEST_F(MpegPs, SlPacketHeaderLengthsFromTheStreamOnlySkip) {
    // An SL-packetized bare PES stream whose configuration asks for lengths far beyond the
    // packet: the header skip stops at the payload's end, nothing is read beyond it.
    Bytes data;
    for (int k = 0; k < 10; ++k) {
        PesDesc pes;
        pes.streamId = 0xFA;
        pes.pts = 1000ull * k;
        pes.payload = Bytes(20, 0xFF);
        Append(data, MakePesPacket(pes));
    }
    for (uint8_t length : {uint8_t(0), uint8_t(7), uint8_t(64), uint8_t(255)}) {
        SCOPED_TRACE(int(length));
        File_MpegPs parser;
        auto config = std::make_shared<SlConfig>();
        config->UseAccessUnitStartFlag = true;
        config->UseTimeStampsFlag = true;
        config->UsePaddingFlag = true;
        config->TimeStampLength = length;
        config->AuLength = length;
        config->OcrLength = length;
        config->PacketSeqNumLength = length;
        config->InstantBitrateLength = length;
        parser.SlSettings = config;
        Feed(parser, data, 33);
        EXPECT_TRUE(parser.StatusBits[IsAccepted]);
    }
}

TEST_F(MpegPs, RawDvIsRefusedWithinTheFirst64KiB) {
    DvFrameDesc frame;
    frame.pal = true;
    const Bytes dv = MakeDvStream(ConsecutiveDvFrames(frame, 10));
    for (size_t chunk : {size_t(4096), size_t(65536), size_t(144000)}) {
        SCOPED_TRACE(chunk);
        File_MpegPs parser;
        const uint64_t fed = Feed(parser, dv, chunk, false);
        EXPECT_TRUE(parser.StatusBits[IsFinished]);
        EXPECT_FALSE(parser.StatusBits[IsAccepted]);
        EXPECT_LE(fed, std::max<uint64_t>(chunk, 65536));
    }
    for (const char* name : {"sony_good_quality.dv", "sony_head_clog.dv"}) {
        std::ifstream in(std::string(QUILLON_CAPTURES_DIR) + "/" + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        const Bytes sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(name);
        File_MpegPs parser;
        const uint64_t fed = Feed(parser, sample, 4096, false);
        EXPECT_FALSE(parser.StatusBits[IsAccepted]);
        EXPECT_LE(fed, 65536u);
    }
}

// ---- Transport stream PES PIDs ----

std::vector<Bytes> PesIntoTsPackets(uint16_t pid, const Bytes& pes) {
    std::vector<Bytes> packets;
    for (size_t at = 0; at < pes.size(); at += 184) {
        TsPacketDesc packet;
        packet.pid = pid;
        packet.payloadStart = at == 0;
        packet.continuityCounter = static_cast<uint8_t>((at / 184) & 15);
        const size_t n = std::min<size_t>(184, pes.size() - at);
        packet.payload.assign(pes.begin() + static_cast<std::ptrdiff_t>(at), pes.begin() + static_cast<std::ptrdiff_t>(at + n));
        packets.push_back(MakeTsPacket(packet));
    }
    return packets;
}

TEST_F(MpegPs, TransportStreamDvbSubtitlePidFeedsTheSubtitleParser) {
    // A PID of stream_type 0x06 with a subtitling descriptor: its PES packets go to the DVB
    // subtitle parser, and the Text stream has the PID as its ID.
    std::vector<Bytes> packets;
    TsPacketDesc pat;
    pat.pid = 0;
    pat.payloadStart = true;
    pat.payload = MakePatPayload(1, 0, 0, {{1, 0x100}});
    packets.push_back(MakeTsPacket(pat));
    TsPacketDesc pmt;
    pmt.pid = 0x100;
    pmt.payloadStart = true;
    pmt.payload = MakePmtPayload(1, 0, 0x1FFF, {}, {{0x06, 0x101, {0x59, 0x08, 'e', 'n', 'g', 0x10, 0, 1, 0, 1}}});
    packets.push_back(MakeTsPacket(pmt));
    for (int k = 0; k < 5; ++k) {
        PesDesc pes;
        pes.streamId = 0xBD;
        pes.pts = 90000ull * k;
        // data_identifier, subtitle_stream_id, a page composition segment, end of data.
        pes.payload = {0x20, 0x00, 0x0F, 0x10, 0x00, 0x01, 0x00, 0x02, 0x05, 0x04, 0xFF};
        for (auto& p : PesIntoTsPackets(0x101, MakePesPacket(pes))) packets.push_back(p);
    }
    for (int k = 0; k < 10; ++k) packets.push_back(MakeTsPacket(TsPacketDesc{}));
    const Bytes ts = LayOutTsPackets(packets, 0, 0);
    File_MpegTs parser;
    Feed(parser, ts, 188 * 4);
    ASSERT_TRUE(parser.StatusBits[IsAccepted]);
    ASSERT_GE(parser.CountStreamsOrFields(Stream_Text, kNone), 1u);
    EXPECT_EQ(Field(parser, Stream_Text, 0, "ID"), "257");
    if (HaveParser("DvbSubtitle")) {
        EXPECT_EQ(Field(parser, Stream_Text, 0, "Format"), "DVB Subtitle");
    }
}

// AC-3 in PES packets on PID 0x100, without any table.
Bytes TsWithoutTables() {
    std::vector<Bytes> packets;
    for (int k = 0; k < 30; ++k) {
        PesDesc pes;
        pes.streamId = 0xBD;
        pes.pts = 2880ull * k;
        pes.payload = Ac3Frame();
        for (auto& p : PesIntoTsPackets(0x100, MakePesPacket(pes))) packets.push_back(p);
        packets.push_back(MakeTsPacket(TsPacketDesc{}));
    }
    return LayOutTsPackets(packets, 0, 0);
}

TEST_F(MpegPs, TransportStreamWithoutTablesIsReadAgainWithEveryPidAsPes) {
    const Bytes ts = TsWithoutTables();
    File_MpegTs parser;
    Feed(parser, ts, ts.size());
    ASSERT_TRUE(parser.StatusBits[IsAccepted]);
    ASSERT_TRUE(parser.Multiplex);
    EXPECT_TRUE(parser.Multiplex->NoPatMode);
    EXPECT_EQ(Field(parser, Stream_General, 0, "Format_Profile"), "No PAT/PMT");
    ASSERT_EQ(parser.CountStreamsOrFields(Stream_Audio, kNone), 1u);
    EXPECT_EQ(Field(parser, Stream_Audio, 0, "ID"), "256");
    EXPECT_EQ(Field(parser, Stream_Audio, 0, "Format"), "AC-3");
    EXPECT_EQ(Field(parser, Stream_Audio, 0, "SamplingRate"), "48000");

    // Through the engine, which serves the jump back to the first byte.
    const TempFolder folder("mpegps_nopat");
    const std::string path = folder.Path("nopat.ts");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(ts.data()), static_cast<std::streamsize>(ts.size()));
    }
    EngineDescription::Described d(path);
    EXPECT_EQ(d.General("Format"), "MPEG-TS");
    EXPECT_EQ(d.General("Format_Profile"), "No PAT/PMT");
    EXPECT_EQ(d.Audio("Format"), "AC-3");
    EXPECT_EQ(d.Audio("ID"), "256");
}

TEST_F(MpegPs, TransportStreamWithoutTablesNeverJumpsBackWhenTheInputCannotSeek) {
    const Bytes ts = TsWithoutTables();
    FileConfig config;
    config.SetOption(WoxLib::WideText(u"file_isseekable"), WoxLib::WideText(u"0"));
    ASSERT_FALSE(config.GetIsSeekable());
    File_MpegTs parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.StartInput(ts.size());
    const size_t half = ts.size() / 2 / 188 * 188;
    parser.FeedBuffer(ts.data(), half);
    // The begin scan ends at the end of the input: the restart happens in place.
    parser.FeedBuffer(ts.data() + half, ts.size() - half);
    EXPECT_EQ(parser.SeekTarget, kNone);
    ASSERT_TRUE(parser.Multiplex);
    EXPECT_TRUE(parser.Multiplex->NoPatMode);
    parser.FinalizeInput();
    EXPECT_EQ(Field(parser, Stream_General, 0, "Format_Profile"), "No PAT/PMT");
}

// ---- Files written by ffmpeg, against ffprobe ----

using EngineDescription::Described;
using EngineDescription::HaveTool;
using EngineDescription::Shell;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A number of a description or of ffprobe; an empty or other text fails the test and reads
// as -1e9, so that every comparison with it fails too.
double Num(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end == text.c_str()) {
        ADD_FAILURE() << "not a number: '" << text << "'";
        return -1e9;
    }
    return value;
}

// ffprobe's flat view of the streams: "index.key" -> value.
std::map<std::string, std::string> Probe(const std::string& path) {
    std::map<std::string, std::string> values;
    const std::string text = Shell("ffprobe -v error -count_packets -show_entries "
                                   "stream=index,id,codec_name,codec_type,sample_rate,start_time,duration,nb_read_packets,"
                                   "frame_size -of flat=s=. " + Quote(path));
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = line.find('=');
        if (line.rfind("streams.stream.", 0) != 0 || eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        values[line.substr(15, eq - 15)] = value;
    }
    return values;
}

// The duration of one audio frame of a probed stream, in milliseconds.
double FrameMs(std::map<std::string, std::string>& probe, const std::string& prefix) {
    const std::string codec = probe[prefix + "codec_name"];
    const double samples = codec == "ac3" ? 1536 : codec == "mp2" || codec == "mp3" ? 1152 : 1024;
    return samples / Num(probe[prefix + "sample_rate"]) * 1000.0;
}

struct FfmpegCase {
    const char* name;
    const char* args;       // codecs and muxer
    const char* extension;
    const char* audioId;    // the ID of the first audio stream
    const char* audioFormat;
    const char* muxingMode;
    bool dvdMenu;
    const char* videoParser;  // registry name of the video parser the video needs
    const char* videoFormat;
    // MPEG-1 packet headers of private stream 1 give its sub-streams no time stamps.
    bool audioDelay = true;
};

const FfmpegCase kFfmpegCases[] = {
    {"vob_mpeg2_ac3", "-c:v mpeg2video -c:a ac3 -ar 48000 -f vob", "vob", "189-128", "AC-3", "DVD-Video", false, "Mpegv",
     "MPEG Video"},
    {"dvd_mpeg2_ac3", "-c:v mpeg2video -c:a ac3 -ar 48000 -f dvd", "vob", "189-128", "AC-3", "DVD-Video", true, "Mpegv",
     "MPEG Video"},
    {"mpeg1_mp2", "-c:v mpeg1video -c:a mp2 -ar 44100 -f mpeg", "mpg", "192", "MPEG Audio", "", false, "Mpegv",
     "MPEG Video"},
    {"h264_ac3", "-c:v libx264 -c:a ac3 -ar 48000 -f mpeg", "mpg", "189-128", "AC-3", "DVD-Video", false, "Avc", "AVC", false},
    {"mpeg4_mp2", "-c:v mpeg4 -c:a mp2 -ar 48000 -f mpeg", "mpg", "192", "MPEG Audio", "", false, "Mpeg4v",
     "MPEG-4 Visual"},
};

TEST(MpegPsFfmpeg, ProgramStreamsAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    const TempFolder folder("mpegps_ffmpeg");
    for (const FfmpegCase& c : kFfmpegCases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(std::string(c.name) + "." + c.extension);
        const std::string make = std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=3 ") +
                                 "-f lavfi -i sine=duration=3 " + c.args + " " + Quote(path);
        if (std::system(make.c_str()) != 0) {
            ADD_FAILURE() << make;
            continue;
        }
        std::map<std::string, std::string> probe = Probe(path);
        const std::string a = probe["0.codec_type"] == "audio" ? "0." : probe["1.codec_type"] == "audio" ? "1." : "2.";
        Described d(path);
        EXPECT_EQ(d.General("Format"), "MPEG-PS");
        ASSERT_EQ(d.Count("AudioCount"), 1u);
        EXPECT_EQ(d.Audio("ID"), c.audioId);
        EXPECT_EQ(d.Audio("Format"), c.audioFormat);
        EXPECT_EQ(d.Audio("MuxingMode"), c.muxingMode);
        EXPECT_EQ(d.Audio("SamplingRate"), probe[a + "sample_rate"]);
        // Audio frames counted by ffprobe, each of its codec's length.
        const double frame = FrameMs(probe, a);
        const double probed = Num(probe[a + "nb_read_packets"]) * frame;
        EXPECT_NEAR(Num(d.Audio("Duration")), probed, frame + 1) << "ffprobe packets give " << probed;
        if (c.audioDelay) {
            EXPECT_NEAR(Num(d.Audio("Delay")), Num(probe[a + "start_time"]) * 1000.0, 1.0);
        } else {
            EXPECT_EQ(d.Audio("Delay"), "");
        }
        EXPECT_EQ(d.Count("MenuCount") == 1, c.dvdMenu);
        if (c.dvdMenu) {
            EXPECT_EQ(d.Field(Stream_Menu, 0, "Format"), "DVD-Video");
        }
        if (!HaveParser(c.videoParser)) continue;
        const std::string v = probe["0.codec_type"] == "video" ? "0." : "1.";
        ASSERT_EQ(d.Count("VideoCount"), 1u);
        // ffmpeg gives H.264 the stream id 0xE2, the other video 0xE0; ffprobe shows it as 0x1E2.
        EXPECT_EQ(d.Video("ID"), std::to_string(std::stoul(probe[v + "id"], nullptr, 16) & 0xFF));
        EXPECT_EQ(d.Video("Format"), c.videoFormat);
        // For H.264 the pictures ffprobe reads, 40 ms each: its stream duration of reordered
        // H.264 in a program stream leaves out the delay of the first pictures.
        const bool avc = std::string(c.videoFormat) == "AVC";
        EXPECT_NEAR(Num(d.Video("Duration")),
                    avc ? Num(probe[v + "nb_read_packets"]) * 40.0 : Num(probe[v + "duration"]) * 1000.0, 41.0);
    }
}

TEST(MpegPsFfmpeg, TransportStreamPesPidsGetTheirCodecFields) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    const TempFolder folder("mpegps_ts");
    const std::string path = folder.Path("audio.ts");
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=3 -f lavfi -i "
                             "sine=duration=3 -f lavfi -i sine=frequency=500:duration=3 -map 0:v -map 1:a -map 2:a "
                             "-c:v libx264 -c:a:0 mp2 -ar:a:0 44100 -c:a:1 ac3 -ar:a:1 48000 -f mpegts " + Quote(path);
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    std::map<std::string, std::string> probe = Probe(path);
    Described d(path);
    EXPECT_EQ(d.General("Format"), "MPEG-TS");
    ASSERT_EQ(d.Count("AudioCount"), 2u);
    const char* formats[] = {"MPEG Audio", "AC-3"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const std::string a = std::to_string(k + 1) + ".";
        EXPECT_EQ(d.Audio("ID", k), std::to_string(std::stoul(probe[a + "id"], nullptr, 16)));
        EXPECT_EQ(d.Audio("Format", k), formats[k]);
        EXPECT_EQ(d.Audio("SamplingRate", k), probe[a + "sample_rate"]);
        EXPECT_FALSE(d.Audio("BitRate", k).empty());
        const double frame = FrameMs(probe, a);
        const double probed = Num(probe[a + "nb_read_packets"]) * frame;
        EXPECT_NEAR(Num(d.Audio("Duration", k)), probed, frame + 1);
    }
    ASSERT_EQ(d.Count("VideoCount"), 1u);
    EXPECT_EQ(d.Video("ID"), std::to_string(std::stoul(probe["0.id"], nullptr, 16)));
    if (HaveParser("Avc")) {
        EXPECT_EQ(d.Video("Format"), "AVC");
        EXPECT_NEAR(Num(d.Video("Duration")), Num(probe["0.duration"]) * 1000.0, 41.0);
    }
}

}  // namespace
