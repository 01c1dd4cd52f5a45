// Fields derived when a field is filled: aspect ratios, frame and bit rates, delays,
// languages, service names, format and codec look-ups, General summary lists and
// codec-id descriptions.
#include <gtest/gtest.h>

#include <string>

#include "engine/library_config.h"
#include "framework/fill_rules.h"
#include "framework/fill_rules_internal.h"
#include "tests/framework/fill_rules_test_support.h"

using namespace LumoraLib;
using FillRulesTest::RulesParser;
using WoxLib::WideText;

namespace {

// Turns the library's wide text into a UTF-8 std::string, so that expectations can be plain
// literals and a failed comparison prints readable text.
std::string Utf8(const WideText& text) { return text.EncodeUtf8(); }

// Gives the tests a name of their own inside the anonymous namespace. Several tests change the
// shared LibraryConfig (its language, its ReadByHuman flag) and do not put it back in their own
// bodies, so a new test must not count on settings made by an earlier one.
class FillRulesTestCase : public FillRulesTest::FillRulesFixture {};

// ---------------------------------------------------------------------------------------
// Aspect ratios

TEST_F(FillRulesTestCase, PixelAspectRatioGivesDisplayAspectRatioForUsualGeometries) {
    // One geometry with its pixel aspect ratio and the display aspect ratio expected from it. The
    // result is width / height * PAR as text with three decimals, where a PAR inside a known
    // window is first replaced by its exact fraction: 704 / 576 * 12/11 = 1.333.
    struct Case {
        const char16_t* width;
        const char16_t* height;
        const char16_t* par;
        const char* dar;
    };
    // Some rows tell a snapped PAR from a raw one even at usual sizes. For 1440x1080, 4/3 * 4/3
    // gives 1.778 while the raw 1.333 would give 1.777; for 720x576, 16/11 gives 1.818 while 1.455
    // would give 1.819. In the 1000x1 rows the DAR is 1000 times the PAR, so its three decimals
    // show six decimals of the ratio used.
    const Case cases[] = {
        {u"704", u"576", u"1.091", "1.333"},   // window 1: 12/11, the text keeps 1.091
        {u"720", u"576", u"1.0926", "1.366"},  // window 16: 59/54
        {u"720", u"480", u"0.9091", "1.364"},  // window 2: 10/11
        {u"720", u"576", u"1.455", "1.818"},   // window 3: 16/11
        {u"1440", u"1080", u"1.333", "1.778"}, // window 13: 4/3
        {u"1280", u"1080", u"1.5", "1.778"},   // window 14: 3/2
        {u"1920", u"1080", u"1", "1.778"},
        // Width 1000, height 1: the DAR shows whether the PAR was snapped.
        {u"1000", u"1", u"1.0900", "1090.909"},  // inside window 1
        {u"1000", u"1", u"1.0898", "1089.800"},  // just below window 1
        {u"1000", u"1", u"1.0916", "1090.909"},  // windows 1 and 16 overlap: 12/11 wins
        {u"1000", u"1", u"1.0930", "1092.593"},  // window 16 alone
        {u"1000", u"1", u"1.3460", "1333.333"},  // 4/3's window reaches 1.01 times it
        {u"1000", u"1", u"1.3470", "1347.000"},  // above it
        {u"1000", u"1", u"1.8190", "1818.182"},  // window 6: 20/11
        {u"1000", u"1", u"2.4250", "2424.242"},  // window 8: 80/33
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(WideText(c.par)) + " at " + Utf8(WideText(c.width)) + "x" + Utf8(WideText(c.height)));
        // Video and image streams both carry a geometry, and the same rule has to serve both
        // kinds.
        for (StreamKind kind : {Stream_Video, Stream_Image}) {
            // A new parser for every pass: the DAR is derived only into an empty field, so one
            // left by an earlier row would hide the result of this one.
            RulesParser p;
            p.AddStream(kind);
            p.Set(kind, 0, "Width", c.width);
            p.Set(kind, 0, "Height", c.height);
            // The PAR goes in last because the derivation runs on this fill and needs width and
            // height to be there already.
            p.Set(kind, 0, "PixelAspectRatio", c.par);
            EXPECT_EQ(Utf8(p.Get(kind, 0, "DisplayAspectRatio")), c.dar);
            // Snapping serves the calculation alone. The field keeps the text it was given, for
            // example 1.091 and not 1.0909.
            EXPECT_EQ(p.Get(kind, 0, "PixelAspectRatio"), WideText(c.par));
        }
    }
}

// The reverse direction: PAR = DAR * height / width. With 720x480 and 1.333 read as 4/3, that is
// 1.3333 * 480 / 720 = 0.889.
TEST_F(FillRulesTestCase, DisplayAspectRatioGivesPixelAspectRatio) {
    struct Case {
        const char16_t* width;
        const char16_t* height;
        const char16_t* dar;
        const char* par;
    };
    // With width 1 and height 1000 the PAR is 1000 times the DAR, which shows the value used. The
    // text 1.333 gives 1333.333, so it was taken as 4/3, whereas 1.3333 is read as a number and
    // gives 1333.300.
    const Case cases[] = {
        {u"720", u"480", u"1.333", "0.889"},
        {u"720", u"576", u"1.778", "1.422"},
        {u"1920", u"1080", u"1.778", "1.000"},
        // Height 1000: the rounded texts stand for 4/3 and 16/9, other texts are read.
        {u"1", u"1000", u"1.333", "1333.333"},
        {u"1", u"1000", u"1.3333", "1333.300"},
        {u"1", u"1000", u"1.778", "1777.778"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(WideText(c.dar)));
        RulesParser p;
        p.AddStream(Stream_Video);
        p.Set(Stream_Video, 0, "Width", c.width);
        p.Set(Stream_Video, 0, "Height", c.height);
        p.Set(Stream_Video, 0, "DisplayAspectRatio", c.dar);
        EXPECT_EQ(Utf8(p.Get(Stream_Video, 0, "PixelAspectRatio")), c.par);
    }
}

TEST_F(FillRulesTestCase, AspectRatioIsDerivedOnlyIntoAnEmptyFieldAndOnlyWithAGeometry) {
    RulesParser p;
    p.AddStream(Stream_Video);
    p.Set(Stream_Video, 0, "Width", u"720");
    p.Set(Stream_Video, 0, "Height", u"576");
    p.Set(Stream_Video, 0, "DisplayAspectRatio", u"1.333");
    // 4/3 * 576 / 720 = 1.0667, stored as 1.067. The two ratios can each be derived from the
    // other, so the rule that a filled field is left alone also keeps them from rewriting one
    // another in turn.
    const WideText par = p.Get(Stream_Video, 0, "PixelAspectRatio");
    EXPECT_EQ(par, u"1.067");
    // With 720x576 a PAR of 2.000 would give a DAR of 2.500. The old 1.333 must stay, even though
    // the PAR was filled with replace: that flag covers the filled field and not the ratio derived
    // from it.
    p.Set(Stream_Video, 0, "PixelAspectRatio", u"2.000", true);  // DAR holds text: unchanged
    EXPECT_EQ(p.Get(Stream_Video, 0, "DisplayAspectRatio"), u"1.333");

    RulesParser q;
    q.AddStream(Stream_Video);
    q.Set(Stream_Video, 0, "PixelAspectRatio", u"1.000");
    q.Set(Stream_Video, 0, "DisplayAspectRatio", u"1.778");  // PAR holds text: unchanged
    EXPECT_EQ(q.Get(Stream_Video, 0, "PixelAspectRatio"), u"1.000");

    RulesParser noWidth;  // no geometry: nothing derived, nothing divided by zero
    noWidth.AddStream(Stream_Video);
    noWidth.Set(Stream_Video, 0, "Height", u"576");
    noWidth.Set(Stream_Video, 0, "DisplayAspectRatio", u"1.333");
    noWidth.Set(Stream_Video, 1, "Width", u"0");
    EXPECT_TRUE(noWidth.Get(Stream_Video, 0, "PixelAspectRatio").empty());

    // 1e38 still fits in a 32-bit float, whose limit is about 3.4e38, but multiplied by 1000000 /
    // 1 it becomes 1e44 and does not. The derived field must then stay empty.
    RulesParser damaged;  // a ratio beyond 32 bits gives no text such as "inf"
    damaged.AddStream(Stream_Video);
    damaged.Set(Stream_Video, 0, "Width", u"1000000");
    damaged.Set(Stream_Video, 0, "Height", u"1");
    damaged.Set(Stream_Video, 0, "PixelAspectRatio", u"1e38");
    EXPECT_TRUE(damaged.Get(Stream_Video, 0, "DisplayAspectRatio").empty());
}

