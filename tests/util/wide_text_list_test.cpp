/*
 * Tests two containers for separated text: WideTextList splits a text into items and joins them
 * back, and WideTextTable does the same with rows that are such lists. Tables of cases compare
 * whole results of splitting and joining, while other tests cover growth by index, searches, and
 * how settings travel with copies and assignments. The table hands its column settings on to its
 * rows, so several tests change a setting or a row and then look at the joined text. The last test
 * runs random texts through split and join to check that the two agree.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "util/wide_text_list.h"

using WoxLib::WideText;
using WoxLib::WideTextList;
using WoxLib::WideTextTable;

namespace {

// Copies out the items alone, so a comparison ignores the list's separator, quote and maximum.
std::vector<WideText> Items(const WideTextList& list) { return std::vector<WideText>(list.begin(), list.end()); }

// Adds the items one by one instead of splitting a text, so the join tests do not depend on
// splitting and an item may itself hold separators or quotes.
WideTextList ListOf(std::initializer_list<const char16_t*> items) {
    WideTextList list;
    for (const char16_t* item : items)
        list.push_back(item);
    return list;
}

}  // namespace

TEST(WideTextList, SplitCases) {
    struct Case {
        const char16_t* text;
        std::vector<WideText> items;
    };
    // A separator closes the item before it, and a text that ends there adds nothing more: "a;"
    // gives one item, ";" one empty item, and ";a" two. A doubled quote becomes a single one even
    // in an item that is not quoted. In "a"b;c the b is skipped in the separator's place, so the
    // ";" after it closes an empty item before c.
    const Case cases[] = {
        {u"a;b;c", {u"a", u"b", u"c"}},
        {u"a;;b", {u"a", u"", u"b"}},
        {u";a", {u"", u"a"}},
        {u"a;", {u"a"}},
        {u";", {u""}},
        {u"", {}},
        {u"\"x;y\";z", {u"x;y", u"z"}},
        {u"\"a\"\"b\";c", {u"a\"b", u"c"}},
        {u"a\"\"b", {u"a\"b"}},
        {u"\"abc", {u"abc"}},
        {u"\"", {u""}},
        {u"\"\"", {u""}},
        {u"\"\"\"\"", {u"\""}},  // a doubled quote inside, closed by the last
        {u"\"a\"\"", {u"a\""}},  // unclosed after a doubled quote: runs to the end
        {u"\"a\";", {u"a"}},
        {u"\"a\"", {u"a"}},
        // The text after a closing quote is passed over as if it were the separator.
        {u"\"a\"b;c", {u"a", u"", u"c"}},
        {u"\"a\"bc", {u"a", u"c"}},
        {u"\"line\r\nbreak\";2", {u"line\r\nbreak", u"2"}},
    };
    for (const Case& c : cases) {
        WideTextList list(c.text);
        EXPECT_EQ(Items(list), c.items) << "text: " << WideText(c.text).EncodeUtf8();
    }
}

TEST(WideTextList, SplitAppendsAndHonoursMaximum) {
    WideTextList list;
    list.SetMaxCount(2);
    // Items past the maximum are dropped, not gathered into the last one: c is lost.
    list.SplitText(u"a;b;c");
    EXPECT_EQ(Items(list), (std::vector<WideText>{u"a", u"b"}));
    list.SplitText(u"d");  // already full
    EXPECT_EQ(list.size(), 2u);

    WideTextList more(u"x");
    // Splitting adds to what the list already holds, so x stays in front.
    more.SplitText(u"y;z");
    EXPECT_EQ(Items(more), (std::vector<WideText>{u"x", u"y", u"z"}));
}

TEST(WideTextList, SplitWithOtherSeparatorsAndQuotes) {
    WideTextList slash;
    slash.ChangeSeparator(u" / ");
    // The separator matches only as a whole, spaces included. The slash in "a/b" is therefore
    // plain text, two separators in a row leave an empty item between c and d, and the one at the
    // end adds nothing.
    slash.SplitText(u"a/b / c /  / d / ");
    EXPECT_EQ(Items(slash), (std::vector<WideText>{u"a/b", u"c", u"", u"d"}));

    // An empty separator cannot split: the whole text is one item (and no endless loop).
    WideTextList none;
    none.ChangeSeparator(u"");
    none.SplitText(u"a;b");
    EXPECT_EQ(Items(none), (std::vector<WideText>{u"a;b"}));

    // An empty quote quotes nothing.
    WideTextList unquoted;
    unquoted.ChangeQuote(u"");
    unquoted.SplitText(u"\"a;b\"");
    // The quote marks are now ordinary characters, so the ";" between them splits.
    EXPECT_EQ(Items(unquoted), (std::vector<WideText>{u"\"a", u"b\""}));
}

TEST(WideTextList, JoinCases) {
    struct Case {
        // A list and not a text, because the separator and quote used for joining belong to the
        // list.
        WideTextList list;
        const char16_t* text;
    };
    WideTextList slash = ListOf({u"a/b", u"c"});
    slash.ChangeSeparator(u" / ");
    WideTextList slashWhole = ListOf({u"a / b", u"c"});
    slashWhole.ChangeSeparator(u" / ");
    WideTextList noQuote = ListOf({u"a;b", u"c"});
    noQuote.ChangeQuote(u"");
    // An item is quoted if it holds the list's own separator, a quote, a CR or an LF, and quotes
    // inside it are doubled. With " / " as separator, "a/b" stays bare while "a / b" is quoted. An
    // empty quote leaves nothing to protect with, so "a;b" and "c" join to a text that would split
    // into three items.
    const Case cases[] = {
        {ListOf({u"x;y", u"z"}), u"\"x;y\";z"},
        {ListOf({u"a\"b"}), u"\"a\"\"b\""},
        {ListOf({u"a\nb", u"c"}), u"\"a\nb\";c"},
        {ListOf({u"a\rb"}), u"\"a\rb\""},
        {ListOf({u"a", u""}), u"a;"},
        {ListOf({u"", u""}), u";"},
        {ListOf({u"a", u"b", u"c"}), u"a;b;c"},
        {ListOf({}), u""},
        {slash, u"a/b / c"},
        {slashWhole, u"\"a / b\" / c"},
        {noQuote, u"a;b;c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.list.JoinText(), WideText(c.text)) << "expected: " << WideText(c.text).EncodeUtf8();
}

TEST(WideTextList, JoinThenSplitRoundTrips) {
    // Each sample ends in an item that is not empty. A last empty item would join to a separator
    // at the end, which adds no item when split again.
    const std::vector<std::vector<WideText>> samples = {
        {u"plain", u"x;y", u"q\"uote", u"\"", u"\"\"", u"line\nfeed", u"cr\r\nlf", u"", u"end"},
        {u"\"starts", u"ends\"", u";", u";;"},
        {u"a", u"", u"b"},
    };
    for (const auto& items : samples) {
        WideTextList list;
        for (const WideText& item : items)
            list.push_back(item);
        WideTextList back(list.JoinText());
        EXPECT_EQ(Items(back), items) << list.JoinText().EncodeUtf8();
    }
}

TEST(WideTextList, SetItemAndAccessItemGrow) {
    WideTextList list;
    // Index 3 in an empty list first fills places 0 to 2 with empty items.
    list.SetItem(u"x", 3);
    EXPECT_EQ(Items(list), (std::vector<WideText>{u"", u"", u"", u"x"}));
    list.SetItem(u"y", 1);
    EXPECT_EQ(list[1], u"y");
    // npos does not mean "append": the text is dropped and the size stays 4.
    list.SetItem(u"z", WideTextList::npos);
    EXPECT_EQ(list.size(), 4u);

    list.SetMaxCount(1);  // growth by index does not consult the maximum
    list.AccessItem(5) = u"five";
    EXPECT_EQ(list.size(), 6u);
    EXPECT_EQ(list[5], u"five");
    EXPECT_EQ(list.AccessItem(0), u"");

    // Unreachable indexes give a scratch text and leave the list alone.
    for (size_t index : {WideTextList::npos, WideTextList::npos - 1, list.max_size()}) {
        // max_size() is the smallest index that can never be reached, since it needs one item more
        // than the list can hold.
        WideText& scratch = list.AccessItem(index);
        EXPECT_TRUE(scratch.empty());
        scratch = u"lost";
        EXPECT_EQ(list.size(), 6u);
        // What was written to the scratch text above must not reach the next caller.
        EXPECT_TRUE(list.AccessItem(index).empty());
        list.SetItem(u"lost", index);
        EXPECT_EQ(list.size(), 6u);
    }
}

TEST(WideTextList, AssignFromKeepsOwnSettingsCopyTakesAll) {
    WideTextList source(u"a;b");
    source.ChangeSeparator(u",");
    source.SetMaxCount(7);

    WideTextList target;
    target.ChangeSeparator(u"|");
    // Only the items come over; the comma and the maximum of 7 stay with the source.
    target.AssignFrom(source);
    EXPECT_EQ(target.JoinText(), u"a|b");
    EXPECT_EQ(target.MaxCount(), WideTextList::npos);

    WideTextList copy(source);
    EXPECT_EQ(copy.Separator(), u",");
    EXPECT_EQ(copy.MaxCount(), 7u);
    EXPECT_EQ(copy.JoinText(), u"a,b");

    target.AppendAll(source);
    // Appending a list to itself must read only the items it had at the start: 4 become 8, and the
    // growth must not disturb the items being copied.
    target.AppendAll(target);
    EXPECT_EQ(target.JoinText(), u"a|b|a|b|a|b|a|b");
}

// The result is the index of the first item that passes. For ">" and "<" the item stands on the
// left, so "9" with ">" asks whether 10 > 9. "==" ignores case, and IN looks for the given text
// inside the item.
TEST(WideTextList, FindMatchUsesTheComparisonOperators) {
    const WideTextList list(u"10;Alpha;beta");
    EXPECT_EQ(list.FindMatch(u"ALPHA", u"=="), 1u);
    EXPECT_EQ(list.FindMatch(u"et", u"IN"), 2u);
    EXPECT_EQ(list.FindMatch(u"9", u">"), 0u);
    EXPECT_EQ(list.FindMatch(u"9", u"<"), WideTextList::npos);  // 10 < 9 is numeric
    // A single "=" finds nothing here, although the list holds exactly this text.
    EXPECT_EQ(list.FindMatch(u"beta", u"="), WideTextList::npos);
    EXPECT_EQ(WideTextList().FindMatch(u"", u"=="), WideTextList::npos);
}

TEST(WideTextTable, SplitCases) {
    struct Case {
        const char16_t* text;
        std::vector<std::vector<WideText>> rows;
    };
    // An empty line is a row without cells, not a row with one empty cell, just as an empty text
    // splits into no items. A break at the end closes the last row and adds none, so a lone CRLF
    // is one empty row.
    const Case cases[] = {
        {u"a;b\r\nc;d", {{u"a", u"b"}, {u"c", u"d"}}},
        {u"a\nb", {{u"a"}, {u"b"}}},
        {u"a\rb", {{u"a"}, {u"b"}}},
        {u"a;\"b\r\nc\"", {{u"a", u"b\r\nc"}}},
        {u"a\r\nb\r\n", {{u"a"}, {u"b"}}},
        {u"a\r\n\r\nb", {{u"a"}, {}, {u"b"}}},
        {u"a\r\n", {{u"a"}}},
        {u"\r\n", {{}}},
        {u"", {}},
        {u"no break", {{u"no break"}}},
        // The first line break decides: with LF first, a CR is part of the cell.
        {u"a\nb\r\nc", {{u"a"}, {u"b\r"}, {u"c"}}},
        // ... but not one inside a quoted cell.
        {u"\"a\nb\";x\r\ny", {{u"a\nb", u"x"}, {u"y"}}},
        {u"\"a\rb\"\nc", {{u"a\rb"}, {u"c"}}},
        // Doubled quotes inside a quoted stretch do not close it.
        {u"\"x\"\"\ny\";z\nw", {{u"x\"\ny", u"z"}, {u"w"}}},
        // An unclosed quote runs the row to the end of the text.
        {u"a;\"b\nc", {{u"a", u"b\nc"}}},
    };
    for (const Case& c : cases) {
        WideTextTable table(c.text);
        std::vector<std::vector<WideText>> rows;
        for (const WideTextList& row : table)
            rows.push_back(Items(row));
        EXPECT_EQ(rows, c.rows) << "text: " << WideText(c.text).EncodeUtf8();
    }
}

TEST(WideTextTable, SplitKeepsRowsAndUsesColumnSettings) {
    WideTextTable table;
    // Index 0 addresses the separator between rows and index 1 the one between cells; SetMaxCount
    // counts the same way.
    table.ChangeSeparator(0, u"|");
    table.ChangeSeparator(1, u",");
    table.SetMaxCount(1, 2);
    // The "|" gives two rows, and the column maximum of 2 drops c from the first. The next call
    // adds its row as the third.
    table.SplitText(u"a,b,c|d");
    table.SplitText(u"e,f");
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(Items(table[0]), (std::vector<WideText>{u"a", u"b"}));
    EXPECT_EQ(table[2].Separator(), u",");
    EXPECT_EQ(table[2].MaxCount(), 2u);
    EXPECT_EQ(table.JoinText(), u"a,b|d|e,f");

    // An empty row separator: the whole text is one row (and no endless loop).
    WideTextTable single;
    single.ChangeSeparator(0, u"");
    single.SplitText(u"a;b\r\nc");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0][1], u"b\r\nc");
}

TEST(WideTextTable, JoinCases) {
    WideTextTable table(u"a;b\r\nc;d");
    EXPECT_EQ(table.JoinText(), u"a;b\r\nc;d");
    EXPECT_EQ(table.JoinRow(1), u"c;d");
    // Rows that do not exist join to an empty text instead of failing.
    EXPECT_EQ(table.JoinRow(2), u"");
    EXPECT_EQ(table.JoinRow(WideTextTable::npos), u"");
    EXPECT_EQ(WideTextTable().JoinText(), u"");

    // The stored row separator is used for joining, not the form a split text had.
    WideTextTable lf(u"x\ny");
    EXPECT_EQ(lf.JoinText(), u"x\r\ny");

    WideTextTable quoted;
    quoted.AccessCell(0, 0) = u"multi\nline";
    quoted.AccessCell(0, 1) = u"x";
    quoted.AccessCell(1, 0) = u"y";
    const WideText joined = quoted.JoinText();
    // The LF puts the cell in quotes although rows are separated by CRLF. Without them, splitting
    // would meet this LF first and take it for the row break.
    EXPECT_EQ(joined, u"\"multi\nline\";x\r\ny");
    WideTextTable back(joined);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0][0], u"multi\nline");
}

TEST(WideTextTable, GetCellNeverGrowsAccessCellDoes) {
    WideTextTable table(u"a;b\r\nc");
    const WideText& missing = table.GetCell(5, 0);
    EXPECT_TRUE(missing.empty());
    // Comparing addresses shows that the result is the one shared empty text and not a cell made
    // for the call. The same holds in the next check, where row 1 exists but has no second cell.
    EXPECT_EQ(&missing, &WoxLib::SharedEmptyText());
    EXPECT_EQ(&table.GetCell(1, 1), &WoxLib::SharedEmptyText());
    EXPECT_EQ(&table.GetCell(WideTextTable::npos, WideTextTable::npos), &WoxLib::SharedEmptyText());
    EXPECT_EQ(table.GetCell(0, 1), u"b");
    EXPECT_EQ(table.size(), 2u);

    // Grows in both directions: rows 2 to 5 are added, then row 5 gets two cells.
    table.AccessCell(5, 1) = u"v";
    EXPECT_EQ(table.size(), 6u);
    EXPECT_EQ(table[5].size(), 2u);
    EXPECT_EQ(table.GetCell(5, 1), u"v");
    EXPECT_EQ(table[3].Separator(), u";");  // grown rows take the column settings

    table.SetFirstCell(u"k", 7);
    EXPECT_EQ(table.size(), 8u);
    EXPECT_EQ(table.GetCell(7, 0), u"k");
    // In an existing row only the cell in column 0 changes; b stays.
    table.SetFirstCell(u"first", 0);
    EXPECT_EQ(table.JoinRow(0), u"first;b");

    // Unreachable rows: scratch row, table untouched.
    table.AccessRow(WideTextTable::npos).push_back(u"lost");
    table.AccessCell(WideTextTable::npos, 3) = u"lost";
    table.SetFirstCell(u"lost", WideTextTable::npos);
    table.SetRow(WideTextList(u"lost"), WideTextTable::npos);
    EXPECT_EQ(table.size(), 8u);
    EXPECT_TRUE(table.AccessRow(WideTextTable::npos).empty());
}

TEST(WideTextTable, AccessCellByKeyAndFindRow) {
    WideTextTable table(u"k1;a;b;c;d\r\nk2;x\r\n;empty key");
    // The key is looked up in column 0. As no row has it, a row is appended with the key in its
    // first cell and is grown to column 2, giving "new;;v". The same call below finds that row and
    // adds nothing.
    table.AccessCellByKey(u"new", 2) = u"v";
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table.JoinRow(3), u"new;;v");
    EXPECT_EQ(table.AccessCellByKey(u"new", 2), u"v");
    EXPECT_EQ(table.size(), 4u);
    EXPECT_EQ(table.AccessCellByKey(u"k1", 0), u"k1");
    // An empty key is a key like any other and finds the row that starts with ";".
    EXPECT_EQ(table.AccessCellByKey(u"", 1), u"empty key");

    EXPECT_EQ(table.FindRow(u"c", 3), 0u);
    EXPECT_EQ(table.FindRow(u"x", 1), 1u);
    // Rows 1 and 2 have only two cells, so the search must pass over them without reading column
    // 2.
    EXPECT_EQ(table.FindRow(u"v", 2), 3u);
    // Row 3 is "new;;v", the only row with an empty cell in column 1.
    EXPECT_EQ(table.FindRow(u"", 1), 3u);
    EXPECT_EQ(table.FindRow(u"empty key", 1), 2u);
    EXPECT_EQ(table.FindRow(u"zz", 0), WideTextTable::npos);
    EXPECT_EQ(table.FindRow(u"k1", WideTextTable::npos), WideTextTable::npos);
}

TEST(WideTextTable, SettingsReachRowsAndCopies) {
    WideTextTable table(u"a;b\r\nc;d;e");
    // Changes to the settings also reach rows that are already there: these were split at ";" and
    // now join with ",".
    table.ChangeSeparator(1, u",");
    table.ChangeQuote(u"'");
    EXPECT_EQ(table.JoinText(), u"a,b\r\nc,d,e");
    // The cell holds the new separator, so the join has to quote it, and with the new quote
    // character.
    table.AccessCell(0, 0) = u"x,y";
    EXPECT_EQ(table.JoinRow(0), u"'x,y',b");

    table.SetMaxCount(1, 0);  // 0: rows keep their maximum
    EXPECT_EQ(table[1].MaxCount(), WideTextList::npos);
    table.SetMaxCount(1, 2);
    EXPECT_EQ(table[1].MaxCount(), 2u);
    table.SetMaxCount(0, 1);  // stored only
    EXPECT_EQ(table.MaxCount(0), 1u);
    EXPECT_EQ(table.size(), 2u);

    // Rows handed in take the table's settings, whatever they carried.
    WideTextList foreign(u"p;q");
    foreign.ChangeSeparator(u"#");
    // The row maximum of 1 stored above does not stop rows from being appended or the table from
    // growing to five rows below.
    table.AppendRow(foreign);
    EXPECT_EQ(table.JoinRow(2), u"p,q");
    table.SetRow(foreign, 0);
    EXPECT_EQ(table.JoinRow(0), u"p,q");
    table.SetRow(foreign, 4);
    EXPECT_EQ(table.size(), 5u);
    EXPECT_EQ(table.JoinRow(4), u"p,q");
    table.AppendRowFromText(u"r,s,t");
    EXPECT_EQ(table.back().size(), 2u);  // column maximum applied

    // A copy re-applies the settings to rows changed behind the table's back.
    table[0].ChangeSeparator(u"#");
    WideTextTable copy(table);
    EXPECT_EQ(copy.JoinRow(0), u"p,q");
    EXPECT_EQ(copy.Separator(1), u",");
    EXPECT_EQ(copy.Quote(), u"'");

    WideTextTable other;
    other.AssignFrom(table);
    EXPECT_EQ(other.size(), table.size());
    EXPECT_EQ(other.JoinRow(0), u"p;q");  // rows take the target's own settings
    // Unlike AssignFrom, assignment takes the settings along and applies them to the rows, so the
    // "#" set directly on row 0 does not show.
    other = table;
    EXPECT_EQ(other.JoinRow(0), u"p,q");
}

TEST(WideTextTable, HostileTextsNeverBreak) {
    // Random texts over the special characters: splitting must terminate and stay in
    // bounds, and re-splitting the join gives the same cells (trailing empty cells and
    // rows aside: a separator at the very end adds nothing), with the default row
    // separator and with a fixed one.
    std::mt19937 random(12345);
    // Four of the seven characters are special, so even short texts often bring separators, quotes
    // and line breaks together.
    const char16_t alphabet[] = {u'a', u';', u'"', u'\r', u'\n', u'/', u' '};
    // Drops the empty cells at the end, which a round trip may lose: the items "a" and "" join to
    // "a;", which splits into "a" alone.
    auto trimmed = [](const WideTextList& row) {
        std::vector<WideText> items = Items(row);
        while (!items.empty() && items.back().empty())
            items.pop_back();
        return items;
    };
    for (int round = 0; round < 3000; ++round) {
        WideText text;
        const size_t length = random() % 24;
        for (size_t i = 0; i < length; ++i)
            text.push_back(alphabet[random() % std::size(alphabet)]);
        WideTextList list(text);
        WideTextList listAgain(list.JoinText());
        EXPECT_EQ(trimmed(listAgain), trimmed(list)) << text.EncodeUtf8();

        for (const char16_t* rowSeparator : {u"\r\n", u"\n"}) {
            WideTextTable table;
            table.ChangeSeparator(0, rowSeparator);
            table.SplitText(text);
            WideTextTable again;
            again.ChangeSeparator(0, rowSeparator);
            again.SplitText(table.JoinText());
            // A round trip may lose rows but never add any. Two LFs, for example, split into two
            // empty rows, which join to a single LF and so come back as one row.
            ASSERT_LE(again.size(), table.size()) << text.EncodeUtf8();
            for (size_t row = 0; row < table.size(); ++row) {
                const std::vector<WideText> expected = trimmed(table[row]);
                // Rows that came back must match cell by cell; rows that did not must have held
                // nothing but empty cells.
                if (row < again.size())
                    EXPECT_EQ(trimmed(again[row]), expected) << text.EncodeUtf8();
                else
                    EXPECT_TRUE(expected.empty()) << text.EncodeUtf8();
            }
        }
    }
}
