// The AES3 parser (the PCM or compressed decision on words of our own, MXF elements, SMPTE 302M
// packets) and the channel grouping of two mono tracks into one AES3 pair.
#include <gtest/gtest.h>

#include <memory>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/audio/file_aes3.h"
#include "parsers/audio/file_channel_grouping.h"

using namespace LumoraLib;

namespace {

class ReadWholeFiles : public ::testing::Environment {
public:
    void SetUp() override { LibraryConfig::Instance().SetParseSpeed(1.0f); }
};
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kNone = File__Base::kNone;

// 16-bit stereo words of `samples` sample pairs; a SMPTE 337M burst of the data type at the
// start when dataType is not negative. order 'L' or 'B'.
Bytes Words16(size_t samples, int dataType, char order, uint16_t fill = 0x1234) {
    std::vector<uint16_t> words(samples * 2, fill);
    if (dataType >= 0) {
        words[0] = 0xF872;
        words[1] = 0x4E1F;
        words[2] = static_cast<uint16_t>(dataType);
        words[3] = 0x2000;  // 1024 payload bytes, then zero padding up to the next burst
        for (size_t k = 4; k < words.size(); ++k) words[k] = k < 4 + 512 ? static_cast<uint16_t>(k * 7919) : 0;
    }
    Bytes out;
    for (uint16_t w : words) {
        if (order == 'L') out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8)});
        else out.insert(out.end(), {uint8_t(w >> 8), uint8_t(w)});
    }
    return out;
}

// A 24-bit little-endian burst in 3-byte words.
Bytes Words24(size_t samples, int dataType) {
    Bytes out;
    auto put = [&out](uint32_t w) { out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)}); };
    put(0x96F872);
    put(0xA54E1F);
    put(static_cast<uint32_t>(dataType) << 8);
    put(0x002000);
    while (out.size() < samples * 6) put(0x123456);
    return out;
}

struct Host : File__Analyze {};

// A container that owns the sub-parser and feeds it chunks, as MXF does.
struct Fed {
    FileConfig config;
    Host host;
    std::unique_ptr<File__Analyze> parser;

    explicit Fed(File__Analyze* p, bool nested = true) : parser(p) {
        host.AttachStreamStore(&config, nullptr, nullptr);
        host.StartInput(kNone);
        if (nested) {
            host.StartSubParser(parser.get(), kNone);
        } else {
            parser->AttachStreamStore(&config, nullptr, nullptr);
            parser->StartInput(kNone);
        }
    }
    void Feed(const Bytes& chunk) {
        if (parser->IsNestedParser) host.FeedSubParser(parser.get(), chunk.data(), chunk.size());
        else parser->FeedBuffer(chunk.data(), chunk.size());
    }
    void Finish() {
        parser->MarkFilled();
        parser->MarkFinished();
    }
    std::string Audio(const char* name, uint64_t pos = 0) { return parser->GetFieldByName(Stream_Audio, pos, name).EncodeUtf8(); }
    std::string General(const char* name) { return parser->GetFieldByName(Stream_General, 0, name).EncodeUtf8(); }
};

}  // namespace