TEST_F(FillRulesTestCase, DisplayAspectRatioNames) {
    // A display aspect ratio as filled and the name expected in its /String companion.
    struct Case {
        const char16_t* dar;
        const char* name;
    };
    // Names cover ranges and not single values, so 2.39 is shown as 2.40:1. A ratio that falls in
    // no range is shown as a number with three decimals: 1.28 is too far from 5:4 and becomes
    // 1.280. The 2.3 row pins the side of the border on which a value lands once it is held as a
    // 32-bit float.
    const Case cases[] = {
        {u"1.25", "5:4"},     {u"1.333", "4:3"},    {u"1.5", "3:2"},     {u"1.778", "16:9"},
        {u"2.2", "2.2:1"},    {u"2.3", "2.25:1"},  // 2.3 as a 32-bit float lies just below 2.3
        {u"2.35", "2.35:1"},  {u"2.39", "2.40:1"}, {u"1.1", "1.100"},   {u"1.28", "1.280"},
        {u"2.5", "2.500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesParser p;
        p.AddStream(Stream_Video);
        p.AddStream(Stream_Image);
        p.Set(Stream_Video, 0, "DisplayAspectRatio", c.dar);
        // The original ratio has a companion of its own, which must be named by the same ranges as
        // the plain field.
        p.Set(Stream_Video, 0, "DisplayAspectRatio_Original", c.dar);
        p.Set(Stream_Image, 0, "DisplayAspectRatio", c.dar);
        EXPECT_EQ(Utf8(p.Get(Stream_Video, 0, "DisplayAspectRatio/String")), c.name);
        EXPECT_EQ(Utf8(p.Get(Stream_Video, 0, "DisplayAspectRatio_Original/String")), c.name);
        EXPECT_EQ(Utf8(p.Get(Stream_Image, 0, "DisplayAspectRatio/String")), c.name);
    }
}

TEST_F(FillRulesTestCase, DisplayAspectRatioNamesFollowTheInterfaceLanguage) {
    // The table has to be set before the fills, because the companion text is made and stored
    // while the ratio is being filled. A later change of language would not rewrite it.
    LibraryConfig::Instance().SetLanguage(
        WoxLib::WideTextTable(u"  Language_ISO639;fr\r\n  Config_Text_FloatSeparator;,"));
    RulesParser p;
    p.AddStream(Stream_Video);
    p.AddStream(Stream_Video);
    p.AddStream(Stream_Video);
    p.Set(Stream_Video, 0, "DisplayAspectRatio", u"1.778");
    p.Set(Stream_Video, 1, "DisplayAspectRatio", u"2.35");
    p.Set(Stream_Video, 2, "DisplayAspectRatio", u"1.1");
    // The table holds no entry for this name, so the slash form follows from the language code fr.
    // The two names below only have their decimal point replaced by the separator from the table.
    EXPECT_EQ(p.Get(Stream_Video, 0, "DisplayAspectRatio/String"), u"16/9");
    EXPECT_EQ(p.Get(Stream_Video, 1, "DisplayAspectRatio/String"), u"2,35:1");
    EXPECT_EQ(p.Get(Stream_Video, 2, "DisplayAspectRatio/String"), u"1,100");
}

// ---------------------------------------------------------------------------------------
// Frame rates and bits per pixel

TEST_F(FillRulesTestCase, MeasuredFrameRatesSnapToNominalRates) {
    // A frame rate as filled and the text the field must hold afterwards.
    struct Case {
        const char16_t* rate;
        const char* stored;
    };
    // A rate near a nominal one is rewritten as that nominal rate with three decimals, and the
    // window is narrow: 25.0002 becomes 25.000, but 24.988, only 0.012 below 25, stays. Where
    // nominal rates are close neighbours the split is sharp, as 59.97 goes to 59.940 and 59.98 to
    // 60.000. Windows need not be symmetric: 10.01 becomes 10.000 and 9.99 is kept. A rate that
    // does not snap keeps its exact text, so 12.5 does not become 12.500.
    const Case cases[] = {
        {u"23.976023976", "23.976"}, {u"25.0002", "25.000"}, {u"24.988", "24.988"},
        {u"59.97", "59.940"},        {u"59.98", "60.000"},   {u"61", "61"},
        {u"12.5", "12.5"},           {u"10.01", "10.000"},   {u"9.99", "9.99"},
        {u"29.97", "29.97"},  // already nominal: not written again
        {u"25.0002 / 50", "25.0002 / 50"},  // several rates stay whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each field is filled alone in its own parser. Together in one stream, a nominal or
        // original rate that repeats the rate would be dropped and the result of snapping could
        // not be read.
        for (const char* field : {"FrameRate", "FrameRate_Original", "FrameRate_Nominal"}) {
            RulesParser p;
            p.AddStream(Stream_Video);
            p.Set(Stream_Video, 0, field, c.rate);
            EXPECT_EQ(Utf8(p.Get(Stream_Video, 0, field)), c.stored) << field;
        }
    }
}

TEST_F(FillRulesTestCase, NominalAndOriginalFrameRatesThatRepeatTheRateAreDropped) {
    // A nominal rate within 0.5 % is taken before snapping: the rate becomes its text.
    RulesParser p;
    // The nominal rate goes in first. When 25.0002 arrives it is 0.0008 % away, so the field takes
    // the text 25 and the nominal field is emptied. Had snapping run first, the result would read
    // 25.000, so the missing decimals prove the order.
    p.AddStream(Stream_Video);
    p.Set(Stream_Video, 0, "FrameRate_Nominal", u"25");
    p.Set(Stream_Video, 0, "FrameRate", u"25.0002");
    EXPECT_EQ(p.Get(Stream_Video, 0, "FrameRate"), u"25");
    EXPECT_TRUE(p.Get(Stream_Video, 0, "FrameRate_Nominal").empty());

    // A nominal rate filled after the rate, close to it, is dropped and the rate stays.
    RulesParser q;
    // The opposite order of fills. 30.000 is 0.1 % above 29.970 and counts as close, yet here the
    // rate already in place wins and only the nominal field is emptied.
    q.AddStream(Stream_Video);
    q.Set(Stream_Video, 0, "FrameRate", u"29.970");
    q.Set(Stream_Video, 0, "FrameRate_Nominal", u"30.000");
    EXPECT_EQ(q.Get(Stream_Video, 0, "FrameRate"), u"29.970");
    EXPECT_TRUE(q.Get(Stream_Video, 0, "FrameRate_Nominal").empty());

    // A distant nominal rate stays.
    RulesParser r;
    // 50.000 is twice the rate, so it carries information of its own and both fields keep their
    // text.
    r.AddStream(Stream_Video);
    r.Set(Stream_Video, 0, "FrameRate", u"25.000");
    r.Set(Stream_Video, 0, "FrameRate_Nominal", u"50.000");
    EXPECT_EQ(r.Get(Stream_Video, 0, "FrameRate_Nominal"), u"50.000");

    // The original rate is dropped when the rate is filled equal to it, but not when
    // the original itself is filled.
    RulesParser s;
    // The comparison with the original rate runs when FrameRate is filled and removes the repeated
    // original.
    s.AddStream(Stream_Video);
    s.Set(Stream_Video, 0, "FrameRate_Original", u"25.000");
    s.Set(Stream_Video, 0, "FrameRate", u"25.000");
    EXPECT_TRUE(s.Get(Stream_Video, 0, "FrameRate_Original").empty());
    // The field was emptied above, so this fill needs no replace. It must not trigger the same
    // comparison, otherwise an original rate equal to the rate could never be stored after it.
    s.Set(Stream_Video, 0, "FrameRate_Original", u"25.000");
    EXPECT_EQ(s.Get(Stream_Video, 0, "FrameRate_Original"), u"25.000");
}

// The value is bit rate / (width * height * frame rate), here 28800000 / (720 * 576 * 25) =
// 28800000 / 10368000 = 2.778. It appears only when all the inputs are present.
TEST_F(FillRulesTestCase, BitsPerPixelAndFrame) {
    RulesParser p;
    p.AddStream(Stream_Video);
    p.Set(Stream_Video, 0, "Width", u"720");
    p.Set(Stream_Video, 0, "Height", u"576");
    p.Set(Stream_Video, 0, "BitRate", u"28800000");
    EXPECT_TRUE(p.Get(Stream_Video, 0, "Bits-(Pixel*Frame)").empty());  // no frame rate yet
    p.Set(Stream_Video, 0, "FrameRate", u"25.000");
    EXPECT_EQ(p.Get(Stream_Video, 0, "Bits-(Pixel*Frame)"), u"2.778");
    // Halving the width halves the pixel count and doubles the result to 5.556. The derived field
    // already holds text at this point, so unlike the aspect ratios it has to be replaced on each
    // recalculation.
    p.Set(Stream_Video, 0, "Width", u"360", true);  // any input of the product recomputes it
    EXPECT_EQ(p.Get(Stream_Video, 0, "Bits-(Pixel*Frame)"), u"5.556");

    RulesParser n;  // the nominal rate stands in for a missing bit rate
    n.AddStream(Stream_Video);
    n.Set(Stream_Video, 0, "Width", u"720");
    n.Set(Stream_Video, 0, "Height", u"576");
    n.Set(Stream_Video, 0, "FrameRate", u"25.000");
    // 720 * 576 * 25 is exactly 10368000, so the expected value is 1.000.
    n.Set(Stream_Video, 0, "BitRate_Nominal", u"10368000");
    EXPECT_EQ(n.Get(Stream_Video, 0, "Bits-(Pixel*Frame)"), u"1.000");

    // 2147483647 squared is about 4.6e18 and still fits in 64 bits, but times 25 it is about
    // 1.15e20 and does not. The quotient is then so small that it prints as 0.000.
    RulesParser huge;  // a damaged geometry must not overflow anything
    huge.AddStream(Stream_Video);
    huge.Set(Stream_Video, 0, "Width", u"2147483647");
    huge.Set(Stream_Video, 0, "Height", u"2147483647");
    huge.Set(Stream_Video, 0, "FrameRate", u"25");
    huge.Set(Stream_Video, 0, "BitRate", u"1000");
    EXPECT_EQ(huge.Get(Stream_Video, 0, "Bits-(Pixel*Frame)"), u"0.000");
}

// ---------------------------------------------------------------------------------------
// Bit rates

TEST_F(FillRulesTestCase, NominalAndMaximumBitRatesCloseToTheMeasuredOneReplaceIt) {
    // Bit rates in the order in which they are filled, and what the three fields must hold
    // afterwards. An empty string on the expected side means that the field was emptied or never
    // filled.
    struct Case {
        const char16_t* nominal;  // filled first (nullptr: not)
        const char16_t* maximum;
        const char16_t* rate;     // filled last
        const char* rateAfter;
        const char* nominalAfter;
        const char* maximumAfter;
    };
    // The limit is 5 % for the nominal rate and 1 % for the maximum. In the first row the maximum
    // is 0.5 % away, so it becomes the rate and its own field is emptied. In the second both are
    // close, at 4 % and 0.5 %; the nominal rate is tried first and wins, and the maximum stays. In
    // the last row nominal and measured rate are both zero and nothing is moved, although they are
    // equal.
    const Case cases[] = {
        {nullptr, u"1005000", u"1000000", "1005000", "", ""},
        {u"1040000", u"1005000", u"1000000", "1040000", "", "1005000"},  // nominal first
        {u"1060000", nullptr, u"1000000", "1000000", "1060000", ""},      // beyond 5 %
        {nullptr, u"1020000", u"1000000", "1000000", "", "1020000"},      // beyond 1 %
        {u"0", nullptr, u"0", "0", "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rateAfter);
        // Audio is not in this loop: its rates are also snapped by codec, which has a test of its
        // own below.
        for (StreamKind kind : {Stream_Video, Stream_Text}) {
            RulesParser p;
            p.AddStream(kind);
            if (c.nominal)
                p.Set(kind, 0, "BitRate_Nominal", c.nominal);
            if (c.maximum)
                p.Set(kind, 0, "BitRate_Maximum", c.maximum);
            // The measured rate is filled last, so this one fill has to look at both the other
            // fields.
            p.Set(kind, 0, "BitRate", c.rate);
            EXPECT_EQ(Utf8(p.Get(kind, 0, "BitRate")), c.rateAfter);
            EXPECT_EQ(Utf8(p.Get(kind, 0, "BitRate_Nominal")), c.nominalAfter);
            EXPECT_EQ(Utf8(p.Get(kind, 0, "BitRate_Maximum")), c.maximumAfter);
        }
    }
    // Filled after the rate, a close nominal rate takes its place too.
    RulesParser late;
    // 1049000 is 4.9 % above the rate, just inside the limit. The fill of the nominal field has to
    // change BitRate and then empty the field that was just filled.
    late.AddStream(Stream_Video);
    late.Set(Stream_Video, 0, "BitRate", u"1000000");
    late.Set(Stream_Video, 0, "BitRate_Nominal", u"1049000");
    EXPECT_EQ(late.Get(Stream_Video, 0, "BitRate"), u"1049000");
    EXPECT_TRUE(late.Get(Stream_Video, 0, "BitRate_Nominal").empty());
}

TEST_F(FillRulesTestCase, AudioBitRatesSnapByCodecFamily) {
    // The audio properties that steer the snapping, the bit rate as filled and the text expected
    // in the field.
    struct Case {
        const char16_t* codec;   // nullptr: none
        const char16_t* format;  // nullptr: none
        const char16_t* mode;
        const char16_t* rate;
        const char* stored;
    };
    // Several rates sit at the lower edge of a window, 2 % under a usual rate: 125440 = 0.98 *
    // 128000, 376320 = 0.98 * 384000 and 1382976 = 0.98 * 1411200. For PCM 1379840 is already too
    // low, while for DTS the same number becomes 1411200, so each family has its own limits.
    // Vorbis has no snapping, a VBR stream keeps its measured rate, and a list of rates is left
    // whole.
    const Case cases[] = {
        {u"A_MPEG/L3", nullptr, nullptr, u"125440", "128000"},
        {u"A_MPEG/L3", nullptr, u"VBR", u"125440", "125440"},
        {u"A_AC3", nullptr, nullptr, u"376320", "384000"},
        {u"A_AC3", nullptr, nullptr, u"350000", "350000"},
        {u"A_DTS", nullptr, nullptr, u"1379840", "1411200"},
        {u"A_PCM/INT/LIT", nullptr, nullptr, u"1382976", "1411200"},
        {u"A_PCM/INT/LIT", nullptr, nullptr, u"1379840", "1379840"},
        {u"PCM", nullptr, nullptr, u"1382976", "1411200"},
        {u"AAC", nullptr, nullptr, u"259308", "264600"},
        {u"Vorbis", nullptr, nullptr, u"127000", "127000"},
        {nullptr, u"ADPCM", nullptr, u"43000", "44100"},
        {nullptr, u"AC-3", nullptr, u"376320", "376320"},  // the family comes from the codec
        {u"A_AC3", nullptr, nullptr, u"376320 / 64000", "376320 / 64000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(WideText(c.rate)) + " -> " + c.stored);
        for (const char* field : {"BitRate", "BitRate_Nominal"}) {
            RulesParser p;
            p.AddStream(Stream_Audio);
            // Codec, format and mode have to be in place before the rate. The family is looked up
            // at the moment the rate is filled, so a codec arriving later would find an unsnapped
            // value.
            if (c.codec)
                p.Set(Stream_Audio, 0, "Codec", c.codec);
            if (c.format)
                p.Set(Stream_Audio, 0, "Format", c.format);
            if (c.mode)
                p.Set(Stream_Audio, 0, "BitRate_Mode", c.mode);
            // BitRate and BitRate_Nominal are each filled in a parser of their own, so the rule
            // that merges close rates has nothing to compare and only the snapping shows.
            p.Set(Stream_Audio, 0, field, c.rate);
            EXPECT_EQ(Utf8(p.Get(Stream_Audio, 0, field)), c.stored) << field;
        }
    }
}

TEST_F(FillRulesTestCase, AmrCodecIdsImplyOneChannel) {
    // A codec id, the channel count known before it (nullptr: none) and the count expected after
    // it.
    struct Case {
        const char16_t* id;
        const char16_t* channels;  // before
        const char* after;
    };
    // The ids are compared with regard to case: samr implies one channel, SAMR does not. An id
    // outside the list leaves the field empty, and a count already known is stronger than the
    // implied one, so 2 stays 2.
    const Case cases[] = {
        {u"samr", nullptr, "1"}, {u"sawb", nullptr, "1"}, {u"7A21", nullptr, "1"}, {u"7A22", nullptr, "1"},
        {u"SAMR", nullptr, ""},  {u"samr", u"2", "2"},    {u"mp4a", nullptr, ""},
    };
    for (const Case& c : cases) {
        RulesParser p;
        p.AddStream(Stream_Audio);
        // Filled before the codec id, because the rule runs on the fill of CodecID and must find
        // the known count there.
        if (c.channels)
            p.Set(Stream_Audio, 0, "Channel(s)", c.channels);
        p.Set(Stream_Audio, 0, "CodecID", c.id);
        EXPECT_EQ(Utf8(p.Get(Stream_Audio, 0, "Channel(s)")), c.after) << Utf8(WideText(c.id));
    }
}

// ---------------------------------------------------------------------------------------
// Delays relative to video

TEST_F(FillRulesTestCase, VideoDelayOfStreamZeroRelatesAudioAndTextDelays) {
    RulesParser p;
    p.AddStream(Stream_Video);
    p.AddStream(Stream_Video);
    p.AddStream(Stream_Audio);
    p.AddStream(Stream_Audio);
    p.AddStream(Stream_Text);
    // The audio and text delays come before the video delay on purpose. When the video delay
    // arrives, its fill has to go back over the streams whose delays are already stored.
    p.Set(Stream_Audio, 0, "Delay", u"40");
    p.Set(Stream_Text, 0, "Delay", u"100");
    // Nothing yet: no video delay is known.
    EXPECT_TRUE(p.Get(Stream_Audio, 0, "Video_Delay").empty());

    p.Set(Stream_Video, 1, "Delay", u"40");  // only stream 0 counts
    EXPECT_TRUE(p.Get(Stream_Audio, 0, "Video_Delay").empty());
    EXPECT_TRUE(p.Get(Stream_Text, 0, "Video_Delay").empty());

    // Now each stored delay is related to video by subtraction: audio 40 - 40 = 0 and text 100 -
    // 40 = 60. The same results go into Video_Delay and Video0_Delay.
    p.Set(Stream_Video, 0, "Delay", u"40");
    for (const char* field : {"Video_Delay", "Video0_Delay"}) {
        SCOPED_TRACE(field);
        const std::string f(field);
        // A difference of zero is stored as a value, but its display texts must be empty. An empty
        // Video_Delay therefore means unknown, and 0 means in step with the video.
        EXPECT_EQ(p.Get(Stream_Audio, 0, field), u"0");
        for (const char* suffix : {"/String", "/String1", "/String2", "/String3"})
            EXPECT_TRUE(p.Get(Stream_Audio, 0, (f + suffix).c_str()).empty()) << suffix;
        EXPECT_EQ(p.Get(Stream_Text, 0, field), u"60");
        EXPECT_EQ(p.Get(Stream_Text, 0, (f + "/String").c_str()), u"60ms");
        EXPECT_TRUE(p.Get(Stream_Audio, 1, field).empty());  // no delay of its own
    }

    // A delay filled later relates to the known video delay; a negative difference
    // keeps its companions.
    p.Set(Stream_Audio, 1, "Delay", u"0");
    // 0 - 40 = -40. The sign has to survive in each display form, including the clock form, where
    // it stands in front of the whole time.
    EXPECT_EQ(p.Get(Stream_Audio, 1, "Video_Delay"), u"-40");
    EXPECT_EQ(p.Get(Stream_Audio, 1, "Video_Delay/String"), u"-40ms");
    EXPECT_EQ(p.Get(Stream_Audio, 1, "Video0_Delay/String3"), u"-00:00:00.040");
    // The difference goes from 60 to 0. The companion still holds 60ms from the earlier fill, so
    // the rule has to empty it actively; merely not writing a new text would leave a stale one.
    p.Set(Stream_Text, 0, "Delay", u"40", true);
    EXPECT_EQ(p.Get(Stream_Text, 0, "Video_Delay"), u"0");
    EXPECT_TRUE(p.Get(Stream_Text, 0, "Video_Delay/String").empty());
}

TEST_F(FillRulesTestCase, AudioDelayItemsPairWithVideoDelayItems) {
    // Delays given as lists separated by " / ", and the single difference expected in the audio
    // stream.
    struct Case {
        const char16_t* video;
        const char16_t* audio;
        const char* videoDelay;
    };
    // In the first row the last audio item is 200 at the second place, so it is paired with 80 and
    // gives 120. In the second row the only audio item is at the first place: 100 - 40 = 60. A
    // third audio item has no video item at its place, so nothing is derived. In the last row the
    // true difference is about -1.8e19, beyond a signed 64-bit integer, and is held at the
    // smallest such number instead of wrapping round.
    const Case cases[] = {
        {u"40 / 80", u"100 / 200", "120"},   // the last audio item with the video item at its place
        {u"40 / 80", u"100", "60"},
        {u"40 / 80", u"1 / 2 / 3", ""},      // more audio items than video items
        {u"40", u"40", "0"},
        // Damaged delays: the difference is held at the end of the range.
        {u"9223372036854775807", u"-9223372036854775807", "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(WideText(c.audio)));
        RulesParser p;
        p.AddStream(Stream_Video);
        p.AddStream(Stream_Audio);
        p.Set(Stream_Video, 0, "Delay", c.video);
        p.Set(Stream_Audio, 0, "Delay", c.audio);
        EXPECT_EQ(Utf8(p.Get(Stream_Audio, 0, "Video_Delay")), c.videoDelay);
        EXPECT_EQ(Utf8(p.Get(Stream_Audio, 0, "Video0_Delay")), c.videoDelay);
    }
}

// ---------------------------------------------------------------------------------------
// Languages and service names

TEST_F(FillRulesTestCase, LanguagesAreNormalised) {
    // A language text as filled and the normal form that must be stored in its place.
    struct Case {
        const char16_t* given;
        const char* stored;
    };
    // Known codes and names become a two-letter code in lower case, with the region kept: en-US
    // becomes en-us. A longer unknown word is cut to its first two letters, so Zorbanic gives zo.
    // Codes and marks that name no language give an empty item. Inside a list that item keeps its
    // place, because en / und / de must still have de as its third language.
    const Case cases[] = {
        {u"ENG", "en"},          {u"fre / ger", "fr / de"}, {u"en-US", "en-us"},
        {u"English", "en"},      {u"Zorbanic", "zo"},       {u"und", ""},
        {u"mis", ""},            {u"???", ""},              {u"   ", ""},
        {u"  ", ""},             {u"fr", "fr"},             {u"en / und / de", "en /  / de"},
        {u"fr / und", "fr"},  // a trailing empty item is no item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(WideText(c.given)));
        for (StreamKind kind : {Stream_Video, Stream_Audio, Stream_Text, Stream_Image, Stream_Menu}) {
            RulesParser p;
            p.AddStream(kind);
            p.Set(kind, 0, "Language", c.given);
            EXPECT_EQ(Utf8(p.Get(kind, 0, "Language")), c.stored) << kind;
        }
    }
}

TEST_F(FillRulesTestCase, LanguageCompanions) {
    // A language as filled and its five companions: two display names, the two-letter code, the
    // three-letter code and the code with its region.
    struct Case {
        const char16_t* given;
        const char* string;
        const char* string1;
        const char* string2;
        const char* string3;
        const char* string4;
    };
    // In the first row the region stays in the names and in String4 but is left out of String2 and
    // String3. The code ger is the bibliographic form of ISO 639-2, and String3 must give the
    // terminological form deu. An empty first item gives a leading separator in each companion, so
    // items at the same place still belong together.
    const Case cases[] = {
        {u"en-us", "English (US)", "English (US)", "en", "eng", "en-us"},
        {u"ger", "German", "German", "de", "deu", "de"},
        {u"und / fr", " / French", " / French", " / fr", " / fra", " / fr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(WideText(c.given)));
        RulesParser p;
        p.AddStream(Stream_Audio);
        p.Set(Stream_Audio, 0, "Language", c.given);
        EXPECT_EQ(Utf8(p.Get(Stream_Audio, 0, "Language/String")), c.string);
        EXPECT_EQ(Utf8(p.Get(Stream_Audio, 0, "Language/String1")), c.string1);
        EXPECT_EQ(Utf8(p.Get(Stream_Audio, 0, "Language/String2")), c.string2);
        EXPECT_EQ(Utf8(p.Get(Stream_Audio, 0, "Language/String3")), c.string3);
        EXPECT_EQ(Utf8(p.Get(Stream_Audio, 0, "Language/String4")), c.string4);
        // A second fill makes them again rather than piling them up.
        p.Set(Stream_Audio, 0, "Language", c.given, true);
        // String2 would read "en / en" if the second fill had added to the companion instead of
        // rewriting it.
        EXPECT_EQ(Utf8(p.Get(Stream_Audio, 0, "Language/String2")), c.string2);
    }

    // Another language in place of one known: by a code that is refilled in its normal form,
    // then by one that names no language, which takes the companions with it.
    RulesParser q;
    // The field goes through three states: fr, then ger, which is stored as de, then und, which is
    // stored as empty text. After each change no companion may still speak of the previous
    // language.
    q.AddStream(Stream_Audio);
    q.Set(Stream_Audio, 0, "Language", u"fr");
    q.Set(Stream_Audio, 0, "Language", u"ger", true);
    EXPECT_EQ(Utf8(q.Get(Stream_Audio, 0, "Language/String")), "German");
    EXPECT_EQ(Utf8(q.Get(Stream_Audio, 0, "Language/String1")), "German");
    EXPECT_EQ(Utf8(q.Get(Stream_Audio, 0, "Language/String3")), "deu");
    q.Set(Stream_Audio, 0, "Language", u"und", true);
    // The main field ends up empty, so there is no code to make companions from. They have to be
    // emptied by a step of their own, otherwise German would remain next to an unknown language.
    EXPECT_EQ(Utf8(q.Get(Stream_Audio, 0, "Language")), "");
    for (const char* companion : {"Language/String", "Language/String1", "Language/String2",
                                  "Language/String3", "Language/String4"})
        EXPECT_EQ(Utf8(q.Get(Stream_Audio, 0, companion)), "") << companion;
}

TEST_F(FillRulesTestCase, LanguageCompanionsFollowAChangeOfTranslation) {
    // The same code in many streams, then under another translation: what the first fills
    // derived must not be served for the later ones.
    RulesParser p;
    // The repeated code makes the second and third fills able to reuse what the first derived, and
    // the name must be right in each stream.
    for (int i = 0; i < 3; ++i) {
        p.AddStream(Stream_Audio);
        p.Set(Stream_Audio, i, "Language", u"fre");
        EXPECT_EQ(Utf8(p.Get(Stream_Audio, i, "Language/String")), "French") << i;
    }
    // The new table holds only the name of fr, so the display name must change while the codes
    // stay as they are.
    LibraryConfig::Instance().SetLanguage(WoxLib::WideTextTable(WideText(u"Language_fr;Francais")));
    // A second parser starts with empty fields, so an old name showing up here could come only
    // from state that outlives a single parser.
    RulesParser q;
    q.AddStream(Stream_Audio);
    q.Set(Stream_Audio, 0, "Language", u"fre");
    EXPECT_EQ(Utf8(q.Get(Stream_Audio, 0, "Language")), "fr");
    EXPECT_EQ(Utf8(q.Get(Stream_Audio, 0, "Language/String1")), "Francais");
    EXPECT_EQ(Utf8(q.Get(Stream_Audio, 0, "Language/String3")), "fra");
}

TEST_F(FillRulesTestCase, ServiceNamesLoseALanguagePrefix) {
    // A service name as filled and the text that must remain of it.
    struct Case {
        const char16_t* given;
        const char* stored;
    };
    // A prefix is cut when a colon follows two or three characters at the very start. Four letters
    // as in abcd: or one as in e: are not a language code, and in "BBC - eng:One" the colon comes
    // too late, so these names stay whole.
    const Case cases[] = {
        {u"eng:Channel One", "Channel One"},
        {u"en:News", "News"},
        {u"BBC - eng:One", "BBC - eng:One"},
        {u"abcd:Name", "abcd:Name"},
        {u"e:Name", "e:Name"},
        {u"Plain", "Plain"},
    };
    for (const Case& c : cases) {
        RulesParser p;
        p.AddStream(Stream_Menu);
        // The General stream is there without an AddStream call, while the menu stream had to be
        // added first. The same text goes through both fields, which share the rule.
        p.Set(Stream_General, 0, "ServiceName", c.given);
        p.Set(Stream_Menu, 0, "ServiceProvider", c.given);
        EXPECT_EQ(Utf8(p.Get(Stream_General, 0, "ServiceName")), c.stored);
        EXPECT_EQ(Utf8(p.Get(Stream_Menu, 0, "ServiceProvider")), c.stored);
    }
}

// ---------------------------------------------------------------------------------------
// Formats, codecs and General summaries

TEST_F(FillRulesTestCase, GeneralSummaryListsFollowEveryStreamOfTheKind) {
    RulesParser p;
    p.AddStream(Stream_Audio);
    p.AddStream(Stream_Audio);
    p.Set(Stream_Audio, 0, "Format", u"AAC");
    // The hint goes only into the list with hints, where it stands in brackets after the format.
    // The plain format list must not show it.
    p.Set(Stream_Audio, 0, "CodecID/Hint", u"Hint");
    p.Set(Stream_Audio, 1, "Format", u"AC-3");
    EXPECT_EQ(p.Get(Stream_General, 0, "Audio_Format_List"), u"AAC / AC-3");
    EXPECT_EQ(p.Get(Stream_General, 0, "Audio_Format_WithHint_List"), u"AAC (Hint) / AC-3");
    // The stream's format went to General once, while General had none.
    EXPECT_EQ(p.Get(Stream_General, 0, "Format"), u"AAC");

    p.AddStream(Stream_Video);
    p.AddStream(Stream_Video);
    p.AddStream(Stream_Video);
    p.Set(Stream_Video, 0, "Codec/String", u"A");
    // Stream 1 has no codec, but its empty item is kept between the separators. The position in
    // the list is the number of the stream, so leaving out an empty item would assign B to the
    // wrong stream.
    p.Set(Stream_Video, 2, "Codec/String", u"B");
    EXPECT_EQ(p.Get(Stream_General, 0, "Video_Codec_List"), u"A /  / B");
    p.Set(Stream_Video, 1, "Language", u"fre");
    // The list takes the display name French and not the stored code fr. Here the empty item at
    // the end is kept too, unlike in a Language field, because it stands for stream 2.
    EXPECT_EQ(p.Get(Stream_General, 0, "Video_Language_List"), u" / French / ");

    // General's own Format touches no list.
    const WideText before = p.Get(Stream_General, 0, "Audio_Format_List");
    // The summary lists are made from the other kinds of streams. A fill of General itself must
    // neither change them nor start a list for the General kind.
    p.Set(Stream_General, 0, "Format", u"AVI", true);
    EXPECT_EQ(p.Get(Stream_General, 0, "Audio_Format_List"), before);
    EXPECT_TRUE(p.Get(Stream_General, 0, "General_Format_List").empty());
}

TEST_F(FillRulesTestCase, GeneralFormatTakesTheFormatTableAndKeepsTheCodecCopies) {
    RulesParser p;
    // One fill sets off a chain: the format is looked up in the format table, the fields found
    // there are filled, and General then copies each of them to its Codec counterpart. The checks
    // below follow both halves.
    p.Set(Stream_General, 0, "Format", u"AVI");
    EXPECT_EQ(p.Get(Stream_General, 0, "Format/Info"), u"Audio Video Interleave");
    EXPECT_EQ(p.Get(Stream_General, 0, "Format/Extensions"), u"avi");
    EXPECT_EQ(p.Get(Stream_General, 0, "InternetMediaType"), u"video/vnd.avi");
    EXPECT_EQ(p.Get(Stream_General, 0, "Format/String"), u"AVI");
    EXPECT_EQ(p.Get(Stream_General, 0, "Codec"), u"AVI");
    EXPECT_EQ(p.Get(Stream_General, 0, "Codec/String"), u"AVI");
    EXPECT_EQ(p.Get(Stream_General, 0, "Codec/Info"), u"Audio Video Interleave");
    EXPECT_EQ(p.Get(Stream_General, 0, "Codec/Extensions"), u"avi");
    // The settings are copied directly, without a table look-up, and again only within General.
    p.Set(Stream_General, 0, "Format_Settings", u"OpenDML");
    EXPECT_EQ(p.Get(Stream_General, 0, "Codec_Settings"), u"OpenDML");
}

TEST_F(FillRulesTestCase, FormatTableFieldsAreReplacedOnlyWithReplace) {
    RulesParser p;
    p.AddStream(Stream_Video);
    // Filled before the format, to stand for a text the parser found itself.
    p.Set(Stream_Video, 0, "Format/Info", u"Mine");
    p.Set(Stream_Video, 0, "Format", u"AVI");
    EXPECT_EQ(p.Get(Stream_Video, 0, "Format/Info"), u"Mine");
    EXPECT_EQ(p.Get(Stream_Video, 0, "InternetMediaType"), u"video/vnd.avi");  // was empty
    // The replace flag of the format is passed on to the fields taken from the table, so this time
    // the text Mine is overwritten.
    p.Set(Stream_Video, 0, "Format", u"AVI", true);
    EXPECT_EQ(p.Get(Stream_Video, 0, "Format/Info"), u"Audio Video Interleave");
    p.Set(Stream_Video, 0, "Format", u"NoSuchFormat", true);  // an unknown format keeps them
    EXPECT_EQ(p.Get(Stream_Video, 0, "Format/Info"), u"Audio Video Interleave");
    // Format_Commercial follows each fill of the format, even when the table does not know it.
    // This is one of the rows that must carry F_AlwaysReplaces, checked further down.
    EXPECT_EQ(p.Get(Stream_Video, 0, "Format_Commercial"), u"NoSuchFormat");
}

TEST_F(FillRulesTestCase, CodecTableFields) {
    RulesParser p;
    p.AddStream(Stream_Audio);
    p.AddStream(Stream_Audio);
    // The codec table gives the id A_AC3 its display name AC3. A codec that is not in the table is
    // shown by its own text, so Codec/String is never left empty by an unknown id.
    p.Set(Stream_Audio, 0, "Codec", u"A_AC3");
    EXPECT_EQ(p.Get(Stream_Audio, 0, "Codec/String"), u"AC3");
    p.Set(Stream_Audio, 1, "Codec", u"Unknown codec");
    EXPECT_EQ(p.Get(Stream_Audio, 1, "Codec/String"), u"Unknown codec");
    p.Set(Stream_Audio, 1, "Codec", u"AAC", true);
    EXPECT_EQ(p.Get(Stream_Audio, 1, "Codec/String"), u"AAC");
    EXPECT_EQ(p.Get(Stream_Audio, 1, "Codec/Family"), u"AAC");
    // The list in General is made from Codec/String and has to follow the replaced value; an entry
    // "Unknown codec" must not survive in it.
    EXPECT_EQ(p.Get(Stream_General, 0, "Audio_Codec_List"), u"AC3 / AAC");

    // The description is dropped once the info says the same. With different words both stay, and
    // after the replacing fill below the comparison runs again and empties the description.
    p.Set(Stream_Audio, 0, "CodecID_Description", u"Same words");
    p.Set(Stream_Audio, 0, "CodecID/Info", u"Other words");
    EXPECT_EQ(p.Get(Stream_Audio, 0, "CodecID_Description"), u"Same words");
    p.Set(Stream_Audio, 0, "CodecID/Info", u"Same words", true);
    EXPECT_TRUE(p.Get(Stream_Audio, 0, "CodecID_Description").empty());
}

TEST_F(FillRulesTestCase, TranslatedCompanions) {
    // A field of one kind, the value filled into it, and the companion with the text expected
    // there.
    struct Case {
        StreamKind kind;
        const char* field;
        const char16_t* value;
        const char* companion;
        const char* text;
    };
    // The companion holds the translation of the value. A value without one, such as XYZ or Other,
    // is passed through unchanged, so that the display text is not empty when the field is filled.
    const Case cases[] = {
        {Stream_Audio, "BitRate_Mode", u"CBR", "BitRate_Mode/String", "Constant"},
        {Stream_Audio, "BitRate_Mode", u"XYZ", "BitRate_Mode/String", "XYZ"},
        {Stream_General, "OverallBitRate_Mode", u"VBR", "OverallBitRate_Mode/String", "Variable"},
        {Stream_Video, "ScanType", u"TFF", "ScanType/String", "Top Field First"},
        {Stream_Video, "Interlacement", u"PPF", "Interlacement/String", "Progressive"},
        {Stream_Video, "Interlacement", u"Interlaced", "Interlacement/String", "Interlaced"},
        {Stream_Video, "FrameRate_Mode", u"CFR", "FrameRate_Mode/String", "Constant"},
        {Stream_Video, "Format_Settings_Matrix", u"Default", "Format_Settings_Matrix/String", "Default"},
        {Stream_Audio, "Compression_Mode", u"Lossy", "Compression_Mode/String", "Lossy"},
        {Stream_Audio, "Delay_Source", u"Stream", "Delay_Source/String", "Raw stream"},
        {Stream_Audio, "Delay_Source", u"Other", "Delay_Source/String", "Other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        RulesParser p;
        p.AddStream(c.kind);
        p.Set(c.kind, 0, c.field, c.value);
        EXPECT_EQ(Utf8(p.Get(c.kind, 0, c.companion)), c.text);
    }
}

TEST_F(FillRulesTestCase, EncodedLibraryString) {
    RulesParser p;
    p.Set(Stream_General, 0, "Encoded_Library", u"lib 1.0");
    EXPECT_EQ(p.Get(Stream_General, 0, "Encoded_Library/String"), u"lib 1.0");
    // The raw library text is only the fallback. Once a name is known the display text is made
    // from the parts, as name, version and then the date in brackets, and each part filled makes
    // it again.
    p.Set(Stream_General, 0, "Encoded_Library/Name", u"Lib");
    EXPECT_EQ(p.Get(Stream_General, 0, "Encoded_Library/String"), u"Lib");
    p.Set(Stream_General, 0, "Encoded_Library/Version", u"2.1");
    p.Set(Stream_General, 0, "Encoded_Library/Date", u"2009-01-01");
    EXPECT_EQ(p.Get(Stream_General, 0, "Encoded_Library/String"), u"Lib 2.1 (2009-01-01)");
}

TEST_F(FillRulesTestCase, WithoutReadByHumanOnlyTheTableRulesRun) {
    // The flag is read while fields are being filled, so it has to be off before the first Set.
    LibraryConfig::Instance().SetReadByHuman(false);
    RulesParser p;
    p.AddStream(Stream_Audio);
    p.Set(Stream_Audio, 0, "BitRate", u"128000");
    p.Set(Stream_Audio, 0, "BitRate_Mode", u"CBR");
    p.Set(Stream_Audio, 0, "Duration", u"5000");
    // Together with the file size below, this would give a proportion of 1024 / 2048 = 0.5 and a
    // display size if the rules for readable texts were running.
    p.Set(Stream_Audio, 0, "StreamSize", u"1024");
    p.Set(Stream_General, 0, "FileSize", u"2048");
    p.Set(Stream_General, 0, "Encoded_Library", u"lib");
    p.Set(Stream_Audio, 0, "Format", u"AVI");
    for (const char* companion : {"BitRate/String", "BitRate_Mode/String", "Duration/String", "StreamSize/String",
                                  "StreamSize_Proportion"})
        EXPECT_TRUE(p.Get(Stream_Audio, 0, companion).empty()) << companion;
    EXPECT_TRUE(p.Get(Stream_General, 0, "FileSize/String").empty());
    EXPECT_TRUE(p.Get(Stream_General, 0, "Encoded_Library/String").empty());
    // The format table is not part of the readable texts. It has to work with the flag off as
    // well, which shows that the rules as a whole were not switched off.
    EXPECT_EQ(p.Get(Stream_Audio, 0, "Format/Info"), u"Audio Video Interleave");
}

TEST_F(FillRulesTestCase, FileSizeRemakesTheStreamSizeCompanions) {
    RulesParser p;
    p.AddStream(Stream_Video);
    p.AddStream(Stream_Audio);
    // The stream size comes before the file size. 524288 / 1024 gives 512 KiB at once, but without
    // a total there is no proportion yet.
    p.Set(Stream_Video, 0, "StreamSize", u"524288");
    EXPECT_EQ(p.Get(Stream_Video, 0, "StreamSize/String"), u"512 KiB");
    EXPECT_TRUE(p.Get(Stream_Video, 0, "StreamSize_Proportion").empty());
    // 524288 / 1048576 = 0.50000. The fill in General must go back over the streams that already
    // have a size and rewrite their texts with the percentage, replacing the earlier text without
    // one.
    p.Set(Stream_General, 0, "FileSize", u"1048576");
    EXPECT_EQ(p.Get(Stream_Video, 0, "StreamSize_Proportion"), u"0.50000");
    EXPECT_EQ(p.Get(Stream_Video, 0, "StreamSize/String"), u"512 KiB (50%)");
    EXPECT_EQ(p.Get(Stream_Video, 0, "StreamSize/String5"), u"512 KiB (50%)");
    EXPECT_TRUE(p.Get(Stream_Audio, 0, "StreamSize/String").empty());  // had no size
}

TEST_F(FillRulesTestCase, NestedParserKeepsOnlyTheCopiesAndAspectRatios) {
    // The argument true makes this a nested parser, for which most rules are off. The aspect ratio
    // is still derived, 4/3 * 480 / 720 = 0.889, and the format is still copied to
    // Format_Commercial.
    RulesParser p(true);
    p.AddStream(Stream_Video);
    p.Set(Stream_Video, 0, "Width", u"720");
    p.Set(Stream_Video, 0, "Height", u"480");
    p.Set(Stream_Video, 0, "DisplayAspectRatio", u"1.333");
    p.Set(Stream_Video, 0, "Format", u"AVI");
    p.Set(Stream_Video, 0, "BitRate", u"128000");
    p.Set(Stream_Video, 0, "Language", u"ENG");
    EXPECT_EQ(p.Get(Stream_Video, 0, "PixelAspectRatio"), u"0.889");
    EXPECT_EQ(p.Get(Stream_Video, 0, "Format_Commercial"), u"AVI");
    EXPECT_TRUE(p.Get(Stream_Video, 0, "DisplayAspectRatio/String").empty());
    EXPECT_TRUE(p.Get(Stream_Video, 0, "Format/Info").empty());
    EXPECT_TRUE(p.Get(Stream_Video, 0, "BitRate/String").empty());
    // The language stays as ENG, without even the normal form. Nothing may reach General from here
    // either, which the last two checks cover.
    EXPECT_EQ(p.Get(Stream_Video, 0, "Language"), u"ENG");
    EXPECT_TRUE(p.Get(Stream_General, 0, "Video_Format_List").empty());
    EXPECT_TRUE(p.Get(Stream_General, 0, "Format").empty());
}

// ---------------------------------------------------------------------------------------
// Codec-id fields

TEST_F(FillRulesTestCase, CodecIdFieldsFromTheFamilyTable) {
    RulesParser p;
    p.AddStream(Stream_Video);
    // The last argument selects the family whose table is searched for the id. The id itself is
    // stored as CodecID, and the row found supplies the format, colour space and depth.
    FillCodecIdFields(p, WideText(u"v210"), Stream_Video, 0, 3);
    EXPECT_EQ(p.Get(Stream_Video, 0, "CodecID"), u"v210");
    EXPECT_EQ(p.Get(Stream_Video, 0, "Format"), u"YUV");
    EXPECT_EQ(p.Get(Stream_Video, 0, "ColorSpace"), u"YUV");
    EXPECT_EQ(p.Get(Stream_Video, 0, "BitDepth"), u"10");

    RulesParser dv;  // a row with a hint; a depth the parser knew stays
    // The two fields filled beforehand go different ways: a known bit depth is stronger than the
    // table, while the profile is overwritten, even by an empty item, because it belonged to the
    // earlier description.
    dv.AddStream(Stream_Video);
    dv.Set(Stream_Video, 0, "BitDepth", u"8");
    dv.Set(Stream_Video, 0, "Format_Profile", u"Old");
    FillCodecIdFields(dv, WideText(u"dvsd"), Stream_Video, 0, 3);
    EXPECT_EQ(dv.Get(Stream_Video, 0, "Format"), u"DV");
    EXPECT_EQ(dv.Get(Stream_Video, 0, "CodecID/Hint"), u"Sony");
    EXPECT_EQ(dv.Get(Stream_Video, 0, "BitDepth"), u"8");
    EXPECT_TRUE(dv.Get(Stream_Video, 0, "Format_Profile").empty());  // the table's empty item

    RulesParser v210Known;  // a known depth is not doubled
    // The table's depth equals the one already stored. The field must stay a single 10 and not
    // become a list such as "10 / 10".
    v210Known.AddStream(Stream_Video);
    v210Known.Set(Stream_Video, 0, "BitDepth", u"10");
    FillCodecIdFields(v210Known, WideText(u"V210"), Stream_Video, 0, 3);
    EXPECT_EQ(v210Known.Get(Stream_Video, 0, "BitDepth"), u"10");

    RulesParser unknown;
    // An id missing from the table is used as the format as well, so that the stream is not left
    // without one. The info from before describes another id and has to be removed.
    unknown.AddStream(Stream_Audio);
    unknown.Set(Stream_Audio, 0, "CodecID/Info", u"Stale");
    FillCodecIdFields(unknown, WideText(u"zzzz"), Stream_Audio, 0, 1);
    EXPECT_EQ(unknown.Get(Stream_Audio, 0, "CodecID"), u"zzzz");
    EXPECT_EQ(unknown.Get(Stream_Audio, 0, "Format"), u"zzzz");
    for (const char* field : {"CodecID/Info", "CodecID/Hint", "CodecID/Url", "Format_Version", "Format_Profile"})
        EXPECT_TRUE(unknown.Get(Stream_Audio, 0, field).empty()) << field;

    // Out-of-range families and kinds change nothing.
    FillCodecIdFields(unknown, WideText(u"v210"), Stream_Audio, 0, 4);
    FillCodecIdFields(unknown, WideText(u"v210"), Stream_Audio, 0, -1);
    FillCodecIdFields(unknown, WideText(u"v210"), Stream_None, 0, 3);
    // The old id is still there, so the calls above returned before storing anything, not merely
    // before the table look-up.
    EXPECT_EQ(unknown.Get(Stream_Audio, 0, "CodecID"), u"zzzz");
}

// ---------------------------------------------------------------------------------------
// Which rule groups a fill runs

// A fill runs only the rule groups of its row. Each group run on a row it is not marked for
// must do nothing, with the other fields of the stream empty or all holding the same text
// (the state in which a comparison of two fields or an "only into an empty field" rule
// would act).
TEST_F(FillRulesTestCase, RuleGroupsLeftOutOfARowDoNothingThere) {
    using Rule = void (*)(File__Analyze&, StreamKind, uint64_t, uint64_t, const WideText&, bool);
    // Ties the bit that marks a group in a row to the function that applies it.
    struct Group {
        uint16_t Bit;
        Rule Apply;
    };
    // This list decides what is tested. A group added to the rules has to be added here as well,
    // otherwise nothing checks the rows on which it is left out.
    const Group groups[] = {
        {FillRules::G_AspectRatio, FillRules::ApplyAspectRatioRules},
        {FillRules::G_GeneralLists, FillRules::ApplyGeneralListRules},
        {FillRules::G_HumanReadable, FillRules::ApplyHumanReadableRules},
        {FillRules::G_HumanWords, FillRules::ApplyHumanReadableWords},
        {FillRules::G_GeneralFormatCopy, FillRules::ApplyGeneralFormatCopy},
        {FillRules::G_FormatAndCodec, FillRules::ApplyFormatAndCodecRules},
        {FillRules::G_BitRate, FillRules::ApplyBitRateRules},
        {FillRules::G_FileSizeAndDelay, FillRules::ApplyFileSizeAndDelayRules},
        {FillRules::G_Language, FillRules::ApplyLanguageRules},
        {FillRules::G_VideoAudio, FillRules::ApplyVideoAudioRules},
    };
    // Every field of every stream, in one text.
    auto everything = [](RulesParser& p) {
        // The separator after each field matters: a text that moved from one row to the next would
        // otherwise leave the joined string the same.
        WideText all;
        for (StreamKind k : {Stream_General, Stream_Video, Stream_Audio, Stream_Text, Stream_Chapters, Stream_Image,
                             Stream_Menu})
            for (uint64_t pos = 0; pos < p.CountStreamsOrFields(k); ++pos)
                for (uint64_t row = 0; row < FillRules::FieldsOf(k).RowCount; ++row) {
                    all += p.GetFieldRef(k, pos, row);
                    all += u'|';
                }
        return all;
    };
    // A number, a language code and a mode word, so that the rules which parse their input find
    // something they could act on.
    const char16_t* const values[] = {u"25", u"en", u"VBR"};
    // Counts the comparisons, so that the test cannot pass merely because its loops had nothing to
    // run over.
    size_t checked = 0;
    for (StreamKind kind : {Stream_General, Stream_Video, Stream_Audio, Stream_Text, Stream_Chapters,
                            Stream_Image, Stream_Menu}) {
        const uint64_t rows = FillRules::FieldsOf(kind).RowCount;
        for (const char16_t* value : values) {
            for (bool filled : {false, true}) {
                RulesParser p;
                for (StreamKind k : {Stream_Video, Stream_Audio, Stream_Text})
                    p.AddStream(k);
                // Makes sure that stream 0 of the tested kind is there; video, audio and text were
                // added above in any case.
                if (kind != Stream_Video && kind != Stream_Audio && kind != Stream_Text)
                    p.AddStream(kind);
                // The second state: General, the tested kind and video hold the same text in each
                // row. PlainStore is used because an ordinary fill would run the rules and derive
                // fields, and the rows would no longer be equal.
                if (filled)
                    for (StreamKind k : {Stream_General, kind, Stream_Video})
                        for (uint64_t row = 0; row < FillRules::FieldsOf(k).RowCount; ++row)
                            FillRules::PlainStore(p, k, 0, row, WideText(value));
                for (uint64_t row = 0; row < rows; ++row) {
                    const uint16_t marked = FillRules::RuleGroupsOf(kind, row);
                    FillRules::PlainStore(p, kind, 0, row, WideText(value));
                    // Taken after the row is stored, so any difference from here on was made by
                    // the group being applied and not by setting up.
                    const WideText before = everything(p);
                    for (const Group& g : groups) {
                        // A group marked for this row is allowed to change fields, so only the
                        // unmarked ones are run.
                        if (marked & g.Bit)
                            continue;
                        for (bool replace : {false, true}) {
                            g.Apply(p, kind, 0, row, WideText(value), replace);
                            ++checked;
                            // An assertion that ends the test is needed here: after a group has
                            // changed the parser, the later comparisons with the same snapshot
                            // would fail as well and hide the row and group at fault.
                            ASSERT_EQ(everything(p), before)
                                << "kind " << kind << " row " << row << " group " << g.Bit << " value "
                                << Utf8(WideText(value)) << (filled ? " filled" : " alone");
                        }
                    }
                    // In the state where the row stands alone it is emptied again, so the next row
                    // does not find the value of this one.
                    if (!filled)
                        FillRules::PlainStore(p, kind, 0, row, WideText());
                }
            }
        }
    }
    EXPECT_GT(checked, 1000u);
}

// What FillField does with a row is found once per kind: the rows it copies further itself
// must be those a parser's own look-up of its table names, in every kind.
TEST_F(FillRulesTestCase, FillKindsNameTheRowsAParserFinds) {
    // Opens the parser's own table look-up to the test, so that its result can be compared with
    // the table the fill rules keep.
    struct Probe : RulesParser {
        const KindTableInfo& Info(StreamKind kind) { return GetKindTableInfo(kind); }
    };
    Probe p;
    for (StreamKind kind : {Stream_General, Stream_Video, Stream_Audio, Stream_Text, Stream_Chapters, Stream_Image,
                            Stream_Menu}) {
        const auto& info = p.Info(kind);
        const FillRules::KindRuleFields& fields = FillRules::FieldsOf(kind);
        // The loop below uses the same row number in both tables, so a difference in size has to
        // stop the test before anything is read beyond the end.
        ASSERT_EQ(fields.FillKinds.size(), info.RowCount) << kind;
        size_t storeOnly = 0;
        for (uint64_t row = 0; row < info.RowCount; ++row) {
            // These rows are copied further by the fill itself and not by a rule group, so an
            // empty group mask does not make them plain. Colorimetry counts only for video.
            const bool copied = row == info.BitDepth || row == info.Format || row == info.FormatCommercialIfAny ||
                                row == info.ID || (kind == Stream_Video && row == info.Colorimetry);
            // A row may take the short path only if it has no rule group and no copy. The bit set
            // on any other row would silently drop its derived fields, and the bit missing on a
            // plain row fails as well.
            const bool plain = fields.Groups[row] == 0 && !copied;
            const bool replaces = row == info.FormatCommercial || row == info.FormatCommercialIfAny;
            EXPECT_EQ((fields.FillKinds[row] & FillRules::F_StoreOnly) != 0, plain) << kind << " row " << row;
            EXPECT_EQ((fields.FillKinds[row] & FillRules::F_AlwaysReplaces) != 0, replaces) << kind << " row " << row;
            storeOnly += plain ? 1 : 0;
        }
        // Each kind must have at least one plain row, so that the comparison has covered both
        // outcomes.
        EXPECT_GT(storeOnly, 0u) << kind;
    }
}

// ---------------------------------------------------------------------------------------
// Hostile values

TEST_F(FillRulesTestCase, OddValuesInEveryTriggerFieldAreHarmless) {
    // The names are tried in each kind of stream, including kinds for which a field is unusual,
    // such as a width in a chapter stream.
    const char* const fields[] = {
        "Width", "Height", "PixelAspectRatio", "DisplayAspectRatio", "DisplayAspectRatio_Original",
        "FrameRate", "FrameRate_Original", "FrameRate_Nominal", "BitRate", "BitRate_Nominal",
        "BitRate_Maximum", "BitRate_Mode", "OverallBitRate_Mode", "Delay", "Language", "ServiceName",
        "ServiceProvider", "Format", "Codec", "CodecID", "CodecID/Info", "CodecID/Hint", "Codec/String",
        "Language/String", "Duration", "StreamSize", "FileSize", "SamplingRate", "Interlacement",
        "ScanType", "Encoded_Library", "Default", "Channel(s)", "Format_Settings",
    };
    // The values press on different limits: the smallest 32-bit integer, 2 to the power of 32,
    // numbers beyond a float or beyond 64 bits, words that number parsers accept such as nan and
    // inf, lists made only of separators, language codes with one half missing, and a lone
    // surrogate that has no valid UTF-8 form.
    const char16_t* const values[] = {
        u"0", u"-1", u"-2147483648", u"4294967296", u"1e308", u"-1e308", u"nan", u"inf", u"abc",
        u":", u" / ", u" /  / ", u"\"", u"\"a\"-\"b", u"-", u"a-b-c-d", u"999999999999999999999",
        u"1.5 / 2.5 / x", u"und-", u"-us", u"\xD800",
    };
    for (StreamKind kind : {Stream_General, Stream_Video, Stream_Audio, Stream_Text, Stream_Chapters,
                            Stream_Image, Stream_Menu}) {
        // One parser serves all fields of a kind, so each odd value also meets the odd values left
        // in the other fields by the passes before it.
        RulesParser p;
        if (kind != Stream_General)
            p.AddStream(kind);
        // Further streams give the rules that reach across streams, such as delays and the General
        // lists, something to work on.
        p.AddStream(Stream_Video);
        p.AddStream(Stream_Audio);
        for (const char* field : fields)
            for (const char16_t* value : values) {
                // Each value is filled both without and with replace, since the two take different
                // ways through the rules.
                p.Set(kind, 0, field, value);
                p.Set(kind, 0, field, value, true);
            }
    }
    // No result is compared. The test fails only if a fill crashes, throws or is stopped by a
    // checking tool, so it says nothing about the texts that were derived.
    SUCCEED();
}

}  // namespace
