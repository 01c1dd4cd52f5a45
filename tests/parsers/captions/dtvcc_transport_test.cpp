// The cc_data transport and the SCTE 20 carrier: where each pair goes, which decoders exist,
// and the Text streams they report.
#include "parsers/captions/file_dtvcc_transport.h"
#include "parsers/captions/file_eia608.h"
#include "parsers/captions/file_eia708.h"
#include "parsers/captions/file_scte20.h"
#include "tests/parsers/captions/caption_test_support.h"

using namespace CaptionTest;

namespace {

// An A/53 cc_data(): process_cc_data_flag set, cc_count, em_data, the entries, the marker.
Bytes A53(const std::vector<CcEntry>& entries, bool process = true) {
    // The first byte holds the process flag (0x40) and the entry count in its low five bits: one
    // entry gives 0xC1, or 0x81 with the flag clear. The mask keeps a count above 31 from reaching
    // the flag bits.
    Bytes out = {static_cast<uint8_t>((process ? 0xC0 : 0x80) | (entries.size() & 0x1F)), 0xFF};
    const Bytes data = CcEntries(entries);
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0xFF);
    return out;
}

// A DVD-Video caption block: cc_count, then per pair a marker byte (0xFF field 1, 0xFE
// field 2) and the two bytes.
Bytes Dvd(const std::vector<std::pair<uint8_t, uint8_t>>& pairs, uint8_t marker) {
    Bytes out = {static_cast<uint8_t>(pairs.size())};
    // One marker serves the whole block, so a block built here does not mix the two fields.
    for (const auto& [a, b] : pairs) out.insert(out.end(), {marker, a, b});
    return out;
}

// Bits written most significant first.
struct BitWriter {
    Bytes Out;
    unsigned Used = 0;
    void Put(uint32_t value, unsigned bits) {
        // The test comes before the decrement, so the unsigned counter visits bits - 1 down to 0
        // and a width of 0 writes nothing.
        for (unsigned k = bits; k-- > 0;) {
            // A new zero byte starts at each byte boundary, so the unused low bits of the last
            // byte stay 0. After seven bits, a 1 is set as 0x80 >> 7, the lowest bit of the same
            // byte.
            if (Used % 8 == 0) Out.push_back(0);
            if ((value >> k) & 1) Out.back() |= static_cast<uint8_t>(0x80 >> (Used % 8));
            ++Used;
        }
    }
};

// SCTE 20 user data (after the type code): vbi_data_flag, cc_count, the entries with their
// bytes sent bit-reversed.
Bytes Scte20(const std::vector<std::pair<uint8_t, std::pair<uint8_t, uint8_t>>>& entries, bool vbi = true) {
    BitWriter w;
    w.Put(0, 7);
    // With vbi false the count and the entries are written all the same, so the flag alone has to
    // keep the parser from reading them.
    w.Put(vbi ? 1 : 0, 1);
    w.Put(static_cast<uint32_t>(entries.size()), 5);
    for (const auto& [field, pair] : entries) {
        // An entry takes 2 + 2 + 5 + 8 + 8 + 1 = 26 bits. The first one starts at bit 13, so its
        // caption bytes start at bit 22, in the middle of a byte.
        w.Put(0, 2);
        w.Put(field, 2);
        w.Put(0, 5);
        w.Put(File_Scte20::ReverseBits(pair.first), 8);
        w.Put(File_Scte20::ReverseBits(pair.second), 8);
        w.Put(1, 1);
    }
    w.Put(0, 8);
    return w.Out;
}

}  // namespace

