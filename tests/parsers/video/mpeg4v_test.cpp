/*
 * Tests File_Mpeg4v, the MPEG-4 Visual parser, on hand-built streams, on files that ffmpeg encodes
 * and on such video inside containers. Mpeg4Stream appends headers and VOPs to one byte buffer;
 * Layer has to come before Vop, because it stores the time resolution and interlacing that decide
 * how a VOP header is laid out. The buffer goes to ParseBytes as an elementary stream or to
 * ParseNested as container packets, and the run gives back text fields and one event per VOP.
 * Tests that need ffmpeg or ffprobe skip themselves when these are missing.
 */
#include "parsers/video/file_mpeg4v.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "tests/parsers/containers/engine_description.h"
#include "tests/parsers/video/start_code_test_support.h"

namespace {

using namespace StartCodeTest;

// Ownership passes to gtest here, so the pointer must not be deleted.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// A hand-built MPEG-4 Visual stream: the headers and VOPs our tests need.
struct Mpeg4Stream {
    Bytes out;
    // Kept from the last Layer call for Vop: the resolution sets the width of the time increment,
    // and interlacing adds two bits to the VOP header.
    uint16_t resolution = 25;
    bool interlaced = false;

    void Code(uint8_t code) { Append(out, {0, 0, 1, code}); }
    void SequenceHeader(uint8_t profile) {
        Code(0xB0);
        // Written as given, without checking that the value names a known profile and level.
        out.push_back(profile);
        Code(0xB5);
        // In bits 0 0001 0 01: no identifier, type 1 for video, no signal type, then the stuffing
        // 01.
        out.push_back(0x09);  // video object, no signal type, stuffing
        // A video object start code, which has no payload; the layer follows it.
        Code(0x00);
    }
    // The defaults describe a progressive 320x240 layer at 25 pictures a second, so a test names
    // just the members it changes. Designated initialisers must keep the order of declaration.
    struct Vol {
        uint16_t resolution = 25;
        uint32_t fixedIncrement = 1;  // 0: no fixed_vop_rate
        uint16_t width = 320, height = 240;
        uint8_t aspect = 1;
        bool interlaced = false;
        bool quantType = false;
        std::vector<uint8_t> intraMatrix = {};  // loaded when not empty (ends with 0 when short)
        bool lowDelay = true;
    };
    // Writes the layer header field by field. The lone 1 bits between numbers are markers the
    // syntax demands, and one missing or extra bit shifts everything after it.
    void Layer(const Vol& v, uint8_t code = 0x20) {
        resolution = v.resolution;
        interlaced = v.interlaced;
        Code(code);
        BitWriter w;
        // Not random accessible, object type 1, no layer identifier, then the aspect code. Code 15
        // would call for an explicit ratio, which is not written.
        w.Put(0, 1).Put(1, 8).Put(0, 1).Put(v.aspect, 4);
        w.Put(1, 1).Put(1, 2).Put(v.lowDelay ? 1 : 0, 1).Put(0, 1);  // vol_control_parameters
        // Rectangular shape, then the resolution between two markers.
        w.Put(0, 2).Put(1, 1).Put(v.resolution, 16).Put(1, 1);
        w.Put(v.fixedIncrement != 0, 1);
        // The increment takes the same number of bits as a VOP's time increment, 5 for a
        // resolution of 25.
        if (v.fixedIncrement != 0) w.Put(v.fixedIncrement, Mpeg4VopTimeIncrementBits(v.resolution));
        // Sizes have 13 bits, so 8191 is the largest that fits.
        w.Put(1, 1).Put(v.width, 13).Put(1, 1).Put(v.height, 13).Put(1, 1);
        // The sprite field is a single bit because the layer has version 1; later versions use
        // two.
        w.Put(v.interlaced, 1).Put(1, 1).Put(0, 1).Put(0, 1);  // obmc off, no sprite, 8 bits
        w.Put(v.quantType, 1);
        if (v.quantType) {
            w.Put(!v.intraMatrix.empty(), 1);
            // The caller supplies the terminating 0 for a list shorter than 64 values; without it
            // the bits that follow would be read as more of the matrix.
            for (uint8_t m : v.intraMatrix) w.Put(m, 8);
            // No non-intra matrix is loaded.
            w.Put(0, 1);
        }
        w.Put(1, 1).Put(1, 1).Put(0, 1).Put(0, 1);  // no estimation, no resync, not partitioned, no scalability
        // MPEG-4 stuffing is a 0 followed by ones up to the byte boundary, so the next start code
        // is byte-aligned.
        w.Put(0, 1);
        w.Align(1);
        Append(out, w.Data());
    }
    // The time code has its marker between minutes and seconds; the two last bits say closed group
    // and no broken link.
    void Gov(uint32_t h, uint32_t m, uint32_t s) {
        Code(0xB3);
        BitWriter w;
        w.Put(h, 5).Put(m, 6).Put(1, 1).Put(s, 6).Put(1, 1).Put(0, 1);
        w.Align(0);
        Append(out, w.Data());
    }
    // Types 0 to 3 are I, P, B and S. The VOP's time is modulo whole seconds plus increment /
    // resolution: with a resolution of 100, modulo 65 and increment 53 give 65.53 s.
    void Vop(uint8_t type, uint32_t modulo, uint32_t increment, size_t payload = 8, bool topFirst = true) {
        Code(0xB6);
        BitWriter w;
        w.Put(type, 2);
        // Whole seconds are coded in unary, a 1 for each and a closing 0.
        for (uint32_t k = 0; k < modulo; ++k) w.Put(1, 1);
        // The 1 after the increment's marker says the VOP is coded; a 0 there would mean it has no
        // picture data.
        w.Put(0, 1).Put(1, 1).Put(increment, Mpeg4VopTimeIncrementBits(resolution)).Put(1, 1).Put(1, 1);
        // P-VOPs carry a rounding bit that I- and B-VOPs lack.
        if (type == 1) w.Put(0, 1);
        w.Put(0, 3);
        if (interlaced) w.Put(topFirst, 1).Put(0, 1);
        w.Align(1);
        Append(out, w.Data());
        // 0x5A never forms part of a start code, so the payload cannot be mistaken for another
        // header.
        out.insert(out.end(), payload, 0x5A);
    }
};

// The largest increment is resolution - 1, so 32768 needs 15 bits for 32767 while 32769 needs 16
// for 32768. A resolution of 1 still takes one bit.
TEST(Mpeg4vTimeIncrementBits, EnoughForTheLargestIncrement) {
    struct Case {
        uint16_t resolution;
        uint8_t bits;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {16, 4}, {25, 5}, {30000, 15}, {32768, 15}, {32769, 16}, {65535, 16}};
    for (const Case& c : cases) EXPECT_EQ(Mpeg4VopTimeIncrementBits(c.resolution), c.bits) << c.resolution;
}

// A power-of-two resolution: 15 bits of vop_time_increment for 32768. One bit too many
// would put the markers in the wrong place and lose every VOP.
TEST(Mpeg4vPictures, PowerOfTwoResolutionReadsEveryVop) {
    Mpeg4Stream s;
    s.SequenceHeader(0xF5);
    // 32768 / 1024 gives the 32 pictures a second expected below.
    s.Layer({.resolution = 32768, .fixedIncrement = 1024, .interlaced = true});
    s.Gov(0, 0, 0);
    for (uint32_t k = 0; k < 10; ++k) s.Vop(k == 0 ? 0 : 1, 0, k * 1024);
    auto run = ParseBytes(new File_Mpeg4v, s.out);
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->events.size(), 10u);
    EXPECT_EQ(run->Video("FrameRate"), "32.000");
    EXPECT_EQ(run->Video("Format_Profile"), "Advanced Simple@L5");
    EXPECT_EQ(run->Video("ScanOrder"), "TFF");
    // Ten pictures of 31.25 ms make 312.5 ms, reported as 312.
    EXPECT_EQ(run->Video("FrameCount"), "10");
    // 9 increments of 1024 / 32768 s after the first VOP, plus one frame.
    EXPECT_EQ(run->Video("Duration"), "312");
}

