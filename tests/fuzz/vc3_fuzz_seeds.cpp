// Seeds of vc3_fuzz: VC-3 frames of the smallest sized CID (1253) behind the two bytes of the
// chunk size (top bit: nested), progressive and interlaced, and with the later header prefix.
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(uint8_t version, bool interlaced) {
    Bytes b(188416, 0);
    const uint8_t header[] = {0, 0, 2, 0x80, version, static_cast<uint8_t>(interlaced ? 2 : 1), 0x80, 0xA0};
    for (size_t k = 0; k < sizeof header; ++k) b[k] = header[k];
    b[24] = 0x02, b[25] = 0xD0;  // 720 lines
    b[26] = 0x05, b[27] = 0x00;  // 1280 samples
    b[33] = 0x38;
    b[34] = static_cast<uint8_t>(interlaced ? 0x8C : 0x88);
    b[42] = 0x04, b[43] = 0xE5;  // CID 1253
    for (size_t k = 640; k < 4096; ++k) b[k] = static_cast<uint8_t>(k * 13);
    return b;
}

Bytes Seed(uint8_t chunkHigh, uint8_t chunkLow, const std::vector<Bytes>& frames) {
    Bytes b = {chunkHigh, chunkLow};
    for (const Bytes& f : frames) b.insert(b.end(), f.begin(), f.end());
    return b;
}

void WriteVc3Seeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("progressive", Seed(0x7F, 0xFF, {Frame(1, false), Frame(1, false)}));
    folder.Write("interlaced_small_chunks", Seed(0x01, 0x00, {Frame(1, true)}));
    folder.Write("later_prefix_nested", Seed(0xFF, 0xFF, {Frame(3, false)}));
    Bytes junk(300, 0x55);
    junk[100] = 0, junk[101] = 0, junk[102] = 2, junk[103] = 0x80;
    folder.Write("partial_prefix", Seed(0x00, 0x40, {junk, Frame(1, false)}));
}

const FuzzSeeds::Registration registration("vc3_fuzz", WriteVc3Seeds);

}  // namespace
