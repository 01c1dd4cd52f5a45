// Seeds of lossless_audio_fuzz: small streams of each parser, behind the parser's number and
// the two bytes of the chunk size (top bit: nested).
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

void Put24(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 16));
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put24(b, v >> 8);
    b.push_back(static_cast<uint8_t>(v));
}

std::vector<uint8_t> Lead(uint8_t parser, uint8_t chunkHigh, uint8_t chunkLow) { return {parser, chunkHigh, chunkLow}; }

std::vector<uint8_t> FlacFile(uint8_t parser, uint8_t chunkHigh, uint8_t chunkLow, bool ogg) {
    std::vector<uint8_t> b = Lead(parser, chunkHigh, chunkLow);
    if (ogg) b.insert(b.end(), {0x7F, 'F', 'L', 'A', 'C', 1, 0, 0, 2});
    b.insert(b.end(), {'f', 'L', 'a', 'C', 0x00, 0, 0, 34, 0x10, 0, 0x10, 0});
    Put24(b, 14);
    Put24(b, 3000);
    Put32(b, 44100u << 12 | 1u << 9 | 15u << 4);
    Put32(b, 441000);
    b.resize(b.size() + 16, 0x5A);
    // A picture, then the last block: a short padding.
    const std::string mime = "image/png";
    std::vector<uint8_t> picture;
    Put32(picture, 3);
    Put32(picture, static_cast<uint32_t>(mime.size()));
    picture.insert(picture.end(), mime.begin(), mime.end());
    Put32(picture, 4);
    picture.insert(picture.end(), {'f', 'r', 'o', 'n'});
    picture.resize(picture.size() + 16, 0);
    Put32(picture, 6);
    picture.insert(picture.end(), {1, 2, 3, 4, 5, 6});
    b.push_back(6);
    Put24(b, static_cast<uint32_t>(picture.size()));
    b.insert(b.end(), picture.begin(), picture.end());
    b.insert(b.end(), {0x81, 0, 0, 8});
    b.resize(b.size() + 8, 0);
    b.resize(b.size() + 64, 0xFF);
    return b;
}

void WriteLosslessAudioSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("flac", FlacFile(0, 0, 255, false));
    folder.Write("flac_small_chunks", FlacFile(0, 0, 2, false));
    folder.Write("flac_ogg_nested", FlacFile(0, 0x80, 255, true));
}

const FuzzSeeds::Registration registration("lossless_audio_fuzz", WriteLosslessAudioSeeds);

}  // namespace
