// Seeds of dpx_fuzz: small DPX files in both byte orders (with industry and user sections) and a
// Cineon file, behind the two bytes of the chunk size.
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites four bytes in place, so the buffer must already reach at + 4. For 1664 (0x680) it
// stores 80 06 00 00 when little is set and 00 00 06 80 otherwise.
void Put32(Bytes& b, size_t at, uint32_t v, bool little) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(little ? v >> (8 * i) : v >> (8 * (3 - i)));
}

Bytes Seed(uint8_t chunk, const Bytes& file) {
    Bytes b = {0, chunk};
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

Bytes Dpx(bool little, uint32_t industry, uint32_t user, uint16_t elements) {
    // The image data starts 64 bytes after the last section: with 384 industry bytes and no user
    // bytes that is 2112, and the 32 bytes behind it make a 2144-byte file.
    const uint32_t offset = 1664 + industry + user + 64;
    Bytes b(offset + 32, 0);
    // The order of the magic's letters tells a reader the byte order, so it has to agree with the
    // flag given to Put32.
    std::memcpy(b.data(), little ? "XPDS" : "SDPX", 4);
    Put32(b, 4, offset, little);
    Put32(b, 16, static_cast<uint32_t>(b.size()), little);
    Put32(b, 24, 1664, little);
    Put32(b, 28, industry, little);
    Put32(b, 32, user, little);
    std::memcpy(b.data() + 136, "2024:01:02:03:04:05Z", 20);
    std::memcpy(b.data() + 160, "seed", 4);
    // A 16-bit field written through its low byte alone, at 770 or 771 by byte order, so the count
    // must stay below 256.
    b[770 + (little ? 0 : 1)] = static_cast<uint8_t>(elements);
    Put32(b, 772, 64, little);
    Put32(b, 776, 48, little);
    // Element records are 72 bytes apart; three elements set bytes 803, 875 and 947. The limit of
    // eight keeps the writes inside the fixed header.
    for (uint16_t k = 0; k < elements && k < 8; ++k) b[780 + 72 * k + 23] = 10;
    return b;
}

Bytes Cineon() {
    Bytes b(1024 + 300 + 40, 0);
    const uint8_t magic[4] = {0x80, 0x2A, 0x5F, 0xD7};
    std::memcpy(b.data(), magic, 4);
    Put32(b, 4, 1324, false);
    Put32(b, 8, 1024, false);
    Put32(b, 12, 300, false);
    Put32(b, 20, static_cast<uint32_t>(b.size()), false);
    b[193] = 1;
    Put32(b, 200, 64, false);
    Put32(b, 204, 48, false);
    std::memcpy(b.data() + 820, "2024:01:02", 10);
    return b;
}

void WriteDpxSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("dpx_be", Seed(255, Dpx(false, 384, 0, 1)));
    folder.Write("dpx_le_user", Seed(200, Dpx(true, 384, 100, 3)));
    folder.Write("dpx_no_industry", Seed(31, Dpx(false, 0, 40, 2)));
    folder.Write("cineon", Seed(97, Cineon()));
}

const FuzzSeeds::Registration registration("dpx_fuzz", WriteDpxSeeds);

}  // namespace
