// Base64 text of bytes, and percent coding of URLs.
#pragma once

#include <cstdint>
#include <string>

#include "util/wide_text.h"

namespace WoxLib {

// Standard alphabet, "=" padding, no line breaks.
std::string ToBase64Text(const std::string& bytes);

// Two lowercase hexadecimal digits.
std::string FormatByteHexLower(uint8_t byte);
// "%" followed by the text.
std::string PrependPercentSign(const std::string& text);

// Control bytes, space, 0x7F and < > # % " { } | \ ^ [ ] ` become "%xx" (lowercase);
// every other byte, 0x80-0xFF included, is copied.
std::string PercentEncodeUrl(const std::string& bytes);
// "%xx" becomes one unit 0-255 (a non-hex digit counts as 0), "+" becomes a space; a "%"
// with fewer than two units after it is copied.
WideText PercentDecodeUrl(const WideText& text);

}  // namespace WoxLib
