// FastBitReader and the variable-length code decoders.
#include "framework/fast_bit_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "framework/vlc_table.h"

namespace {

using LumoraLib::FastBitReader;
using LumoraLib::VlcCode;
using LumoraLib::VlcDecodeBitwise;
using LumoraLib::VlcTable;

// A reference reader, one bit at a time.
uint64_t ReferenceBits(const std::vector<uint8_t>& bytes, uint64_t& position, uint32_t n) {
    // Builds the value most significant bit first. Bit 0 of the stream is the top bit of byte 0,
    // so position 9 takes byte 1 shifted right by 6. The caller's position moves on by n, and a
    // width of 0 returns 0.
    uint64_t value = 0;
    for (uint32_t i = 0; i < n; ++i, ++position)
        value = (value << 1) | ((bytes[position / 8] >> (7 - position % 8)) & 1);
    return value;
}

// Bytes holding the bits of a "0101..." text, followed by zero bits up to a whole byte.
std::vector<uint8_t> PackBits(const std::string& bits) {
    // Rounds up to whole bytes: 9 bits need 2 bytes, and an empty text gives an empty vector.
    std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return bytes;
}

TEST(FastBitReaderTest, ReadsAcrossByteBoundaries) {
    // The bits are 1010 0101 0000 1111. The reads take 3, 7, 0 and 6 of them, so the second one
    // spans both bytes and the last ends exactly at the end.
    const std::vector<uint8_t> bytes = {0xA5, 0x0F};
    FastBitReader reader;
    reader.Attach(bytes.data(), bytes.size());
    EXPECT_EQ(reader.ReadUpTo8Bits(3), 5);    // 101
    EXPECT_EQ(reader.ReadUpTo8Bits(7), 20);   // 00 10100
    EXPECT_EQ(reader.ReadUpTo8Bits(0), 0);    // nothing read
    EXPECT_EQ(reader.BitsRemaining, 6u);
    EXPECT_EQ(reader.ReadUpTo8Bits(6), 15);   // 001111
    EXPECT_EQ(reader.BitsRemaining, 0u);
    EXPECT_FALSE(reader.Overrun);
    EXPECT_EQ(reader.BytesConsumed(), 2u);
}

TEST(FastBitReaderTest, MatchesReferenceForEveryWidth) {
    // The fixed seed gives the same bytes and widths on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(512);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    // Each form walks the buffer from the start with one operation: 0 peeks and then reads up to
    // 32 bits, 1 reads through the 16-bit call, 2 skips, 3 reads up to 64 bits.
    for (int form = 0; form < 4; ++form) {
        FastBitReader reader;
        reader.Attach(bytes.data(), bytes.size());
        uint64_t position = 0;
        while (true) {
            // The ranges include both ends, 0 to 64 or 0 to 32, so empty and full-width requests
            // occur too.
            const uint32_t n = form == 3 ? random() % 65 : random() % 33;
            // Stops before a request that would not fit; this test must never set Overrun, which
            // is asserted after each step.
            if (position + n > bytes.size() * 8) break;
            SCOPED_TRACE("form " + std::to_string(form) + " at bit " + std::to_string(position) +
                         " width " + std::to_string(n));
            if (form == 0) {
                const uint32_t peeked = reader.PeekUpTo32Bits(n);
                // A copy, so that checking the peek does not move the position that the read below
                // starts from.
                uint64_t peekPosition = position;
                ASSERT_EQ(peeked, ReferenceBits(bytes, peekPosition, n));
            }
            // This call also advances position, which is why the BitsRemaining check below
            // compares against the bits left after the operation.
            uint64_t expected = ReferenceBits(bytes, position, n);
            uint64_t got = 0;
            switch (form) {
                case 0: got = reader.ReadUpTo32Bits(n); break;
                // Widths above 16 are allowed here: all n bits are consumed but only the low 16
                // are returned. For n = 20 the first 4 bits read are dropped, hence the mask on
                // the expected value.
                case 1: got = reader.ReadUpTo16Bits(n); expected &= 0xFFFF; break;
                // A skip yields no value, so both sides are set to 0 and the check rests on
                // BitsRemaining and on the read after the loop.
                case 2: reader.SkipBits(n); got = expected = 0; break;
                case 3: got = reader.ReadUpTo64Bits(n); break;
            }
            ASSERT_EQ(got, expected);
            ASSERT_EQ(reader.BitsRemaining, bytes.size() * 8 - position);
            ASSERT_FALSE(reader.Overrun);
        }
        // Whatever stands after the skips, the next bits are the right ones.
        if (position + 8 <= bytes.size() * 8) {
            uint64_t p = position;
            EXPECT_EQ(reader.ReadUpTo8Bits(8), ReferenceBits(bytes, p, 8));
        }
    }
}

TEST(FastBitReaderTest, ShortageEmptiesTheReader) {
    // All ones, so any bits that leaked into a failed read would make its result non-zero.
    const std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF};
    struct Case {
        const char* name;
        uint64_t (*op)(FastBitReader&);
    };
    const Case cases[] = {
        {"read 17 of 16", [](FastBitReader& r) -> uint64_t { return r.ReadUpTo32Bits(17); }},
        {"peek 17 of 16", [](FastBitReader& r) -> uint64_t { return r.PeekUpTo32Bits(17); }},
        {"skip 17 of 16", [](FastBitReader& r) -> uint64_t { r.SkipBits(17); return 0; }},
        {"skip huge", [](FastBitReader& r) -> uint64_t { r.SkipBits(~0ull); return 0; }},
        {"read 40 of 16", [](FastBitReader& r) -> uint64_t { return r.ReadUpTo64Bits(40); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FastBitReader reader;
        // Starts at the second byte and gives the reader 16 bits, one fewer than the smallest
        // request in the table.
        reader.Attach(bytes.data() + 1, 2);
        EXPECT_EQ(c.op(reader), 0u);
        EXPECT_EQ(reader.BitsRemaining, 0u);
        EXPECT_TRUE(reader.Overrun);
        // Every later read stays empty; an empty reader's bit is 0 too.
        EXPECT_EQ(reader.ReadUpTo8Bits(1), 0);
        EXPECT_EQ(reader.PeekBit(), 0);
        // The overrun counts the attached bytes as consumed, and no more than those, however large
        // the request was.
        EXPECT_EQ(reader.BytesConsumed(), 2u);
    }
    // A wide read after an earlier overrun gives 0 even for 0 bits.
    FastBitReader reader;
    reader.Attach(bytes.data(), 1);
    // One bit more than the 8 attached, which sets Overrun. The next Attach has to clear it again.
    reader.SkipBits(9);
    EXPECT_EQ(reader.ReadUpTo64Bits(0), 0u);
    reader.Attach(bytes.data(), 1);
    EXPECT_FALSE(reader.Overrun);
    EXPECT_EQ(reader.ReadUpTo64Bits(65), 0u);  // out of range: nothing read
    EXPECT_EQ(reader.BitsRemaining, 8u);
}

TEST(FastBitReaderTest, SkipLeavesTheRightCurrentByte) {
    const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56};
    FastBitReader reader;
    reader.Attach(bytes.data(), bytes.size());
    reader.SkipBits(12);
    EXPECT_EQ(reader.BitsRemaining, 12u);
    // 12 bits are one byte and a half, so the reader stands in the middle of 0x34. The low three
    // bits of BitsRemaining, 12 & 7 = 4, tell how many bits of that byte are still unread.
    EXPECT_EQ(reader.CurrentByte, 0x34);
    EXPECT_EQ(reader.BitsRemaining & 7, 4u);
    EXPECT_EQ(reader.ReadUpTo16Bits(12), 0x456);
    // Skipping exactly to the end stays within the bytes and empties the reader.
    reader.Attach(bytes.data(), bytes.size());
    reader.SkipBits(24);
    EXPECT_EQ(reader.BitsRemaining, 0u);
    EXPECT_FALSE(reader.Overrun);
    // CurrentByte stays on the last byte, as there is no following byte to load.
    EXPECT_EQ(reader.CurrentByte, 0x56);
}

TEST(FastBitReaderTest, DetachAndNullAttachGiveAnEmptyReader) {
    FastBitReader reader;
    // A null pointer counts as no data whatever size comes with it, so the first one-bit read
    // already overruns.
    reader.Attach(nullptr, 100);
    EXPECT_EQ(reader.BitsRemaining, 0u);
    EXPECT_EQ(reader.ReadUpTo8Bits(1), 0);
    EXPECT_TRUE(reader.Overrun);
    reader.Detach();
    EXPECT_FALSE(reader.Overrun);
    EXPECT_EQ(reader.BitsAtAttach, 0u);
}

// {1, +1}, {01, +1}, {00, same length}.
const VlcCode kSmallCode[] = {{1, 1}, {1, 1}, {0, 0}, {0, VlcCode::kEnd}};
// The same without the code 00.
const VlcCode kIncompleteCode[] = {{1, 1}, {1, 1}, {0, VlcCode::kEnd}};

TEST(VlcTest, BitwiseDecoding) {
    struct Case {
        const char* bits;
        const VlcCode* codes;
        bool found;
        uint64_t index;
        uint64_t bitsUsed;
    };
    const Case cases[] = {
        {"1", kSmallCode, true, 0, 1},
        {"01", kSmallCode, true, 1, 2},
        {"00", kSmallCode, true, 2, 2},
        {"00", kIncompleteCode, false, 2, 2},  // no code: the index is the end entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // The seven ones after the code ensure that bits remain beyond it, so a decoder that read
        // too far would show up in bitsUsed.
        const std::vector<uint8_t> bytes = PackBits(std::string(c.bits) + "1111111");
        FastBitReader reader;
        reader.Attach(bytes.data(), bytes.size());
        // 99 is no entry's index, so the check below also proves that index is written when no
        // code is found.
        uint64_t index = 99;
        EXPECT_EQ(VlcDecodeBitwise(reader, c.codes, index), c.found);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(reader.BitsAtAttach - reader.BitsRemaining, c.bitsUsed);
    }
    // Bits that run out read as 0 and leave Overrun set.
    const uint8_t zero = 0;
    FastBitReader reader;
    reader.Attach(&zero, 1);
    // Leaves a single 0 bit. The missing second bit reads as 0, which completes 00 and finds entry
    // 2. A true result alone therefore does not prove that the bits were there; Overrun tells.
    reader.SkipBits(7);
    uint64_t index = 0;
    EXPECT_TRUE(VlcDecodeBitwise(reader, kSmallCode, index));
    EXPECT_EQ(index, 2u);
    EXPECT_TRUE(reader.Overrun);
}

TEST(VlcTest, LookupTableAndFallback) {
    VlcTable table(kSmallCode, 3);
    ASSERT_TRUE(table.BuildLookup());
    // The position is the next 3 bits. 000 and 001 start with 00 (entry 2), 010 and 011 with 01
    // (entry 1), and the four patterns from 100 up with 1 (entry 0).
    const uint8_t expectedIndex[8] = {2, 2, 1, 1, 0, 0, 0, 0};
    const uint8_t expectedLength[8] = {2, 2, 2, 2, 1, 1, 1, 1};
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(table.EntryIndex[p], expectedIndex[p]) << p;
        EXPECT_EQ(table.CodeLength[p], expectedLength[p]) << p;
    }

