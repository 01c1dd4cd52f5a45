// Seeds of dts_fuzz: core frames of our own writer in the four word forms, with channel and
// resolution extensions, and DTS-HD extension substreams with and without a core. The first
// two bytes of each seed choose the target's chunk size and feeding mode.
#include <vector>

#include "tests/fixtures/dts_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace QuillonFixtures;

Bytes Repeat(const Bytes& unit, size_t count) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

Bytes Seed(uint8_t mode, uint8_t chunk, Bytes body) {
    body.insert(body.begin(), {mode, chunk});
    return body;
}

void WriteDtsSeeds(FuzzSeeds::SeedFolder& folder) {
    DtsCoreDesc core;
    core.frameSize = 256;
    const Bytes frames = Repeat(MakeDtsCoreFrame(core), 6);
    folder.Write("core", Seed(0x01, 0x00, frames));
    folder.Write("core_le16", Seed(0x00, 0x13, SwapDtsWords(frames)));
    folder.Write("core_be14", Seed(0x80, 0x07, PackDts14(frames, true)));
    folder.Write("core_le14", Seed(0x00, 0x3F, PackDts14(frames, false)));

    DtsCoreDesc extended = core;
    extended.extAudio = true;
    extended.extAudioId = 3;
    extended.body = {0x5A, 0x5A, 0x5A, 0x5A, 0x00, 0x04, 0, 0, 0x1D, 0x95, 0xF2, 0x62, 0x12, 0x30};
    folder.Write("xch_x96", Seed(0x81, 0x00, Repeat(MakeDtsCoreFrame(extended), 4)));

    DtsSubstreamDesc hd;
    hd.assets[0].speakerMask = 0xC04F;
    hd.bodyAssets = {{0x5A, 0x5A, 0x5A, 0x5A, 1, 2, 3, 4}, {0x41, 0xA2, 0x95, 0x47, 5, 6, 7, 8}};
    Bytes withCore = MakeDtsCoreFrame(core);
    const Bytes substream = MakeDtsSubstream(hd);
    withCore.insert(withCore.end(), substream.begin(), substream.end());
    folder.Write("core_hd", Seed(0x01, 0x00, Repeat(withCore, 4)));

    DtsSubstreamDesc express;
    express.extSsIndex = 1;
    express.activeExSsMask = 3;
    express.bodyAssets = {{0x0A, 0x80, 0x19, 0x21, 9, 9, 9, 9}};
    folder.Write("express", Seed(0x01, 0x00, Repeat(MakeDtsSubstream(express), 4)));
}

const FuzzSeeds::Registration registration("dts_fuzz", WriteDtsSeeds);

}  // namespace
