// The DV frame analysis: events, report lines and summaries for streams written by the DIF
// fixture writer (and the two real captures when they are present).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/dv/dv_dif_analysis.h"
#include "tests/fixtures/dif_writer.h"

namespace {

using LumoraLib::DvDifAnalysis;
using LumoraLib::DvFrameEvent;
using LumoraLib::DvSummaryField;
using LumoraLib::FileConfig;
using QuillonFixtures::DvDate;
using QuillonFixtures::DvFrameDesc;
using QuillonFixtures::DvTime;
using QuillonFixtures::MakeDvStream;

struct Captured {
    DvFrameEvent ev;
    std::string errors;  // copy of the error-column text, empty when none was attached
    bool hasErrors = false;
    std::array<uint8_t, 24> bytes{};  // the version-0 record as delivered (Errors included)
    std::array<uint8_t, 32> v1{};     // the version-1 record that followed it
    bool hasV1 = false;
};

struct Run {
    FileConfig config;
    DvDifAnalysis analysis;
    std::vector<Captured> events;
    std::vector<DvSummaryField> summary;

    std::string Field(const char16_t* name) const {
        for (const auto& f : summary)
            if (f.first == name) return f.second.EncodeUtf8();
        ADD_FAILURE() << "no summary field";
        return {};
    }
};

void Receive(const uint8_t* record, uint64_t size, uint64_t handle) {
    auto* run = reinterpret_cast<Run*>(handle);
    if (size == 32) {
        // Version 1 follows the version 0 of its frame, once.
        ASSERT_FALSE(run->events.empty());
        Captured& last = run->events.back();
        ASSERT_FALSE(last.hasV1);
        std::memcpy(last.v1.data(), record, 32);
        last.hasV1 = true;
        return;
    }
    ASSERT_EQ(size, 24u);
    Captured c;
    std::memcpy(c.bytes.data(), record, 24);
    std::memcpy(&c.ev, record, sizeof c.ev);
    if (c.ev.Errors) {
        c.errors = c.ev.Errors;
        c.hasErrors = true;
    }
    c.ev.Errors = nullptr;
    run->events.push_back(c);
}

// Feeds the stream in chunks as a parser would: the caller keeps what the scan did not consume
// and hands it again in front of the next chunk. chunk 0 feeds the stream whole.
std::unique_ptr<Run> Analyse(const std::vector<uint8_t>& stream, bool withReceiver = true, size_t maxChunk = 0,
                             unsigned seed = 1, LumoraLib::SttsRangeList* stts = nullptr) {
    auto run = std::make_unique<Run>();
    run->config.SetDvDifAnalysis(true);
    if (withReceiver) run->config.SetEventCallback(&Receive, reinterpret_cast<uint64_t>(run.get()));
    if (stts) run->analysis.SttsRanges = std::make_unique<LumoraLib::SttsRangeList>(*stts);
    run->analysis.BeginScan();

    std::mt19937 rng(seed);
    std::vector<uint8_t> pending;
    uint64_t offset = 0;
    size_t pos = 0;
    while (pos < stream.size()) {
        size_t n = stream.size() - pos;
        if (maxChunk) n = std::min(n, std::uniform_int_distribution<size_t>(1, maxChunk)(rng));
        pending.insert(pending.end(), stream.begin() + pos, stream.begin() + pos + n);
        pos += n;
        size_t cursor = 0;
        EXPECT_TRUE(run->analysis.ScanBlocks(pending.data(), pending.size(), cursor, run->config, offset,
                                             stream.size()));
        EXPECT_LE(cursor, pending.size());
        pending.erase(pending.begin(), pending.begin() + cursor);
        offset += cursor;
    }
    run->analysis.AnalyseFrame(run->config, true);
    run->summary = run->analysis.FinalizeAnalysis(run->config);
    return run;
}

DvFrameDesc Frame(bool pal) {
    DvFrameDesc s;
    s.pal = pal;
    return s;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The column texts of an event's error text, split at the TABs.
std::vector<std::string> Columns(const Captured& c) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : c.errors) {
        if (ch == '\t') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(ch);
        }
    }
    return out;
}

constexpr uint32_t kTcRepeated = 1u << 31;
constexpr uint32_t kTcJump = 1u << 30;

// The frame's system as its version-1 record gives it.
uint8_t SystemOf(const Captured& c) { return c.hasV1 ? c.v1[24] : 0xFF; }

// ----- the event record -------------------------------------------------------------------

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Version 1 repeats version 0 (its code aside) and adds the system at byte 24 and the frames
// per frame of that system at byte 25 (1 here, 0 with no system); 26-31 are 0.
void ExpectVersion1Mirrors(const Captured& c) {
    ASSERT_TRUE(c.hasV1);
    EXPECT_EQ(Le32(c.v1.data()), 0x03B00101u);
    EXPECT_TRUE(std::equal(c.bytes.begin() + 4, c.bytes.end(), c.v1.begin() + 4));
    EXPECT_EQ(c.v1[25], c.v1[24] == LumoraLib::kDvSystemUnknown ? 0 : 1);
    for (size_t i = 26; i < 32; ++i) EXPECT_EQ(c.v1[i], 0) << i;
}

TEST(DvAnalysisEvent, RecordBytesFollowThePublishedLayout) {
    // Every field of each frame's 24 bytes, read as a receiver of the published layout reads
    // them (little-endian at fixed offsets); the frame's system is only in version 1.
    std::vector<DvFrameDesc> frames(4, Frame(false));
    frames[0].timeCode = DvTime{1, 2, 3, 4};
    frames[0].dropFrame = true;
    frames[0].recDate = DvDate{2009, 6, 30};
    frames[0].recTime = DvTime{12, 34, 56, 7};
    frames[0].arbitraryBits = 3;
    frames[0].recStart = true;
    frames[1].arbitraryBits = 4;
    frames[1].recEnd = true;
    frames[2].arbitraryBits = 5;
    frames[3] = Frame(true);
    frames[3].timeCode = DvTime{0, 0, 10, 0};
    frames[3].arbitraryBits = 6;
    struct Want {
        uint32_t timeCode, recDateTime;
        uint16_t recDateFrames;
        uint8_t arbitraryBits, level, system;
    };
    const Want want[] = {
        // 01:02:03;04: (62 x 60 + 3) << 8 | 4 | drop frame; 12:34:56 is 45296 s, year 9, REC START;
        // frame 7, day 30 and month 6 (bits 7-11 and 12-15); arbitrary bits 3, valid.
        {0x000E8B84, 0x2012B0F0, 0x6F07, 0x13, 3, 1},
        // No time code, date or time; REC END: the markers and bit 28.
        {0x07FFFF3F, 0x10FFFFFF, 0xFF7F, 0x14, 5, 1},
        {0x07FFFF3F, 0x00FFFFFF, 0xFF7F, 0x15, 10, 1},
        // 625/50 00:00:10:00, not the 01:02:03;07 expected: non-consecutive (bit 30).
        {0x40000A00, 0x00FFFFFF, 0xFF7F, 0x16, 3, 2},
    };
    const auto run = Analyse(MakeDvStream(frames));
    ASSERT_EQ(run->events.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Captured& c = run->events[i];
        const uint8_t* b = c.bytes.data();
        EXPECT_EQ(Le32(b + 0), 0x03B00100u);
        EXPECT_EQ(Le32(b + 4), want[i].timeCode);
        EXPECT_EQ(Le32(b + 8), want[i].recDateTime);
        EXPECT_EQ(Le16(b + 12), want[i].recDateFrames);
        EXPECT_EQ(b[14], want[i].arbitraryBits);
        EXPECT_EQ(b[15], want[i].level);
        EXPECT_TRUE(std::all_of(b + 16, b + 24, [](uint8_t x) { return x == 0; }));  // no error text
        ExpectVersion1Mirrors(c);
        EXPECT_EQ(c.v1[24], want[i].system);
    }
}

// ----- option and precondition ------------------------------------------------------------

TEST(DvAnalysisScan, RunsOnlyOnceBegunAndWithTheOptionSet) {
    const auto stream = MakeDvStream({Frame(false), Frame(false)});
    FileConfig config;
    DvDifAnalysis a;
    size_t cursor = 0;
    config.SetDvDifAnalysis(true);
    EXPECT_FALSE(a.ScanBlocks(stream.data(), stream.size(), cursor, config, 0, stream.size()));
    EXPECT_EQ(cursor, 0u);

    config.SetDvDifAnalysis(false);
    a.BeginScan();
    EXPECT_FALSE(a.ScanBlocks(stream.data(), stream.size(), cursor, config, 0, stream.size()));
    EXPECT_EQ(cursor, 0u);
    EXPECT_TRUE(a.FinalizeAnalysis(config).empty());

    config.SetDvDifAnalysis(true);
    EXPECT_TRUE(a.ScanBlocks(stream.data(), stream.size(), cursor, config, 0, stream.size()));
    EXPECT_EQ(cursor, stream.size());
    EXPECT_FLOAT_EQ(config.Progress, 1.0f);
    EXPECT_TRUE(a.DsfValid);
    EXPECT_FALSE(a.Dsf);
    EXPECT_EQ(a.DseqPrevious, 9);

    a.Reset();  // back to construction: not begun, nothing known
    EXPECT_FALSE(a.HasScanBegun());
    EXPECT_FALSE(a.DsfValid);
    cursor = 0;
    EXPECT_FALSE(a.ScanBlocks(stream.data(), stream.size(), cursor, config, 0, stream.size()));
}

// ----- time code --------------------------------------------------------------------------

struct TimeCodeCase {
    const char* name;
    bool pal;
    bool dropFrame;
    std::vector<DvTime> timeCodes;
    std::vector<uint32_t> flags;   // bits 30/31 per frame
    std::vector<uint8_t> levels;   // first and last frame are always 3
};