TEST(Mpeg4vPictures, EventsCarryCountTypeAndAdvancedDecodingTime) {
    Mpeg4Stream s;
    s.Layer({.resolution = 25, .fixedIncrement = 1});
    s.Vop(0, 0, 0);
    s.Vop(1, 0, 1);
    s.Vop(2, 0, 2);
    s.Vop(3, 0, 3);
    // Chunks of 7 bytes cut through headers and payloads, yet each VOP must give exactly one
    // event.
    auto run = ParseBytes(new File_Mpeg4v, s.out, {7});
    ASSERT_EQ(run->events.size(), 4u);
    for (uint64_t k = 0; k < 4; ++k) {
        EXPECT_EQ(run->events[k].PictureType, k);
        EXPECT_EQ(run->events[k].FrameCounters[0], k + 1);  // counted before the event
        // One picture at 25 a second lasts 40 ms, or 40000000 ns. The first event already carries
        // one such step, because the time is advanced before the event is sent.
        EXPECT_EQ(run->events[k].Timestamps[2], (k + 1) * 40000000u);
        EXPECT_EQ(run->events[k].StreamIdCount, 1u);
        EXPECT_EQ(run->events[k].Reserved, 0u);
    }
    // The offset is that of the first byte after the VOP's start code.
    const Bytes vop = {0, 0, 1, 0xB6};
    const auto at = std::search(s.out.begin(), s.out.end(), vop.begin(), vop.end());
    // The search finds the first VOP's start code; the 4 steps over its bytes.
    EXPECT_EQ(run->events[0].AbsoluteOffset, static_cast<uint64_t>(at - s.out.begin()) + 4);
}

