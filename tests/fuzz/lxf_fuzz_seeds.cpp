// Seeds of lxf_fuzz: small LXF files from our own writer (DV25 and DV50 with audio packets, a
// header packet, small non-DV frames with ancillary blocks), whole and cut. Each begins with the
// two bytes the target reads as its chunk size.
#include <vector>

#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/lxf_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

using namespace QuillonFixtures;

namespace {

std::vector<uint8_t> WithChunk(uint16_t chunk, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), {static_cast<uint8_t>(chunk >> 8), static_cast<uint8_t>(chunk)});
    return bytes;
}

std::vector<std::vector<uint8_t>> Frames(bool pal, uint8_t channels, size_t count) {
    DvFrameDesc first;
    first.pal = pal;
    first.difChannels = channels;
    first.timeCode = DvTime{23, 59, 59, 20};
    std::vector<std::vector<uint8_t>> frames;
    for (const DvFrameDesc& d : ConsecutiveDvFrames(first, count)) frames.push_back(MakeDvFrame(d));
    return frames;
}

void WriteLxfSeeds(FuzzSeeds::SeedFolder& folder) {
    const std::vector<uint8_t> ntsc = MakeLxfDvFile(Frames(false, 1, 2), 2);
    folder.Write("ntsc_dv25", WithChunk(0xFFFF, ntsc));
    folder.Write("pal_dv50", WithChunk(0x7FFF, MakeLxfDvFile(Frames(true, 2, 1), 4)));
    std::vector<uint8_t> cut = ntsc;
    cut.resize(cut.size() - 50000);
    folder.Write("ntsc_cut", WithChunk(0x1001, cut));

    LxfWriter writer(2);
    writer.AddHeader("enc", u"service", u"title");
    for (uint64_t k = 0; k < 4; ++k) {
        LxfVideoDesc video;
        video.timeStamp = k * 28800;
        video.w = 2;
        video.m = 2;
        video.ancillary.assign(12, 0x40);
        video.frame.assign(64, 0xB3);
        writer.AddVideo(video);
        LxfAudioDesc audio;
        audio.timeStamp = k * 28800;
        audio.channelMask = 0x80000001;
        audio.blockSize = 24;
        writer.AddAudio(audio);
    }
    writer.AddOther(7);
    folder.Write("small_packets", WithChunk(0x0100, writer.Bytes()));
}

const FuzzSeeds::Registration registration("lxf_fuzz", WriteLxfSeeds);

}  // namespace
