// Seeds of riff_fuzz: small AVI files of our own writer around short DV frames: type 1 and 2,
// with idx1, OpenDML indexes and AVIX forms, without index, and with a zero-filled gap.
#include <vector>

#include "tests/fixtures/avi_writer.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

using namespace QuillonFixtures;

namespace {

// The target takes its read size from the first two bytes: 1 + 0x0100 x 64 bytes.
void WriteSeed(FuzzSeeds::SeedFolder& folder, const char* name, const Bytes& file) {
    Bytes seed = {0x01, 0x00};
    AppendBytes(seed, file);
    folder.Write(name, seed);
}

void WriteRiffSeeds(FuzzSeeds::SeedFolder& folder) {
    DvFrameDesc first;
    first.timeCode = DvTime{0, 0, 1, 2};
    first.recDate = DvDate{2024, 7, 8};
    // One DIF sequence of each frame is enough for the parsers to recognise it; the seeds stay small.
    std::vector<Bytes> frames;
    for (const auto& desc : ConsecutiveDvFrames(first, 3)) {
        Bytes frame = MakeDvFrame(desc);
        frame.resize(kDifSequenceSize);
        frames.push_back(frame);
    }
    auto make = [&](AviIndex index, int type, size_t perForm, size_t infoSize = 32) {
        AviDvDesc desc;
        desc.frames = frames;
        desc.pal = false;
        desc.index = index;
        desc.type = type;
        desc.framesPerForm = perForm;
        desc.dvInfoSize = infoSize;
        desc.audioBytesPerFrame = 64;
        return MakeDvAvi(desc);
    };
    WriteSeed(folder, "type2_idx1.avi", make(AviIndex::Idx1, 2, 0));
    WriteSeed(folder, "type2_none.avi", make(AviIndex::None, 2, 0));
    WriteSeed(folder, "type2_opendml.avi", make(AviIndex::OpenDml, 2, 1));
    WriteSeed(folder, "type1_idx1.avi", make(AviIndex::Idx1, 1, 0, 72));
    WriteSeed(folder, "type1_opendml.avi", make(AviIndex::OpenDml, 1, 2));
    AviDvDesc gap;
    gap.frames = frames;
    gap.pal = false;
    gap.audioBytesPerFrame = 32;
    gap.zeroGapBytes = 40;
    gap.zeroGapBefore = 1;
    gap.tcA = "00:00:01:02";
    gap.ismp = "00:00:01;02";
    WriteSeed(folder, "type2_gap_tc.avi", MakeDvAvi(gap));
}

const FuzzSeeds::Registration registration("riff_fuzz", WriteRiffSeeds);

}  // namespace
