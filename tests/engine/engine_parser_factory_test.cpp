// The parser registry: the factory by name and the probe order.
#include <gtest/gtest.h>

#include "engine/lumora_internal.h"
#include "engine/parser_factory.h"
#include "engine_test_support.h"
#include "framework/file_unknown.h"
#include "parsers/captions/file_eia608.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/mpegsys/file_mpegts.h"

using namespace LumoraLib;

namespace {

// Checks parser creation by two routes: a name passed to CreateParserByName, and the rows
// ProbeOrder returns, whose Create functions are called directly. Either way the class is
// identified by dynamic_cast on the object made. The transport stream rows share File_MpegTs, so
// they are told apart by the prefix and suffix sizes set on the parser. The last test adds a row
// to the shared registry for one block and compares the order before, during and after it.
enum class Made { None, DvDif, MpegTs, Eia608 };

TEST(ParserFactory, NamesAreComparedExactly) {
    struct Case {
        const char16_t* name;
        Made made;
        uint64_t prefix;  // transport stream bytes before each packet
    };
    const Case cases[] = {
        {u"DvDif", Made::DvDif, 0},
        {u"dvdif", Made::None, 0},
        {u"DVDIF", Made::None, 0},
        {u"DvDif ", Made::None, 0},
        {u"Unknown", Made::None, 0},
        {u"", Made::None, 0},
        {u"Bdav", Made::MpegTs, 4},
        {u"MpegTs", Made::MpegTs, 0},
        {u"CEA-608", Made::Eia608, 0},
        {u"EIA-608", Made::Eia608, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WoxLib::WideText(c.name).EncodeUtf8());
        Lumora_Internal file;
        // Whatever the name, the parser that was there goes.
        file.InstallParser(ParserRegistryRow{nullptr, 0, 0, CreateFileUnknown, 0});
        // Without a parser in place first, a failed lookup that left the member untouched would
        // look the same as one that cleared it.
        ASSERT_NE(file.Parser, nullptr);
        const bool made = file.CreateParserByName(WoxLib::WideText(c.name));
        EXPECT_EQ(made, c.made != Made::None);
        // Also holds for the refused names: dynamic_cast of a null pointer gives null.
        EXPECT_EQ(dynamic_cast<File_Unknown*>(file.Parser.get()), nullptr);
        switch (c.made) {
            case Made::None:
                EXPECT_EQ(file.Parser, nullptr);
                break;
            case Made::DvDif:
                EXPECT_NE(dynamic_cast<File_DvDif*>(file.Parser.get()), nullptr);
                break;
            case Made::MpegTs: {
                auto* ts = dynamic_cast<File_MpegTs*>(file.Parser.get());
                // A failed ASSERT returns from the whole test, so ts is not dereferenced below and
                // the remaining names are not tried.
                ASSERT_NE(ts, nullptr);
                EXPECT_EQ(ts->PacketPrefixSize, c.prefix);
                EXPECT_EQ(ts->PacketSuffixSize, 0u);
                break;
            }
            case Made::Eia608:
                EXPECT_NE(dynamic_cast<File_Eia608*>(file.Parser.get()), nullptr);
                break;
        }
    }
}

// Creation by name installs the parser and sets the read size wish, but does not yet tie the
// parser to the per-file configuration or to an input name.
TEST(ParserFactory, TheNewParserIsNotPrepared) {
    Lumora_Internal file;
    ASSERT_TRUE(file.CreateParserByName(WoxLib::WideText(u"MpegTs")));
    EXPECT_EQ(file.Parser->PerFileConfig, nullptr);
    EXPECT_TRUE(file.Parser->InputFileName.empty());
    // The row's read size holds whole 188-byte packets.
    EXPECT_EQ(file.Config.BufferSizeWish % 188, 0u);
}

TEST(ProbeOrder, RowsComeInTheirFixedOrder) {
    const std::vector<ParserRegistryRow> order = ParserRegistry::ProbeOrder();
    ASSERT_GE(order.size(), 4u);
    // Strictly ascending, so two rows that share a position fail here as well as rows out of
    // order.
    for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1].ProbePosition, order[i].ProbePosition);

    // Transport streams three times: 4 bytes before each packet first of all, plain at
    // 16, 16 bytes after each packet at 26; File_Unknown last.
    std::unique_ptr<File__Analyze> first(order.front().Create());
    auto* bdav = dynamic_cast<File_MpegTs*>(first.get());
    ASSERT_NE(bdav, nullptr);
    EXPECT_EQ(order.front().ProbePosition, 1u);
    EXPECT_EQ(bdav->PacketPrefixSize, 4u);
    for (const ParserRegistryRow& row : order) {
        std::unique_ptr<File__Analyze> parser(row.Create());
        if (row.ProbePosition == 5) {
            EXPECT_NE(dynamic_cast<File_DvDif*>(parser.get()), nullptr);
        }
        if (row.ProbePosition == 16) {
            auto* ts = dynamic_cast<File_MpegTs*>(parser.get());
            ASSERT_NE(ts, nullptr);
            EXPECT_EQ(ts->PacketPrefixSize + ts->PacketSuffixSize, 0u);
        }
        if (row.ProbePosition == 26) {
            auto* ts = dynamic_cast<File_MpegTs*>(parser.get());
            ASSERT_NE(ts, nullptr);
            EXPECT_EQ(ts->PacketSuffixSize, 16u);
        }
    }
    EXPECT_EQ(order.back().ProbePosition, 87u);
    std::unique_ptr<File__Analyze> last(order.back().Create());
    EXPECT_NE(dynamic_cast<File_Unknown*>(last.get()), nullptr);
}

TEST(ProbeOrder, ATemporaryRowTakesItsPlaceForItsLifetime) {
    const std::vector<ParserRegistryRow> builtIn = ParserRegistry::ProbeOrder();
    const size_t before = builtIn.size();
    // A position no built-in row holds (they fill up as parsers land).
    uint32_t free = 2;
    // Takes the first gap between neighbours: positions 1, 2, 5 would give 3. A gap found this way
    // has a built-in row on both sides, which the neighbour checks below rely on.
    for (size_t k = 1; k < builtIn.size(); ++k) {
        if (builtIn[k].ProbePosition > builtIn[k - 1].ProbePosition + 1) {
            free = static_cast<uint32_t>(builtIn[k - 1].ProbePosition + 1);
            break;
        }
    }
    {
        ScopedParserRegistration row(EngineTest::ScriptedRow(u"Scripted", free));
        const std::vector<ParserRegistryRow> order = ParserRegistry::ProbeOrder();
        ASSERT_EQ(order.size(), before + 1);
        size_t at = 0;
        while (at < order.size() && order[at].Create != EngineTest::CreateScriptedParser) ++at;
        // Both bounds are checked before indexing: at the end there is no row to read, and at 0
        // the unsigned at - 1 would wrap around.
        ASSERT_LT(at, order.size());
        ASSERT_GT(at, 0u);
        EXPECT_LT(order[at - 1].ProbePosition, free);
        EXPECT_GT(order[at + 1].ProbePosition, free);
        ParserRegistryRow found;
        EXPECT_TRUE(ParserRegistry::FindByName(WoxLib::WideText(u"Scripted"), found));
    }
    // The registration ended with the block above, so both the count and the lookup by name must
    // be back to what they were.
    EXPECT_EQ(ParserRegistry::ProbeOrder().size(), before);
    ParserRegistryRow found;
    EXPECT_FALSE(ParserRegistry::FindByName(WoxLib::WideText(u"Scripted"), found));
}

}  // namespace
