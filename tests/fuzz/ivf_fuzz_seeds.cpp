// Seeds of ivf_fuzz: IVF headers (version 0 and 1, header sizes 32 and 40) with a few frames,
// behind the two bytes of the chunk size.
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

std::vector<uint8_t> Ivf(uint16_t version, uint16_t headerSize, uint32_t frames, uint8_t chunk) {
    std::vector<uint8_t> b = {0, chunk, 'D', 'K', 'I', 'F', static_cast<uint8_t>(version), 0,
                              static_cast<uint8_t>(headerSize), 0, 'V', 'P', '8', '0', 176, 0, 144, 0,
                              25, 0, 0, 0, 1, 0, 0, 0, static_cast<uint8_t>(frames), 0, 0, 0, 0, 0, 0, 0};
    b.resize(2 + headerSize, 0);
    for (uint32_t i = 0; i < frames; ++i) {
        const uint8_t frame[12] = {4, 0, 0, 0, static_cast<uint8_t>(i), 0, 0, 0, 0, 0, 0, 0};
        b.insert(b.end(), frame, frame + 12);
        b.insert(b.end(), {0x10, 0x02, 0x00, 0x9d});
    }
    return b;
}

void WriteIvfSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("v0_32", Ivf(0, 32, 3, 255));
    folder.Write("v0_40_small_chunks", Ivf(0, 40, 2, 5));
    folder.Write("v1", Ivf(1, 32, 1, 255));
}

const FuzzSeeds::Registration registration("ivf_fuzz", WriteIvfSeeds);

}  // namespace
