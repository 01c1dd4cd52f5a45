/*
 * Checks the codec tables that CodecIdTableText and CodecTableText hand out as plain text. The
 * tests turn a text into rows of cells with Rows, then compare row counts, key order and chosen
 * cells with values written here, so adding or removing a table row means updating the counts too.
 * Cell 0 is the key; Cell, Find and FindOfKind read the rows, while ExpectWellFormed holds a whole
 * text to the layout that loading relies on. The id tables are picked by family and then kind, the
 * generic table takes no argument, and no state passes from one test to the next.
 */
#include "engine/tables/codec_texts.h"

#include <gtest/gtest.h>

#include "tests/engine/table_text_support.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using LumoraLib::CodecIdTableText;
using LumoraLib::CodecTableText;

using TableTextTest::Row;

// The first four constants are families and the next four are kinds. Both start at 0 and are plain
// ints, so swapping the two arguments of CodecIdTableText still compiles and reads a different
// table.
constexpr int kMatroska = 0;
constexpr int kMpeg4 = 1;
constexpr int kReal = 2;
constexpr int kRiff = 3;
constexpr int kGeneral = 0;
constexpr int kVideo = 1;
constexpr int kAudio = 2;
constexpr int kText = 3;

using TableTextTest::Rows;
using TableTextTest::Split;

// Rows end at their last filled cell, so a short row is normal. A column past the end reads as an
// empty string: the seven-cell "DVSD" row gives "" for column 8.
std::string Cell(const Row& row, size_t column) {
    return column < row.size() ? row[column] : std::string();
}

// The first row of a key, as the tables' lookups answer; nullptr when absent.
const Row* Find(const std::vector<Row>& rows, const std::string& key) {
    // The result points into the caller's vector, so that vector has to outlive it. Keys are
    // compared byte for byte, case and trailing spaces included.
    for (const Row& row : rows) {
        if (row[0] == key) return &row;
    }
    return nullptr;
}

// The first row of a key whose kind letter (cell 3) is the given one.
const Row* FindOfKind(const std::vector<Row>& rows, const std::string& key, const std::string& letter) {
    // Cell 3 holds a kind letter only in the generic table; in the id tables it is ordinary text
    // such as "Avid", so this search suits rows of CodecTableText alone.
    for (const Row& row : rows) {
        if (row[0] == key && Cell(row, 3) == letter) return &row;
    }
    return nullptr;
}

// What every table text must look like for its loader to keep every row.
void ExpectWellFormed(std::string_view text, size_t max_cells, const std::string& what) {
    // back() on an empty view is undefined, so the check has to stop here. ASSERT leaves only this
    // helper; the calling test carries on with its next statement.
    ASSERT_FALSE(text.empty()) << what;
    EXPECT_NE(text.back(), '\n') << what;
    EXPECT_EQ(text.find('\r'), std::string_view::npos) << what;
    // With the check on the last byte, this rules out blank lines between rows and after the last
    // one.
    EXPECT_EQ(text.find("\n\n"), std::string_view::npos) << what;
    for (char c : text) {
        // Only printable ASCII and the newline pass. Where char is signed, a byte from 0x80 up is
        // negative and fails the lower bound; where it is unsigned, it fails the upper one. The
        // cast makes the message show it as 128 to 255.
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << what << ": byte " << int(static_cast<unsigned char>(c));
    }
    for (const Row& row : Rows(text)) {
        // A line without ";" would be skipped on loading.
        EXPECT_GE(row.size(), 2u) << what << ": " << row[0];
        EXPECT_LE(row.size(), max_cells) << what << ": " << row[0];
        EXPECT_FALSE(row[0].empty()) << what;
        // A row stops after its last non-empty cell (the format cell always stays).
        if (row.size() > 2) {
            // Two-cell rows are exempt because their second cell, the format, is written even when
            // it is empty.
            EXPECT_FALSE(row.back().empty()) << what << ": " << row[0];
        }
    }
}

