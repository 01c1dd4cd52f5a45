// The start of a DIF sequence as the recognition and the resynchronisation look for it: the
// first eight blocks of a sequence (header, subcode 0-1, VAUX 0-2, audio 0, video 0), all of one
// sequence (Dseq, FSC and FSP). Bad tape, a failing disk or a bad transfer hit block IDs as often
// as any other byte, so one of the eight IDs may be damaged: a stream of DIF blocks with a few
// damaged IDs is still a DV stream.
#pragma once

#include <cstdint>

namespace LumoraLib {

namespace DifSequenceStart {

constexpr unsigned kBlock = 80;
constexpr unsigned kPatternBlocks = 8;
constexpr unsigned kPatternBytes = kPatternBlocks * kBlock;

// Byte 1 of a block ID without its two reserved bits: Dseq, FSC and FSP.
constexpr uint8_t kSequenceBits = 0xFC;

// The sequence of the three blocks from `first` (240 bytes): the value of byte 1 two of them
// agree on (one may be damaged), else the first one's.
inline uint8_t IdentityOfBlocks(const uint8_t* first) {
    const uint8_t a = first[1] & kSequenceBits;
    const uint8_t b = first[kBlock + 1] & kSequenceBits;
    const uint8_t c = first[2 * kBlock + 1] & kSequenceBits;
    return (a == b || a == c || b != c) ? a : b;
}

// The sequence whose header is at `s` (320 bytes): from its subcode blocks and first VAUX block.
inline uint8_t IdentityOf(const uint8_t* s) { return IdentityOfBlocks(s + kBlock); }

// Whether `s` (at least 640 bytes) starts a DIF sequence, at most one of the eight IDs damaged.
inline bool Matches(const uint8_t* s) {
    static constexpr uint8_t kSct[kPatternBlocks] = {0, 1, 1, 2, 2, 2, 3, 4};
    static constexpr uint8_t kDbn[kPatternBlocks] = {0, 0, 1, 0, 1, 2, 0, 0};
    // The header or the first subcode block is intact: almost every other offset fails here.
    if (!(((s[0] & 0xE0) == 0 && s[2] == 0) || ((s[kBlock] & 0xE0) == 0x20 && s[kBlock + 2] == 0))) return false;
    const uint8_t identity = IdentityOf(s);
    unsigned misses = 0;
    for (unsigned k = 0; k < kPatternBlocks; ++k) {
        const uint8_t* id = s + k * kBlock;
        if ((id[0] & 0xE0) != (kSct[k] << 5) || (id[1] & kSequenceBits) != identity || id[2] != kDbn[k]) {
            if (++misses > 1) return false;
        }
    }
    return true;
}

}  // namespace DifSequenceStart

}  // namespace LumoraLib
