// Seeds of tiff_fuzz: TIFF files in both byte orders with values in place and stored elsewhere,
// two pages and a description, behind the two bytes of the chunk size.
#include <array>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Writer {
    bool little;
    Bytes b;
    void Put16(size_t at, uint32_t v) {
        b[at + (little ? 0 : 1)] = static_cast<uint8_t>(v);
        b[at + (little ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
    }
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(little ? v >> (8 * i) : v >> (8 * (3 - i)));
    }
    // A directory of (tag, type, count, value or offset) entries at the end; returns its offset.
    size_t Directory(const std::vector<std::array<uint32_t, 4>>& entries) {
        const size_t at = b.size();
        b.resize(at + 2 + 12 * entries.size() + 4, 0);
        Put16(at, static_cast<uint32_t>(entries.size()));
        for (size_t k = 0; k < entries.size(); ++k) {
            Put16(at + 2 + 12 * k, entries[k][0]);
            Put16(at + 4 + 12 * k, entries[k][1]);
            Put32(at + 6 + 12 * k, entries[k][2]);
            if (entries[k][1] == 3 && entries[k][2] == 1) {
                Put16(at + 10 + 12 * k, entries[k][3]);
            } else {
                Put32(at + 10 + 12 * k, entries[k][3]);
            }
        }
        return at;
    }
};

Bytes Tiff(bool little) {
    Writer w{little, Bytes(8, 0)};
    w.b[0] = w.b[1] = little ? 'I' : 'M';
    w.Put16(2, 42);
    w.Put32(4, 8);
    // Page 1: RGB, BitsPerSample (3 SHORTs) and a description stored after the directory.
    const size_t first = w.Directory({{256, 3, 1, 32}, {257, 3, 1, 16}, {258, 3, 3, 0}, {259, 3, 1, 5},
                                      {262, 3, 1, 2}, {270, 2, 12, 0}, {338, 3, 1, 2}});
    const size_t values = w.b.size();
    w.b.resize(values + 6, 0);
    for (size_t k = 0; k < 3; ++k) w.Put16(values + 2 * k, 8);
    const size_t text = w.b.size();
    const char* description = "seed page 1";
    w.b.insert(w.b.end(), description, description + 12);
    w.Put32(first + 2 + 12 * 2 + 8, static_cast<uint32_t>(values));
    w.Put32(first + 2 + 12 * 5 + 8, static_cast<uint32_t>(text));
    w.b.resize(w.b.size() + 16, 0x55);
    // Page 2: greyscale, every value in place.
    const size_t second = w.Directory({{256, 4, 1, 20}, {257, 4, 1, 10}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1}});
    w.Put32(first + 2 + 12 * 7, static_cast<uint32_t>(second));
    w.b.resize(w.b.size() + 16, 0x66);
    return w.b;
}

Bytes Seed(uint8_t chunk, const Bytes& file) {
    Bytes b = {0, chunk};
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

void WriteTiffSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("tiff_le", Seed(255, Tiff(true)));
    folder.Write("tiff_be", Seed(255, Tiff(false)));
    folder.Write("tiff_le_small_chunks", Seed(11, Tiff(true)));
}

const FuzzSeeds::Registration registration("tiff_fuzz", WriteTiffSeeds);

}  // namespace
