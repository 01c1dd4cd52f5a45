// Seeds of flv_fuzz: small FLV files of our own writer: Sorenson video with MPEG-audio and AAC
// tags, onMetaData of every AMF0 type (an ECMA array nested in it), a VP6 stream, and a file whose last tag size is wrong
// (the walk from the end re-synchronises), each at both ParseSpeeds.
#include <vector>

#include "tests/fixtures/aac_writer.h"
#include "tests/fixtures/flv_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

using namespace QuillonFixtures;

namespace {

// The target takes its read size from the first two bytes (1 + 0x0100 x 64 bytes) and its
// ParseSpeed from the third (1: reduced).
void WriteSeed(FuzzSeeds::SeedFolder& folder, const std::string& name, const FlvBytes& file) {
    for (uint8_t speed : {0, 1}) {
        FlvBytes seed = {0x01, 0x00, speed};
        seed.insert(seed.end(), file.begin(), file.end());
        folder.Write(name + (speed != 0 ? "_quick.flv" : ".flv"), seed);
    }
}

void WriteFlvSeeds(FuzzSeeds::SeedFolder& folder) {
    AmfWriter amf;
    amf.String("onMetaData").EcmaArrayStart(9);
    amf.Name("cuePoints").StrictArrayStart(1).EcmaArrayStart(1).Name("name").String("cue").ObjectEnd();
    amf.Name("width").Number(176).Name("height").Number(144).Name("framerate").Number(25);
    amf.Name("creator").String("seed\r\n").Name("info").ObjectStart().Name("n").Number(1).ObjectEnd();
    amf.Name("list").StrictArrayStart(2).Boolean(true).Null();
    amf.Name("metadatadate").Date(1e12).Name("xml").LongString("<x/>");
    amf.ObjectEnd();
    const FlvTag meta{18, 0, amf.Bytes()};

    // One silent MPEG-1 layer III frame header (128 kb/s, 44.1 kHz) and its padding.
    FlvBytes mp3 = {0x2E, 0xFF, 0xFB, 0x90, 0x00};
    mp3.resize(1 + 417, 0);
    FlvBytes aacConfig = {0xAF, 0x00};
    const FlvBytes config = MakeAacConfig(4, 2);
    aacConfig.insert(aacConfig.end(), config.begin(), config.end());
    FlvBytes aacFrame = {0xAF, 0x01};
    AacUnitSpec unit;
    const FlvBytes block = MakeAacRawBlock(unit);
    aacFrame.insert(aacFrame.end(), block.begin(), block.end());

    std::vector<FlvTag> mp3Tags = {meta}, aacTags = {meta}, vp6Tags;
    for (uint32_t t = 0; t < 400; t += 40) {
        FlvBytes video = {0x22};
        const FlvBytes header = MakeSorensonHeader(3);
        video.insert(video.end(), header.begin(), header.end());
        mp3Tags.push_back(FlvTag{9, t, video});
        mp3Tags.push_back(FlvTag{8, t, mp3});
        aacTags.push_back(FlvTag{8, t, t == 0 ? aacConfig : aacFrame});
        vp6Tags.push_back(FlvTag{9, t, {0x14, 0x00, 0x00, 0x00, 0, 0, 0, 0, 9, 11, 0, 0}});
    }
    WriteSeed(folder, "sorenson_mp3", MakeFlv(5, mp3Tags));
    WriteSeed(folder, "aac", MakeFlv(4, aacTags));
    WriteSeed(folder, "vp6", MakeFlv(1, vp6Tags));
    WriteSeed(folder, "bad_last_size", MakeFlv(5, mp3Tags, 0x7FFFFFFF));
}

const FuzzSeeds::Registration registration("flv_fuzz", WriteFlvSeeds);

}  // namespace
