#include "util/base64_url.h"

namespace WoxLib {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool NeedsPercent(uint8_t b) {
    if (b <= 0x20 || b == 0x7F)
        return true;
    switch (b) {
    case '<': case '>': case '#': case '%': case '"': case '{': case '}':
    case '|': case '\\': case '^': case '[': case ']': case '`':
        return true;
    default:
        return false;
    }
}

int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return 0;
}

}  // namespace

std::string ToBase64Text(const std::string& bytes) {
    const size_t n = bytes.size();
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t group = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                               uint32_t(uint8_t(bytes[i + 2]));
        out.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 6) & 0x3F]);
        out.push_back(kBase64Alphabet[group & 0x3F]);
    }
    const size_t left = n - i;
    if (left) {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (left == 2)
            group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        out.push_back(left == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

std::string FormatByteHexLower(uint8_t byte) {
    static constexpr char digits[] = "0123456789abcdef";
    return std::string{digits[byte >> 4], digits[byte & 0xF]};
}

std::string PrependPercentSign(const std::string& text) { return "%" + text; }

std::string PercentEncodeUrl(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const uint8_t b = uint8_t(c);
        if (NeedsPercent(b))
            out += PrependPercentSign(FormatByteHexLower(b));
        else
            out.push_back(c);
    }
    return out;
}

WideText PercentDecodeUrl(const WideText& text) {
    WideText out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c == u'%' && i + 2 < n) {
            out.push_back(char16_t(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
            i += 2;
        } else if (c == u'+') {
            out.push_back(u' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace WoxLib
