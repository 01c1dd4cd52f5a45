/*
 * Tests two maps that are filled from lines of separated text. WideTextMap holds one value per key
 * and adds a key that is looked up in vain, while WideTextListMap holds each line as a list,
 * allows several per key, and is read by item index, with or without a condition on another
 * column. Reads that find nothing in the list map return the shared empty text, which the tests
 * check by its address.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "util/wide_text_map.h"

using WoxLib::WideText;
using WoxLib::WideTextListMap;
using WoxLib::WideTextMap;

namespace {

std::vector<std::pair<WideText, WideText>> Entries(const WideTextMap& map) {
    return std::vector<std::pair<WideText, WideText>>(map.begin(), map.end());
}

}  // namespace

TEST(WideTextMap, LoadCases) {
    struct Case {
        const char16_t* text;
        std::vector<std::pair<WideText, WideText>> entries;
    };
    // A line is cut at its first ";" and the rest is the value, so "b;2;3" stores "2;3"; a line
    // without one, such as "c" or an empty line, is skipped. Lines end at LF alone, which leaves
    // the CR of a CRLF in the value. In the fourth text the last line ";" replaces "empty key"
    // with an empty value, as a later line wins.
    const Case cases[] = {
        {u"a;1\nb;2;3\nc", {{u"a", u"1"}, {u"b", u"2;3"}}},
        {u"a;1\na;9", {{u"a", u"9"}}},
        {u"a;1\r\nb;2\r\n", {{u"a", u"1\r"}, {u"b", u"2\r"}}},
        {u";empty key\nk;\n\n;", {{u"", u""}, {u"k", u""}}},
        {u"\"q;x\";y", {{u"\"q", u"x\";y"}}},  // no quoting: the first ";" decides
        {u"", {}},
        {u"\n\n\n", {}},
    };
    for (const Case& c : cases) {
        WideTextMap map;
        map.LoadText(c.text);
        EXPECT_EQ(Entries(map), c.entries) << WideText(c.text).EncodeUtf8();
    }
}

TEST(WideTextMap, LoadReplacesAndAcceptsNull) {
    WideTextMap map;
    map.LoadText(u"a;1");
    map.LoadText(WideText(u"b;2"));
    EXPECT_EQ(Entries(map), (std::vector<std::pair<WideText, WideText>>{{u"b", u"2"}}));
    // A null pointer counts as an empty text, so it clears the map.
    map.LoadText(nullptr);
    EXPECT_TRUE(map.empty());
    // This is the stored setting; loading still ends lines at LF alone.
    EXPECT_EQ(map.Separator(0), u"\r\n");
    EXPECT_EQ(map.Separator(1), u";");
    EXPECT_EQ(map.Quote(), u"");
}

TEST(WideTextMap, MissingKeyReadsAsItself) {
    WideTextMap map;
    map.LoadText(u"Duration;Length");
    EXPECT_EQ(map.Lookup(u"Duration"), u"Length");
    EXPECT_EQ(map.Lookup(u"duration"), u"duration");  // case-sensitive
    EXPECT_EQ(map.Lookup(u"x"), u"x");
    // Each failed lookup stored its key with itself as the value: "duration" and "x" joined
    // "Duration".
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(u"x"), u"x");
    // Lookup returns a reference into the map, so the assignment lasts.
    map.Lookup(u"x") = u"changed";
    EXPECT_EQ(map.Lookup(u"x"), u"changed");
    EXPECT_EQ(map.Lookup(u""), u"");
}

TEST(WideTextListMap, LoadAndGetItem) {
    WideTextListMap map;
    map.LoadText(u"k;A;B;V\nk;C;D;A\nnosemicolon\nj;\"x;y\";z\n");
    // The two "k" lines and the "j" line; the line without a semicolon makes no entry.
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.count(u"k"), 2u);
    // Entries of one key keep their load order.
    auto [first, last] = map.equal_range(u"k");
    ASSERT_NE(first, last);
    EXPECT_EQ(first->second[1], u"A");
    EXPECT_EQ(std::next(first)->second[1], u"C");

    struct Case {
        const char16_t* key;
        size_t index;
        const char16_t* expected;
    };
    // The key itself is item 0 of its list, so values start at 1. With several entries the first
    // one answers: item 1 of "k" is A, not C.
    const Case cases[] = {
        {u"k", 1, u"A"}, {u"k", 0, u"k"}, {u"k", 3, u"V"},     {u"k", 7, u""},
        {u"k", WideTextListMap::mapped_type::npos, u""},       {u"missing", 0, u""},
        {u"j", 1, u"x;y"}, {u"j", 2, u"z"}, {u"nosemicolon", 0, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.GetItem(c.key, c.index), WideText(c.expected))
            << WideText(c.key).EncodeUtf8() << " " << c.index;
    EXPECT_EQ(&map.GetItem(u"missing", 0), &WoxLib::SharedEmptyText());

    map.LoadText(nullptr);
    EXPECT_TRUE(map.empty());
}

TEST(WideTextListMap, GetItemWhereLooksAtTheFirstTwoEntriesOnly) {
    WideTextListMap map;
    map.LoadText(u"k;A;B;V\nk;C;D;A\nk;E;F;T\nj;x;y;A\nl;C;D;V\nshort;x\nshort;y;z;W");
    struct Case {
        const char16_t* key;
        size_t index;
        const char16_t* wanted;
        const char16_t* expected;
    };
    // The wanted text is compared with item 3 of an entry, and the item at the index comes from
    // the entry that matches. For "k" and A, the first entry has V there and the second has A, so
    // item 1 of the second, C, is returned. An entry too short to have an item 3 does not match
    // even an empty wanted text.
    const Case cases[] = {
        {u"k", 1, u"A", u"C"},   // second entry
        {u"k", 1, u"V", u"A"},   // first entry
        {u"k", 1, u"T", u""},    // third entry never examined
        {u"k", 4, u"V", u""},    // no item 4
        {u"k", 3, u"V", u"V"},
        {u"j", 1, u"V", u""},    // the next key's entry is not examined
        {u"j", 1, u"A", u"x"},
        {u"short", 1, u"W", u"y"},  // a two-column entry never matches, the next may
        {u"short", 1, u"", u""},
        {u"missing", 0, u"A", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.GetItemWhere(c.key, c.index, c.wanted), WideText(c.expected))
            << WideText(c.key).EncodeUtf8() << " " << c.index << " " << WideText(c.wanted).EncodeUtf8();
    EXPECT_EQ(&map.GetItemWhere(u"k", 1, u"T"), &WoxLib::SharedEmptyText());

    // Only the entry the iterator names goes; the other "k" lines stay, and the next one now
    // answers.
    map.DestroyEntry(map.find(u"k"));
    EXPECT_EQ(map.GetItem(u"k", 1), u"C");
}