TEST(Mpeg4vPictures, NoFixedRateGivesNoDecodingTime) {
    Mpeg4Stream s;
    s.Layer({.resolution = 30000, .fixedIncrement = 0});
    s.Vop(0, 0, 0);
    // An increment of 1001 / 30000 s suggests 29.97 pictures a second, but no rate is to be
    // reported from a single gap.
    s.Vop(1, 0, 1001);
    auto run = ParseBytes(new File_Mpeg4v, s.out);
    ASSERT_EQ(run->events.size(), 2u);
    EXPECT_EQ(run->events[0].Timestamps[2], FrameTiming::kNoValue);
    EXPECT_TRUE(run->Video("FrameRate").empty());
}

// A VOP time just below the 16-bit limit followed by one that lost its seconds: the
// catching-up loop must end instead of wrapping around for ever.
TEST(Mpeg4vPictures, TimeCatchUpNearTheSixteenBitLimitEnds) {
    Mpeg4Stream s;
    s.Layer({.resolution = 100, .fixedIncrement = 1});
    s.Gov(0, 0, 0);
    // The next VOP lies on a whole second and could pass 65530 only at 66000, which is beyond the
    // 65535 that 16 bits hold.
    s.Vop(0, 65, 53);  // 65530 ms
    s.Vop(1, 0, 0);    // 0 ms
    s.Vop(1, 0, 1);
    auto future = std::async(std::launch::async, [&] { return ParseBytes(new File_Mpeg4v, s.out); });
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto run = future.get();
    EXPECT_EQ(run->events.size(), 3u);
}

