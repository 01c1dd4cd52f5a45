// Seeds of gxf_fuzz: small GXF files from our own writer (DV25 and DV50 with PCM and time-code
// tracks, time-code packets), whole, cut and with a damaged header. Each begins with the two
// bytes the target reads as its chunk size.
#include <vector>

#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/gxf_writer.h"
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
    first.timeCode = DvTime{0, 0, 59, 28};
    std::vector<std::vector<uint8_t>> frames;
    for (const DvFrameDesc& d : ConsecutiveDvFrames(first, count)) frames.push_back(MakeDvFrame(d));
    return frames;
}

void WriteGxfSeeds(FuzzSeeds::SeedFolder& folder) {
    const std::vector<uint8_t> ntsc = MakeGxfDvFile(Frames(false, 1, 2), 2, GxfTimeCode{1, 2, 3, 4});
    folder.Write("ntsc_dv25", WithChunk(0xFFFF, ntsc));
    folder.Write("ntsc_dv25_small_chunks", WithChunk(4095, ntsc));
    folder.Write("pal_dv50", WithChunk(0x8000, MakeGxfDvFile(Frames(true, 2, 1), 1, std::nullopt)));

    std::vector<uint8_t> cut = ntsc;
    cut.resize(cut.size() - 70000);
    folder.Write("ntsc_cut", WithChunk(0x1000, cut));

    // A map with a time-code track and its packet, and tiny "frames" for short inputs.
    GxfMaterialDesc material;
    material.name = "m";
    material.firstField = 0;
    material.lastField = 9;
    GxfTrackDesc video;
    video.mediaType = 13;
    video.frameRateCode = 5;
    video.fieldsPerFrame = 2;
    video.name = "v.M0";
    GxfTrackDesc tc;
    tc.mediaType = 7;
    tc.trackId = 1;
    tc.frameRateCode = 5;
    tc.timeCodeAtStart = std::array<uint8_t, 4>{2, 3, 4, 5};
    GxfTrackDesc audio;
    audio.mediaType = 9;
    audio.trackId = 2;
    audio.name = "v.A0";
    GxfTrackDesc ancillary;
    ancillary.mediaType = 21;
    ancillary.trackId = 3;
    material.tracks = {video, tc, audio, ancillary};
    std::vector<GxfMediaDesc> media = {{7, 1, 0, GxfTimeCodePayload({std::nullopt, GxfTimeCode{1, 2, 3, 4}})},
                                       {13, 0, 0, std::vector<uint8_t>(400, 0x1F)},
                                       {9, 2, 0, std::vector<uint8_t>(300, 0)},
                                       {21, 3, 0, {'R', 'I', 'F', 'F', 16, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                                   4, 0, 0, 0, 1, 0, 1, 0}}};
    folder.Write("time_code", WithChunk(0x0101, MakeGxfFile(material, media)));
}

const FuzzSeeds::Registration registration("gxf_fuzz", WriteGxfSeeds);

}  // namespace
