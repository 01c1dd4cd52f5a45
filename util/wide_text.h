// WideText: the one text type of the system, UTF-16 code units on char16_t.
//
// Every field value, option, file name and message is a WideText. It is a
// std::u16string with conversions, number/date texts and small editing
// operations on top; it holds no data of its own. No operation here throws on
// bad input: malformed bytes give an empty text (or leave the text unchanged,
// for a null pointer), and no operation reads past the count it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace WoxLib {

class Unsigned128;

// A count of all ones means "up to the terminating zero".
inline constexpr size_t kUntilZero = static_cast<size_t>(-1);

// Option bits shared by ExtractBetween and ReplaceText.
inline constexpr int kTextToEndIfMissing = 4;  // a missing end marker extracts to the end
inline constexpr int kTextReplaceAll = 8;      // replace every occurrence, not just the first

// The value of a text of 1 to `longest` decimal digits and nothing else, the usual form of a
// stored number, which every integer reading reads the same (no space, sign, fraction or
// overflow to weigh); false for any other text.
inline bool ReadPlainDigits(const std::u16string& t, size_t longest, uint64_t& out) {
    if (t.empty() || t.size() > longest) return false;
    uint64_t v = 0;
    for (const char16_t c : t) {
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + static_cast<uint64_t>(c - u'0');
    }
    out = v;
    return true;
}

class WideText : public std::u16string {
public:
    using std::u16string::u16string;
    WideText() = default;
    WideText(const std::u16string& s) : std::u16string(s) {}
    WideText(std::u16string&& s) : std::u16string(std::move(s)) {}
    WideText(std::u16string_view s) : std::u16string(s) {}

    static WideText ConstructFromWide(const char16_t* s);
    static WideText ConstructCopy(const WideText& s) { return s; }
    // Convenience for code: UTF-8 (or ASCII) bytes to text; stops at a zero byte.
    static WideText FromUtf8(std::string_view s);

    // ----- Encodings -----
    // Each Assign* replaces the content and returns the text so calls chain; a
    // null pointer leaves the text unchanged. A count of kUntilZero means up to
    // the terminating zero; any other count N means the first N bytes (or
    // units), stopping earlier at a zero.

    // The first `count` units, stopping at a zero unit.
    WideText& AssignWide(const char16_t* s, size_t count = kUntilZero);
    // UTF-8: a malformed sequence empties the whole text. Overlong forms and
    // encoded surrogates are taken as units; a 4-byte sequence gives a
    // surrogate pair (or one unit when overlong; empty text beyond U+10FFFF).
    WideText& AssignUtf8(const char* s);
    WideText& AssignUtf8Counted(const char* s, size_t count);
    // Zero-terminated units stored big-endian: each unit byte-swapped.
    WideText& AssignUtf16UnitsBE(const char16_t* s);
    // UTF-16 bytes; units are copied as they are (no BOM or pair handling).
    // An odd count makes the last byte a unit of its own.
    WideText& AssignUtf16BE(const uint8_t* s, size_t count);
    WideText& AssignUtf16LE(const uint8_t* s, size_t count);
    // Local code page: UTF-8 decoded losslessly (see util/platform/text_platform.h).
    WideText& AssignLocal(const char* s);
    WideText& AssignLocalCounted(const char* s, size_t count);
    // ISO-8859-1 and ISO-8859-2: one unit per byte.
    WideText& AssignLatin1(const char* s);
    WideText& AssignLatin1Counted(const char* s, size_t count);
    WideText& AssignLatin2(const char* s);
    WideText& AssignLatin2Counted(const char* s, size_t count);
    // GUID text, e.g. 33221100-5544-7766-8899-AABBCCDDEEFF for the value whose
    // bytes from the most significant are 00 11 22 ... FF.
    WideText& AssignGuid(const Unsigned128& value);
    // Character codes, most significant byte first, ending at a zero byte;
    // "(empty)" when nothing is left.
    WideText& AssignFourCc(uint32_t code);
    WideText& AssignThreeCc(uint32_t code);  // low 24 bits

    // UTF-8 bytes up to the first zero unit. A high+low surrogate pair becomes
    // one 4-byte sequence; a lone surrogate its own 3-byte sequence.
    std::string EncodeUtf8() const;
    // Local code page bytes up to the first zero unit (lossless inverse of AssignLocal).
    std::string EncodeLocal() const;

    // ----- Numbers -----
    // Always "." and no grouping, whatever the process locale. Radix 16 and 8
    // write upper-case digits with no prefix (negative values as their
    // two's-complement pattern), radix 2 is for the unsigned types only (0 gives
    // an empty text), any other radix gives decimal.
    WideText& AssignInt8(int8_t v);
    WideText& AssignUInt8(uint8_t v, uint8_t radix = 10);
    WideText& AssignInt16(int16_t v);
    WideText& AssignUInt16(uint16_t v, uint8_t radix = 10);
    WideText& AssignInt32(int32_t v, uint8_t radix = 10);
    WideText& AssignUInt32(uint32_t v, uint8_t radix = 10);
    WideText& AssignInt64(int64_t v, uint8_t radix = 10);
    WideText& AssignUInt64(uint64_t v, uint8_t radix = 10);
    // Fixed notation with exactly `decimals` digits after the point (none and
    // no point for 0).
    WideText& AssignFloat32(float v, uint8_t decimals = 3);
    WideText& AssignFloat64(double v, uint8_t decimals = 3);
    WideText& AssignFloat80(long double v, uint8_t decimals = 3);

