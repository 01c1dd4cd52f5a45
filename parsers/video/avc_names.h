// Names of AVC (H.264) profile_idc values, shared by the AVC parser and the MPEG
// descriptor parser (AVC video descriptor).
#pragma once

#include <cstdint>

namespace LumoraLib {

// "Unknown" for a value the standard does not name.
const char* NameAvcProfile(uint8_t profileIdc);

// Names of the VUI colour description values; empty for a value not listed.
const char* NameColourPrimaries(uint8_t value);
const char* NameTransferCharacteristics(uint8_t value);
const char* NameMatrixCoefficients(uint8_t value);

}  // namespace LumoraLib
