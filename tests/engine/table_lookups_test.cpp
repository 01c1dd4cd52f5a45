// The built-in tables as LibraryConfig serves them: what its loaders make of the
// compiled-in texts, the codec lookups by family and kind, the information answers
// built from whole tables, and lookups with keys, kinds and columns far out of range.
#include "engine/library_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/tables/codec_texts.h"
#include "engine/table_text.h"
#include "engine/tables/field_texts.h"
#include "framework/stream_kind.h"

using LumoraLib::FieldDefinitionTable;
using LumoraLib::LibraryConfig;
using WoxLib::WideText;

namespace {

constexpr size_t kMatroska = 0;
constexpr size_t kMpeg4 = 1;
constexpr size_t kReal = 2;
constexpr size_t kRiff = 3;
constexpr size_t kHuge = SIZE_MAX;

std::string Utf8(const WideText& text) { return text.EncodeUtf8(); }
WideText W(const std::string& text) { return WideText::FromUtf8(text); }

std::vector<std::string> Split(std::string_view text, std::string_view sep) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(sep, begin);
        if (end == std::string_view::npos) {
            parts.emplace_back(text.substr(begin));
            return parts;
        }
        parts.emplace_back(text.substr(begin, end - begin));
        begin = end + sep.size();
    }
}

struct Configured {
    Configured() { config.EnsureDefaults(); }
    LibraryConfig config;
};

}  // namespace

// Every cell of every loaded field table is the cell of its text (the translated
// columns 4 and 5 aside), at the row of its text line: the parameter index.
TEST(TableLookups, LoadedFieldTablesMatchTheirTexts) {
    Configured c;
    for (size_t kind = 0; kind < LumoraLib::Stream_Max; ++kind) {
        const std::vector<std::string> lines = Split(LumoraLib::FieldTableText(static_cast<int>(kind)), "\n");
        const auto table = c.config.GetFieldDefinitionTable(kind);
        ASSERT_EQ(table->RowCount(), lines.size()) << "kind " << kind;
        for (size_t row = 0; row < lines.size(); ++row) {
            const std::vector<std::string> cells = Split(lines[row], ";");
            for (size_t column = 0; column < 9; ++column) {
                if (column == 4 || column == 5) continue;
                const std::string expected = column < cells.size() ? cells[column] : std::string();
                ASSERT_EQ(Utf8(table->GetCell(row, column)), expected) << "kind " << kind << " row " << row;
            }
            ASSERT_EQ(table->FindRow(W(cells[0])), row) << "kind " << kind << " " << cells[0];
        }
    }
}

// A table's rows are cut from its text as the general table splitting cuts it (empty cells
// kept, a ";" that ends a line giving no cell, an empty line a row of none, a line feed that
// ends the text no row), every row then holding at least the six cells up to the translated
// ones; the name index answers the first row of a name, an empty one too.
TEST(TableLookups, FieldRowsCutAsTheGeneralSplitting) {
    const char* const texts[] = {
        "a;;b\nc;\n\nd;e;f;g;h;i;j;k;l;m;n\n",
        "a;b;c;d;e;f;g;h\na;x\n;;\n;\n",
        "one",
        "\n\nlast;cell;",
        "x;;;;;;;;;;\n;y\n",
        "",
    };
    for (const char* text : texts) {
        const FieldDefinitionTable table{std::string_view(text)};
        WoxLib::WideTextTable general = LumoraLib::SplitLfTable(text);
        // A loaded table is translated, which gives every row its cells 4 and 5.
        for (size_t row = 0; row < general.size(); ++row) general.AccessCell(row, 5);
        ASSERT_EQ(table.RowCount(), general.size()) << text;
        for (size_t row = 0; row <= general.size(); ++row) {
            const size_t cells = row < general.size() ? general[row].size() : 0;
            EXPECT_EQ(table.CellCount(row), cells) << text << " row " << row;
            for (size_t column = 0; column < 16; ++column) {
                if (column == 4 || column == 5) continue;
                EXPECT_EQ(Utf8(table.GetCell(row, column)), Utf8(general.GetCell(row, column)))
                    << text << " row " << row << " column " << column;
                EXPECT_EQ(std::string(table.PlainCell(row, column)), Utf8(general.GetCell(row, column)));
                // The same text whenever it is asked for.
                EXPECT_EQ(&table.GetCell(row, column), &table.GetCell(row, column));
            }
            if (row < general.size()) {
                EXPECT_EQ(table.FindRow(general.GetCell(row, 0), 0), general.FindRow(general.GetCell(row, 0), 0));
                EXPECT_EQ(table.FindRow(general.GetCell(row, 1), 1), general.FindRow(general.GetCell(row, 1), 1));
            }
        }
        EXPECT_EQ(table.FindRow(W("absent"), 0), FieldDefinitionTable::npos);
        EXPECT_EQ(table.FindRow(u"\u00e9", 0), FieldDefinitionTable::npos);
    }
}