TEST(DvAnalysisTimeCode, StatusTable) {
    const std::vector<TimeCodeCase> cases = {
        // After a repeat the next value follows on from the repeated one.
        {"repeat of a non-zero time code",
         false, false, {{0, 0, 0, 29}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 1, 2}},
         {0, 0, kTcRepeated, 0, 0}, {3, 10, 3, 10, 3}},
        {"drop frame repeat", false, true, {{0, 0, 59, 2}, {0, 0, 59, 3}, {0, 0, 59, 3}, {0, 0, 59, 4}, {0, 0, 59, 5}},
         {0, 0, kTcRepeated, 0, 0}, {3, 10, 3, 10, 3}},
        // 720-line streams carry every time code on two frames: repeats, never jumps.
        {"each time code on two frames", false, false,
         {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 2}, {0, 0, 1, 2}},
         {0, kTcRepeated, 0, kTcRepeated, 0, kTcRepeated}, {3, 3, 10, 3, 10, 3}},
        {"each time code on two frames from zero", false, false,
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 2}},
         {0, 0, 0, kTcRepeated, 0}, {3, 10, 10, 10, 3}},
        {"repeat of 00:00:00:00 is no error",
         false, false, {{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
         {0, kTcJump, kTcRepeated, kTcRepeated}, {3, 3, 10, 3}},
        {"jump", false, false, {{0, 0, 10, 0}, {0, 0, 10, 1}, {0, 0, 20, 0}, {0, 0, 20, 1}},
         {0, 0, kTcJump, 0}, {3, 10, 3, 3}},
        {"drop frame skips 00 and 01 at a minute", false, true,
         {{0, 0, 59, 28}, {0, 0, 59, 29}, {0, 1, 0, 2}, {0, 1, 0, 3}}, {0, 0, 0, 0}, {3, 10, 10, 3}},
        {"drop frame keeps 00 at a tenth minute", false, true,
         {{0, 9, 59, 28}, {0, 9, 59, 29}, {0, 10, 0, 0}, {0, 10, 0, 1}}, {0, 0, 0, 0}, {3, 10, 10, 3}},
        {"drop frame numbering 00 after a minute is a jump", false, true,
         {{0, 0, 59, 29}, {0, 1, 0, 0}, {0, 1, 0, 1}}, {0, kTcJump, 0}, {3, 3, 3}},
        {"non-drop counts every frame", false, false,
         {{0, 0, 59, 29}, {0, 1, 0, 0}, {0, 1, 0, 1}}, {0, 0, 0}, {3, 10, 3}},
        {"625/50 seconds at 25 frames", true, false,
         {{0, 0, 0, 23}, {0, 0, 0, 24}, {0, 0, 1, 0}, {0, 0, 1, 1}}, {0, 0, 0, 0}, {3, 10, 10, 3}},
        {"day rollover", false, false,
         {{23, 59, 59, 28}, {23, 59, 59, 29}, {0, 0, 0, 0}, {0, 0, 0, 1}}, {0, 0, 0, 0}, {3, 10, 10, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DvFrameDesc> frames;
        for (const DvTime& t : c.timeCodes) {
            DvFrameDesc s = Frame(c.pal);
            s.timeCode = t;
            s.dropFrame = c.dropFrame;
            frames.push_back(s);
        }
        const auto run = Analyse(MakeDvStream(frames));
        ASSERT_EQ(run->events.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const DvFrameEvent& ev = run->events[i].ev;
            const DvTime& t = c.timeCodes[i];
            const uint32_t secondsOfDay = (t.hours * 60u + t.minutes) * 60u + t.seconds;
            const uint32_t df = c.dropFrame && !c.pal ? 0x80u : 0u;
            EXPECT_EQ(ev.Code, 0x03B00100u);
            EXPECT_EQ(ev.TimeCode, (secondsOfDay << 8) | t.frames | df | c.flags[i]);
            EXPECT_EQ(ev.Level, c.levels[i]);
            EXPECT_FALSE(run->events[i].hasErrors);  // status marks fire no error column
        }
    }
}

TEST(DvAnalysisTimeCode, IncoherentPacksKeepTheFirstValue) {
    // Sequence 0 carries one time code, the rest another: the frame is incoherent and the
    // first value stays.
    DvFrameDesc a = Frame(false), b = Frame(false);
    a.timeCode = DvTime{1, 2, 3, 4};
    b.timeCode = DvTime{5, 6, 7, 8};
    auto stream = MakeDvStream({Frame(false), a, Frame(false)});
    const auto other = MakeDvStream({b});
    const size_t frameSize = QuillonFixtures::DvFrameSize(false);
    std::memcpy(stream.data() + frameSize + QuillonFixtures::kDifSequenceSize,
                other.data() + QuillonFixtures::kDifSequenceSize, frameSize - QuillonFixtures::kDifSequenceSize);
    const auto run = Analyse(stream);
    ASSERT_EQ(run->events.size(), 3u);
    EXPECT_EQ(run->events[1].ev.TimeCode, (((1u * 60 + 2) * 60 + 3) << 8) | 4u);
    ASSERT_TRUE(run->events[1].hasErrors);
    EXPECT_EQ(Columns(run->events[1])[2], "Timecode incoherency, first detected value is used");
    EXPECT_EQ(run->events[0].ev.TimeCode & 0x07FFFFFFu, 0x07FFFF3Fu);
}

// ----- recording date and time ------------------------------------------------------------

struct RecTimeCase {
    const char* name;
    std::vector<DvTime> times;
    std::vector<bool> recStart;
    std::vector<uint32_t> flags;  // bits 29 (REC START) and 30 (jump)
    std::vector<uint8_t> levels;
};

TEST(DvAnalysisRecTime, JumpTable) {
    constexpr uint32_t kJump = 1u << 30, kStart = 1u << 29;
    const std::vector<RecTimeCase> cases = {
        {"jump", {{10, 0, 0}, {10, 0, 0}, {10, 0, 5}, {10, 0, 5}}, {false, false, false, false},
         {0, 0, kJump, 0}, {3, 10, 3, 3}},
        {"jump at REC START is no error", {{10, 0, 0}, {10, 0, 0}, {10, 0, 5}, {10, 0, 5}},
         {false, false, true, false}, {0, 0, kJump | kStart, 0}, {3, 10, 5, 3}},
        {"next second across the hour", {{10, 59, 59}, {11, 0, 0}, {11, 0, 0}}, {false, false, false},
         {0, 0, 0}, {3, 10, 3}},
        {"going back", {{10, 0, 5}, {10, 0, 4}, {10, 0, 4}}, {false, false, false}, {0, kJump, 0}, {3, 3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DvFrameDesc> frames;
        for (size_t i = 0; i < c.times.size(); ++i) {
            DvFrameDesc s = Frame(false);
            s.recDate = DvDate{2009, 6, 30};
            s.recTime = c.times[i];
            s.recStart = c.recStart[i];
            frames.push_back(s);
        }
        const auto run = Analyse(MakeDvStream(frames));
        ASSERT_EQ(run->events.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const DvFrameEvent& ev = run->events[i].ev;
            const DvTime& t = c.times[i];
            EXPECT_EQ(ev.RecDateTime, (9u << 17) | ((t.hours * 60u + t.minutes) * 60u + t.seconds) | c.flags[i]);
            EXPECT_EQ(ev.RecDateFrames, LumoraLib::EncodeRecDateMonthDay(6, 30) | 0u);
            EXPECT_EQ(ev.Level, c.levels[i]);
        }
    }
}

TEST(DvAnalysisRecTime, DatePackingRoundTrips) {
    DvFrameDesc s = Frame(true);
    s.recDate = DvDate{2024, 12, 31};
    s.recTime = DvTime{19, 55, 58, 12};
    const auto run = Analyse(MakeDvStream({s, s}));
    ASSERT_EQ(run->events.size(), 2u);
    const DvFrameEvent& ev = run->events[0].ev;
    EXPECT_TRUE(LumoraLib::DvEventHasRecDate(ev.RecDateFrames));
    EXPECT_EQ(LumoraLib::DecodeRecDateYear(ev.RecDateTime), 24);
    EXPECT_EQ(LumoraLib::DecodeRecDateMonth(ev.RecDateFrames), 12);
    EXPECT_EQ(LumoraLib::DecodeRecDateDay(ev.RecDateFrames), 31);
    EXPECT_EQ(LumoraLib::DecodeRecTimeFrames(ev.RecDateFrames), 12);
    EXPECT_EQ(LumoraLib::DecodeRecTimeSecondsOfDay(ev.RecDateTime), (19u * 60 + 55) * 60 + 58);
    // No date at all: bits 8-15 all ones, nothing else of them set.
    const auto none = Analyse(MakeDvStream({Frame(false), Frame(false)}));
    EXPECT_EQ(none->events[0].ev.RecDateFrames, 0xFF7Fu);
    EXPECT_EQ(none->events[0].ev.RecDateTime, (0x7Fu << 17) | 0x1FFFFu);
}

// Every one of the 15 pack slots of a VAUX block is read, in slot order, and only the types
// 0x60-0x63 count: a date pack in a slot far into the block, other types around it (0x64,
// 0x5F, 0xE2) that must not be taken for one, and two dates that differ in the day alone, of
// which the later replaces the earlier.
TEST(DvAnalysisRecTime, EveryVauxPackSlotIsReadInOrder) {
    const auto datePack = [](uint8_t day) -> std::array<uint8_t, 5> {
        return {0x62, 0xFF, static_cast<uint8_t>(0xC0 | day), 0xE7, 0x21};  // 2021-07-day
    };
    struct Case {
        size_t first;       // slot of the first date pack (the second follows it)
        bool second;        // a second date pack, day 0x12, in the next slot
        unsigned dayShown;  // BCD day of the event
    };
    const Case cases[] = {{0, false, 0x05}, {7, false, 0x05}, {12, false, 0x05}, {13, false, 0x05},
                          {14, false, 0x05}, {12, true, 0x12}, {13, true, 0x12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        DvFrameDesc s = Frame(true);
        std::vector<std::array<uint8_t, 5>> packs(15, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        for (size_t k = 0; k < 15; ++k) {
            static constexpr uint8_t kOthers[] = {0x64, 0x5F, 0xE2};
            packs[k] = {kOthers[k % 3], 0xFF, 0xC9, 0xE9, 0x99};
        }
        packs[c.first] = datePack(0x05);
        if (c.second) packs[c.first + 1] = datePack(0x12);
        s.extraVauxPacks = packs;
        const auto run = Analyse(MakeDvStream({s, s}));
        ASSERT_EQ(run->events.size(), 2u);
        const DvFrameEvent& ev = run->events[0].ev;
        ASSERT_TRUE(LumoraLib::DvEventHasRecDate(ev.RecDateFrames));
        EXPECT_EQ(LumoraLib::DecodeRecDateYear(ev.RecDateTime), 21);
        EXPECT_EQ(LumoraLib::DecodeRecDateMonth(ev.RecDateFrames), 7);
        EXPECT_EQ(LumoraLib::DecodeRecDateDay(ev.RecDateFrames), (c.dayShown >> 4) * 10 + (c.dayShown & 0x0F));
    }
}

// Sets PC4 of every recording-date pack (VAUX 0x62, AAUX 0x52) of the stream.
void PatchDateYearByte(std::vector<uint8_t>& stream, uint8_t value) {
    for (size_t at = 0; at + 80 <= stream.size(); at += 80) {
        uint8_t* b = stream.data() + at;
        const unsigned sct = b[0] >> 5;
        if (sct == 2)
            for (size_t i = 0; i < 15; ++i)
                if (b[3 + 5 * i] == 0x62) b[3 + 5 * i + 4] = value;
        if (sct == 3 && b[3] == 0x52) b[7] = value;
    }
}

struct RangeCase {
    const char* name;
    bool pal;
    DvDate date;
    DvTime time;
    int yearByte;                 // -1: as written
    bool dateInEvent;
    bool timeInEvent;
    int framesInEvent;            // -1: 0x7F
    const char* dateText;         // in the report line
    const char* timeText;
};

TEST(DvAnalysisRecTime, ValuesOutOfRangeReadAsAbsent) {
    const std::vector<RangeCase> cases = {
        {"plain 50 Hz", true, {2009, 6, 30}, {10, 20, 30, 12}, -1, true, true, 12, "2009-06-30", "10:20:30.480"},
        {"plain 60 Hz", false, {2009, 6, 30}, {10, 20, 30, 12}, -1, true, true, 12, "2009-06-30", "10:20:30.396"},
        {"year 75", false, {1975, 1, 1}, {0, 0, 0, 0}, -1, true, true, 0, "1975-01-01", "00:00:00.000"},
        {"year 74", false, {2074, 1, 1}, {0, 0, 0, 0x3F}, -1, true, true, -1, "2074-01-01", "00:00:00    "},
        {"frame number past the rate", false, {2009, 6, 30}, {10, 0, 0, 39}, -1, true, true, -1, "2009-06-30",
         "10:00:00    "},
        {"frame number past 25 at 50 Hz", true, {2009, 6, 30}, {10, 0, 0, 29}, -1, true, true, -1, "2009-06-30",
         "10:00:00    "},
        {"minutes 79", false, {2009, 6, 30}, {10, 79, 0, 0}, -1, true, false, -1, "2009-06-30", "XX:XX:XX.XXX"},
        {"hours 39", false, {2009, 6, 30}, {39, 59, 59, 0}, -1, true, false, -1, "2009-06-30", "XX:XX:XX.XXX"},
        {"day 0", false, {2009, 6, 0}, {10, 0, 0, 0}, -1, false, true, 0, "XXXX-XX-XX", "10:00:00.000"},
        {"month 0", false, {2009, 0, 5}, {10, 0, 0, 0}, -1, false, true, 0, "XXXX-XX-XX", "10:00:00.000"},
        {"year byte A5", false, {2009, 6, 30}, {10, 0, 0, 0}, 0xA5, false, true, 0, "XXXX-XX-XX", "10:00:00.000"},
        {"year byte FA", false, {2009, 6, 30}, {10, 0, 0, 0}, 0xFA, false, true, 0, "XXXX-XX-XX", "10:00:00.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvFrameDesc s = Frame(c.pal);
        s.recDate = c.date;
        s.recTime = c.time;
        auto stream = MakeDvStream({s, s});
        if (c.yearByte >= 0) PatchDateYearByte(stream, static_cast<uint8_t>(c.yearByte));
        const auto run = Analyse(stream);
        ASSERT_EQ(run->events.size(), 2u);
        const DvFrameEvent& ev = run->events[0].ev;
        EXPECT_EQ(ev.RecDateTime & 0x8F000000u, 0u);  // nothing spills above the year
        EXPECT_EQ(ev.RecDateFrames & 0x80u, c.dateInEvent ? (ev.RecDateFrames & 0x80u) : 0u);
        EXPECT_EQ(LumoraLib::DvEventHasRecDate(ev.RecDateFrames), c.dateInEvent);
        EXPECT_EQ(LumoraLib::DvEventHasRecTime(ev.RecDateTime), c.timeInEvent);
        if (c.dateInEvent) {
            EXPECT_EQ(LumoraLib::DecodeRecDateYear(ev.RecDateTime), c.date.year % 100);
            EXPECT_EQ(LumoraLib::DecodeRecDateMonth(ev.RecDateFrames), c.date.month);
            EXPECT_EQ(LumoraLib::DecodeRecDateDay(ev.RecDateFrames), c.date.day);
        } else {
            EXPECT_EQ(LumoraLib::DecodeRecDateYear(ev.RecDateTime), 0x7F);
        }
        EXPECT_EQ(ev.RecDateFrames & 0x7F, c.framesInEvent < 0 ? 0x7F : c.framesInEvent);

        const auto lines = Analyse(stream, false);
        const std::string line = lines->analysis.ReportLevel10.EncodeUtf8();
        EXPECT_NE(line.find(std::string("\t") + c.dateText + " " + c.timeText + "\t"), std::string::npos) << line;
    }
}

// ----- arbitrary bits ---------------------------------------------------------------------

TEST(DvAnalysisArbitraryBits, StatusTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> values;
        std::vector<uint8_t> flags;  // 0x80 repeated, 0x40 non-consecutive
    };
    std::vector<uint8_t> counting;
    for (uint8_t v = 0; v < 12; ++v) counting.push_back(v);
    counting.push_back(0);
    counting.push_back(1);
    const std::vector<Case> cases = {
        {"0..11 then 0 counts on", counting, std::vector<uint8_t>(counting.size(), 0)},
        {"repeat", {3, 3, 4, 5}, {0, 0x80, 0, 0}},
        {"skip", {3, 5, 6}, {0, 0x40, 0}},
        {"zero throughout is never judged", {0, 0, 0}, {0, 0, 0}},
        // Each value on two frames: repeats, never a break, also from 0 on.
        {"each value on two frames from zero", {0, 0, 1, 1, 2, 2}, {0, 0, 0, 0x80, 0, 0x80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DvFrameDesc> frames;
        for (uint8_t v : c.values) {
            DvFrameDesc s = Frame(false);
            s.arbitraryBits = v;
            frames.push_back(s);
        }
        const auto run = Analyse(MakeDvStream(frames));
        ASSERT_EQ(run->events.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const DvFrameEvent& ev = run->events[i].ev;
            EXPECT_EQ(ev.ArbitraryBits, 0x10 | c.values[i] | c.flags[i]);
            const bool edge = i == 0 || i + 1 == frames.size();
            EXPECT_EQ(ev.Level, edge ? 3 : (c.flags[i] ? 9 : 10));
        }
    }
}

TEST(DvAnalysisArbitraryBits, MixedValuesInOneFrameAreInconsistent) {
    DvFrameDesc s = Frame(false);
    s.arbitraryBits = 2;
    auto stream = MakeDvStream({Frame(false), s, Frame(false)});
    // Sequence 3 of the middle frame says 7 in its video blocks.
    const size_t frameSize = QuillonFixtures::DvFrameSize(false);
    for (size_t at = frameSize + 3 * QuillonFixtures::kDifSequenceSize;
         at < frameSize + 4 * QuillonFixtures::kDifSequenceSize; at += 80)
        if ((stream[at] >> 5) == 4) stream[at] = static_cast<uint8_t>((stream[at] & 0xF0) | 7);
    const auto run = Analyse(stream);
    ASSERT_EQ(run->events.size(), 3u);
    EXPECT_EQ(run->events[1].ev.ArbitraryBits & 0x0F, 2);  // 1215 blocks of 2 against 135 of 7
    ASSERT_TRUE(run->events[1].hasErrors);
    EXPECT_EQ(Columns(run->events[1])[4], "1215 Arb bit=\"2\", 135 Arb bit=\"7\"");
    EXPECT_EQ(run->events[1].ev.Level, 9);  // an arbitrary-bit inconsistency alone is no error
    EXPECT_EQ(run->Field(u"Errors_Stats_End_03"), "Frame count with Arbitrary bit inconsistency: 1 frames ");
}

// ----- video error concealment ------------------------------------------------------------

TEST(DvAnalysisVideo, StaColumnTable) {
    struct Case {
        const char* name;
        bool pal;
        uint8_t sta;
        uint32_t mask;
        const char* text;
        uint8_t difChannels = 1;
    };
    const std::vector<Case> cases = {
        // Of the blocks of every DIF channel the frame holds.
        {"DVCPRO HD 1080 fully concealed", false, 0xA, 0x3FF, "100.00% (    5400 \"A\" errors)", 4},
        {"DVCPRO 50 fully concealed", false, 0xA, 0x3FF, "100.00% (    2700 \"A\" errors)", 2},
        {"625/50 fully concealed", true, 0xA, 0xFFF, "100.00% (    1620 \"A\" errors)"},
        {"525/60 fully concealed", false, 0xA, 0x3FF, "100.00% (    1350 \"A\" errors)"},
        {"525/60 two sequences", false, 0x7, 0x5, "20.00% (     270 \"7\" errors)"},
        {"625/50 one sequence", true, 0xF, 0x1, " 8.33% (     135 \"F\" errors)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvFrameDesc good = Frame(c.pal);
        good.difChannels = c.difChannels;
        DvFrameDesc bad = good;
        bad.sta = c.sta;
        bad.staSequenceMask = c.mask;
        const auto run = Analyse(MakeDvStream({good, bad, good}));
        ASSERT_EQ(run->events.size(), 3u);
        EXPECT_FALSE(run->events[0].hasErrors);
        ASSERT_TRUE(run->events[1].hasErrors);
        EXPECT_EQ(run->events[1].errors, std::string(c.text) + "\t\t\t\t\t\t\t\t\t\t");
        EXPECT_EQ(run->events[1].ev.Level, 3);
        EXPECT_FALSE(run->events[2].hasErrors);
    }
}

// ----- audio error codes ------------------------------------------------------------------

TEST(DvAnalysisAudio, ErrorColumnTable) {
    struct Case {
        const char* name;
        bool pal;
        uint32_t rate;
        uint8_t depth;
        uint32_t firstFrameMask;  // audio errors in frame 0 too
        uint32_t mask;            // audio errors in frame 1
        const char* text;         // column 2 of frame 1; "" for none
        // The writer marks the second half of the sequences "no audio" unless it writes four
        // channels; these cases need audio there.
        bool secondHalfAudible = false;
    };
    const std::vector<Case> cases = {
        {"16-bit two sequences", false, 48000, 16, 0, 0x3, "CH1: 40.00% ( 9 Dseq=0,  9 Dseq=1)"},
        {"16-bit both channels", false, 48000, 16, 0, 0x21, "CH1: 20.00% ( 9 Dseq=0), CH2: 20.00% ( 9 Dseq=5)", true},
        {"12-bit first pair", false, 32000, 12, 0, 0x2, "CH1: 20.00% ( 9 Dseq=1)"},
        {"12-bit pair without audio is not judged", false, 32000, 12, 0, 0x40, ""},
        // Clean frames without any "no audio" pack before the dropout.
        {"625/50 dropout after clean audio", true, 48000, 16, 0, 0x3F, "CH1: no valid DIF", true},
        {"625/50 dropout from the start", true, 48000, 16, 0x3F, 0x3F, "", true},
        {"625/50 second channel", true, 48000, 16, 0, 0x40, "CH2: 16.67% ( 9 Dseq=6)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvFrameDesc base = Frame(c.pal);
        base.samplingRate = c.rate;
        base.bitDepth = c.depth;
        base.fourChannels = c.secondHalfAudible;
        DvFrameDesc first = base, bad = base;
        first.audioErrorSequenceMask = c.firstFrameMask;
        bad.audioErrorSequenceMask = c.mask;
        const auto run = Analyse(MakeDvStream({first, bad, bad, base}));
        ASSERT_EQ(run->events.size(), 4u);
        const std::string text = run->events[1].hasErrors ? Columns(run->events[1])[1] : "";
        EXPECT_EQ(text, c.text);
        EXPECT_FALSE(run->events[3].hasErrors);
    }
}

TEST(DvAnalysisAudio, EachDifChannelCarriesItsOwnPair) {
    // DVCPRO 50: CH1-CH2 in the first DIF channel, CH3-CH4 in the one with FSC set; DVCPRO HD
    // 1080 adds CH5-CH8 in the two with FSP clear. Each channel on its own 45 blocks.
    struct Case {
        const char* name;
        uint8_t difChannels;
        uint32_t sequences;
        uint8_t channels;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"DVCPRO 50 second pair", 2, 0x1, 0x2, "CH3: 20.00% ( 9 Dseq=0)"},
        {"DVCPRO 50 both pairs", 2, 0x21, 0x3,
         "CH1: 20.00% ( 9 Dseq=0), CH2: 20.00% ( 9 Dseq=5), CH3: 20.00% ( 9 Dseq=0), CH4: 20.00% ( 9 Dseq=5)"},
        {"DVCPRO HD 1080 last pair", 4, 0x20, 0x8, "CH8: 20.00% ( 9 Dseq=5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvFrameDesc base = Frame(false);
        base.difChannels = c.difChannels;
        base.videoStype = c.difChannels == 4 ? 20 : 4;
        DvFrameDesc bad = base;
        bad.audioErrorSequenceMask = c.sequences;
        bad.audioErrorChannelMask = c.channels;
        const auto run = Analyse(MakeDvStream({base, bad, base}));
        ASSERT_EQ(run->events.size(), 3u);
        ASSERT_TRUE(run->events[1].hasErrors);
        EXPECT_EQ(Columns(run->events[1])[1], c.text);
        EXPECT_FALSE(run->events[2].hasErrors);
    }
}

// ----- null blocks ------------------------------------------------------------------------

TEST(DvAnalysisNullBlocks, NullBlocksStartAFrameAndAreCounted) {
    // A frame lost and replaced by null blocks is judged as one frame of null blocks; the time
    // code goes on across it.
    std::vector<DvFrameDesc> frames;
    for (uint8_t f = 0; f < 3; ++f) {
        DvFrameDesc s = Frame(false);
        s.timeCode = DvTime{0, 0, 0, static_cast<uint8_t>(f < 2 ? f : 3)};
        frames.push_back(s);
    }
    auto stream = MakeDvStream({frames[0], frames[1]});
    stream.resize(stream.size() + QuillonFixtures::DvFrameSize(false), 0);
    const auto last = MakeDvStream({frames[2]});
    stream.insert(stream.end(), last.begin(), last.end());
    const auto run = Analyse(stream);
    ASSERT_EQ(run->events.size(), 4u);
    ASSERT_TRUE(run->events[2].hasErrors);
    EXPECT_EQ(Columns(run->events[2])[3], "1500 NULL DIFs");
    EXPECT_EQ(run->events[2].ev.TimeCode & 0x07FFFFFFu, 0x07FFFF3Fu);
    EXPECT_EQ(run->events[3].ev.TimeCode, 3u);  // 00:00:00:03, consecutive
    EXPECT_FALSE(run->events[1].hasErrors);

    // A null block right after the subcode blocks of a frame lies inside that frame: it is
    // counted there and starts nothing.
    auto second = MakeDvStream({Frame(false), Frame(false), Frame(false)});
    std::memset(second.data() + QuillonFixtures::DvFrameSize(false) + 3 * 80, 0, 3);
    const auto inside = Analyse(second);
    ASSERT_EQ(inside->events.size(), 3u);
    EXPECT_EQ(Columns(inside->events[1])[3], "1 NULL DIFs");
}

TEST(DvAnalysisNullBlocks, NullSequencesEndingAFrameBelongToIt) {
    // Recorders and captures leave the last DIF sequences of a frame as zero bytes: the frame is
    // still one frame, its null blocks counted in it, and every later frame keeps its number.
    struct Case {
        bool pal;
        uint8_t channels;
        size_t nullSequences;  // at the end of frame 0 (of its last channel)
        const char* text;
    };
    const Case cases[] = {
        {true, 1, 2, "300 NULL DIFs"},
        {false, 1, 1, "150 NULL DIFs"},
        {true, 1, 11, "1650 NULL DIFs"},
        {false, 2, 3, "450 NULL DIFs"},  // DV50: the second channel's last sequences
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DvFrameDesc first = Frame(c.pal);
        first.difChannels = c.channels;
        first.timeCode = DvTime{1, 0, 0, 0};
        auto stream = MakeDvStream(QuillonFixtures::ConsecutiveDvFrames(first, 4));
        const size_t frameSize = QuillonFixtures::DvFrameSize(first);
        std::memset(stream.data() + frameSize - c.nullSequences * QuillonFixtures::kDifSequenceSize, 0,
                    c.nullSequences * QuillonFixtures::kDifSequenceSize);
        for (size_t chunk : {size_t{0}, size_t{7000}}) {
            const auto run = Analyse(stream, true, chunk);
            ASSERT_EQ(run->events.size(), 4u);
            ASSERT_TRUE(run->events[0].hasErrors);
            EXPECT_EQ(Columns(run->events[0])[3], c.text);
            for (size_t i = 1; i < 4; ++i) {
                EXPECT_FALSE(run->events[i].hasErrors) << i;
                EXPECT_EQ(run->events[i].ev.TimeCode & 0x07FFFFFFu, (3600u << 8) | i) << i;  // 01:00:00:0i
            }
            EXPECT_EQ(run->Field(u"FrameCount_Speed"), "4");
        }
    }

    // Two whole frames of null blocks (a gap in the tape) are two frames, as two container
    // packets would be.
    DvFrameDesc tc = Frame(true);
    tc.timeCode = DvTime{0, 0, 0, 0};
    auto gap = MakeDvStream(QuillonFixtures::ConsecutiveDvFrames(tc, 2));
    gap.resize(gap.size() + 2 * QuillonFixtures::DvFrameSize(true), 0);
    DvFrameDesc after = tc;
    after.timeCode = DvTime{0, 0, 0, 4};
    const auto tail = MakeDvStream({after});
    gap.insert(gap.end(), tail.begin(), tail.end());
    const auto run = Analyse(gap);
    ASSERT_EQ(run->events.size(), 5u);
    EXPECT_EQ(Columns(run->events[2])[3], "1800 NULL DIFs");
    EXPECT_EQ(Columns(run->events[3])[3], "1800 NULL DIFs");
    EXPECT_EQ(run->events[4].ev.TimeCode & 0x07FFFFFFu, 4u);
    EXPECT_EQ(run->events[4].ev.TimeCode & kTcJump, 0u);
}

TEST(DvAnalysisSystems, EachFrameFollowsItsOwnSystem) {
    // Three 625/50 frames, then three 525/60 ones with a drop-frame time code: the 525/60
    // frames last 1001/30 ms each from where the 625/50 part ended, show ";" and are judged
    // against 1350 video blocks.
    std::vector<DvFrameDesc> frames;
    DvFrameDesc pal = Frame(true);
    pal.timeCode = DvTime{0, 0, 0, 0};
    for (const DvFrameDesc& f : QuillonFixtures::ConsecutiveDvFrames(pal, 3)) frames.push_back(f);
    DvFrameDesc ntsc = Frame(false);
    ntsc.timeCode = DvTime{0, 1, 0, 2};
    ntsc.dropFrame = true;
    for (const DvFrameDesc& f : QuillonFixtures::ConsecutiveDvFrames(ntsc, 3)) frames.push_back(f);
    frames[5].sta = 0xA;
    frames[5].staSequenceMask = 0x3FF;
    const auto lines = Analyse(MakeDvStream(frames), false);
    const std::string all = lines->analysis.ReportLevel10.EncodeUtf8();
    for (const char* row : {"       2\t00:00:00.080\t00:00:00:02\t", "       3\t00:00:00.120\t00:01:00;02\tN",
                            "       4\t00:00:00.153\t00:01:00;03\t \t", "       5\t00:00:00.186\t00:01:00;04\t",
                            "100.00% (    1350 \"A\" errors)"})
        EXPECT_NE(all.find(row), std::string::npos) << row << "\n" << all;

    const auto run = Analyse(MakeDvStream(frames));
    ASSERT_EQ(run->events.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const uint32_t tc = run->events[i].ev.TimeCode;
        EXPECT_EQ(SystemOf(run->events[i]), i < 3 ? LumoraLib::kDvSystem625 : LumoraLib::kDvSystem525) << i;
        EXPECT_EQ(LumoraLib::DecodeTimeCodeDropFrame(tc), i >= 3) << i;
    }
}

TEST(DvAnalysisRecTime, AFrameMixingTwoRecordingsKeepsItsFirstDate) {
    // Frame 1 carries recording A in its first sequences and recording B in its last two; the
    // first value stands, as for the time code, and the frame is marked. A date that differs
    // only in the day (midnight within the frame) replaces it, and a recording time that differs
    // only in its frame number completes it: neither marks anything.
    struct Case {
        DvDate secondDate;
        DvTime secondTime;
        uint8_t wantDay;
        bool marked;
    };
    const Case cases[] = {
        {DvDate{2008, 11, 14}, DvTime{13, 2, 43, 0x3F}, 28, true},
        {DvDate{2008, 9, 28}, DvTime{13, 2, 43, 0x3F}, 28, true},
        {DvDate{2009, 9, 28}, DvTime{10, 29, 53, 0x3F}, 28, true},
        {DvDate{2008, 9, 29}, DvTime{10, 29, 53, 0x3F}, 29, false},
        {DvDate{2008, 9, 28}, DvTime{10, 29, 53, 5}, 28, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.wantDay) * 100 + c.secondTime.hours);
        DvFrameDesc a = Frame(true);
        a.recDate = DvDate{2008, 9, 28};
        a.recTime = DvTime{10, 29, 53, 0x3F};
        DvFrameDesc b = a;
        b.recDate = c.secondDate;
        b.recTime = c.secondTime;
        auto stream = MakeDvStream({a, a, a});
        const auto other = MakeDvStream({b});
        const size_t frameSize = QuillonFixtures::DvFrameSize(true);
        const size_t from = 10 * QuillonFixtures::kDifSequenceSize;
        std::memcpy(stream.data() + frameSize + from, other.data() + from, frameSize - from);
        const auto run = Analyse(stream);
        ASSERT_EQ(run->events.size(), 3u);
        const DvFrameEvent& ev = run->events[1].ev;
        EXPECT_EQ(LumoraLib::DecodeRecDateDay(ev.RecDateFrames), c.wantDay);
        EXPECT_EQ(LumoraLib::DecodeRecDateMonth(ev.RecDateFrames), 9);
        EXPECT_EQ(LumoraLib::DecodeRecDateYear(ev.RecDateTime), 8);
        EXPECT_EQ(LumoraLib::DecodeRecTimeSecondsOfDay(ev.RecDateTime), (10u * 60 + 29) * 60 + 53);
        EXPECT_EQ(run->events[1].hasErrors, c.marked);
        const std::string summary = run->Field(u"Errors_Stats_End_05");
        // The time-code column, its lines and the error percentages count the time code only;
        // the date/time incoherency has column 7 and its own line, and lists the frame at level 3.
        EXPECT_EQ(summary.find("timecode incoherency"), std::string::npos) << summary;
        EXPECT_EQ(summary.find("Timecode Incoherency"), std::string::npos) << summary;
        EXPECT_EQ(summary.find("Percent of frames with Error"), std::string::npos) << summary;
        if (c.marked) {
            const std::vector<std::string> columns = Columns(run->events[1]);
            ASSERT_EQ(columns.size(), 10u);
            EXPECT_EQ(columns[2], "");
            EXPECT_EQ(columns[6], "Recorded date/time incoherency, first detected value is used");
            EXPECT_EQ(ev.Level, 3);
            EXPECT_NE(summary.find("Frame count with recorded date/time incoherency: 1 frames"), std::string::npos)
                << summary;
            EXPECT_EQ(run->Field(u"Errors_Stats_End_03"), "Frame count with recorded date/time incoherency: 1 frames ");
            const auto lines = Analyse(stream, false);
            const std::string line1 = lines->Field(u"Errors_Stats_10");
            std::string marks = "\t";
            for (int k = 0; k < 6; ++k) marks += " \t";
            marks += "7\t \t \t \t\t\t\t\t\t\tRecorded date/time incoherency, first detected value is used\t";
            EXPECT_NE(line1.find(marks), std::string::npos) << line1;
        } else {
            EXPECT_EQ(summary.find("recorded date/time"), std::string::npos) << summary;
        }
        EXPECT_FALSE(run->events[0].hasErrors);
    }
}

// ----- 720-line DVCPRO HD: one clock -------------------------------------------------------

TEST(DvAnalysisHd720, RowsAndContinuityTableShareTheStreamRate) {
    // 59.94 frames per second, every time code on two frames, a jump at frame 60.
    std::vector<DvFrameDesc> frames;
    DvTime tc{0, 0, 1, 0};
    for (size_t i = 0; i < 62; ++i) {
        DvFrameDesc s = Frame(false);
        s.difChannels = 2;
        s.videoStype = 24;
        s.dropFrame = true;
        s.recDate = DvDate{2020, 5, 6};
        s.recTime = DvTime{10, 0, 0, 0x3F};
        s.timeCode = i >= 60 ? DvTime{0, 10, 0, 0} : tc;
        if (i % 2 == 1) tc = QuillonFixtures::NextTimeCode(tc, 30, true);
        frames.push_back(s);
    }
    const auto run = Analyse(MakeDvStream(frames), false);
    const std::string lines = run->Field(u"Errors_Stats_10");
    // Frame 60 at 60 x 1001 / 60000 s, in its row and in the table.
    EXPECT_NE(lines.find("      60\t00:00:01.001\t00:10:00;00\tN"), std::string::npos) << lines;
    EXPECT_NE(lines.find("      59\t00:00:00.984\t00:00:01;29\tR"), std::string::npos);
    // Repeats, never jumps, before the real one.
    const size_t firstN = lines.find("\tN\t");
    EXPECT_GT(firstN, lines.find("      60\t"));
    EXPECT_LT(firstN, lines.find("      61\t"));
    const std::string summary = run->Field(u"Errors_Stats_End_05");
    EXPECT_NE(summary.find("&00:00:01.001\t00:10:00;00 - "), std::string::npos) << summary;
}

// ----- a lost header block ---------------------------------------------------------------

TEST(DvAnalysisLostBlocks, ALostHeaderBlockKeepsTheFrameFigures) {
    // Frames 2 and 3 fully concealed, with audio error codes in Dseq 0, 1 and 4 (27 of CH1's 45
    // blocks), as the writer laid them down.
    const size_t frameSize = QuillonFixtures::DvFrameSize(false);
    DvFrameDesc s = Frame(false);
    s.timeCode = DvTime{0, 0, 10, 0};
    auto frames = QuillonFixtures::ConsecutiveDvFrames(s, 5);
    for (size_t f : {2, 3}) {
        frames[f].sta = 0xA;
        frames[f].staSequenceMask = 0x3FF;
        frames[f].audioErrorSequenceMask = 0x13;
    }
    const auto clean = MakeDvStream(frames);
    const std::string truthVideo = "100.00% (    1350 \"A\" errors)";
    const std::string truthAudio = "CH1: 60.00% ( 9 Dseq=0,  9 Dseq=1,  9 Dseq=4)";

    struct Case {
        const char* name;
        size_t headerAt;      // offset of the header block removed
        size_t events;
        std::string video;    // column 1 of frame 2
        std::string difs;     // column 4 of frame 2
    };
    const std::vector<Case> cases = {
        // The next frame's start is lost: the blocks after it still sit on the block grid, in
        // the first sequence of a frame, which starts the frame; the figures stay those of frame 2.
        {"first header of the next frame", 3 * frameSize, 5, truthVideo, ""},
        // A sequence without its header is read from its first subcode block on; the frame
        // lacks that block.
        {"header of Dseq 2", 2 * frameSize + 2 * 12000, 5, truthVideo, "1 missing DIFs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = clean;
        damaged.erase(damaged.begin() + c.headerAt, damaged.begin() + c.headerAt + 80);
        for (size_t maxChunk : {size_t(0), size_t(7001)}) {
            const auto run = Analyse(damaged, true, maxChunk);
            ASSERT_EQ(run->events.size(), c.events);
            ASSERT_TRUE(run->events[2].hasErrors);
            const auto columns = Columns(run->events[2]);
            EXPECT_EQ(columns[0], c.video);
            EXPECT_EQ(columns[1], truthAudio);  // the channel keeps its errors
            EXPECT_EQ(columns[3], c.difs);
            for (const auto& e : run->events) EXPECT_EQ(e.errors.find("no valid"), std::string::npos);
            EXPECT_FALSE(run->events[0].hasErrors);
        }
    }
}

TEST(DvAnalysisLostBlocks, ASequenceMetInPartBeforeItsWholeCopyCountsOnlyTheBlocksMetAgain) {
    // Frame 1 holds Dseq 4 twice: first a copy with one block ID damaged (read whole, the block
    // read in its place), then the intact sequence, which must go block by block: all of it is
    // extra.
    const size_t frameSize = QuillonFixtures::DvFrameSize(true);
    const size_t sequence = QuillonFixtures::kDifSequenceSize;
    const auto clean = MakeDvStream(QuillonFixtures::ConsecutiveDvFrames(Frame(true), 3));
    struct Case {
        const char* name;
        size_t byte;     // in the copy
        uint8_t flip;
        const char* difs;  // column 4 of frame 1
    };
    const std::vector<Case> cases = {
        {"a video block number", 40 * 80 + 2, 0x01, "150 extra DIFs, 1 DIFs with a damaged ID"},
        {"an audio block number", 6 * 80 + 2, 0x01, "150 extra DIFs, 1 DIFs with a damaged ID"},
        {"a video block's Dseq", 100 * 80 + 1, 0x10, "150 extra DIFs, 1 DIFs with a damaged ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream(clean.begin(), clean.begin() + frameSize + 4 * sequence);
        std::vector<uint8_t> copy(clean.begin() + frameSize + 4 * sequence, clean.begin() + frameSize + 5 * sequence);
        copy[c.byte] ^= c.flip;
        stream.insert(stream.end(), copy.begin(), copy.end());
        stream.insert(stream.end(), clean.begin() + frameSize + 4 * sequence, clean.end());
        for (size_t maxChunk : {size_t(0), size_t(7001)}) {
            const auto run = Analyse(stream, true, maxChunk);
            ASSERT_EQ(run->events.size(), 3u);
            EXPECT_FALSE(run->events[0].hasErrors);
            ASSERT_TRUE(run->events[1].hasErrors);
            EXPECT_EQ(Columns(run->events[1])[3], c.difs);
            EXPECT_FALSE(run->events[2].hasErrors);
        }
    }
}

// ----- stts fluctuation -------------------------------------------------------------------

TEST(DvAnalysisStts, FramesInsideTheRangesFluctuate) {
    const std::vector<DvFrameDesc> frames(25, Frame(true));
    const auto stream = MakeDvStream(frames);
    LumoraLib::SttsRangeList ranges = {{10, 12, 2}, {20, 21, 3}};
    const auto run = Analyse(stream, true, 0, 1, &ranges);
    ASSERT_EQ(run->events.size(), 25u);
    for (size_t i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        const bool fluctuates = i == 10 || i == 11 || i == 20;
        EXPECT_EQ(run->events[i].hasErrors, fluctuates);
        if (fluctuates) {
            EXPECT_EQ(run->events[i].errors, "\t\t\t\t\tstts flucuation\t\t\t\t\t");
        }
    }
    EXPECT_EQ(run->Field(u"Errors_Stats_End_03"), "Frame count with stts fluctuation: 3 frames ");
    // Without a list nothing fluctuates.
    const auto plain = Analyse(stream);
    for (const auto& e : plain->events) EXPECT_FALSE(e.hasErrors);
}

TEST(DvAnalysisStts, FrameWithArbitraryBitInconsistencyStillCountsAsError) {
    // Frame 2 has mixed arbitrary bits (column 5, fired first) and an stts fluctuation
    // (column 6): it is a frame with an error also when arbitrary bits are left out.
    auto stream = MakeDvStream(std::vector<DvFrameDesc>(4, Frame(true)));
    const size_t frameSize = QuillonFixtures::DvFrameSize(true);
    for (size_t at = 2 * frameSize + 3 * QuillonFixtures::kDifSequenceSize;
         at < 2 * frameSize + 4 * QuillonFixtures::kDifSequenceSize; at += 80)
        if ((stream[at] >> 5) == 4) stream[at] = static_cast<uint8_t>((stream[at] & 0xF0) | 7);
    LumoraLib::SttsRangeList ranges = {{2, 3, 2}};
    const auto run = Analyse(stream, true, 0, 1, &ranges);
    ASSERT_EQ(run->events.size(), 4u);
    const auto cols = Columns(run->events[2]);
    EXPECT_EQ(cols[4], "1485 Arb bit=\"0\", 135 Arb bit=\"7\"");
    EXPECT_EQ(cols[5], "stts flucuation");
    const std::string end = run->Field(u"Errors_Stats_End_05");
    EXPECT_NE(end.find("&Percent of frames with Error: 25.00%&"
                       "Percent of frames with Error (including Arbitrary bit inconsistency): 25.00%&"
                       "Percent of frames with Arbitrary bit inconsistency: 25.00%&"
                       "Percent of frames with Stts Fluctuation: 25.00%"),
              std::string::npos)
        << end;
}

// ----- report lines -----------------------------------------------------------------------

TEST(DvAnalysisReport, LineLayout) {
    std::vector<DvFrameDesc> frames(9, Frame(true));
    frames[8].sta = 0xA;
    frames[8].staSequenceMask = 0xFFF;
    const auto run = Analyse(MakeDvStream(frames), false);
    EXPECT_TRUE(run->events.empty());
    const std::string all = run->analysis.ReportLevel10.EncodeUtf8();
    const std::string clean =
        "       7\t00:00:00.280\tXX:XX:XX:XX\t \tXXXX-XX-XX XX:XX:XX.XXX\t \t0\t \t \t \t"
        " \t \t \t \t \t \t \t \t \t \t\t\t\t\t\t\t\t\t\t\t&";
    EXPECT_NE(all.find(clean), std::string::npos) << all;
    const std::string concealed =
        "       8\t00:00:00.320\tXX:XX:XX:XX\t \tXXXX-XX-XX XX:XX:XX.XXX\t \tF\tN\t \t \t"
        "1\t \t \t \t \t \t \t \t \t \t100.00% (    1620 \"A\" errors)\t\t\t\t\t\t\t\t\t\t&";
    // (Concealed blocks carry arbitrary bits F, which break the count of 0s: "F" and "N".)
    EXPECT_NE(all.find(concealed), std::string::npos) << all;
    // Level 3 holds the first frame and the concealed (last) one; level 9 and 5 the same here.
    const std::string level3 = run->analysis.ReportLevel3.EncodeUtf8();
    EXPECT_EQ(level3.substr(0, 9), "       0\t");
    EXPECT_NE(level3.find(concealed), std::string::npos);
    EXPECT_EQ(level3.find("       7\t"), std::string::npos);
    EXPECT_EQ(run->analysis.ReportLevel5, run->analysis.ReportLevel3);
    EXPECT_EQ(run->Field(u"Errors_Stats_03"), level3);
    EXPECT_EQ(run->Field(u"Errors_Stats_10"), all);
}

TEST(DvAnalysisReport, TimeCodeAndRecordingTexts) {
    DvFrameDesc s = Frame(false);
    s.timeCode = DvTime{1, 2, 3, 4};
    s.dropFrame = true;
    s.recDate = DvDate{2009, 6, 30};
    s.recTime = DvTime{12, 34, 56, 0x3F};
    const auto run = Analyse(MakeDvStream(QuillonFixtures::ConsecutiveDvFrames(s, 31)), false);
    const std::string all = run->analysis.ReportLevel10.EncodeUtf8();
    EXPECT_NE(all.find("       0\t00:00:00.000\t01:02:03;04\t \t2009-06-30 12:34:56    \t \t0\t"), std::string::npos)
        << all;
    // 29.97 frames per second with a drop-frame time code, 30 without.
    EXPECT_NE(all.find("      30\t00:00:01.001\t01:02:04;04\t"), std::string::npos) << all;
    DvFrameDesc nd = Frame(false);
    nd.timeCode = DvTime{0, 0, 0, 0};
    const auto ndRun = Analyse(MakeDvStream(QuillonFixtures::ConsecutiveDvFrames(nd, 31)), false);
    EXPECT_NE(ndRun->analysis.ReportLevel10.EncodeUtf8().find("      30\t00:00:01.000\t00:00:01:00\t"),
              std::string::npos);
}

// ----- summary ----------------------------------------------------------------------------

TEST(DvAnalysisSummary, ErrorBlockAndPercentages) {
    std::vector<DvFrameDesc> frames(4, Frame(true));
    frames[1].sta = 0xA;
    frames[1].staSequenceMask = 0x1;
    const auto run = Analyse(MakeDvStream(frames));
    const std::string errors =
        "Frame count with video error concealment: 1 frames &"
        "Total video error concealment:       135 errors (     135 \"A\" errors)";
    EXPECT_EQ(run->Field(u"Errors_Stats_End_03"), errors);
    EXPECT_EQ(run->Field(u"Errors_Stats_End_05"),
              "Frame Count: 4&&" + errors +
                  "&&Percent of frames with Error: 25.00%&"
                  "Percent of frames with Error (including Arbitrary bit inconsistency): 25.00%&"
                  "Percent of frames with Video Error Concealment: 25.00%");
    EXPECT_EQ(run->Field(u"FrameCount_Speed"), "4");
    EXPECT_EQ(run->Field(u"Errors_Stats_Begin"),
              "Frame # \tAbsolute time\tDV timecode\tN\tRecorded date/time     \tN\tA\tN\tS\tE\t1\t2\t3\t4\t5\t6\t7"
              "\t8\t9\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t0");
    // With a receiver the level texts stay empty; the summaries are complete.
    EXPECT_EQ(run->Field(u"Errors_Stats_03"), "");
    EXPECT_EQ(run->Field(u"Errors_Stats_10"), "");

    // Audio totals and two error kinds in one frame.
    std::vector<DvFrameDesc> audio(3, Frame(false));
    audio[1].audioErrorSequenceMask = 0x3;
    audio[1].nullBlocks = 0;
    const auto a = Analyse(MakeDvStream(audio));
    EXPECT_EQ(a->Field(u"Errors_Stats_End_03"),
              "Frame count with CH1 audio error code: 1 frames &"
              "Total audio error code for CH1:        18 errors (       9 Dseq=0,        9 Dseq=1)");
    EXPECT_EQ(a->Field(u"Errors_Stats_End_05"),
              "Frame Count: 3&&Frame count with CH1 audio error code: 1 frames &"
              "Total audio error code for CH1:        18 errors (       9 Dseq=0,        9 Dseq=1)"
              "&&Percent of frames with Error: 33.33%&"
              "Percent of frames with Error (including Arbitrary bit inconsistency): 33.33%&"
              "Percent of frames with Audio Errors: 33.33%");
}

TEST(DvAnalysisSummary, TwoOfHundredFramesWithVideoErrors) {
    std::vector<DvFrameDesc> frames(100, Frame(false));
    frames[10].sta = frames[50].sta = 0x2;
    frames[10].staSequenceMask = frames[50].staSequenceMask = 0x1;
    const auto run = Analyse(MakeDvStream(frames));
    const std::string end = run->Field(u"Errors_Stats_End_05");
    EXPECT_NE(end.find("&Percent of frames with Video Error Concealment: 2.00%"), std::string::npos) << end;
    EXPECT_EQ(end.substr(0, 18), "Frame Count: 100&&");
}

TEST(DvAnalysisSummary, CleanStreamsAndTheContinuityTable) {
    const char* kHead = "Absolute time\tDV timecode range        \tRecorded date/time range                         \tFrame range&";
    // No dates: no table.
    {
        std::vector<DvFrameDesc> frames(3, Frame(false));
        for (size_t i = 0; i < 3; ++i) frames[i].timeCode = DvTime{0, 0, 1, static_cast<uint8_t>(i)};
        const auto run = Analyse(MakeDvStream(frames));
        EXPECT_EQ(run->Field(u"Errors_Stats_End_03"), "No identified errors");
        EXPECT_EQ(run->Field(u"Errors_Stats_End_05"), "Frame Count: 3&&No identified errors");
    }
    // Dates and one time-code break: two ranges; the break marks no error column.
    {
        DvFrameDesc s = Frame(false);
        s.recDate = DvDate{2009, 6, 30};
        s.recTime = DvTime{12, 0, 0, 0};
        std::vector<DvFrameDesc> frames(4, s);
        const DvTime tcs[4] = {{1, 0, 0, 0}, {1, 0, 0, 1}, {2, 0, 0, 0}, {2, 0, 0, 1}};
        for (size_t i = 0; i < 4; ++i) frames[i].timeCode = tcs[i];
        const auto run = Analyse(MakeDvStream(frames));
        EXPECT_EQ(run->Field(u"Errors_Stats_End_03"), "No identified errors");
        EXPECT_EQ(run->Field(u"Errors_Stats_End_05"),
                  std::string("Frame Count: 4&&") + kHead +
                      "00:00:00.000\t01:00:00:00 - 01:00:00:01\t2009-06-30 12:00:00.000 - 2009-06-30 "
                      "12:00:00.000\t       0 -        1&"
                      "00:00:00.066\t02:00:00:00 - 02:00:00:01\t2009-06-30 12:00:00.000 - 2009-06-30 "
                      "12:00:00.000\t       2 -        3&&No identified errors");
    }
    // A range of one frame at the end shows its start texts at both ends.
    {
        DvFrameDesc s = Frame(true);
        s.recDate = DvDate{2009, 6, 30};
        s.recTime = DvTime{12, 0, 0, 0};
        std::vector<DvFrameDesc> frames(3, s);
        const DvTime tcs[3] = {{1, 0, 0, 0}, {1, 0, 0, 1}, {5, 0, 0, 0}};
        for (size_t i = 0; i < 3; ++i) frames[i].timeCode = tcs[i];
        const auto run = Analyse(MakeDvStream(frames));
        const std::string end = run->Field(u"Errors_Stats_End_05");
        EXPECT_NE(end.find("00:00:00.080\t05:00:00:00 - 05:00:00:00\t2009-06-30 12:00:00.000 - 2009-06-30 "
                           "12:00:00.000\t       2 -        2&&No identified errors"),
                  std::string::npos)
            << end;
    }
}

TEST(DvAnalysisSummary, VerbosityChoosesTheTexts) {
    std::vector<DvFrameDesc> frames(5, Frame(true));
    frames[2].arbitraryBits = 0;
    frames[3].sta = 0xA;
    frames[3].staSequenceMask = 0x1;
    frames[1].recStart = true;
    const auto stream = MakeDvStream(frames);
    auto& library = LumoraLib::LibraryConfig::Instance();
    const float saved = library.GetVerbosity();
    struct Case {
        float verbosity;
        const char16_t* lines;
        const char16_t* end;
    };
    for (const Case& c : {Case{0.5f, u"Errors_Stats_05", u"Errors_Stats_End_05"},
                          Case{0.3f, u"Errors_Stats_03", u"Errors_Stats_End_03"},
                          Case{0.9f, u"Errors_Stats_09", u"Errors_Stats_End_05"},
                          Case{1.0f, u"Errors_Stats_10", u"Errors_Stats_End_05"}}) {
        SCOPED_TRACE(c.verbosity);
        library.SetVerbosity(c.verbosity);
        const auto run = Analyse(stream, false);
        EXPECT_EQ(run->Field(u"Errors_Stats"), run->Field(c.lines));
        EXPECT_EQ(run->Field(u"Errors_Stats_End"), run->Field(c.end));
    }
    library.SetVerbosity(saved);
    // The REC START frame is at level 5: in the level-5 lines, not in the level-3 ones.
    const auto run = Analyse(stream, false);
    EXPECT_NE(run->Field(u"Errors_Stats_05").find("       1\t"), std::string::npos);
    EXPECT_EQ(run->Field(u"Errors_Stats_03").find("       1\t"), std::string::npos);
}

// ----- feeding and damage -----------------------------------------------------------------

std::vector<DvFrameDesc> MixedFrames(bool pal, size_t count) {
    DvFrameDesc s = Frame(pal);
    s.timeCode = DvTime{0, 59, 58, 0};
    s.recDate = DvDate{2001, 2, 3};
    s.recTime = DvTime{4, 5, 6, 7};
    auto frames = QuillonFixtures::ConsecutiveDvFrames(s, count);
    for (size_t i = 0; i < count; ++i) frames[i].arbitraryBits = static_cast<uint8_t>(i % 12);
    frames[2].sta = 0xC;
    frames[2].staSequenceMask = 0x24;
    frames[3].audioErrorSequenceMask = 0x11;
    frames[4].timeCode = DvTime{7, 0, 0, 0};
    frames[5].recStart = true;
    frames[5].recTime = DvTime{9, 0, 0, 0};
    frames[6].nullBlocks = 3;
    frames[7] = frames[6];
    return frames;
}

bool SameEvents(const Run& a, const Run& b) {
    if (a.events.size() != b.events.size()) return false;
    for (size_t i = 0; i < a.events.size(); ++i) {
        const auto& x = a.events[i];
        const auto& y = b.events[i];
        if (std::memcmp(&x.ev, &y.ev, 16) != 0 || x.errors != y.errors || x.hasErrors != y.hasErrors) return false;
    }
    return a.summary == b.summary;
}

TEST(DvAnalysisFeeding, ChunkSizesDoNotChangeTheResult) {
    for (bool pal : {false, true}) {
        SCOPED_TRACE(pal);
        const auto stream = MakeDvStream(MixedFrames(pal, 12));
        const auto whole = Analyse(stream);
        ASSERT_GE(whole->events.size(), 12u);
        for (size_t maxChunk : {size_t(1) << 16, size_t(7919), size_t(700), size_t(81)}) {
            SCOPED_TRACE(maxChunk);
            EXPECT_TRUE(SameEvents(*whole, *Analyse(stream, true, maxChunk, static_cast<unsigned>(maxChunk))));
        }
        // The same for the collected lines without a receiver.
        const auto lines = Analyse(stream, false);
        const auto linesChunked = Analyse(stream, false, 5000, 7);
        EXPECT_EQ(lines->summary, linesChunked->summary);
    }
}

// A capture that kept the bus packets' headers: 8 bytes before every 480 bytes (six blocks) of
// some frames. The headers are passed over however the stream is cut into chunks (a header or a
// packet cut by a chunk's end), and each frame is the blocks it holds.
TEST(DvAnalysisFeeding, BusPacketHeadersArePassedOver) {
    for (bool pal : {false, true}) {
        const std::vector<DvFrameDesc> frames = MixedFrames(pal, 8);
        const auto clean = Analyse(MakeDvStream(frames));
        ASSERT_GE(clean->events.size(), 8u);
        // Packets in the first frame, in frames 3 and 4, and in every frame.
        for (const std::vector<size_t>& inPackets :
             {std::vector<size_t>{0}, std::vector<size_t>{3, 4}, std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}}) {
            std::vector<uint8_t> stream;
            for (size_t f = 0; f < frames.size(); ++f) {
                std::vector<uint8_t> one = MakeDvStream({frames[f]});
                if (std::find(inPackets.begin(), inPackets.end(), f) != inPackets.end()) one = QuillonFixtures::InBusPackets(one);
                stream.insert(stream.end(), one.begin(), one.end());
            }
            for (size_t maxChunk : {size_t(0), size_t(7919), size_t(487), size_t(5)}) {
                SCOPED_TRACE(std::to_string(pal) + " " + std::to_string(inPackets.size()) + " " + std::to_string(maxChunk));
                EXPECT_TRUE(SameEvents(*clean, *Analyse(stream, true, maxChunk, 3)));
            }
        }
    }
}

// Whole DIF sequences are read at once when every block sits where the layout puts it; chunks of
// at most 800 bytes never hold a whole sequence, so they take the scan block by block. Both must
// judge every stream alike, whatever damage breaks the layout of a sequence.
TEST(DvAnalysisFeeding, WholeSequencesAndSingleBlocksJudgeAlike) {
    constexpr size_t kSeq = QuillonFixtures::kDifSequenceSize;
    constexpr size_t kBlock = QuillonFixtures::kDifBlockSize;
    const auto base = [](bool pal) { return MixedFrames(pal, 12); };
    const auto stream = [](const std::vector<DvFrameDesc>& frames) { return MakeDvStream(frames); };
    const auto edited = [](std::vector<uint8_t> bytes, size_t at, uint8_t mask) {
        if (at < bytes.size()) bytes[at] ^= mask;
        return bytes;
    };
    const size_t pal = QuillonFixtures::DvFrameSize(true);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"mixed 525/60", stream(base(false))});
    cases.push_back({"mixed 625/50", stream(base(true))});
    {
        auto f = base(true);
        for (size_t i = 0; i < f.size(); ++i) {
            f[i].sta = static_cast<uint8_t>(1 + i % 15);
            f[i].staSequenceMask = 0x555u << (i % 2);
            f[i].damagedVauxSequenceMask = i < 6 ? 0x1 : 0xFFF;
        }
        cases.push_back({"every STA value, damaged VAUX", stream(f)});
    }
    {
        auto f = base(false);
        for (auto& d : f) {
            d.difChannels = 2;
            d.videoStype = 4;
            d.audioErrorSequenceMask = 0x6;
            d.audioErrorChannelMask = 2;
        }
        cases.push_back({"two DIF channels", stream(f)});
        for (auto& d : f) {
            d.difChannels = 4;
            d.videoStype = 20;
        }
        cases.push_back({"four DIF channels", stream(f)});
    }
    {
        auto f = base(true);
        for (auto& d : f) {
            d.bitDepth = 12;
            d.samplingRate = 32000;
            d.fourChannels = true;
        }
        cases.push_back({"12-bit audio", stream(f)});
    }
    const auto clean = stream(base(true));
    // Damage inside one sequence: each breaks the layout for the fast reading in another way.
    cases.push_back({"arbitrary bits of one video block", edited(clean, 3 * pal + kSeq + 40 * kBlock, 0x05)});
    cases.push_back({"STA of one video block", edited(clean, 3 * pal + kSeq + 41 * kBlock + 3, 0x70)});
    cases.push_back({"block number of a video block", edited(clean, 3 * pal + kSeq + 42 * kBlock + 2, 0x01)});
    cases.push_back({"Dseq of a video block", edited(clean, 4 * pal + 2 * kSeq + 50 * kBlock + 1, 0x10)});
    // Frame 3 has audio errors in sequence 4: a block of the other DIF channel changes the base.
    cases.push_back({"FSC of an audio block", edited(clean, 3 * pal + 4 * kSeq + 22 * kBlock + 1, 0x08)});
    cases.push_back({"reserved bits of a block ID", edited(clean, 5 * pal + 3 * kSeq + 60 * kBlock + 1, 0x03)});
    cases.push_back({"section type of a VAUX block", edited(clean, 5 * pal + 4 * kSeq + 4 * kBlock, 0x80)});
    cases.push_back({"header of a frame", edited(clean, 6 * pal, 0xE0)});
    // The first and the last block the sequence check gathers.
    cases.push_back({"section type of subcode block 1", edited(clean, 3 * pal + 2 * kSeq + 2 * kBlock, 0x20)});
    cases.push_back({"block number of the last video block", edited(clean, 4 * pal + 5 * kSeq + 149 * kBlock + 2, 0x02)});
    cases.push_back({"STA of the last video block", edited(clean, 4 * pal + 6 * kSeq + 149 * kBlock + 3, 0x10)});
    {
        // Packs that appear in the VAUX payload of one sequence only, after sequences of the same
        // layout: a date of another month in the last pack place of block 2; recording times of
        // another hour in the first pack places of blocks 1 and 0 (right after their IDs), where
        // the sequence two before holds the same bytes but for the pack type.
        auto b = clean;
        const auto put = [&b](size_t at, std::array<uint8_t, 5> pack) { std::memcpy(b.data() + at, pack.data(), 5); };
        const size_t vaux = 3 * kBlock + 3;  // the first pack of VAUX block 0 in a sequence
        put(4 * pal + 6 * kSeq + vaux + 2 * kBlock + 5 * 14, {0x62, 0xFF, 0x03, 0x09, 0x01});
        put(5 * pal + 6 * kSeq + vaux + kBlock, {0xFF, 0xFF, 0x06, 0x05, 0x14});
        put(5 * pal + 8 * kSeq + vaux + kBlock, {0x63, 0xFF, 0x06, 0x05, 0x14});
        put(6 * pal + 2 * kSeq + vaux, {0xFF, 0xFF, 0x06, 0x05, 0x15});
        put(6 * pal + 4 * kSeq + vaux, {0x63, 0xFF, 0x06, 0x05, 0x15});
        cases.push_back({"a VAUX pack in one sequence only", b});
        auto f = base(true);
        for (size_t i = 0; i < f.size(); ++i) f[i].repeatVauxPacks = i % 3 == 0;
        cases.push_back({"VAUX layout changing from frame to frame", stream(f)});
    }
    {
        auto b = clean;
        std::memset(b.data() + 7 * pal, 0, kBlock);  // a null header block
        std::memset(b.data() + 8 * pal + 5 * kSeq + 30 * kBlock, 0, kBlock);  // a null video block
        cases.push_back({"null blocks", b});
    }
    {
        auto b = clean;
        const std::vector<uint8_t> seq(b.begin() + 2 * pal + kSeq, b.begin() + 2 * pal + 2 * kSeq);
        b.insert(b.begin() + 2 * pal + 3 * kSeq, seq.begin(), seq.end());  // a sequence twice in a frame
        cases.push_back({"repeated sequence", b});
    }
    {
        auto b = clean;
        b.erase(b.begin() + 3 * pal + 7000, b.begin() + 3 * pal + 7001);  // the rest of the stream shifted
        std::vector<uint8_t> junk(12345, 0xFF);
        b.insert(b.begin() + 8 * pal + 100, junk.begin(), junk.end());
        cases.push_back({"lost byte and junk", b});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = Analyse(c.bytes);
        const auto blocks = Analyse(c.bytes, true, 800, 3);
        EXPECT_GE(whole->events.size(), 11u);
        EXPECT_TRUE(SameEvents(*whole, *blocks));
        EXPECT_EQ(Analyse(c.bytes, false)->summary, Analyse(c.bytes, false, 800, 5)->summary);
    }
}

TEST(DvAnalysisFeeding, LostAndExtraBytesResynchronise) {
    const size_t frameSize = QuillonFixtures::DvFrameSize(false);
    DvFrameDesc s = Frame(false);
    s.timeCode = DvTime{0, 0, 10, 0};
    const auto frames = QuillonFixtures::ConsecutiveDvFrames(s, 6);
    const auto clean = MakeDvStream(frames);

    struct Case {
        const char* name;
        size_t at;
        int bytes;  // negative: removed
        bool damagedFrame;  // frame 2 lost or gained bytes, and is in error (column 4)
    };
    const std::vector<Case> cases = {
        {"one byte lost in a frame", 2 * frameSize + 5000, -1, true},
        {"one byte added in a frame", 2 * frameSize + 5000, 1, true},
        {"garbage between frames", 3 * frameSize, 1001, false},
        {"half a frame lost", 2 * frameSize + 30003, -60000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = clean;
        if (c.bytes < 0) {
            damaged.erase(damaged.begin() + c.at, damaged.begin() + c.at - c.bytes);
        } else {
            std::vector<uint8_t> junk(c.bytes);
            uint32_t x = 12345;
            for (auto& b : junk) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
            damaged.insert(damaged.begin() + c.at, junk.begin(), junk.end());
        }
        for (size_t maxChunk : {size_t(0), size_t(3001)}) {
            const auto run = Analyse(damaged, true, maxChunk);
            ASSERT_EQ(run->events.size(), 6u);
            for (size_t i = 0; i < 6; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(run->events[i].ev.TimeCode, (10u << 8) | i);  // every frame judged, in order
                EXPECT_EQ(run->events[i].hasErrors, c.damagedFrame && i == 2);
                if (c.damagedFrame && i == 2) {
                    EXPECT_NE(run->events[i].errors.find(" missing DIFs"), std::string::npos) << run->events[i].errors;
                }
            }
        }
    }
}

TEST(DvAnalysisFeeding, HostileBytesNeverCrash) {
    std::mt19937 rng(99);
    std::vector<uint8_t> noise(300000);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    // Noise alone, noise with DV in the middle, and DV with every ID byte randomised.
    auto dv = MakeDvStream(MixedFrames(true, 8));
    std::vector<uint8_t> mixed = noise;
    mixed.insert(mixed.begin() + 1000, dv.begin(), dv.end());
    std::vector<uint8_t> ids = dv;
    for (size_t at = 0; at + 80 <= ids.size(); at += 80)
        if (rng() % 7 == 0) ids[at + rng() % 3] = static_cast<uint8_t>(rng());
    for (const auto* stream : {&noise, &mixed, &ids}) {
        const auto run = Analyse(*stream, true, 4096);
        for (const auto& e : run->events) EXPECT_TRUE(e.ev.Level == 3 || e.ev.Level == 5 || e.ev.Level == 9 || e.ev.Level == 10);
        EXPECT_FALSE(run->summary.empty());
    }
    // The DV inside the noise is found and judged as if it stood alone.
    EXPECT_TRUE(SameEvents(*Analyse(mixed), *Analyse(dv)));
}

// ----- real captures ----------------------------------------------------------------------

TEST(DvAnalysisSamples, SonyGoodQuality) {
    const auto stream = ReadFile(std::string(QUILLON_CAPTURES_DIR) + "/sony_good_quality.dv");
    ASSERT_FALSE(stream.empty());
    const auto run = Analyse(stream);
    ASSERT_EQ(run->events.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const DvFrameEvent& ev = run->events[i].ev;
        EXPECT_EQ(ev.TimeCode, (2u << 8) | (17 + i) | 0x80u);  // 00:00:02;17 on, drop frame
        EXPECT_EQ(LumoraLib::DecodeRecDateYear(ev.RecDateTime), 24);
        EXPECT_EQ(LumoraLib::DecodeRecDateMonth(ev.RecDateFrames), 7);
        EXPECT_EQ(LumoraLib::DecodeRecDateDay(ev.RecDateFrames), 8);
        EXPECT_EQ(LumoraLib::DecodeRecTimeSecondsOfDay(ev.RecDateTime), (19u * 60 + 55) * 60 + 58);
        EXPECT_FALSE(run->events[i].hasErrors);
    }
    EXPECT_EQ(run->Field(u"Errors_Stats_End_03"), "No identified errors");
    EXPECT_EQ(run->Field(u"FrameCount_Speed"), "5");
    EXPECT_EQ(run->events[4].ev.Level, 3);
    EXPECT_EQ(run->events[2].ev.Level, 10);
    // Fed in odd pieces, the same.
    EXPECT_TRUE(SameEvents(*run, *Analyse(stream, true, 9999, 3)));
}

TEST(DvAnalysisSamples, SonyHeadClog) {
    const auto stream = ReadFile(std::string(QUILLON_CAPTURES_DIR) + "/sony_head_clog.dv");
    ASSERT_FALSE(stream.empty());
    const auto run = Analyse(stream);
    ASSERT_EQ(run->events.size(), 1u);
    const auto& e = run->events[0];
    EXPECT_EQ(e.ev.TimeCode, 12u | 0x80u);  // 00:00:00;12
    EXPECT_EQ(LumoraLib::DecodeRecDateYear(e.ev.RecDateTime), 0);
    EXPECT_EQ(LumoraLib::DecodeRecDateMonth(e.ev.RecDateFrames), 12);
    EXPECT_EQ(LumoraLib::DecodeRecDateDay(e.ev.RecDateFrames), 3);
    ASSERT_TRUE(e.hasErrors);
    const auto cols = Columns(e);
    ASSERT_EQ(cols.size(), 10u);
    // 810 blocks are concealed, 81 in every sequence, but the first VAUX source pack sits in
    // sequence 2: concealment counts from there on.
    EXPECT_EQ(cols[0], "48.00% (     648 \"A\" errors)");
    // Sequences 0, 1 and 4 hold error codes for CH1; CH2 (5-9) is announced as "no audio" and is
    // not judged, although 5, 8 and 9 hold error codes too.
    EXPECT_EQ(cols[1], "CH1: 60.00% ( 9 Dseq=0,  9 Dseq=1,  9 Dseq=4)");
    // The subcode says frame 12 in some sequences and 13 in others.
    EXPECT_EQ(cols[2], "Timecode incoherency, first detected value is used");
    const std::string end = run->Field(u"Errors_Stats_End_03");
    EXPECT_NE(end.find("Total video error concealment:       648 errors (     648 \"A\" errors)"), std::string::npos)
        << end;
}

TEST(DvAnalysisSamples, JoinedPalAndNtsc) {
    // Real recordings joined: nine 625/50 frames (the first ending in two sequences of zero
    // bytes, the ninth mixing two recordings), then ten 525/60 ones. ffprobe counts 19 frames.
    const auto stream = ReadFile(std::string(QUILLON_CAPTURES_DIR) + "/joined_pal_ntsc.dv");
    ASSERT_FALSE(stream.empty());
    const auto run = Analyse(stream);
    ASSERT_EQ(run->events.size(), 19u);
    EXPECT_EQ(run->Field(u"FrameCount_Speed"), "19");
    ASSERT_TRUE(run->events[0].hasErrors);
    EXPECT_EQ(Columns(run->events[0])[3], "300 NULL DIFs");
    // Frame 1 follows frame 0: 00:00:03:02, then 00:00:03:03.
    EXPECT_EQ(run->events[1].ev.TimeCode & 0x07FFFFFFu, (3u << 8) | 3u);
    EXPECT_FALSE(run->events[1].hasErrors);
    // Frame 8: the first recording's date stands.
    const DvFrameEvent& mixed = run->events[8].ev;
    EXPECT_EQ(LumoraLib::DecodeRecDateMonth(mixed.RecDateFrames), 9);
    EXPECT_EQ(LumoraLib::DecodeRecDateDay(mixed.RecDateFrames), 28);
    EXPECT_EQ(Columns(run->events[8])[2], "Timecode incoherency, first detected value is used");
    EXPECT_EQ(Columns(run->events[8])[6], "Recorded date/time incoherency, first detected value is used");
    // The last frame: 525/60, drop-frame 00:11:05;13.
    const uint32_t last = run->events[18].ev.TimeCode;
    // Each frame's system comes in version 1 only: a frame without time code reads exactly as
    // the published "no time code", whatever its system.
    for (size_t i = 0; i < run->events.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectVersion1Mirrors(run->events[i]);
        EXPECT_EQ(SystemOf(run->events[i]), i < 9 ? LumoraLib::kDvSystem625 : LumoraLib::kDvSystem525);
        const uint32_t tc = run->events[i].ev.TimeCode;
        if (!LumoraLib::DvEventHasTimeCode(tc)) {
            EXPECT_EQ(tc, 0x07FFFF3Fu);
        }
        EXPECT_EQ(tc & 0x3800'0040u, 0u);  // bits 6 and 27-29: not in the layout
    }
    EXPECT_TRUE(LumoraLib::DecodeTimeCodeDropFrame(last));
    EXPECT_EQ(LumoraLib::DecodeTimeCodeSecondsOfDay(last), 11u * 60 + 5);
    // Without a receiver the lines carry the times of each system: 9 x 40 ms, then 9 x 1001/30.
    const auto lines = Analyse(stream, false);
    const std::string all = lines->Field(u"Errors_Stats_10");
    EXPECT_NE(all.find("      18\t00:00:00.660\t00:11:05;13\t"), std::string::npos) << all;
    EXPECT_NE(all.find("       9\t00:00:00.360\t"), std::string::npos) << all;
    EXPECT_TRUE(SameEvents(*run, *Analyse(stream, true, 50000, 5)));
}

}  // namespace

// Whole sequences read in one go, then a sequence of random bytes that ends the stream: the search
// for the blocks in order after the damage looks no further than the bytes there are (it looked
// as far as the bytes there were before the whole sequences were read, past the end; the
// sanitizer build sees it).
TEST(DvAnalysisFeeding, DamageAfterWholeSequencesAtTheStreamsEnd) {
    for (bool pal : {false, true}) {
        std::vector<uint8_t> stream = MakeDvStream(QuillonFixtures::ConsecutiveDvFrames(Frame(pal), 2));
        const size_t frame = stream.size() / 2;
        const size_t sequence = 150 * 80;
        stream.resize(frame + 3 * sequence);
        std::mt19937 random(7);
        for (size_t i = frame + 2 * sequence; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(random());
        for (size_t chunk : {size_t{0}, 3 * sequence, 3 * sequence + 80}) {
            const auto run = Analyse(stream, true, chunk);
            EXPECT_EQ(run->events.size(), 2u) << pal << " " << chunk;
        }
    }
}