// The expected counts are indexed [kind][family], the reverse of the call's argument order: the
// 707 at [1][3] belongs to CodecIdTableText(3, 1), the RIFF video table.
TEST(CodecIdTableText, RowCountOfEveryFamilyAndKind) {
    // [kind][family], 0 where the pair has no table.
    const size_t expected[7][4] = {
        {0, 59, 0, 0},       // General: file brands
        {21, 152, 5, 707},   // Video
        {34, 37, 16, 241},   // Audio
        {11, 7, 0, 1},       // Text
        {0, 0, 0, 0},        // Chapters
        {0, 0, 0, 0},        // Image
        {0, 0, 0, 0},        // Menu
    };
    for (int kind = 0; kind < 7; ++kind) {
        for (int family = 0; family < 4; ++family) {
            const std::string_view text = CodecIdTableText(family, kind);
            const std::string what = "family " + std::to_string(family) + " kind " + std::to_string(kind);
            EXPECT_EQ(Rows(text).size(), expected[kind][family]) << what;
            // A pair without a table gives an empty text, which ExpectWellFormed would report as a
            // failure, so only filled tables go through it.
            if (expected[kind][family] != 0) ExpectWellFormed(text, 11, what);
        }
    }
    // The pairs step just outside each bound (-1 and 4 for the family, -1 and 7 for the kind) and
    // then far beyond. The first one spells out std::pair so that the element type can be deduced
    // for the bare braces after it.
    for (auto [family, kind] : {std::pair{-1, 1}, {4, 1}, {1, -1}, {1, 7}, {100, 2}, {2, 1000}}) {
        EXPECT_TRUE(CodecIdTableText(family, kind).empty()) << family << "/" << kind;
    }
}