// The translated columns under a language given as text: the name's parts and its measure,
// the empty text's translation for rows without a measure, and under "raw" the names as
// they stand.
TEST(TableLookups, TranslatedColumnsFollowTheLanguage) {
    Configured c;
    const size_t fileSize = c.config.FindFieldIndex(LumoraLib::Stream_General, u"FileSize");
    const size_t fileSizeString = c.config.FindFieldIndex(LumoraLib::Stream_General, u"FileSize/String");
    const size_t formatInfo = c.config.FindFieldIndex(LumoraLib::Stream_General, u"Format/Info");
    ASSERT_NE(fileSize, FieldDefinitionTable::npos);
    ASSERT_NE(fileSizeString, FieldDefinitionTable::npos);
    ASSERT_NE(formatInfo, FieldDefinitionTable::npos);
    const std::string measure = Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_General, fileSize, 2));
    ASSERT_FALSE(measure.empty());

    c.config.SetOption(u"language", W("FileSize;Taille\r\nInfo;D\u00e9tail\r\n;sans\r\n" + measure + ";octets"));
    const auto table = c.config.GetFieldDefinitionTable(LumoraLib::Stream_General);
    EXPECT_EQ(Utf8(table->GetCell(fileSize, 4)), "Taille");
    EXPECT_EQ(Utf8(table->GetCell(fileSizeString, 4)), "Taille");
    EXPECT_EQ(Utf8(table->GetCell(fileSize, 5)), "octets");
    EXPECT_EQ(table->GetCell(formatInfo, 4), c.config.TranslateTerm(u"Format") + u"/" + W("D\u00e9tail"));
    EXPECT_EQ(Utf8(table->GetCell(formatInfo, 5)), "sans");
    EXPECT_EQ(table->FindRow(W("Taille"), 4), fileSize);
    EXPECT_EQ(table->PlainCell(fileSize, 4), "");

    c.config.SetOption(u"language", u"raw");
    const auto raw = c.config.GetFieldDefinitionTable(LumoraLib::Stream_General);
    EXPECT_EQ(Utf8(raw->GetCell(fileSizeString, 4)), "FileSize/String");
    EXPECT_EQ(Utf8(raw->GetCell(fileSize, 5)), measure);
    EXPECT_EQ(Utf8(raw->GetCell(formatInfo, 5)), "");
    // The snapshot taken before stays as it was.
    EXPECT_EQ(Utf8(table->GetCell(fileSize, 4)), "Taille");
}

// Under the built-in English alone the translated cells are made when first read; with any
// other language all at once. A language of one key no field uses translates through the same
// English lines: every kind's cells 4 and 5, and the rows found by them, are the same both ways.
TEST(TableLookups, TranslatedCellsMadeWhenReadMatchThoseMadeAtOnce) {
    Configured c;
    std::vector<LumoraLib::FieldDefinitionTableRef> english;
    for (size_t kind = 0; kind < LumoraLib::Stream_Max; ++kind) english.push_back(c.config.GetFieldDefinitionTable(kind));
    c.config.SetOption(u"language", u"  Key_No_Field_Uses;x");
    for (size_t kind = 0; kind < LumoraLib::Stream_Max; ++kind) {
        const auto atOnce = c.config.GetFieldDefinitionTable(kind);
        ASSERT_NE(atOnce, english[kind]);
        ASSERT_EQ(atOnce->RowCount(), english[kind]->RowCount());
        for (size_t row = 0; row < atOnce->RowCount(); ++row) {
            for (size_t column : {4u, 5u}) {
                ASSERT_EQ(Utf8(english[kind]->GetCell(row, column)), Utf8(atOnce->GetCell(row, column)))
                    << "kind " << kind << " row " << row << " column " << column;
            }
            const WideText translated = atOnce->GetCell(row, 4);
            EXPECT_EQ(english[kind]->FindRow(translated, 4), atOnce->FindRow(translated, 4));
            EXPECT_EQ(english[kind]->FindRow(atOnce->GetCell(row, 5), 5), atOnce->FindRow(atOnce->GetCell(row, 5), 5));
        }
    }
}

