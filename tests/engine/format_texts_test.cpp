/*
 * Pins down the format table text as data, so that an accidental edit to a row shows up as a
 * failed count or cell. The tests fetch the text from FormatTableText, turn it into rows of string
 * cells with Rows, and read cells by zero-based column through Cell and rows by their first cell
 * through Find. Columns used here are 0 for the key, 3 for the kind letter, 4 for the parser name,
 * 6 for the extensions and 9 for the compression. The tests share no state and can run in any
 * order.
 */
#include "engine/tables/format_texts.h"

#include <gtest/gtest.h>

#include "tests/engine/table_text_support.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using LumoraLib::FormatTableText;

using TableTextTest::Row;

using TableTextTest::Rows;
using TableTextTest::Split;

// Returns an empty string past the end of the row, so the seven-cell "DolbyE" row can be asked for
// column 9 like the others. A missing cell and an empty one therefore look the same; only a check
// on the row's size tells them apart.
std::string Cell(const Row& row, size_t column) {
    return column < row.size() ? row[column] : std::string();
}

// Compares keys exactly, case included, and stops at the first match. The result points into the
// caller's vector, so it holds only while that vector lives unchanged. Rows must have at least one
// cell, because row[0] is read without a check.
const Row* Find(const std::vector<Row>& rows, const std::string& key) {
    for (const Row& row : rows) {
        if (row[0] == key) return &row;
    }
    return nullptr;
}

TEST(FormatTableText, ShapeOfTheText) {
    const std::string_view text = FormatTableText();
    // Has to stop the test on failure, since back() on an empty view is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    EXPECT_EQ(text.find("\n\n"), std::string_view::npos);
    for (char c : text) {
        // Where char is signed, a byte such as 0xE9 is negative and fails the lower bound; where
        // it is unsigned, it fails the upper one. The cast makes the message read 233 and not -23.
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << int(static_cast<unsigned char>(c));
    }

    const std::vector<Row> rows = Rows(text);
    ASSERT_EQ(rows.size(), 130u);
    std::set<std::string> keys;
    for (const Row& row : rows) {
        // insert reports false for a key already in the set. A repeated key would leave its later
        // row out of reach of Find.
        EXPECT_TRUE(keys.insert(row[0]).second) << "duplicate key " << row[0];
        EXPECT_FALSE(row[0].empty());
        // Only "DolbyE" stops after its extensions; every other row has all ten cells.
        EXPECT_EQ(row.size(), row[0] == "DolbyE" ? 7u : 10u) << row[0];
        EXPECT_EQ(Cell(row, 2), "") << row[0];
        EXPECT_EQ(Cell(row, 8), "") << row[0];
    }
}

TEST(FormatTableText, KindAndCompressionCounts) {
    std::map<std::string, int> kinds;
    std::map<std::string, int> compression;
    // A new map entry starts at zero, so an unexpected letter or compression word gets its own
    // entry and breaks the comparison below.
    for (const Row& row : Rows(FormatTableText())) {
        ++kinds[Cell(row, 3)];
        ++compression[Cell(row, 9)];
    }
    // These counts add up to 130, as do the three compression counts, so adding a row means
    // raising one number in both maps. "DolbyE" falls under the empty compression because it has
    // no cell 9.
    const std::map<std::string, int> expected_kinds = {
        {"M", 35}, {"V", 17}, {"A", 43}, {"I", 16}, {"C", 7}, {"T", 10}, {"O", 2}};
    EXPECT_EQ(kinds, expected_kinds);
    const std::map<std::string, int> expected_compression = {{"Lossy", 33}, {"Lossless", 29}, {"", 68}};
    EXPECT_EQ(compression, expected_compression);
}

TEST(FormatTableText, WholeRows) {
    const std::vector<Row> rows = Rows(FormatTableText());
    ASSERT_EQ(rows.size(), 130u);
    EXPECT_EQ(rows.front(), (Row{"AIFF", "", "", "M", "Riff", "Apple/SGI", "aiff aifc aif", "audio/x-aiff", "", ""}));
    EXPECT_EQ(rows.back(), (Row{"N19", "", "", "T", "N19", "", "stl", "", "", "Lossless"}));
    const Row* dv = Find(rows, "DV");
    ASSERT_NE(dv, nullptr);
    EXPECT_EQ(*dv, (Row{"DV", "", "", "M", "DvDif", "", "dv dif", "video/DV", "", "Lossy"}));
    const Row* dolby = Find(rows, "DolbyE");
    ASSERT_NE(dolby, nullptr);
    // Comparing whole vectors also fixes the cell count: trailing empty cells added to this row
    // would fail here.
    EXPECT_EQ(*dolby, (Row{"DolbyE", "", "", "A", "Aes3", "", "dde"}));
}

