// The PCM parser: the settings a creator's codec identifier stands for, DVD and Blu-ray LPCM
// packet headers, and short or inconsistent packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/parser_factory.h"
#include "parsers/audio/file_pcm.h"

using namespace LumoraLib;

namespace {

// Runs once before the first test of the program. The speed is set on the shared LibraryConfig
// instance, so it holds for every later test here, and no test sets it back.
class ReadWholeFiles : public ::testing::Environment {
public:
    void SetUp() override {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(1.0f);
    }
};
// The variable exists so that its initializer runs before main, which registers the environment
// ahead of RUN_ALL_TESTS. GoogleTest takes ownership of the object, so nothing here deletes it.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

using Packets = std::vector<std::vector<uint8_t>>;

// One complete parse, done in the constructor, so a test only reads results afterwards. config is
// declared before parser because the parser is handed its address: members are destroyed in
// reverse order, which keeps the pointer valid for the parser's whole life.
struct PcmRun {
    FileConfig config;
    File_Pcm parser;

    // As a container creates it: settings first, then the packets (or one empty feed).
    PcmRun(const char16_t* codec, uint16_t bitDepth, const Packets& packets, bool framed = false) {
        parser.Codec = codec;
        parser.BitDepth = bitDepth;
        // Unframed runs rely on the codec identifier and bit depth alone. Framed runs must not be
        // accepted before a packet header has been read, so they turn this off.
        parser.AcceptOnFirstChunk = !framed;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        parser.IsNestedParser = true;
        parser.StartInput(File__Base::kNone);
        // Without packets the parser would never be called, so one empty feed gives it the chance
        // to fill its fields from the settings.
        if (packets.empty()) parser.FeedBuffer(nullptr, 0);
        for (const auto& packet : packets) parser.FeedBuffer(packet.data(), packet.size());
        // Read before MarkFinished, so that it tells whether the parser finished on its own during
        // the feeds.
        finishedEarly = parser.StatusBits[IsFinished];
        parser.MarkFinished();
    }
    std::string Audio(const char* name) { return parser.GetFieldByName(Stream_Audio, 0, name).EncodeUtf8(); }
    uint64_t AudioCount() const { return parser.CountStreamsOrFields(Stream_Audio, File__Base::kNone); }
    bool finishedEarly = false;
};

// Builds a six-byte header followed by sample bytes. The fifth byte packs q into the top two bits,
// f from bit 4 and c into the low three: q=2, f=0, c=1 gives 0x81, and q=1, f=1, c=0 gives 0x50.
// Only c is masked, so f must stay below 4 or it would spill into q.
std::vector<uint8_t> VobPacket(uint8_t q, uint8_t f, uint8_t c, size_t samples = 64) {
    std::vector<uint8_t> p = {0x01, 0x00, 0x00, 0x00,
                              static_cast<uint8_t>((q << 6) | (f << 4) | (c & 7)), 0x80};
    p.resize(p.size() + samples, 0x55);
    return p;
}

// Builds a four-byte header, starting with a big-endian payload size, and then the payload.
// sizeError changes only the declared size: with 96 payload bytes, +1 declares 97 and -1 declares
// 95, while 96 bytes still follow. The third byte holds a above s, so a=3, s=1 gives 0x31, and b
// sits in the top two bits of the fourth.
std::vector<uint8_t> BluRayPacket(uint8_t a, uint8_t s, uint8_t b, size_t payload, int sizeError = 0) {
    const size_t declared = payload + sizeError;
    std::vector<uint8_t> p = {static_cast<uint8_t>(declared >> 8), static_cast<uint8_t>(declared),
                              static_cast<uint8_t>((a << 4) | s), static_cast<uint8_t>((b << 6) | 0x20)};
    p.resize(p.size() + payload, 0xAA);
    return p;
}

}  // namespace

