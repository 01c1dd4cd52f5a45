// FastBitReader: the wide read and the skip (the narrow reads are inline).
#include "framework/fast_bit_reader.h"

namespace LumoraLib {

uint64_t FastBitReader::ReadUpTo64Bits(uint32_t n) {
    if (n > 64) return 0;
    const uint32_t high = n > 32 ? n - 32 : 0;
    const uint64_t first = Read(high);
    const uint64_t second = Read(n - high);
    if (Overrun) return 0;
    return (first << 32) | second;
}

void FastBitReader::SkipBits(uint64_t n) {
    const uint64_t inCurrent = BitsRemaining & 7;
    if (n > inCurrent) {
        if (BitsRemaining < n) {
            BitsRemaining = 0;
            Overrun = true;
            return;
        }
        // The byte holding the last skipped bit becomes CurrentByte; it lies within the
        // attached bytes because at least n bits remain.
        NextByte += (n - inCurrent - 1) / 8;
        CurrentByte = *NextByte++;
    }
    BitsRemaining -= n;
}

}  // namespace LumoraLib