TEST(CodecIdTableText, SpotCells) {
    struct Case {
        int family;
        int kind;
        const char* key;
        size_t column;
        const char* expected;  // nullptr: the key is no row of the table
    };
    // Near misses stand beside real keys to pin exact matching: "dvsd" is a RIFF video key and
    // "DVSD" is not, "dvc " needs its trailing space, and the audio id is "55", not "0055".
    const Case cases[] = {
        {kRiff, kVideo, "dvsd", 1, "DV"},
        {kRiff, kVideo, "dvsd", 2, "Sony"},
        {kRiff, kVideo, "dvsd", 7, "YUV"},
        {kRiff, kVideo, "DVSD", 1, nullptr},
        {kRiff, kVideo, "SL50", 3, "SoftLab-NSK "},  // trailing space kept
        {kRiff, kVideo, "SDCC", 8, "4:1:1"},
        {kRiff, kVideo, "0x00000000", 1, "RGB"},
        {kRiff, kVideo, "0x00000002", 1, "RLE"},
        {kRiff, kVideo, "U<YA", 1, "YUV"},
        {kRiff, kVideo, "WV1F", 1, ""},
        {kMpeg4, kVideo, "dvc ", 8, "4:2:2"},
        {kMpeg4, kVideo, "dvc", 1, nullptr},
        {kMpeg4, kVideo, "dvpp", 2, "DVCPRO"},
        {kMpeg4, kVideo, "AVdv", 3, "Avid"},
        {kMpeg4, kGeneral, "3gp6", 5, "3GPP Media Release 6 Basic"},
        {kMpeg4, kGeneral, "qt  ", 5, "QuickTime"},
        {kMpeg4, kGeneral, "qt", 5, nullptr},
        {kMpeg4, kGeneral, "isml", 2, "IIS Smooth Streaming file format"},
        {kMpeg4, kGeneral, "f4v ", 5, "Adobe Flash"},
        {kRiff, kAudio, "55", 1, "MPEG Audio"},
        {kRiff, kAudio, "0055", 1, nullptr},
        {kRiff, kAudio, "42", 1, "G.723.1"},
        {kRiff, kAudio, "0", 1, ""},
        {kRiff, kAudio, "FFFE", 1, "Extensible"},
        {kRiff, kAudio, "05589F81-C356-11CE-BF01-00AA0055595A", 1, "WaveFormatEx"},
        {kMatroska, kVideo, "V_MPEG4/IS0/AVC", 3, "There is a zero instead of a O, may be a problem"},
        {kMatroska, kVideo, "V_MPEG4/MS/V3", 2, "MS MPEG-4 v3"},
        {kMatroska, kAudio, "A_REAL/COOK", 3, "Real Audio Cook Codec (codename: Gecko)"},
        {kMatroska, kText, "S_HDMV/PGS", 1, "PGS"},
        {kMpeg4, kAudio, "fl32", 1, "PCM "},
        {kMpeg4, kAudio, "fl32", 2, " "},
        {kMpeg4, kAudio, "WMA2", 6, "Version 2"},
        {kMpeg4, kAudio, "A104", 5, "Wide band"},
        {kMpeg4, kAudio, "dtse", 2, "Express"},
        {kMpeg4, kText, "sbtl", 2, "(iPhone)"},
        {kReal, kVideo, "RV30", 3, "Between H.263 and AVC (H.264), Real Player 8"},
        {kReal, kAudio, "audio/x-ralf-mpeg4", 10, "Lossless"},
        {kReal, kAudio, "racp", 5, "HE-AAC"},
        {kRiff, kText, "DXSB", 3, "Subtitle in AVI from DivX networks"},
    };
    for (const Case& c : cases) {
        // Row pointers from Find lead into this vector, so it is kept in a local for the whole
        // round instead of being passed on as a temporary.
        const std::vector<Row> rows = Rows(CodecIdTableText(c.family, c.kind));
        const Row* row = Find(rows, c.key);
        // An expected nullptr means absence, and the round must end here because the ASSERT below
        // demands a row.
        if (c.expected == nullptr) {
            EXPECT_EQ(row, nullptr) << c.key;
            continue;
        }
        ASSERT_NE(row, nullptr) << c.key;
        // An empty expected cell is also met by a row that ends before that column, since Cell
        // answers "" for both.
        EXPECT_EQ(Cell(*row, c.column), c.expected) << c.key << " column " << c.column;
    }
}

// A lookup by key answers with the first matching row, so the order of rows sharing a key decides
// the result. Reordering the "42" rows would turn "G.723.1" into "G.729" or "ADPCM".
TEST(CodecIdTableText, RepeatedKeysKeepTheirOrder) {
    std::vector<std::string> profiles;
    for (const Row& row : Rows(CodecIdTableText(kMpeg4, kGeneral))) {
        if (row[0] == "3gp6") profiles.push_back(Cell(row, 5));
    }
    EXPECT_EQ(profiles, (std::vector<std::string>{"3GPP Media Release 6 Basic",
                                                   "3GPP Media Release 6 Progressive Download",
                                                   "3GPP Media Release 6 Streaming Servers"}));
    std::vector<std::string> names;
    for (const Row& row : Rows(CodecIdTableText(kRiff, kAudio))) {
        if (row[0] == "42") names.push_back(Cell(row, 1));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"G.723.1", "G.729", "ADPCM"}));
}

TEST(CodecIdTableText, DvRowsOfTheVideoTables) {
    // Every DV row of the two video FourCC tables says it is YUV.
    int riff = 0;
    for (const Row& row : Rows(CodecIdTableText(kRiff, kVideo))) {
        // Only a cell that is exactly "DV" counts; a longer name containing those letters is
        // passed over.
        if (Cell(row, 1) != "DV") continue;
        ++riff;
        EXPECT_EQ(Cell(row, 7), "YUV") << row[0];
    }
    // The total keeps the loop from passing on nothing: if no row carried the name "DV", the
    // checks inside would never run.
    EXPECT_EQ(riff, 38);
    int quicktime = 0;
    for (const Row& row : Rows(CodecIdTableText(kMpeg4, kVideo))) {
        if (Cell(row, 1) != "DV") continue;
        ++quicktime;
        EXPECT_EQ(Cell(row, 7), "YUV") << row[0];
        // The subsampling cell is checked for this table only; the RIFF loop above leaves cell 8
        // alone.
        EXPECT_EQ(Cell(row, 8), "4:2:2") << row[0];
    }
    EXPECT_EQ(quicktime, 14);
}

