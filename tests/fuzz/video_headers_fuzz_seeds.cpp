// Seeds of video_headers_fuzz: a YUV4MPEG2 header with frames, FLI and FLC headers, Fraps and
// Lagarith frames, VP8 frames and a Theora identification header, behind the parser byte (see
// video_headers_fuzz.cpp) and the two bytes of the chunk size (top bit: nested).
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The target takes the first byte modulo 6 as an index into kParsers, so these numbers must follow
// that table's order. The next two bytes hold the chunk size less one: 0x80, 15 means nested, in
// chunks of 16 bytes.
Bytes Seed(uint8_t parser, uint8_t chunkHigh, uint8_t chunkLow, const Bytes& body) {
    Bytes b = {parser, chunkHigh, chunkLow};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

void Le16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

Bytes Y4m() {
    const std::string header = "YUV4MPEG2 W8 H4 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
    Bytes b(header.begin(), header.end());
    for (int f = 0; f < 2; ++f) {
        const std::string frame = "FRAME\n";
        b.insert(b.end(), frame.begin(), frame.end());
        // An 8x4 picture in 4:2:0 takes 32 luma and 2 x 8 chroma bytes, 48 in all; another W or H
        // needs another count here.
        b.resize(b.size() + 48, 0x80);
    }
    return b;
}

Bytes Flic(uint16_t type) {
    Bytes b = {0x80, 0, 0, 0};
    Le16(b, type);
    Le16(b, 25);
    Le16(b, 320);
    Le16(b, 200);
    Le16(b, 8);
    Le16(b, 3);
    b.insert(b.end(), {40, 0, 0, 0});
    // Zeros run up to offset 38, where the two aspect words belong.
    b.resize(38, 0);
    Le16(b, 6);
    Le16(b, 5);
    b.resize(144, 0);
    return b;
}

Bytes Theora() {
    Bytes b = {0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2, 1, 0, 45, 0, 36, 0, 2, 208, 0, 2, 64, 0, 0};
    b.insert(b.end(), {0, 0, 0, 25, 0, 0, 0, 1, 0, 0, 16, 0, 0, 15, 0, 0, 0, 0, 0x0C, 0});
    return b;
}

void WriteVideoHeadersSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("y4m", Seed(0, 0, 255, Y4m()));
    folder.Write("y4m_small_chunks", Seed(0, 0, 3, Y4m()));
    folder.Write("fli", Seed(1, 0, 255, Flic(0xAF11)));
    folder.Write("flc", Seed(1, 0, 255, Flic(0xAF12)));
    // From here on the chunk size matches one frame or packet: Lagarith's 3 gives two frames of 4
    // bytes, VP8's 5 two frames of 6, and Theora's 41 its whole 42-byte header.
    folder.Write("fraps_v0", Seed(2, 0x80, 15, Bytes{0, 0, 0, 0x40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    folder.Write("fraps_v2", Seed(2, 0x80, 31, Bytes(32, 2)));
    folder.Write("lagarith", Seed(3, 0x80, 3, Bytes{3, 1, 2, 3, 10, 1, 2, 3}));
    folder.Write("vp8", Seed(4, 0x80, 5, Bytes{0x50, 0x42, 0x00, 0x9D, 0x01, 0x2A, 0x51, 0x42, 0x00, 0x9D, 0x01, 0x2A}));
    folder.Write("theora", Seed(5, 0x80, 41, Theora()));
}

const FuzzSeeds::Registration registration("video_headers_fuzz", WriteVideoHeadersSeeds);

}  // namespace
