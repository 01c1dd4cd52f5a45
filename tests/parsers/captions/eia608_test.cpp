// The CEA-608 decoder: channels opened, the caption memories it keeps, control-code
// repetition, field detection, extended data service packets and hostile input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/captions/file_eia608.h"

using namespace LumoraLib;

namespace {

using Pairs = std::vector<std::pair<uint8_t, uint8_t>>;

struct Decoded {
    // Declared before the decoder, which is given its address: members are destroyed in reverse
    // order, so config outlives decoder.
    FileConfig config;
    File_Eia608 decoder;

    // ccType 0 is field 1, 1 is field 2 and 255 a field not known yet. The type and the
    // configuration are set before StartInput, and the pairs are fed here, so a test sees the
    // decoder with its whole input already read.
    Decoded(uint8_t ccType, const Pairs& pairs, bool showEmpty = false) {
        config.SetEia608DisplayEmptyStream(showEmpty);
        decoder.cc_type = ccType;
        decoder.AttachStreamStore(&config, nullptr, nullptr);
        decoder.StartInput(File__Base::kNone);
        // Each pair gets a buffer of its own: the decoder uses just the first pair of a buffer, so
        // sending them together would lose the rest.
        for (const auto& [a, b] : pairs) {
            const uint8_t bytes[2] = {a, b};
            decoder.FeedBuffer(bytes, 2);
        }
    }
    // The Text stream IDs, in order, after the finish.
    std::vector<std::string> Ids() {
        decoder.MarkFinished();
        std::vector<std::string> ids;
        const uint64_t count = decoder.CountStreamsOrFields(Stream_Text, File__Base::kNone);
        for (uint64_t t = 0; t < count; ++t) {
            EXPECT_EQ(decoder.GetFieldByName(Stream_Text, t, "Format").EncodeUtf8(), "EIA-608");
            ids.push_back(decoder.GetFieldByName(Stream_Text, t, "ID").EncodeUtf8());
        }
        return ids;
    }
    // Row of a channel's displayed memory, trailing blanks removed ("" when the channel is absent).
    std::string Row(size_t channel, unsigned row, bool nonDisplayed = false) const {
        const Eia608Channel* c = decoder.GetChannel(channel);
        if (c == nullptr) return "";
        const auto& memory = nonDisplayed ? c->NonDisplayedMemory : c->DisplayedMemory;
        WideText text;
        for (const Eia608Cell& cell : memory.at(row)) text += cell.Code;
        while (!text.empty() && text.back() == u' ') text.pop_back();
        return text.EncodeUtf8();
    }
};

Pairs Text(const std::string& s, uint8_t parity = 0) {
    Pairs pairs;
    for (size_t k = 0; k < s.size(); k += 2) {
        const uint8_t a = static_cast<uint8_t>(s[k]) | parity;
        // An odd last character is paired with 0x00: "ABC" gives (0x41, 0x42), (0x43, 0x00). The
        // parity argument changes the first byte of a pair alone.
        const uint8_t b = k + 1 < s.size() ? static_cast<uint8_t>(s[k + 1]) : 0x00;
        pairs.emplace_back(a, b);
    }
    return pairs;
}

Pairs operator+(Pairs a, const Pairs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 0x94 is 0x14 with its parity bit set, so this is a two-row roll-up on data channel 1. The tables
// below also send codes without that bit, and both forms must be understood.
const Pairs kRu2 = {{0x94, 0x25}};
const Pairs kCr = {{0x94, 0x2D}};

}  // namespace

TEST(Eia608Channels, StreamsReportTheChannelsOpened) {
    struct Case {
        const char* name;
        uint8_t ccType;
        Pairs pairs;
        std::vector<std::string> ids;
    };
    // Bit 0x08 of the first byte picks data channel 2, so 0x1C is the 0x14 of CC2 or T2. On an
    // unknown field, 0x15 settles field 2 and 0x14 or 0x1C field 1: {0x15, 0x2C} opens nothing but
    // settles the field, after which {0x14, 0x25} opens CC3 rather than CC1. {0x11, 0x37} is a
    // character and settles nothing.
    const Case cases[] = {
        {"RCL on field 1 with parity bit", 0, {{0x94, 0x20}}, {"CC1"}},
        {"RU2 on data channel 2", 0, {{0x1C, 0x25}}, {"CC2"}},
        {"field 2 decoder, RU2", 1, {{0x15, 0x25}}, {"CC3"}},
        {"field 2 decoder, TR on data channel 2", 1, {{0x1D, 0x2A}}, {"T4"}},
        {"text restart and resume text display", 0, {{0x14, 0x2A}, {0x1C, 0x2B}}, {"T1", "T2"}},
        {"all four channels, in channel order", 0, {{0x1C, 0x2B}, {0x14, 0x2A}, {0x1C, 0x29}, {0x14, 0x20}},
         {"CC1", "CC2", "T1", "T2"}},
        {"unknown field learns field 2", 255, {{0x15, 0x2C}, {0x14, 0x25}}, {"CC3"}},
        {"unknown field learns field 1", 255, {{0x1C, 0x29}}, {"CC2"}},
        {"unknown field without miscellaneous command", 255, {{0x11, 0x37}}, {}},
        {"characters before any opening command", 0, Text("HELLO"), {}},
        {"erase and carriage return do not open", 0, {{0x14, 0x2C}, {0x14, 0x2D}, {0x14, 0x2E}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d(c.ccType, c.pairs);
        EXPECT_EQ(d.Ids(), c.ids);
    }
}

TEST(Eia608Channels, EmptyStreamsOnRequest) {
    // 0x80, 0x80 is padding and opens nothing, so these streams come from the display setting
    // alone.
    EXPECT_EQ(Decoded(0, {{0x80, 0x80}}, true).Ids(), (std::vector<std::string>{"CC1", "CC2"}));
    EXPECT_EQ(Decoded(1, {{0x80, 0x80}}, true).Ids(), (std::vector<std::string>{"CC3", "CC4"}));
    EXPECT_TRUE(Decoded(0, {{0x80, 0x80}}, false).Ids().empty());
    // Without a field-specific command the field stays unknown: no IDs.
    EXPECT_EQ(Decoded(255, {{0x80, 0x80}}, true).Ids(), (std::vector<std::string>{"", ""}));
    // An opened text channel comes after the two caption channels shown empty.
    EXPECT_EQ(Decoded(0, {{0x14, 0x2A}}, true).Ids(), (std::vector<std::string>{"CC1", "CC2", "T1"}));
}

TEST(Eia608Memory, RollUpAndRepeatedControlCodes) {
    struct Case {
        const char* name;
        Pairs pairs;
        size_t channel;
        // Rows count from 0: 14 is the last of the 15 and the one roll-up text is written on here,
        // and 13 is where it stands after one scroll.
        std::string row13, row14;
    };
    // A control code right after its twin is ignored as a repeat, but a third copy counts again,
    // so three CR scroll twice and AB leaves both rows. Padding between two CR makes the second
    // count as new. A row has 32 columns, so the 33rd character overwrites column 31 and 6
    // replaces 5. In the delete case the preamble returns to column 0, the tab moves to 2, and
    // everything from C on is erased.
    const Case cases[] = {
        {"RU3 then A B", Pairs{{0x94, 0x26}} + Text("AB"), 0, "", "AB"},
        {"CR sent twice scrolls once", kRu2 + Text("AB") + kCr + kCr, 0, "AB", ""},
        {"CR sent three times scrolls twice", kRu2 + Text("AB") + kCr + kCr + kCr, 0, "", ""},
        {"alarm off scrolls like CR", kRu2 + Text("AB") + Pairs{{0x14, 0x22}}, 0, "AB", ""},
        {"repetition on data channel 2", Pairs{{0x1C, 0x25}} + Text("XY") + Pairs{{0x1C, 0x2D}, {0x1C, 0x2D}}, 1,
         "XY", ""},
        {"padding between breaks the repetition", kRu2 + Text("AB") + kCr + Pairs{{0x80, 0x80}} + kCr, 0, "", ""},
        {"33 characters on a row", kRu2 + Text("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"), 0, "",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ012346"},
        {"backspace", kRu2 + Text("ABC") + Pairs{{0x14, 0x21}} + Text("D"), 0, "", "ABD"},
        {"delete to end of row", kRu2 + Text("ABCDEF") + Pairs{{0x14, 0x70}, {0x17, 0x22}, {0x14, 0x24}}, 0, "",
         "AB"},
        {"standard and special characters", kRu2 + Pairs{{0x2A, 0x7F}, {0x11, 0x37}}, 0, "",
         "\xC3\xA1\xE2\x96\xA0\xE2\x99\xAA"},
        {"extended character replaces its fallback", kRu2 + Text("ABCDEA") + Pairs{{0x12, 0x31}}, 0, "", "ABCDEA"},
        {"extended set 2 substitute", kRu2 + Text("AB!") + Pairs{{0x13, 0x29}}, 0, "", "AB{"},
        {"text after EOC is dropped", Pairs{{0x94, 0x20}} + Text("POP") + Pairs{{0x94, 0x2F}} + Text("XX"), 0, "",
         "POP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d(0, c.pairs);
        EXPECT_EQ(d.Row(c.channel, 13), c.row13);
        EXPECT_EQ(d.Row(c.channel, 14), c.row14);
    }
}

TEST(Eia608Memory, PopOnCaptionsAndCursor) {
    // RCL writes off screen; EOC shows it and closes the channel.
    Decoded popOn(0, Pairs{{0x94, 0x20}, {0x13, 0x52}} + Text("HI") + Pairs{{0x94, 0x2F}} + Text("NO"));
    EXPECT_EQ(popOn.Row(0, 11), "    HI");  // preamble row 11, indent 4
    // The caption has left the off-screen memory, so the next one does not start on top of it.
    EXPECT_EQ(popOn.Row(0, 11, true), "");
    EXPECT_FALSE(popOn.decoder.GetChannel(0)->Active);

    // The fallback character at column 5 is overwritten in place, leaving the cursor at 6.
    Decoded extended(0, kRu2 + Text("ABCDEA") + Pairs{{0x12, 0x31}});
    EXPECT_EQ(extended.decoder.GetChannel(0)->Column, 6u);

    // Tab offsets stop at column 31; a preamble with bit 5 moves one row down.
    Decoded tabs(0, kRu2 + Pairs{{0x11, 0x60}} + Pairs{{0x17, 0x23}} + Text("Z"));
    // The preamble selects row 0, its bit 5 makes that row 1, and 0x17, 0x23 tabs three columns,
    // so Z lands in column 3.
    EXPECT_EQ(tabs.Row(0, 1), "   Z");
    EXPECT_EQ(tabs.decoder.GetChannel(0)->Attribute, 0u);
    Decoded italics(0, kRu2 + Pairs{{0x11, 0x4F}, {0x11, 0x2F}});
    EXPECT_EQ(italics.decoder.GetChannel(0)->Attribute, 0x30u);

    // A text restart clears the row, a text channel has no pop-on memory to erase.
    Decoded text(0, Pairs{{0x14, 0x2A}} + Text("TXT") + Pairs{{0x14, 0x2E}, {0x14, 0x2A}} + Text("Q"));
    // Index 2 is T1: the two caption channels come before the text channels.
    EXPECT_EQ(text.Row(2, 13), "TXT");
    EXPECT_EQ(text.Row(2, 14), "Q");
}

TEST(Eia608Xds, PacketsAreBoundedAndKeptFromTheCaptions) {
    // A current packet: printable pairs go to it, not to the caption memory.
    Decoded inXds(0, kRu2 + Pairs{{0x01, 0x03}} + Text("ABCD"));
    EXPECT_EQ(inXds.Row(0, 14), "");
    ASSERT_EQ(inXds.decoder.XdsPackets.size(), 1u);
    // The start pair is kept with the data: 2 + 4 = 6 bytes.
    EXPECT_EQ(inXds.decoder.XdsPackets[0].size(), 6u);

    // 36 bytes: the packet leaves the list; the rest of it stays out of the captions up to
    // its end code.
    Pairs longPacket = {{0x01, 0x03}};
    // The start pair and 17 data pairs make 2 + 34 = 36 bytes, which reaches the limit. The pair
    // added after the loop arrives when the packet is already gone, and would show as CD in the
    // captions if it were not still treated as XDS.
    for (int k = 0; k < 17; ++k) longPacket.emplace_back(0x41, 0x42);
    longPacket.emplace_back(0x43, 0x44);
    Decoded bounded(0, kRu2 + longPacket);
    EXPECT_TRUE(bounded.decoder.XdsPackets.empty());
    EXPECT_EQ(bounded.decoder.XdsCurrent, File_Eia608::kXdsOverflowedPacket);
    EXPECT_EQ(bounded.Row(0, 14), "");
    Decoded afterEnd(0, kRu2 + longPacket + Pairs{{0x0F, 0x10}} + Text("OK"));
    EXPECT_EQ(afterEnd.decoder.XdsCurrent, File_Eia608::kNoXdsPacket);
    EXPECT_EQ(afterEnd.Row(0, 14), "OK");
    // Overlong packets started again and again do not pile up in the list.
    Pairs repeated;
    for (int k = 0; k < 1000; ++k) repeated.insert(repeated.end(), longPacket.begin(), longPacket.end());
    Decoded many(0, repeated);
    EXPECT_LE(many.decoder.XdsPackets.size(), 1u);

    // The end code completes and drops the packet; an opening command ends XDS mode.
    Decoded ended(0, Pairs{{0x01, 0x03}, {0x41, 0x42}, {0x0F, 0x10}} + kRu2 + Text("OK"));
    EXPECT_TRUE(ended.decoder.XdsPackets.empty());
    EXPECT_EQ(ended.Row(0, 14), "OK");
    Decoded resumed(0, Pairs{{0x01, 0x03}} + kRu2 + Text("OK") + Pairs{{0x02, 0x03}} + Text("NO"));
    EXPECT_EQ(resumed.Row(0, 14), "OK");
    // The opening command interrupts the packet without dropping it, and 0x02, 0x03 takes it up
    // again. The 4 bytes are the start pair and NO; the continue pair itself is not stored.
    EXPECT_EQ(resumed.decoder.XdsPackets[0].size(), 4u);
    // A continue code without its packet leaves XDS mode.
    Decoded orphan(0, kRu2 + Pairs{{0x04, 0x01}} + Text("GO"));
    EXPECT_EQ(orphan.Row(0, 14), "GO");
}

TEST(Eia608Input, ResetAfterSeekKeepsTheChannelsSeen) {
    Decoded d(0, kRu2 + Text("AB"));
    // The reset empties the memory and closes the channel, so the AB fed next is dropped for want
    // of a new opening command. The channel itself is remembered, which is why CC1 is still
    // reported.
    d.decoder.ResetAfterSeek();
    EXPECT_EQ(d.Row(0, 14), "");
    EXPECT_FALSE(d.decoder.GetChannel(0)->Active);
    const uint8_t more[2] = {0x41, 0x42};
    d.decoder.FeedBuffer(more, 2);
    EXPECT_EQ(d.Row(0, 14), "");
    EXPECT_EQ(d.Ids(), std::vector<std::string>{"CC1"});
}

TEST(Eia608Input, OnlyTheFirstPairOfABufferCountsAndHalfPairsWait) {
    FileConfig config;
    File_Eia608 decoder;
    decoder.cc_type = 0;
    decoder.AttachStreamStore(&config, nullptr, nullptr);
    decoder.StartInput(File__Base::kNone);
    // Just 0x94, 0x25 is used. If 0x41, 0x41 were decoded too, the row would read AAAB instead of
    // AB.
    const uint8_t two[4] = {0x94, 0x25, 0x41, 0x41};
    decoder.FeedBuffer(two, 4);
    EXPECT_TRUE(decoder.StatusBits[IsAccepted]);
    // Half a pair is kept until the next buffer completes it, so 0x41 and 0x42 become one pair.
    const uint8_t half[1] = {0x41};
    decoder.FeedBuffer(half, 1);
    const uint8_t rest[1] = {0x42};
    decoder.FeedBuffer(rest, 1);
    ASSERT_NE(decoder.GetChannel(0), nullptr);
    WideText row;
    for (const Eia608Cell& cell : decoder.GetChannel(0)->DisplayedMemory[14]) row += cell.Code;
    EXPECT_EQ(row.substr(0, 3), u"AB ");
}

TEST(Eia608Input, AnyPairsAreSafe) {
    // The fixed seed gives the same pairs on each run, so a failure can be repeated.
    std::mt19937 rng(608);
    for (uint8_t ccType : {uint8_t{0}, uint8_t{1}, uint8_t{255}}) {
        Pairs pairs;
        for (int k = 0; k < 50000; ++k) {
            // Mostly control codes, so that every handler and channel is reached.
            const uint8_t a = static_cast<uint8_t>(k % 3 == 0 ? 0x10 + rng() % 16 : rng());
            pairs.emplace_back(a, static_cast<uint8_t>(rng()));
        }
        Decoded d(ccType, pairs);
        for (size_t c = 0; c < d.decoder.Channels.size(); ++c) {
            const Eia608Channel* channel = d.decoder.GetChannel(c);
            if (channel == nullptr) continue;
            // The column may reach 32, one past the last cell: the cursor can rest there after a
            // full row, so code that writes at Column has to bring it back to 31 first.
            EXPECT_LE(channel->Column, 32u);
            EXPECT_LE(channel->Row, 14u);
            EXPECT_EQ(channel->DisplayedMemory.size(), 15u);
        }
        // A packet that reaches 36 bytes leaves the list, so those still in it are shorter.
        for (const auto& packet : d.decoder.XdsPackets) EXPECT_LT(packet.size(), 36u);
        // One decoder serves one field, which has two caption and two text channels.
        EXPECT_LE(d.Ids().size(), 4u);
    }
}
