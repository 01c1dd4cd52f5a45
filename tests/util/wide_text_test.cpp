// WideText: encodings, number texts and readings, dates, editing and comparison.
#include "util/wide_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "util/unsigned128.h"

using WoxLib::kTextReplaceAll;
using WoxLib::kTextToEndIfMissing;
using WoxLib::kUntilZero;
using WoxLib::WideText;

namespace {

// Bytes in a heap block of exactly their size and no terminator, so that a
// read past the count is caught by the address sanitizer.
struct ExactBytes {
    // The block holds exactly the bytes of s, embedded zeros included, and nothing marks their
    // end, so a callee has to be given size as well. An empty string still gets a one-byte block,
    // left unset, while size stays 0.
    explicit ExactBytes(const std::string& s) : size(s.size()), data(new char[s.size() ? s.size() : 1]) {
        for (size_t i = 0; i < size; ++i) data[i] = s[i];
    }
    const char* chars() const { return data.get(); }
    // The UTF-16 readers take uint8_t, so this is the same block under another pointer type. Like
    // chars(), the pointer is valid only while this object lives, because data owns the block.
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(data.get()); }
    size_t size;
    std::unique_ptr<char[]> data;
};

// Turns each byte into two digits and a space, so failing cases print readably even when they are
// not valid UTF-8. The loop variable is unsigned char because a signed one would give a negative
// index for bytes from 0x80: 0xC3 gives d[12] and d[3], "C3 ".
std::string Hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : s) {
        r += d[c >> 4];
        r += d[c & 15];
        r += ' ';
    }
    return r;
}

// Shows each unit as four hex digits, so lone surrogates and zero units stay visible in a failure
// message: 0xD83D becomes "D83D ", 0 becomes "0000 ". It relies on FormatHex16Padded, which
// GuidCharacterCodesAndHex checks on its own.
std::string Units(const std::u16string& s) {
    std::string r;
    for (char16_t c : s) r += WoxLib::FormatHex16Padded(c).EncodeUtf8() + " ";
    return r;
}

// ---------------------------------------------------------------------------
// UTF-8

TEST(WideTextUtf8, DecodesOrEmptiesWholeText) {
    // One malformed sequence empties the whole result, including what was decoded before it:
    // "ok\x80" gives an empty text, not "ok". Overlong forms and encoded surrogates are not
    // malformed here, which is where AssignUtf8 differs from AssignLocal.
    struct Case {
        std::string bytes;
        std::u16string want;
    };
    // Traced for F0 9F 98 80: the code point is 0x1F600, less 0x10000 leaves 0xF600, whose upper
    // ten bits 0x3D and lower ten bits 0x200 give the pair D83D DE00. F4 90 80 80 would be
    // 0x110000, one past the last code point, so it empties the text.
    const std::vector<Case> cases = {
        {"", u""},
        {"abc", u"abc"},
        {"A\xC3", u""},                                  // cut by the terminator: no truncated "A"
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {std::string("\xC0\x80", 2), std::u16string(1, u'\0')},  // overlong accepted
        {"\xED\xA0\x80", std::u16string(1, char16_t(0xD800))},  // encoded surrogate accepted
        {"\xEF\xBB\xBFx", u"\uFEFFx"},                  // byte-order mark kept
        {"\xF0\x9F\x98\x80", u"\U0001F600"},            // 4 bytes: one surrogate pair
        {"a\xF4\x8F\xBF\xBF", u"a\U0010FFFF"},
        {"\xF0\x80\x81\x81", u"A"},                     // overlong 4-byte form: one unit
        {"\xF4\x90\x80\x80", u""},                      // beyond U+10FFFF
        {"ok\x80", u""},                                // continuation byte as lead
        {"\xF8\x88\x80\x80\x80", u""},
        {"\xFF", u""},
        {"\xE2\x82", u""},
        {"\xE2\x82x", u""},                             // not a continuation byte
        {"\xF0\x9F\x98", u""},
    };
    for (const auto& c : cases) {
        // The text starts out filled so that an empty result proves the decoder cleared it, rather
        // than left it untouched.
        WideText t(u"previous");
        t.AssignUtf8(c.bytes.c_str());
        EXPECT_EQ(t, c.want) << Hex(c.bytes);
        // The same bytes go through both entry points. With c_str() a cut sequence runs into the
        // terminator, here it runs into the count, and both must give the same answer without
        // looking at a further byte.
        ExactBytes exact(c.bytes);
        WideText counted(u"previous");
        counted.AssignUtf8Counted(exact.chars(), exact.size);
        EXPECT_EQ(counted, c.want) << "counted " << Hex(c.bytes);
    }
}

// A null pointer means "no change" and is not the same as an empty string, which would clear the
// text. The calls on a fresh WideText() below therefore show what the bytes give, not what was
// there before.
TEST(WideTextUtf8, NullLeavesTextAndCountStopsEarly) {
    WideText t(u"abc");
    t.AssignUtf8(nullptr);
    EXPECT_EQ(t, u"abc");
    t.AssignUtf8Counted(nullptr, 3);
    EXPECT_EQ(t, u"abc");

    ExactBytes hE("h\xC3\xA9");
    // The bytes are 68 C3 A9. A count of 2 ends inside the two-byte sequence and so loses the "h"
    // as well, while a count of 1 ends cleanly before it and keeps the "h".
    EXPECT_EQ(WideText().AssignUtf8Counted(hE.chars(), 2), u"");  // sequence cut by N
    EXPECT_EQ(WideText().AssignUtf8Counted(hE.chars(), 1), u"h");
    EXPECT_EQ(WideText().AssignUtf8Counted(hE.chars(), 3), u"h\u00E9");
    // The count is an upper limit: a zero byte ends the text earlier, so "b" is not reached.
    EXPECT_EQ(WideText().AssignUtf8Counted("a\0b", 3), u"a");
    EXPECT_EQ(WideText().AssignUtf8Counted("ab", kUntilZero), u"ab");
    EXPECT_EQ(WideText::FromUtf8("h\xC3\xA9"), u"h\u00E9");
    // A default string_view has a null data pointer, and since FromUtf8 builds a new text there is
    // no old content to keep: the result is empty.
    EXPECT_EQ(WideText::FromUtf8(std::string_view()), u"");
}

