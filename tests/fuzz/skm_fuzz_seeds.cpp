// Seeds of skm_fuzz: SKM files of a few chunks, with junk between them, behind the two bytes
// of the chunk size.
#include <vector>

#include "tests/fixtures/handheld_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using namespace QuillonFixtures;

std::vector<uint8_t> Seed(uint8_t chunk, const HandheldBytes& file) {
    std::vector<uint8_t> b = {0, chunk};
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

void WriteSkmSeeds(FuzzSeeds::SeedFolder& folder) {
    const HandheldBytes vop = {0, 0, 1, 0xB6, 0x10, 0x20, 0x30, 0x40};
    const std::vector<SkmChunk> chunks = {{1, vop, {}}, {2, HandheldBytes(200, 0x33), {0x12, 0, 0}}, {1, vop, {}}};
    folder.Write("chunks", Seed(255, WriteSkm(chunks)));
    folder.Write("chunks_small_reads", Seed(4, WriteSkm(chunks)));
}

const FuzzSeeds::Registration registration("skm_fuzz", WriteSkmSeeds);

}  // namespace
