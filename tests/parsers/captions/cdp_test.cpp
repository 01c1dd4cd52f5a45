// Caption distribution packets and the ancillary data packets that carry them: acceptance,
// sections, packet framing, held packets and the muxing modes reported.
#include <cmath>
#include <random>

#include "parsers/captions/file_ancillary.h"
#include "parsers/captions/file_cdp.h"
#include "parsers/captions/file_eia708.h"
#include "tests/parsers/captions/caption_test_support.h"

using namespace CaptionTest;

namespace {

// The CDP header alone (7 bytes) followed by raw section bytes.
Bytes CdpWithSections(const Bytes& sections, uint16_t identifier = 0x9669) {
    // The identifier goes in high byte first, so 0x966A becomes 0x96, 0x6A. The length byte stays
    // 0 whatever sections follow, so the accepted cases do not depend on a matching length.
    Bytes out = {static_cast<uint8_t>(identifier >> 8), static_cast<uint8_t>(identifier), 0, 0x4F, 0x43, 0, 1};
    return out + sections;
}

// Section 0x72 holds cc_data, and the low five bits of 0xE2 announce two entries of three bytes.
// 0xFC has the valid bit 0x04 and type 0, a field 1 pair; 0xFE has type 2, DTVCC data. The section
// therefore creates decoders in slots 0 and 2.
const Bytes kCcSection = {0x72, 0xE2, 0xFC, 0x94, 0x20, 0xFE, 0x02, 0x01};

// A caption distribution packet opening CC1 and DTVCC service 1, as packets of one frame each.
std::vector<Bytes> CaptionedFrames(bool appleHeader = false) {
    std::vector<Bytes> frames;
    for (const auto& pair : OpeningPairs()) frames.push_back(Cdp({{0, pair.first, pair.second}}, appleHeader));
    // appleHeader is not passed on here, so when it is true the opening pairs carry the header and
    // this last frame does not. A caller that feeds a parser expecting the header has to add it.
    frames.push_back(Cdp(Dtvcc(DtvccPacket(ServiceBlock(1, WindowWithText("ok"))))));
    return frames;
}

}  // namespace

