// Names of AVC (H.264) profile_idc values, shared by the AVC parser and the MPEG
// descriptor parser (AVC video descriptor).
#pragma once

#include <cstdint>

namespace LumoraLib {

// "Unknown" for a value the standard does not name.
const char* NameAvcProfile(uint8_t profileIdc);

}  // namespace LumoraLib
