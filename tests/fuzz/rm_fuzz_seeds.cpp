// Seeds of rm_fuzz: small RealMedia files of our own writer: RealVideo with RealAudio of versions
// 3, 4 and 5, multi-rate and logical streams, the index and the metadata tree after the data, a
// trailing ID3v1 tag, each at both ParseSpeeds, and the bare headers the Matroska mode reads.
#include <vector>

#include "tests/fixtures/rm_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

using namespace QuillonFixtures;

namespace {

// The target takes its read size from the first two bytes (1 + 0x0010 x 64 bytes), its
// ParseSpeed and mode from the third.
void WriteSeed(FuzzSeeds::SeedFolder& folder, const std::string& name, const RmBytes& file, uint8_t mode = 0) {
    for (uint8_t speed : {0, 1}) {
        if (mode != 0 && speed != 0) continue;
        RmBytes seed = {0x00, 0x10, static_cast<uint8_t>(mode << 1 | speed)};
        seed.insert(seed.end(), file.begin(), file.end());
        folder.Write(name + (speed != 0 ? "_quick.rm" : ".rm"), seed);
    }
}

RmBytes Stream(uint16_t number, const std::string& mime, const RmBytes& typeSpecific) {
    RmStreamProperties s;
    s.streamNumber = number;
    s.averageBitRate = 64000;
    s.startTimeMs = 0;
    s.durationMs = 4000;
    s.mimeType = mime;
    s.typeSpecific = typeSpecific;
    return RmMediaProperties(s);
}

RmBytes Cat(const std::vector<RmBytes>& parts) {
    RmBytes out;
    for (const RmBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void WriteRmSeeds(FuzzSeeds::SeedFolder& folder) {
    RmFileProperties props;
    props.averageBitRate = props.maxBitRate = 128000;
    props.durationMs = 4000;
    props.streamCount = 2;
    const RmBytes content = RmContent("Seed", "Us", "(c)", "fuzz");
    const RmBytes video = Stream(0, "video/x-pn-realvideo", RealVideoHeader("RV40", 320, 240, 29));
    const RmMetaProperty tree = RmMetaNode("", {RmMetaNode("Track", {RmMetaNode("Comments", {
        RmMetaText("Title", "Song"), RmMetaNumber("Bitrate", 256), RmMetaText("MimeType", "audio/x")})})});

    WriteSeed(folder, "rv40_cook",
              MakeRm(props, {video, Stream(1, "audio/x-pn-realaudio", RealAudioHeaderV4(44100, 16, 2, 480000, "cook"))},
                     RmData(8, 64), Cat({RmIndex(0, 4), RmMetadata(tree), Id3v1Tag("tag")}), content));
    WriteSeed(folder, "ra3_ra5",
              MakeRm(props, {Stream(0, "audio/x-pn-realaudio", RealAudioHeaderV3(1, "Old", "A", "C", "N", "lpcJ")),
                             Stream(1, "audio/x-pn-realaudio-encrypted", RealAudioHeaderV5(48000, 16, 6, 0, "raac"))},
                     RmData(4, 48), RmIndex(1, 2)));
    WriteSeed(folder, "multirate",
              MakeRm(props, {Stream(0, "logical-fileinfo", RmLogicalFileInfo({}, {{"Title", 2, "x", 0}, {"N", 0, "", 3}})),
                             Stream(1, "logical-audio/x-pn-multirate-realaudio", RmLogicalStreamInfo({2, 3})),
                             Stream(2, "audio/x-pn-realaudio", RealAudioHeaderV4(22050, 16, 1, 120000, "sipr")),
                             Stream(3, "audio/x-pn-realaudio", RealAudioHeaderV4(44100, 16, 2, 240000, "cook")),
                             Stream(4, "video/text", RmBytes()), Stream(5, "audio/X-MP3-draft-00", RmBytes())},
                     RmData(4, 32, 0)));
    WriteSeed(folder, "matroska_video", RealVideoHeader("RV30", 352, 288, 25), 1);
    WriteSeed(folder, "matroska_audio", RealAudioHeaderV5(44100, 16, 2, 480000, "cook"), 2);
}

const FuzzSeeds::Registration registration("rm_fuzz", WriteRmSeeds);

}  // namespace
