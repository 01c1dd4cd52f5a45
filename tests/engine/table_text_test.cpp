// The direct readers of the compiled-in table texts against the general text classes they
// stand in for: small texts with the edge cases of splitting (empty lines and cells, a ";" that
// ends a line, repeated keys, lines without a key), then every built-in text, each read both
// ways. What LibraryConfig builds on them (extension index, case-folded FourCCs, language names)
// is checked against the same answers worked out from the general classes.
#include "engine/table_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library_config.h"
#include "engine/tables/codec_texts.h"
#include "engine/tables/field_texts.h"
#include "engine/tables/format_texts.h"
#include "engine/tables/language_texts.h"

using LumoraLib::KeyedTableText;
using LumoraLib::LibraryConfig;
using WoxLib::WideText;
using WoxLib::WideTextList;
using WoxLib::WideTextListMap;
using WoxLib::WideTextMap;
using WoxLib::WideTextTable;

namespace {

std::string Utf8(const WideText& text) { return text.EncodeUtf8(); }

// A row as the test reads it back: its cells joined with "|", and its settings.
std::string Show(const WideTextList& row) {
    std::string out = "[" + Utf8(row.Separator()) + Utf8(row.Quote()) + "]";
    for (const WideText& cell : row) out += "|" + Utf8(cell);
    return out + " n" + std::to_string(row.size());
}

// The general splitting of a field table text, as the library did it before the direct reader.
WideTextTable GeneralTable(std::string_view text) {
    WideTextTable table;
    table.ChangeSeparator(0, u"\n");
    table.SplitText(LumoraLib::TableText(text));
    table.ChangeSeparator(0, u"\r\n");
    return table;
}

WideTextListMap GeneralMap(std::string_view text) {
    WideTextListMap map;
    map.LoadText(LumoraLib::TableText(text));
    return map;
}

void ExpectSameTable(std::string_view text, const std::string& what) {
    const WideTextTable expected = GeneralTable(text);
    const WideTextTable got = LumoraLib::SplitLfTable(text);
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t row = 0; row < expected.size(); ++row)
        ASSERT_EQ(Show(got[row]), Show(expected[row])) << what << " row " << row;
    EXPECT_EQ(Utf8(got.Separator(0)), Utf8(expected.Separator(0))) << what;
    EXPECT_EQ(Utf8(got.Separator(1)), Utf8(expected.Separator(1))) << what;
    EXPECT_EQ(Utf8(got.JoinText()), Utf8(expected.JoinText())) << what;
}

// Every key's entries, the whole map and the visit of every key agree with WideTextListMap.
void ExpectSameKeyedTable(std::string_view text, const std::string& what) {
    const WideTextListMap expected = GeneralMap(text);
    KeyedTableText table;
    table.Load(text);
    EXPECT_TRUE(table.IsLoaded());
    std::map<WideText, const std::vector<WideTextList>*> handedOut;
    for (auto it = expected.begin(); it != expected.end(); it = expected.upper_bound(it->first)) {
        const auto [first, last] = expected.equal_range(it->first);
        const std::vector<WideTextList>* entries = table.EntriesOf(it->first);
        ASSERT_NE(entries, nullptr) << what << " key " << Utf8(it->first);
        size_t n = 0;
        for (auto entry = first; entry != last; ++entry, ++n) {
            ASSERT_LT(n, entries->size()) << what << " key " << Utf8(it->first);
            EXPECT_EQ(Show((*entries)[n]), Show(entry->second)) << what << " key " << Utf8(it->first);
        }
        EXPECT_EQ(entries->size(), n) << what << " key " << Utf8(it->first);
        handedOut[it->first] = entries;
    }
    size_t visited = 0;
    table.ForEachKey([&](const WideText& key, const std::vector<WideTextList>& entries) {
        ++visited;
        // The entries handed out before stay where they were.
        EXPECT_EQ(&entries, handedOut[key]) << what << " key " << Utf8(key);
    });
    EXPECT_EQ(visited, handedOut.size()) << what;
    EXPECT_EQ(table.EntriesOf(u"no such key"), nullptr) << what;

    // The lines as they stand, a key's in text order, and any cell of them read in place.
    std::map<WideText, size_t> lineOfKey;
    table.ForEachKeyLine([&](const WideText& key, std::string_view line) {
        const size_t n = lineOfKey[key]++;
        const auto entries = handedOut.find(key);
        ASSERT_NE(entries, handedOut.end()) << what << " key " << Utf8(key);
        ASSERT_LT(n, entries->second->size()) << what << " key " << Utf8(key);
        const WideTextList& cells = (*entries->second)[n];
        for (size_t cell = 0; cell <= cells.size() + 1; ++cell) {
            const std::string expectedCell = cell < cells.size() ? Utf8(cells[cell]) : std::string();
            EXPECT_EQ(std::string(LumoraLib::PlainLineCell(line, cell)), expectedCell)
                << what << " line \"" << line << "\" cell " << cell;
        }
    });
    for (const auto& [key, entries] : handedOut) EXPECT_EQ(lineOfKey[key], entries->size()) << what << " key " << Utf8(key);

    const WideTextListMap& whole = table.WholeMap();
    ASSERT_EQ(whole.size(), expected.size()) << what;
    for (auto a = whole.begin(), b = expected.begin(); b != expected.end(); ++a, ++b) {
        EXPECT_EQ(Utf8(a->first), Utf8(b->first)) << what;
        EXPECT_EQ(Show(a->second), Show(b->second)) << what;
    }
}

