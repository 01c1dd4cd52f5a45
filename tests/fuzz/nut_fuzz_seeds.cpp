// Seeds of nut_fuzz: the NUT identification string with a few bytes after it, behind the two
// bytes of the chunk size.
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

void WriteNutSeeds(FuzzSeeds::SeedFolder& folder) {
    const char id[] = "nut/multimedia container";
    for (uint8_t chunk : {uint8_t(3), uint8_t(255)}) {
        std::vector<uint8_t> b = {0, chunk};
        b.insert(b.end(), id, id + sizeof(id));
        b.insert(b.end(), {'N', 'M', 0x7A, 0x56, 0x1F, 0x5F, 0x04, 0xAD, 1, 2, 3});
        folder.Write(chunk == 3 ? "small_chunks" : "whole", b);
    }
}

const FuzzSeeds::Registration registration("nut_fuzz", WriteNutSeeds);

}  // namespace