TEST(TableLookups, CodecIdsByFamilyAndKind) {
    Configured c;
    struct Case {
        size_t kind;
        size_t family;
        const char* id;
        size_t column;
        const char* expected;
    };
    const Case cases[] = {
        {LumoraLib::Stream_Video, kRiff, "dvsd", 1, "DV"},
        // RIFF FourCCs: as written first, then without case.
        {LumoraLib::Stream_Video, kRiff, "DVSD", 1, "DV"},
        {LumoraLib::Stream_Video, kRiff, "xvid", 1, "MPEG-4 Visual"},
        {LumoraLib::Stream_Video, kRiff, "dvsl", 2, "Sony"},  // two rows differing in case
        {LumoraLib::Stream_Video, kRiff, "DVSL", 2, ""},
        {LumoraLib::Stream_Video, kMpeg4, "DVC ", 1, ""},  // other families keep their case
        {LumoraLib::Stream_Video, kMpeg4, "dvc ", 8, "4:2:2"},
        {LumoraLib::Stream_Video, kMpeg4, "dvc", 8, ""},  // and their trailing spaces
        {LumoraLib::Stream_General, kMpeg4, "3gp6", 5, "3GPP Media Release 6 Basic"},  // first of three
        {LumoraLib::Stream_General, kMpeg4, "qt  ", 5, "QuickTime"},
        {LumoraLib::Stream_Audio, kRiff, "55", 1, "MPEG Audio"},
        {LumoraLib::Stream_Audio, kRiff, "0055", 1, ""},
        {LumoraLib::Stream_Audio, kRiff, "FFFE", 1, "Extensible"},
        {LumoraLib::Stream_Audio, kMpeg4, "dtse", 2, "Express"},
        {LumoraLib::Stream_Video, kMatroska, "V_MPEG4/ISO/AVC", 1, "AVC"},
        {LumoraLib::Stream_Video, kReal, "RV40", 1, "RealVideo 4"},
        {LumoraLib::Stream_Text, kRiff, "DXSB", 1, "DivX Subtitle"},
        {LumoraLib::Stream_Text, kReal, "RV40", 1, ""},          // no RealMedia text table
        {LumoraLib::Stream_Chapters, kRiff, "dvsd", 1, ""},      // kinds 4 to 6 have none
        {LumoraLib::Stream_Menu, kMpeg4, "qt  ", 1, ""},
        {LumoraLib::Stream_Video, 4, "dvsd", 1, ""},             // no such family
        {LumoraLib::Stream_Video, kHuge, "dvsd", 1, ""},
        {7, kRiff, "dvsd", 1, ""},                               // no such kind
        {kHuge, kRiff, "dvsd", 1, ""},
        {LumoraLib::Stream_Video, kRiff, "dvsd", 11, ""},        // past the last column
        {LumoraLib::Stream_Video, kRiff, "dvsd", kHuge, ""},
        {LumoraLib::Stream_Video, kRiff, "", 1, ""},
        {LumoraLib::Stream_Video, kRiff, "dvsd;DV", 0, ""},      // a whole line is no key
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Utf8(c.config.LookupCodecId(k.kind, k.family, W(k.id), k.column)), k.expected)
            << k.kind << "/" << k.family << " " << k.id << " column " << k.column;
        // The whole row, as the codec-id description reads it, holds the same item.
        const WoxLib::WideTextList* row = c.config.FindCodecIdRow(k.kind, k.family, W(k.id));
        const std::string item = row != nullptr && k.column < row->size() ? Utf8((*row)[k.column]) : "";
        EXPECT_EQ(item, k.expected) << "row of " << k.id << " column " << k.column;
    }
    // A code the table lacks has no row at all.
    EXPECT_EQ(c.config.FindCodecIdRow(LumoraLib::Stream_Video, kRiff, W("zzzz")), nullptr);
}

