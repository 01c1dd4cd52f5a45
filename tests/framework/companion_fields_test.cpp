// Human-readable companions of durations, sizes, rates, flags and measured values.
#include <gtest/gtest.h>

#include <string>

#include "engine/library_config.h"
#include "framework/fill_rules.h"
#include "tests/framework/fill_rules_test_support.h"

using namespace LumoraLib;
using FillRulesTest::RulesParser;
using WoxLib::WideText;

namespace {

// The expectations compare this std::string with const char* table entries, so the contents are
// compared. Two char pointers under EXPECT_EQ would be compared by address.
std::string Utf8(const WideText& text) { return text.EncodeUtf8(); }

// LibraryConfig::Instance() is shared by the parsers of a test, so a language set there reaches
// each parser filled afterwards. That is why Durations and Sizes switch language only after their
// tables of English forms have been checked.
class CompanionFieldsTest : public FillRulesTest::FillRulesFixture {};

TEST_F(CompanionFieldsTest, Durations) {
    struct Case {
        const char16_t* duration;
        const char* shortForm;  // Duration/String and /String2
        const char* longForm;   // Duration/String1
        const char* clock;      // Duration/String3
    };
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, hence 1h 2mn 3s 4ms. The short form keeps the two
    // largest units and cuts the rest without rounding: 45012000 gives 12h 30mn and drops the 12s.
    // Hours do not turn into days (100h). Zero leaves the unit forms empty but still has a clock.
    // -2147483648 is the lowest 32-bit value, whose magnitude does not fit a signed 32-bit
    // integer: 596h, then 1883648 ms left for 31mn 23s 648ms. A list is converted item by item.
    const Case cases[] = {
        {u"3723004", "1h 2mn", "1h 2mn 3s 4ms", "01:02:03.004"},
        {u"45012000", "12h 30mn", "12h 30mn 12s 0ms", "12:30:12.000"},
        {u"60000", "1mn 0s", "1mn 0s 0ms", "00:01:00.000"},
        {u"5000", "5s 0ms", "5s 0ms", "00:00:05.000"},
        {u"-1500", "-1s 500ms", "-1s 500ms", "-00:00:01.500"},
        {u"0", "", "", "00:00:00.000"},
        {u"7", "7ms", "7ms", "00:00:00.007"},
        {u"360000000", "100h 0mn", "100h 0mn 0s 0ms", "100:00:00.000"},
        {u"-2147483648", "-596h 31mn", "-596h 31mn 23s 648ms", "-596:31:23.648"},
        {u"1000 / 2000", "1s 0ms / 2s 0ms", "1s 0ms / 2s 0ms", "00:00:01.000 / 00:00:02.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(WideText(c.duration)));
        // The rule must give the same text whatever the stream kind. The General stream is filled
        // without AddStream; the other kinds need it first.
        for (StreamKind kind : {Stream_General, Stream_Audio, Stream_Menu}) {
            RulesParser p;
            if (kind != Stream_General)
                p.AddStream(kind);
            p.Set(kind, 0, "Duration", c.duration);
            EXPECT_EQ(Utf8(p.Get(kind, 0, "Duration/String")), c.shortForm);
            EXPECT_EQ(Utf8(p.Get(kind, 0, "Duration/String1")), c.longForm);
            EXPECT_EQ(Utf8(p.Get(kind, 0, "Duration/String2")), c.shortForm);
            EXPECT_EQ(Utf8(p.Get(kind, 0, "Duration/String3")), c.clock);
        }
    }
    // Filled again, the companions are made again, not appended to.
    RulesParser p;
    p.Set(Stream_General, 0, "Duration", u"5000");
    // The last argument makes Set replace the value. Without it a second Set adds a list item, as
    // BitDepth shows further down, and the clock would hold both durations.
    p.Set(Stream_General, 0, "Duration", u"60000", true);
    EXPECT_EQ(p.Get(Stream_General, 0, "Duration/String3"), u"00:01:00.000");

    // Another translation of the unit words shows in the next duration made.
    LibraryConfig::Instance().SetLanguage(WoxLib::WideTextTable(WideText(u"s; sec\r\nms; msec")));
    RulesParser q;
    q.Set(Stream_General, 0, "Duration", u"5000");
    // The translated words bring their own leading space: 5 and " sec", a separating space, then 0
    // and " msec".
    EXPECT_EQ(Utf8(q.Get(Stream_General, 0, "Duration/String1")), "5 sec 0 msec");
}

TEST_F(CompanionFieldsTest, Sizes) {
    struct Case {
        const char16_t* size;
        const char* string;  // FileSize/String
        const char* string1;
        const char* string2;
        const char* string3;
        const char* string4;
    };
    // The forms differ in precision. For 20480 / 1024 = 20, /String and /String3 show three digits
    // (20.0), /String1 no decimals, /String2 two digits (20) and /String4 four (20.00). /String4
    // keeps at least one decimal, even for 512.0 and 1 000.0. /String1 rounds, so 1.5 GiB becomes
    // 2 GiB. 1000 is under 1024 and stays in bytes.
    const Case cases[] = {
        {u"2048", "2.00 KiB", "2 KiB", "2.0 KiB", "2.00 KiB", "2.000 KiB"},
        {u"20480", "20.0 KiB", "20 KiB", "20 KiB", "20.0 KiB", "20.00 KiB"},
        {u"524288", "512 KiB", "512 KiB", "512 KiB", "512 KiB", "512.0 KiB"},
        // The interface language groups thousands (English: a space).
        {u"1000", "1 000 Bytes", "1 000 Bytes", "1 000 Bytes", "1 000 Bytes", "1 000.0 Bytes"},
        {u"1610612736", "1.50 GiB", "2 GiB", "1.5 GiB", "1.50 GiB", "1.500 GiB"},
        {u"1099511627776", "1.00 ?iB", "1 ?iB", "1.0 ?iB", "1.00 ?iB", "1.000 ?iB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(WideText(c.size)));
        RulesParser p;
        p.Set(Stream_General, 0, "FileSize", c.size);
        EXPECT_EQ(Utf8(p.Get(Stream_General, 0, "FileSize/String")), c.string);
        EXPECT_EQ(Utf8(p.Get(Stream_General, 0, "FileSize/String1")), c.string1);
        EXPECT_EQ(Utf8(p.Get(Stream_General, 0, "FileSize/String2")), c.string2);
        EXPECT_EQ(Utf8(p.Get(Stream_General, 0, "FileSize/String3")), c.string3);
        EXPECT_EQ(Utf8(p.Get(Stream_General, 0, "FileSize/String4")), c.string4);
    }

    // Another translation of the unit words shows in the next size made, on the same thread
    // that made the sizes above.
    LibraryConfig::Instance().SetLanguage(WoxLib::WideTextTable(WideText(u" Byte3; octets")));
    RulesParser q;
    q.Set(Stream_General, 0, "FileSize", u"1000");
    // 1000 takes its word from the " Byte3" entry. The new table names no thousands separator, and
    // the digits are still grouped by a space.
    EXPECT_EQ(Utf8(q.Get(Stream_General, 0, "FileSize/String")), "1 000 octets");
    EXPECT_EQ(Utf8(q.Get(Stream_General, 0, "FileSize/String4")), "1 000.0 octets");
}

TEST_F(CompanionFieldsTest, StreamSizesAsAShareOfTheFile) {
    struct Case {
        const char16_t* fileSize;  // nullptr: not known
        const char16_t* streamSize;
        const char* proportion;
        const char* string;
        const char* string5;
    };
    // 524288 / 1048576 = 0.5, written with five decimals in the proportion and as a percentage in
    // the strings. With no file size, or a stream larger than the file (524288 against 262144),
    // there is no share: the proportion and /String5 stay empty and /String gives the size alone.
    // A stream exactly as large as the file still counts, as 100%.
    const Case cases[] = {
        {u"1048576", u"524288", "0.50000", "512 KiB (50%)", "512 KiB (50%)"},
        {nullptr, u"524288", "", "512 KiB", ""},
        {u"262144", u"524288", "", "512 KiB", ""},  // larger than the file
        {u"1048576", u"1048576", "1.00000", "1.00 MiB (100%)", "1.00 MiB (100%)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.string);
        for (StreamKind kind : {Stream_General, Stream_Video, Stream_Audio, Stream_Text, Stream_Image}) {
            RulesParser p;
            if (kind != Stream_General)
                p.AddStream(kind);
            // The file size goes in first, so that it is known when StreamSize is filled and its
            // share is worked out.
            if (c.fileSize)
                p.Set(Stream_General, 0, "FileSize", c.fileSize);
            p.Set(kind, 0, "StreamSize", c.streamSize);
            // The trace names only the case, so the kind is printed to tell which stream failed.
            EXPECT_EQ(Utf8(p.Get(kind, 0, "StreamSize_Proportion")), c.proportion) << kind;
            EXPECT_EQ(Utf8(p.Get(kind, 0, "StreamSize/String")), c.string) << kind;
            EXPECT_EQ(Utf8(p.Get(kind, 0, "StreamSize/String5")), c.string5) << kind;
        }
    }
    RulesParser encoded;  // the other size fields get their own proportion
    encoded.AddStream(Stream_Video);
    encoded.Set(Stream_General, 0, "FileSize", u"1000");
    encoded.Set(Stream_Video, 0, "StreamSize_Encoded", u"250");
    encoded.Set(Stream_Video, 0, "Source_StreamSize", u"100");
    // 250 / 1000 and 100 / 1000: each share goes to the field named after the size it was made
    // from, not to StreamSize_Proportion.
    EXPECT_EQ(encoded.Get(Stream_Video, 0, "StreamSize_Encoded_Proportion"), u"0.25000");
    EXPECT_EQ(encoded.Get(Stream_Video, 0, "Source_StreamSize_Proportion"), u"0.10000");
    EXPECT_EQ(encoded.Get(Stream_Video, 0, "StreamSize_Encoded/String"), u"250 Bytes (25%)");
}

TEST_F(CompanionFieldsTest, Rates) {
    struct Case {
        StreamKind kind;
        const char* field;
        const char16_t* format;  // nullptr: none
        const char16_t* value;
        const char* text;
    };
    // The unit changes only above 10000 of the smaller one: 10000 stays in bps, 64000 becomes
    // Kbps, and 1500000 is still 1 500 Kbps while 20000000 is 20.0 Mbps. One decimal is shown up
    // to 100000 (100.0 Kbps) and none from 100001. PCM and DTS audio keep the decimal beyond that,
    // so 705600 is 705.6 Kbps there but 706 Kbps for AAC or video. Text that is not a number is
    // passed through.
    const Case cases[] = {
        {Stream_Video, "BitRate", nullptr, u"128000", "128 Kbps"},
        {Stream_Video, "BitRate", nullptr, u"64000", "64.0 Kbps"},
        {Stream_Video, "BitRate", nullptr, u"100000", "100.0 Kbps"},
        {Stream_Video, "BitRate", nullptr, u"100001", "100 Kbps"},
        {Stream_Video, "BitRate", nullptr, u"20000000", "20.0 Mbps"},
        {Stream_Video, "BitRate", nullptr, u"200000000", "200 Mbps"},
        {Stream_Video, "BitRate", nullptr, u"10000", "10 000 bps"},
        {Stream_Video, "BitRate", nullptr, u"800", "800 bps"},
        {Stream_Video, "BitRate", nullptr, u"0", "0 bps"},
        {Stream_Video, "BitRate", nullptr, u"705600", "706 Kbps"},
        {Stream_Audio, "BitRate", u"PCM", u"705600", "705.6 Kbps"},
        {Stream_Audio, "BitRate", u"DTS", u"1411200", "1 411.2 Kbps"},
        {Stream_Audio, "BitRate", u"AAC", u"705600", "706 Kbps"},
        {Stream_Audio, "SamplingRate", nullptr, u"44100", "44.1 KHz"},
        {Stream_Audio, "SamplingRate", nullptr, u"48000", "48.0 KHz"},
        {Stream_Audio, "SamplingRate", nullptr, u"8000", "8 000 Hz"},
        {Stream_Video, "BitRate", nullptr, u"128000 / 64000", "128 Kbps / 64.0 Kbps"},
        {Stream_Video, "BitRate", nullptr, u"Variable", "Variable"},
        {Stream_General, "OverallBitRate", nullptr, u"1500000", "1 500 Kbps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(WideText(c.value)) + " -> " + c.text);
        RulesParser p;
        if (c.kind != Stream_General)
            p.AddStream(c.kind);
        // Format has to be set before the rate, because the decimals of the rate's text depend on
        // it at the moment it is filled.
        if (c.format)
            p.Set(c.kind, 0, "Format", c.format);
        p.Set(c.kind, 0, c.field, c.value);
        EXPECT_EQ(Utf8(p.Get(c.kind, 0, (std::string(c.field) + "/String").c_str())), c.text);
    }

    // Filled again, the companion is made again rather than added to: one value in place of
    // the one before, a list item by item, a word.
    RulesParser q;
    // One parser serves all the steps, so each starts from the companion left by the one before.
    // Going from the list back to 8000 also shows that no second item stays behind.
    q.AddStream(Stream_Audio);
    q.Set(Stream_Audio, 0, "SamplingRate", u"48000");
    q.Set(Stream_Audio, 0, "SamplingRate", u"44100", true);
    EXPECT_EQ(Utf8(q.Get(Stream_Audio, 0, "SamplingRate/String")), "44.1 KHz");
    q.Set(Stream_Audio, 0, "SamplingRate", u"48000 / 44100", true);
    EXPECT_EQ(Utf8(q.Get(Stream_Audio, 0, "SamplingRate/String")), "48.0 KHz / 44.1 KHz");
    q.Set(Stream_Audio, 0, "SamplingRate", u"8000", true);
    EXPECT_EQ(Utf8(q.Get(Stream_Audio, 0, "SamplingRate/String")), "8 000 Hz");
    q.Set(Stream_Audio, 0, "BitRate", u"128000");
    q.Set(Stream_Audio, 0, "BitRate", u"Variable", true);
    EXPECT_EQ(Utf8(q.Get(Stream_Audio, 0, "BitRate/String")), "Variable");
}

TEST_F(CompanionFieldsTest, FlagsAndMeasuredValues) {
    RulesParser p;
    p.AddStream(Stream_Audio);
    p.AddStream(Stream_Video);
    p.Set(Stream_Audio, 0, "Default", u"Yes");
    EXPECT_EQ(p.Get(Stream_Audio, 0, "Default/String"), u"Yes");
    p.Set(Stream_Audio, 0, "Channel(s)", u"2");
    EXPECT_EQ(p.Get(Stream_Audio, 0, "Channel(s)/String"), u"2 channels");
    // The count chooses the word: 1 takes the singular, 2 the plural.
    p.Set(Stream_Audio, 0, "Channel(s)", u"1", true);
    EXPECT_EQ(p.Get(Stream_Audio, 0, "Channel(s)/String"), u"1 channel");
    p.Set(Stream_Video, 0, "Width", u"720");
    EXPECT_EQ(p.Get(Stream_Video, 0, "Width/String"), u"720 pixels");
    p.Set(Stream_Audio, 0, "BitDepth", u"16");
    // Set without the replacing argument, so 24 joins 16 in a list and each item gets its own
    // unit.
    p.Set(Stream_Audio, 0, "BitDepth", u"24");
    EXPECT_EQ(p.Get(Stream_Audio, 0, "BitDepth/String"), u"16 bits / 24 bits");
    // Resolution is never set here: filling BitDepth writes this companion as well.
    EXPECT_EQ(p.Get(Stream_Audio, 0, "Resolution/String"), u"16 bits / 24 bits");

    // A field without a unit has no companion: the next row is left alone.
    p.Set(Stream_Audio, 0, "Format/Info", u"Mine");
    // Format/Info is filled first so that a companion wrongly written for Format would overwrite
    // Mine and be noticed.
    p.Set(Stream_Audio, 0, "Format", u"Unknown one");
    EXPECT_EQ(p.Get(Stream_Audio, 0, "Format/Info"), u"Mine");
}

TEST_F(CompanionFieldsTest, WordsFollowTheTranslationsOfTheMoment) {
    // The words are kept per thread between fills: each must still be the word of the
    // translations in force when its field is filled, also for a value met before.
    struct Case {
        const char* field;
        const char16_t* value;
        const char* english;
        const char* translated;
    };
    const Case cases[] = {
        {"BitRate_Mode", u"CBR", "Constant", "Fixe"},
        {"BitRate_Mode", u"CBR / VBR", "Constant / Variable", "Fixe / Libre"},
        {"Delay_Source", u"Container", "Container", "Conteneur"},
        {"Compression_Mode", u"Lossless", "Lossless", "Sans perte"},
        {"Default", u"Yes", "Yes", "Oui"},
        {"BitRate", u"Variable", "Variable", "Libre"},
    };
    // Mode and source words are looked up by field name and value together, as in
    // BitRate_Mode_CBR, while Yes and Variable are looked up by the value alone. That is why
    // BitRate needs the Variable entry and BitRate_Mode the VBR one.
    const WideText language(
        u"BitRate_Mode_CBR;Fixe\r\nBitRate_Mode_VBR;Libre\r\nDelay_Source_Container;Conteneur\r\n"
        u"Compression_Mode_Lossless;Sans perte\r\nYes;Oui\r\nVariable;Libre");
    auto companion = [](const Case& c) { return std::string(c.field) + "/String"; };
    // This parser lives through all the rounds and meets each field with earlier text in it, while
    // p below starts empty for each case.
    RulesParser kept;
    kept.AddStream(Stream_Audio);
    // The third round matters as much as the second: a French word remembered from round 1 must
    // not come back once the empty table restores English.
    for (int round = 0; round < 3; ++round) {
        // English, then the other words, then English again.
        LibraryConfig::Instance().SetLanguage(round == 1 ? WoxLib::WideTextTable(language) : WoxLib::WideTextTable());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.field) + " round " + std::to_string(round));
            const char* expected = round == 1 ? c.translated : c.english;
            RulesParser p;
            p.AddStream(Stream_Audio);
            p.Set(Stream_Audio, 0, c.field, c.value);
            EXPECT_EQ(Utf8(p.Get(Stream_Audio, 0, companion(c).c_str())), expected);
            // Filled again in a stream that had the word of other translations.
            kept.Set(Stream_Audio, 0, c.field, c.value, true);
            // A word left from the round before would show here as Constant where Fixe is
            // expected, and an appended one as a list of both.
            EXPECT_EQ(Utf8(kept.Get(Stream_Audio, 0, companion(c).c_str())), expected);
        }
    }
}

TEST_F(CompanionFieldsTest, WritersCalledDirectlyStayInsideTheTable) {
    RulesParser p;
    p.AddStream(Stream_Audio);
    const uint64_t rows = p.CountStreamsOrFields(Stream_Audio, 0);
    // Valid rows run from 0 to rows - 1. The last one is tried because a companion written to the
    // row after it would fall outside the table; the other indexes are outside already.
    for (uint64_t index : {rows - 1, rows, rows + 10, File__Base::kNone}) {
        FillSizeStrings(p, Stream_Audio, 0, index);
        FillRateStrings(p, Stream_Audio, 0, index);
        FillDurationStrings(p, Stream_Audio, 0, index);
        FillTranslatedCopy(p, Stream_Audio, 0, index);
        FillMeasuredList(p, Stream_Audio, 0, index);
        FillCompanionFields(p, Stream_Audio, 0, index);
    }
    // A kind that holds no streams, then a stream number beyond the single audio stream added
    // above: both calls must return without writing.
    FillDurationStrings(p, Stream_None, 0, 0);
    FillSizeStrings(p, Stream_Audio, 7, 0);  // no such stream
    // The calls have no result to compare, so the unchanged row count shows that none of them
    // added a field.
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Audio, 0), rows);
}

}  // namespace
