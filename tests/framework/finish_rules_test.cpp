// Finishing: the fields derived from the others when a parser is done (per stream, per
// Video and Audio stream, the container totals, the General tags) and the recognition of
// numbered image files as one video sequence.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/file_analyze.h"
#include "framework/finish_rules.h"
#include "tests/fixtures/temp_folder.h"

using namespace LumoraLib;
using WoxLib::WideText;

namespace {

// In the tables below this value stands for "not known": as a FrameNumber it means there is no
// counter, as a TotalFileSize that the file size is unknown.
constexpr uint64_t kNone = File__Base::kNone;

// One field to set before a rule runs: kind, stream position, name, value (UTF-8).
struct FieldValue {
    StreamKind Kind;
    // Counts from 0 within the kind. A position past the existing streams makes Set add the ones
    // in between too.
    uint64_t Position;
    const char* Name;
    // In a table of wanted results an empty text means that the field must read as empty, so a
    // rule that writes "0" there fails the row.
    const char* Value;
};

// Lets a test run the finishing rules without parsing anything. The constructor gives it a store
// and the accepted state; a test then sets fields, calls one rule, one pass or FinishCommon, and
// reads the results back as text. Position, size and counter members of the base class are set
// directly where a rule depends on them.
class TestParser : public File__Analyze {
public:
    // The config pointer is handed on to the base class, so the config has to outlive the parser.
    // The image tests declare the config first, which makes C++ destroy it last.
    explicit TestParser(bool nested = false, FileConfig* config = nullptr) {
        IsNestedParser = nested;
        AttachStreamStore(config, nullptr, nullptr);
        MarkAccepted();
    }
    // Adds streams up to the position when needed, then stores the value (replacing).
    void Set(StreamKind kind, uint64_t position, const char* name, const char* value) {
        // The count must exceed the position: position 1 of an empty kind adds two streams, while
        // a second field for the same stream adds none. The stream is made even when the value is
        // empty, and rows with nothing but empty values rely on that.
        while (CountStreamsOrFields(kind) <= position)
            AddStream(kind);
        // Goes through the normal fill with replacement on, so the rules of a fill can already
        // change neighbouring fields. Put avoids this.
        FillFieldByName(kind, position, name, WideText::FromUtf8(value), true);
    }
    // Stores in the order listed. As each entry is a real fill, a later entry meets whatever the
    // earlier ones left.
    void SetAll(const std::vector<FieldValue>& values) {
        for (const FieldValue& v : values)
            Set(v.Kind, v.Position, v.Name, v.Value);
    }
    // Stores the text as it is, without the rules a fill runs (as a nested parser's
    // fills are stored).
    void Put(StreamKind kind, uint64_t position, const char* name, const char* value) {
        // Same growth as in Set; the direct cell access below needs the stream to exist.
        while (CountStreamsOrFields(kind) <= position)
            AddStream(kind);
        // The cell is addressed by its row in the kind's field table, so only names found in that
        // table can be stored this way.
        const size_t row = LibraryConfig::Instance().FindFieldIndex(kind, WideText::FromUtf8(name));
        // Stops an unknown name from being used as a row index. A failed ASSERT returns from Put
        // only: the calling test is marked as failed but goes on. ASSERT also needs a function
        // that returns void, as this one does.
        ASSERT_NE(row, FieldDefinitionTable::npos) << name;
        (*StreamValues)[kind][position].AccessItem(row) = WideText::FromUtf8(value);
    }
    // Returns std::string so that EXPECT_EQ against a const char* compares the characters and not
    // two pointers.
    std::string Get(StreamKind kind, uint64_t position, const char* name) {
        return GetFieldByName(kind, position, name).EncodeUtf8();
    }
    // The input was read up to its end.
    void SeenToEnd(uint64_t size) {
        // The end is expressed as offset plus buffer length reaching the total: size + 0 = size. A
        // test that wants an early stop moves BufferFileOffset back after this call.
        TotalFileSize = size;
        BufferFileOffset = size;
        BufferLength = 0;
    }
};

class FinishRulesTest : public ::testing::Test {
protected:
    // The library config is a shared instance, so each test asks for the defaults itself and can
    // also be run alone. ImageSequenceTest overrides this method and has to call it.
    void SetUp() override { LibraryConfig::Instance().EnsureDefaults(); }
};

// ---------------------------------------------------------------------------------------
// Video and Audio stream rules

TEST_F(FinishRulesTest, VideoFrameCountAndDurationFollowFromEachOther) {
    // The first four members are what the parser is given, the two Want members what must stand in
    // the Video stream afterwards, whether derived or left as given.
    struct Case {
        const char* Duration;
        const char* FrameRate;
        const char* FrameCount;
        const char* GeneralDuration;
        const char* WantFrameCount;
        const char* WantDuration;
    };
    // Frames are duration x rate / 1000: 40000 x 25 / 1000 = 1000. The other way, 250 / 25 x 1000
    // = 10000 ms. The 29.970 rows fix the rounding: 10010 x 29.97 / 1000 = 299.9997 must give 300,
    // so cutting off the fraction would fail. Without a frame rate nothing is derived, and even
    // the General duration is not copied.
    const Case cases[] = {
        {"40000", "25.000", "", "", "1000", "40000"},
        {"", "25.000", "250", "", "250", "10000"},
        // The General duration serves a stream that has none of its own.
        {"", "25.000", "", "40000", "1000", "40000"},
        {"10010", "29.970", "", "", "300", "10010"},
        {"", "29.970", "300", "", "300", "10010"},
        {"", "", "", "40000", "", ""},
        // A negative time gives no frames.
        {"-40000", "25.000", "", "", "", "-40000"},
        {"40000", "-25.000", "", "", "", "40000"},
    };
    // A new parser per row keeps derived fields of one row out of the next; the trace names the
    // row when a check fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Duration) + " ms, " + c.FrameRate + " fps, " + c.FrameCount + " frames");
        TestParser p;
        p.SetAll({{Stream_Video, 0, "Duration", c.Duration},
                  {Stream_Video, 0, "FrameRate", c.FrameRate},
                  {Stream_Video, 0, "FrameCount", c.FrameCount},
                  {Stream_General, 0, "Duration", c.GeneralDuration}});
        // Calls the one rule directly, so the results cannot come from the container totals or a
        // second pass. The General duration has to be stored by now, since the rule falls back on
        // it.
        p.FinishVideoStream(0);
        EXPECT_EQ(p.Get(Stream_Video, 0, "FrameCount"), c.WantFrameCount);
        EXPECT_EQ(p.Get(Stream_Video, 0, "Duration"), c.WantDuration);
    }
}

