// Variable-length (prefix) codes: a code list decoded bit by bit, and VlcTable, the
// same list with a lookup table indexed by the next LookupWidth bits.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/fast_bit_reader.h"

namespace LumoraLib {

// One entry of a code list. Entries are ordered by code length; the bits read so far
// are compared with each entry in turn.
struct VlcCode {
    static constexpr uint8_t kEnd = 255;  // BitsToAdd of the entry that ends the list

    uint32_t Value = 0;     // the code's bits, right-aligned
    uint8_t BitsToAdd = 0;  // bits appended before this entry is compared; 0 = same length as before
    uint8_t Payload[3] = {};  // what the code stands for, as the owning parser defines it
};

// Decodes one code bit by bit. True with the matching entry's index; false when no
// entry matches (index = the end entry) or the list breaks its own rules (a code
// longer than 32 bits, more than 255 entries). Missing bits read as 0 and leave the
// reader's Overrun set.
bool VlcDecodeBitwise(FastBitReader& reader, const VlcCode* codes, uint64_t& index);

class VlcTable {
public:
    static constexpr uint8_t kNoCode = 255;   // CodeLength of a pattern no code starts with
    static constexpr uint8_t kMaxWidth = 24;  // widest lookup built (two 16 MiB arrays)

    VlcTable() = default;
    VlcTable(const VlcCode* codes, uint8_t lookupWidth) : Codes(codes), LookupWidth(lookupWidth) {}
    VlcTable(const VlcTable&) = delete;
    VlcTable& operator=(const VlcTable&) = delete;

    const VlcCode* Codes = nullptr;
    uint8_t LookupWidth = 0;
    // 2^LookupWidth entries each: the index of the entry whose code the pattern starts
    // with, and that code's length in bits (kNoCode: none; EntryIndex is then the
    // number of entries).
    std::unique_ptr<uint8_t[]> EntryIndex;
    std::unique_ptr<uint8_t[]> CodeLength;

    // Fills the two arrays from the list, once. False, with no arrays, when the list
    // has a code longer than LookupWidth, a value wider than its code, 255 entries or
    // more, or the width is above kMaxWidth; decoding then stays bitwise.
    bool BuildLookup();
    bool IsBuilt() const { return EntryIndex != nullptr; }

    // Decodes one code: by the lookup when it is built and LookupWidth bits remain,
    // else bitwise. False when no code matches.
    bool Decode(FastBitReader& reader, uint64_t& index) const {
        if (!EntryIndex || reader.BitsRemaining < LookupWidth)
            return VlcDecodeBitwise(reader, Codes, index);
        const uint32_t pattern = reader.PeekUpTo32Bits(LookupWidth);
        index = EntryIndex[pattern];
        const uint8_t length = CodeLength[pattern];
        if (length == kNoCode) return false;
        reader.SkipBits(length);
        return true;
    }
};

}  // namespace LumoraLib
