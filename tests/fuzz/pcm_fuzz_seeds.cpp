// Seeds of pcm_fuzz: DVD and Blu-ray LPCM packets, each behind its one-byte length, after the
// byte that chooses the codec identifier.
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

void WritePcmSeeds(FuzzSeeds::SeedFolder& folder) {
    std::vector<uint8_t> vob = {0x00};  // "VOB"
    for (int i = 0; i < 3; ++i) {
        vob.push_back(14);
        const uint8_t packet[14] = {1, 0, 0, 0, 0x81, 0x80, 1, 2, 3, 4, 5, 6, 7, 8};
        vob.insert(vob.end(), packet, packet + 14);
    }
    folder.Write("vob", vob);
    std::vector<uint8_t> m2ts = {0x02};  // "M2TS"
    const uint8_t packet[] = {12, 0x00, 0x08, 0x51, 0x60, 1, 2, 3, 4, 5, 6, 7, 8};
    m2ts.insert(m2ts.end(), packet, packet + sizeof(packet));
    folder.Write("m2ts", m2ts);
    folder.Write("fill_only", {0x83, 0});
}

const FuzzSeeds::Registration registration("pcm_fuzz", WritePcmSeeds);

}  // namespace
