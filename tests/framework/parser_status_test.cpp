// Parser status: accept, fill, finish, reject, the trust budget, jumps, the end of
// input, the held-tail limit and the fallback parser.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/events.h"
#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/tables/generic_fields.h"
#include "framework/file_analyze.h"
#include "framework/file_unknown.h"

using namespace LumoraLib;

namespace {

// Drives small parsers through their life, from attaching a store and accepting to filling,
// finishing or rejecting, and checks the status bits, streams and events after each step. Some
// tests call the status methods directly on a Probe, which counts its hooks, and others feed bytes
// so that the parser base class makes the calls. Events reach the tests through a callback that
// the fixture sets on the shared config and that collects them in one global list. The parse speed
// is global too and decides whether a parser may stop early, so the fixture sets it before and
// after each test.
constexpr uint64_t kNone = ~static_cast<uint64_t>(0);

// Global because the callback is a plain function without access to the fixture. SetUp empties it,
// so the counts concern the running test only.
std::vector<std::vector<uint8_t>> g_events;

// Copies the record's bytes, so they can be read after the callback has returned.
void Receive(const uint8_t* record, uint64_t size, uint64_t) { g_events.emplace_back(record, record + size); }

// Takes the code from the first four bytes, by memcpy since a byte vector promises no alignment
// for a wider type. The record must have at least four bytes; the tests check its size first.
uint32_t CodeOf(const std::vector<uint8_t>& record) {
    uint32_t code;
    std::memcpy(&code, record.data(), 4);
    return code;
}

// Counts its hooks; consumes every byte offered and reads no elements.
class Probe : public File__Analyze {
public:
    // Each counts calls of one hook, to catch a status change that runs its hook twice or not at
    // all.
    int Fills = 0, Finals = 0, SetUps = 0;
    void SetUpAcceptedStreams() override { ++SetUps; }
    void CompleteStreamFields() override { ++Fills; }
    void FinalizeStreamFields() override { ++Finals; }
    // Moving the cursor to the end marks the whole chunk as used, so nothing is held back for the
    // next one.
    void ParseBufferChunk() override { ElementCursor = ElementLength; }
    bool CanReadElementHeader() override { return false; }
};

class ParserStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        // Several tests set the speed to 1.0 on the shared configuration; without this the result
        // would depend on the order of the tests.
        LibraryConfig::Instance().SetParseSpeed(0.5f);
        config.SetEventCallback(&Receive, 7);
    }
    // Also runs when an assertion has ended the test early, so the speed does not leak into other
    // tests.
    void TearDown() override { LibraryConfig::Instance().SetParseSpeed(0.5f); }
    FileConfig config;
};

TEST_F(ParserStatusTest, AcceptingTwiceMakesOneGeneralStreamAndOneEvent) {
    Probe p;
    p.ParserLabel = u"DvDif";
    p.AttachStreamStore(&config, nullptr, nullptr);
    p.MarkAccepted();
    p.MarkAccepted();
    EXPECT_TRUE(p.StatusBits[IsAccepted]);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_General), 1u);
    EXPECT_EQ(p.SetUps, 1);
    ASSERT_EQ(g_events.size(), 1u);
    ASSERT_EQ(g_events[0].size(), sizeof(FormatAcceptedEvent));
    EXPECT_EQ(CodeOf(g_events[0]), EventHeaderCode::FormatAccepted);
    // The parser's name follows the four-byte code as zero-terminated text, so it is read at
    // offset 4.
    EXPECT_STREQ(reinterpret_cast<const char*>(g_events[0].data() + 4), "DvDif");

    Probe nested;
    // A nested parser gets its General stream but sends no event: the list still holds only the
    // record of the first parser.
    nested.IsNestedParser = true;
    nested.AttachStreamStore(&config, nullptr, nullptr);
    nested.MarkAccepted();
    EXPECT_EQ(g_events.size(), 1u);
    EXPECT_EQ(nested.CountStreamsOrFields(Stream_General), 1u);
}