    // Readings: leading white space skipped, reading stops at the first
    // character that cannot continue the number, 0 when nothing is readable or
    // the value does not fit. An integer reading of a text holding "." rounds a
    // positive fraction up (at 0.5 or more; ParseInt64 only above 0.5).
    uint8_t ParseUInt8(uint8_t radix = 10) const;  // low 8 bits of a 32-bit reading
    uint16_t ParseUInt16() const;                  // low 16 bits of a 32-bit reading
    int32_t ParseInt32() const;
    uint32_t ParseUInt32(uint8_t radix = 10) const;
    int64_t ParseInt64() const;
    uint64_t ParseUInt64() const;
    float ParseFloat32() const;
    double ParseFloat64() const;
    long double ParseFloat80() const;  // read with the precision of a double

    // ----- Dates and durations -----
    // "UTC YYYY-MM-DD HH:MM:SS".
    WideText& AssignDateSeconds1970(uint32_t seconds);
    // Empty before 1970; otherwise the low 32 bits of the seconds since 1970.
    WideText& AssignDateSeconds1601(uint64_t seconds);
    // As above followed by "." and three millisecond digits.
    WideText& AssignDateMs1601(uint64_t milliseconds);
    // "HH:MM:SS.mmm", hours beyond 99 as wide as they need.
    WideText& AssignDurationMs(uint64_t milliseconds);
    // Normalises the C runtime's date text ("Www Mmm dd hh:mm:ss yyyy[\n]"),
    // ISO 8601 UTC ("YYYY-MM-DDThh:mm:ssZ") and "YYYY-MM-DD Www hh:mm:ss";
    // any other text is kept as it is (decoded from the local code page).
    WideText& AssignDateFromCText(const char* s, size_t count = kUntilZero);
    // "UTC " year "-" month ... ; a one- or two-digit year is taken as 200x / 20xx.
    WideText& AssignDateFromParts(uint8_t year, uint8_t month, uint8_t day, uint8_t hour,
                                  uint8_t minute, uint8_t second);

    // ----- Editing and comparison -----
    // The part after `begin` (searched from pos) up to `end`; empty when a
    // marker is missing, unless kTextToEndIfMissing for the end marker.
    WideText ExtractBetween(const WideText& begin, const WideText& end, size_t pos = 0,
                            int options = 0) const;
    // Replaces the first occurrence from pos (every one with kTextReplaceAll);
    // the search goes on after the inserted replacement. Returns the count.
    size_t ReplaceText(const WideText& find, const WideText& replacement, size_t pos = 0,
                       int options = 0);
    // True when not empty and every unit is 0-9.
    bool IsAllDigits() const;
    // ASCII letters only, whatever the process locale.
    WideText& LowercaseAll();
    WideText& UppercaseAll();
    // StripLeading keeps what follows the run up to its first zero unit.
    WideText& StripLeading(char16_t c = u' ');
    WideText& StripTrailing(char16_t c = u' ');
    WideText& StripBoth(char16_t c = u' ');
    // This text (left) against value by one of "==", "<", "<=", ">=", ">",
    // "!=", "<>", "IN" (exact case). Two all-digit texts compare as numbers,
    // anything else as lower-cased texts ("IN": this text contains value).
    bool CompareByOperator(const WideText& value, const WideText& op) const;
};

// Exactly 4 / 2 upper-case hexadecimal digits.
WideText FormatHex16Padded(uint16_t v);
WideText FormatHex8Padded(uint8_t v);
// New texts made by the matching Assign* member.
WideText FormatUInt8(uint8_t v, uint8_t radix = 10);
WideText FormatUInt16(uint16_t v, uint8_t radix = 10);
WideText FormatUInt32(uint32_t v, uint8_t radix = 10);
WideText FormatInt32(int32_t v, uint8_t radix = 10);
WideText FormatUInt64(uint64_t v, uint8_t radix = 10);
WideText FormatInt64(int64_t v, uint8_t radix = 10);
WideText FormatFloat32(float v, uint8_t decimals = 3);
WideText FormatFloat64(double v, uint8_t decimals = 3);
// Truncation toward zero, plus 1 when the rest is 0.5 or more (2.5 -> 3,
// -2.5 -> -2). Not-a-number gives 0; values beyond the range saturate.
int64_t RoundToInt64(double v);
// The character followed by the text.
WideText PrependChar(char16_t c, WideText text);

}  // namespace WoxLib

// Hash support so WideText can key unordered containers.
template <>
struct std::hash<WoxLib::WideText> {
    size_t operator()(const WoxLib::WideText& s) const noexcept {
        return std::hash<std::u16string>()(s);
    }
};
