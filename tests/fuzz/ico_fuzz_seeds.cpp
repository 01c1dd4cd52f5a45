// Seeds of ico_fuzz: an icon with two entries and a cursor, behind the two bytes of the chunk size.
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes Ico(uint8_t type, uint8_t entries, uint8_t chunk) {
    Bytes b = {0, chunk, 0, 0, type, 0, entries, 0};
    uint32_t offset = 6 + 16u * entries;
    for (uint8_t k = 0; k < entries; ++k) {
        b.insert(b.end(), {static_cast<uint8_t>(16 << k), static_cast<uint8_t>(16 << k), 0, 0, 1, 0, 32, 0});
        Le32(b, 40);
        Le32(b, offset);
        offset += 40;
    }
    b.resize(b.size() + 40u * entries, 0x28);
    return b;
}

void WriteIcoSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("icon", Ico(1, 2, 255));
    folder.Write("cursor_small_chunks", Ico(2, 1, 5));
}

const FuzzSeeds::Registration registration("ico_fuzz", WriteIcoSeeds);

}  // namespace