TEST(Mpeg4vPictures, DurationFromTheGroupsOfVop) {
    Mpeg4Stream s;
    s.Layer({.resolution = 25, .fixedIncrement = 1});
    s.Gov(0, 0, 0);
    s.Vop(0, 0, 0);
    s.Vop(1, 0, 1);
    s.Gov(0, 1, 0);
    s.Vop(0, 0, 0);
    s.Vop(1, 0, 24);  // 960 ms into the second group
    auto run = ParseBytes(new File_Mpeg4v, s.out);
    // The second group starts at 60000 ms, its last VOP is 960 ms later and lasts 40 ms.
    EXPECT_EQ(run->Video("Duration"), "61000");
    // The same stream from a container gives no duration of its own.
    auto nested = ParseNested(new File_Mpeg4v, {s.out});
    EXPECT_TRUE(nested->Video("Duration").empty());
}

TEST(Mpeg4vHeaders, LayerSizeAndExpectedCodes) {
    {  // a portrait picture is fine
        Mpeg4Stream s;
        s.Layer({.width = 720, .height = 1280});
        // No VOP follows, so the layer header alone must bring acceptance.
        auto run = ParseBytes(new File_Mpeg4v, s.out);
        EXPECT_TRUE(run->Accepted());
        EXPECT_EQ(run->Video("Width"), "720");
    }
    {  // a ratio of 20 is not a picture: the layer does not accept the parser
        Mpeg4Stream s;
        s.Layer({.width = 1000, .height = 50});
        auto run = ParseBytes(new File_Mpeg4v, s.out);
        EXPECT_FALSE(run->Accepted());
    }
    {  // a second layer where none is expected is distrusted, but what it says stands
        Mpeg4Stream s;
        s.SequenceHeader(0x01);
        s.Layer({});
        // Code 0x21 is still a layer code; the height expected below is this second layer's 144,
        // not the first one's 240.
        s.Layer({.width = 176, .height = 144}, 0x21);
        auto run = ParseBytes(new File_Mpeg4v, s.out);
        EXPECT_TRUE(run->Accepted());
        EXPECT_EQ(run->Video("Height"), "144");
    }
    {  // at the start only layer 0x20 is looked for
        Mpeg4Stream s;
        s.Layer({}, 0x21);
        auto run = ParseBytes(new File_Mpeg4v, s.out);
        EXPECT_FALSE(run->Accepted());
    }
}

TEST(Mpeg4vHeaders, QuantiserMatrixText) {
    Mpeg4Stream s;
    // The 0 ends the list early and the last value, 16, fills the rest: 8, then 16 in the other 63
    // places. In hexadecimal that is 08 followed by 63 times 10.
    s.Layer({.quantType = true, .intraMatrix = {8, 16, 0}});
    s.Vop(0, 0, 0);
    auto run = ParseBytes(new File_Mpeg4v, s.out);
    std::string expected = "0810";
    for (int k = 0; k < 62; ++k) expected += "10";
    EXPECT_EQ(run->Video("Format_Settings_Matrix"), "Custom");
    const std::string data = run->Video("Format_Settings_Matrix_Data");
    EXPECT_EQ(data.substr(0, expected.size()), expected);
    // The expected text is just the front of the field; what is said about the second matrix comes
    // after it.
    EXPECT_NE(data.find("Default"), std::string::npos);  // the non-intra matrix was not loaded
}

TEST(Mpeg4vHeaders, ProfileNames) {
    EXPECT_EQ(std::u16string(NameMpeg4VisualProfileLevel(0x01)), u"Simple@L1");
    // Level 3b has the code 0xF7, above the 0xF5 of level 5, so a level cannot be taken from the
    // low digit and needs a table.
    EXPECT_EQ(std::u16string(NameMpeg4VisualProfileLevel(0xF7)), u"Advanced Simple@L3b");
    EXPECT_EQ(std::u16string(NameMpeg4VisualProfileLevel(0x07)), u"");
}

// The payload must not contain 0, 0, 1, which would end the user data early as the next start
// code.
Bytes UserData(const Bytes& payload) {
    Bytes b = {0, 0, 1, 0xB2};
    Append(b, payload);
    return b;
}

Bytes TextBytes(const std::string& t) { return Bytes(t.begin(), t.end()); }