TEST_F(FinishRulesTest, LoneStreamTakesTheFrameCounterOnlyWhenTheInputWasReadToItsEnd) {
    // Video and Audio say which streams exist, AtEnd whether the input was read through. WantVideo
    // and WantAudio are compared only for a stream that exists.
    struct Case {
        bool Video;
        bool Audio;
        bool AtEnd;
        uint64_t FrameNumber;
        const char* WantVideo;
        const char* WantAudio;
    };
    // The counter belongs to the whole input, so it can be given to a stream only if no other
    // stream shares it. A count of 0 must leave the field empty and not write "0".
    const Case cases[] = {
        {true, false, true, 250, "250", ""},
        {false, true, true, 250, "", "250"},
        {true, true, true, 250, "", ""},     // neither is alone
        {true, false, false, 250, "", ""},   // stopped early: the counter is not the total
        {true, false, true, kNone, "", ""},  // no counter
        {true, false, true, 0, "", ""},      // a counter that counted nothing: no count known
        {false, true, true, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Video << c.Audio << c.AtEnd << " " << c.FrameNumber);
        TestParser p;
        if (c.Video)
            p.AddStream(Stream_Video);
        if (c.Audio)
            p.AddStream(Stream_Audio);
        // Comes before the early-stop case below, because it sets the offset to the full size and
        // would undo the 500.
        p.SeenToEnd(1000);
        // With 500 of 1000 bytes passed and an empty buffer, the counter covers just part of the
        // input.
        if (!c.AtEnd)
            p.BufferFileOffset = 500;
        p.FrameNumber = c.FrameNumber;
        // Runs the pass over all streams, so one call serves the video-only, the audio-only and
        // the mixed rows.
        p.FinishEachStream();
        if (c.Video) {
            EXPECT_EQ(p.Get(Stream_Video, 0, "FrameCount"), c.WantVideo);
        }
        if (c.Audio) {
            EXPECT_EQ(p.Get(Stream_Audio, 0, "FrameCount"), c.WantAudio);
        }
    }
}

TEST_F(FinishRulesTest, StandardFromPictureSizeAndDefaultPixelAspectRatio) {
    struct Case {
        const char* Width;
        const char* Height;
        const char* Want;
    };
    // The height decides within the widths 720, 704 and 352: 480, 486, 240 and 243 lines give
    // NTSC, 576 and 288 give PAL. The width has to match as text: "7200" rules out a comparison of
    // the beginning, and "0720" a comparison by number, since its value is 720. Other heights at a
    // known width give nothing.
    const Case cases[] = {
        {"720", "576", "PAL"},  {"720", "480", "NTSC"}, {"704", "486", "NTSC"}, {"704", "576", "PAL"},
        {"720", "720", ""},     {"7200", "576", ""},    {"0720", "576", ""},    {"352", "240", "NTSC"},
        {"352", "243", "NTSC"}, {"352", "288", "PAL"},  {"352", "576", "PAL"},  {"352", "300", ""},
        {"1920", "1080", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Width) + "x" + c.Height);
        TestParser p;
        p.SetAll({{Stream_Video, 0, "Width", c.Width}, {Stream_Video, 0, "Height", c.Height}});
        p.FinishVideoStream(0);
        EXPECT_EQ(p.Get(Stream_Video, 0, "Standard"), c.Want);
        // The ratio is filled in for each row, including those without a Standard, so it does not
        // depend on the size being recognised.
        EXPECT_EQ(p.Get(Stream_Video, 0, "PixelAspectRatio"), "1.000");
    }
    // What a parser said stays.
    TestParser p;
    // This size alone would give "PAL" and "1.000", as the first row of the table shows, so an
    // overwritten value would be noticed.
    p.SetAll({{Stream_Video, 0, "Width", "720"},
              {Stream_Video, 0, "Height", "576"},
              {Stream_Video, 0, "Standard", "SECAM"},
              {Stream_Video, 0, "PixelAspectRatio", "1.067"}});
    p.FinishVideoStream(0);
    EXPECT_EQ(p.Get(Stream_Video, 0, "Standard"), "SECAM");
    EXPECT_EQ(p.Get(Stream_Video, 0, "PixelAspectRatio"), "1.067");
}

TEST_F(FinishRulesTest, ScanTypeOfFrameBasedPictureFormats) {
    // The format name is compared with its case: "DPX" gives a scan type, "dpx" does not. "DV"
    // shows that a format outside the group is left without one.
    const std::pair<const char*, const char*> cases[] = {
        {"RED", "PPF"}, {"CineForm", "PPF"}, {"DPX", "PPF"}, {"EXR", "PPF"}, {"dpx", ""}, {"DV", ""},
    };
    for (const auto& [format, want] : cases) {
        SCOPED_TRACE(format);
        TestParser p;
        p.Set(Stream_Video, 0, "Format", format);
        p.FinishVideoStream(0);
        EXPECT_EQ(p.Get(Stream_Video, 0, "ScanType"), want);
    }
}

// The window is 2 % to either side of the nominal rate, bounds included. For 56064000 it runs from
// 56064000 x 0.98 = 54942720 to 56064000 x 1.02 = 57185280. A rate one bit per second outside
// stays as it was. For 113664000 the upper end is 115937280, so 115937281 is kept.
TEST_F(FinishRulesTest, LoneMxfVideoRateSnapsToTheNominalRateInsideItsWindow) {
    struct Case {
        const char* Format;
        const char* BitRate;
        bool WithAudio;
        const char* Want;
    };
    const Case cases[] = {
        {"MXF", "56000000", false, "56064000"},
        {"MXF", "54942720", false, "56064000"},  // lower bound included
        {"MXF", "54942719", false, "54942719"},
        {"MXF", "57185280", false, "56064000"},  // upper bound included
        {"MXF", "57185281", false, "57185281"},
        {"MXF", "113000000", false, "113664000"},
        {"MXF", "115937281", false, "115937281"},
        {"MXF", "56000000", true, "56000000"},  // an audio stream beside it
        {"MPEG-TS", "56000000", false, "56000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Format) + " " + c.BitRate + (c.WithAudio ? " with audio" : ""));
        TestParser p;
        p.SetAll({{Stream_General, 0, "Format", c.Format}, {Stream_Video, 0, "BitRate", c.BitRate}});
        // The stream gets no fields: its mere presence is enough to switch the snapping off.
        if (c.WithAudio)
            p.AddStream(Stream_Audio);
        p.FinishVideoStream(0);
        EXPECT_EQ(p.Get(Stream_Video, 0, "BitRate"), c.Want);
    }
}

TEST_F(FinishRulesTest, AudioSampleCountDurationAndConstantRateSize) {
    struct Case {
        std::vector<FieldValue> Given;
        const char* WantSamplingCount;
        const char* WantDuration;
        const char* WantStreamSize;
    };
    // Samples are duration x rate / 1000: 10000 x 48000 / 1000 = 480000. Back again, 100 samples
    // at 48000 Hz last 2.08 ms and give "2", while 10 samples last 0.2 ms, which rounds to 0 and
    // is not written. The size of a constant-rate stream is 1536000 / 8 x 10 s = 1920000 bytes;
    // with "VBR" this rule writes no size.
    const Case cases[] = {
        {{{Stream_Audio, 0, "Duration", "10000"}, {Stream_Audio, 0, "SamplingRate", "48000"}}, "480000", "10000", ""},
        {{{Stream_Audio, 0, "SamplingCount", "480000"}, {Stream_Audio, 0, "SamplingRate", "48000"}},
         "480000", "10000", ""},
        // The file's duration serves a stream without one.
        {{{Stream_General, 0, "Duration", "1000"}, {Stream_Audio, 0, "SamplingRate", "44100"}}, "44100", "1000", ""},
        {{{Stream_Audio, 0, "SamplingCount", "100"}, {Stream_Audio, 0, "SamplingRate", "48000"}}, "100", "2", ""},
        {{{Stream_Audio, 0, "SamplingCount", "10"}, {Stream_Audio, 0, "SamplingRate", "48000"}}, "10", "", ""},
        {{{Stream_Audio, 0, "BitRate_Mode", "CBR"},
          {Stream_Audio, 0, "BitRate", "1536000"},
          {Stream_Audio, 0, "Duration", "10000"}},
         "", "10000", "1920000"},
        {{{Stream_Audio, 0, "BitRate_Mode", "VBR"},
          {Stream_Audio, 0, "BitRate", "1536000"},
          {Stream_Audio, 0, "Duration", "10000"}},
         "", "10000", ""},
    };
    // The rows have no name of their own, so the index in the trace identifies the one that
    // failed.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        TestParser p;
        p.SetAll(cases[i].Given);
        // Only the audio rule runs. FinishStreamCommon can also derive a size from rate and
        // duration without looking for "CBR", which would hide the difference between the last two
        // rows.
        p.FinishAudioStream(0);
        EXPECT_EQ(p.Get(Stream_Audio, 0, "SamplingCount"), cases[i].WantSamplingCount);
        EXPECT_EQ(p.Get(Stream_Audio, 0, "Duration"), cases[i].WantDuration);
        EXPECT_EQ(p.Get(Stream_Audio, 0, "StreamSize"), cases[i].WantStreamSize);
    }
}