TEST_F(ParserStatusTest, FillAndFinishNeedAcceptanceAndRunTheirHooksOnce) {
    Probe p;
    p.AttachStreamStore(&config, nullptr, nullptr);
    // Before acceptance this must do nothing at all: neither the bit is set nor the hook run.
    p.MarkFilled();
    EXPECT_FALSE(p.StatusBits[IsFilled]);
    EXPECT_EQ(p.Fills, 0);

    p.MarkAccepted();
    // The finish is asked for without a fill before it and then repeated, and the fill comes last.
    // Over all these calls each hook must still run exactly once.
    p.MarkFinished();
    p.MarkFinished();
    p.MarkFilled();
    EXPECT_TRUE(p.StatusBits[IsFilled]);
    EXPECT_TRUE(p.StatusBits[IsFinished]);
    EXPECT_EQ(p.Fills, 1);
    EXPECT_EQ(p.Finals, 1);
    EXPECT_FALSE(p.StatusBits[IsUpdated]);  // the finish ran the pending update
}

TEST_F(ParserStatusTest, RejectionClearsTheStreams) {
    Probe p;
    p.AttachStreamStore(&config, nullptr, nullptr);
    p.MarkAccepted();
    p.AddStream(Stream_Video);
    // Unlike finishing, rejecting withdraws the acceptance and removes all streams, the General
    // one included.
    p.Reject();
    EXPECT_FALSE(p.StatusBits[IsAccepted]);
    EXPECT_TRUE(p.StatusBits[IsFinished]);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_General), 0u);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_Video), 0u);

    // A jump asked for before acceptance rejects as well.
    Probe q;
    q.AttachStreamStore(&config, nullptr, nullptr);
    // The target must stay at kNone as well, so that no reader follows the jump of a rejected
    // parser.
    q.RequestSeek(100);
    EXPECT_TRUE(q.StatusBits[IsFinished]);
    EXPECT_EQ(q.SeekTarget, kNone);
}

// The budget grows with the data but more slowly: 4096 bytes are rejected at the second wrong
// element, and sixteen times as much at the eighth, not the thirty-second.
TEST_F(ParserStatusTest, TrustBudgetRejectsOnlyParsersThatHaveFoundNothing) {
    struct Case {
        uint64_t chunk;
        bool accept, fill;
        uint64_t rejectedAt;  // distrusted element that rejects, 0 = never
    } cases[] = {
        {4096, false, false, 2},
        {65536, false, false, 8},
        {4096, true, true, 0},
        // An accepted parser keeps its description however many elements are wrong.
        {4096, true, false, 0},
    };
    for (const Case& c : cases) {
        Probe p;
        p.AttachStreamStore(&config, nullptr, nullptr);
        if (c.accept) p.MarkAccepted();
        if (c.fill) p.MarkFilled();
        p.StartInput(kNone);
        std::vector<uint8_t> data(c.chunk, 0);
        p.FeedBuffer(data.data(), data.size());
        uint64_t rejectedAt = 0;
        for (uint64_t k = 1; k <= 20 && rejectedAt == 0; ++k) {
            // The same element is used again each round, so its marks are reset to look like a new
            // one that is completely in the buffer. An incomplete one would be left waiting and
            // use up no trust.
            p.ElementStack[0].Distrusted = false;
            p.ElementStack[0].CompleteInBuffer = true;
            p.DistrustElement();
            if (p.StatusBits[IsFinished]) rejectedAt = k;
        }
        // Zero after 20 rounds stands for "never", well past the eighth element, the latest
        // rejection expected.
        EXPECT_EQ(rejectedAt, c.rejectedAt) << c.chunk << " " << c.accept << c.fill;
        if (c.accept) {
            EXPECT_TRUE(p.StatusBits[IsAccepted]);
            EXPECT_EQ(p.CountStreamsOrFields(Stream_General), 1u);
        }
    }
}

TEST_F(ParserStatusTest, DataThatRunsShortInAnElementNotAllHereWaits) {
    Probe p;
    p.AttachStreamStore(&config, nullptr, nullptr);
    // With a budget of 1 a single counted error finishes the parser, so the two outcomes below are
    // easy to tell apart.
    p.TrustCounter = 1;
    p.ElementStack[0].CompleteInBuffer = false;
    p.ElementLength = 10;
    p.DistrustElement();
    EXPECT_TRUE(p.ElementStack[0].CutByBufferEnd);
    EXPECT_FALSE(p.ElementStack[0].Distrusted);
    // The cursor goes to the end of the element, so reading stops there until more data comes, and
    // the budget is untouched.
    EXPECT_EQ(p.ElementCursor, 10u);
    EXPECT_EQ(p.TrustCounter, 1u);
    // Unless it is declared complete: then the data is wrong.
    p.DistrustCompleteElement();
    EXPECT_FALSE(p.ElementStack[0].CutByBufferEnd);
    EXPECT_TRUE(p.ElementStack[0].Distrusted);
    EXPECT_TRUE(p.StatusBits[IsFinished]);  // the budget of 1 is used up
}