TEST(Mpeg4vUserData, EncoderTexts) {
    // Each entry of userData becomes its own user data unit; the second case expects two of them
    // joined with a space. The fourth wraps the text in control bytes, and its last 0 stands right
    // before the next start code, which then reads 0, 0, 0, 1.
    struct Case {
        std::vector<Bytes> userData;
        const char* library;
        const char* name;
        const char* version;  // nullptr: not checked
    } cases[] = {
        {{TextBytes("DivX503b1393p")}, "DivX503b1393p", "DivX", nullptr},
        {{TextBytes("DivX503b1393p"), TextBytes("build 1393")}, "DivX503b1393p build 1393", "DivX", nullptr},
        {{TextBytes("XviD0046")}, "XviD0046", "XviD", nullptr},
        {{Bytes{0, 1, 2, 'X', 'v', 'i', 'D', '0', '0', '4', '6', 0}}, "XviD0046", "XviD", nullptr},
        {{TextBytes("XviD0999")}, "XviD0999", "XviD", "999"},  // not in the build table
        {{TextBytes("Lavc60.3.100")}, "Lavc60.3.100", "", nullptr},
    };
    for (const Case& c : cases) {
        Mpeg4Stream s;
        s.Layer({});
        for (const Bytes& u : c.userData) Append(s.out, UserData(u));
        s.Vop(0, 0, 0);
        auto run = ParseBytes(new File_Mpeg4v, s.out);
        EXPECT_EQ(run->Video("Encoded_Library"), c.library);
        EXPECT_EQ(run->Video("Encoded_Library/Name"), c.name);
        // Versions that depend on the build tables are left unchecked here. Build 999 is expected
        // as its bare number, without the leading zero.
        if (c.version) {
            EXPECT_EQ(run->Video("Encoded_Library/Version"), c.version);
        }
    }
    // The DivX build and the Xvid build are found in the tables by their numbers.
    Mpeg4Stream s;
    s.Layer({});
    Append(s.out, UserData(TextBytes("XviD0046")));
    s.Vop(0, 0, 0);
    auto run = ParseBytes(new File_Mpeg4v, s.out);
    // The expected text is looked up in the same table, so the test need not change with the
    // table's wording.
    const WideText expected = LibraryConfig::Instance().LookupEncoderVersion(EncoderVersionList::XvidBuild, u"46", 1);
    // Two empty strings would compare equal below and hide a failed lookup.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(run->Video("Encoded_Library/Version"), expected.EncodeUtf8());
}

TEST(Mpeg4vUserData, CameraMetadata) {
    // "CamPos" carries 16 characters: a state letter, two more, then three 4-digit groups.
    std::string text =
        "CamTim: 2009-03-14 12:30:00\r\nFrmRate: 25\r\nTimStamp: 1234\r\nCamPos: MXX0001000A0014Z\r\n"
        "AlmEvent: 0000000000000001\r\n";
    while (text.size() < 124) text.push_back('\0');
    Mpeg4Stream s;
    s.Layer({});
    Append(s.out, UserData(TextBytes(text)));
    Append(s.out, UserData(TextBytes("CamTim: 1999-01-01 00:00:00" + std::string(100, '\0'))));  // later ones are passed over
    s.Vop(0, 0, 0);
    auto run = ParseBytes(new File_Mpeg4v, s.out);
    // The date of the first unit must survive the 1999 one that follows it.
    EXPECT_NE(run->General("Recorded_Date").find("2009-03-14"), std::string::npos);
    EXPECT_EQ(run->Video("Delay"), "1234");
    EXPECT_EQ(run->Video("Delay_Source"), "Stream");
    EXPECT_EQ(run->Video("Alarm event"), "0000000000000001");
    const std::string ptz = run->Video("Pan / Tilt / Zoom / Status");
    EXPECT_NE(ptz.find("1"), std::string::npos);
    EXPECT_NE(ptz.find("10"), std::string::npos);
    EXPECT_NE(ptz.find("20"), std::string::npos);
    EXPECT_NE(ptz.find("Move"), std::string::npos);
    // The camera's text must not be taken for the name of an encoder.
    EXPECT_TRUE(run->Video("Encoded_Library").empty());
}

