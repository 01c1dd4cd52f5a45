// Seeds of ac3_fuzz: AC-3 frames of our own writer (with right CRCs) in both byte orders,
// with time-stamp blocks, E-AC-3 of one block a frame, and the start of a TrueHD access unit with a major sync. The first
// two bytes of each seed choose the target's chunk size and feeding mode.
#include <vector>

#include "tests/fixtures/ac3_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace QuillonFixtures;

Bytes Repeat(const Bytes& frame, size_t count, const Bytes& before = {}) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) {
        out.insert(out.end(), before.begin(), before.end());
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

Bytes Seed(uint8_t mode, uint8_t chunk, Bytes body) {
    body.insert(body.begin(), {mode, chunk});
    return body;
}

void WriteAc3Seeds(FuzzSeeds::SeedFolder& folder) {
    Ac3FrameDesc stereo;
    folder.Write("stereo", Seed(0x01, 0x00, Repeat(MakeAc3Frame(stereo), 6)));
    folder.Write("swapped", Seed(0x00, 0x40, SwapAc3Bytes(Repeat(MakeAc3Frame(stereo), 6))));

    Ac3FrameDesc full;
    full.acmod = 7;
    full.lfeon = true;
    full.fscod = 1;
    full.frmsizecod = 13;
    full.compr = 0x20;
    full.dynrng = 0x41;
    folder.Write("surround_nested", Seed(0x81, 0x00, Repeat(MakeAc3Frame(full), 6)));

    Ac3FrameDesc dual;
    dual.acmod = 0;
    const Bytes stamp = {0x01, 0x10, 0, 0x01, 0, 0x01, 0, 0x00, 0, 0x02, 0, 0, 0, 0, 0, 0};
    folder.Write("time_stamps", Seed(0x02, 0x00, Repeat(MakeAc3Frame(dual), 6, stamp)));
    // E-AC-3 of one block a frame, nested (its clock moves 256 samples a frame).
    folder.Write("eac3_one_block_nested", Seed(0x81, 0x00, Repeat(MakeEac3Frame(0, 0, 2, 96), 12)));

    // An access unit of 64 words with a TrueHD major sync, one substream.
    Bytes unit(128, 0);
    unit[0] = 0xF0;
    unit[1] = 64;
    const uint8_t major[] = {0xF8, 0x72, 0x6F, 0xBA, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x80, 0x20, 0x10};
    for (size_t i = 0; i < sizeof major; ++i) unit[4 + i] = major[i];
    unit[32] = 0x00;
    unit[33] = 0x30;  // substream end pointer: 48 words
    folder.Write("truehd", Seed(0x01, 0x00, Repeat(unit, 8)));
}

const FuzzSeeds::Registration registration("ac3_fuzz", WriteAc3Seeds);

}  // namespace