TEST(FormatTableText, SpotCells) {
    struct Case {
        const char* key;
        size_t column;
        const char* expected;
    };
    const Case cases[] = {
        {"Matroska", 4, "Mk"},
        {"Matroska", 6, "mkv mk3d mka mks"},
        {"ISM", 1, "Internet Streaming Media"},
        {"RKAU", 1, "RK Audio"},
        {"AVS Video", 5, "Audio Video Standart, Video part"},  // spelled as the format's own text
        {"AVS Video", 6, ""},
        {"AVS Video", 9, "Lossy"},
        {"Monkey's Audio", 6, "ape mac"},
        {"MPEG-TS", 6, "ts m2t m2s m4t m4s ts tp trp"},
        {"MPEG-4", 6, "mp4 m4v m4a m4b m4p 3gpp 3gp 3gpp2 3g2 k3g jpm jpx mqv ismv isma f4v"},
        {"E-AC-3", 6, "dd+ ec3"},
        {"TwinVQ", 5, "Transform domain Weighted INterleave Vector Quantization"},
        {"Blender", 6, "blenders"},
        {"AutoCAD", 3, "O"},
        {"JPEG 2000", 9, ""},
        {"WebM", 4, "Mkv"},
        {"DolbyE", 7, ""},
    };
    const std::vector<Row> rows = Rows(FormatTableText());
    for (const Case& c : cases) {
        const Row* row = Find(rows, c.key);
        ASSERT_NE(row, nullptr) << c.key;
        EXPECT_EQ(Cell(*row, c.column), c.expected) << c.key << " column " << c.column;
    }
    // Keys keep their case.
    EXPECT_EQ(Find(rows, "dv"), nullptr);
    // The row is found as "Matroska", so this fails to match on case alone.
    EXPECT_EQ(Find(rows, "MATROSKA"), nullptr);
}

// Works in both directions: a row's parser must be in one of the two sets, and a name in the
// created set must be used by at least one row. The sets are written out by hand, so a new parser
// name in the table has to be added here as well.
TEST(FormatTableText, ParserNamesAreKnownToTheFactoryOrLeaveItToProbing) {
    const std::set<std::string> created = {
        "7z",    "Ac3",   "Ace",   "Aes3",  "Als",    "Amr",     "Ape",   "Au",     "Avc",   "AvsV",   "Bdav",
        "Bdmv",  "Bmp",   "Cdxa",  "Dirac", "Dpg",    "Dpx",     "Dts",   "DvDif",  "Dvdv",  "Elf",    "Exr",
        "Flac",  "Flic",  "Flv",   "Gif",   "Gxf",    "Ico",     "Ism",   "Iso9660", "Ivf",  "Jpeg",   "La",
        "Lxf",   "Mk",    "Mpc",   "Mpeg4", "MpegPs", "MpegTs",  "Mpega", "Mpegv",  "Mxf",   "Mz",     "N19",
        "Ogg",   "Other", "OtherText", "Png",   "Rar",   "Riff",   "Rkau",    "Rm",    "S3m",    "Skm",   "Swf",    "Tga",
        "Tiff",  "TwinVQ", "Vc1",  "Wm",    "Wvpk",   "Y4m",     "Zip"};
    // The text subtitle formats lead to the text recogniser, which names them from their
    // lines whatever their line ends or byte-order mark.
    ASSERT_EQ(created.size(), 63u);
    const std::set<std::string> not_created = {"Adif", "Adts", "ExtendedModule", "ImpulseTracker", "Jng",
                                               "Mkv",  "Mng",  "Module",         "Nsv",            ""};
    int empty = 0;
    int no_parser = 0;
    std::set<std::string> seen;
    for (const Row& row : Rows(FormatTableText())) {
        const std::string parser = Cell(row, 4);
        seen.insert(parser);
        if (parser.empty()) ++empty;
        // The empty name is in this set too, so 33 includes the 24 rows without a parser; the
        // other 9 name one from the list. The remaining 97 rows must name a created parser.
        if (not_created.count(parser)) {
            ++no_parser;
        } else {
            EXPECT_TRUE(created.count(parser)) << row[0] << " names parser " << parser;
        }
    }
    EXPECT_EQ(empty, 24);
    EXPECT_EQ(no_parser, 33);
    for (const std::string& name : created) EXPECT_TRUE(seen.count(name)) << name << " is used by no row";
}

TEST(FormatTableText, ExtensionsLeadToTheirRows) {
    const std::vector<Row> rows = Rows(FormatTableText());
    // Collects the keys, in table order, of rows that list the extension as a whole word. The
    // expected lists below therefore depend on row order.
    auto rows_with = [&](const std::string& extension) {
        std::vector<std::string> names;
        for (const Row& row : rows) {
            for (const std::string& e : Split(Cell(row, 6), ' ')) {
                if (e == extension) {
                    names.push_back(row[0]);
                    // Lists a row once even if it were to repeat the extension.
                    break;
                }
            }
        }
        return names;
    };
    for (const char* extension : {"dv", "dif"}) {
        const std::vector<std::string> names = rows_with(extension);
        ASSERT_EQ(names, std::vector<std::string>{"DV"}) << extension;
        // Find can be dereferenced directly because the assertion above has shown that a row keyed
        // "DV" exists.
        EXPECT_EQ(Cell(*Find(rows, "DV"), 4), "DvDif");
    }
    EXPECT_EQ(rows_with("aac"), (std::vector<std::string>{"AAC", "ADIF", "ADTS"}));
    EXPECT_EQ(rows_with("bdmv"), (std::vector<std::string>{"Blu-ray Index", "Blu-ray Movie object"}));
    EXPECT_EQ(rows_with("txt").size(), 4u);
    EXPECT_TRUE(rows_with("DV").empty());
    // Extension lists are lower case words separated by single spaces.
    for (const Row& row : rows) {
        const std::string list = Cell(row, 6);
        // Two spaces in a row would put an empty word into the list when it is split.
        EXPECT_EQ(list.find("  "), std::string::npos) << row[0];
        if (!list.empty()) {
            EXPECT_NE(list.front(), ' ') << row[0];
            EXPECT_NE(list.back(), ' ') << row[0];
        }
        // Bars only A to Z; digits and signs, as in "dd+" or "3gp", are allowed.
        for (char c : list) EXPECT_FALSE(c >= 'A' && c <= 'Z') << row[0];
    }
}

}  // namespace