TEST(Mpeg4vFraming, PackedBitstreamFromAContainer) {
    Mpeg4Stream head;
    // Low delay is off, which allows the B-VOPs used below.
    head.Layer({.lowDelay = false});
    auto vops = [](std::initializer_list<uint8_t> types) {
        // A fresh stream without a Layer call keeps the default resolution of 25, the same as
        // head's, so the increments have the width the parser expects. Times restart at 0 in each
        // packet.
        Mpeg4Stream s;
        uint32_t t = 0;
        for (uint8_t type : types) s.Vop(type, 0, t++);
        return s.out;
    };
    auto packets = [&](bool packed) {
        std::vector<Bytes> p;
        Bytes first = head.out;
        Append(first, vops({0}));
        p.push_back(first);
        // A packed packet holds a P-VOP and a B-VOP together, the other kind a single P-VOP.
        for (int k = 0; k < 5; ++k) p.push_back(packed ? vops({1, 2}) : vops({1}));
        return p;
    };
    for (bool packed : {true, false}) {
        auto* parser = new File_Mpeg4v;
        parser->WholeFramesPerChunk = true;
        auto run = ParseNested(parser, packets(packed));
        EXPECT_EQ(run->Video("Codec_Settings_PacketBitStream"), packed ? "Yes" : "No");
        EXPECT_EQ(run->Video("MuxingMode").empty(), !packed);
        // One I-VOP plus five packets of two makes 11, or of one makes 6.
        EXPECT_EQ(run->events.size(), packed ? 11u : 6u);
    }
}

TEST(Mpeg4vFraming, ChunkSizesDoNotChangeTheResult) {
    Mpeg4Stream s;
    s.SequenceHeader(0x01);
    s.Layer({.resolution = 30, .fixedIncrement = 1, .interlaced = true});
    s.Gov(0, 0, 0);
    // Every tenth VOP is an I-VOP, and all have the bottom field first, hence the "BFF" below.
    for (uint32_t k = 0; k < 40; ++k) s.Vop(k % 10 == 0 ? 0 : 1, k / 30, k % 30, 100, false);
    auto whole = ParseBytes(new File_Mpeg4v, s.out);
    ASSERT_EQ(whole->events.size(), 40u);
    for (size_t chunk : {1u, 3u, 64u, 1000u}) {
        auto run = ParseBytes(new File_Mpeg4v, s.out, {chunk});
        EXPECT_EQ(run->events.size(), 40u) << chunk;
        EXPECT_EQ(run->Video("ScanOrder"), "BFF") << chunk;
        // Compared with the unsplit run instead of a fixed number: the claim is that chunking
        // changes nothing.
        EXPECT_EQ(run->Video("Duration"), whole->Video("Duration")) << chunk;
    }
}

// A long file at a ParseSpeed below 1: after its first pictures the parser goes on 1 MiB
// before the end, so that the last group of VOP gives the duration. A file of unknown size
// is never jumped in.
TEST(Mpeg4vFraming, JumpTowardsTheEndOnlyForAKnownLongFile) {
    // Declared first, so the changed speed covers both parses below.
    ScopedParseSpeed speed(0.5f);
    Mpeg4Stream s;
    s.Layer({.resolution = 25, .fixedIncrement = 1});
    for (uint32_t sec = 0; sec < 40; ++sec) {
        s.Gov(0, sec / 60, sec % 60);
        // Each VOP takes 3006 bytes, so the 1000 of them come to about 3 MB, enough to leave a gap
        // to jump over.
        for (uint32_t f = 0; f < 25; ++f) s.Vop(f == 0 ? 0 : 1, 0, f, 3000);
    }
    ASSERT_GT(s.out.size(), 2u * 0x100000);
    auto known = ParseBytes(new File_Mpeg4v, s.out, {65536});
    EXPECT_EQ(known->seeks, 1u);
    // The last group starts at 39 s and its final VOP ends 1000 ms later.
    EXPECT_EQ(known->Video("Duration"), "40000");
    EXPECT_LT(known->events.size(), 1000u);
    // Not every picture was seen: the count comes from the duration and the rate.
    EXPECT_EQ(known->Video("FrameCount"), "1000");

    // The last argument withholds the file size. Every VOP is then read in order and the duration
    // must come out the same.
    auto unknown = ParseBytes(new File_Mpeg4v, s.out, {65536}, false);
    EXPECT_EQ(unknown->seeks, 0u);
    EXPECT_EQ(unknown->events.size(), 1000u);
    EXPECT_EQ(unknown->Video("Duration"), "40000");
}