// DIF-like 80-byte blocks: 1F, 'G' (good) or 'B' (damaged), 78 bytes. Accepts on the
// first good block, fills after ten.
class TapeParser : public File__Analyze {
public:
    int Good = 0;
    // Asks for synchronisation, so that FindSync is what leads the parser to the start of a block.
    TapeParser() { NeedsSync = true; }
    // Skips to the next 0x1F. When there is none, the cursor is left at the end of the buffer and
    // false says that more data is needed.
    bool FindSync() override {
        while (BufferCursor < BufferLength && BufferData[BufferCursor] != 0x1F) ++BufferCursor;
        if (BufferCursor >= BufferLength) return false;
        SyncFound = true;
        return true;
    }
    void ReadElementHeader() override {
        // The code is the second byte, so with one byte the header cannot be read yet. Distrusting
        // an element cut by the buffer's end only makes it wait.
        if (ElementLength < 2) {
            DistrustElement();
            return;
        }
        ElementStack[ElementDepth - 1].Code = BufferData[BufferCursor + 1];
        ElementCursor = 2;
        // The 80 bytes are the whole block, with the two header bytes already read: 1 + 1 + 78.
        SetElementLength(80);
    }
    void ReadElementBody() override {
        if (CurrentElementCode == 'B') {
            DistrustElement();
            return;
        }
        // Compared for equality after counting, so acceptance is asked for once, at the first good
        // block, and the fill once, at the tenth.
        if (++Good == 1) MarkAccepted();
        if (Good == 10) MarkFilled();
    }
};

// Four damaged blocks right after the first good one would use up the budget of a parser without
// acceptance. This one is accepted by then, so it goes on and counts 1 + 20 = 21 good blocks.
TEST_F(ParserStatusTest, ADamagedTapeStartKeepsWhatTheParserFound) {
    std::vector<uint8_t> tape;
    auto block = [&](char kind) {
        tape.push_back(0x1F);
        tape.push_back(static_cast<uint8_t>(kind));
        // The filling differs from 0x1F, so FindSync can stop only at the start of a block.
        tape.insert(tape.end(), 78, 0x55);
    };
    block('G');
    for (int i = 0; i < 4; ++i) block('B');
    for (int i = 0; i < 20; ++i) block('G');
    TapeParser p;
    p.AttachStreamStore(&config, nullptr, nullptr);
    p.StartInput(tape.size());
    // The 25 blocks are 2000 bytes, fed in five chunks of 400. The first chunk holds exactly the
    // good block and the four damaged ones.
    for (size_t pos = 0; pos < tape.size() && !p.StatusBits[IsFinished]; pos += 400) {
        const size_t n = std::min<size_t>(400, tape.size() - pos);
        p.FeedBuffer(tape.data() + pos, n);
    }
    p.FinalizeInput();
    EXPECT_TRUE(p.StatusBits[IsAccepted]);
    EXPECT_TRUE(p.StatusBits[IsFilled]);
    EXPECT_EQ(p.Good, 21);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_General), 1u);
}

TEST_F(ParserStatusTest, AJumpToTheEndFinishesUnlessTheParseIsComplete) {
    for (float speed : {0.5f, 1.0f}) {
        LibraryConfig::Instance().SetParseSpeed(speed);
        Probe p;
        p.AttachStreamStore(&config, nullptr, nullptr);
        p.StartInput(5000);
        p.MarkAccepted();
        // The target equals the file size, so there is nothing left to read there. At speed 0.5
        // the parser is finished; at 1.0 it is only filled, as a complete parse still goes through
        // the remaining bytes.
        p.RequestSeek(5000);
        EXPECT_TRUE(p.StatusBits[IsFilled]) << speed;
        EXPECT_EQ(static_cast<bool>(p.StatusBits[IsFinished]), speed != 1.0f) << speed;
        EXPECT_EQ(p.SeekTarget, kNone);
    }
}

