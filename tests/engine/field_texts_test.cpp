// The built-in field definition texts: shape of every table and the rows that
// parsers, the stream store and the report builder address by index.
#include "engine/tables/field_texts.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/stream_kind.h"

namespace LumoraLib {
namespace {

using Row = std::array<std::string, 9>;

// Splits a table text the plain way: rows at "\n", cells at ";", short rows padded.
// Records the raw cell count of each row so the 6..9 rule can be checked.
struct Parsed {
    // Cells after the ninth are not stored and missing cells stay empty, so a row alone cannot
    // tell how many cells its line really had.
    std::vector<Row> rows;
    // Runs parallel to rows: entry i is the count for rows[i], including cells that were too many
    // to store.
    std::vector<size_t> cellCounts;
};

// Copies each stored cell into a std::string, so the result does not depend on the lifetime of the
// text passed in.
Parsed Parse(std::string_view text) {
    Parsed out;
    size_t start = 0;
    // The comparison includes text.size(), so a text ending in a line feed yields one more, empty
    // row, and an empty text yields one row with a single empty cell. The loop ends because the
    // last line sets start to text.size() + 1.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        // Without this replacement, end + 1 would wrap from npos to 0 and the loop would start
        // over at the first row.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        Row row;
        size_t cells = 0;
        size_t cellStart = 0;
        while (true) {
            size_t semi = line.find(';', cellStart);
            // Passing npos as the count takes the rest of the line, which is how the last cell is
            // read.
            std::string_view c = line.substr(cellStart, semi == std::string_view::npos ? std::string_view::npos
                                                                                    : semi - cellStart);
            // The guard protects the nine-element row while counting goes on. A line with ten
            // cells stores nine and reports 10, so the upper limit check can fail on it.
            if (cells < row.size()) row[cells] = std::string(c);
            ++cells;
            // The test comes after the cell is stored, so a line ending in ";" still gets its
            // last, empty cell: "a;" counts as two cells.
            if (semi == std::string_view::npos) break;
            cellStart = semi + 1;
        }
        out.rows.push_back(row);
        out.cellCounts.push_back(cells);
        start = end + 1;
    }
    return out;
}

// Parses the table anew on each call. The tests that need several rows of one kind therefore keep
// the result in a local variable.
Parsed Table(int kind) { return Parse(FieldTableText(kind)); }

// Returns the index of the first row whose name matches exactly, case included, or -1 when there
// is none. A later row with the same name would never be found, which is one reason the shape test
// demands unique names.
int FindRow(const Parsed& t, std::string_view name) {
    for (size_t i = 0; i < t.rows.size(); ++i)
        if (t.rows[i][0] == name) return static_cast<int>(i);
    return -1;
}

// The name serves twice: as the label in failure messages and as the expected fixed text of the
// kind's StreamKind row. The row count is exact, so adding or removing a table row means changing
// it here too.
struct KindInfo {
    int kind;
    const char* name;
    size_t rows;
};

// The order matters to DescriptionContinuationRows, which collects its hits while walking this
// list and compares them with a list in the same order.
constexpr KindInfo kKinds[] = {
    {Stream_General, "General", 279}, {Stream_Video, "Video", 248}, {Stream_Audio, "Audio", 217},
    {Stream_Text, "Text", 192},       {Stream_Chapters, "Chapters", 32}, {Stream_Image, "Image", 96},
    {Stream_Menu, "Menu", 73},
};

TEST(FieldTableText, OutOfRangeKindsAreEmpty) {
    // The smallest int is written as a subtraction because 2147483648 does not fit a 32-bit int.
    // Negating that literal would give a wider type, and the braced list could no longer be
    // deduced as a list of int.
    for (int kind : {-1, 7, 8, 1000, -2147483647 - 1, 2147483647}) EXPECT_TRUE(FieldTableText(kind).empty()) << kind;
}

// The shape every loader and lookup relies on.
TEST(FieldTableText, EveryTableIsWellFormed) {
    // Units are compared with their leading space, so "ms" without it would fail. "Yes" is allowed
    // because the Compilation row in General has it in its measure cell.
    const std::set<std::string> measures = {"",      " byte", " ms",      " bps", " dB",      " pixel",
                                            " fps",  " bit",  " channel", " Hz",  " frame",   " warppoint",
                                            "Yes"};
    // The empty entry admits rows without a category, including those whose line stops before the
    // ninth cell and is padded by Parse.
    const std::set<std::string> categories = {"",         "Title",     "Entity",     "Classification",
                                              "Temporal", "Spatial",   "Technical",  "Identifier",
                                              "Legal",    "Info",      "Personal"};
    for (const KindInfo& k : kKinds) {
        SCOPED_TRACE(k.name);
        std::string_view text = FieldTableText(k.kind);
        // Has to stop the test here, because calling back() on an empty view is undefined.
        ASSERT_FALSE(text.empty());
        // Rows are separated, not terminated: a trailing line feed would add an empty row.
        EXPECT_NE(text.back(), '\n');
        for (char c : text) {
            // Admits printable ASCII and the line feed. A carriage return or tab fails, and so
            // does a byte of 0x80 or above, whether char is signed (the value is negative) or
            // unsigned (the value is too large).
            ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << static_cast<int>(c);
            ASSERT_NE(c, '"');
        }
        Parsed t = Parse(text);
        // Stops at a wrong row count, since the checks by position that follow would then mostly
        // report the same shift again.
        ASSERT_EQ(t.rows.size(), k.rows);
        std::set<std::string> names;
        for (size_t i = 0; i < t.rows.size(); ++i) {
            SCOPED_TRACE(i);
            const Row& r = t.rows[i];
            // Cells 0 to 5 must be written out even when they are empty. The description, its
            // continuation and the category, cells 6 to 8, may be left off the end of a line.
            EXPECT_GE(t.cellCounts[i], 6u);
            EXPECT_LE(t.cellCounts[i], 9u);
            EXPECT_FALSE(r[0].empty());
            // insert() reports false in second when the name is already in the set, so the
            // duplicate is named at the row where it comes up again.
            EXPECT_TRUE(names.insert(r[0]).second) << "duplicate name " << r[0];
            // Options: "Y"/"N", space, "Y"/"N", type letter.
            ASSERT_EQ(r[3].size(), 4u) << r[3];
            EXPECT_TRUE(r[3][0] == 'Y' || r[3][0] == 'N');
            EXPECT_EQ(r[3][1], ' ');
            EXPECT_TRUE(r[3][2] == 'Y' || r[3][2] == 'N');
            EXPECT_NE(std::string_view("TIFN").find(r[3][3]), std::string_view::npos);
            // Compares two conditions for equality, so it works both ways: type "N" is allowed on
            // ActiveFormatDescription alone, and that row may have no other type letter.
            EXPECT_EQ(r[3][3] == 'N', r[0] == "ActiveFormatDescription") << r[0];
            EXPECT_TRUE(measures.count(r[2])) << r[0] << " measure '" << r[2] << "'";
            // Cells 4 and 5 hold no text in these tables, yet they must keep their place so that
            // the description stays in cell 6.
            EXPECT_TRUE(r[4].empty());
            EXPECT_TRUE(r[5].empty());
            EXPECT_TRUE(categories.count(r[8])) << r[0] << " category '" << r[8] << "'";
            // Fixed text: only the kind name in StreamKind and "1" in General's GeneralCount.
            std::string expectedText;
            // The expected text starts out empty and is filled for the rows with fixed text. In
            // the Video table StreamKind must hold "Video"; a GeneralCount row outside General
            // would still be expected to be empty.
            if (r[0] == "StreamKind") expectedText = k.name;
            if (k.kind == Stream_General && r[0] == "GeneralCount") expectedText = "1";
            EXPECT_EQ(r[1], expectedText) << r[0];
        }
        // Chapters has no Status row, so its StreamKind sits one place earlier than in the other
        // kinds.
        EXPECT_EQ(FindRow(t, "StreamKind"), k.kind == Stream_Chapters ? 2 : 3);
    }
}

TEST(FieldTableText, HeadRows) {
    const std::vector<std::string> head = {"Count",         "Status",      "StreamCount", "StreamKind",
                                           "StreamKind/String", "StreamKindID", "StreamKindPos", "StreamOrder",
                                           "Inform",        "ID",          "ID/String",   "UniqueID",
                                           "UniqueID/String", "MenuID",    "MenuID/String"};
    // Leaves out Status and UniqueID/String, which gives 13 names against 15 in the common list.
    // Rows after the first gap are one place lower and rows after the second are two lower: MenuID
    // is row 11 here and row 13 elsewhere.
    const std::vector<std::string> chaptersHead = {"Count",         "StreamCount", "StreamKind", "StreamKind/String",
                                                   "StreamKindID",  "StreamKindPos", "StreamOrder", "Inform",
                                                   "ID",            "ID/String",   "UniqueID",   "MenuID",
                                                   "MenuID/String"};
    for (const KindInfo& k : kKinds) {
        SCOPED_TRACE(k.name);
        Parsed t = Table(k.kind);
        const auto& expected = k.kind == Stream_Chapters ? chaptersHead : head;
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(t.rows[i][0], expected[i]) << i;
        EXPECT_EQ(FindRow(t, "StreamKindPos"), k.kind == Stream_Chapters ? 5 : 6);
    }
    Parsed chapters = Table(Stream_Chapters);
    // The two missing names must be absent from the whole Chapters table, not merely from its
    // head.
    EXPECT_EQ(FindRow(chapters, "Status"), -1);
    EXPECT_EQ(FindRow(chapters, "UniqueID/String"), -1);
    EXPECT_EQ(chapters.rows[2][1], "Chapters");
}

// Whole rows, cell by cell, where other modules address fields by index.
TEST(FieldTableText, SpotRows) {
    // The index counts rows from zero within the table of that kind. A row inserted into a table
    // moves all later ones, so the cases behind it fail even though their text is unchanged.
    struct Case {
        int kind;
        size_t index;
        Row row;
    };
    const std::string deprecated = "Deprecated, do not use in new projects";
    // Rows are written with all nine cells, including the empty ones that Parse adds to a short
    // line. A description has to match to the last character, trailing spaces and full stops
    // included.
    const Case cases[] = {
        {Stream_General, 0, {"Count", "", "", "N NI", "", "", "Number of objects available in this stream", "", ""}},
        {Stream_General, 1,
         {"Status", "", "", "N NI", "", "", "bit field (0=IsAccepted, 1=IsFilled, 2=IsUpdated, 3=IsFinished)", "", ""}},
        {Stream_General, 3, {"StreamKind", "General", "", "N NI", "", "", "Stream type name", "", ""}},
        {Stream_General, 8, {"Inform", "", "", "N NT", "", "", "Last **Inform** call", "", ""}},
        {Stream_General, 15, {"GeneralCount", "1", "", "N NI", "", "", "Number of general streams", "", ""}},
        {Stream_General, 24, {"Video_Codec_List", "", "", "N NT", "", "", deprecated, "", ""}},
        {Stream_General, 76, {"FileSize", "", " byte", "N NT", "", "", "File size in bytes", "", ""}},
        {Stream_General, 77, {"FileSize/String", "", "", "Y NT", "", "", "File size (with measure)", "", ""}},
        {Stream_General, 82, {"Duration", "", " ms", "N YI", "", "", "Play time of the stream in ms", "", ""}},
        {Stream_General, 87, {"Duration_Start", "", "", "Y YT", "", "", "", "", ""}},
        {Stream_General, 157, {"Compilation", "", "Yes", "Y YT", "", "", "iTunes compilation", "", "Title"}},
        // The description keeps its trailing space.
        {Stream_General, 188,
         {"DistributedBy", "", "", "Y YT", "", "", "Company the item is mainly distributed by ", "", "Entity"}},
        {Stream_General, 255, {"ServiceName", "", "", "Y YT", "", "", "", "", "Legal"}},
        {Stream_General, 259, {"ServiceProviderr/Url", "", "", "Y YT", "", "", "", "", "Legal"}},
        {Stream_General, 278, {"EPG_Positions_End", "", "", "N NI", "", "", "", "", ""}},

        {Stream_Video, 0, {"Count", "", "", "N NI", "", "", "Number of objects available in this stream", "", ""}},
        {Stream_Video, 3, {"StreamKind", "Video", "", "N NI", "", "", "Stream type name", "", ""}},
        {Stream_Video, 114, {"Width", "", " pixel", "N YI", "", "", "Width (aperture size if present) in pixel", "", ""}},
        {Stream_Video, 120,
         {"Height", "", " pixel", "N YI", "", "", "Height (aperture size if present) in pixel", "", ""}},
        {Stream_Video, 143, {"FrameRate", "", " fps", "N YF", "", "", "Frames per second", "", ""}},
        {Stream_Video, 155, {"Standard", "", "", "Y NT", "", "", "NTSC or PAL", "", ""}},
        {Stream_Video, 172,
         {"Bits-(Pixel*Frame)", "", "", "Y YF", "", "", "bits/(Pixel*Frame) (like Gordian Knot)", "", ""}},
        {Stream_Video, 225,
         {"Encoded_Application", "", "", "Y YT", "", "",
          "Software. Identifies the name of the software package used to create the file, such as Microsoft "
          "WaveEdit.",
          "", "Technical"}},
        {Stream_Video, 247,
         {"BufferSize", "", "", "N YT", "", "", "Defines the size of the buffer needed to decode the sequence.", "",
          ""}},

        {Stream_Audio, 3, {"StreamKind", "Audio", "", "N NI", "", "", "Stream type name", "", ""}},
        {Stream_Audio, 63, {"Duration", "", " ms", "N YI", "", "", "Play time of the stream", "", ""}},
        {Stream_Audio, 95, {"BitRate", "", " bps", "N YF", "", "", "Bit rate in bps", "", ""}},
        {Stream_Audio, 105, {"Channel(s)", "", " channel", "N YF", "", "", "Number of channels", "", ""}},
        {Stream_Audio, 110, {"SamplingRate", "", " Hz", "N YF", "", "", "Sampling rate", "", ""}},
        {Stream_Audio, 120, {"BitDepth", "", " bit", "N YI", "", "", "Resolution in bits (8, 16, 20, 24)", "", ""}},
        {Stream_Audio, 216, {"Encryption", "", "", "Y YT", "", "", "", "", ""}},

        {Stream_Text, 0, {"Count", "", "", "N NI", "", "", "Count of objects available in this stream", "", ""}},
        {Stream_Text, 82, {"Width", "", " pixel", "N YI", "", "", "Width", "", ""}},
        {Stream_Text, 84, {"Height", "", " pixel", "N YI", "", "", "Height", "", ""}},
        {Stream_Text, 191, {"Encryption", "", "", "Y YT", "", "", "", "", ""}},

        {Stream_Chapters, 0, {"Count", "", "", "N NI", "", "", "Count of objects available in this stream", "", ""}},
        {Stream_Chapters, 2, {"StreamKind", "Chapters", "", "N NI", "", "", "Stream type name", "", ""}},
        {Stream_Chapters, 31,
         {"Forced/String", "", "", "Y NT", "", "",
          "Set if that track should be used if no language found matches the user preference.", "", ""}},

        {Stream_Image, 38, {"Width", "", " pixel", "N YI", "", "", "Width (aperture size if present) in pixel", "", ""}},
        {Stream_Image, 44,
         {"Height", "", " pixel", "N YI", "", "", "Height (aperture size if present) in pixel", "", ""}},
        {Stream_Image, 93,
         {"Encoded_Date", "", "", "Y YT", "", "", "The time that the encoding of this item was completed began.", "",
          "Temporal"}},
        {Stream_Image, 95, {"Encryption", "", "", "Y YT", "", "", "", "", ""}},

        {Stream_Menu, 3, {"StreamKind", "Menu", "", "N NI", "", "", "Stream type name", "", ""}},
        {Stream_Menu, 65, {"ServiceProviderr/Url", "", "", "Y YT", "", "", "", "", "Legal"}},
        {Stream_Menu, 72,
         {"Chapters_Pos_End", "", "", "N NI", "", "",
          "Used by third-party developers to know about the end of the chapters list (this position excluded)", "",
          ""}},
    };
    for (const Case& c : cases) {
        Parsed t = Table(c.kind);
        // Ends the test before the row is read, since the index comes from the case list and not
        // from the table.
        ASSERT_LT(c.index, t.rows.size());
        for (size_t col = 0; col < 9; ++col)
            EXPECT_EQ(t.rows[c.index][col], c.row[col]) << "kind " << c.kind << " row " << c.index << " col " << col;
    }
}

TEST(FieldTableText, NameSearches) {
    struct Case {
        int kind;
        const char* name;
        int index;
    };
    // These cases go from name to index, the opposite direction to SpotRows. A result of -1 means
    // the exact spelling is not in the table: "ServiceProviderr/Url" is found in Menu at row 65,
    // while the form with a single "r" is not found.
    const Case cases[] = {
        {Stream_Video, "Width", 114},         {Stream_Video, "Height", 120},      {Stream_Video, "FrameRate", 143},
        {Stream_Video, "Standard", 155},      {Stream_Audio, "Duration", 63},     {Stream_Audio, "BitRate", 95},
        {Stream_Audio, "Channel(s)", 105},    {Stream_Audio, "SamplingRate", 110}, {Stream_Audio, "BitDepth", 120},
        {Stream_Image, "Width", 38},          {Stream_Image, "Height", 44},       {Stream_Text, "Width", 82},
        {Stream_Text, "Height", 84},          {Stream_Menu, "ServiceProviderr/Url", 65},
        {Stream_Menu, "ServiceProvider/Url", -1},
        // Names are compared with their case.
        {Stream_Video, "width", -1},          {Stream_General, "FileSize", 76},   {Stream_General, "GeneralCount", 15},
    };
    for (const Case& c : cases) EXPECT_EQ(FindRow(Table(c.kind), c.name), c.index) << c.kind << " " << c.name;
}

// Exactly the nine time-code rows carry a description continuation, split at the ";" of "SS;FF".
TEST(FieldTableText, DescriptionContinuationRows) {
    // Sorted by the order of kKinds and then by ascending row, because that is the order in which
    // the loop below finds them and vectors compare element by element.
    const std::vector<std::pair<int, size_t>> expected = {
        {Stream_Video, 76},  {Stream_Video, 178}, {Stream_Video, 187}, {Stream_Audio, 130}, {Stream_Audio, 139},
        {Stream_Text, 44},   {Stream_Text, 114},  {Stream_Text, 123},  {Stream_Menu, 46},
    };
    std::vector<std::pair<int, size_t>> found;
    for (const KindInfo& k : kKinds) {
        Parsed t = Table(k.kind);
        for (size_t i = 0; i < t.rows.size(); ++i) {
            const Row& r = t.rows[i];
            // Cell 7 is filled when the description itself contains a ";", so a non-empty cell
            // here is what marks a continuation row.
            if (r[7].empty()) continue;
            found.emplace_back(k.kind, i);
            SCOPED_TRACE(std::string(k.name) + " " + r[0]);
            // "/String4" is eight characters long. The subtraction relies on the name being at
            // least that long, since an unsigned size would otherwise wrap.
            EXPECT_EQ(r[0].substr(r[0].size() - 8), "/String4");
            // The description ends in "(HH:MM:SS;FF for drop frame, if available)". The plain
            // split leaves "(HH:MM:SS" at the end of cell 6 and puts the rest, without the
            // semicolon, into cell 7.
            EXPECT_EQ(r[7], "FF for drop frame, if available)");
            const std::string tail = "HH:MM:SS:FF (HH:MM:SS";
            // Guards the subtraction in the next line against wrapping when a description is
            // shorter than the tail.
            ASSERT_GE(r[6].size(), tail.size());
            EXPECT_EQ(r[6].substr(r[6].size() - tail.size()), tail);
            EXPECT_TRUE(r[8].empty());
        }
    }
    // Compares the complete lists, so an additional continuation row fails just as a missing one
    // does.
    EXPECT_EQ(found, expected);
    EXPECT_EQ(Table(Stream_Video).rows[187][6], "Delay in format: HH:MM:SS:FF (HH:MM:SS");
    EXPECT_EQ(Table(Stream_Video).rows[76][6], "Play time in format : HH:MM:SS:FF (HH:MM:SS");
}

// Outside General, only a few tag rows carry a category.
TEST(FieldTableText, CategoriesOutsideGeneral) {
    struct Case {
        int kind;
        std::vector<std::pair<size_t, std::string>> rows;
    };
    std::vector<std::pair<size_t, std::string>> menu;
    // Both ends are included, which makes ten consecutive rows, from ServiceName at 61 to
    // TimeZones at 70.
    for (size_t i = 61; i <= 70; ++i) menu.emplace_back(i, "Legal");
    // The pairs are row index and category. The empty list for Chapters is a check as well: no row
    // of that table may carry a category.
    const Case cases[] = {
        {Stream_Video, {{225, "Technical"}, {226, "Technical"}, {244, "Temporal"}, {245, "Temporal"}}},
        {Stream_Audio, {{214, "Temporal"}, {215, "Temporal"}}},
        {Stream_Text, {{189, "Temporal"}, {190, "Temporal"}}},
        {Stream_Chapters, {}},
        {Stream_Image, {{93, "Temporal"}, {94, "Temporal"}}},
        {Stream_Menu, menu},
    };
    for (const Case& c : cases) {
        Parsed t = Table(c.kind);
        // Gathers all rows that have a category before comparing, so a category that turns up on
        // an unlisted row is noticed too.
        std::vector<std::pair<size_t, std::string>> found;
        for (size_t i = 0; i < t.rows.size(); ++i)
            if (!t.rows[i][8].empty()) found.emplace_back(i, t.rows[i][8]);
        EXPECT_EQ(found, c.rows) << "kind " << c.kind;
    }
    // Ties the two ends of the numeric range to row names, so a shifted table is easier to
    // recognise than from the indexes alone.
    Parsed m = Table(Stream_Menu);
    EXPECT_EQ(m.rows[61][0], "ServiceName");
    EXPECT_EQ(m.rows[70][0], "TimeZones");
}

}  // namespace
}  // namespace LumoraLib