TEST(Mpeg4vFraming, SystemCodesAndGarbageAreTurnedDown) {
    Bytes garbage(200000);
    // Neighbouring bytes differ by 7, so two zeros never meet and no start code can occur.
    for (size_t k = 0; k < garbage.size(); ++k) garbage[k] = static_cast<uint8_t>(k * 7 + 3);
    auto run = ParseBytes(new File_Mpeg4v, garbage);
    EXPECT_FALSE(run->Accepted());
    Bytes system;
    // 0xBA is the pack header code of an MPEG program stream, so start codes abound here but none
    // belongs to a video layer.
    for (int k = 0; k < 20000; ++k) Append(system, {0, 0, 1, 0xBA, 0x44, 0x55, 0x66, 0x77});
    auto sys = ParseBytes(new File_Mpeg4v, system);
    EXPECT_FALSE(sys->Accepted());
}

// ---- Against ffprobe on files ffmpeg writes ----

struct Encoded {
    const char* name;
    const char* options;
    bool bFrames, qpel, mpegQuant, interlaced;
    const char* frameRateOption;
};

class Mpeg4vFfmpeg : public ::testing::TestWithParam<Encoded> {};

// Turns the probe's two values into the parser's spelling: "Simple Profile" and level 1 become
// "Simple@L1".
std::string ProfileFromProbe(const std::string& path) {
    std::string profile = ProbeVideo(path, "stream=profile");
    const std::string level = ProbeVideo(path, "stream=level");
    const size_t at = profile.rfind(" Profile");
    // Without the check, erasing at npos would throw for a profile name that has no such suffix.
    if (at != std::string::npos) profile.erase(at);
    return profile + "@L" + level;
}

TEST_P(Mpeg4vFfmpeg, FieldsAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    const Encoded& e = GetParam();
    TempFile file(std::string(e.name) + ".m4v");
    // The rate option stands after the input, so it sets the rate of the output and not of the
    // test source.
    ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc=size=352x288:rate=25 -t 2 ") + e.frameRateOption +
                       " -c:v mpeg4 -g 12 " + e.options + " -f m4v '" + file.Path() + "'"));
    EngineDescription::Described d(file.Path());
    EXPECT_EQ(d.General("Format"), "MPEG-4 Visual");
    EXPECT_EQ(d.Video("Width"), ProbeVideo(file.Path(), "stream=width"));
    EXPECT_EQ(d.Video("Height"), ProbeVideo(file.Path(), "stream=height"));
    EXPECT_EQ(d.Video("Format_Profile"), ProfileFromProbe(file.Path()));
    EXPECT_EQ(d.Video("FrameCount"), ProbeVideo(file.Path(), "stream=nb_read_packets"));
    // The field can hold a count or "Yes", so the two sides are compared just on whether B-VOPs
    // are used at all.
    EXPECT_EQ(d.Video("Format_Settings_BVOP") != "No", ProbeVideo(file.Path(), "stream=has_b_frames") != "0");
    EXPECT_EQ(d.Video("Format_Settings_QPel"), e.qpel ? "Yes" : "No");
    EXPECT_EQ(d.Video("Format_Settings_Matrix"), e.mpegQuant ? "Default (MPEG)" : "Default (H.263)");
    EXPECT_EQ(d.Video("ScanType"), e.interlaced ? "Interlaced" : "Progressive");
    if (e.interlaced) {
        // Sorting with -u folds the flag of all frames into one line, so the answer is "1" only
        // when every frame has its top field first.
        const std::string tff = RunCommand("ffprobe -v error -show_entries frame=top_field_first -of csv=p=0 '" +
                                           file.Path() + "' | sort -u");
        EXPECT_EQ(d.Video("ScanOrder"), tff == "1" ? "TFF" : "BFF");
    }
    EXPECT_NE(d.Video("Encoded_Library").find("Lavc"), std::string::npos);

    // Every picture is reported once with its coding type.
    auto run = ParseBytes(new File_Mpeg4v, ReadBytes(file.Path()), {4096});
    EXPECT_EQ(std::to_string(run->events.size()), ProbeVideo(file.Path(), "stream=nb_read_packets"));
    EXPECT_EQ(run->EventsOfType(0), ProbeFramesOfType(file.Path(), "I"));
    EXPECT_EQ(run->EventsOfType(1), ProbeFramesOfType(file.Path(), "P"));
    EXPECT_EQ(run->EventsOfType(2), ProbeFramesOfType(file.Path(), "B"));
}

