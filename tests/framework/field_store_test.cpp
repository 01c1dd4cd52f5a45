// The stream and field store: lookups, filling by index and by name, typed fills,
// adding and removing streams, values waiting for their stream, reading and clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/file_analyze.h"
#include "tests/fixtures/temp_folder.h"

using namespace LumoraLib;
using WoxLib::WideText;

namespace {

constexpr uint64_t kNone = File__Base::kNone;

uint64_t Idx(StreamKind kind, const char16_t* name) {
    const size_t row = LibraryConfig::Instance().FindFieldIndex(kind, WideText(name));
    EXPECT_NE(row, FieldDefinitionTable::npos) << "no field row for this name";
    return row;
}

class TestParser : public File__Analyze {
public:
    explicit TestParser(bool accept = true, bool nested = false) {
        IsNestedParser = nested;
        AttachStreamStore(nullptr, nullptr, nullptr);
        if (accept)
            MarkAccepted();
    }
    WideText Value(StreamKind kind, uint64_t pos, const char16_t* name) {
        return GetFieldRef(kind, pos, Idx(kind, name));
    }
    const StreamExtraFields& Extras(StreamKind kind, uint64_t pos) { return (*StreamExtras)[kind][pos]; }
};

class FieldStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetReadByHuman(true);
    }
    void TearDown() override { LibraryConfig::Instance().SetReadByHuman(true); }
};

// ---------------------------------------------------------------------------------------
// Lookups of the store

TEST_F(FieldStoreTest, OutOfRangeLookupsGiveTheSharedEmptyTextAndZeroCounts) {
    TestParser p;
    p.AddStream(Stream_Video);
    const uint64_t videoRows = LibraryConfig::Instance().GetFieldDefinitionCount(Stream_Video);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Video), 1u);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Video, 0), videoRows);
    struct Case { size_t kind; uint64_t pos; uint64_t index; FieldInfoKind info; };
    const Case cases[] = {
        {Stream_None, 0, 0, FieldInfoKind::Name},
        {8, 0, 0, FieldInfoKind::Name},
        {Stream_Video, 1, 0, FieldInfoKind::Name},          // position == stream count
        {Stream_Video, kNone, 0, FieldInfoKind::Name},
        {Stream_Video, 0, videoRows, FieldInfoKind::Name},  // no extra rows yet
        {Stream_Video, 0, 0, static_cast<FieldInfoKind>(9)},
        {Stream_Video, 0, 71, FieldInfoKind::Value},        // Duration, never filled
        {Stream_Video, 0, kNone, FieldInfoKind::Value},     // no row at all
    };
    for (const Case& c : cases) {
        const WideText& text = p.GetFieldRef(c.kind, c.pos, c.index, c.info);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(&text, &WoxLib::SharedEmptyText());
    }
    EXPECT_EQ(p.CountStreamsOrFields(Stream_None), 0u);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Video, 1), 0u);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Audio), 0u);

    TestParser bare(false);
    bare.StreamValues = nullptr;  // no store at all
    bare.StreamExtras = nullptr;
    EXPECT_EQ(bare.CountStreamsOrFields(Stream_General), 0u);
    EXPECT_TRUE(bare.GetFieldRef(Stream_General, 0, 0, FieldInfoKind::Name).empty());
    bare.ClearAllStreams();  // nothing attached: nothing happens
}

TEST_F(FieldStoreTest, TableColumnsComeFromTheTableForEveryStream) {
    TestParser p;
    p.AddStream(Stream_Video);
    p.AddStream(Stream_Video);
    const uint64_t duration = Idx(Stream_Video, u"Duration");
    const WideText description = LibraryConfig::Instance().GetFieldDefinition(Stream_Video, duration, 6);
    ASSERT_FALSE(description.empty());
    EXPECT_EQ(p.GetFieldRef(Stream_Video, 0, duration, FieldInfoKind::Description), description);
    EXPECT_EQ(p.GetFieldRef(Stream_Video, 1, duration, FieldInfoKind::Description), description);
    EXPECT_EQ(p.GetFieldRef(Stream_Video, 1, duration, FieldInfoKind::Measure), u" ms");
    EXPECT_EQ(p.GetFieldRef(Stream_Video, 0, duration, FieldInfoKind::Name), u"Duration");
}

TEST_F(FieldStoreTest, LookupByNamePrefersTheTableAndExtendsShortExtraRows) {
    TestParser p;
    p.AddStream(Stream_Audio);
    const uint64_t format = Idx(Stream_Audio, u"Format");
    p.FillField(Stream_Audio, 0, format, u"PCM");
    // An extra row that shadows a table name, and a short extra row of five cells.
    StreamExtraFields& extras = (*p.StreamExtras)[Stream_Audio][0];
    extras.AppendRow(WoxLib::WideTextList(u"Format;shadow"));
    extras.AppendRow(WoxLib::WideTextList(u"Tape;A-12;;Y NT;Band"));

    EXPECT_EQ(p.GetFieldRefByName(Stream_Audio, 0, u"Format"), u"PCM");
    EXPECT_EQ(p.GetFieldRefByName(Stream_Audio, 0, u"Tape"), u"A-12");
    EXPECT_EQ(p.GetFieldRefByName(Stream_Audio, 0, u"Band", FieldInfoKind::Value, 4), u"A-12");
    // Column 4 of the table holds the translated names.
    const WideText translated = LibraryConfig::Instance().GetFieldDefinition(Stream_Audio, format, 4);
    ASSERT_FALSE(translated.empty());
    EXPECT_EQ(p.GetFieldRefByName(Stream_Audio, 0, translated, FieldInfoKind::Value, 4), u"PCM");

    ASSERT_EQ(extras.back().size(), 5u);
    const WideText& category = p.GetFieldRefByName(Stream_Audio, 0, u"Tape", FieldInfoKind::Category);
    EXPECT_TRUE(category.empty());
    EXPECT_EQ(extras.back().size(), 9u);
    EXPECT_EQ(&category, &extras.back()[8]);  // a real cell, not the shared empty text

    EXPECT_TRUE(p.GetFieldRefByName(Stream_Audio, 0, u"tape").empty());  // case counts
    EXPECT_TRUE(p.GetFieldRefByName(Stream_Audio, 1, u"Format").empty());
    EXPECT_TRUE(p.GetFieldRefByName(Stream_Audio, 0, u"Format", static_cast<FieldInfoKind>(9)).empty());
    // Extra rows count as fields and are read by their index after the table's rows.
    const uint64_t rows = LibraryConfig::Instance().GetFieldDefinitionCount(Stream_Audio);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Audio, 0), rows + 2);
    EXPECT_EQ(p.GetFieldRef(Stream_Audio, 0, rows + 1, FieldInfoKind::Value), u"A-12");
    EXPECT_EQ(p.GetFieldRef(Stream_Audio, 0, rows + 1, FieldInfoKind::Name), u"Tape");
}

