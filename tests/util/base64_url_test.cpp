/*
 * Pins the exact output of the Base64 encoder and of the percent encoder and decoder with tables
 * of input and expected text. The two percent directions are not inverses: the encoder leaves "+"
 * alone, while the decoder turns it into a space.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/base64_url.h"

using namespace WoxLib;

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        std::string in, out;
    };
    // The explicit length 3 keeps the NUL bytes, which a plain literal would lose. FB EF splits
    // into 62, 62, 60, hence "++8=".
    const Case cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\0\0\0", 3), "AAAA"}, {"\xFF\xFF\xFE", "///+"}, {"\xFB\xEF", "++8="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToBase64Text(c.in), c.out);
    // 57 bytes are 19 groups of three, so 19 * 4 = 76 characters with no padding and no line
    // break.
    const std::string long57 = ToBase64Text(std::string(57, 'x'));
    EXPECT_EQ(long57.size(), 76u);
    EXPECT_EQ(long57.find_first_of("\r\n="), std::string::npos);
}

TEST(PercentCoding, Encode) {
    struct Case {
        std::string in, out;
    };
    // Bytes from 0x80 up pass through unescaped, but 0x7F does not.
    const Case cases[] = {
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {"a/b?c=d", "a/b?c=d"},
        {";/?:@&=+$,", ";/?:@&=+$,"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\x7F", "%7f"},
        {std::string("\0\x01\x1F", 3), "%00%01%1f"},
        {"<>#%\"{}|\\^[]`", "%3c%3e%23%25%22%7b%7d%7c%5c%5e%5b%5d%60"},
        {"~-_.!*'()", "~-_.!*'()"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentEncodeUrl(c.in), c.out) << c.in;
    EXPECT_EQ(FormatByteHexLower(0xAB), "ab");
    EXPECT_EQ(FormatByteHexLower(0x05), "05");
    EXPECT_EQ(PrependPercentSign("41"), "%41");
}

TEST(PercentCoding, Decode) {
    struct Case {
        const char16_t* in;
        WideText out;
    };
    // A cut-off escape is copied as it stands; a non-hex digit counts as 0, so "%%4" gives 0x04.
    const Case cases[] = {
        {u"a%20b", u"a b"},
        {u"a+b", u"a b"},
        {u"%4A", u"J"},
        {u"%4a", u"J"},
        {u"abc%", u"abc%"},
        {u"abc%4", u"abc%4"},
        {u"%", u"%"},
        {u"%zz", WideText(1, u'\0')},
        {u"%C3%A9", u"\u00C3\u00A9"},  // bytes become units, no UTF-8 decoding
        {u"%%41", u"\u00041"},  // "%%4" is the escape, "1" is copied
        {u"%2B+", u"+ "},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentDecodeUrl(c.in), c.out) << WideText(c.in).EncodeUtf8();
}
