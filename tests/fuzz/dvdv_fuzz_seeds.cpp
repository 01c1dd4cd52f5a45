// Seeds of dvdv_fuzz: IFO files of our own writer (a title set with chains, chapters and menu
// chains; a video manager) behind the two bytes of the chunk size.
#include <vector>

#include "tests/fixtures/ifo_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace QuillonFixtures;

Bytes Seed(uint8_t high, uint8_t low, const Bytes& file) {
    Bytes b = {high, low};
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

void WriteDvdvSeeds(FuzzSeeds::SeedFolder& folder) {
    IfoTitleSet set;
    IfoAudio ac3;
    IfoAudio lpcm;
    lpcm.Coding = 4;
    lpcm.Quantization = 2;
    set.Audio = {ac3, lpcm};
    set.Subpictures = {IfoSubpicture()};
    IfoChain chain;
    chain.Playback = {0, 1, 0, 0, 1};
    chain.AudioControl = {0x80, 0x81};
    chain.SubpictureControl = {{0x80, 0, 0, 0}};
    chain.ProgramMap = {1, 2};
    chain.Cells = {{0, 0, 30, 0, 1}, {0, 0, 30, 0, 1}};
    set.Chains = {chain, chain};
    set.MenuChains = {chain};
    folder.Write("title_set", Seed(0x0F, 0xFF, WriteTitleSetIfo(set)));
    folder.Write("title_set_small_chunks", Seed(0, 200, WriteTitleSetIfo(set)));
    folder.Write("manager", Seed(0x07, 0xFF, WriteManagerIfo(0x4000, {ac3}, true)));
}

const FuzzSeeds::Registration registration("dvdv_fuzz", WriteDvdvSeeds);

}  // namespace