TEST_F(FieldStoreTest, AttachStreamStoreFirstConfigurationWins) {
    FileConfig first;
    FileConfig second;
    StreamValueStore values;
    StreamExtraStore extras;
    TestParser p(false);  // owns a store of its own, no configuration yet
    EXPECT_TRUE(p.OwnsStreamStore);
    p.PerFileConfig = nullptr;
    p.AttachStreamStore(&first, &values, &extras);
    EXPECT_EQ(p.PerFileConfig, &first);
    EXPECT_EQ(p.StreamValues, &values);
    EXPECT_FALSE(p.OwnsStreamStore);

    StreamValueStore otherValues;
    StreamExtraStore otherExtras;
    p.AttachStreamStore(&second, &otherValues, &otherExtras);
    EXPECT_EQ(p.PerFileConfig, &first);
    EXPECT_EQ(p.StreamValues, &values);
    EXPECT_EQ(p.StreamExtras, &extras);

    // Streams added by the parser land in the borrowed tables and outlive it.
    p.MarkAccepted();
    p.AddStream(Stream_Video);
    EXPECT_EQ(values[Stream_General].size(), 1u);
    EXPECT_EQ(values[Stream_Video].size(), 1u);
    EXPECT_EQ(extras[Stream_Video].size(), 1u);
    p.ClearAllStreams();
    EXPECT_TRUE(values[Stream_General].empty());
    EXPECT_TRUE(values[Stream_Video].empty());
    EXPECT_TRUE(extras[Stream_Video].empty());

    // Half a pair is not borrowed: the parser makes both tables itself.
    StreamValueStore lone;
    TestParser fresh(false);
    fresh.StreamValues = nullptr;
    fresh.StreamExtras = nullptr;
    fresh.AttachStreamStore(&first, &lone, nullptr);
    EXPECT_TRUE(fresh.OwnsStreamStore);
    EXPECT_NE(fresh.StreamValues, &lone);
    EXPECT_NE(fresh.StreamExtras, nullptr);
}

// ---------------------------------------------------------------------------------------
// Filling by index

TEST_F(FieldStoreTest, FillIsRefusedBeforeAcceptanceAndForMissingFields) {
    TestParser notAccepted(false);
    notAccepted.FillField(Stream_General, 0, 50, u"DV");
    EXPECT_TRUE(notAccepted.PendingFields.empty());
    EXPECT_EQ(notAccepted.CountStreamsOrFields(Stream_General), 0u);
    EXPECT_EQ(notAccepted.AddStream(Stream_Video), kNone);
    EXPECT_EQ(notAccepted.AddStream(Stream_None), kNone);
    EXPECT_EQ(notAccepted.RemoveStream(Stream_General, 0), kNone);

    TestParser p;
    p.StatusBits[IsUpdated] = false;
    p.FillField(Stream_General, 0, kNone, u"x");
    p.FillField(static_cast<StreamKind>(8), 0, 50, u"x");
    // An index past the kind's rows would grow the list without bound; it stores nothing.
    const uint64_t rows = LibraryConfig::Instance().GetFieldDefinitionCount(Stream_General);
    p.FillField(Stream_General, 0, rows, u"x");
    p.FillField(Stream_General, 0, uint64_t(1) << 40, u"x");
    EXPECT_FALSE(p.StatusBits[IsUpdated]);
    EXPECT_LE((*p.StreamValues)[Stream_General][0].size(), rows);
    EXPECT_TRUE(p.PendingFields.empty());

    p.FillField(Stream_General, 0, 50, u"DV");
    EXPECT_TRUE(p.StatusBits[IsUpdated]);
}

TEST_F(FieldStoreTest, AppendReplaceAndEmptyValues) {
    TestParser p;
    const uint64_t title = Idx(Stream_General, u"Title");
    struct Step { const char16_t* value; bool replace; const char16_t* expected; };
    const Step steps[] = {
        {u"one", false, u"one"},
        {u"two", false, u"one / two"},
        {u"", false, u"one / two"},  // empty without replace: unchanged
        {u"three", true, u"three"},
        {u"", true, u""},            // empty with replace: cleared
        {u"a\r\nb\nc\r", false, u"a / b / c"},
        {u"\n", true, u""},          // only a line break: " / " cut off, then cleared
    };
    for (const Step& s : steps) {
        p.FillField(Stream_General, 0, title, s.value, s.replace);
        EXPECT_EQ(p.GetField(Stream_General, 0, title), s.expected) << "after filling a value";
    }
    // The tag separator is the option's text.
    LibraryConfig::Instance().SetTagSeparator(u" | ");
    p.FillField(Stream_General, 0, title, u"x", true);
    p.FillField(Stream_General, 0, title, u"y");
    EXPECT_EQ(p.GetField(Stream_General, 0, title), u"x | y");
    LibraryConfig::Instance().SetTagSeparator(u" / ");
}

TEST_F(FieldStoreTest, SimpleDerivedCopies) {
    TestParser p;
    p.AddStream(Stream_Video);
    p.FillField(Stream_Video, 0, Idx(Stream_Video, u"BitDepth"), u"8");
    EXPECT_EQ(p.Value(Stream_Video, 0, u"Resolution"), u"8");
    p.FillField(Stream_Video, 0, Idx(Stream_Video, u"BitDepth"), u"10");
    EXPECT_EQ(p.Value(Stream_Video, 0, u"BitDepth"), u"8 / 10");
    EXPECT_EQ(p.Value(Stream_Video, 0, u"Resolution"), u"8 / 10");

    p.FillField(Stream_Video, 0, Idx(Stream_Video, u"Colorimetry"), u"4:1:1");
    EXPECT_EQ(p.Value(Stream_Video, 0, u"ChromaSubsampling"), u"4:1:1");

    // Format_Commercial never accumulates, whichever way it is reached.
    p.FillField(Stream_Video, 0, Idx(Stream_Video, u"Format"), u"DV");
    EXPECT_EQ(p.Value(Stream_Video, 0, u"Format_Commercial"), u"DV");
    p.FillField(Stream_Video, 0, Idx(Stream_Video, u"Format_Commercial"), u"DVCAM");
    EXPECT_EQ(p.Value(Stream_Video, 0, u"Format_Commercial"), u"DVCAM");
    p.FillField(Stream_Video, 0, Idx(Stream_Video, u"Format_Commercial_IfAny"), u"DVCPRO");
    EXPECT_EQ(p.Value(Stream_Video, 0, u"Format_Commercial"), u"DVCPRO");

    p.FillField(Stream_Video, 0, Idx(Stream_Video, u"ID"), u"224");
    EXPECT_EQ(p.Value(Stream_Video, 0, u"ID/String"), u"224");

    // A nested parser stores and makes the copies up to the format ones, but not ID/String.
    TestParser nested(true, true);
    nested.AddStream(Stream_Audio);
    nested.FillField(Stream_Audio, 0, Idx(Stream_Audio, u"BitDepth"), u"16");
    nested.FillField(Stream_Audio, 0, Idx(Stream_Audio, u"Format"), u"PCM");
    nested.FillField(Stream_Audio, 0, Idx(Stream_Audio, u"ID"), u"1");
    EXPECT_EQ(nested.Value(Stream_Audio, 0, u"Resolution"), u"16");
    EXPECT_EQ(nested.Value(Stream_Audio, 0, u"Format_Commercial"), u"PCM");
    EXPECT_EQ(nested.Value(Stream_Audio, 0, u"ID"), u"1");
    EXPECT_TRUE(nested.Value(Stream_Audio, 0, u"ID/String").empty());
}

