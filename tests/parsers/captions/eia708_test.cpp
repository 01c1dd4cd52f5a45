// The CEA-708 decoder: packet framing and reassembly, service blocks, the window model and
// the streams it reports, and a screen width that no aspect ratio can push out of range.
#include <cmath>
#include <limits>
#include <random>

#include "parsers/captions/file_eia708.h"
#include "tests/parsers/captions/caption_test_support.h"

using namespace CaptionTest;

namespace {

// The pair type is not part of the bytes: it goes to P.cc_type before the two data bytes are fed.
// WindowRow and ScreenRow read the decoder's live state and can be called between feeds, while Ids
// ends the input.
struct Decoder : Fed<File_Eia708> {
    // Feeds a packet pair by pair: the first pair starts it, the others continue it.
    void FeedPacket(const Bytes& packet) {
        // The test k + 1 < size keeps the second index in range, but it also drops the last byte
        // of an odd-length packet, so packets must be padded to an even length.
        for (size_t k = 0; k + 1 < packet.size(); k += 2) FeedPair(k == 0 ? 3 : 2, packet[k], packet[k + 1]);
    }
    void FeedPair(uint8_t type, uint8_t a, uint8_t b) {
        P.cc_type = type;
        Feed({a, b});
    }
    // A window row or screen row as text, trailing blanks removed.
    static std::string Text(const Eia708Row& row) {
        WoxLib::WideText t;
        // Only trailing blanks go. Leading ones stay, so a screen row still shows the column its
        // text starts in, and a row of blanks becomes an empty string.
        for (const Eia708Cell& c : row) t += c.Code;
        while (!t.empty() && t.back() == u' ') t.pop_back();
        return t.EncodeUtf8();
    }
    std::string WindowRow(uint8_t service, uint8_t window, size_t row) {
        const Eia708Service* s = P.GetService(service);
        if (s == nullptr || !s->Windows[window] || row >= s->Windows[window]->Rows.size()) return "<none>";
        return Text(s->Windows[window]->Rows[row]);
    }
    std::string ScreenRow(uint8_t service, size_t row) {
        const Eia708Service* s = P.GetService(service);
        // A row past the end of the screen makes at() throw, which fails the test instead of
        // reading out of bounds.
        return s == nullptr ? "<none>" : Text(s->Screen.at(row));
    }
    std::vector<std::string> Ids() {
        // The streams are counted after the input is finished, so all packets must be fed before
        // this call.
        Finish();
        std::vector<std::string> ids;
        for (uint64_t t = 0; t < Count(Stream_Text); ++t) {
            EXPECT_EQ(Field(Stream_Text, t, "Format"), "EIA-708");
            ids.push_back(Field(Stream_Text, t, "ID"));
        }
        return ids;
    }
};

}  // namespace

TEST(Eia708Framing, PacketsAreFramedFromTheirHeaderAndJoinedAcrossFeeds) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, Bytes>> feeds;  // cc_type, bytes
        bool accepted;
        bool service1;
    };
    // The bytes are 0x21 and 'A': service 1 in the top three bits of the header, a length of 1 in
    // the low five.
    const Bytes block = ServiceBlock(1, {'A'});  // 2 bytes
    // The low six bits of a packet's first byte give its size in pairs, header included: 2 means 4
    // bytes, and 0 stands for 64 pairs, or 128 bytes. A decoded block shows as service 1 being
    // present, so the incomplete packets expect acceptance without the service.
    const std::vector<Case> cases = {
        {"data before the first packet start is dropped", {{2, {0x02, 0x21}}, {2, {0x41, 0x00}}}, false, false},
        {"size code 2: four bytes, the block is decoded", {{3, {0x02, block[0]}}, {2, {block[1], 0x00}}}, true, true},
        {"size code 2 with only its first pair: not yet", {{3, {0x02, block[0]}}}, true, false},
        {"size code 0 announces 128 bytes", {{3, {0x00, block[0]}}, {2, {block[1], 0x00}}}, true, false},
        {"a block header and its byte in separate feeds", {{3, {0x02, 0x21}}, {2, {0x41, 0x00}}}, true, true},
        {"a new packet start decodes the cut packet before it", {{3, {0x00, 0x21}}, {2, {0x41, 0x00}}, {3, {0x02, 0x00}}},
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d;
        for (const auto& [type, bytes] : c.feeds) {
            d.P.cc_type = type;
            d.Feed(bytes);
        }
        // Acceptance needs only a packet start, not a complete packet. No Finish is called here,
        // so a cut packet can be decoded only by the next packet start.
        EXPECT_EQ(d.P.StatusBits[IsAccepted], c.accepted);
        EXPECT_EQ(d.P.GetService(1) != nullptr, c.service1);
    }
}

