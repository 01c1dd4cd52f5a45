/*
 * Checks that decoding, comparing, encoding and formatting a negative number work together on one
 * short text.
 */
#include <gtest/gtest.h>

#include "util/wide_text.h"

using WoxLib::WideText;

TEST(WideTextSmoke, Utf8RoundTrip) {
    WideText t = WideText::FromUtf8("h\xC3\xA9");
    EXPECT_EQ(t, u"h\u00E9");
    EXPECT_EQ(t.EncodeUtf8(), "h\xC3\xA9");
    EXPECT_EQ(WoxLib::FormatInt32(-1, 16), u"FFFFFFFF");
}