TEST_F(FieldStoreTest, FillFromAReferenceIntoTheStoreItself) {
    TestParser p;
    p.AddStream(Stream_Video);
    p.FillField(Stream_Video, 0, 9, u"7");  // ID: a short list
    // Filling a high row grows the list that the value refers into.
    const WideText& id = p.GetFieldRef(Stream_Video, 0, 9);
    p.FillField(Stream_Video, 0, Idx(Stream_Video, u"BitDepth"), id);
    EXPECT_EQ(p.Value(Stream_Video, 0, u"BitDepth"), u"7");
    EXPECT_EQ(p.Value(Stream_Video, 0, u"Resolution"), u"7");
}

// ---------------------------------------------------------------------------------------
// Typed fills

TEST_F(FieldStoreTest, TypedFillsFormatTheirValues) {
    TestParser p;
    const uint64_t f = Idx(Stream_General, u"Title");
    auto stored = [&] { return p.GetField(Stream_General, 0, f); };
    p.FillUInt16(Stream_General, 0, f, 255, 16, true);
    EXPECT_EQ(stored(), u"FF");
    p.FillUInt8(Stream_General, 0, f, 7, 2, true);
    EXPECT_EQ(stored(), u"111");
    p.FillUInt32(Stream_General, 0, f, 0xABCDEFu, 16, true);
    EXPECT_EQ(stored(), u"ABCDEF");
    p.FillUInt64(Stream_General, 0, f, 18446744073709551615ull, 10, true);
    EXPECT_EQ(stored(), u"18446744073709551615");
    p.FillInt32(Stream_General, 0, f, -12, 10, true);
    EXPECT_EQ(stored(), u"-12");
    p.FillInt64(Stream_General, 0, f, -9000000000ll, true);
    EXPECT_EQ(stored(), u"-9000000000");
    p.FillFloat32(Stream_General, 0, f, 29.97f, 2, true);
    EXPECT_EQ(stored(), u"29.97");
    p.FillFloat64(Stream_General, 0, f, 2.5, 3, true);
    EXPECT_EQ(stored(), u"2.500");

    p.FillCharText(Stream_General, 0, f, "ab\0cd", WoxLib::kUntilZero, true, true);
    EXPECT_EQ(stored(), u"ab");
    p.FillCharText(Stream_General, 0, f, "abcdef", 3, true, true);
    EXPECT_EQ(stored(), u"abc");
    p.FillCharText(Stream_General, 0, f, "\xC3\xA9", WoxLib::kUntilZero, true, true);
    EXPECT_EQ(stored(), u"\u00E9");
    // A byte that is no UTF-8: the local code page keeps it (as U+DCE9), UTF-8 gives nothing.
    p.FillCharText(Stream_General, 0, f, "\xE9", 1, false, true);
    EXPECT_EQ(stored(), u"\xDCE9");
    p.FillCharText(Stream_General, 0, f, nullptr, 4, true, true);  // no text: no change
    EXPECT_EQ(stored(), u"\xDCE9");
    p.FillByteString(Stream_General, 0, f, std::string("xy\0z", 4), true, true);
    EXPECT_EQ(stored(), u"xy");
    p.FillWideText(Stream_General, 0, f, u"wide", true);
    EXPECT_EQ(stored(), u"wide");

    // The named forms without a replace flag append.
    p.FillNamedFloat64(Stream_General, 0, "Title", 2.5, 3);
    EXPECT_EQ(stored(), u"wide / 2.500");
    p.FillNamedUInt8(Stream_General, 0, "Title", 9);
    EXPECT_EQ(stored(), u"wide / 2.500 / 9");
    p.FillNamedUInt32(Stream_General, 0, "Title", 10, true);
    EXPECT_EQ(stored(), u"10");
    p.FillNamedInt32(Stream_General, 0, "Title", -1, true);
    EXPECT_EQ(stored(), u"-1");
    p.FillNamedUtf8(Stream_General, 0, "Title", "\xC3\xA9t\xC3\xA9", true);
    EXPECT_EQ(stored(), u"\u00E9t\u00E9");
    p.FillNamedWideText(Stream_General, 0, "Title", u"z");
    EXPECT_EQ(stored(), u"\u00E9t\u00E9 / z");
}

// ---------------------------------------------------------------------------------------
// Filling by name and extra fields

TEST_F(FieldStoreTest, StandardNameFillsItsRow) {
    TestParser a;
    TestParser b;
    a.AddStream(Stream_Video);
    b.AddStream(Stream_Video);
    a.FillFieldByName(Stream_Video, 0, "BitDepth", u"8");
    b.FillField(Stream_Video, 0, Idx(Stream_Video, u"BitDepth"), u"8");
    EXPECT_TRUE((*a.StreamValues)[Stream_Video][0] == (*b.StreamValues)[Stream_Video][0]);
    EXPECT_EQ(a.Value(Stream_Video, 0, u"Resolution"), u"8");
    EXPECT_TRUE(a.Extras(Stream_Video, 0).empty());
}

