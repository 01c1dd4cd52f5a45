// CRC-32 of polynomial 0x04C11DB7 computed most significant bit first, without reflection: the
// checksum of MPEG-2 sections (from all ones) and of Ogg pages (from zero). Neither inverts the
// result.
#pragma once

#include <array>
#include <cstdint>

namespace WoxLib {

constexpr std::array<uint32_t, 256> MakeCrc32MsbTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        table[i] = crc;
    }
    return table;
}

inline constexpr std::array<uint32_t, 256> kCrc32MsbTable = MakeCrc32MsbTable();

constexpr uint32_t Crc32MsbUpdate(uint32_t crc, uint8_t byte) {
    return (crc << 8) ^ kCrc32MsbTable[((crc >> 24) ^ byte) & 0xFF];
}

constexpr uint32_t Crc32Msb(uint32_t crc, const uint8_t* data, uint64_t size) {
    for (uint64_t i = 0; i < size; ++i) crc = Crc32MsbUpdate(crc, data[i]);
    return crc;
}

}  // namespace WoxLib
