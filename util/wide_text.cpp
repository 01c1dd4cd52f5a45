// Provisional core of WideText; the exact rules of every operation come with
// the text-core work that replaces this file.
#include "util/wide_text.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace WoxLib {

WideText WideText::ConstructFromWide(const char16_t* s) {
    WideText t;
    t.AssignWide(s);
    return t;
}

WideText WideText::FromUtf8(std::string_view s) {
    WideText t;
    std::string tmp(s);
    t.AssignUtf8(tmp.c_str());
    return t;
}

WideText& WideText::AssignWide(const char16_t* s, size_t count) {
    if (!s) return *this;
    clear();
    for (size_t i = 0; i < count && s[i]; ++i) push_back(s[i]);
    return *this;
}

WideText& WideText::AssignUtf8(const char* s) {
    if (!s) return *this;
    clear();
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        unsigned char c = *p;
        if (c < 0x80) { push_back(c); ++p; continue; }
        int n; char32_t cp;
        if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else { clear(); return *this; }
        ++p;
        for (int i = 0; i < n; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) { clear(); return *this; }
            cp = (cp << 6) | (*p & 0x3F);
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            push_back(static_cast<char16_t>(cp));
        }
    }
    return *this;
}

WideText& WideText::AssignUtf8Counted(const char* s, size_t count) {
    if (!s) return *this;
    std::string tmp;
    for (size_t i = 0; i < count && s[i]; ++i) tmp.push_back(s[i]);
    return AssignUtf8(tmp.c_str());
}

std::string WideText::EncodeUtf8() const {
    std::string out;
    out.reserve(size());
    for (char16_t u : *this) {
        if (!u) break;
        if (u < 0x80) out.push_back(static_cast<char>(u));
        else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

static WideText FromAscii(const char* b, const char* e) {
    WideText t;
    for (; b < e; ++b) t.push_back(static_cast<char16_t>(*b));
    return t;
}

template <typename T>
static WideText IntText(T v, uint8_t radix) {
    int base = (radix == 16 || radix == 8 || radix == 2) ? radix : 10;
    char buf[80];
    auto r = std::to_chars(buf, buf + sizeof buf, v, base);
    WideText t = FromAscii(buf, r.ptr);
    return t.UppercaseAll();
}

WideText& WideText::AssignInt8(int8_t v) { return *this = IntText<int>(v, 10); }
WideText& WideText::AssignUInt8(uint8_t v, uint8_t radix) { return *this = IntText<unsigned>(v, radix); }
WideText& WideText::AssignInt16(int16_t v) { return *this = IntText<int>(v, 10); }
WideText& WideText::AssignUInt16(uint16_t v, uint8_t radix) { return *this = IntText<unsigned>(v, radix); }
WideText& WideText::AssignInt32(int32_t v, uint8_t radix) {
    if (radix == 16 || radix == 8) return *this = IntText<uint32_t>(static_cast<uint32_t>(v), radix);
    return *this = IntText<int32_t>(v, 10);
}
WideText& WideText::AssignUInt32(uint32_t v, uint8_t radix) { return *this = IntText<uint32_t>(v, radix); }
WideText& WideText::AssignInt64(int64_t v, uint8_t radix) {
    if (radix == 16 || radix == 8) return *this = IntText<uint64_t>(static_cast<uint64_t>(v), radix);
    return *this = IntText<int64_t>(v, 10);
}
WideText& WideText::AssignUInt64(uint64_t v, uint8_t radix) { return *this = IntText<uint64_t>(v, radix); }
WideText& WideText::AssignFloat64(double v, uint8_t decimals) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return *this = FromAscii(buf, r.ptr);
}
WideText& WideText::AssignFloat32(float v, uint8_t decimals) { return AssignFloat64(v, decimals); }
WideText& WideText::AssignFloat80(long double v, uint8_t decimals) {
    return AssignFloat64(static_cast<double>(v), decimals);
}

int64_t WideText::ParseInt64() const {
    std::string s = EncodeUtf8();
    return std::strtoll(s.c_str(), nullptr, 10);
}
uint64_t WideText::ParseUInt64() const {
    std::string s = EncodeUtf8();
    return std::strtoull(s.c_str(), nullptr, 10);
}
int32_t WideText::ParseInt32() const { return static_cast<int32_t>(ParseInt64()); }
uint32_t WideText::ParseUInt32(uint8_t radix) const {
    std::string s = EncodeUtf8();
    return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, radix));
}
double WideText::ParseFloat64() const {
    std::string s = EncodeUtf8();
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}
float WideText::ParseFloat32() const { return static_cast<float>(ParseFloat64()); }

WideText& WideText::LowercaseAll() {
    for (auto& c : *this) if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return *this;
}
WideText& WideText::UppercaseAll() {
    for (auto& c : *this) if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return *this;
}

WideText FormatUInt8(uint8_t v, uint8_t radix) { return WideText().AssignUInt8(v, radix); }
WideText FormatUInt16(uint16_t v, uint8_t radix) { return WideText().AssignUInt16(v, radix); }
WideText FormatUInt32(uint32_t v, uint8_t radix) { return WideText().AssignUInt32(v, radix); }
WideText FormatInt32(int32_t v, uint8_t radix) { return WideText().AssignInt32(v, radix); }
WideText FormatUInt64(uint64_t v, uint8_t radix) { return WideText().AssignUInt64(v, radix); }
WideText FormatInt64(int64_t v, uint8_t radix) { return WideText().AssignInt64(v, radix); }
WideText FormatFloat32(float v, uint8_t decimals) { return WideText().AssignFloat32(v, decimals); }
WideText FormatFloat64(double v, uint8_t decimals) { return WideText().AssignFloat64(v, decimals); }

}  // namespace WoxLib