TEST_F(FieldStoreTest, ExtraFieldsAreCreatedJoinedReplacedAndRemoved) {
    TestParser p;
    p.AddStream(Stream_Video);
    const uint64_t rows = LibraryConfig::Instance().GetFieldDefinitionCount(Stream_Video);
    auto count = [&] { return p.GetFieldByName(Stream_Video, 0, "Count"); };
    const WideText rowsText = WoxLib::FormatUInt64(rows);
    const WideText rowsPlusOne = WoxLib::FormatUInt64(rows + 1);
    EXPECT_EQ(count(), rowsText);

    p.FillFieldByName(Stream_Video, 0, "Tape_Label", u"Roll 1");
    ASSERT_EQ(p.Extras(Stream_Video, 0).size(), 1u);
    const WoxLib::WideTextList& row = p.Extras(Stream_Video, 0)[0];
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(row[0], u"Tape_Label");
    EXPECT_EQ(row[1], u"Roll 1");
    EXPECT_EQ(row[2], u"");
    EXPECT_EQ(row[3], u"Y NT");
    EXPECT_EQ(row[4], TranslateTerm(u"Tape_Label"));
    EXPECT_EQ(count(), rowsPlusOne);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Video, 0), rows + 1);

    p.FillFieldByName(Stream_Video, 0, "Tape_Label", u"Roll 2");
    EXPECT_EQ(p.GetFieldByName(Stream_Video, 0, "Tape_Label"), u"Roll 1 / Roll 2");
    p.FillFieldByName(Stream_Video, 0, "Tape_Label", u"Roll 3", true);
    EXPECT_EQ(p.GetFieldByName(Stream_Video, 0, "Tape_Label"), u"Roll 3");
    p.FillFieldByName(Stream_Video, 0, "Tape_Label", u"Line\nbreak", true);
    EXPECT_EQ(p.GetFieldByName(Stream_Video, 0, "Tape_Label"), u"Line / break");

    p.FillField(Stream_Video, 0, 0, u"999", true);  // a stale Count is written again
    p.FillFieldByName(Stream_Video, 0, "Tape_Label", u"");
    EXPECT_EQ(p.Extras(Stream_Video, 0).size(), 1u);
    EXPECT_EQ(count(), rowsPlusOne);
    p.FillFieldByName(Stream_Video, 0, "Tape_Label", u"", true);
    EXPECT_TRUE(p.Extras(Stream_Video, 0).empty());
    EXPECT_EQ(count(), rowsText);

    // Refusals: no name, or an empty one.
    p.FillFieldByName(Stream_Video, 0, nullptr, u"x");
    p.FillFieldByName(Stream_Video, 0, "", u"x");
    EXPECT_TRUE(p.Extras(Stream_Video, 0).empty());
}

TEST_F(FieldStoreTest, NonAsciiExtraNameIsFoundAgainByName) {
    TestParser p;
    p.FillFieldByName(Stream_General, 0, "Caf\xC3\xA9", u"open");
    EXPECT_EQ(p.GetFieldByName(Stream_General, 0, "Caf\xC3\xA9"), u"open");
    EXPECT_EQ(p.Extras(Stream_General, 0)[0][0], u"Caf\u00E9");
    p.ClearFieldByName(Stream_General, 0, "Caf\xC3\xA9");
    EXPECT_TRUE(p.GetFieldByName(Stream_General, 0, "Caf\xC3\xA9").empty());
    EXPECT_EQ(p.Extras(Stream_General, 0).size(), 1u);  // cleared by name: the row stays
}

// ---------------------------------------------------------------------------------------
// Values waiting for their stream

TEST_F(FieldStoreTest, QueuedFillLandsInTheStreamItWasMeantFor) {
    TestParser p;
    p.FillField(Stream_Audio, 0, 25, u"waiting");
    p.FillField(Stream_Audio, 1, 26, u"second");
    ASSERT_EQ(p.PendingFields.size(), 2u);
    EXPECT_EQ(p.PendingFields[0].Kind, Stream_Audio);
    EXPECT_EQ(p.PendingFields[0].Index, 25u);

    // A Video stream is not the one the values are for.
    EXPECT_EQ(p.AddStream(Stream_Video), 0u);
    EXPECT_TRUE(p.GetField(Stream_Video, 0, 25).empty());
    EXPECT_EQ(p.PendingFields.size(), 2u);

    EXPECT_EQ(p.AddStream(Stream_Audio), 0u);
    EXPECT_EQ(p.GetField(Stream_Audio, 0, 25), u"waiting");
    EXPECT_TRUE(p.GetField(Stream_Audio, 0, 26).empty());
    ASSERT_EQ(p.PendingFields.size(), 1u);
    EXPECT_EQ(p.AddStream(Stream_Audio), 1u);
    EXPECT_EQ(p.GetField(Stream_Audio, 1, 26), u"second");
    EXPECT_TRUE(p.PendingFields.empty());

    // A value filled for no kind goes to the next stream, whatever its kind.
    p.FillField(Stream_None, 5, 9, u"next");
    p.FillFieldByName(Stream_None, 0, "Label", u"L");
    EXPECT_EQ(p.AddStream(Stream_Text), 0u);
    EXPECT_EQ(p.GetField(Stream_Text, 0, 9), u"next");
    EXPECT_EQ(p.GetFieldByName(Stream_Text, 0, "Label"), u"L");
    EXPECT_TRUE(p.PendingFields.empty());
}

TEST_F(FieldStoreTest, QueuedFillsByNameReplaceOrJoin) {
    TestParser p;
    p.FillFieldByName(Stream_Video, 0, "Encoder", u"A", true);
    p.FillFieldByName(Stream_Video, 0, "Encoder", u"B", true);
    p.FillFieldByName(Stream_Video, 1, "Encoder", u"other stream", true);  // not touched
    EXPECT_EQ(p.PendingFields.size(), 2u);
    p.FillFieldByName(Stream_Video, 0, "Note", u"x");
    p.FillFieldByName(Stream_Video, 0, "Note", u"y\n");
    EXPECT_EQ(p.PendingFields.size(), 4u);
    p.AddStream(Stream_Video);
    EXPECT_EQ(p.GetFieldByName(Stream_Video, 0, "Encoder"), u"B");
    EXPECT_EQ(p.GetFieldByName(Stream_Video, 0, "Note"), u"x / y");
    EXPECT_EQ(p.PendingFields.size(), 1u);

    p.ResetCurrentStream();
    EXPECT_TRUE(p.PendingFields.empty());
    EXPECT_EQ(p.CurrentStreamKind, Stream_None);
    EXPECT_EQ(p.CurrentStreamPos, kNone);
}

TEST_F(FieldStoreTest, QueueForAStreamThatNeverComesIsBounded) {
    TestParser p;
    for (uint64_t i = 0; i < File__Analyze::kMaxPendingFields + 100; ++i)
        p.FillField(Stream_Menu, 1000 + i, 9, u"x");
    EXPECT_EQ(p.PendingFields.size(), File__Analyze::kMaxPendingFields);
}

// ---------------------------------------------------------------------------------------
// Adding and removing streams

