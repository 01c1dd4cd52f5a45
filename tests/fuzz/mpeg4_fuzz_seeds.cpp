// Seeds of mpeg4_fuzz: small movies of our own writer (two DV frames, one PCM track), in every
// layout it writes: header first or last, compressed header, stts before stsd and with odd
// durations, fragments, and damaged copies.
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/mov_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using namespace QuillonFixtures;

std::vector<uint8_t> WithChunkPrefix(std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), {0x01, 0x00});  // 4097-byte chunks
    return bytes;
}

MovDesc Movie() {
    MovDesc desc;
    MovTrackDesc video;
    DvFrameDesc frame;
    frame.pal = false;
    frame.timeCode = DvTime{1, 2, 3, 4};
    for (const DvFrameDesc& f : ConsecutiveDvFrames(frame, 2)) video.samples.push_back(MakeDvFrame(f));
    video.fourCc = "dvc ";
    video.height = 480;
    video.stts = {{1, 1001}, {1, 2002}};
    video.timeScale = 30000;
    desc.tracks.push_back(video);
    MovTrackDesc audio;
    audio.handler = "soun";
    audio.fourCc = "twos";
    audio.constantSize = 1;
    audio.timeScale = 48000;
    audio.samples.assign(2, std::vector<uint8_t>(400, 0x11));
    desc.tracks.push_back(audio);
    return desc;
}

void WriteMpeg4Seeds(FuzzSeeds::SeedFolder& folder) {
    MovDesc plain = Movie();
    folder.Write("moov_first", WithChunkPrefix(MakeMov(plain)));
    MovDesc last = Movie();
    last.moovFirst = false;
    last.tracks[0].sttsBeforeStsd = true;
    folder.Write("moov_last_stts_first", WithChunkPrefix(MakeMov(last)));
    MovDesc packed = Movie();
    packed.compressMoov = true;
    folder.Write("compressed_header", WithChunkPrefix(MakeMov(packed)));
    MovDesc fragments = Movie();
    fragments.tracks.resize(1);
    fragments.fragmented = true;
    folder.Write("fragments", WithChunkPrefix(MakeMov(fragments)));
    std::vector<uint8_t> cut = MakeMov(plain);
    cut.resize(cut.size() / 2);
    folder.Write("cut", WithChunkPrefix(cut));
    std::vector<uint8_t> header = MakeMov(plain);
    header.resize(1200);
    folder.Write("header_only", WithChunkPrefix(header));
}

const FuzzSeeds::Registration registration("mpeg4_fuzz", WriteMpeg4Seeds);

}  // namespace
