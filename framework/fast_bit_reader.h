// FastBitReader: the most-significant-bit-first reader every parser owns and points
// at the bytes of its current element. It never reads outside the bytes it was
// attached to: asking for more bits than remain empties it, raises Overrun and
// yields 0. It runs for every syntax element of bit-oriented streams, so the common
// reads are inline and check nothing but the remaining-bit count.
#pragma once

#include <cstdint>

namespace LumoraLib {

// (1 << n) - 1 for n = 0 to 32.
inline constexpr uint32_t kFastBitMasks[33] = {
    0x00000000u, 0x00000001u, 0x00000003u, 0x00000007u, 0x0000000Fu, 0x0000001Fu, 0x0000003Fu,
    0x0000007Fu, 0x000000FFu, 0x000001FFu, 0x000003FFu, 0x000007FFu, 0x00000FFFu, 0x00001FFFu,
    0x00003FFFu, 0x00007FFFu, 0x0000FFFFu, 0x0001FFFFu, 0x0003FFFFu, 0x0007FFFFu, 0x000FFFFFu,
    0x001FFFFFu, 0x003FFFFFu, 0x007FFFFFu, 0x00FFFFFFu, 0x01FFFFFFu, 0x03FFFFFFu, 0x07FFFFFFu,
    0x0FFFFFFFu, 0x1FFFFFFFu, 0x3FFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu,
};

class FastBitReader {
public:
    // The byte after CurrentByte.
    const uint8_t* NextByte = nullptr;
    // Bits not yet read. The low 3 bits are the unread bits still in CurrentByte (its
    // low positions); when they are 0 the next bit is the top bit of *NextByte.
    uint64_t BitsRemaining = 0;
    // BitsRemaining at attach time: (BitsAtAttach - BitsRemaining) / 8 whole bytes are consumed.
    uint64_t BitsAtAttach = 0;
    uint8_t CurrentByte = 0;
    // A read or skip asked for more bits than remained; cleared by Attach and Detach.
    bool Overrun = false;

    void Attach(const uint8_t* bytes, uint64_t count) {
        NextByte = bytes;
        // A count this large cannot be a real buffer; keep the bit count from wrapping.
        if (count > (~static_cast<uint64_t>(0) >> 3)) count = ~static_cast<uint64_t>(0) >> 3;
        BitsRemaining = BitsAtAttach = bytes ? count * 8 : 0;
        CurrentByte = 0;
        Overrun = false;
    }
    void Detach() {
        NextByte = nullptr;
        BitsRemaining = 0;
        BitsAtAttach = 0;
        CurrentByte = 0;
        Overrun = false;
    }

    // n bits, most significant first. Counts above 32 read nothing and give 0; the
    // narrower forms give the low bits of the n-bit value.
    uint8_t ReadUpTo8Bits(uint32_t n) { return static_cast<uint8_t>(Read(n)); }
    uint16_t ReadUpTo16Bits(uint32_t n) { return static_cast<uint16_t>(Read(n)); }
    uint32_t ReadUpTo32Bits(uint32_t n) { return Read(n); }
    // n above 64 gives 0 without reading; the result is 0 whenever Overrun is set afterwards.
    uint64_t ReadUpTo64Bits(uint32_t n);

    // As the reads, without consuming; a shortage still empties the reader and sets Overrun.
    uint8_t PeekUpTo8Bits(uint32_t n) { return static_cast<uint8_t>(Peek(n)); }
    uint32_t PeekUpTo32Bits(uint32_t n) { return Peek(n); }
    uint8_t PeekBit() { return static_cast<uint8_t>(Peek(1)); }

    // Any count; more than remains empties the reader and sets Overrun.
    void SkipBits(uint64_t n);

    // Whole bytes touched since attaching; a partly read byte counts as consumed.
    uint64_t BytesConsumed() const { return (BitsAtAttach - (BitsRemaining & ~static_cast<uint64_t>(7))) >> 3; }

private:
    uint32_t Read(uint32_t n) {
        const uint32_t inCurrent = static_cast<uint32_t>(BitsRemaining & 7);
        if (n <= inCurrent) {
            BitsRemaining -= n;
            return (static_cast<uint32_t>(CurrentByte) >> (inCurrent - n)) & kFastBitMasks[n];
        }
        if (n > 32) return 0;
        if (BitsRemaining < n) {
            BitsRemaining = 0;
            Overrun = true;
            return 0;
        }
        // inCurrent < n: take what is left of the current byte, then whole bytes, then
        // the top of the byte that supplies the last bits (it becomes CurrentByte).
        uint64_t value = CurrentByte & kFastBitMasks[inCurrent];
        uint32_t need = n - inCurrent;
        while (need >= 8) {
            CurrentByte = *NextByte++;
            value = (value << 8) | CurrentByte;
            need -= 8;
        }
        if (need) {
            CurrentByte = *NextByte++;
            value = (value << need) | (static_cast<uint32_t>(CurrentByte) >> (8 - need));
        }
        BitsRemaining -= n;
        return static_cast<uint32_t>(value);
    }

    uint32_t Peek(uint32_t n) {
        const uint32_t inCurrent = static_cast<uint32_t>(BitsRemaining & 7);
        if (n <= inCurrent)
            return (static_cast<uint32_t>(CurrentByte) >> (inCurrent - n)) & kFastBitMasks[n];
        if (n > 32) return 0;
        if (BitsRemaining < n) {
            BitsRemaining = 0;
            Overrun = true;
            return 0;
        }
        uint64_t value = CurrentByte & kFastBitMasks[inCurrent];
        uint32_t need = n - inCurrent;
        const uint8_t* p = NextByte;
        while (need >= 8) {
            value = (value << 8) | *p++;
            need -= 8;
        }
        if (need) value = (value << need) | (static_cast<uint32_t>(*p) >> (8 - need));
        return static_cast<uint32_t>(value);
    }
};

}  // namespace LumoraLib
