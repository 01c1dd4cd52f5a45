/*
 * Checks the language, ISO 639, encoder version and summary template texts against known counts,
 * shapes and sample rows. SplitRows cuts a text into rows and cells for the lists with fixed
 * columns, while KeyText builds a map for the English list, whose values may contain the
 * separator. FindRow then gives the first row with a key, which matters for the ISO 639 lists
 * because they repeat codes. The cells SplitRows returns are views into the text passed in, so
 * that text must outlive them; KeyText makes its own copies.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tables/language_texts.h"

namespace {

using namespace LumoraLib;

using Row = std::vector<std::string_view>;

// Rows split at "\n", cells at ";", the way the configuration's loaders read them.
std::vector<Row> SplitRows(std::string_view text) {
    std::vector<Row> rows;
    size_t start = 0;
    // The test is <= so that what follows the last line end still counts as a row. A text "a\n"
    // gives two rows, the second with one empty cell, and an empty text gives one such row. The
    // loop ends because start moves to one past the size after the last row.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        Row cells;
        size_t cell = 0;
        while (true) {
            size_t semi = line.find(';', cell);
            if (semi == std::string_view::npos) {
                // Adds the rest of the line even when it is empty, so a row ending in ";" keeps
                // its last cell: "a;b;" gives three. A row thus has at least one cell, which is
                // why the tests can read r[0] directly.
                cells.push_back(line.substr(cell));
                break;
            }
            cells.push_back(line.substr(cell, semi - cell));
            cell = semi + 1;
        }
        rows.push_back(cells);
        start = end + 1;
    }
    return rows;
}

// Key to text, the text being everything after the first ";".
std::map<std::string, std::string> KeyText(std::string_view text) {
    std::map<std::string, std::string> map;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        size_t semi = line.find(';');
        if (semi != std::string_view::npos) {
            // emplace keeps the first text for a repeated key, and a line without ";" is skipped.
            // Both make the map smaller than the number of lines, which the size check on the
            // English list would reveal.
            map.emplace(std::string(line.substr(0, semi)), std::string(line.substr(semi + 1)));
        }
        start = end + 1;
    }
    return map;
}

// Returns a pointer into the caller's rows, or null if no key matches exactly. Stopping at the
// first match is part of what the ISO 639 lookups test.
const Row* FindRow(const std::vector<Row>& rows, std::string_view key) {
    for (const Row& r : rows) {
        if (!r.empty() && r[0] == key) return &r;
    }
    return nullptr;
}

TEST(LanguageTexts, EveryListIsWellFormed) {
    struct Case {
        const char* name;
        std::string_view text;
        size_t rows;
        size_t cells;  // exact cell count of every row; 0: at least two
    };
    // "1 + n" stands for a heading row followed by n entries. The English list has no exact cell
    // count, since a ";" inside a text splits it into further cells.
    const Case cases[] = {
        {"english", LanguageEnglishText(), 943, 0},
        {"iso639 short to long", Iso639ShortToLongText(), 209, 2},
        {"iso639 long to short", Iso639LongToShortText(), 209, 2},
        {"divx", DivxBuildText(), 1 + 65, 3},
        {"xvid", XvidBuildText(), 1 + 51, 3},
        {"mainconcept avc", MainConceptAvcVersionText(), 1, 3},
        {"vorbis", VorbisEncoderVersionText(), 1 + 29, 3},
        {"summary", SummaryTemplateText(), 6, 2},
    };
    for (const Case& c : cases) {
        // Adds the list's name to failures inside this pass, as the checks themselves don't say
        // which list they look at.
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.text.empty());
        // No line end after the last row, no carriage returns, no empty rows.
        EXPECT_NE(c.text.back(), '\n');
        EXPECT_EQ(c.text.find('\r'), std::string_view::npos);
        EXPECT_EQ(c.text.find("\n\n"), std::string_view::npos);
        std::vector<Row> rows = SplitRows(c.text);
        EXPECT_EQ(rows.size(), c.rows);
        std::set<std::string_view> keys;
        for (const Row& r : rows) {
            if (c.cells == 0) {
                EXPECT_GE(r.size(), 2u) << r[0];
            } else {
                EXPECT_EQ(r.size(), c.cells) << r[0];
            }
            EXPECT_FALSE(r[0].empty());
            keys.insert(r[0]);
        }
        // The ISO 639 lists repeat some pairs on purpose; every other list has unique keys.
        if (c.cells != 2 || c.rows != 209) {
            // The condition picks out the two ISO 639 lists by their shape. The summary list also
            // has two cells per row but only 6 rows, so its keys are still checked. If the ISO 639
            // row count changes, the 209 in the condition must change with the one in the cases.
            EXPECT_EQ(keys.size(), rows.size());
        }
    }
}

TEST(LanguageTexts, EnglishFamiliesAndSpotRows) {
    std::map<std::string, std::string> en = KeyText(LanguageEnglishText());
    ASSERT_EQ(en.size(), 943u);

    size_t settings = 0, units = 0, languages = 0, genres = 0, words = 0;
    for (const auto& [key, text] : en) {
        // rfind with position 0 can match only at the start, so it works as a prefix test. Two
        // spaces must be tried before one, or the settings would be counted as units. "
        // Language_ISO639" is a setting for the same reason.
        if (key.rfind("  ", 0) == 0) {
            ++settings;
        } else if (key.rfind(" ", 0) == 0) {
            ++units;
        } else if (key.rfind("Language_", 0) == 0) {
            ++languages;
        } else if (key.rfind("Genre_", 0) == 0) {
            ++genres;
        } else {
            // Takes whatever no prefix claimed, including keys such as ", " and "Tree & Text". The
            // five counts add up to 943, so a new row has to raise its family's count as well as
            // the total.
            ++words;
        }
    }
    EXPECT_EQ(settings, 10u);
    EXPECT_EQ(units, 131u);
    EXPECT_EQ(words, 461u);
    EXPECT_EQ(languages, 193u);
    EXPECT_EQ(genres, 148u);

    // Genres are numbered 000 to 147 without a gap.
    for (int i = 0; i < 148; ++i) {
        char key[16];
        // Pads to three digits, so 7 becomes "Genre_007". As the family also has exactly 148
        // members, finding all of these rules out a genre key outside the range.
        snprintf(key, sizeof key, "Genre_%03d", i);
        EXPECT_TRUE(en.count(key)) << key;
    }

    struct Spot {
        const char* key;
        const char* text;
    };
    const Spot spots[] = {
        {"BitRate", "Bit rate"},
        {"BitRate_Mode_CBR", "Constant"},
        {" Byte3", " Bytes"},
        {" GibiByte1", " GibiBytes"},  // as the text has it
        {" MBps", " MebiBytes"},
        {" warppoint0", "No warppoints"},
        {" KiB", " KiB"},
        {"  Config_Text_ColumnSize", "40"},
        {"  Config_Text_Separator", " : "},
        {"  Config_Text_NumberTag", " #"},
        {"  Config_Text_FloatSeparator", "."},
        {"  Config_Text_ThousandsSeparator", " "},
        {"  Language_ISO639", "en"},
        {"Lumora_About", "Supply very detailled information"},
        {"Alignment_Split", "Split accross interleaves"},
        {"Purchased_Date", "purchased date"},
        {"Basic_Note", "Note : for more information about this file, you must select a different view (Sheet, Tree...)"},
        {"NewVersion_Question_Content", "A new version (v%Version%) is available, would you like to download it?"},
        {", ", ", "},
        {": ", ": "},
        {"Tree & Text", "Tree & Text"},
        {"Language_More", "Language, more info"},
        {"Language_fr", "French"},
        {"Language_en-gb", "English (Great Britain)"},
        {"Language_zu", "Zulu"},
        {"Genre_000", "Blues"},
        {"Genre_141", "Christian Rock "},  // the trailing space is part of the text
        {"Genre_147", "Synthpop"},
        {"ZZ_AutomaticLanguage_Percent", "100"},
    };
    for (const Spot& s : spots) {
        auto it = en.find(s.key);
        // Stops before the iterator is dereferenced at the end of the map. The quotes in the
        // message make leading spaces in a key visible.
        ASSERT_NE(it, en.end()) << '"' << s.key << '"';
        EXPECT_EQ(it->second, s.text) << '"' << s.key << '"';
    }
    // The parts of the text the implementation chooses are present and not empty.
    for (const char* key : {"  Author_Email", "  Author_Name", "Send HeaderFile", "Shell extension", "WebSite_Url"}) {
        // operator[] inserts an empty text for a missing key, so absence fails the same check as
        // emptiness. It may change the map, which is why this comes after the size and family
        // counts.
        EXPECT_FALSE(en[key].empty()) << key;
    }
}

TEST(LanguageTexts, Iso639PairsAndTheirReverse) {
    std::vector<Row> shortToLong = SplitRows(Iso639ShortToLongText());
    std::vector<Row> longToShort = SplitRows(Iso639LongToShortText());
    ASSERT_EQ(shortToLong.size(), longToShort.size());
    // Requires the exact length and plain a to z, so an upper-case code, a space or a blank cell
    // fails.
    auto lowerLetters = [](std::string_view s, size_t n) {
        if (s.size() != n) return false;
        for (char c : s) {
            if (c < 'a' || c > 'z') return false;
        }
        return true;
    };
    for (size_t i = 0; i < shortToLong.size(); ++i) {
        ASSERT_EQ(shortToLong[i].size(), 2u);
        ASSERT_EQ(longToShort[i].size(), 2u);
        EXPECT_TRUE(lowerLetters(shortToLong[i][0], 2)) << i;
        EXPECT_TRUE(lowerLetters(shortToLong[i][1], 3)) << i;
        // Row i of one list must be row i of the other with its cells swapped. The lists therefore
        // have to be edited together and kept in the same order.
        EXPECT_EQ(longToShort[i][0], shortToLong[i][1]) << i;
        EXPECT_EQ(longToShort[i][1], shortToLong[i][0]) << i;
    }
    EXPECT_EQ(shortToLong.front()[0], "aa");
    EXPECT_EQ(shortToLong.front()[1], "aar");
    EXPECT_EQ(shortToLong.back()[0], "zu");
    EXPECT_EQ(shortToLong.back()[1], "zul");

    // The first row of a code is the one a lookup answers.
    struct Lookup {
        const std::vector<Row>* rows;
        const char* key;
        const char* value;
    };
    const Lookup lookups[] = {
        {&shortToLong, "el", "gre"}, {&shortToLong, "de", "deu"}, {&shortToLong, "sr", "scc"},
        {&shortToLong, "mo", "mol"}, {&shortToLong, "cs", "ces"}, {&longToShort, "scc", "sr"},
        {&longToShort, "srp", "sr"}, {&longToShort, "ger", "de"},
    };
    // "srp" and "scc" both lead to "sr", and since the lists mirror each other, "sr" has a row for
    // each. The answer "scc" shows that its row comes first. Likewise "de" answers "deu" although
    // "ger" also leads to "de". Moving such rows would change what a lookup returns.
    for (const Lookup& l : lookups) {
        const Row* r = FindRow(*l.rows, l.key);
        ASSERT_NE(r, nullptr) << l.key;
        EXPECT_EQ((*r)[1], l.value) << l.key;
    }

    // Four pairs are written twice.
    std::map<std::string, int> pairCount;
    // Counts whole pairs and not codes, because one code may rightly stand in several rows with
    // different partners.
    for (const Row& r : shortToLong) ++pairCount[std::string(r[0]) + ";" + std::string(r[1])];
    std::set<std::string> twice;
    for (const auto& [pair, n] : pairCount) {
        EXPECT_LE(n, 2) << pair;
        if (n == 2) twice.insert(pair);
    }
    // With these four written twice, the 209 rows hold 205 different pairs. A repeat added or
    // removed by mistake changes this set.
    EXPECT_EQ(twice, (std::set<std::string>{"bo;tib", "hr;hrv", "nd;nde", "nr;nbl"}));
}

TEST(LanguageTexts, EncoderVersionRows) {
    struct Spot {
        std::string_view text;
        const char* key;
        const char* version;
        const char* date;
    };
    const Spot spots[] = {
        {DivxBuildText(), "413", "5.0.0", "UTC 2002-03-04"},
        {DivxBuildText(), "1031", "5.1.1 (Maupiti)", "UTC 2003-11-19"},
        {DivxBuildText(), "1429", ">5.3.0, <5.9.0", ""},
        {DivxBuildText(), "696", "5.0.5 Beta(Tahanea)", "UTC 2003-01"},
        {DivxBuildText(), "2851", "6.8.5", "UTC 2009-08-20"},
        {XvidBuildText(), "1", "0.0.01", "UTC 2002-10-17"},
        {XvidBuildText(), "26", "1.0.0 RC1 (Niltze)", "UTC 2004-01-26"},
        {XvidBuildText(), "55", "1.3.0.dev55", ""},
        {MainConceptAvcVersionText(), "2.0.1889", "2.0.1889", "UTC 2006-01-11"},
        {VorbisEncoderVersionText(), "Xiphophorus libVorbis I 20010615", "1.0 RC1", "UTC 2000-16-15"},
        {VorbisEncoderVersionText(), "Xiphophorus libVorbis I 20010816 (gtune 1)", "1.0 RC2 (GTune 1)", "UTC 2001-08-16"},
        {VorbisEncoderVersionText(), "AO aoTuV b2 [20040420] (based on Xiph.Org's 1.0.1)", "Beta 2", "UTC 2004-04-20"},
        {VorbisEncoderVersionText(), "Xiph.Org/Sjeng.Org libVorbis I 20030909 (GTune 3, beta 2) EXPERIMENTAL",
         "1.0 (GTune 3 Beta 2)", "UTC 2003-09-09"},
        {VorbisEncoderVersionText(), "Xiph.Org libVorbis I 20070622", "1.2", "UTC 2007-06-22"},
    };
    for (const Spot& s : spots) {
        std::vector<Row> rows = SplitRows(s.text);
        const Row* r = FindRow(rows, s.key);
        ASSERT_NE(r, nullptr) << s.key;
        // Guards the two reads below. An entry without a date still has three cells, the last one
        // empty, as for DivX build 1429.
        ASSERT_EQ(r->size(), 3u) << s.key;
        EXPECT_EQ((*r)[1], s.version) << s.key;
        EXPECT_EQ((*r)[2], s.date) << s.key;
    }

    // "Main source" heads the DivX, Xvid and Vorbis lists only; every date is
    // "UTC yyyy", "UTC yyyy-mm" or "UTC yyyy-mm-dd", or empty.
    auto dateShapeOk = [](std::string_view d) {
        if (d.empty()) return true;
        if (d.rfind("UTC ", 0) != 0) return false;
        d.remove_prefix(4);
        if (d.size() != 4 && d.size() != 7 && d.size() != 10) return false;
        for (size_t i = 0; i < d.size(); ++i) {
            bool dash = i == 4 || i == 7;
            // The cast is needed because isdigit is undefined for negative values, which a signed
            // char can hold.
            if (dash ? d[i] != '-' : !isdigit(static_cast<unsigned char>(d[i]))) return false;
        }
        return true;
    };
    struct List {
        std::string_view text;
        bool mainSource;
    };
    const List lists[] = {{DivxBuildText(), true}, {XvidBuildText(), true},
                          {MainConceptAvcVersionText(), false}, {VorbisEncoderVersionText(), true}};
    for (const List& l : lists) {
        std::vector<Row> rows = SplitRows(l.text);
        // Compares two booleans, so it fails both when a heading is missing and when the
        // MainConcept list gains one.
        EXPECT_EQ(rows[0][0] == "Main source", l.mainSource);
        if (l.mainSource) {
            EXPECT_FALSE(rows[0][1].empty());
        }
        // Skips the heading row, whose last cell isn't held to the date shape. In the other rows
        // the version must be filled in, while the date may be empty.
        for (size_t i = l.mainSource ? 1 : 0; i < rows.size(); ++i) {
            EXPECT_FALSE(rows[i][1].empty()) << rows[i][0];
            EXPECT_TRUE(dateShapeOk(rows[i][2])) << rows[i][0] << " " << rows[i][2];
        }
    }
}

TEST(LanguageTexts, SummaryTemplates) {
    std::vector<Row> rows = SplitRows(SummaryTemplateText());
    const char* kinds[] = {"General", "Video", "Audio", "Text", "Image", "Chapters"};
    ASSERT_EQ(rows.size(), std::size(kinds));
    // Fixes the order as well as the names, and the checks below rely on it when they pick
    // templates by row number.
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], kinds[i]);
    EXPECT_EQ(FindRow(rows, "Menu"), nullptr);

    EXPECT_EQ(rows[0][1],
              "[%Format%][ (%Format_Profile%)][ (%Format_Commercial_IfAny%)]$if(%Format%,$: $)%FileSize/String%"
              "[, %Duration/String%]");
    // In the C++ literal "\\(" is one backslash and a parenthesis, so the backslash must be
    // present in the table text itself.
    EXPECT_EQ(rows[3][1], "[%Language/String%, ][%Format%][ (%Format_Commercial_IfAny%)]$if(%MuxingMode%, \\(%MuxingMode%\\))");
    EXPECT_EQ(rows[5][1], "[%Language/String%, ]%Total% chapters[, %Format%][ (%Format_Commercial_IfAny%)]");
    // The escaped parentheses of the Video and Audio templates survive.
    for (size_t i : {1u, 2u}) {
        // Position 0 makes this a test of how the template starts. The Video and Audio templates
        // share this beginning and the ending below, and differ in between.
        EXPECT_EQ(rows[i][1].rfind("[%Language/String%, ][%BitRate/String%$if(%BitRate_Nominal/String%, "
                                   "\\(%BitRate_Nominal/String%\\)), ]",
                                   0),
                  0u)
            << kinds[i];
        std::string_view tail = "$if(%Format_Settings%, \\(%Format_Settings%\\))[ (%Format_Commercial_IfAny%)]";
        // The size is compared first because the subtraction is unsigned and would wrap around for
        // a text shorter than the tail.
        EXPECT_TRUE(rows[i][1].size() > tail.size() && rows[i][1].substr(rows[i][1].size() - tail.size()) == tail)
            << kinds[i];
    }
    // Looks for the part proper to each kind, the frame rate for Video and the channels for Audio,
    // wherever it stands in the template.
    EXPECT_NE(rows[1][1].find("[$at$ %FrameRate/String%, ]"), std::string_view::npos);
    EXPECT_NE(rows[2][1].find("[%Channel(s)/String%, ]"), std::string_view::npos);
}

}  // namespace