// ---------------------------------------------------------------------------------------
// Rules common to every kind

TEST_F(FinishRulesTest, BitRateSizeAndDurationFromEachOther) {
    // What names the row in failure messages. Want is a single field, because each row is about
    // one derivation.
    struct Case {
        const char* What;
        std::vector<FieldValue> Given;
        FieldValue Want;
    };
    // Sizes are bytes, durations milliseconds and rates bits per second, hence the factor 8000:
    // rate = 1000000 x 8000 / 8000 = 1000000, size = 128000 x 10000 / 8000 = 160000, duration =
    // 160000 x 8000 / 128000 = 10000. In the video row the 10001 ms of the Duration field would
    // give 999900 and not 1000000, so the time must come from the frames.
    const Case cases[] = {
        {"bit rate from size and duration",
         {{Stream_Audio, 0, "StreamSize", "1000000"}, {Stream_Audio, 0, "Duration", "8000"}},
         {Stream_Audio, 0, "BitRate", "1000000"}},
        // The frames give the exact time: 250 frames at 25 fps are 10000 ms, not 10001.
        {"video bit rate over the frames' time",
         {{Stream_Video, 0, "StreamSize", "1250000"},
          {Stream_Video, 0, "Duration", "10001"},
          {Stream_Video, 0, "FrameCount", "250"},
          {Stream_Video, 0, "FrameRate", "25.000"}},
         {Stream_Video, 0, "BitRate", "1000000"}},
        {"encoded bit rate from encoded size",
         {{Stream_Audio, 0, "StreamSize_Encoded", "1000000"}, {Stream_Audio, 0, "Duration", "8000"}},
         {Stream_Audio, 0, "BitRate_Encoded", "1000000"}},
        {"no bit rate without a duration",
         {{Stream_Audio, 0, "StreamSize", "1000000"}},
         {Stream_Audio, 0, "BitRate", ""}},
        {"size from bit rate and duration",
         {{Stream_Audio, 0, "BitRate", "128000"}, {Stream_Audio, 0, "Duration", "10000"}},
         {Stream_Audio, 0, "StreamSize", "160000"}},
        {"no size from a list of rates",
         {{Stream_Audio, 0, "BitRate", "128000 / 64000"}, {Stream_Audio, 0, "Duration", "10000"}},
         {Stream_Audio, 0, "StreamSize", ""}},
        {"a lone stream's duration is not guessed from its rate",
         {{Stream_Audio, 0, "StreamSize", "160000"}, {Stream_Audio, 0, "BitRate", "128000"}},
         {Stream_Audio, 0, "Duration", ""}},
        {"with a second stream it is",
         {{Stream_Audio, 0, "StreamSize", "160000"},
          {Stream_Audio, 0, "BitRate", "128000"},
          {Stream_Audio, 1, "Format", "AC-3"}},
         {Stream_Audio, 0, "Duration", "10000"}},
        {"General size from an extra BitRate field and the duration",
         {{Stream_General, 0, "BitRate", "8000"}, {Stream_General, 0, "Duration", "1000"}},
         {Stream_General, 0, "StreamSize", "1000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TestParser p;
        p.SetAll(c.Given);
        // Visits each existing stream once, General first. The count is read again at every step,
        // so the loop also ends correctly for kinds without streams. The loop variable is an int
        // because a plain enum cannot be incremented.
        for (int kind = Stream_General; kind < Stream_Max; ++kind)
            for (uint64_t pos = 0; pos < p.CountStreamsOrFields(kind); ++pos)
                p.FinishStreamCommon(static_cast<StreamKind>(kind), pos);
        EXPECT_EQ(p.Get(c.Want.Kind, c.Want.Position, c.Want.Name), c.Want.Value);
    }
}

TEST_F(FinishRulesTest, EqualMaximumMeansConstantRate) {
    struct Case {
        const char* Mode;
        const char* Maximum;
        const char* WantMaximum;
        const char* WantMode;
    };
    // A maximum equal to the rate says nothing new, so it is cleared in the first two rows. The
    // mode becomes "CBR" only where none was given: "VBR" survives although the maximum goes. A
    // maximum of 320000 above the rate of 256000 stays and implies no mode.
    const Case cases[] = {
        {"", "256000", "", "CBR"},
        {"VBR", "256000", "", "VBR"},
        {"", "320000", "320000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Mode) + " " + c.Maximum);
        TestParser p;
        // A fill would already merge an equal maximum into the rate.
        p.Put(Stream_Audio, 0, "BitRate", "256000");
        p.Put(Stream_Audio, 0, "BitRate_Maximum", c.Maximum);
        // For the rows without a mode this stores an empty text, which has to count as "no mode
        // given" for the rule to fill it.
        p.Put(Stream_Audio, 0, "BitRate_Mode", c.Mode);
        p.FinishStreamCommon(Stream_Audio, 0);
        EXPECT_EQ(p.Get(Stream_Audio, 0, "BitRate_Maximum"), c.WantMaximum);
        EXPECT_EQ(p.Get(Stream_Audio, 0, "BitRate_Mode"), c.WantMode);
    }
}

// ---------------------------------------------------------------------------------------
// Container totals

TEST_F(FinishRulesTest, OverheadModelOfTheContainerFormat) {
    struct Case {
        bool Elementary;
        const char* Format;
        // Filled by position, so the numbers in the rows depend on the order in which
        // ContainerOverhead declares its members: ratio and bits in turn for container, video,
        // audio and text.
        FinishRules::ContainerOverhead Want;
    };
    // A format with its own row wins over the elementary flag. Without one, the flag selects the
    // model with no overhead (ratios 1.0, no bits), and anything else gets the default. Names are
    // compared with their case, so "matroska" falls to the default model.
    const Case cases[] = {
        {false, "AVI", {0.98, 5000, 0.98, 2000, 0.98, 2000, 0.98, 2000}},
        {true, "", {1.0, 0, 1.0, 0, 1.0, 0, 1.0, 0}},
        {false, "MPEG-TS", {0.98, 0, 0.97, 0, 0.96, 0, 0.96, 0}},
        {true, "MPEG-TS", {0.98, 0, 0.97, 0, 0.96, 0, 0.96, 0}},  // the format row wins
        {false, "MPEG-PS", {0.99, 0, 0.99, 0, 0.99, 0, 0.99, 0}},
        {false, "Matroska", {0.99, 0, 0.99, 0, 0.99, 0, 0.99, 0}},
        {false, "matroska", {0.98, 5000, 0.98, 2000, 0.98, 2000, 0.98, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Format);
        const FinishRules::ContainerOverhead m =
            FinishRules::ChooseContainerOverhead(c.Elementary, WideText::FromUtf8(c.Format));
        // Exact comparison of doubles: a ratio that is computed, and not written as the same
        // literal, could differ in the last bit and fail here.
        EXPECT_EQ(m.ContainerRatio, c.Want.ContainerRatio);
        EXPECT_EQ(m.ContainerBits, c.Want.ContainerBits);
        EXPECT_EQ(m.VideoRatio, c.Want.VideoRatio);
        EXPECT_EQ(m.VideoBits, c.Want.VideoBits);
        EXPECT_EQ(m.AudioRatio, c.Want.AudioRatio);
        EXPECT_EQ(m.AudioBits, c.Want.AudioBits);
        EXPECT_EQ(m.TextRatio, c.Want.TextRatio);
        EXPECT_EQ(m.TextBits, c.Want.TextBits);
    }
}

TEST_F(FinishRulesTest, GeneralTotalsFromTheStreams) {
    struct Case {
        const char* What;
        // This is the parser's own TotalFileSize, from which the remaining size is taken. The rows
        // about the overall rate use the General field "FileSize" instead and leave this one
        // unknown.
        uint64_t FileSize;  // kNone: unknown
        std::vector<FieldValue> Given;
        std::vector<FieldValue> Want;
    };
    // The General size is what the streams do not use: 1000000 - 900000 - 90000 = 10000. A text
    // stream without a size is passed over, an audio or chapters stream without one leaves the
    // result empty, and so does a sum above the file size (1100000). Overall rate: 1250000 x 8000
    // / 10000 = 1000000. From 50 bytes at that rate the duration is 0.4 ms, so nothing is written.
    // The nominal rate moves to BitRate at 3000 ms and stays apart at 4000 ms.
    const Case cases[] = {
        {"duration of the longest stream", kNone,
         {{Stream_Video, 0, "Duration", "60000"}, {Stream_Audio, 0, "Duration", "61000"}},
         {{Stream_General, 0, "Duration", "61000"}}},
        {"size the streams leave", 1000000,
         {{Stream_Video, 0, "StreamSize", "900000"}, {Stream_Audio, 0, "StreamSize", "90000"}},
         {{Stream_General, 0, "StreamSize", "10000"}}},
        {"an encoded size counts before the plain one", 1000000,
         {{Stream_Video, 0, "StreamSize", "900000"}, {Stream_Video, 0, "StreamSize_Encoded", "950000"}},
         {{Stream_General, 0, "StreamSize", "50000"}}},
        {"a stream without size leaves it open", 1000000,
         {{Stream_Video, 0, "StreamSize", "900000"}, {Stream_Audio, 0, "Format", "PCM"}},
         {{Stream_General, 0, "StreamSize", ""}}},
        {"no size without a file size", kNone,
         {{Stream_Video, 0, "StreamSize", "900000"}},
         {{Stream_General, 0, "StreamSize", ""}}},
        {"a text stream without size still gives the rest", 1000000,
         {{Stream_Video, 0, "StreamSize", "900000"}, {Stream_Text, 0, "Format", "SRT"}},
         {{Stream_General, 0, "StreamSize", "100000"}}},
        {"a chapters stream has no size to subtract", 1000000,
         {{Stream_Video, 0, "StreamSize", "900000"}, {Stream_Text, 0, "Format", "SRT"},
          {Stream_Chapters, 0, "Format", "X"}},
         {{Stream_General, 0, "StreamSize", ""}}},
        {"streams larger than the file", 1000000,
         {{Stream_Video, 0, "StreamSize", "900000"}, {Stream_Text, 0, "StreamSize", "200000"}},
         {{Stream_General, 0, "StreamSize", ""}}},
        {"overall rate of an elementary audio file", kNone,
         {{Stream_General, 0, "Format", "FLAC"}, {Stream_Audio, 0, "Format", "FLAC"},
          {Stream_Audio, 0, "BitRate", "900000"}},
         {{Stream_General, 0, "OverallBitRate", "900000"}}},
        {"overall rate from size and duration", kNone,
         {{Stream_General, 0, "Duration", "10000"}, {Stream_General, 0, "FileSize", "1250000"}},
         {{Stream_General, 0, "OverallBitRate", "1000000"}}},
        {"overall rate over a lone video's frames", kNone,
         {{Stream_General, 0, "Duration", "10001"}, {Stream_General, 0, "FileSize", "1250000"},
          {Stream_Video, 0, "Duration", "10001"}, {Stream_Video, 0, "FrameCount", "250"},
          {Stream_Video, 0, "FrameRate", "25.000"}},
         {{Stream_General, 0, "OverallBitRate", "1000000"}}},
        {"duration from size and overall rate", kNone,
         {{Stream_General, 0, "OverallBitRate", "1000000"}, {Stream_General, 0, "FileSize", "1250000"}},
         {{Stream_General, 0, "Duration", "10000"}}},
        {"no duration of 0 without a file size", kNone,
         {{Stream_General, 0, "OverallBitRate", "1000000"}},
         {{Stream_General, 0, "Duration", ""}}},
        {"no duration of 0 from a few bytes", kNone,
         {{Stream_General, 0, "OverallBitRate", "1000000"}, {Stream_General, 0, "FileSize", "50"}},
         {{Stream_General, 0, "Duration", ""}}},
        {"no longest duration of 0", kNone,
         {{Stream_Video, 0, "Duration", "0"}, {Stream_Audio, 0, "Duration", "0"}},
         {{Stream_General, 0, "Duration", ""}}},
        {"short lone video at its nominal rate", kNone,
         {{Stream_General, 0, "Duration", "3000"}, {Stream_Video, 0, "BitRate_Nominal", "5000000"}},
         {{Stream_Video, 0, "BitRate", "5000000"}, {Stream_Video, 0, "BitRate_Nominal", ""}}},
        {"a longer one keeps its nominal rate apart", kNone,
         {{Stream_General, 0, "Duration", "4000"}, {Stream_Video, 0, "BitRate_Nominal", "5000000"}},
         {{Stream_Video, 0, "BitRate", ""}, {Stream_Video, 0, "BitRate_Nominal", "5000000"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TestParser p;
        // Assigned for each row, kNone included, so that no row depends on the value a new parser
        // starts with.
        p.TotalFileSize = c.FileSize;
        p.SetAll(c.Given);
        // One call of the totals, without a stream pass before or after it. Fields wanted in a
        // Video stream are therefore written by the totals themselves.
        p.FinishContainerTotals();
        for (const FieldValue& w : c.Want)
            EXPECT_EQ(p.Get(w.Kind, w.Position, w.Name), w.Value) << w.Name;
    }
}

// The video rate is what remains of the overall rate after the container's share and the other
// streams, reduced by the overhead of the video itself. The size then follows from rate and
// duration: 4559000 x 60000 / 8000 = 34192500 bytes.
TEST_F(FinishRulesTest, LoneVideoRateFromWhatTheOverallRateLeaves) {
    struct Case {
        const char* What;
        std::vector<FieldValue> Given;
        bool Elementary;
        uint64_t FileSize;
        const char* WantRate;
        const char* WantSize;
    };
    // Common fields of the rows in the MPEG-TS format; each row adds its one other stream through
    // the lambda below.
    const std::vector<FieldValue> ts = {{Stream_General, 0, "Format", "MPEG-TS"},
                                        {Stream_General, 0, "Duration", "60000"},
                                        {Stream_General, 0, "OverallBitRate", "5000000"},
                                        {Stream_Video, 0, "Duration", "60000"}};
    // Works on a copy, so the common fields stay unchanged from row to row. The extra fields go to
    // the end and are therefore set last.
    auto with = [&](std::vector<FieldValue> more) {
        std::vector<FieldValue> all = ts;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // With the default model the fixed bits count too: 1000000 x 0.98 - 5000 = 975000, then 975000
    // x 0.98 - 2000 = 953500. The elementary row computes 1250000 bytes, and being 100 bytes off
    // it takes the file's 1250100. An audio rate that is missing or not a number leaves the video
    // rate empty and is not counted as 0. In the last row 100000 x 0.98 - 5000 = 93000 is less
    // than the audio's 96000.
    const Case cases[] = {
        // 5000000 x 0.98 - 192000 / 0.96 = 4700000, times 0.97.
        {"MPEG-TS", with({{Stream_Audio, 0, "BitRate", "192000"}}), false, kNone, "4559000", "34192500"},
        {"encoded audio rate", with({{Stream_Audio, 0, "BitRate_Encoded", "192000"}}), false, kNone, "4559000",
         "34192500"},
        {"audio rate unknown", with({{Stream_Audio, 0, "Format", "AAC"}}), false, kNone, "", ""},
        {"audio rate not a number", with({{Stream_Audio, 0, "BitRate", "Unknown"}}), false, kNone, "", ""},
        // 5000000 x 0.98 - 96000 / 0.96 = 4800000, times 0.97.
        {"text stream", with({{Stream_Text, 0, "BitRate", "96000"}}), false, kNone, "4656000", "34920000"},
        {"default model",
         {{Stream_General, 0, "Format", "AVI"},
          {Stream_General, 0, "Duration", "10000"},
          {Stream_General, 0, "OverallBitRate", "1000000"},
          {Stream_Video, 0, "Duration", "10000"}},
         false, kNone, "953500", "1191875"},
        // An elementary stream within 1 % of the file is the file.
        {"elementary",
         {{Stream_General, 0, "Duration", "10000"},
          {Stream_General, 0, "OverallBitRate", "1000000"},
          {Stream_Video, 0, "Duration", "10000"}},
         true, 1250100, "1000000", "1250100"},
        {"rate text too short",
         {{Stream_General, 0, "Duration", "10000"},
          {Stream_General, 0, "OverallBitRate", "9999"},
          {Stream_Video, 0, "Duration", "10000"}},
         false, kNone, "", ""},
        {"too short a file",
         {{Stream_General, 0, "Duration", "999"},
          {Stream_General, 0, "OverallBitRate", "1000000"},
          {Stream_Video, 0, "Duration", "999"}},
         false, kNone, "", ""},
        {"nothing left",
         {{Stream_General, 0, "Duration", "10000"},
          {Stream_General, 0, "OverallBitRate", "100000"},
          {Stream_Audio, 0, "BitRate", "96000"}},
         false, kNone, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TestParser p;
        // Selects the model without overhead for a row that names no format, so the whole overall
        // rate goes to the video stream.
        p.IsElementaryInput = c.Elementary;
        p.TotalFileSize = c.FileSize;
        // Added before the fields because the last row sets none for Video, and its result is read
        // from Video stream 0. Set finds this stream and adds no second one.
        p.AddStream(Stream_Video);
        p.SetAll(c.Given);
        p.FinishContainerTotals();
        EXPECT_EQ(p.Get(Stream_Video, 0, "BitRate"), c.WantRate);
        EXPECT_EQ(p.Get(Stream_Video, 0, "StreamSize"), c.WantSize);
    }
}

TEST_F(FinishRulesTest, OverallRateModeFromTheStreams) {
    struct Case {
        std::vector<FieldValue> Given;
        const char* Want;
    };
    // One variable stream makes the whole variable, while "CBR" needs every stream to say so; a
    // stream without a mode leaves the result open. The last row has no streams at all, and "all
    // of none" must not count as constant.
    const Case cases[] = {
        {{{Stream_Video, 0, "BitRate_Mode", "CBR"}, {Stream_Audio, 0, "BitRate_Mode", "CBR"}}, "CBR"},
        {{{Stream_Video, 0, "BitRate_Mode", "VBR"}, {Stream_Audio, 0, "BitRate_Mode", "CBR"}}, "VBR"},
        {{{Stream_Video, 0, "BitRate_Mode", "CBR"}, {Stream_Audio, 0, "Title", "no mode"}}, ""},
        // A menu has no rate mode, so never all streams are constant.
        {{{Stream_Audio, 0, "BitRate_Mode", "CBR"}, {Stream_Menu, 0, "Format", "X"}}, ""},
        {{}, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        TestParser p;
        p.SetAll(cases[i].Given);
        p.FinishContainerTotals();
        EXPECT_EQ(p.Get(Stream_General, 0, "OverallBitRate_Mode"), cases[i].Want);
    }
}

// ---------------------------------------------------------------------------------------
// General tags

TEST_F(FinishRulesTest, TitleMovieAndTrackAreMadeConsistent) {
    // Video decides whether a Video stream exists, and that is what tells a film from music for
    // the rule.
    struct Case {
        const char* What;
        bool Video;
        std::vector<FieldValue> Given;
        std::vector<FieldValue> Want;
    };
    // A lone Title is copied to Movie when there is video and to Track otherwise. If Title and
    // Track are both given, both stay and no Movie is made up. In the other direction an empty
    // Title is filled from Movie first and from Track after that. The "/Url" and "/More" fields
    // are matched among themselves, as the link and "M" rows show.
    const Case cases[] = {
        {"music", false, {{Stream_General, 0, "Title", "X"}},
         {{Stream_General, 0, "Track", "X"}, {Stream_General, 0, "Movie", ""}}},
        {"film", true, {{Stream_General, 0, "Title", "X"}},
         {{Stream_General, 0, "Movie", "X"}, {Stream_General, 0, "Track", ""}}},
        {"both set", true, {{Stream_General, 0, "Title", "X"}, {Stream_General, 0, "Track", "Y"}},
         {{Stream_General, 0, "Title", "X"}, {Stream_General, 0, "Track", "Y"}, {Stream_General, 0, "Movie", ""}}},
        {"only a movie link", true, {{Stream_General, 0, "Movie/Url", "http://a"}},
         {{Stream_General, 0, "Title/Url", "http://a"}, {Stream_General, 0, "Track/Url", ""}}},
        {"movie before track", false, {{Stream_General, 0, "Movie", "A"}, {Stream_General, 0, "Track", "B"}},
         {{Stream_General, 0, "Title", "A"}}},
        {"more of a track", false, {{Stream_General, 0, "Track/More", "M"}},
         {{Stream_General, 0, "Title/More", "M"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TestParser p;
        // Has to happen before the tags are unified, as the stream itself is the evidence; it
        // needs no fields.
        if (c.Video)
            p.AddStream(Stream_Video);
        p.SetAll(c.Given);
        p.UnifyGeneralTags();
        for (const FieldValue& w : c.Want)
            EXPECT_EQ(p.Get(w.Kind, w.Position, w.Name), w.Value) << w.Name;
    }
}

TEST_F(FinishRulesTest, NumericGenreBecomesItsName) {
    // Leading zeros do not matter: "17" and "017" give the same name. Texts of four characters
    // stay as they are, whether digits, a number in brackets or a name. A number without a name
    // becomes "Genre_" plus the text, filled up with zeros to three places: "1a" gives
    // "Genre_01a".
    const std::pair<const char*, const char*> cases[] = {
        {"17", "Rock"},       {"017", "Rock"},     {"7", "Hip-Hop"},    {"147", "Synthpop"},
        {"(17)", "(17)"},     {"Rock", "Rock"},    {"1234", "1234"},    {"200", "Genre_200"},
        {"1a", "Genre_01a"},
    };
    for (const auto& [given, want] : cases) {
        SCOPED_TRACE(given);
        TestParser p;
        p.Set(Stream_General, 0, "Genre", given);
        p.UnifyGeneralTags();
        EXPECT_EQ(p.Get(Stream_General, 0, "Genre"), want);
    }
}

// ---------------------------------------------------------------------------------------
// The whole pass

TEST_F(FinishRulesTest, NestedParserDerivesNothing) {
    // The same two fields in a parser that is not nested would give 40000 x 25 / 1000 = 1000
    // frames and a pixel aspect ratio of "1.000". Both must stay empty here although FinishCommon
    // is called.
    TestParser p(true);
    p.SetAll({{Stream_Video, 0, "Duration", "40000"}, {Stream_Video, 0, "FrameRate", "25.000"}});
    p.FinishCommon();
    EXPECT_EQ(p.Get(Stream_Video, 0, "FrameCount"), "");
    EXPECT_EQ(p.Get(Stream_Video, 0, "PixelAspectRatio"), "");
}

TEST_F(FinishRulesTest, LaterPassesSeeWhatTheTotalsDerived) {
    // The General duration comes from the overall rate; the next stream pass then
    // gives the audio stream its sample count and duration.
    TestParser p;
    // The totals give 1250000 x 8000 / 1000000 = 10000 ms, and from that the stream pass gets
    // 10000 x 48000 / 1000 = 480000 samples. A single stream pass before the totals would leave
    // both audio fields empty.
    p.SetAll({{Stream_General, 0, "OverallBitRate", "1000000"},
              {Stream_General, 0, "FileSize", "1250000"},
              {Stream_Audio, 0, "SamplingRate", "48000"}});
    p.FinishCommon();
    EXPECT_EQ(p.Get(Stream_General, 0, "Duration"), "10000");
    EXPECT_EQ(p.Get(Stream_Audio, 0, "SamplingCount"), "480000");
    EXPECT_EQ(p.Get(Stream_Audio, 0, "Duration"), "10000");
}

TEST_F(FinishRulesTest, StreamsAPassLeftAsTheyWereAreFinishedAgainOnceTheTotalsChange) {
    // Neither audio stream derives anything until the totals give the file its duration;
    // then the one with a constant rate also gets its size, in the pass after that.
    TestParser p;
    // With 10000 ms from the totals, stream 1 gets 44100 x 10 = 441000 samples and 64000 x 10000 /
    // 8000 = 80000 bytes. Stream 0 has no bit rate, so its size stays empty. A pass that skipped
    // streams because they had not changed before would miss both.
    p.SetAll({{Stream_General, 0, "OverallBitRate", "1000000"},
              {Stream_General, 0, "FileSize", "1250000"},
              {Stream_Audio, 0, "SamplingRate", "48000"},
              {Stream_Audio, 1, "SamplingRate", "44100"},
              {Stream_Audio, 1, "BitRate", "64000"},
              {Stream_Audio, 1, "BitRate_Mode", "CBR"}});
    p.FinishCommon();
    EXPECT_EQ(p.Get(Stream_Audio, 0, "SamplingCount"), "480000");
    EXPECT_EQ(p.Get(Stream_Audio, 0, "StreamSize"), "");
    EXPECT_EQ(p.Get(Stream_Audio, 1, "SamplingCount"), "441000");
    EXPECT_EQ(p.Get(Stream_Audio, 1, "Duration"), "10000");
    EXPECT_EQ(p.Get(Stream_Audio, 1, "StreamSize"), "80000");
    // A second finishing finds nothing more to derive.
    const std::string size = p.Get(Stream_General, 0, "StreamSize");
    // All derived fields are now present as input. The values must come out the same, so a rule
    // may not add to, or subtract from, its own earlier result.
    p.FinishCommon();
    EXPECT_EQ(p.Get(Stream_General, 0, "StreamSize"), size);
    EXPECT_EQ(p.Get(Stream_Audio, 1, "StreamSize"), "80000");
}

TEST_F(FinishRulesTest, DamagedNumbersDeriveNoNegativeCountsOrSizes) {
    // Covers negatives, the largest unsigned 64-bit number, digits beyond 64 bits, floating-point
    // extremes, zero, plain words and a value that is almost zero.
    const char* const values[] = {"-1",  "-40000", "18446744073709551615", "99999999999999999999999",
                                  "1e308", "inf",  "nan",  "0",  "abc",  "0.0000001"};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        TestParser p;
        p.IsElementaryInput = true;
        // The same text goes into many fields at once, so the rules also meet products and
        // quotients of two damaged values. Two fields keep normal numbers, so the frame and sample
        // counts depend on the damaged duration alone.
        p.SetAll({{Stream_General, 0, "OverallBitRate", v},
                  {Stream_General, 0, "FileSize", v},
                  {Stream_Video, 0, "Duration", v},
                  {Stream_Video, 0, "FrameRate", "25.000"},
                  {Stream_Video, 0, "BitRate_Nominal", v},
                  {Stream_Audio, 0, "Duration", v},
                  {Stream_Audio, 0, "SamplingRate", "48000"},
                  {Stream_Audio, 1, "SamplingRate", v},
                  {Stream_Audio, 0, "BitRate", v},
                  {Stream_Audio, 0, "BitRate_Mode", "CBR"},
                  {Stream_Text, 0, "BitRate", v}});
        // Also sets TotalFileSize to 1000, so there is a real file size to subtract stream sizes
        // from.
        p.SeenToEnd(1000);
        p.FrameNumber = 12;
        p.FinishCommon();
        // std::pair deduces const char* from the literals whatever their length, so all entries
        // have one type and can form a single list.
        for (const auto& [kind, name] : {std::pair{Stream_Video, "FrameCount"}, std::pair{Stream_Video, "StreamSize"},
                                         std::pair{Stream_Audio, "SamplingCount"}, std::pair{Stream_Audio, "StreamSize"},
                                         std::pair{Stream_General, "Duration"}, std::pair{Stream_General, "StreamSize"}}) {
            const std::string text = p.Get(kind, 0, name);
            // An empty field is fine. Only the sign is looked at; exact results for negative and
            // huge input are checked by the next test.
            EXPECT_TRUE(text.empty() || text[0] != '-') << name << " = " << text;
        }
    }
}

// A negative text read as an unsigned number is near 2^64, and a product of two large
// values wraps: neither may turn into a derived duration, size or rate.
TEST_F(FinishRulesTest, NegativeAndHugeNumbersGiveNoWrappedResults) {
    struct Case {
        const char* What;
        std::vector<FieldValue> Given;
        std::vector<FieldValue> Want;
    };
    // Each operand has to be checked for its sign before multiplying: -128000 x -40000 / 8000
    // would give a plausible 640000. For the huge size, 3000000000000000 x 8000 = 2.4e19 is
    // already above 2^64 (about 1.8e19), yet dividing by 8000 ms gives 3e15 again. Likewise 4e9 x
    // 9e12 / 8000 = 4.5e18 fits, so the product needs more than 64 bits on the way.
    const Case cases[] = {
        {"a negative duration is not the longest",
         {{Stream_Video, 0, "Duration", "-40000"}, {Stream_Audio, 0, "Duration", "30000"}},
         {{Stream_General, 0, "Duration", "30000"}}},
        {"size from a negative duration",
         {{Stream_Audio, 0, "BitRate", "128000"}, {Stream_Audio, 0, "Duration", "-40000"}},
         {{Stream_Audio, 0, "StreamSize", ""}}},
        {"size from two negatives",
         {{Stream_Audio, 0, "BitRate", "-128000"}, {Stream_Audio, 0, "Duration", "-40000"}},
         {{Stream_Audio, 0, "StreamSize", ""}}},
        {"constant-rate size from a negative duration",
         {{Stream_Audio, 0, "BitRate_Mode", "CBR"}, {Stream_Audio, 0, "BitRate", "-1536000"},
          {Stream_Audio, 0, "Duration", "-10000"}},
         {{Stream_Audio, 0, "StreamSize", ""}}},
        {"rate from a negative size",
         {{Stream_Audio, 0, "StreamSize", "-1000000"}, {Stream_Audio, 0, "Duration", "8000"}},
         {{Stream_Audio, 0, "BitRate", ""}}},
        {"duration from negative samples",
         {{Stream_Audio, 0, "SamplingCount", "-480000"}, {Stream_Audio, 0, "SamplingRate", "48000"}},
         {{Stream_Audio, 0, "Duration", ""}}},
        {"overall rate of a lone audio stream with a negative rate",
         {{Stream_General, 0, "Format", "FLAC"}, {Stream_Audio, 0, "Format", "FLAC"},
          {Stream_Audio, 0, "BitRate", "-900000"}},
         {{Stream_General, 0, "OverallBitRate", ""}}},
        {"overall rate from a negative file size",
         {{Stream_General, 0, "Duration", "10000"}, {Stream_General, 0, "FileSize", "-1250000"}},
         {{Stream_General, 0, "OverallBitRate", ""}}},
        // Products beyond 64 bits: the exact result where it fits, nothing where not.
        {"huge size over a duration",
         {{Stream_Audio, 0, "StreamSize", "3000000000000000"}, {Stream_Audio, 0, "Duration", "8000"}},
         {{Stream_Audio, 0, "BitRate", "3000000000000000"}}},
        {"huge rate times a long duration still fits once divided",
         {{Stream_Audio, 0, "BitRate", "4000000000"}, {Stream_Audio, 0, "Duration", "9000000000000"}},
         {{Stream_Audio, 0, "StreamSize", "4500000000000000000"}}},
        {"a size beyond 64 bits is not written",
         {{Stream_Audio, 0, "BitRate", "18446744073709551615"}, {Stream_Audio, 0, "Duration", "18446744073709551615"}},
         {{Stream_Audio, 0, "StreamSize", ""}}},
        {"overall rate of a huge file",
         {{Stream_General, 0, "Duration", "8000"}, {Stream_General, 0, "FileSize", "3000000000000000"}},
         {{Stream_General, 0, "OverallBitRate", "3000000000000000"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TestParser p;
        p.SetAll(c.Given);
        // The second round lets the stream rules see what the totals wrote in the first, so a
        // wrong value derived late would still spread and be noticed.
        for (int pass = 0; pass < 2; ++pass) {
            p.FinishEachStream();
            p.FinishContainerTotals();
        }
        for (const FieldValue& w : c.Want)
            EXPECT_EQ(p.Get(w.Kind, w.Position, w.Name), w.Value) << w.Name;
    }
}

// Plain digits are read in place; every text must read as the text's own parsers read it.
TEST_F(FinishRulesTest, AmountsReadInPlaceMatchTheTextParsers) {
    // The long digit strings lie around the limits: 18 and 19 digits, the largest unsigned 64-bit
    // number and the one after it. The others have signs, blanks, fractions, an exponent or
    // letters, so they are not plain digits.
    const char* const texts[] = {"", "0", "007", "48000", "123456789012345678", "1234567890123456789",
                                 "18446744073709551615", "18446744073709551616", "-5", "+5", " 12", "12 ",
                                 "12a", "1.5", "1.4", "0.5", "-0.7", "1e3", "x"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const WideText t = WideText::FromUtf8(text);
        // The signed reading is asked first: a negative amount has to become 0, and the unsigned
        // parser alone could turn "-5" into a number near 2^64.
        EXPECT_EQ(FinishRules::ReadAmount(t), t.ParseInt64() < 0 ? 0 : t.ParseUInt64());
        EXPECT_EQ(FinishRules::ReadInt64(t), t.ParseInt64());
    }
}

// ---------------------------------------------------------------------------------------
// Image sequences

class ImageSequenceTest : public FinishRulesTest {
protected:
    // The base class prepares the library config; overriding SetUp hides that call unless it is
    // made here.
    void SetUp() override {
        FinishRulesTest::SetUp();
        FreshFolder();
    }
    // The test folder, new and empty (the last one removed with all in it).
    void FreshFolder() {
        // Removes the old folder before the new one is made. With the assignment alone the new
        // folder would be created first and the old one destroyed after it, so both would exist
        // for a moment.
        folder_.reset();
        folder_ = std::make_unique<QuillonFixtures::TempFolder>("finish_rules");
        dir_ = folder_->Root().string();
    }
    // A file of `bytes` bytes in the test folder; returns its path.
    std::string Make(const std::string& name, size_t bytes) {
        const std::string path = folder_->Path(name);
        // The stream is a temporary, so it is closed at the end of this statement and the file has
        // its full size when Make returns.
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path;
    }
    // Both ends are included, and the path of the first file is returned, ready for Describe. With
    // first greater than last no file is made and the path is empty.
    std::string MakeNumbered(const char* prefix, int first, int last, int width, const char* ext, size_t bytes) {
        std::string firstPath;
        for (int n = first; n <= last; ++n) {
            char name[64];
            // The asterisk takes the digit count from `width`: prefix "shot", width 4 and number 1
            // give "shot0001.png". A number with more digits than the width is written in full.
            std::snprintf(name, sizeof name, "%s%0*d.%s", prefix, width, n, ext);
            const std::string path = Make(name, bytes);
            if (n == first)
                firstPath = path;
        }
        return firstPath;
    }
    // A parser that has described the first image.
    void Describe(TestParser& p, FileConfig& config, const std::string& path, bool referenced) {
        {
            // The name list is changed under the config's lock. The inner braces release it before
            // the parser calls below, which therefore run without this thread holding it.
            WoxLib::SectionLockScope scope(config.Lock);
            config.FileNames.clear();
            config.FileNames.push_back(WideText::FromUtf8(path));
            // One name listed and position 1 means that the first name is the one being parsed,
            // which is the state in which a search for further images takes place.
            config.FileNamesPos = 1;
            // Decides what happens to a short find: a referenced file keeps the names found,
            // however few, while otherwise ten images are not enough for a sequence.
            config.IsReferenced = referenced;
        }
        p.InputFileName = WideText::FromUtf8(path);
        // Set by hand, because no file content is read here; the parser only knows what these
        // lines tell it.
        p.TotalFileSize = 100;
        p.SetAll({{Stream_Image, 0, "Format", "PNG"}, {Stream_Image, 0, "Width", "640"}});
        // A further field beside Format and Width, to show that it also moves to the Video stream
        // when the image becomes a sequence.
        p.Set(Stream_Image, 0, "Sequence_Note", "from the camera");
    }
    uint64_t NameCount(FileConfig& config) {
        // Takes the lock for reading as well, so it must not be called while the caller already
        // holds a scope on it.
        WoxLib::SectionLockScope scope(config.Lock);
        return config.FileNames.size();
    }

    // Owns the folder on disk; replacing or resetting it removes the files of the previous case.
    std::unique_ptr<QuillonFixtures::TempFolder> folder_;
    std::string dir_;
};

TEST_F(ImageSequenceTest, ThirtyNumberedImagesBecomeOneVideoStream) {
    // Numbers 1 to 30 exist, 31 is missing, and 32 is there again. The search must stop at the
    // gap, giving 30 names and not 31.
    const std::string first = MakeNumbered("shot", 1, 30, 4, "png", 100);
    Make("shot0032.png", 100);  // after a gap: not part of the sequence
    FileConfig config;
    TestParser p(false, &config);
    Describe(p, config, first, false);
    p.FinishCommon();

    EXPECT_EQ(NameCount(config), 30u);
    // The stream changes its kind and is not copied: no image stream may remain beside the video.
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Image), 0u);
    // An ASSERT, because the reads below make sense only if Video stream 0 exists.
    ASSERT_EQ(p.CountStreamsOrFields(Stream_Video), 1u);
    EXPECT_EQ(p.Get(Stream_Video, 0, "Format"), "PNG");
    EXPECT_EQ(p.Get(Stream_Video, 0, "Width"), "640");
    EXPECT_EQ(p.Get(Stream_Video, 0, "Sequence_Note"), "from the camera");
    EXPECT_EQ(p.Get(Stream_Video, 0, "FrameCount"), "30");
    // The sizes of all images are added up: 30 x 100 = 3000 bytes, for the stream as well as for
    // the file, although the parser was told 100.
    EXPECT_EQ(p.Get(Stream_Video, 0, "StreamSize"), "3000");
    EXPECT_EQ(p.Get(Stream_General, 0, "FileSize"), "3000");
}

TEST_F(ImageSequenceTest, AFewNumberedImagesStayOnePicture) {
    const std::string first = MakeNumbered("shot", 1, 10, 4, "png", 100);
    FileConfig config;
    TestParser p(false, &config);
    Describe(p, config, first, false);
    p.FinishCommon();
    // The nine further names must not stay in the list, or they would be taken for input belonging
    // to this picture. Ten images stay a picture and thirty become a video; the limit lies between
    // the two and is not fixed by these tests.
    EXPECT_EQ(NameCount(config), 1u);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Image), 1u);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Video), 0u);
}

TEST_F(ImageSequenceTest, NumbersKeepTheirWidthAndNamesWithoutDigitsAreLeftAlone) {
    struct Case {
        const char* First;
        std::vector<const char*> Others;
        uint64_t WantNames;
    };
    // WantNames includes the first file itself, so 1 means that nothing was added.
    const Case cases[] = {
        // After 9999 the next number needs five digits: the search stops there.
        {"cam9998.dpx", {"cam9999.dpx", "cam10000.dpx"}, 2},
        // A stem made only of digits has no prefix.
        {"0001.dpx", {"0002.dpx", "0003.dpx"}, 3},
        {"photo.jpg", {"photo1.jpg"}, 1},
        // Another extension is another sequence.
        {"clip01.dpx", {"clip02.tif"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.First);
        const std::string first = Make(c.First, 100);
        // The other files exist before FinishCommon runs, since the search looks at the disk.
        for (const char* other : c.Others)
            Make(other, 50);
        FileConfig config;
        TestParser p(false, &config);
        // A referenced file keeps whatever was found, so the search itself shows.
        Describe(p, config, first, true);
        p.FinishCommon();
        EXPECT_EQ(NameCount(config), c.WantNames);
        // Even a single referenced image ends up as a video stream with one frame, so "photo.jpg"
        // gives "1" and no image stream.
        EXPECT_EQ(p.Get(Stream_Video, 0, "FrameCount"), std::to_string(c.WantNames));
        EXPECT_EQ(p.CountStreamsOrFields(Stream_Image), 0u);
        // Clears the files for the next row; a leftover file with a fitting name could lengthen
        // its sequence.
        FreshFolder();
    }
}

TEST_F(ImageSequenceTest, ABareNameLooksBesideItselfNotInTheRootFolder) {
    MakeNumbered("pic", 1, 30, 3, "png", 10);
    char previous[4096];
    // Must succeed before the folder is changed, as there would be no way back otherwise. ASSERT
    // leaves the test while the working directory is still the old one.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The working directory belongs to the whole process. It is changed because the name given
    // below has no folder part and is resolved against it.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    FileConfig config;
    TestParser p(false, &config);
    Describe(p, config, "pic001.png", false);
    p.FinishCommon();
    // Goes back before the results are checked. Using EXPECT lets the checks run in any case;
    // staying would leave later tests in a folder that is about to be removed.
    EXPECT_EQ(chdir(previous), 0);
    EXPECT_EQ(NameCount(config), 30u);
    EXPECT_EQ(p.Get(Stream_Video, 0, "FrameCount"), "30");
}

TEST_F(ImageSequenceTest, ALaterNameOfTheListIsNotFinishedAgain) {
    // While a later name of a list is parsed the description is already finished.
    FileConfig config;
    TestParser p(false, &config);
    {
        WoxLib::SectionLockScope scope(config.Lock);
        config.FileNames.push_back(u"a.dv");
        config.FileNames.push_back(u"b.dv");
        // Two names and position 2: the second one, "b.dv", is being parsed. In the other tests of
        // this group the position is 1.
        config.FileNamesPos = 2;
    }
    p.SetAll({{Stream_Video, 0, "Duration", "40000"}, {Stream_Video, 0, "FrameRate", "25.000"}});
    p.FinishCommon();
    // 40000 ms at 25 fps would give 1000 frames, so an empty field shows that the stream rules did
    // not run.
    EXPECT_EQ(p.Get(Stream_Video, 0, "FrameCount"), "");
}

}  // namespace
