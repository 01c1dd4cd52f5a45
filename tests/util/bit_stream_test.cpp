/*
 * Checks two bit readers, one taking bits from the top of each byte and one from the bottom, by
 * what their reads and position queries return. Scripted cases run through a small interpreter
 * that keeps one reader for the whole script, so a step's expected value depends on the steps
 * before it. A second test compares reads with a plain bit-by-bit calculation, and a third covers
 * readers that have no buffer or are handed another one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "util/bit_stream.h"

using WoxLib::BitStream;
using WoxLib::BitStream_LE;

namespace {

enum class Op { Read, Skip, Align, Remaining, ByteOffset, SubByte, PrevOffset, Underrun };

struct Step {
    Op op;
    uint64_t n;         // bit count for Read and Skip
    uint64_t expected;  // result of Read and of the queries; ignored for Skip and Align
};

struct Case {
    const char* name;
    // Picks the reader that takes low bits first: the first three bits of B4 give 4 with it and 5
    // with the other reader.
    bool little_endian;
    std::vector<uint8_t> bytes;
    std::vector<Step> steps;
};

// The checks do not stop at a failure, so one wrong step can make later ones fail as well; the
// lowest step number in the output is the one to look at.
void RunSteps(BitStream& reader, const std::vector<Step>& steps, const char* name) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << name << " step " << i);
        switch (s.op) {
        case Op::Read: EXPECT_EQ(reader.ReadBits(static_cast<uint32_t>(s.n)), s.expected); break;
        case Op::Skip: reader.SkipBits(s.n); break;
        case Op::Align: reader.SkipToByteBoundary(); break;
        case Op::Remaining: EXPECT_EQ(reader.CountRemainingBits(), s.expected); break;
        // The readers differ here: 3 bits into the first byte, the high-bits-first reader already
        // reports 1, the byte after the one in use, while the other still reports 0.
        case Op::ByteOffset: EXPECT_EQ(reader.GetByteOffset(), s.expected); break;
        // After 3 bits of a byte, the high-bits-first reader gives the 5 bits left in it and the
        // other reader the 3 bits already taken.
        case Op::SubByte: EXPECT_EQ(reader.GetSubByteBits(), s.expected); break;
        case Op::PrevOffset: EXPECT_EQ(reader.GetPreviousByteOffset(), s.expected); break;
        // Expected is a truth value here: 0 stands for no underrun, any other number for one.
        case Op::Underrun: EXPECT_EQ(reader.HasUnderrun(), s.expected != 0); break;
        }
    }
}

// Both readers are used through the base type, so the methods called on it must be virtual for the
// low-bits-first results to appear, and so must the destructor that unique_ptr runs.
std::unique_ptr<BitStream> MakeReader(bool little_endian) {
    if (little_endian) return std::make_unique<BitStream_LE>();
    return std::make_unique<BitStream>();
}

}  // namespace

TEST(BitStream, ScriptedCases) {
    // B4 0F is 10110100 00001111. High bits first, 3 bits give 101 = 5 and the next 9 give 10100
    // 0000 = 320. Low bits first, 3 bits give 100 = 4, then the 5 bits left in B4 (22) sit below
    // the low 4 bits of 0F (15 << 5 = 480), which makes 502.
    const Case cases[] = {
        {"msb B4 0F", false, {0xB4, 0x0F},
         {{Op::Read, 3, 5}, {Op::SubByte, 0, 5}, {Op::ByteOffset, 0, 1}, {Op::Read, 9, 320},
          {Op::Remaining, 0, 4}}},
        {"msb skip 70 of 80", false, std::vector<uint8_t>(10, 0xAA),
         {{Op::Skip, 70, 0}, {Op::Remaining, 0, 10}, {Op::Underrun, 0, 0}, {Op::Read, 2, 2}}},
        {"msb 32-bit read after 4 bits", false, {0x12, 0x34, 0x56, 0x78, 0x9A},
         {{Op::Read, 4, 1}, {Op::Read, 32, 0x23456789}, {Op::Remaining, 0, 4},
          {Op::Read, 4, 0xA}, {Op::Remaining, 0, 0}, {Op::Underrun, 0, 0}}},
        {"msb counts 0 and 33 change nothing", false, {0xFF},
         {{Op::Read, 0, 0}, {Op::Read, 33, 0}, {Op::Remaining, 0, 8}, {Op::Read, 8, 0xFF}}},
        {"msb underrun empties and sticks", false, {0x12, 0x34},
         {{Op::Read, 4, 1}, {Op::Read, 13, 0}, {Op::Underrun, 0, 1}, {Op::Remaining, 0, 0},
          {Op::ByteOffset, 0, 0}, {Op::SubByte, 0, 0}, {Op::PrevOffset, 0, 0},
          {Op::Read, 1, 0}}},
        {"msb skip past the end", false, {0x12, 0x34},
         {{Op::Skip, 17, 0}, {Op::Underrun, 0, 1}, {Op::Remaining, 0, 0}}},
        {"msb align drops the rest of the byte", false, {0xB4, 0x0F},
         {{Op::Read, 3, 5}, {Op::Align, 0, 0}, {Op::ByteOffset, 0, 1}, {Op::SubByte, 0, 0},
          {Op::Read, 8, 0x0F}, {Op::Align, 0, 0}, {Op::Underrun, 0, 0}}},
        {"msb previous offset", false, {1, 2, 3, 4},
         {{Op::Read, 8, 1}, {Op::Read, 8, 2}, {Op::PrevOffset, 0, 1}, {Op::ByteOffset, 0, 2},
          {Op::Skip, 12, 0}, {Op::PrevOffset, 0, 2}, {Op::ByteOffset, 0, 4}}},
        {"lsb B4 0F", true, {0xB4, 0x0F},
         {{Op::Read, 3, 4}, {Op::SubByte, 0, 3}, {Op::ByteOffset, 0, 0}, {Op::Read, 9, 502},
          {Op::Remaining, 0, 4}}},
        {"lsb past the end detaches", true, {0x12, 0x34},
         {{Op::Read, 17, 0xFFFFFFFF}, {Op::Remaining, 0, 0}, {Op::ByteOffset, 0, 0},
          {Op::Read, 1, 0xFFFFFFFF}, {Op::Read, 0, 0}}},
        {"lsb 32-bit reads", true, {0x78, 0x56, 0x34, 0x12},
         {{Op::Read, 32, 0x12345678}, {Op::Remaining, 0, 0}, {Op::Read, 0, 0},
          {Op::Read, 1, 0xFFFFFFFF}}},
        {"lsb 32 bits from mid-byte use a fifth byte", true, {0x21, 0x43, 0x65, 0x87, 0xA9},
         {{Op::Read, 4, 1}, {Op::Read, 32, 0x98765432}, {Op::Remaining, 0, 4},
          {Op::ByteOffset, 0, 4}, {Op::SubByte, 0, 4}, {Op::Read, 4, 0xA}}},
        {"lsb skips beyond 32 bits", true, std::vector<uint8_t>(10, 0),
         {{Op::Skip, 70, 0}, {Op::Remaining, 0, 10}, {Op::ByteOffset, 0, 8},
          {Op::SubByte, 0, 6}, {Op::PrevOffset, 0, 8}, {Op::Skip, 40, 0},
          {Op::Remaining, 0, 0}, {Op::ByteOffset, 0, 0}}},
        {"lsb align does nothing", true, {0xB4, 0x0F},
         {{Op::Read, 3, 4}, {Op::Align, 0, 0}, {Op::SubByte, 0, 3}, {Op::Read, 5, 22}}},
        {"lsb above 32 bits changes nothing", true, {0xFF},
         {{Op::Read, 33, 0}, {Op::Remaining, 0, 8}}},
        {"lsb previous offset", true, {1, 2, 3, 4},
         {{Op::Read, 8, 1}, {Op::Read, 8, 2}, {Op::PrevOffset, 0, 1}, {Op::ByteOffset, 0, 2}}},
    };
    for (const Case& c : cases) {
        // A new reader for each case keeps an underrun or a position from reaching the next case.
        auto reader = MakeReader(c.little_endian);
        reader->SetBuffer(c.bytes.data(), c.bytes.size());
        RunSteps(*reader, c.steps, c.name);
    }
}

// Every count at every position of small buffers, against a reader that takes
// one bit at a time. The buffers are exactly sized heap blocks, so a sanitizer
// build also catches any read past their end.
TEST(BitStream, MatchesBitByBitReference) {
    const uint8_t pattern[] = {0xB4, 0x0F, 0x5A, 0xC3, 0x81, 0x7E, 0x24};
    for (bool little : {false, true}) {
        // Size 0 is included, so an attached buffer without bytes is covered as well.
        for (size_t size = 0; size <= sizeof pattern; ++size) {
            std::vector<uint8_t> bytes(pattern, pattern + size);
            const uint64_t total = size * 8;
            for (uint64_t start = 0; start <= total; ++start) {
                // The widest read is 32 bits; 33 tries the refused count at every position too.
                for (uint32_t n = 0; n <= 33; ++n) {
                    SCOPED_TRACE(testing::Message() << (little ? "lsb" : "msb") << " size "
                                                    << size << " start " << start << " n " << n);
                    auto reader = MakeReader(little);
                    reader->SetBuffer(bytes.data(), bytes.size());
                    reader->SkipBits(start);
                    // The expected bits are worked out from start, so a wrong skip ends the test
                    // here instead of failing every later comparison.
                    ASSERT_EQ(reader->CountRemainingBits(), total - start);

                    uint64_t expected = 0;
                    // A read may end exactly at the end: with 56 bits, start 48 and n 8 fit, n 9
                    // does not.
                    bool fits = start + n <= total;
                    if (n > 32) {
                        expected = 0;
                    } else if (!fits) {
                        // The readers report a failed read differently: all 32 bits set for low
                        // bits first, zero for the other.
                        expected = little ? 0xFFFFFFFFu : 0;
                    } else {
                        for (uint32_t i = 0; i < n; ++i) {
                            uint64_t bit = start + i;
                            // Low bits first, bit i of the read lands at bit i of the result; high
                            // bits first, the earlier bits move up as each new one enters at the
                            // bottom.
                            if (little)
                                expected |= uint64_t{(bytes[bit / 8] >> (bit % 8)) & 1u} << i;
                            else
                                expected = (expected << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
                        }
                    }
                    EXPECT_EQ(reader->ReadBits(n), expected);
                    // A refused or empty read leaves the position alone, a read that fits uses n
                    // bits, and one that runs past the end leaves nothing to read.
                    uint64_t left = (n > 32 || n == 0) ? total - start : (fits ? total - start - n : 0);
                    EXPECT_EQ(reader->CountRemainingBits(), left);
                }
            }
        }
    }
}

TEST(BitStream, AttachRules) {
    std::vector<uint8_t> bytes(10, 0xFF);

    BitStream msb;
    EXPECT_TRUE(msb.HasUnderrun());  // nothing attached yet
    EXPECT_EQ(msb.ReadBits(8), 0u);
    msb.SetBuffer(nullptr, 10);  // no bytes: nothing to read, whatever the size
    EXPECT_EQ(msb.CountRemainingBits(), 0u);

    // The buffer already attached: the reader keeps its place and its size...
    msb.SetBuffer(bytes.data(), 2);
    msb.ReadBits(3);
    msb.SetBuffer(bytes.data(), 10);
    // The 16 bits of the first attach less the 3 read; taking over the new size would give 77, and
    // starting again 80.
    EXPECT_EQ(msb.CountRemainingBits(), 13u);
    // ...but a smaller size restarts it within the new bounds.
    msb.SetBuffer(bytes.data(), 1);
    EXPECT_EQ(msb.CountRemainingBits(), 8u);
    EXPECT_EQ(msb.ReadBits(9), 0u);
    EXPECT_TRUE(msb.HasUnderrun());
    // A different address counts as a new buffer, which also clears the underrun.
    msb.SetBuffer(bytes.data() + 1, 3);
    EXPECT_FALSE(msb.HasUnderrun());
    EXPECT_EQ(msb.CountRemainingBits(), 24u);

    BitStream_LE lsb;
    EXPECT_EQ(lsb.CountRemainingBits(), 0u);
    EXPECT_EQ(lsb.ReadBits(0), 0u);
    // Without a buffer a read of one bit fails with all bits set, while the read of 0 bits above
    // still succeeds with 0.
    EXPECT_EQ(lsb.ReadBits(1), 0xFFFFFFFFu);
    lsb.SetBuffer(bytes.data(), 2);
    lsb.ReadBits(3);
    lsb.SetBuffer(bytes.data(), 10);  // always a fresh start
    EXPECT_EQ(lsb.CountRemainingBits(), 80u);
    lsb.SetBuffer(nullptr, 10);
    EXPECT_EQ(lsb.CountRemainingBits(), 0u);
}