TEST(PcmParser, CodecIdentifierSettings) {
    struct Case {
        const char16_t* codec;
        uint16_t bitDepth;
        const char* settings;  // Format_Settings, which collects firm, byte order, sign, ITU
        const char* firm;
        const char* endianness;
        const char* sign;
        const char* itu;
        const char* bitDepthField;
    };
    // The same identifier can mean different things by depth: "1" is signed at 16 and 24 bits,
    // unsigned without a byte order at 8, and says nothing at depth 0. The last column stays empty
    // when the depth came from the creator, and is filled only where the identifier itself carries
    // it, as "in24" does. Unknown or empty identifiers still give a PCM stream, just without
    // settings.
    const Case cases[] = {
        {u"1", 16, "Little / Signed", "", "Little", "Signed", "", ""},
        {u"1", 24, "Little / Signed", "", "Little", "Signed", "", ""},
        {u"1", 8, "Unsigned", "", "", "Unsigned", "", ""},
        {u"1", 0, "", "", "", "", "", ""},
        {u"3", 32, "Float", "", "Float", "", "", ""},
        {u"twos", 16, "Big / Signed", "", "Big", "Signed", "", ""},
        {u"sowt", 16, "Little / Signed", "", "Little", "Signed", "", ""},
        {u"raw ", 8, "Little / Unsigned", "", "Little", "Unsigned", "", ""},
        {u"raw", 8, "", "", "", "", "", ""},  // the blank is part of the FourCC
        {u"in24", 0, "Big / Unsigned", "", "Big", "Unsigned", "", "24"},
        {u"fl64", 0, "Big / Float", "", "Big", "Float", "", "64"},
        {u"A_PCM/INT/LIT", 16, "Little", "", "Little", "", "", ""},
        {u"A_PCM/INT/FLOAT", 32, "Big / Float", "", "Big", "Float", "", ""},
        {u"a_pcm/int/lit", 16, "", "", "", "", "", ""},  // identifiers are case-sensitive
        {u"45", 0, "Microsoft / G.726", "Microsoft", "", "", "G.726", ""},
        {u"1C0C", 0, "Lucent / G.723", "Lucent", "", "", "G.723", ""},
        {u"A107", 0, "G.726", "", "", "", "G.726", ""},
        {u"SWF ADPCM", 0, "SWF", "SWF", "", "", "", ""},
        {u"FFFE", 16, "", "", "", "", "", ""},
        {u"", 0, "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        // No packets are passed, so each row is decided by the single empty feed.
        PcmRun run(c.codec, c.bitDepth, {});
        const std::string id = WideText(c.codec).EncodeUtf8() + "/" + std::to_string(c.bitDepth);
        // Checked with ASSERT because the field checks below all read stream 0. A failure here
        // also ends the remaining rows.
        ASSERT_EQ(run.AudioCount(), 1u) << id;
        EXPECT_EQ(run.Audio("Format"), "PCM") << id;
        EXPECT_EQ(run.Audio("Codec/String"), "PCM") << id;
        EXPECT_EQ(run.Audio("Codec/Family"), "PCM") << id;
        EXPECT_EQ(run.Audio("BitRate_Mode"), "CBR") << id;
        EXPECT_EQ(run.Audio("Format_Settings"), c.settings) << id;
        EXPECT_EQ(run.Audio("Codec_Settings"), c.settings) << id;
        EXPECT_EQ(run.Audio("Format_Settings_Firm"), c.firm) << id;
        EXPECT_EQ(run.Audio("Codec_Settings_Firm"), c.firm) << id;
        EXPECT_EQ(run.Audio("Format_Settings_Endianness"), c.endianness) << id;
        EXPECT_EQ(run.Audio("Codec_Settings_Endianness"), c.endianness) << id;
        EXPECT_EQ(run.Audio("Format_Settings_Sign"), c.sign) << id;
        EXPECT_EQ(run.Audio("Format_Settings_ITU"), c.itu) << id;
        EXPECT_EQ(run.Audio("BitDepth"), c.bitDepthField) << id;
    }
}

TEST(PcmParser, FillOnlyAcceptsAtOnceAndStaysOpenForAWholeFilePass) {
    File_Pcm parser;
    FileConfig config;
    parser.Codec = u"1";
    parser.BitDepth = 16;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.StartInput(File__Base::kNone);
    // AcceptOnFirstChunk is left at its default, so this also checks that a parser accepts on an
    // empty feed unless told otherwise.
    parser.FeedBuffer(nullptr, 0);
    EXPECT_TRUE(parser.StatusBits[IsAccepted]);
    EXPECT_TRUE(parser.StatusBits[IsFilled]);
    EXPECT_FALSE(parser.StatusBits[IsFinished]);  // the creator finishes it
    // Sample bytes are skipped, whatever they hold.
    const std::vector<uint8_t> samples(4000, 0x47);
    parser.FeedBuffer(samples.data(), samples.size());
    parser.MarkFinished();
    EXPECT_EQ(parser.GetFieldByName(Stream_Audio, 0, "Format_Settings_Sign").EncodeUtf8(), "Signed");
    // The sample bytes fed after filling must not have opened a second audio stream.
    EXPECT_EQ(parser.CountStreamsOrFields(Stream_Audio, File__Base::kNone), 1u);
}

TEST(PcmParser, DvdPacketHeaders) {
    struct Case {
        uint8_t q, f, c;
        const char* bitDepth;
        const char* rate;
        const char* channels;
        const char* bitRate;
        const char* positions;
    };
    // The bit rate is sampling rate x channels x depth, and the channel count is c + 1: {0, 0, 5}
    // is 48000 x 6 x 16 = 4608000, and {1, 1, 0} is 32000 x 1 x 20 = 640000. A reserved depth or
    // frequency is reported as "0", but the bit rate is then left empty.
    const Case cases[] = {
        {0, 0, 1, "16", "48000", "2", "1536000", "Front: L R"},
        {2, 0, 1, "24", "48000", "2", "2304000", "Front: L R"},
        {1, 1, 0, "20", "32000", "1", "640000", "Front: C"},
        {0, 0, 5, "16", "48000", "6", "4608000", ""},
        {3, 0, 1, "0", "48000", "2", "", "Front: L R"},  // reserved quantization: no rate
        {0, 2, 1, "16", "0", "2", "", "Front: L R"},     // reserved frequency: no rate
    };
    for (const Case& c : cases) {
        for (const char16_t* codec : {u"VOB", u"EVOB"}) {
            // The second and third packets carry other depths, rates or channel counts on purpose:
            // if the parser read them as a new description, the fields checked below would change.
            // They must still be counted as frames.
            PcmRun run(codec, 0, {VobPacket(c.q, c.f, c.c), VobPacket(1, 1, 7), VobPacket(0, 0, 0)}, true);
            const std::string id = std::to_string(c.q) + std::to_string(c.f) + std::to_string(c.c);
            ASSERT_EQ(run.AudioCount(), 1u) << id;
            EXPECT_FALSE(run.finishedEarly) << id;
            EXPECT_EQ(run.parser.FramesParsed, 3u) << id;
            // Only the first packet describes the stream.
            EXPECT_EQ(run.Audio("BitDepth"), c.bitDepth) << id;
            EXPECT_EQ(run.Audio("SamplingRate"), c.rate) << id;
            EXPECT_EQ(run.Audio("Channel(s)"), c.channels) << id;
            EXPECT_EQ(run.Audio("BitRate"), c.bitRate) << id;
            EXPECT_EQ(run.Audio("ChannelPositions"), c.positions) << id;
            EXPECT_EQ(run.Audio("BitRate_Mode"), "CBR") << id;
            EXPECT_EQ(run.Audio("Format_Settings"), "Big / Signed") << id;
        }
    }
}

TEST(PcmParser, DvdFramesAdvanceTheFeedersClock) {
    FileConfig config;
    File_Pcm parser;
    parser.Codec = u"VOB";
    parser.AcceptOnFirstChunk = false;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.StartInput(File__Base::kNone);
    // Two packets of duration 250 from 1000 must end at 1000 + 2 x 250 = 1500. The presentation
    // time is never set here, yet is expected to follow the decode time.
    parser.CurrentTiming.DecodeTime = 1000;
    parser.CurrentTiming.Duration = 250;
    const auto packet = VobPacket(0, 0, 1);
    parser.FeedBuffer(packet.data(), packet.size());
    parser.FeedBuffer(packet.data(), packet.size());
    EXPECT_EQ(parser.CurrentTiming.DecodeTime, 1500u);
    EXPECT_EQ(parser.CurrentTiming.PresentationTime, 1500u);
}

TEST(PcmParser, BluRayPacketHeaders) {
    struct Case {
        uint8_t a, s, b;
        const char* channels;
        const char* positions;
        const char* counts;
        const char* rate;
        const char* bitDepth;
        const char* encoded;
        const char* bitRate;
    };
    // BitRate counts the real channels, while BitRate_Encoded rounds an odd count up to the next
    // even one. For {5, 1, 1} that is 3 x 48000 x 16 = 2304000 against 4 x 48000 x 16 = 3072000.
    // With an even count the two would be equal, and the encoded rate is left empty.
    const Case cases[] = {
        {5, 1, 1, "3", "Front: L R, LFE", "2/0/0.1", "48000", "16", "3072000", "2304000"},
        {3, 1, 3, "2", "Front: L R", "2/0/0.0", "48000", "24", "", "2304000"},
        {11, 4, 3, "8", "Front: L C R, Side: L R, Back: L R, LFE", "3/2/2.1", "96000", "24", "",
         "18432000"},
        {1, 5, 2, "1", "Front: C", "1/0/0.0", "192000", "20", "7680000", "3840000"},
        {3, 2, 1, "2", "Front: L R", "2/0/0.0", "", "16", "", ""},  // no rate, no bit rates
        {3, 1, 0, "2", "Front: L R", "2/0/0.0", "48000", "", "", ""},
        {2, 1, 1, "", "", "", "", "", "", ""},   // a reserved layout names nothing more
        {15, 1, 1, "", "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        // The second packet has a different header and must not alter the fields. This matters
        // most for the reserved layouts: their packet still settles the description, so the later
        // one does not fill in the empty fields.
        PcmRun run(u"M2TS", 0, {BluRayPacket(c.a, c.s, c.b, 96), BluRayPacket(4, 5, 2, 96)}, true);
        const std::string id = std::to_string(c.a) + "/" + std::to_string(c.s) + "/" + std::to_string(c.b);
        ASSERT_EQ(run.AudioCount(), 1u) << id;
        EXPECT_EQ(run.Audio("MuxingMode"), "Blu-ray") << id;
        EXPECT_EQ(run.Audio("Channel(s)"), c.channels) << id;
        EXPECT_EQ(run.Audio("ChannelPositions"), c.positions) << id;
        EXPECT_EQ(run.Audio("ChannelPositions/String2"), c.counts) << id;
        EXPECT_EQ(run.Audio("SamplingRate"), c.rate) << id;
        EXPECT_EQ(run.Audio("BitDepth"), c.bitDepth) << id;
        EXPECT_EQ(run.Audio("BitRate_Encoded"), c.encoded) << id;
        EXPECT_EQ(run.Audio("BitRate"), c.bitRate) << id;
    }
}

TEST(PcmParser, ShortAndInconsistentPacketsDescribeNothing) {
    struct Case {
        const char16_t* codec;
        std::vector<uint8_t> packet;
    };
    // Each packet breaks one condition. In the second row the byte with depth, rate and channels
    // is present, but the header is one byte short, so nothing may be taken from it. The last two
    // rows have a full header and differ only in the declared size.
    const Case cases[] = {
        {u"VOB", {0x01, 0x00, 0x00}},                       // cut inside the skipped bytes
        {u"VOB", {0x01, 0x00, 0x00, 0x00, 0x01}},           // no dynamic-range byte
        {u"M2TS", {0x00}},                                  // no payload size
        {u"M2TS", {0x00, 0x04, 0x31}},                      // cut inside the header
        {u"M2TS", BluRayPacket(3, 1, 1, 96, +1)},           // payload size too large
        {u"M2TS", BluRayPacket(3, 1, 1, 96, -1)},           // payload size too small
    };
    for (const Case& c : cases) {
        PcmRun run(c.codec, 0, {c.packet}, true);
        EXPECT_EQ(run.Audio("Channel(s)"), "") << c.packet.size();
        // A refused packet is not counted as a frame either.
        EXPECT_EQ(run.parser.FramesParsed, 0u) << c.packet.size();
    }
    // A later good packet still describes the stream.
    PcmRun run(u"M2TS", 0, {BluRayPacket(3, 1, 1, 96, +1), BluRayPacket(3, 1, 1, 96)}, true);
    // A packet refused for its size does not use up the one description a stream gets, unlike a
    // well-formed packet with a reserved layout.
    EXPECT_EQ(run.Audio("Channel(s)"), "2");
}

// 0x109 is looked up as 9, so bits above the low byte do not matter. 12 has no name, and
// 0xFFFFFFFF becomes 255, which has none either; both give an empty text, not a failure.
TEST(PcmParser, ChannelLayoutNamesUseTheLowByte) {
    EXPECT_EQ(WideText(NameLpcmChannelPositions(0x109)).EncodeUtf8(), "Front: L C R, Side: L R, LFE");
    EXPECT_EQ(WideText(NameLpcmChannelCounts(9)).EncodeUtf8(), "3/2/0.1");
    EXPECT_EQ(WideText(NameLpcmChannelPositions(12)).EncodeUtf8(), "");
    EXPECT_EQ(WideText(NameLpcmChannelCounts(0xFFFFFFFF)).EncodeUtf8(), "");
}

TEST(PcmParser, ReachedByNameOnly) {
    ParserRegistryRow row;
    // ASSERT stops the test if the name is unknown, since row would then hold nothing to create a
    // parser from.
    ASSERT_TRUE(ParserRegistry::FindByName(WideText(u"Pcm"), row));
    EXPECT_EQ(row.ProbePosition, 0u);
    // Create hands over a new parser, which the unique_ptr deletes. The cast then proves that the
    // row builds this very class and not merely some parser.
    std::unique_ptr<File__Analyze> parser(row.Create());
    EXPECT_NE(dynamic_cast<File_Pcm*>(parser.get()), nullptr);
}