TEST_F(FieldStoreTest, AddStreamNumbersStreamsAndKeepsGeneralInStep) {
    TestParser p;
    EXPECT_EQ(p.Value(Stream_General, 0, u"StreamKind"), u"General");
    EXPECT_EQ(p.Value(Stream_General, 0, u"Count"), u"279");
    p.FillFieldByName(Stream_General, 0, "Video_Format_List", u"DV");

    EXPECT_EQ(p.AddStream(Stream_Video), 0u);
    EXPECT_EQ(p.CurrentStreamKind, Stream_Video);
    EXPECT_EQ(p.CurrentStreamPos, 0u);
    EXPECT_EQ(p.Value(Stream_Video, 0, u"Count"), u"248");
    EXPECT_EQ(p.Value(Stream_Video, 0, u"StreamKind"), u"Video");
    EXPECT_EQ(p.Value(Stream_Video, 0, u"StreamKind/String"), TranslateTerm(u"Video"));
    EXPECT_EQ(p.Value(Stream_Video, 0, u"StreamCount"), u"1");
    EXPECT_EQ(p.Value(Stream_Video, 0, u"StreamKindID"), u"0");
    EXPECT_TRUE(p.Value(Stream_Video, 0, u"StreamKindPos").empty());
    EXPECT_EQ(p.Value(Stream_General, 0, u"VideoCount"), u"1");
    EXPECT_EQ(p.Value(Stream_General, 0, u"Video_Format_List"), u"DV");  // untouched
    EXPECT_TRUE(p.Value(Stream_General, 0, u"Video_Codec_List").empty());

    EXPECT_EQ(p.AddStream(Stream_Video), 1u);
    EXPECT_EQ(p.Value(Stream_Video, 0, u"StreamCount"), u"2");
    EXPECT_EQ(p.Value(Stream_Video, 0, u"StreamKindPos"), u"1");
    EXPECT_EQ(p.Value(Stream_Video, 1, u"StreamCount"), u"2");
    EXPECT_EQ(p.Value(Stream_Video, 1, u"StreamKindID"), u"1");
    EXPECT_EQ(p.Value(Stream_Video, 1, u"StreamKindPos"), u"2");
    EXPECT_EQ(p.Value(Stream_General, 0, u"VideoCount"), u"2");
    EXPECT_EQ(p.Value(Stream_General, 0, u"Video_Format_List"), u"DV / ");

    // Inserting at the front moves the others up and puts the empty items first.
    p.FillFieldByName(Stream_General, 0, "Video_Format_List", u"A / B", true);
    p.FillField(Stream_Video, 0, 9, u"first");
    EXPECT_EQ(p.AddStream(Stream_Video, 0), 0u);
    EXPECT_EQ(p.Value(Stream_General, 0, u"Video_Format_List"), u" / A / B");
    EXPECT_EQ(p.GetField(Stream_Video, 1, 9), u"first");
    for (uint64_t pos = 0; pos < 3; ++pos) {
        EXPECT_EQ(p.GetField(Stream_Video, pos, Idx(Stream_Video, u"StreamKindID")), WoxLib::FormatUInt64(pos));
        EXPECT_EQ(p.GetField(Stream_Video, pos, Idx(Stream_Video, u"StreamKindPos")), WoxLib::FormatUInt64(pos + 1));
        EXPECT_EQ(p.GetField(Stream_Video, pos, Idx(Stream_Video, u"StreamCount")), u"3");
    }

    EXPECT_EQ(p.AddStream(Stream_Video, 5), 3u);  // past the end: appended
    EXPECT_EQ(p.AddStream(Stream_None), 0u);
    EXPECT_EQ(p.CurrentStreamKind, Stream_None);
    EXPECT_EQ(p.CurrentStreamPos, kNone);
    EXPECT_EQ(p.AddStream(static_cast<StreamKind>(8)), kNone);
}

// The translated kind name each added stream shows follows a change of the translations.
TEST_F(FieldStoreTest, KindNameOfAnAddedStreamFollowsTheTranslations) {
    struct RestoreLanguage {
        ~RestoreLanguage() { LibraryConfig::Instance().SetLanguage(WoxLib::WideTextTable()); }
    } restore;
    LibraryConfig::Instance().SetLanguage(WoxLib::WideTextTable());
    TestParser p;
    p.AddStream(Stream_Audio);
    EXPECT_EQ(p.Value(Stream_Audio, 0, u"StreamKind/String"), u"Audio");
    LibraryConfig::Instance().SetLanguage(WoxLib::WideTextTable(WideText(u"Audio;Son")));
    p.AddStream(Stream_Audio);
    TestParser q;
    q.AddStream(Stream_Audio);
    EXPECT_EQ(p.Value(Stream_Audio, 1, u"StreamKind/String"), u"Son");
    EXPECT_EQ(q.Value(Stream_Audio, 0, u"StreamKind/String"), u"Son");
    LibraryConfig::Instance().SetLanguage(WoxLib::WideTextTable());
    p.AddStream(Stream_Audio);
    EXPECT_EQ(p.Value(Stream_Audio, 2, u"StreamKind/String"), u"Audio");
}

TEST_F(FieldStoreTest, ChaptersHeadRowsStandOneLower) {
    TestParser p;
    p.AddStream(Stream_Chapters);
    p.AddStream(Stream_Chapters);
    const WideText expected[] = {u"32", u"2", u"Chapters", TranslateTerm(u"Chapters"), u"1", u"2"};
    for (uint64_t row = 0; row < 6; ++row)
        EXPECT_EQ(p.GetField(Stream_Chapters, 1, row), expected[row]) << "row " << row;
    EXPECT_EQ(p.Value(Stream_General, 0, u"ChaptersCount"), u"2");
}

TEST_F(FieldStoreTest, RemoveStreamKeepsCountsAndPositionsConsistent) {
    TestParser p;
    p.AddStream(Stream_Audio);
    p.AddStream(Stream_Audio);
    p.FillField(Stream_Audio, 1, 9, u"second");
    p.FillFieldByName(Stream_General, 0, "Audio_Format_List", u"PCM / AC-3", true);
    p.FillFieldByName(Stream_General, 0, "Audio_Language_List", u"English", true);  // short list

    EXPECT_EQ(p.RemoveStream(Stream_Audio, 0), 0u);
    EXPECT_EQ(p.CurrentStreamKind, Stream_None);
    EXPECT_EQ(p.CurrentStreamPos, kNone);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Audio), 1u);
    EXPECT_EQ(p.GetField(Stream_Audio, 0, 9), u"second");
    EXPECT_EQ(p.Value(Stream_Audio, 0, u"StreamCount"), u"1");
    EXPECT_EQ(p.Value(Stream_Audio, 0, u"StreamKindID"), u"0");
    EXPECT_TRUE(p.Value(Stream_Audio, 0, u"StreamKindPos").empty());
    EXPECT_EQ(p.Value(Stream_General, 0, u"AudioCount"), u"1");
    EXPECT_EQ(p.Value(Stream_General, 0, u"Audio_Format_List"), u"AC-3");
    EXPECT_TRUE(p.Value(Stream_General, 0, u"Audio_Language_List").empty());
    EXPECT_EQ((*p.StreamExtras)[Stream_Audio].size(), 1u);

    EXPECT_EQ(p.RemoveStream(Stream_Audio, 0), kNone);  // the last one
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Audio), 0u);
    EXPECT_TRUE(p.Value(Stream_General, 0, u"AudioCount").empty());
    EXPECT_TRUE(p.Value(Stream_General, 0, u"Audio_Format_List").empty());

    EXPECT_EQ(p.RemoveStream(Stream_Audio, 0), kNone);  // none left
    EXPECT_EQ(p.RemoveStream(Stream_None, 0), kNone);
    // A new stream after the removals is numbered from 0 again.
    EXPECT_EQ(p.AddStream(Stream_Audio), 0u);
    EXPECT_EQ(p.Value(Stream_General, 0, u"AudioCount"), u"1");
}

