// WideText: conversions, number and date texts, editing and comparison.
//
// Number texts are written with std::to_chars and read by hand: both are
// independent of the process locale (always ".", never grouping) and cost no
// stream per call, which matters because every field a parser fills goes
// through them.
#include "util/wide_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "util/platform/text_platform.h"
#include "util/unsigned128.h"

namespace WoxLib {

namespace {

// Bytes before the first zero, looking at no more than `count` bytes.
size_t BoundedLength(const char* s, size_t count) {
    // With kUntilZero the bytes must hold a terminator, as strlen has no bound. Any other count is
    // a hard limit, and the bytes may then lack a zero.
    if (count == kUntilZero) return std::strlen(s);
    const void* zero = std::memchr(s, 0, count);
    return zero ? static_cast<size_t>(static_cast<const char*>(zero) - s) : count;
}

// Replaces the text with ASCII characters.
void AssignAscii(std::u16string& out, const char* b, size_t n) {
    out.resize(n);
    // The step through unsigned char keeps bytes from 0x80 up positive where char is signed: E9
    // becomes U+00E9, not U+FFE9. AssignLatin1Counted relies on this, since each Latin-1 byte is
    // its own code point.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(b[i]);
}

void AppendAscii(std::u16string& out, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(b[i]));
}

// Decimal, left-padded with "0" to at least `width` digits.
void AppendPadded(std::u16string& out, uint64_t v, size_t width) {
    // A uint64_t has at most 20 decimal digits, so to_chars cannot run out of room here and its
    // error code is not looked at.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const size_t n = static_cast<size_t>(r.ptr - buf);
    // The width is a minimum, not a limit: 5 in width 2 gives 05, while 123 stays 123.
    for (size_t i = n; i < width; ++i) out.push_back(u'0');
    AppendAscii(out, buf, n);
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex8(std::u16string& out, uint8_t v) {
    out.push_back(static_cast<char16_t>(kHexDigits[v >> 4]));
    out.push_back(static_cast<char16_t>(kHexDigits[v & 0x0F]));
}

// ---- UTF-8 decoding ------------------------------------------------------

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes n bytes that hold no zero byte; the end of the bytes stands for the
// terminator, so a sequence cut by it is malformed. Any malformed sequence
// empties the whole text.
void DecodeUtf8(const unsigned char* p, size_t n, std::u16string& out) {
    // The text is emptied before the bytes are read, so p must not point into it.
    out.clear();
    // No sequence gives more units than it has bytes (four bytes give two units), so n units are
    // room enough.
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        size_t more;
        char32_t cp;
        // Each test looks at the prefix bits of the lead byte and keeps the bits below them as the
        // top of the code point. A stray continuation byte or a byte from F8 up matches none of
        // the three.
        if ((b & 0xE0) == 0xC0) {
            more = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3;
            cp = b & 0x07;
        } else {
            out.clear();
            return;
        }
        // n - i counts the lead byte as well, so a sequence fits only when more is smaller. For C3
        // as the last byte both are 1, and the sequence is cut.
        if (more >= n - i) {  // cut by the end of the input
            out.clear();
            return;
        }
        for (size_t k = 1; k <= more; ++k) {
            const unsigned char c = p[i + k];
            if (!IsContinuation(c)) {
                out.clear();
                return;
            }
            // Six more bits for each byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        i += more + 1;
        if (cp < 0x10000) {
            // Overlong forms and encoded surrogates are taken as they are.
            out.push_back(static_cast<char16_t>(cp));
        } else if (cp <= 0x10FFFF) {
            // The largest value, U+10FFFF, leaves 0xFFFFF, whose two halves of ten bits give DBFF
            // and DFFF, the last unit of each surrogate range.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            // Beyond Unicode: no UTF-16 form exists, so the input is malformed.
            out.clear();
            return;
        }
    }
}

// ---- ISO-8859-2 -----------------------------------------------------------

// Code points of the bytes 0xA0..0xFF; bytes below 0xA0 map to themselves.
constexpr char16_t kLatin2High[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7,
    0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// ---- integer texts ----------------------------------------------------------

// Binary numeral without leading zeros; 0 gives an empty text.
template <typename U>
void AssignBinary(std::u16string& out, U v) {
    out.clear();
    char buf[64];
    size_t n = 0;
    // The lowest bit comes first, so the buffer is filled from its end: 6 puts down 0, 1, 1 and
    // reads 110. 64 places are enough for a uint64_t.
    for (; v != 0 && n < sizeof buf; v >>= 1) buf[sizeof buf - 1 - n++] = (v & 1) ? '1' : '0';
    AssignAscii(out, buf + sizeof buf - n, n);
}

// Radix 16 and 8 as they are, anything else decimal; upper-case digits.
template <typename T>
void AssignInteger(std::u16string& out, T v, uint8_t radix) {
    // Any radix other than 16 and 8 ends up decimal here, 2 included; callers that offer binary
    // turn to AssignBinary before this.
    if (radix != 16 && radix != 8) {
        // Decimal, as most numbers are: the digits are written straight into the text.
        using U = std::make_unsigned_t<T>;
        bool negative = false;
        if constexpr (std::is_signed_v<T>)
            negative = v < 0;
        // The sign is taken off in the unsigned type, because the smallest value has no positive
        // counterpart in T: for int32_t it gives 2147483648, which only the unsigned type holds.
        U magnitude = negative ? static_cast<U>(U(0) - static_cast<U>(v)) : static_cast<U>(v);
        // Room for the 20 digits of the largest uint64_t, or for 19 digits and a minus sign.
        char16_t digits[24];
        char16_t* const end = digits + sizeof digits / sizeof digits[0];
        char16_t* p = end;
        // The body runs before the test, so that 0 still gives one digit.
        do {
            *--p = static_cast<char16_t>(u'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) *--p = u'-';
        // Emptied and appended to rather than replaced: the digits never overlap the text,
        // and a number fits the room most texts already have.
        out.clear();
        out.append(p, static_cast<size_t>(end - p));
        return;
    }
    const int base = radix;
    char buf[72];
    // The longest result is 22 octal digits of a uint64_t. For a negative value of a signed type
    // to_chars would write a minus sign, which is why AssignInt32 and AssignInt64 hand over
    // unsigned values for these two radixes.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, base);
    const size_t n = static_cast<size_t>(r.ptr - buf);
    out.resize(n);
    // to_chars writes a to f in lower case; digits pass through AsciiUpper unchanged.
    for (size_t i = 0; i < n; ++i) out[i] = Platform::AsciiUpper(static_cast<unsigned char>(buf[i]));
}


// ---- readings -----------------------------------------------------------------

inline bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

inline int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    // Larger than any base in use, so the caller's test against the base ends the number here.
    return 99;
}

// Reads an integer from the start of the text the way a stream extraction in
// `base` (8, 10 or 16) does: white space skipped, an optional sign, an optional
// "0x" in base 16, then digits up to the first one the base lacks. False when
// no digit is there or the value does not fit T. A minus sign with an unsigned
// type wraps the magnitude, as strtoul does.
template <typename T>
bool ReadInteger(const std::u16string& t, int base, T& out) {
    using U = std::make_unsigned_t<T>;
    const char16_t* p = t.data();
    const char16_t* const e = p + t.size();
    while (p < e && IsSpace(*p)) ++p;
    bool negative = false;
    if (p < e && (*p == u'+' || *p == u'-')) {
        negative = *p == u'-';
        ++p;
    }
    // The prefix is skipped only when a hexadecimal digit follows it. Otherwise the 0 counts as
    // the number and the reading stops at the x: 0xZ gives 0 rather than a failure.
    if (base == 16 && e - p >= 3 && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') &&
        DigitValue(p[2]) < 16)
        p += 2;
    uint64_t limit = static_cast<uint64_t>(std::numeric_limits<T>::max());
    // A signed type reaches one further below zero than above it, so -2147483648 fits an int32_t
    // while 2147483648 does not.
    if (std::is_signed_v<T> && negative) ++limit;
    uint64_t magnitude = 0;
    bool any = false;
    for (; p < e; ++p) {
        const int d = DigitValue(*p);
        if (d >= base) break;
        any = true;
        // Tested before the multiplication, so magnitude itself cannot wrap. With the limit
        // 2147483647 and 214748364 read so far, a 7 is accepted, as (limit - 7) / 10 is 214748364;
        // an 8 gives 214748363 and is refused.
        if (magnitude > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
            return false;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    // Reached with no digit by an empty text, a sign alone or a text that starts with something
    // else. out keeps its value on each failure.
    if (!any) return false;
    const U bits = static_cast<U>(magnitude);
    // Negated in the unsigned type, where wrapping is defined: -1 read as a uint32_t gives
    // 4294967295, and the smallest signed value needs no special case.
    out = static_cast<T>(negative ? static_cast<U>(U(0) - bits) : bits);
    return true;
}

// Reads a decimal floating-point number from the start of the text. False when
// nothing is readable or the value is out of the type's range.
template <typename F>
bool ReadFloat(const std::u16string& t, F& out) {
    const char16_t* p = t.data();
    const char16_t* const e = p + t.size();
    while (p < e && IsSpace(*p)) ++p;
    bool negative = false;
    if (p < e && (*p == u'+' || *p == u'-')) {
        negative = *p == u'-';
        ++p;
    }
    const char16_t* const start = p;
    // Gathers the characters a number may contain without checking their order; from_chars then
    // takes the longest valid start. The text 1.5-2 is gathered whole and read as 1.5.
    while (p < e && (IsDigit(*p) || *p == u'.' || *p == u'e' || *p == u'E' || *p == u'+' ||
                     *p == u'-'))
        ++p;
    const size_t n = static_cast<size_t>(p - start);
    // The sign has been taken already, and from_chars would accept a minus of its own, so a second
    // sign has to be turned away here: +-5 is not read as -5.
    if (n == 0 || !(IsDigit(*start) || *start == u'.')) return false;
    // Up to 96 characters are copied to the stack; the string takes memory only for longer runs.
    char small[96];
    std::string large;
    char* buf = small;
    if (n > sizeof small) {
        large.resize(n);
        buf = large.data();
    }
    // Only ASCII characters were gathered, so narrowing them to char loses nothing.
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(start[i]);
    F v{};
    const auto r = std::from_chars(buf, buf + n, v, std::chars_format::general);
    // r.ptr is not looked at, so characters left over are no error: 3.4.5 gives 3.4.
    if (r.ec != std::errc()) return false;
    out = negative ? -v : v;
    return true;
}

// The rounding of the integer readings: when the text holds a ".", the value
// is raised by 1 if the text read as a float exceeds it by the threshold. The
// raise never wraps past the type's maximum. The float reading is asked for only
// then: most texts are plain integers, and reading a float costs far more.
template <typename T, typename ReadAsFloat>
T RaiseByFraction(const std::u16string& t, T v, ReadAsFloat readAsFloat, bool strictlyAbove) {
    if (t.find(u'.') == std::u16string::npos) return v;
    // Already at the maximum, the value stays there: 255.9 read as a uint8_t is 255, not 0.
    if (v == std::numeric_limits<T>::max()) return v;
    using F = decltype(readAsFloat());
    const F fraction = readAsFloat() - static_cast<F>(v);
    // The flag decides the exact half. 2.5 has the integer 2 and the fraction 0.5: it becomes 3
    // normally and stays 2 with strictlyAbove.
    const bool raise = strictlyAbove ? fraction > F(0.5) : fraction >= F(0.5);
    return raise ? static_cast<T>(v + 1) : v;
}

// ---- editing --------------------------------------------------------------

std::u16string LowerCopy(const std::u16string& s) {
    // Works on a copy, so that a comparison leaves its operands unchanged.
    std::u16string r(s);
    for (auto& c : r) c = Platform::AsciiLower(c);
    return r;
}

// Three-way comparison of two all-digit texts as numbers of any length.
int CompareDigits(const std::u16string& a, const std::u16string& b) {
    // In a text of zeros nothing is found and npos is cut to the size. That leaves no significant
    // digits, so 000 and 0 compare equal.
    const size_t za = std::min(a.find_first_not_of(u'0'), a.size());
    const size_t zb = std::min(b.find_first_not_of(u'0'), b.size());
    const size_t la = a.size() - za;
    const size_t lb = b.size() - zb;
    // Without leading zeros the longer number is the larger: 0100 has three digits left against
    // the two of 99. Only at equal length does the order of the characters match that of the
    // numbers.
    if (la != lb) return la < lb ? -1 : 1;
    return a.compare(za, la, b, zb, lb);
}

}  // namespace

// ===== construction and encodings ==============================================

WideText WideText::ConstructFromWide(const char16_t* s) {
    WideText t;
    t.AssignWide(s);
    return t;
}

WideText WideText::FromUtf8(std::string_view s) {
    WideText t;
    // The size comes with the view, so no terminator is needed, but a zero byte inside still ends
    // the text. A view with null data gives an empty text.
    t.AssignUtf8Counted(s.data(), s.size());
    return t;
}

WideText& WideText::AssignWide(const char16_t* s, size_t count) {
    // A null pointer keeps the old text instead of emptying it. The other assignments from a
    // pointer follow the same rule.
    if (!s) return *this;
    // The count is tested before the unit is read, so a full buffer without a terminator is not
    // read past its end.
    size_t n = 0;
    while (n < count && s[n]) ++n;
    assign(s, n);
    return *this;
}

WideText& WideText::AssignUtf8(const char* s) {
    if (!s) return *this;
    DecodeUtf8(reinterpret_cast<const unsigned char*>(s), std::strlen(s), *this);
    return *this;
}

WideText& WideText::AssignUtf8Counted(const char* s, size_t count) {
    if (!s) return *this;
    // A count that falls inside a sequence makes it malformed and so empties the text: C3 A9 with
    // a count of 1 gives nothing.
    DecodeUtf8(reinterpret_cast<const unsigned char*>(s), BoundedLength(s, count), *this);
    return *this;
}

WideText& WideText::AssignUtf16UnitsBE(const char16_t* s) {
    if (!s) return *this;
    clear();
    // Swaps the two bytes of each unit: 0x4100 becomes 0x0041. A zero unit is the same in both
    // orders, so the end can be tested before the swap.
    for (; *s; ++s) push_back(static_cast<char16_t>((*s >> 8) | (*s << 8)));
    return *this;
}

WideText& WideText::AssignUtf16BE(const uint8_t* s, size_t count) {
    if (!s) return *this;
    if (count == kUntilZero) count = std::strlen(reinterpret_cast<const char*>(s));
    clear();
    reserve(count / 2 + 1);
    for (size_t i = 0; i < count; i += 2) {
        // An odd last byte counts as the high half of a unit whose low half is zero: 00 41 42
        // gives 0041, 4200.
        const uint8_t low = (i + 1 < count) ? s[i + 1] : 0;
        const char16_t unit = static_cast<char16_t>((s[i] << 8) | low);
        // A zero unit ends the text even when count allows more.
        if (!unit) break;
        push_back(unit);
    }
    return *this;
}

WideText& WideText::AssignUtf16LE(const uint8_t* s, size_t count) {
    if (!s) return *this;
    if (count == kUntilZero) {
        // Only the first byte of each pair is looked at to find the end.
        count = 0;
        while (s[count]) count += 2;
    }
    clear();
    reserve(count / 2 + 1);
    for (size_t i = 0; i < count; i += 2) {
        // Here an odd last byte is the low half, so it keeps its own value: 41 00 42 gives 0041,
        // 0042.
        const uint8_t high = (i + 1 < count) ? s[i + 1] : 0;
        const char16_t unit = static_cast<char16_t>(s[i] | (high << 8));
        if (!unit) break;
        push_back(unit);
    }
    return *this;
}

WideText& WideText::AssignLocal(const char* s) {
    if (!s) return *this;
    // DecodeLocalText appends, so the old text has to go first. Unlike the UTF-8 assignments, a
    // malformed byte does not empty the result; it stays as an escape unit that EncodeLocal turns
    // back into the byte.
    clear();
    Platform::DecodeLocalText(s, std::strlen(s), *this);
    return *this;
}

WideText& WideText::AssignLocalCounted(const char* s, size_t count) {
    if (!s) return *this;
    clear();
    Platform::DecodeLocalText(s, BoundedLength(s, count), *this);
    return *this;
}

WideText& WideText::AssignLatin1(const char* s) { return AssignLatin1Counted(s, kUntilZero); }

WideText& WideText::AssignLatin1Counted(const char* s, size_t count) {
    if (!s) return *this;
    AssignAscii(*this, s, BoundedLength(s, count));
    return *this;
}

WideText& WideText::AssignLatin2(const char* s) { return AssignLatin2Counted(s, kUntilZero); }

WideText& WideText::AssignLatin2Counted(const char* s, size_t count) {
    if (!s) return *this;
    const size_t n = BoundedLength(s, count);
    resize(n);
    // One unit for each byte, so the length is known beforehand. The table starts at A0: byte B1
    // is entry 0x11, U+0105.
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        (*this)[i] = b < 0xA0 ? b : kLatin2High[b - 0xA0];
    }
    return *this;
}

WideText& WideText::AssignGuid(const Unsigned128& value) {
    // g takes the value with its most significant byte first, hi before lo, whatever the byte
    // order of the machine.
    uint8_t g[16];
    for (int i = 0; i < 8; ++i) {
        g[i] = static_cast<uint8_t>(value.hi >> (56 - 8 * i));
        g[8 + i] = static_cast<uint8_t>(value.lo >> (56 - 8 * i));
    }
    // The first three fields of a GUID (4, 2 and 2 bytes) are printed with their bytes reversed,
    // the last eight in order. Bytes 33 22 11 00 at the start print as 00112233.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    clear();
    reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before output bytes 4, 6, 8 and 10 make the groups 8-4-4-4-12: 32 digits and 4
        // hyphens, the 36 reserved above.
        if (i == 4 || i == 6 || i == 8 || i == 10) push_back(u'-');
        AppendHex8(*this, g[kOrder[i]]);
    }
    return *this;
}

WideText& WideText::AssignFourCc(uint32_t code) {
    // The highest byte is the first character: 0x6D703432 gives mp42.
    const char bytes[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                           static_cast<char>(code >> 8), static_cast<char>(code)};
    // The bytes have no terminator, so the counted form is needed. A zero among them ends the text
    // early: 0x61620000 gives ab.
    AssignLocalCounted(bytes, 4);
    // Reached when the first byte is zero, whatever the others hold.
    if (empty()) assign(u"(empty)");
    return *this;
}

WideText& WideText::AssignThreeCc(uint32_t code) {
    // The top byte of the code is not looked at: 0x00656E67 gives eng.
    const char bytes[3] = {static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                           static_cast<char>(code)};
    AssignLocalCounted(bytes, 3);
    if (empty()) assign(u"(empty)");
    return *this;
}

std::string WideText::EncodeUtf8() const {
    std::string out;
    out.reserve(size());
    const size_t n = size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = (*this)[i];
        // Encoding ends at the first zero unit, even if the text goes on after it.
        if (!u) break;
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && (*this)[i + 1] >= 0xDC00 &&
                   (*this)[i + 1] <= 0xDFFF) {
            // A well-formed pair is one code point: one 4-byte sequence.
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + ((*this)[i + 1] - 0xDC00);
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            // The low half has been written with the high one and must not be encoded again.
            ++i;
        } else {
            // A lone surrogate also comes here and is written as three bytes, D800 as ED A0 80.
            // DecodeUtf8 accepts that form, so the unit survives the way there and back;
            // EncodeLocal would give U+FFFD for it.
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

std::string WideText::EncodeLocal() const {
    std::string out;
    out.reserve(size());
    // Without a zero unit find gives npos, which must be cut to the size, or the encoder would run
    // past the text.
    Platform::EncodeLocalText(data(), std::min(find(u'\0'), size()), out);
    return out;
}

WideText FormatHex16Padded(uint16_t v) {
    WideText t;
    t.reserve(4);
    // High byte first, both with two digits, so 0x0A gives 000A.
    AppendHex8(t, static_cast<uint8_t>(v >> 8));
    AppendHex8(t, static_cast<uint8_t>(v));
    return t;
}

WideText FormatHex8Padded(uint8_t v) {
    WideText t;
    AppendHex8(t, v);
    return t;
}

// ===== numbers ====================================================================

WideText& WideText::AssignInt8(int8_t v) {
    AssignInteger<int>(*this, v, 10);
    return *this;
}

WideText& WideText::AssignUInt8(uint8_t v, uint8_t radix) {
    // The value 0 is an empty text in radix 2 but one digit 0 in the others.
    if (radix == 2) AssignBinary(*this, v);
    else AssignInteger<unsigned>(*this, v, radix);
    return *this;
}

WideText& WideText::AssignInt16(int16_t v) {
    AssignInteger<int>(*this, v, 10);
    return *this;
}

WideText& WideText::AssignUInt16(uint16_t v, uint8_t radix) {
    if (radix == 2) AssignBinary(*this, v);
    else AssignInteger<unsigned>(*this, v, radix);
    return *this;
}

WideText& WideText::AssignInt32(int32_t v, uint8_t radix) {
    // In radix 16 and 8 the bits are shown, not a sign: -1 gives FFFFFFFF. Radix 2 is not offered
    // here and gives decimal.
    if (radix == 16 || radix == 8) AssignInteger(*this, static_cast<uint32_t>(v), radix);
    else AssignInteger(*this, v, 10);
    return *this;
}

WideText& WideText::AssignUInt32(uint32_t v, uint8_t radix) {
    if (radix == 2) AssignBinary(*this, v);
    else AssignInteger(*this, v, radix);
    return *this;
}

WideText& WideText::AssignInt64(int64_t v, uint8_t radix) {
    // As for 32 bits, with the full width: -1 in radix 16 is sixteen times F.
    if (radix == 16 || radix == 8) AssignInteger(*this, static_cast<uint64_t>(v), radix);
    else AssignInteger(*this, v, 10);
    return *this;
}

WideText& WideText::AssignUInt64(uint64_t v, uint8_t radix) {
    if (radix == 2) AssignBinary(*this, v);
    else AssignInteger(*this, v, radix);
    return *this;
}

WideText& WideText::AssignFloat64(double v, uint8_t decimals) {
    // Most values have a few decimals and a modest size. When v times 10^decimals is exact
    // and below 2^53, rounding it to an integer (ties to even) gives the digits of the
    // standard fixed form, without the general conversion.
    static constexpr double kScales[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    // More than nine decimals, infinities and NaN go to the general conversion. The powers of ten
    // in the table are all exact in a double, which the test below needs.
    if (decimals < sizeof kScales / sizeof kScales[0] && std::isfinite(v)) {
        const double scale = kScales[decimals];
        const double scaled = v * scale;
        // fma rounds once, so it yields the error of the multiplication, and zero means that
        // scaled is exact. 0.1 with one decimal fails: the product rounds to 1, but the stored
        // value is slightly above 0.1. Rounding an inexact product could give a different last
        // digit from the standard form.
        if (std::fabs(scaled) < 9007199254740992.0 && std::fma(v, scale, -scaled) == 0) {
            // The sign is dropped here and put back after the digits. In the default rounding
            // mode, 0.125 with two decimals is 12.5 and rounds to 12, giving 0.12.
            uint64_t n = static_cast<uint64_t>(std::fabs(std::nearbyint(scaled)));
            char digits[32];
            char* end = digits + sizeof digits;
            char* p = end;
            size_t written = 0;
            // Digits are written from the last to the first, the point going in once all decimals
            // are down. The loop goes on until a digit stands before the point: 0.25 with two
            // decimals has n = 25 and writes 5, 2, the point, then 0.
            do {
                if (decimals != 0 && written == decimals) *--p = '.';
                *--p = static_cast<char>('0' + n % 10);
                n /= 10;
                ++written;
            } while (n != 0 || written <= decimals);
            // signbit also sees the sign of a negative zero, and of a value that rounds to zero:
            // -0.25 without decimals gives -0, as the general conversion does.
            if (std::signbit(v)) *--p = '-';
            AssignAscii(*this, p, static_cast<size_t>(end - p));
            return *this;
        }
    }
    // Sign, up to 309 integer digits, the point and up to 255 decimals.
    char buf[600];
    // Infinities and NaN come out as the words to_chars has for them.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    AssignAscii(*this, buf, r.ec == std::errc() ? static_cast<size_t>(r.ptr - buf) : 0);
    return *this;
}

WideText& WideText::AssignFloat32(float v, uint8_t decimals) {
    // A float widens exactly, so the digits are those of the float itself.
    return AssignFloat64(static_cast<double>(v), decimals);
}

WideText& WideText::AssignFloat80(long double v, uint8_t decimals) {
    // The extended type has the precision of a double in this library.
    return AssignFloat64(static_cast<double>(v), decimals);
}

uint8_t WideText::ParseUInt8(uint8_t radix) const {
    uint32_t wide = 0;
    // An empty or unreadable text gives 0, as does a number too large for 32 bits. A radix other
    // than 16 and 8 means decimal.
    if (empty() || !ReadInteger(*this, (radix == 16 || radix == 8) ? radix : 10, wide)) return 0;
    const auto v = static_cast<uint8_t>(wide);
    return RaiseByFraction(*this, v, [this] { return ParseFloat32(); }, false);
}

uint16_t WideText::ParseUInt16() const {
    uint32_t wide = 0;
    if (empty() || !ReadInteger(*this, 10, wide)) return 0;
    const auto v = static_cast<uint16_t>(wide);
    // A fraction of one half or more raises the number: 7.5 gives 8, and 65535.9 stays at 65535.
    return RaiseByFraction(*this, v, [this] { return ParseFloat32(); }, false);
}

int32_t WideText::ParseInt32() const {
    uint64_t plain = 0;
    // The largest number of nine digits, 999999999, is below 2147483647, while ten digits may
    // exceed it. Nine is thus the longest length that needs no range test before the cast.
    if (ReadPlainDigits(*this, 9, plain)) return static_cast<int32_t>(plain);
    int32_t v = 0;
    if (empty() || !ReadInteger(*this, 10, v)) return 0;
    // A double holds every int32_t exactly, so the fraction is what remains after the subtraction
    // even for large values.
    return RaiseByFraction(*this, v, [this] { return static_cast<double>(ParseFloat80()); }, false);
}

uint32_t WideText::ParseUInt32(uint8_t radix) const {
    uint64_t plain = 0;
    // The short way is for decimal only, as the same digits mean another number elsewhere: 10 is
    // 16 in radix 16.
    if (radix != 16 && radix != 8 && ReadPlainDigits(*this, 9, plain)) return static_cast<uint32_t>(plain);
    uint32_t v = 0;
    if (empty() || !ReadInteger(*this, (radix == 16 || radix == 8) ? radix : 10, v)) return 0;
    return RaiseByFraction(*this, v, [this] { return ParseFloat32(); }, false);
}

int64_t WideText::ParseInt64() const {
    uint64_t plain = 0;
    // Eighteen digits stay below 2^63, about 9.22 times 10^18; nineteen may not.
    if (ReadPlainDigits(*this, 18, plain)) return static_cast<int64_t>(plain);
    int64_t v = 0;
    if (empty() || !ReadInteger(*this, 10, v)) return 0;
    // This reading raises only above one half: 2.5 stays 2 and 2.75 becomes 3, where the other
    // integer readings turn 2.5 into 3.
    return RaiseByFraction(*this, v, [this] { return ParseFloat32(); }, true);
}

uint64_t WideText::ParseUInt64() const {
    uint64_t plain = 0;
    // Nineteen digits stay below 2^64, about 1.84 times 10^19, so the unsigned reading can take
    // one digit more than the signed one.
    if (ReadPlainDigits(*this, 19, plain)) return plain;
    uint64_t v = 0;
    if (empty() || !ReadInteger(*this, 10, v)) return 0;
    return RaiseByFraction(*this, v, [this] { return ParseFloat32(); }, false);
}

float WideText::ParseFloat32() const {
    float v = 0;
    // An unreadable text and a value out of range both give 0, so a caller cannot tell them from a
    // text that says 0.
    return ReadFloat(*this, v) ? v : 0.0f;
}

double WideText::ParseFloat64() const {
    double v = 0;
    return ReadFloat(*this, v) ? v : 0.0;
}

// Has only the precision and range of a double, whatever long double offers on the platform.
long double WideText::ParseFloat80() const { return ParseFloat64(); }

int64_t RoundToInt64(double v) {
    // NaN has to go first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) return 0;
    // The bound is 2^63, because the largest int64_t has no exact double. The test includes the
    // bound itself, as the cast could not hold it; -2^63 is exact and fits, so the lower test
    // leaves it out.
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    const auto t = static_cast<int64_t>(v);
    // The cast cuts the fraction off, and one half or more adds 1: 2.5 gives 3, 2.25 gives 2.
    if (v - static_cast<double>(t) >= 0.5 && t != std::numeric_limits<int64_t>::max()) return t + 1;
    return t;
}

// Each made in the text returned (no copy of it on the way out).
WideText FormatUInt8(uint8_t v, uint8_t radix) {
    WideText t;
    t.AssignUInt8(v, radix);
    return t;
}
WideText FormatUInt16(uint16_t v, uint8_t radix) {
    WideText t;
    t.AssignUInt16(v, radix);
    return t;
}
WideText FormatUInt32(uint32_t v, uint8_t radix) {
    WideText t;
    t.AssignUInt32(v, radix);
    return t;
}
WideText FormatInt32(int32_t v, uint8_t radix) {
    WideText t;
    t.AssignInt32(v, radix);
    return t;
}
WideText FormatUInt64(uint64_t v, uint8_t radix) {
    WideText t;
    t.AssignUInt64(v, radix);
    return t;
}
WideText FormatInt64(int64_t v, uint8_t radix) {
    WideText t;
    t.AssignInt64(v, radix);
    return t;
}
WideText FormatFloat32(float v, uint8_t decimals) {
    WideText t;
    t.AssignFloat32(v, decimals);
    return t;
}
WideText FormatFloat64(double v, uint8_t decimals) {
    WideText t;
    t.AssignFloat64(v, decimals);
    return t;
}

// ===== dates and durations ===========================================================

WideText& WideText::AssignDateSeconds1970(uint32_t seconds) {
    // Emptied first, so a time that cannot be broken down leaves an empty text. 0 seconds gives
    // UTC 1970-01-01 00:00:00, the 23 characters reserved below.
    clear();
    Platform::UtcParts p;
    if (!Platform::BreakDownUtc(seconds, p)) return *this;
    reserve(23);
    assign(u"UTC ");
    AppendPadded(*this, static_cast<uint64_t>(p.year), 1);
    push_back(u'-');
    AppendPadded(*this, static_cast<uint64_t>(p.month), 2);
    push_back(u'-');
    AppendPadded(*this, static_cast<uint64_t>(p.day), 2);
    push_back(u' ');
    AppendPadded(*this, static_cast<uint64_t>(p.hour), 2);
    push_back(u':');
    AppendPadded(*this, static_cast<uint64_t>(p.minute), 2);
    push_back(u':');
    AppendPadded(*this, static_cast<uint64_t>(p.second), 2);
    return *this;
}

namespace {
// The 369 years from 1601 to 1970 hold 89 leap days, so 134774 days of 86400 seconds.
constexpr uint64_t kSeconds1601To1970 = 11644473600ULL;
}

WideText& WideText::AssignDateSeconds1601(uint64_t seconds) {
    // A time before 1970 would wrap in the unsigned subtraction, so it gives an empty text
    // instead.
    if (seconds < kSeconds1601To1970) {
        clear();
        return *this;
    }
    return AssignDateSeconds1970(static_cast<uint32_t>(seconds - kSeconds1601To1970));
}

WideText& WideText::AssignDateMs1601(uint64_t milliseconds) {
    if (milliseconds < kSeconds1601To1970 * 1000) {
        clear();
        return *this;
    }
    AssignDateSeconds1970(
        static_cast<uint32_t>((milliseconds - kSeconds1601To1970 * 1000) / 1000));
    push_back(u'.');
    // The offset between the two epochs is a whole number of seconds, so the milliseconds can be
    // taken from the full value: 11644473600123 ends in .123.
    AppendPadded(*this, milliseconds % 1000, 3);
    return *this;
}

WideText& WideText::AssignDurationMs(uint64_t milliseconds) {
    const uint64_t hours = milliseconds / 3600000;
    // The total minutes less those already counted as hours. 3661001 ms has 61 minutes and 1 hour,
    // which leaves 1, and gives 01:01:01.001. Hours are not split into days: 360000000 ms gives
    // 100:00:00.000.
    const uint64_t minutes = milliseconds / 60000 - hours * 60;
    const uint64_t seconds = (milliseconds / 1000) % 60;
    clear();
    AppendPadded(*this, hours, 2);
    push_back(u':');
    AppendPadded(*this, minutes, 2);
    push_back(u':');
    AppendPadded(*this, seconds, 2);
    push_back(u'.');
    AppendPadded(*this, milliseconds % 1000, 3);
    return *this;
}

WideText& WideText::AssignDateFromCText(const char* s, size_t count) {
    if (!s) return *this;
    if (count <= 9) return AssignLocalCounted(s, count);

    // The input may be this text's own bytes: read it whole into a scratch text first.
    WideText t;
    t.AssignLocalCounted(s, count);
    // Indexes without a bounds check, so each condition below tests the size first and relies on
    // && to stop there.
    const auto at = [&t](size_t i, char16_t c) { return t[i] == c; };

    // In the C form a 25th character can only be the line end, so any other text of this length is
    // kept as decoded.
    if (t.size() == 25 && !at(24, u'\n')) {
        *this = std::move(t);
        return *this;
    }
    // Fixed places are tested: 19 is the space before the year, 21 and 23 are digits of it.
    if ((t.size() == 24 || t.size() == 25) && IsDigit(t[21]) && IsDigit(t[23]) && at(19, u' ')) {
        // Www Mmm dd hh:mm:ss yyyy, as the C runtime writes it.
        static constexpr const char16_t* kMonths[12] = {u"Jan ", u"Feb ", u"Mar ", u"Apr ",
                                                        u"May ", u"Jun ", u"Jul ", u"Aug ",
                                                        u"Sep ", u"Oct ", u"Nov ", u"Dec "};
        int month = 0;
        // The names include the space after them, so all four characters at place 4 must match. An
        // unknown name leaves month at 0, and the decoded text is kept.
        for (int m = 0; m < 12 && !month; ++m)
            if (t.compare(4, 4, kMonths[m]) == 0) month = m + 1;
        if (!month) {
            *this = std::move(t);
            return *this;
        }
        WideText r;
        r.reserve(19);
        // The parts are picked by place and put in order: Thu Jan 15 10:20:30 2004 gives
        // 2004-01-15 10:20:30. Weekday and line end are left out. No UTC is put in front, as this
        // form names no zone.
        r.append(t, 20, 4).push_back(u'-');
        AppendPadded(r, static_cast<uint64_t>(month), 2);
        r.push_back(u'-');
        r.append(t, 8, 2).push_back(u' ');
        r.append(t, 11, 2).push_back(u':');
        r.append(t, 14, 2).push_back(u':');
        r.append(t, 17, 2);
        *this = std::move(r);
        return *this;
    }
    if (t.size() == 20 && at(4, u'-') && at(7, u'-') && at(10, u'T') && at(13, u':') &&
        at(16, u':') && at(19, u'Z')) {
        // ISO 8601 in UTC.
        WideText r(u"UTC ");
        // Nineteen characters leave out the final Z. The T at place 10 is then at 14, behind the
        // prefix of four, and becomes a space.
        r.append(t, 0, 19);
        r[4 + 10] = u' ';
        *this = std::move(r);
        return *this;
    }
    if (t.size() == 23 && at(4, u'-') && at(7, u'-') && at(10, u' ') && at(14, u' ') &&
        at(17, u':') && at(20, u':')) {
        // YYYY-MM-DD Www hh:mm:ss: the weekday goes.
        WideText r(t, 0, 10);
        // Starts at the space before the hour, so that space parts date and time: 2004-01-15 Thu
        // 10:20:30 gives 2004-01-15 10:20:30.
        r.append(t, 14, 9);
        *this = std::move(r);
        return *this;
    }
    *this = std::move(t);
    return *this;
}

WideText& WideText::AssignDateFromParts(uint8_t year, uint8_t month, uint8_t day, uint8_t hour,
                                        uint8_t minute, uint8_t second) {
    assign(u"UTC ");
    // Years count from 2000, and the prefix fills them up to four digits: 4 gives 2004, 15 gives
    // 2015. The parts are written without a range check.
    if (year < 10) append(u"200");
    else if (year < 100) append(u"20");
    AppendPadded(*this, year, 1);
    push_back(u'-');
    AppendPadded(*this, month, 2);
    push_back(u'-');
    AppendPadded(*this, day, 2);
    push_back(u' ');
    AppendPadded(*this, hour, 2);
    push_back(u':');
    AppendPadded(*this, minute, 2);
    push_back(u':');
    AppendPadded(*this, second, 2);
    return *this;
}

// ===== editing and comparison ===========================================================

WideText WideText::ExtractBetween(const WideText& begin, const WideText& end, size_t pos,
                                  int options) const {
    const size_t b = find(begin, pos);
    if (b == npos) return WideText();
    // The search for the end starts behind the begin mark, so one mark can serve as both. Neither
    // mark is part of the result.
    const size_t start = b + begin.size();
    // An empty mark would be found right at start and give an empty result; it is taken to mean
    // the rest of the text.
    if (end.empty()) return WideText(substr(start));
    const size_t e = find(end, start);
    if (e == npos) return (options & kTextToEndIfMissing) ? WideText(substr(start)) : WideText();
    return WideText(substr(start, e - start));
}

size_t WideText::ReplaceText(const WideText& what, const WideText& replacement, size_t pos,
                             int options) {
    // An empty text is found at any place, so the loop below would stay where it is and not end.
    if (what.empty()) return 0;
    size_t at = find(what, pos);
    if (at == npos) return 0;
    if (!(options & kTextReplaceAll)) {
        replace(at, what.size(), replacement);
        return 1;
    }
    // Every occurrence: one pass into a new text, so many replacements stay
    // linear. The search resumes after each occurrence, which is where it
    // resumes after the inserted replacement in the edited text.
    std::u16string out;
    out.reserve(size());
    out.append(*this, 0, at);
    size_t count = 0;
    size_t from = at;
    while (at != npos) {
        // Copies what lies between two occurrences; on the first round from equals at, and nothing
        // is added.
        out.append(*this, from, at - from);
        out.append(replacement);
        ++count;
        from = at + what.size();
        // The search runs over the old text, so a replacement that contains what is not replaced
        // again: a with aa turns aba into aabaa.
        at = find(what, from);
    }
    out.append(*this, from, npos);
    // This text changes only after the loop, so what and replacement may be this text itself.
    assign(std::move(out));
    return count;
}

bool WideText::IsAllDigits() const {
    // An empty text is no number, so CompareByOperator compares it as text.
    if (empty()) return false;
    for (char16_t c : *this)
        if (!IsDigit(c)) return false;
    return true;
}

WideText& WideText::LowercaseAll() {
    for (auto& c : *this) c = Platform::AsciiLower(c);
    return *this;
}

WideText& WideText::UppercaseAll() {
    for (auto& c : *this) c = Platform::AsciiUpper(c);
    return *this;
}

WideText& WideText::StripLeading(char16_t c) {
    const size_t first = find_first_not_of(c);
    // Nothing but c, or an empty text.
    if (first == npos) {
        clear();
        return *this;
    }
    const size_t zero = find(u'\0', first);
    // The text is also cut at the first zero unit after the stripped part. keep is counted from
    // first, so it is still right once erase has moved the rest to the front.
    const size_t keep = (zero == npos ? size() : zero) - first;
    erase(0, first);
    resize(keep);
    return *this;
}

WideText& WideText::StripTrailing(char16_t c) {
    const size_t last = find_last_not_of(c);
    // resize takes a length and last is a place, hence the 1 added. Unlike StripLeading, this does
    // not look for a zero unit.
    if (last == npos) clear();
    else resize(last + 1);
    return *this;
}

WideText& WideText::StripBoth(char16_t c) {
    // The leading side goes first because it also cuts at a zero unit, which may uncover more of c
    // at the end: ab, two spaces and a zero first lose the zero, then the spaces.
    StripLeading(c);
    return StripTrailing(c);
}

bool WideText::CompareByOperator(const WideText& value, const WideText& op) const {
    enum Op { kEq, kIn, kLt, kLe, kGe, kGt, kNe, kNone };
    Op o = kNone;
    if (op == u"==") o = kEq;
    else if (op == u"IN") o = kIn;
    else if (op == u"<") o = kLt;
    else if (op == u"<=") o = kLe;
    else if (op == u">=") o = kGe;
    else if (op == u">") o = kGt;
    else if (op == u"!=" || op == u"<>") o = kNe;
    // An operator that is not known makes the condition false. Operators are compared exactly, so
    // a lower-case in is not known either.
    if (o == kNone) return false;

    int cmp;
    // Both sides must be digits only. 10 is then greater than 9, where as text it would come
    // before it.
    if (IsAllDigits() && value.IsAllDigits()) {
        // Numbers: compared by their digits, so no length of digits overflows.
        if (o == kIn) return false;
        cmp = CompareDigits(*this, value);
    } else {
        const std::u16string a = LowerCopy(*this);
        const std::u16string b = LowerCopy(value);
        // True when this text contains value, not the other way round; an empty value is found in
        // any text.
        if (o == kIn) return a.find(b) != npos;
        // Text order is that of the UTF-16 units after lower-casing A to Z; other letters keep
        // their case.
        cmp = a.compare(b);
    }
    switch (o) {
        case kEq: return cmp == 0;
        case kLt: return cmp < 0;
        case kLe: return cmp <= 0;
        case kGe: return cmp >= 0;
        case kGt: return cmp > 0;
        case kNe: return cmp != 0;
        default: return false;
    }
}

WideText PrependChar(char16_t c, WideText text) {
    // text is the function's own copy, so the caller's text changes only if it was moved in.
    text.insert(text.begin(), c);
    return text;
}

}  // namespace WoxLib