TEST_F(ParserStatusTest, EndOfInputWithoutASizeTakesTheBytesSeen) {
    Probe p;
    p.AttachStreamStore(&config, nullptr, nullptr);
    p.StartInput(kNone);
    p.MarkAccepted();
    // Drops the event of the acceptance, so that the end of the parse must be the only one left.
    g_events.clear();
    std::vector<uint8_t> data(1000, 1);
    p.FeedBuffer(data.data(), 600);
    p.FeedBuffer(data.data(), 400);
    p.FinalizeInput();
    // The size was given as unknown; 600 + 400 bytes seen make it 1000, and the event carries the
    // same number at offset 8.
    EXPECT_EQ(p.TotalFileSize, 1000u);
    EXPECT_EQ(p.BytesParsedTotal, 1000u);
    EXPECT_TRUE(p.StatusBits[IsFinished]);
    ASSERT_EQ(g_events.size(), 1u);
    ASSERT_EQ(g_events[0].size(), sizeof(ValueEvent));
    EXPECT_EQ(CodeOf(g_events[0]), EventHeaderCode::ParseEnd);
    uint64_t value;
    std::memcpy(&value, g_events[0].data() + 8, 8);
    EXPECT_EQ(value, 1000u);
}

TEST_F(ParserStatusTest, ATailOverItsLimitFinishesTheParserAndSaysSo) {
    class Stuck : public Probe {
    public:
        // Accepts but does not move the cursor, so each chunk is held whole and the tail grows.
        void ParseBufferChunk() override { MarkAccepted(); }
    } p;
    p.MaxHeldBytes = 100;
    p.AttachStreamStore(&config, nullptr, nullptr);
    p.StartInput(10000);
    std::vector<uint8_t> data(60, 0);
    p.FeedBuffer(data.data(), data.size());
    EXPECT_FALSE(p.StatusBits[IsFinished]);
    EXPECT_EQ(p.HeldBytes, 60u);
    // The held bytes would now be 60 + 60 = 120, over the limit of 100. The parser finishes and
    // lets go of them, but keeps its acceptance and its General stream.
    p.FeedBuffer(data.data(), data.size());
    EXPECT_TRUE(p.StatusBits[IsFinished]);
    EXPECT_TRUE(p.StatusBits[IsFilled]);
    EXPECT_TRUE(p.StatusBits[IsAccepted]);
    EXPECT_TRUE(p.HeldLimitReached);
    EXPECT_EQ(p.HeldBytes, 0u);
    EXPECT_EQ(p.CountStreamsOrFields(Stream_General), 1u);
}

TEST_F(ParserStatusTest, ElementaryInputReportsItsSizeOnTheVideoStream) {
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    Probe p;
    p.IsElementaryInput = true;
    p.AttachStreamStore(&config, nullptr, nullptr);
    p.StartInput(kNone);
    p.MarkAccepted();
    p.AddStream(Stream_Video);
    // Added last, so the finish has to turn back to the Video stream by itself to report the size
    // there.
    p.AddStream(Stream_Text);
    p.BytesParsedTotal = 4321;
    p.MarkFinished();
    EXPECT_EQ(p.CurrentStreamKind, Stream_Video);
    EXPECT_EQ(p.GetFieldByName(Stream_Video, 0, "StreamSize"), u"4321");
}

TEST_F(ParserStatusTest, LiveInputGetsAnInstantaneousBitRate) {
    struct Case {
        uint64_t bytes;
        const char16_t* expected;
    } cases[] = {{1000, u"8000"}, {4000000000ull, u"32000000000"}};  // the second overflows 64 bits
    for (const Case& c : cases) {
        Probe p;
        p.AttachStreamStore(&config, nullptr, nullptr);
        p.StartInput(kNone);
        p.MarkAccepted();
        p.AddStream(Stream_Video);
        p.FirstPresentationTime = 1000000000;
        // The two times are one second apart in nanoseconds, so 1000 bytes give 8000 bits per
        // second. For 4000000000 bytes the bits times 1000000000 are 3.2e19, more than 64 bits can
        // hold.
        p.CurrentTiming.PresentationTime = 2000000000;
        p.BytesParsedTotal = c.bytes;
        p.MarkFilled();
        EXPECT_EQ(p.GetFieldByName(Stream_Video, 0, "BitRate_Instantaneous"), c.expected);
        // Looks at the last field of the stream, so it relies on the bit rate being the last one
        // added by the fill.
        const uint64_t index = p.CountStreamsOrFields(Stream_Video, 0) - 1;
        EXPECT_EQ(p.GetFieldRef(Stream_Video, 0, index, FieldInfoKind::Options), u"N NI");
    }
}

