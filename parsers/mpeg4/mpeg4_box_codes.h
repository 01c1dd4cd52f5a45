// Four-character box codes of the QuickTime/MPEG-4 parser as 32-bit values, first character
// in the most significant byte.
#pragma once

#include <cstdint>

namespace LumoraLib {

constexpr uint32_t Box(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

}  // namespace LumoraLib