TEST(WideTextUtf8, Encodes) {
    // Surrogates are joined only when a high one is directly followed by a low one. Any other
    // surrogate is written as a three-byte sequence of its own, so EncodeUtf8 loses nothing there,
    // though the bytes are not strict UTF-8. AssignUtf8 accepts them back.
    struct Case {
        std::u16string units;
        std::string want;
    };
    // A lone 0xD83D splits into the bits 1101, 100000 and 111101, which gives ED A0 BD. In D83D
    // D83D DE00 the first unit stands alone and the next two form the pair. A zero unit ends the
    // output, so "a", 0, "b" encodes as "a".
    const std::vector<Case> cases = {
        {u"\u00E9", "\xC3\xA9"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},                           // pair: one sequence
        {std::u16string{0xD83D}, "\xED\xA0\xBD"},                      // lone high
        {std::u16string{0xDE00, u'x'}, "\xED\xB8\x80x"},               // lone low
        {std::u16string{0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},  // reversed: not a pair
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xED\xA0\xBD\xF0\x9F\x98\x80"},
        {std::u16string{u'a', 0, u'b'}, "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(WideText(c.units).EncodeUtf8()), Hex(c.want)) << Units(c.units);

    // Every code point survives encode + decode.
    for (char32_t cp : {0x1u, 0x7Fu, 0x80u, 0xFFFDu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
        // Builds the UTF-16 form by hand, so the decoder is compared with something other than the
        // encoder's own idea of a pair. For 0x10FFFF the remainder is 0xFFFFF, giving DBFF DFFF.
        // Code point 0 is not in the list because a zero unit ends the encoded text.
        std::u16string s;
        if (cp >= 0x10000) {
            s = {char16_t(0xD800 + ((cp - 0x10000) >> 10)), char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))};
        } else {
            s = {char16_t(cp)};
        }
        EXPECT_EQ(WideText::FromUtf8(WideText(s).EncodeUtf8()), s) << std::hex << static_cast<uint32_t>(cp);
    }
}

// ---------------------------------------------------------------------------
// Local code page: UTF-8, lossless

TEST(WideTextLocal, DecodesInvalidBytesToEscapes) {
    // Decoding here does not fail: a byte that is not part of a strictly valid sequence becomes
    // the unit 0xDC00 plus the byte, so 0xFF becomes 0xDCFF. The rest of the text is kept, and
    // EncodeLocal can turn each such unit back into its byte.
    struct Case {
        std::string bytes;
        std::u16string want;
    };
    // Overlong forms and encoded surrogates have to be escaped byte by byte, or the mapping would
    // not be reversible. If ED B2 80 were decoded to the unit 0xDC80, EncodeLocal would write the
    // single byte 80 for it, and the original three bytes would be lost.
    const std::vector<Case> cases = {
        {"", u""},
        {"name.dv", u"name.dv"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xFF", std::u16string{0xDCFF}},
        {"a\xC3", std::u16string{u'a', 0xDCC3}},
        {"\xC0\x80", std::u16string{0xDCC0, 0xDC80}},              // overlong: escaped
        {"\xED\xA0\x80", std::u16string{0xDCED, 0xDCA0, 0xDC80}},  // surrogate: escaped
        {"\xE0\x9F\xBF", std::u16string{0xDCE0, 0xDC9F, 0xDCBF}},
        {"\xF4\x90\x80\x80", std::u16string{0xDCF4, 0xDC90, 0xDC80, 0xDC80}},
        {"\xE2\x82x", std::u16string{0xDCE2, 0xDC82, u'x'}},
    };
    for (const auto& c : cases) {
        ExactBytes exact(c.bytes);
        WideText t(u"previous");
        t.AssignLocalCounted(exact.chars(), exact.size);
        // Comparing the hex forms makes a failure show the exact units. Printed as text, escapes
        // such as 0xDCC3 would not be readable.
        EXPECT_EQ(Units(t), Units(c.want)) << Hex(c.bytes);
        EXPECT_EQ(Hex(t.EncodeLocal()), Hex(c.bytes));
        // The terminated form can share these cases because none of them holds a zero byte, where
        // it would stop early.
        EXPECT_EQ(WideText(u"x").AssignLocal(c.bytes.c_str()), c.want);
    }
    WideText t(u"abc");
    t.AssignLocal(nullptr);
    EXPECT_EQ(t, u"abc");
}

// Names that come in as arbitrary bytes must go out unchanged, so encode after decode has to be
// the identity for any string without a zero byte. Both loops start at 1 because AssignLocal would
// end the text at a zero. ASSERT stops at the first mismatch instead of printing thousands.
TEST(WideTextLocal, EveryByteStringRoundTrips) {
    // All strings of two bytes, and three-byte strings around the sequence boundaries.
    std::string s(2, '\0');
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            s[0] = char(a);
            s[1] = char(b);
            ASSERT_EQ(WideText().AssignLocal(s.c_str()).EncodeLocal(), s) << Hex(s);
        }
    }
    // These are the bytes where the validity rules change: continuation bytes span 80 to BF, and
    // E0, ED, F0 and F4 narrow what may follow them. All 23 values in each of four places make
    // 279841 strings, which covers whole four-byte sequences, cut ones and ones that start in the
    // middle of another.
    const int edges[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                         0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
    std::string t(4, '\0');
    for (int a : edges)
        for (int b : edges)
            for (int c : edges)
                for (int d : edges) {
                    t[0] = char(a), t[1] = char(b), t[2] = char(c), t[3] = char(d);
                    ASSERT_EQ(WideText().AssignLocal(t.c_str()).EncodeLocal(), t) << Hex(t);
                }
}

// Where EncodeUtf8 writes a lone 0xD800 as ED A0 80, EncodeLocal must not: those bytes would be
// read back as three escapes. The replacement character keeps the output valid, but the original
// unit cannot be recovered.
TEST(WideTextLocal, EncodesTextThatHasNoByteForm) {
    // A lone surrogate outside the escape range has no UTF-8 form: U+FFFD stands for it.
    EXPECT_EQ(Hex(WideText(std::u16string{u'a', 0xD800, u'b'}).EncodeLocal()), Hex("a\xEF\xBF\xBD" "b"));
    // 0xDC7F lies just below the escapes, which run from 0xDC80 to 0xDCFF. Bytes under 0x80 are
    // plain ASCII and need no escape, so this unit must not turn into the byte 7F.
    EXPECT_EQ(Hex(WideText(std::u16string{0xDC7F}).EncodeLocal()), Hex("\xEF\xBF\xBD"));
    EXPECT_EQ(Hex(WideText(u"\U0001F600").EncodeLocal()), Hex("\xF0\x9F\x98\x80"));
    EXPECT_EQ(WideText(std::u16string{u'a', 0, u'b'}).EncodeLocal(), "a");
    EXPECT_EQ(WideText().EncodeLocal(), "");
}

// ---------------------------------------------------------------------------
// UTF-16, Latin, codes

TEST(WideTextUtf16, DecodesBothByteOrders) {
    // The count is in bytes, not units, and a zero unit ends the text before the count is used up.
    // Units are copied without checking surrogates or removing a byte-order mark.
    struct Case {
        bool bigEndian;
        std::string bytes;
        size_t count;  // kUntilZero: bytes are given with a terminator
        std::u16string want;
    };
    using S = std::string;
    // An odd count leaves one byte for the last unit, and its place depends on the order:
    // big-endian 01 becomes 0x0100, little-endian 42 becomes 0x0042. With kUntilZero a zero byte
    // where a unit starts already ends the text, so the big-endian 00 41 is empty, although with a
    // count of 4 the same start gives "A".
    const std::vector<Case> cases = {
        {true, S("\x00\x41\x00\x42", 4), 4, u"AB"},
        {true, S("\x00\x41\x00\x42\x00", 5), kUntilZero, u""},  // the first byte is zero
        {true, S("\x12\x34\x56\x00", 4), kUntilZero, std::u16string{0x1234, 0x5600}},
        {true, S("\x00\x41\x00\x00\x00\x42", 6), 6, u"A"},
        {true, S("\x00\x41\x01", 3), 3, std::u16string{u'A', 0x0100}},  // odd: high byte alone
        {true, S("\xFE\xFF\x00\x41", 4), 4, u"\uFEFFA"},
        {true, S("\xD8\x3D", 2), 2, std::u16string{0xD83D}},  // units copied as they are
        {false, S("\x41\x00\x42\x00\x00\x00", 6), kUntilZero, u"AB"},
        {false, S("\x00\x01\x41\x00", 4), kUntilZero, u""},
        {false, S("\x41\x00\x42", 3), 3, u"AB"},  // odd: low byte alone
        {false, S("\x41\x00\x00\x00\x42\x00", 6), 6, u"A"},
        {false, S("\x41\x01\x00\x00", 4), kUntilZero, std::u16string{0x0141}},
        {false, S("", 0), 0, u""},
    };
    for (const auto& c : cases) {
        ExactBytes exact(c.bytes);
        WideText t(u"previous");
        if (c.bigEndian) t.AssignUtf16BE(exact.bytes(), c.count);
        else t.AssignUtf16LE(exact.bytes(), c.count);
        EXPECT_EQ(Units(t), Units(c.want)) << (c.bigEndian ? "BE " : "LE ") << Hex(c.bytes);
    }
    // Here the units themselves hold big-endian bytes. On a little-endian machine 0x4100 is stored
    // as 00 41, which read in big-endian order is 0x0041, "A"; likewise 0x3DD8 becomes 0xD83D. The
    // final 0 ends the text.
    const char16_t stored[] = {0x4100, 0x4200, 0x3DD8, 0};
    EXPECT_EQ(WideText().AssignUtf16UnitsBE(stored), (std::u16string{u'A', u'B', 0xD83D}));
    WideText t(u"abc");
    // Each assignment returns the text itself, so calls can be chained, and each of the three
    // ignores a null pointer even when a count is given.
    t.AssignUtf16BE(nullptr, 4).AssignUtf16LE(nullptr, 4).AssignUtf16UnitsBE(nullptr);
    EXPECT_EQ(t, u"abc");
}

TEST(WideTextLatin, MapsEveryByte) {
    // Latin-1 maps each byte to the unit of the same number, so 0x80 becomes the control character
    // U+0080 and not the euro sign that the Windows code page has there.
    EXPECT_EQ(WideText().AssignLatin1("\xE9\x80\x7F"), u"\u00E9\u0080\u007F");
    struct Case {
        unsigned char byte;
        char16_t want;
    };
    // Latin-2 agrees with Latin-1 up to 0xA0 and then departs from it in places: 0xA1 is U+0104,
    // but 0xD7 and 0xE9 keep their number. The table samples both kinds and both ends of the upper
    // range.
    const Case latin2[] = {{0x41, 0x41},   {0x9F, 0x9F},   {0xA0, 0xA0},   {0xA1, 0x0104},
                           {0xA2, 0x02D8}, {0xA3, 0x0141}, {0xB7, 0x02C7}, {0xC8, 0x010C},
                           {0xD7, 0x00D7}, {0xE9, 0x00E9}, {0xF9, 0x016F}, {0xFF, 0x02D9}};
    for (const auto& c : latin2) {
        // AssignLatin2 takes a terminated string, hence the second element. Where char is signed,
        // a byte such as 0xA1 arrives as a negative value, and the mapping must still go by its
        // unsigned value.
        const char s[2] = {char(c.byte), 0};
        EXPECT_EQ(WideText().AssignLatin2(s), std::u16string(1, c.want)) << int(c.byte);
    }
    ExactBytes exact("ab\xA1");
    EXPECT_EQ(WideText().AssignLatin2Counted(exact.chars(), 3), u"ab\u0104");
    EXPECT_EQ(WideText().AssignLatin1Counted(exact.chars(), 2), u"ab");
    EXPECT_EQ(WideText().AssignLatin1Counted("a\0b", 3), u"a");
    WideText t(u"abc");
    t.AssignLatin1(nullptr).AssignLatin2(nullptr).AssignLatin1Counted(nullptr, 1);
    EXPECT_EQ(t, u"abc");
}

TEST(WideTextCodes, GuidCharacterCodesAndHex) {
    // The first three groups are written with their bytes reversed and the last two in stored
    // order. The leading bytes 00 11 22 33 give 33221100, then 44 55 gives 5544 and 66 77 gives
    // 7766, while 88 99 and the rest stay as they are.
    EXPECT_EQ(WideText().AssignGuid(WoxLib::Unsigned128(0x0011223344556677ULL, 0x8899AABBCCDDEEFFULL)),
              u"33221100-5544-7766-8899-AABBCCDDEEFF");
    EXPECT_EQ(WideText().AssignGuid(WoxLib::Unsigned128()), u"00000000-0000-0000-0000-000000000000");

    // The flag picks AssignFourCc or AssignThreeCc. The three-character form takes the lower 24
    // bits only, so 0xFF656E67 and 0x656E67 both read "eng".
    struct Case {
        uint32_t code;
        bool four;
        std::u16string want;
    };
    // Characters come from the highest byte down, and a zero byte ends them: 0x61620063 gives "ab"
    // and drops the "c". A code that starts with a zero byte has no characters and gives
    // "(empty)". The bytes are decoded as in AssignLocal, so C3 A9 becomes one character and a
    // stray FF becomes 0xDCFF.
    const std::vector<Case> cases = {
        {0x6D703461, true, u"mp4a"},  {0, true, u"(empty)"},        {0x61620063, true, u"ab"},
        {0x00616263, true, u"(empty)"}, {0x64762020, true, u"dv  "}, {0x656E67, false, u"eng"},
        {0xFF656E67, false, u"eng"},  {0x000000, false, u"(empty)"}, {0x00C3A9, false, u"(empty)"},
        {0x41C3A942, true, u"A\u00E9B"},
        {0x41FF4242, true, std::u16string{u'A', 0xDCFF, u'B', u'B'}},
    };
    for (const auto& c : cases) {
        WideText t(u"x");
        if (c.four) t.AssignFourCc(c.code);
        else t.AssignThreeCc(c.code);
        EXPECT_EQ(t, c.want) << std::hex << c.code;
    }

    // Leading zeros fill a fixed width, two digits for the 8-bit form and four for the 16-bit
    // form, and the letters are upper-case.
    EXPECT_EQ(WoxLib::FormatHex8Padded(10), u"0A");
    EXPECT_EQ(WoxLib::FormatHex8Padded(255), u"FF");
    EXPECT_EQ(WoxLib::FormatHex16Padded(0), u"0000");
    EXPECT_EQ(WoxLib::FormatHex16Padded(0xBEEF), u"BEEF");
    EXPECT_EQ(WoxLib::FormatHex16Padded(0x00A), u"000A");
}

TEST(WideTextBasics, ConstructionAndWideCounts) {
    EXPECT_EQ(WideText::ConstructFromWide(u"abc"), u"abc");
    EXPECT_EQ(WideText::ConstructFromWide(nullptr), u"");
    // The zero sits inside the array to show that whichever comes first ends the text: a count of
    // 1 gives "a", while a count of 4 still gives "ab" and not the "c" behind the zero.
    const char16_t units[] = {u'a', u'b', 0, u'c'};
    EXPECT_EQ(WideText().AssignWide(units, 1), u"a");
    EXPECT_EQ(WideText().AssignWide(units, 4), u"ab");
    EXPECT_EQ(WideText().AssignWide(units), u"ab");
    WideText t(u"keep");
    t.AssignWide(nullptr, 3);
    EXPECT_EQ(t, u"keep");
    // The copy must have its own storage: changing its first unit may not reach the source.
    WideText copy = WideText::ConstructCopy(t);
    copy[0] = u'K';
    EXPECT_EQ(t, u"keep");
    // The hash has to equal that of the same std::u16string, so containers keyed by either type
    // agree about equal texts.
    EXPECT_EQ(std::hash<WideText>()(t), std::hash<std::u16string>()(u"keep"));
}

// ---------------------------------------------------------------------------
// Number texts

TEST(WideTextNumbers, IntegerTexts) {
    // The texts are made while the table is built, so a case stores the result and not the call.
    // That is why the loop can name a failing case only by its index.
    struct Case {
        WideText got;
        std::u16string want;
    };
    // In radix 16 and 8 a negative number shows its two's complement bits at the width of its
    // type: 32 bits make ten octal digits 7 and a leading 3, hence 37777777777. Radix 2 works for
    // unsigned types only, and there 0 gives an empty text, whereas the other radixes give "0".
    const std::vector<Case> cases = {
        {WoxLib::FormatUInt8(255, 16), u"FF"},
        {WoxLib::FormatInt32(-1, 16), u"FFFFFFFF"},
        {WoxLib::FormatInt32(-1, 10), u"-1"},
        {WoxLib::FormatInt32(-1, 8), u"37777777777"},
        {WoxLib::FormatUInt32(10, 8), u"12"},
        {WoxLib::FormatUInt32(10, 7), u"10"},  // no radix 7: decimal
        {WoxLib::FormatUInt32(255, 0), u"255"},
        {WoxLib::FormatUInt32(0xABCDEF, 16), u"ABCDEF"},
        {WideText().AssignUInt16(5, 2), u"101"},
        {WideText(u"x").AssignUInt16(0, 2), u""},  // binary 0 is empty
        {WideText().AssignUInt8(255, 2), u"11111111"},
        {WideText().AssignUInt64(uint64_t(1) << 40, 2), u"1" + std::u16string(40, u'0')},
        {WideText().AssignUInt64(UINT64_MAX, 2), std::u16string(64, u'1')},
        {WideText().AssignUInt32(UINT32_MAX, 2), std::u16string(32, u'1')},
        {WideText().AssignInt32(5, 2), u"5"},  // binary only for unsigned types
        {WideText().AssignInt64(-5, 2), u"-5"},
        {WideText().AssignInt64(INT64_MIN), u"-9223372036854775808"},
        {WideText().AssignInt64(-1, 16), u"FFFFFFFFFFFFFFFF"},
        {WideText().AssignUInt64(UINT64_MAX), u"18446744073709551615"},
        {WideText().AssignInt8(-128), u"-128"},
        {WideText().AssignInt16(-32768), u"-32768"},
        {WideText().AssignUInt16(0xBEEF, 16), u"BEEF"},
        {WideText().AssignUInt8(0, 10), u"0"},
        {WoxLib::FormatInt64(0, 16), u"0"},
        {WoxLib::FormatUInt16(65535), u"65535"},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;

    // Every radix value is safe and gives one of the three forms.
    for (int radix = 0; radix < 256; ++radix) {
        // The loop counter is an int because a uint8_t would wrap from 255 to 0 and the loop would
        // not end. The largest 64-bit value has the longest text in each radix; in octal it is a 1
        // followed by 21 sevens, since 64 is 21 times 3 plus 1.
        const WideText t = WoxLib::FormatUInt64(UINT64_MAX, static_cast<uint8_t>(radix));
        const std::u16string want = radix == 16 ? u"FFFFFFFFFFFFFFFF"
                                    : radix == 8 ? u"1777777777777777777777"
                                    : radix == 2 ? std::u16string(64, u'1')
                                                 : u"18446744073709551615";
        ASSERT_EQ(t, want) << radix;
    }
}

TEST(WideTextNumbers, FloatTexts) {
    struct Case {
        WideText got;
        std::u16string want;
    };
    // Exact halves go to the even digit, so 2.5 gives "2" and 3.5 gives "4". Without a second
    // argument there are three decimals. The sign survives rounding to zero, as in "-0.000".
    // AssignFloat80 narrows to double first, which is why 0.1L shows the digits of the double 0.1
    // from the 18th decimal on.
    const std::vector<Case> cases = {
        {WoxLib::FormatFloat64(1.0 / 3, 3), u"0.333"},
        {WoxLib::FormatFloat64(2.0, 0), u"2"},
        {WoxLib::FormatFloat32(1.5f, 2), u"1.50"},
        {WoxLib::FormatFloat64(2.0 / 3), u"0.667"},
        {WoxLib::FormatFloat64(2.5, 0), u"2"},     // exact halves: as the standard fixed output
        {WoxLib::FormatFloat64(3.5, 0), u"4"},
        {WoxLib::FormatFloat64(0.125, 2), u"0.12"},
        {WoxLib::FormatFloat64(-1.25, 1), u"-1.2"},
        {WoxLib::FormatFloat64(-0.0001, 3), u"-0.000"},
        {WoxLib::FormatFloat64(1e20, 0), u"100000000000000000000"},
        {WoxLib::FormatFloat64(29.97, 3), u"29.970"},
        {WoxLib::FormatFloat32(0.1f, 10), u"0.1000000015"},  // the float's own digits
        {WideText().AssignFloat80(1.5L, 1), u"1.5"},
        {WideText().AssignFloat80(0.1L, 20), u"0.10000000000000000555"},  // double precision
        {WoxLib::FormatFloat64(std::numeric_limits<double>::infinity(), 2), u"inf"},
        {WoxLib::FormatFloat64(-std::numeric_limits<double>::infinity(), 2), u"-inf"},
        {WoxLib::FormatFloat64(std::numeric_limits<double>::quiet_NaN(), 2), u"nan"},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;

    // The widest texts fit: every integer digit of the largest double plus 255 decimals.
    EXPECT_EQ(WoxLib::FormatFloat64(std::numeric_limits<double>::max(), 255).size(), 309u + 1 + 255);
    // With the sign this comes to 566 units. A fixed buffer inside the formatting code must hold
    // at least that many.
    EXPECT_EQ(WoxLib::FormatFloat64(-std::numeric_limits<double>::max(), 255).size(), 1u + 309 + 1 + 255);
    EXPECT_EQ(WoxLib::FormatFloat64(1.0, 255), u"1." + std::u16string(255, u'0'));
}

// The fixed form of a number is that of the standard conversion whichever way it is made:
// halves, values next to them, floats widened, negative zeros, values near 2^53 and sizes
// whose scaled value is not exact.
TEST(WideTextNumbers, FloatTextsMatchTheStandardFixedForm) {
    // The reference is std::to_chars, which rounds the exact binary value and ignores the locale.
    // It writes no terminator, so the string is built from the returned end pointer. The values
    // below need about 30 characters at most, far under the 700 provided.
    auto standard = [](double v, int decimals) {
        char buf[700];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
        return std::string(buf, r.ptr);
    };
    // 4503599627370495.5 is 2^52 - 0.5, in the last range where a double can still hold a half.
    // Numbers like 9.995 have no exact binary form and lie slightly off the half their decimal
    // text suggests, so a conversion that multiplies by a power of ten first could round them the
    // other way.
    std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 1023.5, 1023.95, 9.995, 4.0 / 3,
                                  16.0 / 9, 29.97, 23.976, 59.94, 1e15, 9007199254740991.0, 9007199254740993.0,
                                  4503599627370495.5, -4503599627370495.5, 1e-9, -1e-9, 0.0005, 0.0015, 0.0025};
    // A fixed start makes each run test the same values, so a failure can be repeated. It must not
    // be zero: the shifts and exclusive-ors in next() would then give zero for ever.
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bits = next();
        // Dropping 11 of the 64 bits leaves 53, as many as a double holds exactly, so the division
        // by 2^53 adds no rounding.
        const double unit = static_cast<double>(bits >> 11) / 9007199254740992.0;  // [0, 1)
        // The exponent runs from -20 to 43, which spreads the magnitudes from tiny fractions,
        // where most decimals round to zero, up to just below 2^43.
        const double magnitude = std::ldexp(unit, static_cast<int>(bits % 64) - 20);
        values.push_back(bits & 1 ? -magnitude : magnitude);
        values.push_back(static_cast<float>(magnitude * 1024));  // as the size companions make them
        // Multiples of 0.125 up to 24999.875 are exact in binary and produce real ties: 0.5 at no
        // decimals, 0.25 at one and 0.125 at two. Random fractions would almost never hit a tie.
        values.push_back(static_cast<double>(bits % 200000) / 8);  // exact halves and quarters
    }
    // Some 60000 values at 13 precisions make about 780000 comparisons, so ASSERT ends the test at
    // the first mismatch and the message names the value and the decimals.
    for (double v : values)
        for (int decimals = 0; decimals <= 12; ++decimals)
            ASSERT_EQ(WoxLib::FormatFloat64(v, static_cast<uint8_t>(decimals)).EncodeUtf8(), standard(v, decimals))
                << v << " with " << decimals;
}

TEST(WideTextNumbers, Readings) {
    // One signed type holds the results of all readers. Unsigned 64-bit results are cast to it, so
    // the largest of them appears as -1 in the table.
    struct Case {
        int64_t got;
        int64_t want;
    };
    auto T = [](const char16_t* s) { return WideText(s); };
    // The integer prefix is read first; if the text holds a ".", the float reading may then add
    // one. "2.5" gives 2, and the fraction 0.5 lifts it to 3, except in ParseInt64, which needs
    // more than one half. Negative numbers are not moved: "-2.7" gives -2. Narrow types keep the
    // low bits, so "300" becomes 300 - 256 = 44, but the added one stops at the maximum: "255.5"
    // stays 255.
    const std::vector<Case> cases = {
        {T(u"").ParseUInt32(), 0},
        {T(u"abc").ParseUInt32(), 0},
        {T(u"12abc").ParseUInt32(), 12},
        {T(u"ff").ParseUInt32(16), 255},
        {T(u"0xFF").ParseUInt32(16), 255},
        {T(u"0x").ParseUInt32(16), 0},
        {T(u"17").ParseUInt32(8), 15},
        {T(u"19").ParseUInt32(8), 1},
        {T(u"ff").ParseUInt32(10), 0},
        {T(u"2.5").ParseUInt32(), 3},
        {T(u"2.4").ParseUInt32(), 2},
        {T(u"2.5").ParseInt64(), 2},  // only above one half
        {T(u"2.6").ParseInt64(), 3},
        {T(u"2.5").ParseInt32(), 3},
        {static_cast<int64_t>(T(u"2.5").ParseUInt64()), 3},
        {T(u"2.5").ParseUInt16(), 3},
        {T(u"2.5").ParseUInt8(), 3},
        {T(u"-2.5").ParseInt32(), -2},
        {T(u"-2.7").ParseInt32(), -2},
        {T(u"-2.7").ParseInt64(), -2},
        {T(u"300").ParseUInt8(), 44},
        {T(u"fe").ParseUInt8(16), 254},
        {T(u"65537").ParseUInt16(), 1},
        {T(u" \t\n42 rest").ParseInt32(), 42},
        {T(u"+7").ParseInt32(), 7},
        {T(u"--7").ParseInt32(), 0},
        {T(u"- 7").ParseInt32(), 0},
        {T(u".5").ParseUInt32(), 0},        // nothing readable as an integer
        {T(u"1.5e3").ParseUInt32(), 2},     // the float reading only decides the rounding
        {T(u"12 x.9").ParseUInt32(), 12},   // the "." may stand anywhere
        {T(u"-1").ParseUInt32(), 4294967295},
        {T(u"4294967295").ParseUInt32(), 4294967295},
        {T(u"4294967296").ParseUInt32(), 0},  // does not fit: 0
        {T(u"2147483647").ParseInt32(), 2147483647},
        {T(u"2147483648").ParseInt32(), 0},
        {T(u"-2147483648").ParseInt32(), INT32_MIN},
        {T(u"-2147483649").ParseInt32(), 0},
        {T(u"9223372036854775807").ParseInt64(), INT64_MAX},
        {T(u"-9223372036854775808").ParseInt64(), INT64_MIN},
        {T(u"9223372036854775808").ParseInt64(), 0},
        {T(u"0000000000000000000000000000042").ParseInt64(), 42},
        {static_cast<int64_t>(T(u"18446744073709551615").ParseUInt64()), -1},
        {static_cast<int64_t>(T(u"18446744073709551616").ParseUInt64()), 0},
        // The rounding never wraps past the type's maximum.
        {T(u"255.5").ParseUInt8(), 255},
        {T(u"65535.9").ParseUInt16(), 65535},
        {T(u"2147483647.5").ParseInt32(), 2147483647},
        {T(u"4294967295.9").ParseUInt32(), 4294967295},
        {T(u"1,5").ParseInt32(), 1},
        {T(u"\u0661").ParseInt32(), 0},  // only ASCII digits
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;

    struct FloatCase {
        const char16_t* text;
        double want;
    };
    // The longest readable prefix counts, so "1e" is 1 and "1,5" is 1. Texts with no number, the
    // words "inf" and "nan", and values too large for a double all give 0, which means a caller
    // cannot tell these from a real zero.
    const FloatCase floats[] = {
        {u"1.5", 1.5},       {u" -2.25e2x", -225.0}, {u"+.5", 0.5},  {u"1e", 1.0},
        {u"7.", 7.0},        {u"1,5", 1.0},          {u"abc", 0.0},  {u"", 0.0},
        {u".", 0.0},         {u"inf", 0.0},          {u"nan", 0.0},  {u"-", 0.0},
        {u"1e999", 0.0},     {u"-1e999", 0.0},       {u"0x10", 0.0}, {u"123456789012345678901234567890", 1.2345678901234568e29},
    };
    for (const auto& f : floats) {
        EXPECT_EQ(WideText(f.text).ParseFloat64(), f.want) << WideText(f.text).EncodeUtf8();
        EXPECT_EQ(WideText(f.text).ParseFloat80(), static_cast<long double>(f.want));
    }
    EXPECT_EQ(T(u"0.1").ParseFloat32(), 0.1f);
    EXPECT_EQ(T(u"1e39").ParseFloat32(), 0.0f);  // beyond a float
    // This text is the largest float, so it must be accepted, while 1e39 just above is out of
    // range for a float and gives 0 even though a double could hold it.
    EXPECT_EQ(T(u"3.4028235e38").ParseFloat32(), std::numeric_limits<float>::max());
    // A very long number is read whole.
    const WideText longText(u"1." + std::u16string(500, u'0') + u"1");
    EXPECT_EQ(longText.ParseFloat64(), 1.0);
    // The 1 stands at decimal place 301 and the exponent moves it back to exactly 1. A reader that
    // stopped after a fixed number of characters would miss the digit or the exponent and give a
    // different value.
    EXPECT_EQ(WideText(u"0." + std::u16string(300, u'0') + u"1e301").ParseFloat64(), 1.0);
}

TEST(WideTextNumbers, RoundToInt64) {
    struct Case {
        double v;
        int64_t want;
    };
    // One half or more rounds up for positive values, while negative ones are cut toward zero:
    // -2.7 gives -2. Converting a double outside the 64-bit range is undefined in C++, so NaN must
    // be caught and give 0, and large values must be held at the nearest limit.
    const Case cases[] = {
        {2.5, 3},
        {2.49, 2},
        {-2.5, -2},
        {-2.7, -2},
        {0.0, 0},
        {0.5, 1},
        {1e15 + 0.5, 1000000000000001},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, INT64_MAX},
        {std::numeric_limits<double>::infinity(), INT64_MAX},
        {-1e300, INT64_MIN},
        {-9223372036854775808.0, INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(WoxLib::RoundToInt64(c.v), c.want) << c.v;
}

// The number texts ignore the process locale: a German locale keeps "." and
// no grouping, a Turkish one keeps the ASCII case mapping.
TEST(WideTextNumbers, IndependentOfProcessLocale) {
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied into a string before the locale is changed.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    bool any = false;
    // Systems spell the same locale differently, so both forms are tried. setlocale returns null
    // for one that is not installed and leaves the current one active.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "tr_TR.UTF-8", "tr_TR.utf8"}) {
        if (!std::setlocale(LC_ALL, name)) continue;
        any = true;
        // The German locale uses a decimal comma and groups thousands with dots. Code built on
        // printf or strtod would write "1,5" here and read "1,5" as 1.5, so both directions are
        // checked.
        EXPECT_EQ(WoxLib::FormatFloat64(1.5, 1), u"1.5") << name;
        EXPECT_EQ(WoxLib::FormatFloat64(1234567.25, 2), u"1234567.25") << name;
        EXPECT_EQ(WoxLib::FormatUInt32(1234567), u"1234567") << name;
        EXPECT_EQ(WideText(u"1.5").ParseFloat64(), 1.5) << name;
        EXPECT_EQ(WideText(u"1,5").ParseFloat64(), 1.0) << name;
        EXPECT_EQ(WideText(u"2.5").ParseUInt32(), 3u) << name;
        // Turkish pairs "I" with a dotless small letter and "i" with a dotted capital, so a
        // mapping that followed the locale could break the comparison of plain ASCII keywords such
        // as this one.
        EXPECT_EQ(WideText(u"--INFORM").LowercaseAll(), u"--inform") << name;
        EXPECT_EQ(WideText(u"inform").UppercaseAll(), u"INFORM") << name;
    }
    // The locale belongs to the whole process and must be put back before any skip, or later tests
    // would run under it. The loop uses EXPECT and not ASSERT, so a failed check does not leave
    // the function before this line.
    std::setlocale(LC_ALL, before.c_str());
    if (!any) GTEST_SKIP() << "no German or Turkish locale installed";
}

// ---------------------------------------------------------------------------
// Dates and durations

TEST(WideTextDates, EpochCounts) {
    struct Case {
        WideText got;
        std::u16string want;
    };
    // 1601 counts lie 11644473600 seconds ahead of 1970 ones, and anything earlier gives an empty
    // text, replacing the old "x". After the subtraction only 32 bits of the seconds remain: an
    // excess of 4294967296 + 61 counts as 61 and reads 00:01:01. The millisecond form keeps its
    // last three digits, so 61234 gives 00:01:01.234.
    const std::vector<Case> cases = {
        {WideText().AssignDateSeconds1970(0), u"UTC 1970-01-01 00:00:00"},
        {WideText().AssignDateSeconds1970(951782400), u"UTC 2000-02-29 00:00:00"},
        {WideText().AssignDateSeconds1970(1331979630), u"UTC 2012-03-17 10:20:30"},
        {WideText().AssignDateSeconds1970(4294967295u), u"UTC 2106-02-07 06:28:15"},
        {WideText(u"x").AssignDateSeconds1601(11644473599ULL), u""},
        {WideText().AssignDateSeconds1601(11644473600ULL), u"UTC 1970-01-01 00:00:00"},
        {WideText().AssignDateSeconds1601(0), u""},
        {WideText().AssignDateSeconds1601(11644473600ULL + 4294967296ULL + 61), u"UTC 1970-01-01 00:01:01"},
        {WideText().AssignDateSeconds1601(UINT64_MAX), WideText().AssignDateSeconds1970(
                                                           uint32_t(UINT64_MAX - 11644473600ULL))},
        {WideText(u"x").AssignDateMs1601(11644473599999ULL), u""},
        {WideText().AssignDateMs1601(11644473600005ULL), u"UTC 1970-01-01 00:00:00.005"},
        {WideText().AssignDateMs1601(11644473600000ULL + 61234), u"UTC 1970-01-01 00:01:01.234"},
        {WideText().AssignDateMs1601(11644473600000ULL + 1050), u"UTC 1970-01-01 00:00:01.050"},
        {WideText().AssignDateMs1601(UINT64_MAX).substr(0, 4), u"UTC "},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(WideTextDates, Durations) {
    struct Case {
        uint64_t ms;
        std::u16string want;
    };
    // 3723004 is 3600000 + 120000 + 3000 + 4, hence 01:02:03.004. Hours have at least two digits
    // and no upper limit: they do not carry into days, and 256 hours must not wrap to 0 as they
    // would in an 8-bit field.
    const Case cases[] = {
        {3723004, u"01:02:03.004"},      {0, u"00:00:00.000"},        {59999, u"00:00:59.999"},
        {60000, u"00:01:00.000"},        {3599999, u"00:59:59.999"},  {360000000, u"100:00:00.000"},
        {921600000, u"256:00:00.000"},   {45, u"00:00:00.045"},
        {UINT64_MAX, u"5124095576030:25:51.615"},
    };
    for (const auto& c : cases) EXPECT_EQ(WideText(u"x").AssignDurationMs(c.ms), c.want) << c.ms;
}

TEST(WideTextDates, FromCText) {
    struct Case {
        std::string bytes;
        size_t count;  // kUntilZero: the bytes' own size is not passed
        std::u16string want;
    };
    // Three layouts are recognised: the 24-unit C form, with or without a newline at the end, the
    // 20-unit form with "T" and "Z", which gains "UTC ", and the 23-unit form with a weekday in
    // the middle, which is dropped. Month names must match in case. A text that fits none of them
    // comes back as it was, so the result is not proof of a valid date.
    const std::vector<Case> cases = {
        {"Sun Mar 18 10:20:30 2012\n", 25, u"2012-03-18 10:20:30"},
        {"Sun Mar 18 10:20:30 2012\n", kUntilZero, u"2012-03-18 10:20:30"},
        {"Sun Mar 18 10:20:30 2012", 24, u"2012-03-18 10:20:30"},
        {"Mon Dec 31 23:59:59 1999", 24, u"1999-12-31 23:59:59"},
        {"Thu Jan  1 00:00:00 1970", 24, u"1970-01- 1 00:00:00"},  // the day is copied as it stands
        {"Sun Foo 18 10:20:30 2012", 24, u"Sun Foo 18 10:20:30 2012"},
        {"Sun mar 18 10:20:30 2012", 24, u"Sun mar 18 10:20:30 2012"},
        {"Sun Mar 18 10:20:30 2012x", 25, u"Sun Mar 18 10:20:30 2012x"},
        {"Sun Mar 18 10:20:30 2x12", 24, u"Sun Mar 18 10:20:30 2x12"},
        {"Sun Mar 18 10:20:30 20x2", 24, u"20x2-03-18 10:20:30"},  // only units 21 and 23 are tested
        {"2012-03-18T10:20:30Z", 20, u"UTC 2012-03-18 10:20:30"},
        {"2012-03-18T10:20:30Z", kUntilZero, u"UTC 2012-03-18 10:20:30"},
        {"2012-03-18 10:20:30Z", 20, u"2012-03-18 10:20:30Z"},
        {"2012-03-18T10:20:30+", 20, u"2012-03-18T10:20:30+"},
        {"2012-03-18 Sun 10:20:30", 23, u"2012-03-18 10:20:30"},
        {"2012-03-18-Sun 10:20:30", 23, u"2012-03-18-Sun 10:20:30"},
        {"2012", 4, u"2012"},
        {"2012", kUntilZero, u"2012"},
        {"2012-03-18T10:20:30Z", 4, u"2012"},  // a short count is the text itself
        {"2012-03-18T10:20:30Z", 9, u"2012-03-1"},
        {"2012-03-18T10:20:30Z", 19, u"2012-03-18T10:20:30"},
        {"", 0, u""},
        {"caf\xC3\xA9", kUntilZero, u"caf\u00E9"},
    };
    for (const auto& c : cases) {
        WideText t(u"anything before");
        if (c.count == kUntilZero) {
            t.AssignDateFromCText(c.bytes.c_str());
        } else {
            // The string is cut to the count before it is copied, so the block ends exactly where
            // the count does and a layout test that looked beyond it would be caught.
            ExactBytes exact(c.bytes.substr(0, c.count));
            t.AssignDateFromCText(exact.chars(), c.count);
        }
        EXPECT_EQ(t, c.want) << c.bytes << " / " << c.count;
    }

    // A field normalised in place from its own bytes.
    WideText field(u"2012-03-18 Sun 10:20:30");
    // The bytes are encoded into a separate string first, so the source stays intact while the
    // field is being overwritten.
    const std::string own = field.EncodeUtf8();
    field.AssignDateFromCText(own.c_str(), own.size());
    EXPECT_EQ(field, u"2012-03-18 10:20:30");
    field.AssignDateFromCText(nullptr);
    EXPECT_EQ(field, u"2012-03-18 10:20:30");
}

TEST(WideTextDates, FromParts) {
    struct Case {
        WideText got;
        std::u16string want;
    };
    // A year below 100 is taken as 20xx and padded, so 5 gives 2005; from 100 on it is written as
    // it is, so 112 gives "112". The other parts get at least two digits and are not checked:
    // month 255 and hour 24 appear unchanged.
    const std::vector<Case> cases = {
        {WideText(u"x").AssignDateFromParts(12, 3, 18, 9, 5, 0), u"UTC 2012-03-18 09:05:00"},
        {WideText().AssignDateFromParts(5, 1, 2, 3, 4, 5), u"UTC 2005-01-02 03:04:05"},
        {WideText().AssignDateFromParts(0, 0, 0, 0, 0, 0), u"UTC 2000-00-00 00:00:00"},
        {WideText().AssignDateFromParts(99, 12, 31, 23, 59, 59), u"UTC 2099-12-31 23:59:59"},
        {WideText().AssignDateFromParts(112, 1, 1, 0, 0, 0), u"UTC 112-01-01 00:00:00"},
        {WideText().AssignDateFromParts(255, 255, 99, 24, 60, 61), u"UTC 255-255-99 24:60:61"},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// ---------------------------------------------------------------------------
// Editing and comparison

TEST(WideTextEditing, ExtractBetween) {
    // The begin text is searched from pos and the end text from behind the match. The result holds
    // neither of them, and an empty result can mean "nothing between" as well as "not found".
    struct Case {
        std::u16string text, begin, end;
        size_t pos;
        int options;
        std::u16string want;
    };
    // "[x][y]" from position 1 misses the first bracket, finds the one at 3 and gives "y". An
    // empty begin matches at pos itself and an empty end takes the rest of the text.
    // kTextToEndIfMissing forgives a missing end, not a missing begin, and unrelated option bits
    // change nothing.
    const std::vector<Case> cases = {
        {u"a[b]c", u"[", u"]", 0, 0, u"b"},
        {u"a[b]c", u"[", u")", 0, 0, u""},
        {u"a[b]c", u"[", u")", 0, kTextToEndIfMissing, u"b]c"},
        {u"a[b]c", u"[", u")", 0, kTextToEndIfMissing | 1 | 16, u"b]c"},
        {u"a[b]c", u"[", u")", 0, kTextReplaceAll, u""},
        {u"a[b]c", u"[", u"", 0, 0, u"b]c"},
        {u"a[b]c", u"{", u"]", 0, kTextToEndIfMissing, u""},
        {u"a[b]c", u"", u"]", 2, 0, u"b"},
        {u"a[b]c", u"", u"", 5, 0, u""},
        {u"a[b]c", u"", u"]", 6, kTextToEndIfMissing, u""},  // beyond the text
        {u"a[b]c", u"[", u"]", 2, 0, u""},                  // begin searched from pos
        {u"[x][y]", u"[", u"]", 1, 0, u"y"},
        {u"[]", u"[", u"]", 0, 0, u""},
        {u"key=value;", u"key=", u";", 0, 0, u"value"},
        {u"", u"", u"x", 0, kTextToEndIfMissing, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideText(c.text).ExtractBetween(WideText(c.begin), WideText(c.end), c.pos, c.options), c.want)
            << WideText(c.text).EncodeUtf8() << " pos " << c.pos;
    }
    // Given as a position, kUntilZero counts as beyond the text, so nothing is found even though
    // both brackets are there.
    EXPECT_EQ(WideText(u"a[b]c").ExtractBetween(u"[", u"]", kUntilZero), u"");
}

TEST(WideTextEditing, ReplaceText) {
    // The return value is the number of replacements made, and without kTextReplaceAll it is at
    // most 1. Occurrences before pos are left alone.
    struct Case {
        std::u16string text, find, replacement;
        size_t pos;
        int options;
        size_t count;
        std::u16string want;
    };
    // The search goes on behind the inserted text, so replacing "X" by "XX" ends after two steps
    // and "aaaa" with "aa" to "a" gives "aa", not "a". An empty search text would match
    // everywhere, so it replaces nothing and returns 0.
    const std::vector<Case> cases = {
        {u"aXbXc", u"X", u"YY", 0, 0, 1, u"aYYbXc"},
        {u"aXbXc", u"X", u"YY", 0, kTextReplaceAll, 2, u"aYYbYYc"},
        {u"aXbXc", u"X", u"XX", 0, kTextReplaceAll, 2, u"aXXbXXc"},
        {u"aXbXc", u"", u"YY", 0, kTextReplaceAll, 0, u"aXbXc"},
        {u"aXbXc", u"X", u"", 0, kTextReplaceAll, 2, u"abc"},
        {u"aXbXc", u"X", u"Y", 2, 0, 1, u"aXbYc"},
        {u"aXbXc", u"X", u"Y", 2, kTextReplaceAll, 1, u"aXbYc"},
        {u"aXbXc", u"X", u"Y", 99, kTextReplaceAll, 0, u"aXbXc"},
        {u"aaaa", u"aa", u"a", 0, kTextReplaceAll, 2, u"aa"},
        {u"XXX", u"X", u"<X>", 0, kTextReplaceAll, 3, u"<X><X><X>"},
        {u"a\r\nb\r\n", u"\r\n", u" / ", 0, kTextReplaceAll, 2, u"a / b / "},
        {u"abc", u"abcd", u"x", 0, kTextReplaceAll, 0, u"abc"},
    };
    for (const auto& c : cases) {
        WideText t(c.text);
        EXPECT_EQ(t.ReplaceText(WideText(c.find), WideText(c.replacement), c.pos, c.options), c.count)
            << t.EncodeUtf8();
        EXPECT_EQ(t, c.want) << WideText(c.text).EncodeUtf8();
    }
    // Many occurrences stay quick (one pass).
    WideText big(std::u16string(200000, u'x'));
    EXPECT_EQ(big.ReplaceText(u"x", u"yz", 0, kTextReplaceAll), 200000u);
    EXPECT_EQ(big.size(), 400000u);
}

TEST(WideTextEditing, DigitsCaseAndStripping) {
    // An empty text is not a number, and a zero unit inside does not end the check.
    // CompareByOperator distinguishes numbers from texts in the same way, so digits of other
    // scripts must fail too.
    const std::pair<std::u16string, bool> digits[] = {
        {u"", false},     {u"0123", true}, {u"12a", false}, {u"-1", false},
        {u"1.5", false},  {u" 1", false},  {std::u16string{u'1', 0, u'2'}, false}, {u"\u0661", false},
    };
    for (const auto& [text, want] : digits) EXPECT_EQ(WideText(text).IsAllDigits(), want) << WideText(text).EncodeUtf8();

    EXPECT_EQ(WideText(u"Hello WORLD 09\u00C0\u0130").LowercaseAll(), u"hello world 09\u00C0\u0130");
    EXPECT_EQ(WideText(u"hello world 09\u00E0\u0131z").UppercaseAll(), u"HELLO WORLD 09\u00E0\u0131Z");
    // These four characters stand directly beside "A", "Z", "a" and "z" in ASCII. A range wrong by
    // one at either end would change one of them.
    EXPECT_EQ(WideText(u"@[`{").UppercaseAll().LowercaseAll(), u"@[`{");

    struct Case {
        int which;  // 0 leading, 1 trailing, 2 both
        char16_t c;
        std::u16string text, want;
    };
    // The two ends treat zero units differently: stripping the front also cuts the text at the
    // next zero unit, so " a", 0, "b" leaves "a", while stripping the back keeps the zero and what
    // precedes it. With 0 as the character itself, leading zeros are removed first.
    const std::vector<Case> cases = {
        {0, u'0', u"000123", u"123"},
        {0, u'0', u"000", u""},
        {0, u'0', u"", u""},
        {0, u'0', u"1000", u"1000"},
        {0, u' ', std::u16string{u' ', u'a', 0, u'b'}, u"a"},  // the rest ends at a zero unit
        {0, 0, std::u16string{0, 0, u'a'}, u"a"},
        {1, u'0', u"1.500", u"1.5"},
        {1, u'0', u"000", u""},
        {1, u'0', u"0001", u"0001"},
        {1, u' ', std::u16string{u'a', 0, u'b', u' '}, std::u16string{u'a', 0, u'b'}},
        {2, u' ', u"  x ", u"x"},
        {2, u' ', u"   ", u""},
        {2, u' ', u"a b", u"a b"},
    };
    for (const auto& c : cases) {
        WideText t(c.text);
        if (c.which == 0) t.StripLeading(c.c);
        else if (c.which == 1) t.StripTrailing(c.c);
        else t.StripBoth(c.c);
        EXPECT_EQ(t, c.want) << c.which << " " << WideText(c.text).EncodeUtf8();
    }
    // Called without an argument, StripBoth removes spaces.
    EXPECT_EQ(WideText(u"  x ").StripBoth(), u"x");

    EXPECT_EQ(WoxLib::PrependChar(u'x', u"abc"), u"xabc");
    EXPECT_EQ(WoxLib::PrependChar(u'x', WideText()), u"x");
}

TEST(WideTextEditing, CompareByOperator) {
    struct Case {
        std::u16string left, op, right;
        bool want;
    };
    // If both sides are all digits they are compared as numbers of any length with leading zeros
    // ignored, so "007" equals "7"; otherwise as lower-cased text, where "a10" is below "a9". "IN"
    // asks whether the left text contains the right one and applies to texts only. Operators must
    // match exactly: "=", "in" and "== " are unknown and give false.
    const std::vector<Case> cases = {
        {u"10", u"<", u"9", false},  // numbers
        {u"a10", u"<", u"a9", true},  // texts: the unit 1 is below 9
        {u"ABC", u"==", u"abc", true},
        {u"Hello World", u"IN", u"WORLD", true},
        {u"123", u"IN", u"2", false},  // both all digits: no containment
        {u"5", u"<>", u"5", false},
        {u"5", u"=", u"5", false},
        {u"Hello", u"in", u"ell", false},
        {u"Hello", u"IN", u"", true},
        {u"", u"IN", u"", true},
        {u"", u"IN", u"x", false},
        {u"007", u"==", u"7", true},
        {u"10", u">", u"9", true},
        {u"10", u">=", u"10", true},
        {u"10", u"<=", u"9", false},
        {u"9", u"!=", u"10", true},
        {u"99999999999999999999", u">", u"1", true},  // beyond 64 bits still numeric
        {u"99999999999999999999", u"==", u"99999999999999999998", false},
        {u"00000000000000000000000001", u"==", u"1", true},
        {u"abc", u"<", u"abcd", true},  // a prefix is smaller
        {u"abcd", u">", u"abc", true},
        {u"B", u"<", u"a", false},  // compared lower-cased
        {u"", u"<", u"a", true},
        {u"", u"==", u"", true},
        {u"1", u"==", u"1.0", false},
        {u"x", u"", u"x", false},
        {u"x", u"== ", u"x", false},
        {u"\u00C9", u"==", u"\u00E9", false},  // ASCII-only case folding
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideText(c.left).CompareByOperator(WideText(c.right), WideText(c.op)), c.want)
            << WideText(c.left).EncodeUtf8() << " " << WideText(c.op).EncodeUtf8() << " "
            << WideText(c.right).EncodeUtf8();
    }
}

// ---------------------------------------------------------------------------
// Hostile input: arbitrary bytes, counts and positions never read outside the
// buffers (run under the address sanitizer) and never crash.

TEST(WideTextHostile, ArbitraryInputStaysInBounds) {
    // The fixed seed makes a failing round repeatable. The unsigned multiplication wraps without
    // undefined behaviour, and the shift drops the low bits, which repeat quickly in this kind of
    // generator.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        const size_t n = next() % 40;
        std::string bytes(n, '\0');
        for (auto& b : bytes) {
            const uint32_t r = next();
            // About one byte in eight is zero, half have the top bit set and the others are
            // arbitrary. Evenly random bytes would rarely contain a terminator, so the paths that
            // stop early or see cut sequences would get little use.
            b = static_cast<char>((r & 7) == 0 ? 0 : (r & 1) ? 0x80 | (r >> 3) : r >> 4);
        }
        ExactBytes exact(bytes);
        WideText t;
        t.AssignUtf8Counted(exact.chars(), n);
        t.AssignLocalCounted(exact.chars(), n);
        // Decoding stops at the first zero byte, so only the part before it can come back. When
        // there is none, find returns npos and substr takes the whole string.
        const std::string prefix = bytes.substr(0, bytes.find('\0'));
        EXPECT_EQ(t.EncodeLocal(), prefix);
        t.AssignLatin2Counted(exact.chars(), n);
        t.AssignUtf16BE(exact.bytes(), n);
        t.AssignUtf16LE(exact.bytes(), n);
        t.AssignDateFromCText(exact.chars(), n);
        // The temporary string lives until the end of this statement, so the pointer stays valid
        // during the call. It holds n units, so the count does not reach past it.
        t.AssignWide(reinterpret_cast<const char16_t*>(std::u16string(bytes.begin(), bytes.end()).c_str()), n);

        WideText text(std::u16string(bytes.begin(), bytes.end()));
        // Texts here have at most 39 units while pos goes up to 49, so some rounds start searching
        // beyond the end.
        const size_t pos = next() % 50;
        (void)text.ParseUInt32(static_cast<uint8_t>(next()));
        (void)text.ParseUInt8(static_cast<uint8_t>(next()));
        (void)text.ParseInt64();
        (void)text.ParseFloat64();
        (void)text.ExtractBetween(text.substr(0, next() % 3), text.substr(n / 2, next() % 3), pos,
                                  static_cast<int>(next()));
        // Edits go to a copy, because text is still needed to cut the search string from.
        WideText edited(text);
        edited.ReplaceText(text.substr(0, next() % 3), u"ab", pos, static_cast<int>(next()));
        // Indexing an empty text is avoided by falling back to a space. Otherwise the first unit
        // itself is stripped, so there is something to remove in each round with a non-empty,
        // unedited start.
        edited.StripLeading(text.empty() ? u' ' : text[0]).StripTrailing(u'\0');
        (void)WideText::FromUtf8(edited.EncodeUtf8());
        (void)WoxLib::FormatUInt64(next(), static_cast<uint8_t>(next()));
        (void)WoxLib::FormatFloat64(static_cast<double>(next()) / 7, static_cast<uint8_t>(next()));
    }
}

}  // namespace
