// WideText: the one text type of the system, UTF-16 code units on char16_t.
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
inline constexpr int kTextToEndIfMissing = 4;
inline constexpr int kTextReplaceAll = 8;

class WideText : public std::u16string {
public:
    using std::u16string::u16string;
    WideText() = default;
    WideText(const std::u16string& s) : std::u16string(s) {}
    WideText(std::u16string&& s) : std::u16string(std::move(s)) {}
    WideText(std::u16string_view s) : std::u16string(s) {}

    static WideText ConstructFromWide(const char16_t* s);
    static WideText ConstructCopy(const WideText& s) { return s; }
    // Convenience for code: UTF-8 (or ASCII) bytes to text.
    static WideText FromUtf8(std::string_view s);

    // Encodings (1 text in, the text itself out so calls chain).
    WideText& AssignWide(const char16_t* s, size_t count = kUntilZero);
    WideText& AssignUtf8(const char* s);
    WideText& AssignUtf8Counted(const char* s, size_t count);
    WideText& AssignUtf16UnitsBE(const char16_t* s);
    WideText& AssignUtf16BE(const uint8_t* s, size_t count);
    WideText& AssignUtf16LE(const uint8_t* s, size_t count);
    WideText& AssignLocal(const char* s);
    WideText& AssignLocalCounted(const char* s, size_t count);
    WideText& AssignLatin1(const char* s);
    WideText& AssignLatin1Counted(const char* s, size_t count);
    WideText& AssignLatin2(const char* s);
    WideText& AssignLatin2Counted(const char* s, size_t count);
    WideText& AssignGuid(const Unsigned128& value);
    WideText& AssignFourCc(uint32_t code);
    WideText& AssignThreeCc(uint32_t code);

    std::string EncodeUtf8() const;
    std::string EncodeLocal() const;

    // Numbers.
    WideText& AssignInt8(int8_t v);
    WideText& AssignUInt8(uint8_t v, uint8_t radix = 10);
    WideText& AssignInt16(int16_t v);
    WideText& AssignUInt16(uint16_t v, uint8_t radix = 10);
    WideText& AssignInt32(int32_t v, uint8_t radix = 10);
    WideText& AssignUInt32(uint32_t v, uint8_t radix = 10);
    WideText& AssignInt64(int64_t v, uint8_t radix = 10);
    WideText& AssignUInt64(uint64_t v, uint8_t radix = 10);
    WideText& AssignFloat32(float v, uint8_t decimals = 3);
    WideText& AssignFloat64(double v, uint8_t decimals = 3);
    WideText& AssignFloat80(long double v, uint8_t decimals = 3);

    uint8_t ParseUInt8(uint8_t radix = 10) const;
    uint16_t ParseUInt16() const;
    int32_t ParseInt32() const;
    uint32_t ParseUInt32(uint8_t radix = 10) const;
    int64_t ParseInt64() const;
    uint64_t ParseUInt64() const;
    float ParseFloat32() const;
    double ParseFloat64() const;
    long double ParseFloat80() const;

    // Dates and durations.
    WideText& AssignDateSeconds1970(uint32_t seconds);
    WideText& AssignDateSeconds1601(uint64_t seconds);
    WideText& AssignDateMs1601(uint64_t milliseconds);
    WideText& AssignDurationMs(uint64_t milliseconds);
    WideText& AssignDateFromCText(const char* s, size_t count = kUntilZero);
    WideText& AssignDateFromParts(uint8_t year, uint8_t month, uint8_t day, uint8_t hour,
                                  uint8_t minute, uint8_t second);

    // Editing and comparison.
    WideText ExtractBetween(const WideText& begin, const WideText& end, size_t pos = 0,
                            int options = 0) const;
    size_t ReplaceText(const WideText& find, const WideText& replacement, size_t pos = 0,
                       int options = 0);
    bool IsAllDigits() const;
    WideText& LowercaseAll();
    WideText& UppercaseAll();
    WideText& StripLeading(char16_t c = u' ');
    WideText& StripTrailing(char16_t c = u' ');
    WideText& StripBoth(char16_t c = u' ');
    bool CompareByOperator(const WideText& value, const WideText& op) const;
};

WideText FormatHex16Padded(uint16_t v);
WideText FormatHex8Padded(uint8_t v);
WideText FormatUInt8(uint8_t v, uint8_t radix = 10);
WideText FormatUInt16(uint16_t v, uint8_t radix = 10);
WideText FormatUInt32(uint32_t v, uint8_t radix = 10);
WideText FormatInt32(int32_t v, uint8_t radix = 10);
WideText FormatUInt64(uint64_t v, uint8_t radix = 10);
WideText FormatInt64(int64_t v, uint8_t radix = 10);
WideText FormatFloat32(float v, uint8_t decimals = 3);
WideText FormatFloat64(double v, uint8_t decimals = 3);
int64_t RoundToInt64(double v);
WideText PrependChar(char16_t c, WideText text);

}  // namespace WoxLib

// Hash support so WideText can key unordered containers.
template <>
struct std::hash<WoxLib::WideText> {
    size_t operator()(const WoxLib::WideText& s) const noexcept {
        return std::hash<std::u16string>()(s);
    }
};