TEST(CodecTableText, RowsAndKindLetters) {
    const std::string_view text = CodecTableText();
    ExpectWellFormed(text, 9, "generic");
    const std::vector<Row> rows = Rows(text);
    ASSERT_EQ(rows.size(), 1077u);

    std::map<std::string, int> letters;
    std::set<std::string> off;
    for (const Row& row : rows) {
        const std::string letter = Cell(row, 3);
        // A one-character cell 3 is taken as the kind letter. In a row shifted by one cell it
        // holds something longer, such as "4CC" for "FLV1", and the key goes into the second set.
        if (letter.size() == 1) {
            ++letters[letter];
        } else {
            off.insert(row[0]);
        }
    }
    // The figures have to agree with the row total: 721 + 338 + 10 + 3 = 1072 rows with a letter,
    // plus the five keys listed next, make 1077.
    EXPECT_EQ(letters, (std::map<std::string, int>{{"V", 721}, {"A", 338}, {"T", 10}, {"M", 3}}));
    EXPECT_EQ(off, (std::set<std::string>{"FLV1", "ULRA", "ULRG", "ULY0", "ULY2"}));

    std::map<std::string, int> seen;
    for (const Row& row : rows) ++seen[row[0]];
    std::set<std::string> repeated;
    for (const auto& [key, count] : seen) {
        if (count > 1) repeated.insert(key);
    }
    // A newly repeated key fails here on purpose to be noticed, because a search by key alone
    // would never reach its second row. "raw " is listed with its trailing space.
    EXPECT_EQ(repeated, (std::set<std::string>{"dvhd", "dvsd", "dvsl", "mp4a", "mp4v", "raw ", "42", "135", "140",
                                               "163"}));
}