// The General count of a kind's streams is written once the streams are settled, but every
// read finds the count of the streams there are now, and a count the parser wrote itself
// stands until a stream is added or removed again.
TEST_F(FieldStoreTest, GeneralCountOfAKindIsReadAsTheStreamsStand) {
    TestParser p;
    const uint64_t row = Idx(Stream_General, u"AudioCount");
    for (int i = 0; i < 3; ++i)
        p.AddStream(Stream_Audio);
    EXPECT_EQ(p.GetField(Stream_General, 0, row), u"3");
    p.AddStream(Stream_Audio);
    EXPECT_EQ(p.GetFieldByName(Stream_General, 0, "AudioCount"), u"4");
    p.AddStream(Stream_Audio);
    EXPECT_EQ(p.Value(Stream_General, 0, u"AudioCount"), u"5");
    p.RemoveStream(Stream_Audio, 1);
    EXPECT_EQ(p.GetField(Stream_General, 0, row), u"4");

    // Written by the parser after the last stream came: kept through the settle.
    p.AddStream(Stream_Audio);
    p.FillFieldByName(Stream_General, 0, "AudioCount", u"9", true);
    p.SettleStreamSummaries();
    EXPECT_EQ(p.Value(Stream_General, 0, u"AudioCount"), u"9");
    // Another stream counts them again; so does a removal.
    p.AddStream(Stream_Audio);
    EXPECT_EQ(p.Value(Stream_General, 0, u"AudioCount"), u"6");
    p.FillFieldByName(Stream_General, 0, "AudioCount", u"9", true);
    p.RemoveStream(Stream_Audio, 0);
    p.SettleStreamSummaries();
    EXPECT_EQ(p.Value(Stream_General, 0, u"AudioCount"), u"5");
    // The other kinds' counts are their own.
    p.AddStream(Stream_Video);
    EXPECT_EQ(p.Value(Stream_General, 0, u"VideoCount"), u"1");
    EXPECT_EQ(p.Value(Stream_General, 0, u"AudioCount"), u"5");
    EXPECT_TRUE(p.Value(Stream_General, 0, u"TextCount").empty());
}

// ---------------------------------------------------------------------------------------
// The General stream's file identity

class IdentityParser : public TestParser {
public:
    IdentityParser(const WideText& name, uint64_t size, bool nested) : TestParser(false, nested) {
        InputFileName = name;
        TotalFileSize = size;
        MarkAccepted();
    }
};

TEST_F(FieldStoreTest, GeneralStreamGetsTheFileIdentity) {
    struct Case {
        const char16_t* name;
        const char16_t* complete;
        const char16_t* folder;
        const char16_t* file;
        const char16_t* extension;
    };
    const Case cases[] = {
        {u"/media/dv/Tape1.DV", u"/media/dv/Tape1.DV", u"/media/dv", u"Tape1", u"dv"},
        {u"ftp://user:secret@host/dv/t.dv", u"ftp://user@host/dv/t.dv", u"", u"", u""},
        {u"http://host/a:b/c.dv", u"http://host/a:b/c.dv", u"", u"", u""},
        {u"rtsp://host:554/x@y", u"rtsp://host:554/x@y", u"", u"", u""},  // port and path kept
    };
    for (const Case& c : cases) {
        IdentityParser p(c.name, 1234, false);
        EXPECT_EQ(p.Value(Stream_General, 0, u"CompleteName"), c.complete);
        EXPECT_EQ(p.Value(Stream_General, 0, u"FolderName"), c.folder);
        EXPECT_EQ(p.Value(Stream_General, 0, u"FileName"), c.file);
        EXPECT_EQ(p.Value(Stream_General, 0, u"FileExtension"), c.extension);
        EXPECT_EQ(p.Value(Stream_General, 0, u"FileSize"), u"1234");
        EXPECT_TRUE(p.Value(Stream_General, 0, u"File_Modified_Date").empty());  // no such file
    }

    // A real file gives its dates.
    const QuillonFixtures::TempFolder folder("field_store");
    const std::string path = folder.Write("dated.bin", {});
    {
        IdentityParser p(WideText::FromUtf8(path), kNone, false);
        EXPECT_FALSE(p.Value(Stream_General, 0, u"File_Modified_Date").empty());
        EXPECT_FALSE(p.Value(Stream_General, 0, u"File_Modified_Date_Local").empty());
        EXPECT_TRUE(p.Value(Stream_General, 0, u"FileSize").empty());  // no size given
    }

    IdentityParser nestedNoName(u"", 1234, true);
    EXPECT_TRUE(nestedNoName.Value(Stream_General, 0, u"FileSize").empty());
    EXPECT_TRUE(nestedNoName.Value(Stream_General, 0, u"CompleteName").empty());
    IdentityParser nestedNamed(u"/a/b.dv", 1234, true);
    EXPECT_EQ(nestedNamed.Value(Stream_General, 0, u"FileSize"), u"1234");
    EXPECT_TRUE(nestedNamed.Value(Stream_General, 0, u"CompleteName").empty());
}

// ---------------------------------------------------------------------------------------
// Reading and clearing

TEST_F(FieldStoreTest, GetFieldReadsOnlyWhatTheStoredListReaches) {
    TestParser p;
    p.AddStream(Stream_Video);
    const uint64_t duration = Idx(Stream_Video, u"Duration");
    const uint64_t frameRate = Idx(Stream_Video, u"FrameRate");
    ASSERT_GT(frameRate, duration);
    EXPECT_TRUE(p.GetField(Stream_Video, 0, duration, FieldInfoKind::Name).empty());
    // Reading Duration by name extends the list to that row, so its name reads now.
    EXPECT_TRUE(p.GetFieldByName(Stream_Video, 0, "Duration").empty());
    EXPECT_EQ(p.GetField(Stream_Video, 0, duration, FieldInfoKind::Name), u"Duration");
    EXPECT_TRUE(p.GetField(Stream_Video, 0, frameRate, FieldInfoKind::Name).empty());
    p.FillField(Stream_Video, 0, frameRate, u"25.000");
    EXPECT_EQ(p.GetField(Stream_Video, 0, frameRate - 1, FieldInfoKind::Name),
              LibraryConfig::Instance().GetFieldDefinition(Stream_Video, frameRate - 1, 0));
    EXPECT_EQ(p.GetFieldByName(Stream_Video, 0, "FrameRate"), u"25.000");
    // A name differing in case only is not the table's: it is looked for among extras.
    EXPECT_TRUE(p.GetFieldByName(Stream_Video, 0, "framerate").empty());
    p.FillFieldByName(Stream_Video, 0, "framerate", u"odd");
    EXPECT_EQ(p.GetFieldByName(Stream_Video, 0, "framerate"), u"odd");
    EXPECT_EQ(p.GetFieldByName(Stream_Video, 0, "FrameRate"), u"25.000");
    EXPECT_TRUE(p.GetFieldByName(Stream_Video, 1, "FrameRate").empty());
    EXPECT_TRUE(p.GetFieldByName(Stream_None, 0, "FrameRate").empty());
    EXPECT_TRUE(p.GetFieldByName(Stream_Video, 0, nullptr).empty());
}

