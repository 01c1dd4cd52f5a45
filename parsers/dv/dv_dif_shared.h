// What the block scan, the frame evaluation and the summary of DvDifAnalysis share: the block
// and sequence sizes, the null block test, and the ASCII pieces the report texts are written from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "parsers/dv/dv_dif_analysis.h"
#include "util/wide_text.h"

namespace LumoraLib {

namespace {

constexpr size_t kSequenceBlocks = 150;
constexpr size_t kSequenceBytes = kSequenceBlocks * DvDifAnalysis::kBlockSize;

inline bool IsNullBlock(const uint8_t* b) { return b[0] == 0 && b[1] == 0 && b[2] == 0; }

// DIF channels in a mask of them; at least 1, so that a base of blocks is never 0.
inline uint64_t ChannelCount(uint8_t mask) {
    uint64_t n = 0;
    for (; mask; mask &= static_cast<uint8_t>(mask - 1)) ++n;
    return n ? n : 1;
}

// ----- text pieces (appended in place, so reused texts keep their capacity) -----
// The pieces of the error columns are ASCII: they are written into a WideText for the report
// line and straight into the bytes handed to the receiver, as `Text`.

template <class Text>
void AppendAscii(Text& t, const char* s) {
    const size_t n = std::strlen(s);
    const size_t at = t.size();
    t.resize(at + n);
    for (size_t i = 0; i < n; ++i) t[at + i] = static_cast<typename Text::value_type>(s[i]);
}

template <class Text>
void AppendDecimal(Text& t, uint64_t v) {
    char digits[20];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) t.push_back(static_cast<typename Text::value_type>(digits[--n]));
}

template <class Text>
void AppendRightAligned(Text& t, uint64_t v, size_t width) {
    size_t digits = 1;
    for (uint64_t x = v; x >= 10; x /= 10) ++digits;
    for (; digits < width; ++digits) t.push_back(' ');
    AppendDecimal(t, v);
}

// An ASCII WideText (a formatted number) right-aligned.
template <class Text>
void AppendRightAligned(Text& t, const WoxLib::WideText& s, size_t width) {
    for (size_t i = s.size(); i < width; ++i) t.push_back(' ');
    for (const char16_t c : s) t.push_back(static_cast<typename Text::value_type>(c));
}

template <class Text>
void AppendHexDigit(Text& t, unsigned v) {
    t.push_back(static_cast<typename Text::value_type>("0123456789ABCDEF"[v & 0x0F]));
}

inline void DropLastTwo(WoxLib::WideText& t) {
    if (t.size() >= 2) t.resize(t.size() - 2);
}

inline WoxLib::WideText Percent(uint64_t count, uint64_t base) {
    if (base == 0) return WoxLib::FormatFloat32(0.0f, 2);
    return WoxLib::FormatFloat32(static_cast<float>(count * 100) / static_cast<float>(base), 2);
}

constexpr const char16_t* kNoTimeCodeText = u"XX:XX:XX:XX";
constexpr const char16_t* kNoDateText = u"XXXX-XX-XX";
constexpr const char16_t* kNoRecTimeText = u"XX:XX:XX.XXX";

}  // namespace

}  // namespace LumoraLib
