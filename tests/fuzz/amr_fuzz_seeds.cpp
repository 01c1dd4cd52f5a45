// Seeds of amr_fuzz: narrow-band (also with discontinuous transmission), wide-band and
// multi-channel AMR storage files with a few frames, behind the two bytes of the chunk size.
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

std::vector<uint8_t> Amr(const char* header, uint8_t type, size_t frameSize, int frames, uint8_t chunk) {
    std::vector<uint8_t> b = {0, chunk};
    b.insert(b.end(), header, header + std::strlen(header));
    for (int i = 0; i < frames; ++i) {
        b.push_back(static_cast<uint8_t>(type << 3 | 4));
        b.resize(b.size() + frameSize - 1, static_cast<uint8_t>(0x11 * i));
    }
    return b;
}

void WriteAmrSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("nb_mode7", Amr("#!AMR\n", 7, 32, 40, 255));
    folder.Write("nb_small_chunks", Amr("#!AMR\n", 0, 13, 5, 3));
    folder.Write("wb", Amr("#!AMR-WB\n", 2, 33, 40, 255));
    // Frames of several types are walked to the end: speech, comfort noise and NO_DATA.
    std::vector<uint8_t> dtx = Amr("#!AMR\n", 7, 32, 33, 255);
    for (int i = 0; i < 10; ++i) {
        const std::vector<uint8_t> sid = {8 << 3 | 4, 1, 2, 3, 4, 5}, none = {15 << 3 | 4};
        dtx.insert(dtx.end(), sid.begin(), sid.end());
        dtx.insert(dtx.end(), none.begin(), none.end());
    }
    folder.Write("nb_dtx", dtx);
    folder.Write("mc", Amr("#!AMR_MC1.0\n", 7, 32, 2, 255));
}

const FuzzSeeds::Registration registration("amr_fuzz", WriteAmrSeeds);

}  // namespace