// The lambda names each instance after its encoding; gtest wants these names unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Encodings, Mpeg4vFfmpeg,
    ::testing::Values(Encoded{"bvop", "-bf 2", true, false, false, false, ""},
                      Encoded{"qpel", "-flags +qpel -bf 1", true, true, false, false, ""},
                      Encoded{"mpegquant", "-mpeg_quant 1", false, false, true, false, ""},
                      Encoded{"interlaced", "-flags +ildct+ilme -top 1", false, false, false, true, ""},
                      Encoded{"rate16", "", false, false, false, false, "-r 16"}),
    [](const ::testing::TestParamInfo<Encoded>& info) { return std::string(info.param.name); });

TEST(Mpeg4vFfmpegXvid, XvidLibrary) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    // With -c grep prints a count, so a build of ffmpeg without the encoder answers "0".
    if (RunCommand("ffmpeg -hide_banner -encoders 2>/dev/null | grep -c libxvid") == "0") GTEST_SKIP() << "no libxvid";
    TempFile file("xvid.m4v");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v libxvid -f m4v '" + file.Path() + "'"));
    EngineDescription::Described d(file.Path());
    EXPECT_EQ(d.Video("Encoded_Library/Name"), "XviD");
    // Searching backwards from position 0 can match at the very start alone, so this tests for a
    // prefix.
    EXPECT_EQ(d.Video("Encoded_Library").rfind("XviD", 0), 0u);
    EXPECT_FALSE(d.Video("Encoded_Library/Version").empty());
}

// MPEG-4 Visual inside containers reaches the parser through the containers' rows: the
// profile only the elementary stream tells is there.
TEST(Mpeg4vInContainers, AviMovAndMatroska) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    for (const char* extension : {"avi", "mov", "mkv"}) {
        TempFile file(std::string("in.") + extension);
        // No format is given, so ffmpeg chooses the container from the file's extension.
        ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v mpeg4 -bf 1 '" + file.Path() + "'"));
        EngineDescription::Described d(file.Path());
        EXPECT_EQ(d.Video("Format"), "MPEG-4 Visual") << extension;
        EXPECT_EQ(d.Video("Format_Profile"), ProfileFromProbe(file.Path())) << extension;
        EXPECT_EQ(d.Video("Width"), "320") << extension;
        // QuickTime and Matroska hand over a configured stream: one frame is read, which tells
        // that B-VOPs are used but not how many in a row; AVI's stream is read on.
        EXPECT_EQ(d.Video("Format_Settings_BVOP"), std::string(extension) == "avi" ? "1" : "Yes") << extension;
    }
}

}  // namespace