TEST(CodecTableText, SpotCells) {
    const std::vector<Row> rows = Rows(CodecTableText());
    const Row* dvsd_upper = Find(rows, "DVSD");
    ASSERT_NE(dvsd_upper, nullptr);
    // Comparing the whole row also fixes its length at seven cells, with the empty cell 5 kept
    // because a filled one follows it.
    EXPECT_EQ(*dvsd_upper, (Row{"DVSD", "DV", "4CC", "V", "DV", "", "IEC 61834 and SMPTE 314M"}));

    // One id, one row per stream kind: the video row comes first.
    const Row* first = Find(rows, "dvsd");
    const Row* video = FindOfKind(rows, "dvsd", "V");
    const Row* audio = FindOfKind(rows, "dvsd", "A");
    ASSERT_TRUE(first && video && audio);
    // These are addresses within the same vector, so equality proves that the very first "dvsd"
    // row is the video one, not merely a row with the same cells.
    EXPECT_EQ(first, video);
    EXPECT_EQ(Cell(*video, 1), "Sony DV");
    EXPECT_EQ(Cell(*audio, 1), "Sony DV");
    EXPECT_EQ(Cell(*video, 6), "Sony DV (DV) 525 lines at 29.97 Hz or 625 lines at 25.00 Hz");
    EXPECT_EQ(Cell(*audio, 6), "Sony DV (DV), audio part");
    ASSERT_NE(FindOfKind(rows, "dvhd", "A"), nullptr);
    EXPECT_EQ(Cell(*FindOfKind(rows, "dvhd", "V"), 6), "DV 1125 lines at 30.00 Hz or 1250 lines at 25.00 Hz");

    // Rows that stand one cell off are never found by kind.
    const Row* flv1 = Find(rows, "FLV1");
    ASSERT_NE(flv1, nullptr);
    EXPECT_EQ(*flv1, (Row{"FLV1", "H.263", "", "4CC", "V"}));
    // The extra empty cell 2 moves "4CC" to cell 3 and "V" to cell 4, so the search compares "4CC"
    // with "V" and finds nothing.
    EXPECT_EQ(FindOfKind(rows, "FLV1", "V"), nullptr);
    EXPECT_EQ(Cell(*Find(rows, "ULY2"), 2), "Ut Video");

    struct Case {
        const char* key;
        size_t column;
        const char* expected;
    };
    const Case cases[] = {
        {"EMWC", 1, "WMA"},
        {"EMWC", 2, ""},
        {"42", 1, "G.723.1"},
        {"140", 1, "CELP68"},
        {"raw ", 1, "RGB"},
        {"MPEG-1A L3", 2, "Lumora"},
        {"MPEG-1A L3", 1, "MPEG-1 Audio Layer 3"},
        {"V_MPEG4/ISO/AVC", 2, "Mk"},
        {"S_TEXT/UTF8", 3, "T"},
        {"MP2T", 3, "M"},
        {"102", 1, ""},
        {"55", 2, "2CC"},
        {"AVD1", 6, "Avid DV (Quick Time)"},
        {"DV50", 6, "Matrox "},  // trailing space kept
        {"rle  ", 1, "Animation"},
    };
    for (const Case& c : cases) {
        const Row* row = Find(rows, c.key);
        ASSERT_NE(row, nullptr) << c.key;
        EXPECT_EQ(Cell(*row, c.column), c.expected) << c.key << " column " << c.column;
    }
    // A space too many misses just as one too few does; keys are not trimmed on either side.
    EXPECT_EQ(Find(rows, "dvsd "), nullptr);
}

TEST(CodecTableText, FamiliesThatParsersBranchOn) {
    // Container parsers send a codec to the MPEG video parser when its family begins
    // with "MPEG-2", and to the MPEG audio parser when it begins with "MPEG-".
    const std::vector<Row> rows = Rows(CodecTableText());
    for (const char* key : {"DVR ", "YMPG", "MP2V", "MPEG-2V"}) {
        const Row* row = Find(rows, key);
        ASSERT_NE(row, nullptr) << key;
        // rfind with position 0 can match only at the start, so 0 means "begins with" and npos
        // means it does not.
        EXPECT_EQ(Cell(*row, 4).rfind("MPEG-2", 0), 0u) << key;
    }
    for (const char* key : {"50", "51", "55", ".mp3", "MPEG-1A L2"}) {
        const Row* row = Find(rows, key);
        ASSERT_NE(row, nullptr) << key;
        // This prefix is the shorter of the two, so a family starting with "MPEG-2" would meet it
        // as well.
        EXPECT_EQ(Cell(*row, 4).rfind("MPEG-", 0), 0u) << key;
    }
    for (const char* key : {"FF", "2000", "1", "161"}) {
        const Row* row = Find(rows, key);
        ASSERT_NE(row, nullptr) << key;
        // Any result but 0 passes, so an empty family cell is accepted here too.
        EXPECT_NE(Cell(*row, 4).rfind("MPEG-", 0), 0u) << key;
    }
    for (const Row& row : rows) {
        // Name and description must both mention "DV" before the family is held to it. "DV50" is
        // not tested, for instance, because its description is only "Matrox ".
        if (Cell(row, 2) == "4CC" && Cell(row, 3).size() == 1 && Cell(row, 6).find("DV") != std::string::npos &&
            Cell(row, 1).find("DV") != std::string::npos) {
            EXPECT_EQ(Cell(row, 4), "DV") << row[0];
        }
    }
}

}  // namespace
