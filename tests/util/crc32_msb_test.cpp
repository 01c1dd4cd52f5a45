#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "util/crc32_msb.h"

using namespace WoxLib;

namespace {

const uint8_t* Ascii(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST(Crc32Msb, CatalogueCheckValues) {
    // The check value of "123456789": CRC-32/MPEG-2 from all ones, and from zero the value that
    // CRC-32/CKSUM inverts at its end (0x765E7680).
    EXPECT_EQ(Crc32Msb(0xFFFFFFFFu, Ascii("123456789"), 9), 0x0376E6E7u);
    EXPECT_EQ(Crc32Msb(0, Ascii("123456789"), 9), ~0x765E7680u);
    EXPECT_EQ(Crc32Msb(0x12345678u, nullptr, 0), 0x12345678u);
}

TEST(Crc32Msb, DataFollowedByItsCrcGivesZero) {
    // An MPEG-2 section carries its CRC big-endian at its end, so that the CRC over the whole is 0.
    uint8_t section[13];
    std::memcpy(section, "123456789", 9);
    const uint32_t crc = Crc32Msb(0xFFFFFFFFu, section, 9);
    for (int i = 0; i < 4; ++i) section[9 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    EXPECT_EQ(Crc32Msb(0xFFFFFFFFu, section, sizeof section), 0u);
    section[4] ^= 1;
    EXPECT_NE(Crc32Msb(0xFFFFFFFFu, section, sizeof section), 0u);
}

}  // namespace
