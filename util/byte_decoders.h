// Decoders of big-endian integers and IEEE floating-point numbers stored in bytes.
// The caller guarantees that the stated number of bytes is readable at the pointer.
#pragma once

#include <cstdint>

namespace WoxLib {

uint64_t DecodeUInt64BE(const uint8_t* bytes);  // 8 bytes

// Zero, subnormal, infinite and not-a-number encodings all decode to 0.
float DecodeFloat32LE(const uint8_t* bytes);    // 4 bytes
float DecodeFloat32BE(const uint8_t* bytes);    // 4 bytes
double DecodeFloat64BE(const uint8_t* bytes);   // 8 bytes
// 80-bit extended precision; the power of two is single precision, so exponents beyond
// +127 give infinity and below -127 give 0.
double DecodeFloat80BE(const uint8_t* bytes);   // 10 bytes

}  // namespace WoxLib