// Every key of the text finds the text WideTextMap keeps for it (its last line's), and no other
// key finds anything: a part or an extension of a key, a key with a unit past ASCII.
template <size_t Capacity>
void ExpectSameLineIndex(const LumoraLib::PlainLineIndex<Capacity>& index, std::string_view text, const std::string& what) {
    WideTextMap expected;
    expected.LoadText(LumoraLib::TableText(text));
    ASSERT_TRUE(index.HoldsEveryLine()) << what;
    EXPECT_EQ(index.KeyCount(), expected.size()) << what;
    std::string_view found;
    // A line without a ";" is no key.
    if (expected.count(WideText(u"nothing")) == 0) {
        EXPECT_FALSE(index.Find(u"nothing", found)) << what;
    }
    for (const auto& [key, value] : expected) {
        ASSERT_TRUE(index.Find(key, found)) << what << " key " << Utf8(key);
        EXPECT_EQ(std::string(found), Utf8(value)) << what << " key " << Utf8(key);
        for (const WideText& other : {WideText(key + u"x"), WideText(key + u"\u00e9"), WideText(u"\u0100" + key),
                                      key.empty() ? WideText(u"\u0080") : WideText(key.substr(1))}) {
            if (expected.count(other) != 0) continue;
            EXPECT_FALSE(index.Find(other, found)) << what << " key " << Utf8(other);
        }
    }
}

}  // namespace

TEST(TableText, LinesSplitAsTheGeneralClassesSplitThem) {
    const std::string many(20, ';');
    const std::vector<std::string> lines = {
        "", ";", ";;", "a", "a;", ";a", "a;;b", "a;b;", "a;b;;", " a ; b ", "Count;;;N NI;;;Number of objects",
        // More cells than the reader sizes the list for at once.
        "x" + many + "y", many, "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18",
    };
    for (const std::string& line : lines) {
        WideTextList expected;
        expected.SplitText(WideText::FromUtf8(line));
        WideTextList got;
        LumoraLib::SplitPlainLine(line, got);
        EXPECT_EQ(Show(got), Show(expected)) << "line \"" << line << "\"";
        // Appended after cells already there.
        WideTextList more;
        more.push_back(u"first");
        LumoraLib::SplitPlainLine(line, more);
        ASSERT_EQ(more.size(), expected.size() + 1) << line;
    }
    for (const char* text : {"", "\n", "\n\n", "a;b\nc", "a;b\n", "a\n\nb", "x;y;\n;;\n;", "a;b;c;d;e;f;g;h;i;j"}) {
        ExpectSameTable(text, std::string("text \"") + text + "\"");
        EXPECT_EQ(LumoraLib::CountTableLines(text), GeneralTable(text).size()) << text;
    }
}

TEST(TableText, KeyedTextsLoadAsWideTextListMapLoadsThem) {
    const char* const texts[] = {
        "",
        "\n",
        "no key here\n",
        "b;2\na;1\nb;3;x\n",
        "a;1\n\nnothing\na;2;;\n;empty key\nA;upper\na;3",
        "dup;1\ndup;2\ndup;3\n",
    };
    for (const char* text : texts) ExpectSameKeyedTable(text, std::string("text \"") + text + "\"");

    // Loading twice reads the first text only.
    KeyedTableText table;
    table.Load("k;1");
    table.Load("k;2\nj;3");
    ASSERT_NE(table.EntriesOf(u"k"), nullptr);
    EXPECT_EQ(Show(table.EntriesOf(u"k")->front()), Show(WideTextList(WideText(u"k;1"))));
    EXPECT_EQ(table.EntriesOf(u"j"), nullptr);
}

TEST(TableText, EveryBuiltInTextReadsAsBefore) {
    for (int kind = 0; kind < 7; ++kind) ExpectSameTable(LumoraLib::FieldTableText(kind), "fields " + std::to_string(kind));
    ExpectSameKeyedTable(LumoraLib::CodecTableText(), "codecs");
    for (int family = 0; family < 4; ++family)
        for (int kind = 0; kind < 7; ++kind)
            ExpectSameKeyedTable(LumoraLib::CodecIdTableText(family, kind),
                                 "codec ids " + std::to_string(family) + " " + std::to_string(kind));
    ExpectSameKeyedTable(LumoraLib::FormatTableText(), "formats");
    ExpectSameKeyedTable(LumoraLib::Iso639ShortToLongText(), "iso 639-1");
    ExpectSameKeyedTable(LumoraLib::Iso639LongToShortText(), "iso 639-2");
    ExpectSameKeyedTable(LumoraLib::DivxBuildText(), "divx");
    ExpectSameKeyedTable(LumoraLib::XvidBuildText(), "xvid");
    ExpectSameKeyedTable(LumoraLib::MainConceptAvcVersionText(), "mainconcept");
    ExpectSameKeyedTable(LumoraLib::VorbisEncoderVersionText(), "vorbis");
}

