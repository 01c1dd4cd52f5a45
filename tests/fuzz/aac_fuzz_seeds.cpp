// Seeds of aac_fuzz: streams of our own AAC writer (LC, implicit SBR and PS) in ADTS, LOAS and
// ADIF framing, and a configuration with access units as a container hands them over. The
// first two bytes of each seed choose the target's mode and chunk size.
#include <vector>

#include "tests/fixtures/aac_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace QuillonFixtures;

Bytes Seed(uint8_t mode, uint8_t chunk, Bytes body) {
    body.insert(body.begin(), {mode, chunk});
    return body;
}

void WriteAacSeeds(FuzzSeeds::SeedFolder& folder) {
    const Bytes lc = MakeAacRawBlock({2, false, false, 12, 3});
    const Bytes sbr = MakeAacRawBlock({2, true, false, 4, 0});
    const Bytes ps = MakeAacRawBlock({1, true, true, 0, 0});
    folder.Write("adts_lc", Seed(0x80, 0x02, MakeAdts(std::vector<Bytes>(6, lc), 4, 2)));
    folder.Write("adts_sbr", Seed(0x84, 0x00, MakeAdts(std::vector<Bytes>(4, sbr), 7, 2)));
    folder.Write("adts_ps", Seed(0x00, 0x01, MakeAdts(std::vector<Bytes>(4, ps), 7, 1)));
    folder.Write("loas", Seed(0x80, 0x03, MakeLoas(std::vector<Bytes>(5, lc), 3, 2, 2, 261)));
    const Bytes adts = MakeAdts(std::vector<Bytes>(4, lc), 4, 2);
    folder.Write("adif", Seed(0x80, 0x10, MakeAdifFromAdts(adts, 96000)));
    Bytes units;
    const Bytes config = MakeAacConfig(7, 2);
    units.push_back(static_cast<uint8_t>(config.size()));
    units.insert(units.end(), config.begin(), config.end());
    for (int k = 0; k < 3; ++k) {
        units.push_back(static_cast<uint8_t>(sbr.size()));
        units.insert(units.end(), sbr.begin(), sbr.end());
    }
    folder.Write("config_units", Seed(0x81, 0x00, units));
    // An ALS configuration, its resolution and floating flag read for the bit depth.
    const Bytes als = MakeAlsConfig(48000, 96000, 2, 2, false);
    Bytes alsUnits = {static_cast<uint8_t>(als.size())};
    alsUnits.insert(alsUnits.end(), als.begin(), als.end());
    folder.Write("als_config", Seed(0x01, 0x00, alsUnits));
}

const FuzzSeeds::Registration registration("aac_fuzz", WriteAacSeeds);

}  // namespace