TEST(DtvccTransport, EachValidPairGoesToTheDecoderOfItsType) {
    struct Case {
        const char* name;
        int carriage;
        Bytes data;
        std::vector<bool> decoders;  // slots 0, 1, 2
        bool accepted;
    };
    // 0xC5 announces five entries while the buffer holds one; that one is used and reading stops
    // at the buffer end. In each case the transport is accepted exactly when a decoder was
    // created.
    const std::vector<Case> cases = {
        {"A/53: a field-1 pair and a DTVCC pair", 1, {0xC2, 0xFF, 0xFC, 0x94, 0x2C, 0xFE, 0x00, 0x00, 0xFF},
         {true, false, true}, true},
        {"an entry with cc_valid 0 creates no decoder", 1, A53({{0, 0x94, 0x2C, false}}), {false, false, false}, false},
        {"process_cc_data_flag clear", 1, A53({{0, 0x94, 0x2C}}, false), {false, false, false}, false},
        {"a field-2 pair", 1, A53({{1, 0x94, 0x2C}}), {false, true, false}, true},
        {"DVD marker 0xFF goes to field 1", 2, Dvd({{0x94, 0x2C}}, 0xFF), {true, false, false}, true},
        {"DVD marker 0xFE goes to field 2", 2, Dvd({{0x94, 0x2C}}, 0xFE), {false, true, false}, true},
        {"cc_count beyond the buffer reads what is there", 1, {0xC5, 0xFF, 0xFC, 0x94, 0x2C}, {true, false, false}, true},
        {"an empty buffer", 1, {}, {false, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fed<File_DtvccTransport> t;
        t.P.Carriage = c.carriage;
        t.Feed(c.data);
        for (size_t s = 0; s < 3; ++s) EXPECT_EQ(t.P.Decoders.Decoder(s) != nullptr, c.decoders[s]) << "slot " << s;
        EXPECT_EQ(t.P.StatusBits[IsAccepted], c.accepted);
    }
}

TEST(DtvccTransport, APacketStartReachesTheCea708DecoderAfterTheSyncFeed) {
    Fed<File_DtvccTransport> t;
    t.P.Carriage = 1;
    t.P.AspectRatio = 16.0 / 9.0;
    t.Feed(A53(Dtvcc(DtvccPacket(ServiceBlock(1, WindowWithText("ok"))))));
    auto* cea708 = dynamic_cast<File_Eia708*>(t.P.Decoders.Decoder(2));
    ASSERT_NE(cea708, nullptr);
    EXPECT_TRUE(cea708->StatusBits[IsAccepted]);
    ASSERT_NE(cea708->GetService(1), nullptr);
    // A wide picture gives 42 columns, so the ratio set on the transport must have reached the
    // decoder it created.
    EXPECT_EQ(cea708->GetService(1)->ScreenColumns, 42u);
    // In cc_data, type 3 starts a DTVCC packet and type 2 continues it, so 2 is what remains once
    // the rest of the packet has followed its start.
    EXPECT_EQ(cea708->cc_type, 2);
}

TEST(DtvccTransport, TextStreamsNameTheirCarriage) {
    struct Case {
        const char* name;
        int carriage;
        std::vector<Bytes> feeds;
        std::vector<std::string> texts;
    };
    // In the second case field 2 is fed before field 1, yet CC2 comes before CC3: the streams
    // follow the decoder slots, not the order of arrival.
    const std::vector<Case> cases = {
        {"CEA-608 field 1", 1, {A53(Field608(OpeningPairs(), 0))}, {"CC1:DTVCC Transport"}},
        {"CEA-608 both fields, then CEA-708", 1,
         {A53(Field608(OpeningPairs(), 1)), A53(Field608(OpeningPairs(true), 0)),
          A53(Dtvcc(DtvccPacket(ServiceBlock(1, {'a'}) + ServiceBlock(2, {'b'}))))},
         {"CC2:DTVCC Transport", "CC3:DTVCC Transport", "1:DTVCC Transport", "2:DTVCC Transport"}},
        {"DVD-Video, field 1", 2, {Dvd(OpeningPairs(), 0xFF)}, {"CC1:DVD-Video"}},
        {"DVD-Video, field 2", 2, {Dvd(OpeningPairs(), 0xFE)}, {"CC3:DVD-Video"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fed<File_DtvccTransport> t;
        t.P.Carriage = c.carriage;
        for (const Bytes& feed : c.feeds) t.Feed(feed);
        t.Finish();
        EXPECT_EQ(t.Texts(), c.texts);
    }
}

TEST(Scte20, BitsAreRestoredAndFieldsChosenFromThePicture) {
    EXPECT_EQ(File_Scte20::ReverseBits(0x29), 0x94);
    EXPECT_EQ(File_Scte20::ReverseBits(0x01), 0x80);
    EXPECT_EQ(File_Scte20::ReverseBits(0xF0), 0x0F);

    struct Case {
        uint8_t structure;
        bool progressive, topFirst;
        uint8_t field;
        int slot;
    };
    // Structure 1 is a top field, 2 a bottom field, 3 a frame. In an interlaced frame field 1 is
    // the one shown first, so it goes to slot 0 with the top field first and to slot 1 otherwise;
    // field 2 takes the other slot. A single-field picture goes by its structure: a bottom field
    // gives 1 even for field number 1. A slot of -1 means the pair has no decoder.
    const std::vector<Case> cases = {
        {3, false, true, 1, 0},  {3, false, true, 2, 1},  {3, false, false, 1, 1}, {3, false, false, 2, 0},
        {2, false, true, 1, 1},  {2, false, false, 2, 1}, {1, false, true, 2, 0},  {3, true, true, 2, 0},
        {3, false, true, 0, -1}, {0, false, true, 1, -1}, {255, false, true, 1, -1},
    };
    for (const Case& c : cases) {
        File_Scte20 p;
        p.picture_structure = c.structure;
        p.progressive_sequence = c.progressive;
        p.top_field_first = c.topFirst;
        EXPECT_EQ(p.SlotOfField(c.field), c.slot) << int(c.structure) << c.progressive << c.topFirst << int(c.field);
    }
}

TEST(Scte20, CaptionsOfAFramePictureAreReported) {
    struct Case {
        const char* name;
        bool vbi;
        uint8_t field;
        bool topFirst;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"field 1, top field first", true, 1, true, {"CC1:SCTE 20"}},
        {"field 1, bottom field first", true, 1, false, {"CC3:SCTE 20"}},
        {"vbi_data_flag clear", false, 1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fed<File_Scte20> s;
        // The picture values are set before the feed because the slot of each pair is worked out
        // from them.
        s.P.picture_structure = 3;
        s.P.top_field_first = c.topFirst;
        for (const auto& pair : OpeningPairs()) s.Feed(Scte20({{c.field, pair}}, c.vbi));
        EXPECT_EQ(s.P.StatusBits[IsAccepted], c.vbi);
        s.Finish();
        EXPECT_EQ(s.Texts(), c.texts);
    }
}
