// Seeds of cdxa_fuzz: RIFF-CDXA files of our own writer around small streams the nested
// analysis recognises (a WAVE file whose samples it jumps over, DV in AVI) and one it does not,
// with full sectors and with a shorter last sector.
#include <vector>

#include "tests/fixtures/avi_writer.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/riff_forms_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

using namespace QuillonFixtures;

namespace {

// The target takes its read size from the first two bytes: 1 + 0x0F00 bytes.
void WriteSeed(FuzzSeeds::SeedFolder& folder, const char* name, const Bytes& file) {
    Bytes seed = {0x0F, 0x00};
    AppendBytes(seed, file);
    folder.Write(name, seed);
}

void WriteCdxaSeeds(FuzzSeeds::SeedFolder& folder) {
    Bytes fmt;
    PutLe16(fmt, 1);
    PutLe16(fmt, 2);
    PutLe32(fmt, 48000);
    PutLe32(fmt, 192000);
    PutLe16(fmt, 4);
    PutLe16(fmt, 16);
    Bytes wave;
    PutFourCc(wave, "WAVE");
    AppendBytes(wave, RiffChunk("fmt ", fmt));
    AppendBytes(wave, RiffChunk("data", Bytes(9000, 0x21)));
    AppendBytes(wave, RiffList("INFO", RiffChunk("INAM", {'t', 0})));
    const Bytes waveFile = RiffChunk("RIFF", wave);
    WriteSeed(folder, "wave.dat", CdxaFile(waveFile));
    WriteSeed(folder, "wave_cut.dat", CdxaFile(waveFile, true));

    DvFrameDesc first;
    AviDvDesc desc;
    desc.pal = false;
    desc.audioBytesPerFrame = 16;
    for (const DvFrameDesc& f : ConsecutiveDvFrames(first, 2)) {
        Bytes frame = MakeDvFrame(f);
        frame.resize(kDifSequenceSize);
        desc.frames.push_back(frame);
    }
    WriteSeed(folder, "dv_avi.dat", CdxaFile(MakeDvAvi(desc)));
    WriteSeed(folder, "unknown.dat", CdxaFile(Bytes(8000, 0x47)));
}

const FuzzSeeds::Registration registration("cdxa_fuzz", WriteCdxaSeeds);

}  // namespace
