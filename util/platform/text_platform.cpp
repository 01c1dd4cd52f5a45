// POSIX side of the text services: UTF-8 as the local code page, gmtime_r.
#include "util/platform/text_platform.h"

#include <ctime>

namespace WoxLib::Platform {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // byte b (0x80..0xFF) <-> unit 0xDC00 + b

// A continuation byte has 10 as its top two bits, so 0x80 to 0xBF pass while ASCII and lead bytes
// fail.
inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at p (at most n bytes), 0 if none.
// Overlong forms, encoded surrogates and values above U+10FFFF are not
// well-formed: their bytes are escaped one by one, so they round-trip.
size_t WellFormedLength(const unsigned char* p, size_t n, char32_t& cp) {
    // p[0] is read before n is looked at, so n must be at least 1, which the caller's loop sees
    // to. cp is written only when a length is returned.
    const unsigned char b = p[0];
    // C0 and C1 could only start overlong forms of values below 0x80, so the range begins at C2.
    if (b >= 0xC2 && b <= 0xDF) {
        if (n < 2 || !IsContinuation(p[1])) return 0;
        cp = (char32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (n < 3) return 0;
        // The limits on the second byte carry the check of the value. After E0, a byte below A0
        // would encode something under 0x800; after ED, one above 9F would encode a surrogate (ED
        // A0 80 is U+D800).
        const unsigned char lo = (b == 0xE0) ? 0xA0 : 0x80;
        const unsigned char hi = (b == 0xED) ? 0x9F : 0xBF;
        if (p[1] < lo || p[1] > hi || !IsContinuation(p[2])) return 0;
        cp = (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (n < 4) return 0;
        // After F0, a second byte below 90 would give a value under 0x10000; after F4, one above
        // 8F would pass U+10FFFF (F4 90 80 80 is 0x110000).
        const unsigned char lo = (b == 0xF0) ? 0x90 : 0x80;
        const unsigned char hi = (b == 0xF4) ? 0x8F : 0xBF;
        if (p[1] < lo || p[1] > hi || !IsContinuation(p[2]) || !IsContinuation(p[3])) return 0;
        cp = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
             (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return 4;
    }
    // ASCII lands here too, along with stray continuation bytes, so the caller has to deal with
    // bytes below 0x80 first.
    return 0;
}

// Writes cp unchecked: EncodeLocalText sorts out surrogates before calling. U+20AC gives E2 82 AC.
inline void PutUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

void DecodeLocalText(const char* s, size_t n, std::u16string& out) {
    if (!s) return;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const size_t len = WellFormedLength(p + i, n - i, cp);
        if (len == 0) {
            // Only this byte is used up; those after it are tried again as starts of their own. E2
            // 82 41 gives DCE2, DC82, 0041.
            out.push_back(static_cast<char16_t>(kEscapeBase + b));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits give D83D, its lower ten DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
}

void EncodeLocalText(const char16_t* s, size_t n, std::string& out) {
    if (!s) return;
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (u < 0x80) {
            // A run of ASCII, most texts whole, is one byte a unit, written at once.
            size_t end = i + 1;
            while (end < n && s[end] < 0x80) ++end;
            const size_t at = out.size();
            out.resize(at + (end - i));
            for (size_t k = i; k < end; ++k) out[at + (k - i)] = static_cast<char>(s[k]);
            // Left on the last unit of the run, because the loop's own ++i steps past it.
            i = end - 1;
            continue;
        }
        // The pair is tested before the escape range, since its second half may lie there too:
        // U+1F480 is D83D DC80. DecodeLocalText writes a high surrogate only together with its low
        // one, so in decoded text an escaped byte is not mistaken for half of a pair.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            PutUtf8(0x10000 + ((char32_t(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00), out);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out.push_back(static_cast<char>(u - kEscapeBase));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            PutUtf8(0xFFFD, out);
        } else {
            PutUtf8(u, out);
        }
    }
}

bool BreakDownUtc(int64_t seconds, UtcParts& out) {
    const time_t t = static_cast<time_t>(seconds);
    // Where time_t is narrower than 64 bits the cast changes a large value, and casting back shows
    // it.
    if (static_cast<int64_t>(t) != seconds) return false;
    struct tm parts {};
    // Filled into a local struct, so that a failure leaves out as it was.
    if (!gmtime_r(&t, &parts)) return false;
    // tm_year counts from 1900 and tm_mon from 0. The year is widened before the addition, which
    // therefore cannot overflow an int.
    out.year = static_cast<int64_t>(parts.tm_year) + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    return true;
}

}  // namespace WoxLib::Platform
