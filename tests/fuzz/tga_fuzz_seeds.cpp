// Seeds of tga_fuzz: TGA files with and without the TGA 2.0 footer, behind the two bytes of the
// chunk size.
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Tga(uint8_t type, uint8_t mapType, bool footer) {
    Bytes b = {0, 64, 4, mapType, type, 0, 0, static_cast<uint8_t>(mapType ? 4 : 0), 0, static_cast<uint8_t>(mapType ? 24 : 0),
               0, 0, 0, 0, 8, 0, 4, 0, 8, 0x20, 'i', 'd', '0', '1'};
    b.resize(b.size() + 60, 0x33);
    if (footer) {
        b.resize(b.size() + 8, 0);
        const char* signature = "TRUEVISION-XFILE.";
        b.insert(b.end(), signature, signature + 18);
    }
    return b;
}

void WriteTgaSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("raw_no_footer", Tga(3, 0, false));
    folder.Write("mapped_footer", Tga(9, 1, true));
    folder.Write("true_colour_unused_map", Tga(2, 1, false));
}

const FuzzSeeds::Registration registration("tga_fuzz", WriteTgaSeeds);

}  // namespace
