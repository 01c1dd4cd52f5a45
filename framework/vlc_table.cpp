// Variable-length codes: bitwise decoding and the lookup table build.
#include "framework/vlc_table.h"

#include <cstring>

namespace LumoraLib {

namespace {

constexpr uint64_t kMaxEntries = 256;  // an index must fit the byte arrays, the end entry included
constexpr uint32_t kMaxCodeBits = 32;

}  // namespace

// Bits are taken from the reader only when an entry asks for them, and bits taken before a failure
// are not put back.
bool VlcDecodeBitwise(FastBitReader& reader, const VlcCode* codes, uint64_t& index) {
    index = 0;
    if (!codes) return false;
    uint64_t bits = 0;
    uint32_t length = 0;
    for (; index < kMaxEntries; ++index) {
        const VlcCode& entry = codes[index];
        const uint8_t add = entry.BitsToAdd;
        if (add == VlcCode::kEnd) return false;
        // An entry that adds no bits is compared with the bits already held. For a list of (Value,
        // BitsToAdd) = (1,1), (1,1), (0,0), the input 00 fails twice, then matches the third entry
        // without another read: index 2.
        if (add) {
            length += add;
            // Tested before the shift, so the accumulated code stays within 32 bits and loses none
            // of its leading bits.
            if (length > kMaxCodeBits) return false;
            bits = (bits << add) | reader.ReadUpTo32Bits(add);
        }
        if (bits == entry.Value) return true;
    }
    index = kMaxEntries - 1;
    return false;
}

bool VlcTable::BuildLookup() {
    EntryIndex.reset();
    CodeLength.reset();
    if (!Codes || LookupWidth > kMaxWidth) return false;

    // Check the whole list before allocating anything.
    uint64_t count = 0;
    uint32_t length = 0;
    for (;; ++count) {
        // Entry 255 may only be the end mark, so an unterminated list is not walked further.
        if (count >= kMaxEntries - 1 && Codes[count].BitsToAdd != VlcCode::kEnd) return false;
        const VlcCode& entry = Codes[count];
        if (entry.BitsToAdd == VlcCode::kEnd) break;
        length += entry.BitsToAdd;
        if (length > LookupWidth) return false;
        // A value wider than its code would address slots past the end of the arrays in the fill
        // below.
        if (static_cast<uint64_t>(entry.Value) >> length) return false;
    }

    const uint64_t slots = static_cast<uint64_t>(1) << LookupWidth;
    std::unique_ptr<uint8_t[]> entryIndex(new uint8_t[slots]);
    std::unique_ptr<uint8_t[]> codeLength(new uint8_t[slots]);
    std::memset(entryIndex.get(), static_cast<int>(count), slots);
    std::memset(codeLength.get(), kNoCode, slots);

    length = 0;
    for (uint64_t c = 0; c < count; ++c) {
        const VlcCode& entry = Codes[c];
        length += entry.BitsToAdd;
        // A code owns each slot whose pattern begins with it: with a width of 4, the 2-bit code 01
        // has shift 2 and covers slots 4 to 7.
        const uint32_t shift = LookupWidth - length;
        const uint64_t first = static_cast<uint64_t>(entry.Value) << shift;
        const uint64_t last = first + (static_cast<uint64_t>(1) << shift);
        // The first entry that matches a pattern wins, as in the bitwise decoding.
        for (uint64_t slot = first; slot < last; ++slot) {
            if (codeLength[slot] != kNoCode) continue;
            entryIndex[slot] = static_cast<uint8_t>(c);
            codeLength[slot] = static_cast<uint8_t>(length);
        }
    }
    EntryIndex = std::move(entryIndex);
    CodeLength = std::move(codeLength);
    return true;
}

}  // namespace LumoraLib