TEST_F(ParserStatusTest, AJumpDropsSyncTimingAndDurations) {
    Probe p;
    p.AttachStreamStore(&config, nullptr, nullptr);
    p.StartInput(kNone);
    p.MarkAccepted();
    p.AddStream(Stream_Video);
    p.AddStream(Stream_Menu);
    p.FillFieldByName(Stream_General, 0, "Duration", u"1000");
    p.FillFieldByName(Stream_Video, 0, "Duration", u"1000");
    p.FillFieldByName(Stream_Menu, 0, "Duration", u"1000");
    p.SyncFound = true;
    // Set by hand, as a parser may have finished before the jump; the jump has to open it again.
    p.StatusBits[IsFinished] = true;
    p.PendingFrameNumber = 42;
    p.CurrentTiming.PresentationTime = 5;
    p.DropSyncAfterSeek();
    EXPECT_FALSE(p.StatusBits[IsFinished]);
    EXPECT_FALSE(p.SyncFound);
    // The pending number becomes the current one and is then cleared, so it is not applied a
    // second time at the next jump.
    EXPECT_EQ(p.FrameNumber, 42u);
    EXPECT_EQ(p.PendingFrameNumber, kNone);
    EXPECT_EQ(p.CurrentTiming.PresentationTime, kNone);
    EXPECT_EQ(p.GetFieldByName(Stream_General, 0, "Duration"), u"");
    EXPECT_EQ(p.GetFieldByName(Stream_Video, 0, "Duration"), u"");
    // Checked only if the Menu kind has a generic Duration field. Its value must then survive,
    // while those of General and Video are emptied.
    if (FindGenericFieldIndex(Stream_Menu, Generic_Duration) >= 0) {
        EXPECT_EQ(p.GetFieldByName(Stream_Menu, 0, "Duration"), u"1000");
    }
}

TEST_F(ParserStatusTest, FallbackParserAcceptsAnyInput) {
    {
        File_Unknown p;  // parsespeed 0.5: done before the first byte
        p.AttachStreamStore(&config, nullptr, nullptr);
        p.StartInput(1000);
        EXPECT_TRUE(p.StatusBits[IsAccepted]);
        EXPECT_TRUE(p.StatusBits[IsFilled]);
        EXPECT_TRUE(p.StatusBits[IsFinished]);
        std::vector<uint8_t> data(1000, 3);
        p.FeedBuffer(data.data(), data.size());
        // The parser was already finished when the bytes came, so none are counted. The FileSize
        // below comes from the size given to StartInput.
        EXPECT_EQ(p.BytesParsedTotal, 0u);
        EXPECT_EQ(p.GetFieldByName(Stream_General, 0, "FileSize"), u"1000");
    }
    {
        LibraryConfig::Instance().SetParseSpeed(1.0f);
        File_Unknown p;  // complete parse: nothing to learn from the bytes either
        p.AttachStreamStore(&config, nullptr, nullptr);
        p.StartInput(1000);
        EXPECT_TRUE(p.StatusBits[IsFinished]);
        EXPECT_EQ(p.CountStreamsOrFields(Stream_General), 1u);
    }
    {
        File_Unknown p;  // an inert stream parser of a container: swallows everything until the end
        p.NeverStopEarly = true;
        p.AttachStreamStore(&config, nullptr, nullptr);
        p.StartInput(1000);
        EXPECT_TRUE(p.StatusBits[IsAccepted]);
        EXPECT_FALSE(p.StatusBits[IsFinished]);
        std::vector<uint8_t> data(1000, 3);
        // Fed as 300, 300, 300 and 100 bytes. The parser finishes by itself once the 1000
        // announced bytes have passed, without a call of FinalizeInput.
        for (size_t pos = 0; pos < 1000; pos += 300) {
            p.FeedBuffer(data.data() + pos, std::min<size_t>(300, 1000 - pos));
            EXPECT_EQ(p.HeldBytes, 0u);
        }
        EXPECT_TRUE(p.StatusBits[IsFinished]);
        EXPECT_EQ(p.BytesParsedTotal, 1000u);
        EXPECT_EQ(p.CountStreamsOrFields(Stream_General), 1u);
    }
    {
        File__Analyze p;  // overrides nothing: never accepts
        p.AttachStreamStore(&config, nullptr, nullptr);
        p.StartInput(1000);
        std::vector<uint8_t> data(1000, 3);
        p.FeedBuffer(data.data(), data.size());
        // The end of the input finishes even a parser that recognised nothing. It stays unaccepted
        // and so has no General stream.
        p.FinalizeInput();
        EXPECT_TRUE(p.StatusBits[IsFinished]);
        EXPECT_FALSE(p.StatusBits[IsAccepted]);
        EXPECT_EQ(p.CountStreamsOrFields(Stream_General), 0u);
    }
}

}  // namespace