TEST(Eia708Framing, ServiceBlockHeaders) {
    struct Case {
        const char* name;
        Bytes blocks;
        std::vector<size_t> services;
    };
    // A block header holds the service number in three bits and the length in five. 0xE1 is number
    // 7 with length 1, and 7 says that the real number is in the next byte. 0x60 is service 3 with
    // length 0.
    const std::vector<Case> cases = {
        {"extended service: 0xE1 then 0x0A is service 10 with one byte", {0xE1, 0x0A, 'x'}, {10}},
        {"three null block headers create nothing", {0x00, 0x00, 0x00}, {}},
        {"an empty block of service 3 still makes the service present", {0x60}, {3}},
        {"two services in one packet", {0x21, 'a', 0x41, 'b'}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d;
        d.FeedPacket(DtvccPacket(c.blocks));
        std::vector<size_t> present;
        // Extended service numbers have six bits, so this covers the full range, and a service
        // created by mistake fails the comparison as well.
        for (size_t s = 0; s < 64; ++s)
            if (d.P.GetService(s) != nullptr) present.push_back(s);
        EXPECT_EQ(present, c.services);
    }
}

TEST(Eia708Windows, TextCommandsAndWindowCommands) {
    struct Case {
        const char* name;
        Bytes codes;
        std::string window;  // window 0, row 0
        std::string screen;  // screen row 10 (window 0 sits at row 10, column 10)
    };
    // Window 0 starts at screen column 10, so its text follows ten blanks. A hidden or deleted
    // window leaves the row empty, without these blanks.
    const std::string at10 = std::string(10, ' ');
    // The window commands 0x88 to 0x8C take a bitmap, not an index: 0x01 is window 0 and 0x02 is
    // window 1. Pen location 0, 5 after "Hi" leaves columns 2 to 4 blank before the 'z'. Row 5
    // does not exist, so the pen goes to 0, 0 and 'z' replaces the 'H'. For EXT1 0x90 the byte
    // 0x02 announces two bytes to skip, so only 'q' is printed.
    const std::vector<Case> cases = {
        {"DF0 visible, CW0 and Hi", WindowWithText("Hi"), "Hi", at10 + "Hi"},
        {"0x3D puts an equals sign", WindowWithText("=") , "=", at10 + "="},
        {"music note and Latin-1", [] { Bytes b = WindowWithText(""); b.insert(b.end(), {0x7F, 0xE9}); return b; }(),
         "\u266A\u00E9", at10 + "\u266A\u00E9"},
        {"SWA takes four parameter bytes", [] { Bytes b = WindowWithText("a"); b.insert(b.end(), {0x97, 1, 2, 3, 4, 'b'}); return b; }(),
         "ab", at10 + "ab"},
        {"HDW hides, DSW shows again", [] { Bytes b = WindowWithText("Hi"); b.insert(b.end(), {0x8A, 0x01, 0x89, 0x01}); return b; }(),
         "Hi", at10 + "Hi"},
        {"HDW blanks the screen, keeps the window", [] { Bytes b = WindowWithText("Hi"); b.insert(b.end(), {0x8A, 0x01}); return b; }(),
         "Hi", ""},
        {"TGW twice", [] { Bytes b = WindowWithText("Hi"); b.insert(b.end(), {0x8B, 0x01, 0x8B, 0x01}); return b; }(),
         "Hi", at10 + "Hi"},
        {"backspace", [] { Bytes b = WindowWithText("Hi"); b.push_back(0x08); return b; }(), "H", at10 + "H"},
        {"form feed", [] { Bytes b = WindowWithText("Hi"); b.insert(b.end(), {0x0C, 'o'}); return b; }(), "o", at10 + "o"},
        {"horizontal carriage return", [] { Bytes b = WindowWithText("Hi"); b.insert(b.end(), {0x0E, 'k'}); return b; }(),
         "k", at10 + "k"},
        {"carriage return scrolls a one-row window", [] { Bytes b = WindowWithText("Hi"); b.insert(b.end(), {0x0D, 'x'}); return b; }(),
         "x", at10 + "x"},
        {"pen location", [] { Bytes b = WindowWithText("Hi"); b.insert(b.end(), {0x92, 0x00, 0x05, 'z'}); return b; }(),
         "Hi   z", at10 + "Hi   z"},
        {"pen location outside the window goes home", [] { Bytes b = WindowWithText("Hi"); b.insert(b.end(), {0x92, 0x05, 0x00, 'z'}); return b; }(),
         "zi", at10 + "zi"},
        {"EXT1 ellipsis and OE", [] { Bytes b = WindowWithText(""); b.insert(b.end(), {0x10, 0x25, 0x10, 0x2C}); return b; }(),
         "...OE", at10 + "...OE"},
        {"EXT1 variable-length code is skipped", [] { Bytes b = WindowWithText(""); b.insert(b.end(), {0x10, 0x90, 0x02, 9, 9, 'q'}); return b; }(),
         "q", at10 + "q"},
        {"text without a current window does nothing", {'a', 'b'}, "<none>", ""},
        {"DLW deletes the window and its screen area", [] { Bytes b = WindowWithText("Hi"); b.insert(b.end(), {0x8C, 0x01, 'x'}); return b; }(),
         "<none>", ""},
        {"DLW of window 1 alone deletes window 0 when 1 was never defined",
         [] { Bytes b = WindowWithText("Hi"); b.insert(b.end(), {0x8C, 0x02}); return b; }(), "<none>", ""},
        {"CLW clears and keeps the window", [] { Bytes b = WindowWithText("Hi"); b.insert(b.end(), {0x88, 0x01, 'y'}); return b; }(),
         "y", at10 + "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d;
        // All codes travel in one service block, whose five-bit length allows at most 31 bytes.
        // Longer cases would need several blocks.
        d.FeedPacket(DtvccPacket(ServiceBlock(1, c.codes)));
        EXPECT_EQ(d.WindowRow(1, 0, 0), c.window);
        EXPECT_EQ(d.ScreenRow(1, 10), c.screen);
    }
}

TEST(Eia708Windows, AServiceBlockSplitOverManyPairsIsDecodedWhole) {
    // 20 characters in one block: the packet arrives in 13 pairs.
    Decoder d;
    // No pair holds more than two bytes of the block, so the text is whole only if bytes are kept
    // across feeds. Using service 2 also checks that the block goes to the service in its header.
    d.FeedPacket(DtvccPacket(ServiceBlock(2, WindowWithText("twenty characters ok"))));
    EXPECT_EQ(d.WindowRow(2, 0, 0), "twenty characters ok");
}

TEST(Eia708Streams, OneTextStreamPerServiceSeen) {
    struct Case {
        const char* name;
        Bytes blocks;
        bool showEmpty;
        std::vector<std::string> ids;
    };
    // The option adds service 1 even when it had no data, and leaves out the other unseen
    // services. The ID is the service number, in ascending order.
    const std::vector<Case> cases = {
        {"services 1 and 3", {0x21, 'a', 0x61, 'b'}, false, {"1", "3"}},
        {"only service 2", {0x41, 'a'}, false, {"2"}},
        {"only service 2, empty streams shown", {0x41, 'a'}, true, {"1", "2"}},
        {"nothing, empty streams shown", {0x00}, true, {"1"}},
        {"nothing", {0x00}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d;
        d.Config.SetEia708DisplayEmptyStream(c.showEmpty);
        d.FeedPacket(DtvccPacket(c.blocks));
        EXPECT_EQ(d.Ids(), c.ids);
    }
}

TEST(Eia708Screen, WidthFollowsTheAspectRatioWithinTheStandardsTwoWidths) {
    struct Case {
        double ratio;
        unsigned columns;
    };
    // The float quotients are slightly above 4/3 and 16/9 but must still give exactly 32 and 42.
    // NaN compares false with everything, so a plain clamp can let it through, and converting NaN
    // or a huge double to an integer is undefined behaviour.
    const std::vector<Case> cases = {
        {static_cast<double>(4.0f / 3.0f), 32},
        {static_cast<double>(16.0f / 9.0f), 42},
        {65535.0, 42},  // a ratio read from a stream may be anything
        {0.5, 32},
        {std::numeric_limits<double>::quiet_NaN(), 32},
        {-3.0, 32},
        {std::numeric_limits<double>::infinity(), 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        Decoder d;
        // The ratio has to be in place before the packet, because the service and its screen are
        // built while the packet is decoded.
        d.P.AspectRatio = c.ratio;
        // A relatively positioned window far to the right, as wide as allowed.
        Bytes codes = {0x98, 0x20, 0x80, 99, 0x00, 0x3F, 0x00, 0x80, 'w'};
        d.FeedPacket(DtvccPacket(ServiceBlock(1, codes)));
        const Eia708Service* s = d.P.GetService(1);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ScreenColumns, c.columns);
        // The rows must really have the reported width, since text is written into their cells.
        EXPECT_EQ(s->Screen[0].size(), c.columns);
        ASSERT_TRUE(s->Windows[0]);
        // The column field 0x3F is 63 and asks for 64 columns, more than the widest screen has, so
        // the count must be cut down.
        EXPECT_LE(s->Windows[0]->ColumnCount, 42u);
        EXPECT_EQ(d.WindowRow(1, 0, 0), "w");
    }
}

TEST(Eia708Hostile, RandomPairsNeverCrash) {
    // The fixed seed lets a crash be reproduced by running the same binary again.
    std::mt19937 random(708);
    for (int run = 0; run < 50; ++run) {
        Decoder d;
        // This ratio is finite but fits no integer type, so the width limit is also exercised with
        // random window commands.
        if (run % 3 == 0) d.P.AspectRatio = 1e300;
        for (int k = 0; k < 2000; ++k) {
            d.FeedPair(static_cast<uint8_t>(2 + random() % 2), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()));
        }
        d.P.cc_type = 2;
        // The reset follows random data that may have left a packet half read. Decoding a valid
        // packet and finishing must then work too; nothing about the result is asserted.
        d.P.ResetAfterSeek();
        d.FeedPacket(DtvccPacket(ServiceBlock(1, WindowWithText("ok"))));
        d.Finish();
    }
}