TEST(TableText, LineIndexFindsWhatWideTextMapKeeps) {
    const char* const texts[] = {
        "", "\n", "no key here\n", "a;1", "a;1\n", "b;2\na;1\nb;3;x\n", "a;1\n\nnothing\na;2;;\n;empty key\nA;upper\na;3",
        "dup;1\ndup;2\ndup;\n", "k;\n;\n;;\n",
    };
    for (const char* text : texts) {
        const LumoraLib::PlainLineIndex<16> index(text);
        ExpectSameLineIndex(index, text, std::string("text \"") + text + "\"");
    }
    // Made when the program is built, as the English one is.
    static constexpr LumoraLib::PlainLineIndex<8> kBuilt("x;1\ny;2\nx;3");
    static_assert(kBuilt.HoldsEveryLine() && kBuilt.KeyCount() == 2);
    std::string_view found;
    ASSERT_TRUE(kBuilt.Find(u"x", found));
    EXPECT_EQ(found, "3");
    // More lines than half the slots: nothing is indexed, rather than slots filled up.
    const LumoraLib::PlainLineIndex<4> full("a;1\nb;2\nc;3");
    EXPECT_FALSE(full.HoldsEveryLine());
    EXPECT_FALSE(full.Find(u"a", found));
    EXPECT_TRUE(LumoraLib::PlainLineIndex<4>("a;1\nb;2").HoldsEveryLine());

    ExpectSameLineIndex(LumoraLib::LanguageEnglishIndex(), LumoraLib::LanguageEnglishText(), "english");
}

// The answers LibraryConfig derives from whole tables, worked out here from the general
// classes in key order: the first format of each extension, the first FourCC of each spelling
// without case, the English default translations and the language code of each name.
TEST(TableText, DerivedIndexesAnswerTheFirstInKeyOrder) {
    LibraryConfig config;
    config.EnsureDefaults();

    const WideTextListMap formats = GeneralMap(LumoraLib::FormatTableText());
    std::map<WideText, WideText> byExtension;
    WideText forEmpty;
    bool emptyFound = false;
    for (const auto& [key, columns] : formats) {
        const WideText list = columns.size() > 6 ? columns[6] : WideText();
        if (!emptyFound && (list.empty() || list.find(u' ') != WideText::npos)) {
            forEmpty = key;
            emptyFound = true;
        }
        WideTextList extensions;
        extensions.ChangeSeparator(u" ");
        extensions.SplitText(list);
        for (const WideText& extension : extensions)
            if (!extension.empty()) byExtension.emplace(extension, key);
    }
    ASSERT_FALSE(byExtension.empty());
    for (const auto& [extension, key] : byExtension)
        EXPECT_EQ(Utf8(config.FindFormatByExtension(extension)), Utf8(key)) << Utf8(extension);
    EXPECT_EQ(Utf8(config.FindFormatByExtension(WideText())), Utf8(forEmpty));

    for (size_t kind = 0; kind < 7; ++kind) {
        const WideTextListMap riff = GeneralMap(LumoraLib::CodecIdTableText(3, static_cast<int>(kind)));
        std::map<WideText, WideText> folded;
        auto lower = [](WideText text) {
            for (char16_t& c : text)
                if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
            return text;
        };
        for (const auto& entry : riff) folded.emplace(lower(entry.first), entry.first);
        auto upper = [](WideText text) {
            for (char16_t& c : text)
                if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
            return text;
        };
        for (const auto& entry : riff) {
            for (const WideText& asked : {entry.first, lower(entry.first), upper(entry.first)}) {
                const auto exact = riff.find(asked);
                const WideText& key = exact != riff.end() ? asked : folded.at(lower(asked));
                const WideTextList* row = config.FindCodecIdRow(kind, 3, asked);
                ASSERT_NE(row, nullptr) << Utf8(asked);
                EXPECT_EQ(Show(*row), Show(riff.lower_bound(key)->second)) << Utf8(asked);
            }
        }
    }

    WideTextMap english;
    english.LoadText(LumoraLib::TableText(LumoraLib::LanguageEnglishText()));
    std::map<WideText, WideText> codes;
    for (const auto& [key, text] : english) {
        EXPECT_EQ(Utf8(config.TranslateTerm(key)), Utf8(text)) << Utf8(key);
        WideText lowered = text;
        for (char16_t& c : lowered)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (key.rfind(u"Language_", 0) == 0) codes.emplace(lowered, key.substr(9));
    }
    ASSERT_FALSE(codes.empty());
    for (const auto& [name, code] : codes) EXPECT_EQ(Utf8(config.FindLanguageCodeByName(name)), Utf8(code)) << Utf8(name);
}