TEST_F(FieldStoreTest, ClearingAFieldClearsItsCompanionsByUnit) {
    struct Case {
        StreamKind kind;
        const char16_t* field;
        uint64_t companions;
    };
    const Case cases[] = {
        {Stream_General, u"FileSize", 5},      // " byte"
        {Stream_Audio, u"StreamSize", 7},      // " byte", a StreamSize name
        {Stream_Video, u"Duration", 4},        // " ms"
        {Stream_Video, u"BitRate", 1},         // " bps"
        {Stream_Audio, u"SamplingRate", 1},    // " Hz"
        {Stream_General, u"Title", 0},         // no unit
    };
    for (bool readByHuman : {true, false}) {
        LibraryConfig::Instance().SetReadByHuman(readByHuman);
        for (const Case& c : cases) {
            TestParser p;
            if (c.kind != Stream_General)
                p.AddStream(c.kind);
            const uint64_t field = Idx(c.kind, c.field);
            for (uint64_t k = 0; k <= 8; ++k)
                p.FillField(c.kind, 0, field + k, u"v", true);
            p.ClearField(c.kind, 0, field);
            EXPECT_TRUE(p.GetField(c.kind, 0, field).empty());
            const uint64_t cleared = readByHuman ? c.companions : 0;
            for (uint64_t k = 1; k <= 8; ++k)
                EXPECT_EQ(p.GetField(c.kind, 0, field + k).empty(), k <= cleared)
                    << "companion +" << k << " of a field, readbyhuman " << readByHuman;
        }
    }
}

TEST_F(FieldStoreTest, ClearingExtraFieldsByIndexAndByName) {
    TestParser p;
    p.AddStream(Stream_Audio);
    const uint64_t rows = LibraryConfig::Instance().GetFieldDefinitionCount(Stream_Audio);
    p.FillFieldByName(Stream_Audio, 0, "First", u"1");
    p.FillFieldByName(Stream_Audio, 0, "Second", u"2");
    p.FillFieldByName(Stream_Audio, 0, "Third", u"3");

    p.ClearField(Stream_Audio, 0, rows);  // removes "First"; the others move down
    EXPECT_EQ(p.GetFieldRef(Stream_Audio, 0, rows, FieldInfoKind::Name), u"Second");
    EXPECT_EQ(p.GetFieldRef(Stream_Audio, 0, rows + 1, FieldInfoKind::Name), u"Third");
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Audio, 0), rows + 2);
    EXPECT_EQ(p.GetFieldByName(Stream_Audio, 0, "Count"), WoxLib::FormatUInt64(rows + 2));
    p.ClearField(Stream_Audio, 0, rows + 5);  // no such extra row
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Audio, 0), rows + 2);

    p.ClearFieldByName(Stream_Audio, 0, "Second");  // by name: the row stays, emptied
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Audio, 0), rows + 2);
    EXPECT_TRUE(p.GetFieldByName(Stream_Audio, 0, "Second").empty());
    EXPECT_EQ(p.GetFieldByName(Stream_Audio, 0, "Third"), u"3");

    // Standard fields by name, and clears that reach nothing.
    p.FillFieldByName(Stream_Audio, 0, "Format", u"PCM");
    p.ClearFieldByName(Stream_Audio, 0, "Format");
    EXPECT_TRUE(p.GetFieldByName(Stream_Audio, 0, "Format").empty());
    p.ClearField(Stream_Audio, 3, 0);
    p.ClearField(Stream_None, 0, 0);
    p.ClearFieldByName(Stream_Audio, 0, "");
    p.ClearFieldByName(Stream_Audio, 0, nullptr);
}

}  // namespace

// A stream's values hold texts only for the rows written, yet read as a list of rows.
TEST(StreamFieldValuesTest, ReadsAsAListButHoldsOnlyTheRowsWritten) {
    StreamFieldValues values;
    const StreamFieldValues& read = values;
    EXPECT_EQ(&read[0], &WoxLib::SharedEmptyText());
    values.AccessItem(40) = u"forty";
    values.AccessItem(3) = u"three";
    values.AccessItem(200) = u"two hundred";
    EXPECT_EQ(values.size(), 201u);
    EXPECT_EQ(read[3], u"three");
    EXPECT_EQ(read[40], u"forty");
    EXPECT_EQ(&read[39], &WoxLib::SharedEmptyText());  // unset rows share one empty text
    EXPECT_EQ(&read[5000], &WoxLib::SharedEmptyText());
    EXPECT_EQ(values.size(), 201u);  // reading grows nothing

    // Written rows come back in row order, not in the order written.
    std::vector<size_t> rows;
    values.ForEachSet([&](size_t row, const WideText&) { rows.push_back(row); });
    EXPECT_EQ(rows, (std::vector<size_t>{3, 40, 200}));

    // Equality is row by row: a row cleared to empty equals a row never written.
    StreamFieldValues other;
    other.resize(201);
    other[3] = u"three";
    other[40] = u"forty";
    other[200] = u"two hundred";
    other[100] = u"x";
    EXPECT_FALSE(values == other);
    other[100].clear();
    EXPECT_TRUE(values == other);
    other.resize(202);
    EXPECT_FALSE(values == other);

    // Shrinking drops the rows past the end and keeps the others; growing adds empty rows.
    values.resize(41);
    EXPECT_EQ(values.size(), 41u);
    EXPECT_EQ(read[40], u"forty");
    EXPECT_EQ(read[3], u"three");
    values.resize(300);
    EXPECT_TRUE(read[200].empty());
    values.AccessItem(250) = u"again";
    EXPECT_EQ(read[250], u"again");
    EXPECT_EQ(read[40], u"forty");

    // A row number past any table gives a scratch text and leaves the list alone.
    values.AccessItem(StreamFieldValues::npos) = u"lost";
    values.AccessItem(size_t(1) << 40) = u"lost";
    EXPECT_EQ(values.size(), 300u);
    const StreamFieldValues copy = values;
    EXPECT_TRUE(copy == values);
}