TEST(TableLookups, GenericCodecsByKind) {
    Configured c;
    struct Case {
        const char* id;
        size_t column;
        size_t kind;  // kHuge: LookupCodec, whatever the kind
        const char* expected;
    };
    const Case cases[] = {
        {"DVSD", 6, kHuge, "IEC 61834 and SMPTE 314M"},
        {"dvsd", 6, kHuge, "Sony DV (DV) 525 lines at 29.97 Hz or 625 lines at 25.00 Hz"},  // first row
        {"dvsd", 1, LumoraLib::Stream_Audio, "Sony DV"},
        {"dvsd", 6, LumoraLib::Stream_Audio, "Sony DV (DV), audio part"},
        {"dvsd", 6, LumoraLib::Stream_Video, "Sony DV (DV) 525 lines at 29.97 Hz or 625 lines at 25.00 Hz"},
        {"dvhd", 3, LumoraLib::Stream_Audio, "A"},
        {"dvsd", 1, LumoraLib::Stream_Text, ""},
        {"dvsd", 1, 7, ""},  // None compares with a single space: no row has it
        {"dvsd", 1, kHuge - 1, ""},
        {"FLV1", 1, kHuge, "H.263"},
        {"FLV1", 1, LumoraLib::Stream_Video, ""},  // its kind cell holds "4CC"
        {"ULY0", 1, LumoraLib::Stream_Video, ""},
        {"42", 1, LumoraLib::Stream_Audio, "G.723.1"},  // the first of three audio rows
        {"MP2T", 1, LumoraLib::Stream_Menu, "MPEG-2 TS"},
        {"dvsd", kHuge, LumoraLib::Stream_Audio, ""},
        {"DVSD", kHuge, kHuge, ""},
        {"nosuch", 1, kHuge, ""},
    };
    for (const Case& k : cases) {
        const WideText answer = k.kind == kHuge ? c.config.LookupCodec(W(k.id), k.column)
                                                : c.config.LookupCodecOfKind(W(k.id), k.column, k.kind);
        EXPECT_EQ(Utf8(answer), k.expected) << k.id << " column " << k.column << " kind " << k.kind;
    }
}

// "info_codecs": every line of the table text once, in key order (rows of one id in
// text order), each ended by a line break; nothing quoted, nothing lost.
TEST(TableLookups, InfoCodecsListsEveryRowInKeyOrder) {
    Configured c;
    std::vector<std::string> rows = Split(LumoraLib::CodecTableText(), "\n");
    ASSERT_EQ(rows.size(), 1077u);
    std::stable_sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, a.find(';')) < b.substr(0, b.find(';'));
    });
    std::string expected;
    for (const std::string& row : rows) expected += row + "\r\n";
    EXPECT_EQ(Utf8(c.config.SetOption(u"info_codecs", u"")), expected);
    // Asked again (the table is reloaded), the answer is the same.
    EXPECT_EQ(Utf8(c.config.ListCodecs()), expected);
}

// "info_parameters_csv" and "info_parameters" rebuilt from the field texts: per kind its
// name, then every named row with its description (cell 6), an empty line between kinds.
TEST(TableLookups, InfoParametersFromTheFieldTexts) {
    Configured c;
    std::string csv;
    std::string text;
    size_t namesCut = 0;
    for (size_t kind = 0; kind < LumoraLib::Stream_Max; ++kind) {
        const std::vector<std::string> lines = Split(LumoraLib::FieldTableText(static_cast<int>(kind)), "\n");
        std::string kindName;
        for (const std::string& line : lines) {
            const std::vector<std::string> cells = Split(line, ";");
            if (cells[0] == "StreamKind") {
                kindName = cells[1];
                break;
            }
        }
        if (kind > 0) {
            csv += "\r\n\r\n";
            text += "\r\n \r\n";
        }
        csv += kindName;
        text += kindName + " ";
        for (const std::string& line : lines) {
            const std::vector<std::string> cells = Split(line, ";");
            const std::string description = cells.size() > 6 ? cells[6] : std::string();
            csv += "\r\n" + cells[0] + ";" + description;
            std::string name = cells[0];
            if (name.size() > 25) ++namesCut;
            name.resize(25, ' ');
            text += "\r\n" + (description.empty() ? cells[0] + " " : name + " : " + description);
        }
    }
    ASSERT_GT(namesCut, 0u);  // names longer than 25 characters are cut, not widened
    EXPECT_EQ(Utf8(c.config.SetOption(u"info_parameters_csv", u"")), csv);
    EXPECT_EQ(Utf8(c.config.SetOption(u"info_parameters", u"")), text);
}