TEST(Cdp, HeaderAndSections) {
    struct Case {
        const char* name;
        Bytes packet;
        bool appleHeader;
        // A refused packet ends the parser, so it shows finished without accepted. Both false
        // means the parser still waits for bytes, as with the three-byte header.
        bool accepted, finished;
        std::vector<bool> decoders;
    };
    // In the section cut short, 0xE3 announces three entries but only 0xFC, 0x94, 0x20 is whole;
    // the 0xFD entry lacks its last byte, so slot 1 stays empty. The invalid entries 0xF8 and 0xFA
    // are 0xFC and 0xFE with the valid bit cleared. Section 0x80 is stepped over by its length
    // byte, 2.
    const std::vector<Case> cases = {
        {"identifier 0x9669 accepts", CdpWithSections({}), false, true, false, {false, false, false}},
        {"identifier 0x966A rejects", CdpWithSections({}, 0x966A), false, false, true, {false, false, false}},
        {"a header cut short is waited past", {0x96, 0x69, 0x00}, false, false, false, {false, false, false}},
        {"cc_data feeds field 1 and DTVCC", CdpWithSections(kCcSection), false, true, false, {true, false, true}},
        {"time code and service information before cc_data",
         CdpWithSections(Bytes{0x71, 0xC0, 0x80, 0x00, 0x00, 0x73, 0xE1, 0x00, 'e', 'n', 'g', 0xC1, 0x00, 0x00} + kCcSection),
         false, true, false, {true, false, true}},
        {"a future section is skipped whole", CdpWithSections(Bytes{0x80, 0x02, 0xAA, 0xBB} + kCcSection), false, true,
         false, {true, false, true}},
        {"padding bytes are skipped", CdpWithSections(Bytes{0xFF, 0xFF} + kCcSection), false, true, false, {true, false, true}},
        {"0x00 where a section is expected ends the packet", CdpWithSections(Bytes{0x00} + kCcSection), false, true,
         false, {false, false, false}},
        {"a footer then more sections", CdpWithSections(Bytes{0x74, 0, 0, 0} + kCcSection), false, true, false,
         {true, false, true}},
        {"a cc_data section cut short", CdpWithSections({0x72, 0xE3, 0xFC, 0x94, 0x20, 0xFD, 0x94}), false, true, false,
         {true, false, false}},
        {"invalid entries feed nothing", CdpWithSections({0x72, 0xE2, 0xF8, 0x94, 0x20, 0xFA, 0x02, 0x01}), false, true,
         false, {false, false, false}},
        {"Apple header of type ccdp", Cdp({{1, 0x94, 0x20}}, true), true, true, false, {false, true, false}},
        {"Apple header of another type rejects",
         Bytes{0, 0, 0, 20, 'c', 'd', 'a', 't'} + CdpWithSections(kCcSection), true, false, true, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fed<File_Cdp> p;
        p.P.WithAppleHeader = c.appleHeader;
        p.Feed(c.packet);
        EXPECT_EQ(p.P.StatusBits[IsAccepted], c.accepted);
        EXPECT_EQ(p.P.StatusBits[IsFinished], c.finished);
        for (size_t s = 0; s < 3; ++s) EXPECT_EQ(p.P.Decoders.Decoder(s) != nullptr, c.decoders[s]) << "slot " << s;
    }
}

TEST(Cdp, FormatAndMuxingModeWithAndWithoutTheAppleHeader) {
    for (const bool apple : {false, true}) {
        SCOPED_TRACE(apple);
        Fed<File_Cdp> p;
        p.P.WithAppleHeader = apple;
        // The ratio is rounded to float and widened again, so it is not exactly 16.0 / 9.0 as a
        // double. The 42 columns expected below must come out with this value too, which an exact
        // comparison would miss.
        p.P.AspectRatio = static_cast<double>(16.0f / 9.0f);
        for (const Bytes& frame : CaptionedFrames(apple)) {
            Bytes packet = frame;
            // Byte 4 is where the type ccdp starts when the header is there, so anything but 'c'
            // marks the frame built without one. The size test keeps the index inside the frame.
            if (apple && frame.size() > 4 && frame[4] != 'c') {
                // The size counts the eight header bytes as well: a frame of 20 bytes gives 28,
                // sent as 0, 0, 0, 0x1C.
                const uint32_t size = static_cast<uint32_t>(frame.size() + 8);
                packet = Bytes{static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                               static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), 'c', 'c', 'd', 'p'} + frame;
            }
            p.Feed(packet);
        }
        p.Finish();
        EXPECT_EQ(p.Field(Stream_General, 0, "Format"), apple ? "Final Cut CDP" : "CDP");
        const std::string mode = apple ? "Final Cut / CDP" : "CDP";
        EXPECT_EQ(p.Texts(), (std::vector<std::string>{"CC1:" + mode, "1:" + mode}));
        auto* cea708 = dynamic_cast<File_Eia708*>(p.P.Decoders.Decoder(2));
        ASSERT_NE(cea708, nullptr);
        ASSERT_NE(cea708->GetService(1), nullptr);
        EXPECT_EQ(cea708->GetService(1)->ScreenColumns, 42u);
    }
}