TEST(Aes3, PcmOrCompressedDecision) {
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        uint32_t channels;
        bool nested;
        bool accepted;
        std::string format;
        std::string endianness;
        uint64_t acceptedAfter;  // chunks fed when the decision was made
    };
    const Case cases[] = {
        {"one large chunk of PCM", {Words16(10000, -1, 'L')}, 0, true, true, "PCM", "", 1},
        {"small chunks of PCM", {Words16(250, -1, 'L'), Words16(250, -1, 'L'), Words16(250, -1, 'L')}, 0, true, true, "PCM", "", 2},
        {"one channel", {Words16(100, -1, 'B')}, 1, true, true, "PCM", "Big", 1},
        {"AC-3 burst, little-endian", {Words16(1536, 1, 'L')}, 0, true, true, "AC-3", "Little", 1},
        {"Dolby E burst, big-endian", {Words16(1536, 28, 'B')}, 0, true, true, "Dolby E", "Big", 1},
        {"24-bit burst", {Words24(1536, 28)}, 0, true, true, "Dolby E", "Little", 1},
        {"probed file, one burst", {Words16(1536, 1, 'L')}, 0, false, false, "", "", 0},
        {"probed file, two bursts", {[] { Bytes a = Words16(1536, 1, 'L'), b = Words16(1536, 1, 'L');
                                           a.insert(a.end(), b.begin(), b.end()); return a; }()}, 0, false, true, "AC-3", "Little", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* aes3 = new File_Aes3();
        aes3->ByteOrder = c.endianness == "Big" ? 'B' : 0;
        aes3->ContainerChannelCount = c.channels;
        Fed fed(aes3, c.nested);
        uint64_t fedChunks = 0, decidedAt = 0;
        for (const Bytes& chunk : c.chunks) {
            fed.Feed(chunk);
            ++fedChunks;
            if (decidedAt == 0 && aes3->StatusBits[IsAccepted]) decidedAt = fedChunks;
        }
        EXPECT_EQ(decidedAt, c.acceptedAfter);
        if (!c.accepted) {
            EXPECT_FALSE(aes3->StatusBits[IsAccepted]);
            continue;
        }
        fed.Finish();
        EXPECT_EQ(fed.General("Format"), "AES3");
        EXPECT_EQ(fed.Audio("Format"), c.format);
        EXPECT_EQ(fed.Audio("Format_Settings_Endianness"), c.endianness);
        EXPECT_EQ(fed.Audio("BitRate_Mode"), "CBR");
        if (c.format != "PCM" && c.nested) {
            EXPECT_EQ(fed.Audio("MuxingMode"), "AES3");
        }
    }
}

TEST(Aes3, MxfElementsAnd302MPackets) {
    auto* element = new File_Aes3();
    element->FromMxfAudioElement = true;
    Fed mxf(element);
    Bytes body = {0x00, 0x07, 0x80, 0x0F};
    body.resize(4 + 32 * 1920, 0);
    mxf.Feed(body);
    mxf.Finish();
    EXPECT_EQ(mxf.Audio("Format"), "PCM");
    EXPECT_EQ(mxf.Audio("Channel(s)"), "4");
    EXPECT_EQ(mxf.Audio("Format_Settings_Endianness"), "Little");

    auto* packets = new File_Aes3();
    packets->FromSmpte302M = true;
    Fed ts(packets);
    const uint16_t payload = 600;  // 100 groups of 6 bytes (20-bit samples)
    Bytes packet = {uint8_t(payload >> 8), uint8_t(payload), uint8_t(2 << 6), uint8_t(1 << 4)};
    packet.resize(4 + payload, 0x55);
    ts.Feed(packet);
    ts.Feed(packet);
    Bytes wrong = packet;
    wrong.push_back(0);  // longer than announced: skipped
    ts.Feed(wrong);
    ts.Finish();
    EXPECT_EQ(ts.Audio("Format"), "PCM");
    EXPECT_EQ(ts.Audio("Channel(s)"), "6");
    EXPECT_EQ(ts.Audio("ChannelPositions/String2"), "3/2/0.1");
    EXPECT_EQ(ts.Audio("BitDepth"), "20");
    EXPECT_EQ(packets->ContainerBits, 24);
}

namespace {

// The left and right 16-bit words of a stereo stream, split into two mono tracks.
void Split(const Bytes& stereo, Bytes& left, Bytes& right) {
    for (size_t k = 0; k + 4 <= stereo.size(); k += 4) {
        left.insert(left.end(), stereo.begin() + k, stereo.begin() + k + 2);
        right.insert(right.end(), stereo.begin() + k + 2, stereo.begin() + k + 4);
    }
}

File_ChannelGrouping* Channel(uint64_t position, uint64_t sampleSize = 2) {
    auto* c = new File_ChannelGrouping();
    c->ChannelPosition = position;
    c->ChannelTotal = 2;
    c->SampleSize = sampleSize;
    c->SamplingRate = 48000;
    c->ByteOrder = 'L';
    return c;
}

}  // namespace