// The write count moves whenever the list is opened for writing, never on a read nor on a
// growth that changes no text: the finishing passes rely on an unmoved count meaning an
// unchanged list.
TEST(StreamFieldValuesTest, WriteCountMovesOnEveryWriteAndNoRead) {
    StreamFieldValues values;
    const StreamFieldValues& read = values;
    uint64_t last = values.WriteCount();
    const auto moved = [&] {
        const bool changed = values.WriteCount() != last;
        last = values.WriteCount();
        return changed;
    };
    values.AccessItem(7) = u"x";
    EXPECT_TRUE(moved());
    EXPECT_EQ(read[7], u"x");
    EXPECT_TRUE(read[8].empty());
    EXPECT_FALSE(moved());
    values[7].clear();
    EXPECT_TRUE(moved());
    // Growing adds rows that read as empty, as they did past the end: nothing changed.
    values.resize(20);
    EXPECT_FALSE(moved());
    values.resize(5);
    EXPECT_TRUE(moved());
    values.clear();
    EXPECT_TRUE(moved());
    // A list assigned from another counts as written, even from one that counted less.
    StreamFieldValues other;
    values = other;
    EXPECT_TRUE(moved());
    values = StreamFieldValues();
    EXPECT_TRUE(moved());
}

// The texts and the slots share one block. Whatever room was asked for, every text written
// reads back after the list grew past it, its copies and moves hold the same texts, and a
// growth of the rows alone leaves the texts where they are (a reference into the list
// outlives it, as it did when the slots had a vector of their own).
TEST(StreamFieldValuesTest, TextsSurviveEveryGrowthPastTheRoomAskedFor) {
    struct Case {
        size_t Rows;   // room asked for (0: none)
        size_t Texts;
    };
    for (const Case c : {Case{0, 0}, Case{4, 1}, Case{217, 48}, Case{64, 8}}) {
        SCOPED_TRACE(testing::Message() << "room " << c.Rows << " rows, " << c.Texts << " texts");
        StreamFieldValues values;
        values.reserve(c.Rows, c.Texts);
        const StreamFieldValues& read = values;
        // Rows out of order, long texts (kept outside their object) among short ones.
        std::vector<size_t> rows;
        for (size_t i = 0; i < 120; ++i)
            rows.push_back((i * 37) % 300);
        const auto textOf = [](size_t row) {
            return row % 3 == 0 ? WideText(u"a text long enough to be kept outside ") + WideText::FromUtf8(std::to_string(row))
                                : WideText::FromUtf8(std::to_string(row));
        };
        for (size_t row : rows)
            values.AccessItem(row) = textOf(row);
        ASSERT_EQ(values.size(), 1 + *std::max_element(rows.begin(), rows.end()));
        EXPECT_EQ(values.SetCount(), rows.size());
        for (size_t row : rows)
            EXPECT_EQ(read[row], textOf(row)) << "row " << row;

        // Rows grown past their room move no text.
        const WideText* const held = &read[rows[5]];
        values.resize(values.size() + 1000);
        EXPECT_EQ(&read[rows[5]], held);
        EXPECT_EQ(*held, textOf(rows[5]));
        values.AccessItem(values.size() + 2000) = u"far";
        EXPECT_EQ(read[rows[5]], textOf(rows[5]));

        // Copies and moves hold the same texts; the list moved from is left empty and usable.
        StreamFieldValues copy(values);
        EXPECT_TRUE(copy == values);
        StreamFieldValues assigned;
        assigned.AccessItem(9) = u"overwritten";
        assigned = copy;
        EXPECT_TRUE(assigned == values);
        StreamFieldValues moved(std::move(copy));
        EXPECT_TRUE(moved == values);
        EXPECT_EQ(copy.size(), 0u);
        copy.AccessItem(2) = u"two";
        EXPECT_EQ(static_cast<const StreamFieldValues&>(copy)[2], u"two");
        assigned = std::move(moved);
        EXPECT_TRUE(assigned == values);

        // Emptied, the list takes new texts again.
        values.clear();
        EXPECT_EQ(values.size(), 0u);
        EXPECT_EQ(values.SetCount(), 0u);
        values.AccessItem(1) = textOf(3);
        EXPECT_EQ(read[1], textOf(3));
        EXPECT_TRUE(read[3].empty());
    }
}

// A row given its text by AssignItem (a replayed record's way) holds what AccessItem(row) = text
// leaves, for rows set and not, past the end, past any table, with the room for the texts made
// first and without it, and from a text of the list itself; the write count moves each time.
// Texts made room for are written without moving those already held.
TEST(StreamFieldValuesTest, AssignedRowsHoldWhatAWriteLeaves) {
    const WideText longText(u"a text long enough to be kept outside its object");
    const std::vector<std::pair<size_t, WideText>> writes = {
        {12, u"short"}, {3, longText}, {12, longText}, {40, u""}, {250, u"far"}, {3, u"again"},
        {StreamFieldValues::npos, u"lost"}, {size_t(1) << 40, u"lost"}, {7, longText + u" too"}};
    for (const size_t room : {size_t(0), size_t(3), size_t(20)}) {
        SCOPED_TRACE(testing::Message() << "room for " << room << " texts more");
        StreamFieldValues written, assigned;
        written.AccessItem(5) = u"before";
        assigned.AccessItem(5) = u"before";
        assigned.ReserveMoreTexts(room);
        const WideText* const held = &static_cast<const StreamFieldValues&>(assigned)[5];
        for (const auto& [row, text] : writes) {
            written.AccessItem(row) = text;
            const uint64_t count = assigned.WriteCount();
            assigned.AssignItem(row, text);
            EXPECT_NE(assigned.WriteCount(), count) << "row " << row;
        }
        // A row given a text of the list itself, past the room made: the texts grow and move
        // before the copy is made.
        for (size_t row = 301; row <= 310; ++row) {
            written.AccessItem(row) = WideText(static_cast<const StreamFieldValues&>(written)[3]);
            assigned.AssignItem(row, static_cast<const StreamFieldValues&>(assigned)[3]);
        }
        EXPECT_EQ(static_cast<const StreamFieldValues&>(assigned)[310], u"again");
        EXPECT_TRUE(assigned == written);
        EXPECT_EQ(assigned.SetCount(), written.SetCount());
        if (room >= 20) {
            EXPECT_EQ(&static_cast<const StreamFieldValues&>(assigned)[5], held);
        }
        std::vector<size_t> rows[2];
        written.ForEachSet([&](size_t row, const WideText&) { rows[0].push_back(row); });
        assigned.ForEachSet([&](size_t row, const WideText&) { rows[1].push_back(row); });
        EXPECT_EQ(rows[0], rows[1]);
    }
}