TEST(Ancillary, PacketFraming) {
    struct Case {
        const char* name;
        bool tenBit, checksum, flagged;
        Bytes buffer;
        size_t afdPackets;
        Bytes firstAfd;
    };
    const Bytes afd = {0x08, 0x00, 0x00};
    // With three data bytes a packet takes 6 bytes, or 7 with its checksum. A buffer of exactly
    // either size is taken as one packet although checksum is false in both cases. Two packets of
    // 6 and 5 bytes fit neither size, so there the flag decides where the second one starts. In
    // the two-byte form the value is in the first byte of each two.
    const std::vector<Case> cases = {
        {"a buffer of DC + 4 bytes is one packet with checksum", false, false, false, AncPacket(0x41, 0x05, afd, true), 1, afd},
        {"a buffer of DC + 3 bytes is one packet without", false, false, false, AncPacket(0x41, 0x05, afd, false), 1, afd},
        {"two packets without checksums", false, false, false,
         AncPacket(0x41, 0x05, afd, false) + AncPacket(0x41, 0x05, {1, 2}, false), 2, afd},
        {"a packet cut by the buffer end is dropped", false, true, false,
         AncPacket(0x41, 0x05, afd, true) + Bytes{0x41, 0x05, 0x09, 1, 2}, 1, afd},
        {"flagged framing skips garbage before the flag", false, false, true,
         Bytes{1, 2, 3, 0xFF} + AncPacket(0x41, 0x05, afd, true, true) + Bytes{9, 9} + AncPacket(0x41, 0x05, {7}, true, true),
         2, afd},
        {"two-byte form", true, false, false, {0x41, 0x00, 0x05, 0x00, 0x03, 0x00, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00}, 1,
         {0x08, 0x01, 0x02}},
        {"two-byte form with checksum", true, true, false,
         {0x41, 0x00, 0x05, 0x00, 0x01, 0x00, 0x0A, 0x00, 0xCC, 0x00, 0x41, 0x00, 0x05, 0x00, 0x01, 0x00, 0x0B, 0x00, 0xCC, 0x00},
         2, {0x0A}},
        {"other packets are read over", false, true, false,
         AncPacket(0x60, 0x60, {1, 2, 3, 4}) + AncPacket(0x41, 0x05, afd), 1, afd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fed<File_Ancillary> a;
        a.P.WithTenBit = c.tenBit;
        a.P.WithChecksum = c.checksum;
        a.P.NeedsSync = c.flagged;
        a.Feed(c.buffer);
        EXPECT_TRUE(a.P.StatusBits[IsAccepted]);
        // The Format is filled just for flagged framing; the other layouts are accepted but leave
        // it empty.
        EXPECT_EQ(a.Field(Stream_General, 0, "Format"), c.flagged ? "Ancillary" : "");
        ASSERT_EQ(a.P.AfdBarDataPackets.size(), c.afdPackets);
        Bytes first;
        EXPECT_TRUE(a.P.TakeAfdBarData(first));
        EXPECT_EQ(first, c.firstAfd);
    }
}

TEST(Ancillary, OnlyTheOldestAfdPacketSurvivesAPictureAndTheirNumberIsBounded) {
    Fed<File_Ancillary> a;
    // Each packet carries its own number, so the survivor can be told apart. Finding 0 at the end
    // shows that a full list turns newcomers away and keeps the oldest.
    for (uint8_t k = 0; k < 100; ++k) a.Feed(AncPacket(0x41, 0x05, {k}));
    EXPECT_EQ(a.P.AfdBarDataPackets.size(), File_Ancillary::kMaxAfdBarDataPackets);
    a.Feed({});  // a picture
    ASSERT_EQ(a.P.AfdBarDataPackets.size(), 1u);
    EXPECT_EQ(a.P.AfdBarDataPackets.front(), Bytes{0});
}

TEST(Ancillary, CaptionPacketsGiveTextStreamsMarkedAsAncillaryData) {
    struct Case {
        const char* name;
        bool immediately, hold;
        double ratio, rate;
    };
    const std::vector<Case> cases = {
        {"fed at once", true, false, 0, 0},
        {"rate and ratio known", false, false, 16.0 / 9.0, 25},
        {"held for reordering, released at each buffer", false, true, 16.0 / 9.0, 25},
        // No video ever tells the rate: held all along, decoded at the end instead of lost.
        {"no video rate: decoded at the end", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fed<File_Ancillary> a;
        a.P.FeedCdpImmediately = c.immediately;
        a.P.HoldCdpPackets = c.hold;
        a.P.AspectRatio = c.ratio;
        a.P.FrameRate = c.rate;
        for (const Bytes& frame : CaptionedFrames()) a.Feed(AncPacket(0x61, 0x01, frame));
        // With the rate known and no hold, nothing may be left waiting after the last feed. The
        // limit of 6 also covers the first case, since its rate is 0.
        EXPECT_LE(a.P.HeldCdpPackets.size(), c.hold || c.rate == 0 ? 6u : 0u);
        a.Finish();
        EXPECT_TRUE(a.P.HeldCdpPackets.empty());
        EXPECT_EQ(a.Texts(), (std::vector<std::string>{"CC1:Ancillary data / CDP", "1:Ancillary data / CDP"}));
    }
}

TEST(Ancillary, HeldCaptionPacketsStayBoundedWithoutAVideoRate) {
    Fed<File_Ancillary> a;
    const std::vector<Bytes> frames = CaptionedFrames();
    for (int k = 0; k < 1000; ++k) {
        // 0x80, 0x80 is padding, a null pair with its parity bits, so these packets fill the list
        // without opening a channel.
        a.Feed(AncPacket(0x61, 0x01, Cdp({{0, 0x80, 0x80}})));
        EXPECT_LE(a.P.HeldCdpPackets.size(), File_Ancillary::kMaxHeldCdpPackets);
    }
    // The real captions arrive after a thousand padding packets and still give both streams. A
    // full list must therefore make room for new packets, unlike the AFD list, which keeps the
    // oldest.
    for (const Bytes& frame : frames) a.Feed(AncPacket(0x61, 0x01, frame));
    a.Finish();
    EXPECT_EQ(a.Texts(), (std::vector<std::string>{"CC1:Ancillary data / CDP", "1:Ancillary data / CDP"}));
}

TEST(Ancillary, HeldPacketsTakeTheTimesOfTheirFrames) {
    constexpr uint64_t kNo = FrameTiming::kNoValue;
    struct Case {
        uint64_t now;
        double rate;
        size_t count, index;
        uint64_t expected;
    };
    // The time is now minus (count - index) frame durations. At 25 frames a second a frame lasts
    // 40,000,000 ns, so index 0 of two lies 80,000,000 back, at 920,000,000. With three held and
    // now at 10,000,000, the 120,000,000 to subtract exceeds now and the result is 0. Comparisons
    // with NaN are false, so a test for rate <= 0 alone would let a NaN rate through.
    const std::vector<Case> cases = {
        {1'000'000'000, 25, 2, 0, 920'000'000},  // two frames back
        {1'000'000'000, 25, 2, 1, 960'000'000},  // the newest: one frame back
        {kNo, 25, 3, 0, kNo},                    // an unknown time stays unknown, never wraps
        {10'000'000, 25, 3, 0, 0},               // no time before zero
        {1'000'000'000, 0, 3, 0, 1'000'000'000}, // no rate: no spacing
        {1'000'000'000, std::nan(""), 3, 0, 1'000'000'000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(File_Ancillary::HeldPacketDecodeTime(c.now, c.rate, c.count, c.index), c.expected)
            << c.now << " " << c.rate << " " << c.count << " " << c.index;
    }
}

TEST(Ancillary, HostileBuffersNeverCrash) {
    std::mt19937 random(291);
    for (int run = 0; run < 200; ++run) {
        Fed<File_Ancillary> a;
        // The low four bits of run switch the four options, so 200 runs go through all 16
        // combinations; run 6 sets WithChecksum and NeedsSync.
        a.P.WithTenBit = run & 1;
        a.P.WithChecksum = run & 2;
        a.P.NeedsSync = run & 4;
        a.P.FeedCdpImmediately = run & 8;
        for (int k = 0; k < 50; ++k) {
            Bytes buffer(random() % 300);
            for (uint8_t& b : buffer) b = static_cast<uint8_t>(random());
            // Every fifth buffer, if long enough, gets the caption DID and SDID and a CDP
            // identifier after its random count byte, so that random data can reach the CDP parser
            // instead of being read over as another packet.
            if (k % 5 == 0 && buffer.size() > 8) {
                buffer[0] = 0x61;
                buffer[1] = 0x01;
                buffer[3] = 0x96;
                buffer[4] = 0x69;
            }
            a.Feed(buffer);
        }
        a.Finish();
    }
}
