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

void Le32(std::vector<uint8_t>& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Packets as single chunks: the chunk size is each packet's own, so a nested parser sees one
// packet per buffer.
std::vector<uint8_t> Packets(uint8_t parser, uint16_t chunk, const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<uint8_t> b = Lead(parser, static_cast<uint8_t>(0x80 | ((chunk - 1) >> 8)), static_cast<uint8_t>(chunk - 1));
    for (const auto& p : packets) {
        b.insert(b.end(), p.begin(), p.end());
        b.resize(b.size() + (chunk - p.size() % chunk) % chunk, 0);
    }
    return b;
}

std::vector<uint8_t> VorbisPackets() {
    std::vector<uint8_t> id = {1, 'v', 'o', 'r', 'b', 'i', 's'};
    Le32(id, 0);
    id.push_back(2);
    Le32(id, 44100);
    Le32(id, 0), Le32(id, 128000), Le32(id, 0);
    id.insert(id.end(), {0xB8, 1});
    // One codebook (sync, 1 dimension, 4 entries, not ordered, not sparse, lengths 2, no
    // lookup), one transform, one floor of type 1.
    std::vector<uint8_t> setup = {'v', 'o', 'r', 'b', 'i', 's', 0, 0x42, 0x43, 0x56, 1, 0, 4, 0, 0,
                                  0x08, 0x21, 0x84, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    return Packets(1, 64, {id, setup, std::vector<uint8_t>(40, 0x33)});
}

std::vector<uint8_t> SpeexPackets(bool celt) {
    std::vector<uint8_t> h;
    const char* magic = celt ? "CELT    " : "Speex   ";
    h.insert(h.end(), magic, magic + 8);
    const char* version = "1.2";
    h.insert(h.end(), version, version + 3);
    h.resize(28, 0);
    Le32(h, 1), Le32(h, 80), Le32(h, 16000), Le32(h, 1), Le32(h, 4), Le32(h, 1), Le32(h, 0xFFFFFFFF);
    Le32(h, 320), Le32(h, 0), Le32(h, 1), Le32(h, 0), Le32(h, 0), Le32(h, 0);
    std::vector<uint8_t> comments;
    Le32(comments, 13);
    const char* text = "CELT 0.7 (x)x";
    comments.insert(comments.end(), text, text + 13);
    Le32(comments, 0);
    return Packets(celt ? 3 : 2, 128, {h, comments, std::vector<uint8_t>(40, 0x44)});
}

void WriteLosslessAudioSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("vorbis", VorbisPackets());
    folder.Write("speex", SpeexPackets(false));
    folder.Write("celt", SpeexPackets(true));
    folder.Write("flac", FlacFile(0, 0, 255, false));
    folder.Write("flac_small_chunks", FlacFile(0, 0, 2, false));
    folder.Write("flac_ogg_nested", FlacFile(0, 0x80, 255, true));
}

const FuzzSeeds::Registration registration("lossless_audio_fuzz", WriteLosslessAudioSeeds);

}  // namespace