// Keys and names that no table holds, of any length or content, find nothing and
// never change what the tables answer afterwards.
TEST(TableLookups, HostileKeysFindNothing) {
    Configured c;
    const std::string nul("D\0V", 3);
    const std::vector<std::string> keys = {
        "", std::string(100000, 'A'), nul, "DV\n", "DV\r\n", ";", "\xC3\xA9", "\xF0\x9F\x8E\xA5", "DV ",
    };
    for (const std::string& key : keys) {
        const WideText k = W(key);
        EXPECT_EQ(Utf8(c.config.LookupFormat(k, 4)), "") << key.size();
        EXPECT_EQ(Utf8(c.config.LookupCodec(k, 1)), "") << key.size();
        EXPECT_EQ(Utf8(c.config.LookupCodecOfKind(k, 1, LumoraLib::Stream_Video)), "") << key.size();
        EXPECT_EQ(Utf8(c.config.LookupCodecId(LumoraLib::Stream_Video, kRiff, k, 1)), "") << key.size();
        EXPECT_EQ(Utf8(c.config.LookupIso639Short(k)), "") << key.size();
        EXPECT_EQ(Utf8(c.config.LookupIso639Long(k)), "") << key.size();
        EXPECT_EQ(Utf8(c.config.FindLanguageCodeByName(k)), "") << key.size();
        EXPECT_EQ(c.config.FindFieldIndex(LumoraLib::Stream_Video, k), FieldDefinitionTable::npos) << key.size();
        EXPECT_EQ(c.config.FindFieldIndex(LumoraLib::Stream_Video, k, 4), FieldDefinitionTable::npos) << key.size();
        EXPECT_EQ(c.config.FindFieldIndex(LumoraLib::Stream_Video, k, 6), FieldDefinitionTable::npos) << key.size();
        if (!key.empty()) {
            EXPECT_EQ(Utf8(c.config.FindParserByExtension(k)), "") << key.size();
        }
    }
    // Columns, rows and kinds far out of range.
    EXPECT_EQ(Utf8(c.config.LookupFormat(u"DV", kHuge)), "");
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_Video, kHuge, 0)), "");
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_Video, 114, kHuge)), "");
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(kHuge, 0, 0)), "");
    EXPECT_EQ(c.config.GetFieldDefinitionTable(kHuge)->RowCount(), 0u);
    EXPECT_EQ(c.config.GetFieldDefinitionCount(kHuge), 0u);
    EXPECT_EQ(c.config.FindFieldIndex(kHuge, u"Width"), FieldDefinitionTable::npos);
    EXPECT_EQ(c.config.FindFieldIndex(LumoraLib::Stream_Video, u"Width", kHuge), FieldDefinitionTable::npos);
    EXPECT_EQ(c.config.GetFieldDefinitionTable(LumoraLib::Stream_Video)->GetCell(kHuge, kHuge), u"");

    // The tables still answer as before.
    EXPECT_EQ(Utf8(c.config.LookupFormat(u"DV", 4)), "DvDif");
    EXPECT_EQ(Utf8(c.config.FindParserByExtension(u"dif")), "DvDif");
    EXPECT_EQ(c.config.FindFieldIndex(LumoraLib::Stream_Video, u"Width"), 114u);
    EXPECT_EQ(c.config.FindFieldIndex(LumoraLib::Stream_Audio, u"Duration"), 63u);
    EXPECT_EQ(Utf8(c.config.LookupIso639Long(u"en")), "eng");
}
