// Text services of the operating system: the local code page, case mapping of
// single units and the UTC breakdown of a time value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace WoxLib::Platform {

// The local code page is UTF-8, decoded losslessly: every byte that is not part
// of a well-formed sequence becomes the unit U+DC00 + byte (U+DC80..U+DCFF), and
// EncodeLocalText turns such a unit back into that byte. Any byte string (a file
// name on disk, a command-line argument) therefore survives decode + encode.
//
// Decodes exactly n bytes (zero bytes included) and appends the units to out.
void DecodeLocalText(const char* s, size_t n, std::u16string& out);

// Encodes exactly n units and appends the bytes to out. A well-formed surrogate
// pair becomes one 4-byte sequence; a lone unit U+DC80..U+DCFF becomes its raw
// byte; any other lone surrogate, which UTF-8 cannot carry, becomes U+FFFD.
void EncodeLocalText(const char16_t* s, size_t n, std::string& out);

// Case mapping of one unit. Only A-Z and a-z change, whatever the process locale:
// option names and number texts must not depend on it (a Turkish locale would
// otherwise turn "I" into a dotless i).
constexpr char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}
constexpr char16_t AsciiUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

// Calendar parts of a time value in UTC: month 1-12, day 1-31.
struct UtcParts {
    int64_t year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Breaks seconds since 1970-01-01 00:00:00 UTC down into calendar parts.
// Returns false (parts untouched) when the C runtime cannot represent the value.
bool BreakDownUtc(int64_t seconds, UtcParts& out);

}  // namespace WoxLib::Platform