    // With 2 bits left the table cannot be used; the bitwise form decodes "01".
    const uint8_t byte = 0x01;  // ...... 01
    FastBitReader reader;
    reader.Attach(&byte, 1);
    reader.SkipBits(6);
    uint64_t index = 0;
    EXPECT_TRUE(table.Decode(reader, index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(reader.BitsRemaining, 0u);
    EXPECT_FALSE(reader.Overrun);

    // A pattern no code starts with.
    VlcTable incomplete(kIncompleteCode, 3);
    ASSERT_TRUE(incomplete.BuildLookup());
    // 000 starts with 00, which this list lacks. The slot is marked kNoCode and holds the index of
    // the end entry, so a failed table lookup reports the same index as the bitwise form.
    EXPECT_EQ(incomplete.CodeLength[0], VlcTable::kNoCode);
    EXPECT_EQ(incomplete.EntryIndex[0], 2);
    const uint8_t zeros = 0x00;
    reader.Attach(&zeros, 1);
    EXPECT_FALSE(incomplete.Decode(reader, index));
    EXPECT_EQ(index, 2u);
}

TEST(VlcTest, TableAgreesWithBitwiseDecoding) {
    // A complete prefix code of 8 entries, lengths 1 to 6.
    const VlcCode codes[] = {{1, 1},  {1, 1},  {1, 1},  {1, 1},  {1, 1},
                             {1, 1},  {0, 0},  {1, 0},  {0, VlcCode::kEnd}};
    // 1, 01, 001, 0001, 00001, 000001, 000000, and 000001 again, never reached: the
    // first entry that matches wins in both forms.
    VlcTable table(codes, 6);
    ASSERT_TRUE(table.BuildLookup());
    std::mt19937 random(3);
    std::vector<uint8_t> bytes(256);
    // Combining two draws with AND leaves each bit set about one time in four. The longer runs of
    // zeros make the 5 and 6 bit codes come up more often.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() & random());  // zero-rich
    FastBitReader byTable;
    FastBitReader bitwise;
    byTable.Attach(bytes.data(), bytes.size());
    bitwise.Attach(bytes.data(), bytes.size());
    // Both readers advance in step. Once fewer than 6 bits remain the table no longer applies, so
    // the end of the buffer compares the fallback too.
    while (bitwise.BitsRemaining) {
        uint64_t a = 0;
        uint64_t b = 0;
        const bool foundA = table.Decode(byTable, a);
        const bool foundB = VlcDecodeBitwise(bitwise, codes, b);
        ASSERT_EQ(foundA, foundB);
        ASSERT_EQ(a, b);
        ASSERT_EQ(byTable.BitsRemaining, bitwise.BitsRemaining);
        // Entry 7 has the same bits as entry 5, so 000001 has to give 5.
        ASSERT_NE(a, 7u);
    }
}

TEST(VlcTest, BuildRefusesListsThatBreakTheRules) {
    const VlcCode tooLong[] = {{1, 1}, {1, 3}, {0, VlcCode::kEnd}};  // 4 bits in a 3-bit table
    const VlcCode wideValue[] = {{5, 2}, {0, VlcCode::kEnd}};       // 101 in a 2-bit code
    VlcTable a(tooLong, 3);
    VlcTable b(wideValue, 3);
    // The code list is valid here; it is the table width of 30 that gets refused.
    VlcTable c(kSmallCode, 30);
    VlcTable d(nullptr, 3);
    EXPECT_FALSE(a.BuildLookup());
    EXPECT_FALSE(b.BuildLookup());
    EXPECT_FALSE(c.BuildLookup());
    EXPECT_FALSE(d.BuildLookup());
    EXPECT_FALSE(a.IsBuilt());
    // An unbuilt table still decodes, bit by bit.
    const uint8_t byte = 0x40;  // 01...
    FastBitReader reader;
    reader.Attach(&byte, 1);
    uint64_t index = 0;
    // Only the table is missing. The list itself is usable, so 01 is found as entry 1.
    EXPECT_TRUE(c.Decode(reader, index));
    EXPECT_EQ(index, 1u);
    // Without a code list there is nothing to search, and decoding reports that no code was found.
    EXPECT_FALSE(d.Decode(reader, index));
}

}  // namespace