TEST(ChannelGrouping, PairsBurstsAndPlainPcm) {
    for (int dataType : {1, -1}) {
        SCOPED_TRACE(dataType);
        Bytes left, right;
        Split(Words16(1536, dataType, 'L'), left, right);
        auto* first = Channel(0);
        Fed a(first);
        auto* second = Channel(1);
        second->Shared = first->Shared;
        Fed b(second);
        for (int round = 0; round < 3; ++round) {
            a.Feed(left);
            b.Feed(right);
        }
        a.Finish();
        b.Finish();
        if (dataType == 1) {
            EXPECT_TRUE(first->Shared->IsGrouped);
            EXPECT_EQ(a.General("Format"), "ChannelGrouping");
            EXPECT_EQ(b.General("Format"), "ChannelGrouping");
            // The pair is one stream, reported once.
            const uint64_t streams = first->CountStreamsOrFields(Stream_Audio, kNone) + second->CountStreamsOrFields(Stream_Audio, kNone);
            EXPECT_EQ(streams, 1u);
            File_ChannelGrouping* reporter = first->Shared->FirstAcceptedPosition == 0 ? first : second;
            EXPECT_EQ(reporter->GetFieldByName(Stream_Audio, 0, "Format").EncodeUtf8(), "AC-3");
        } else {
            EXPECT_TRUE(first->Shared->IsPlainPcm);
            EXPECT_EQ(a.Audio("Format"), "PCM");
            EXPECT_EQ(b.Audio("Format"), "PCM");
            EXPECT_EQ(b.Audio("Format_Settings_Endianness"), "Little");
        }
    }
}

// Tracks that never bring a whole word on every channel make no AES3 parser: a file of many
// short mono tracks pays for none. Their description is plain PCM as before.
TEST(ChannelGrouping, NoParserUntilEveryChannelBringsAWord) {
    auto* first = Channel(0, 3);
    Fed a(first);
    auto* second = Channel(1, 3);
    second->Shared = first->Shared;
    Fed b(second);
    a.Feed(Bytes(2, 7));
    b.Feed(Bytes(2, 7));
    EXPECT_EQ(first->Shared->Parser, nullptr);
    a.Finish();
    b.Finish();
    EXPECT_EQ(first->Shared->Parser, nullptr);
    EXPECT_EQ(a.Audio("Format"), "PCM");
    EXPECT_EQ(b.Audio("Format"), "PCM");
}

TEST(ChannelGrouping, HostileSettingsAndLaggingTracks) {
    // A sample size of 0 and a position beyond the group are refused: plain PCM, no loop.
    for (auto [position, size] : {std::pair<uint64_t, uint64_t>{0, 0}, {5, 2}}) {
        Fed f(Channel(position, size));
        f.Feed(Bytes(5000, 1));
        f.Feed(Bytes(5000, 1));
        f.Finish();
        EXPECT_EQ(f.Audio("Format"), "PCM");
    }
    // The second track never comes: plain PCM after two buffers.
    {
        auto* first = Channel(0);
        Fed a(first);
        a.Feed(Bytes(3000, 2));
        a.Feed(Bytes(3000, 2));
        EXPECT_TRUE(first->Shared->IsPlainPcm);
    }
    // The first member goes first: the second keeps the shared state alive.
    {
        auto* first = Channel(0);
        auto a = std::make_unique<Fed>(first);
        auto* second = Channel(1);
        second->Shared = first->Shared;
        Fed b(second);
        a.reset();
        Bytes left, right;
        Split(Words16(1536, 1, 'L'), left, right);
        b.Feed(right);
        b.Feed(right);
        b.Finish();
    }
    // Grouped, then one track stops: the other's waiting bytes stay bounded.
    {
        Bytes left, right;
        Split(Words16(1536, 1, 'L'), left, right);
        auto* first = Channel(0);
        Fed a(first);
        auto* second = Channel(1);
        second->Shared = first->Shared;
        Fed b(second);
        a.Feed(left);
        b.Feed(right);
        ASSERT_TRUE(first->Shared->IsGrouped);
        for (int k = 0; k < 3000; ++k) a.Feed(left);
        EXPECT_LE(first->Shared->Channels[0].Unread(), File_ChannelGrouping::kMaxChannelLead);
        EXPECT_LE(first->Shared->Channels[0].Bytes.capacity(), 4 * File_ChannelGrouping::kMaxChannelLead);
    }
}
