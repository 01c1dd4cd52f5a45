// The file reader: parser choice, events, partial ranges, jumps, read sizes, read errors.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <memory>
#include <thread>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "engine/parser_factory.h"
#include "engine/reader_file.h"
#include "engine_test_support.h"
#include "framework/file_unknown.h"
#include "tests/fixtures/dif_writer.h"

using namespace LumoraLib;
using namespace EngineTest;

namespace {

constexpr uint64_t kNone = ~static_cast<uint64_t>(0);

class ReaderFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        CurrentScript() = Script();
        RecordedEvents().clear();
    }

    // A fresh per-file object that records its events.
    std::unique_ptr<Lumora_Internal> MakeFile() {
        auto file = std::make_unique<Lumora_Internal>();
        file->Config.SetEventCallback(RecordEvent, 7);
        return file;
    }

    WoxLib::WideText General(Lumora_Internal& file, const char16_t* field) {
        return file.GetFieldByName(Stream_General, 0, WoxLib::WideText(field));
    }

    TempFolder folder_{"reader"};
};

TEST_F(ReaderFileTest, EventsComeInOrderParseStartAcceptedParseEnd) {
    ScopedParserRegistration row(ScriptedRow(u"DvDif", 0));
    const std::string path = folder_.Write("events.dv", 5000);
    auto file = MakeFile();
    EXPECT_EQ(file->OpenByName(W(path)), 1u);
    const std::vector<uint32_t> expected = {EventHeaderCode::ParseStart, EventHeaderCode::FormatAccepted,
                                            EventHeaderCode::ParseEnd};
    EXPECT_EQ(RecordedCodes(), expected);
    ASSERT_FALSE(RecordedEvents().empty());
    EXPECT_EQ(RecordedEvents()[0].Value, 5000u);  // the file size
}

// Which parser reads the file: forced format, extension, probe order, fallback.
TEST_F(ReaderFileTest, ParserChoice) {
    struct Case {
        const char* what;
        const char* fileName;
        const char* signature;
        const char16_t* forced;        // "File_ForceParser" value, or null
        bool scriptedByName;           // scripted parser registered as "DvDif"
        uint32_t scriptedProbePosition;  // 0: not in the probe order
        int expectedInstances;
        bool expectScriptedDescription;
    };
    const Case cases[] = {
        {"extension dv selects the DV entry", "a.dv", "QTST", nullptr, true, 0, 1, true},
        {"extension parser declines: the probe order decides", "b.dv", "NOPE", nullptr, true, 0, 1, false},
        {"forced format on a foreign extension", "c.bin", "QTST", u"DV", true, 0, 1, true},
        {"forced name that is no format falls to the extension", "d.bin", "QTST", u"NoSuchFormat", true, 0, 0, false},
        {"no entry: probing finds the candidate", "e.bin", "QTST", nullptr, false, 50, 1, true},
        {"a colon is part of a local name", "clip 10:30.dv", "QTST", nullptr, true, 0, 1, true},
        {"nobody accepts: File_Unknown", "f.bin", "NOPE", nullptr, false, 50, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CurrentScript() = Script();
        CurrentScript().FieldName = "Title";
        CurrentScript().FieldValue = u"scripted";
        std::unique_ptr<ScopedParserRegistration> byName;
        std::unique_ptr<ScopedParserRegistration> byProbe;
        if (c.scriptedByName) byName = std::make_unique<ScopedParserRegistration>(ScriptedRow(u"DvDif", 0));
        if (c.scriptedProbePosition != 0)
            byProbe = std::make_unique<ScopedParserRegistration>(ScriptedRow(nullptr, c.scriptedProbePosition));

        const std::string path = folder_.Write(c.fileName, 3000, c.signature);
        auto file = MakeFile();
        if (c.forced != nullptr) file->SetOption(u"File_ForceParser", c.forced);
        // Every readable file ends described: by the chosen parser or by File_Unknown.
        EXPECT_EQ(file->OpenByName(W(path)), 1u);
        EXPECT_EQ(CurrentScript().Instances, c.expectedInstances);
        EXPECT_EQ(General(*file, u"Title") == u"scripted", c.expectScriptedDescription);
        EXPECT_EQ(General(*file, u"CompleteName"), W(path));
    }
}

TEST_F(ReaderFileTest, TheEarliestCandidateOfTheProbeOrderWins) {
    ScopedParserRegistration early(ScriptedRow(nullptr, 3));
    const std::string path = folder_.Write("g.bin", 3000);
    auto file = MakeFile();
    EXPECT_EQ(file->OpenByName(W(path)), 1u);
    EXPECT_EQ(CurrentScript().Instances, 1);
    // The file was read once, by the accepted candidate only.
    EXPECT_EQ(CurrentScript().BytesSeen(), 3000u);
}

TEST_F(ReaderFileTest, AMissingFileEndsWithAnUnacceptedFileUnknown) {
    auto file = MakeFile();
    Reader_File& reader = file->EnsureReader();
    const WoxLib::WideText missing = W(folder_.Path("missing.dv"));
    EXPECT_EQ(reader.ProbeInput(*file, missing), 0);
    ASSERT_NE(file->Parser, nullptr);
    EXPECT_NE(dynamic_cast<File_Unknown*>(file->Parser.get()), nullptr);
    EXPECT_FALSE(file->Parser->StatusBits[IsAccepted]);
    ASSERT_EQ(RecordedEvents().size(), 1u);
    EXPECT_EQ(RecordedEvents()[0].Code, EventHeaderCode::ParseStart);
    EXPECT_EQ(RecordedEvents()[0].Value, 0u);
    // Through the per-file object a missing name describes nothing.
    auto other = MakeFile();
    EXPECT_EQ(other->OpenByName(missing), 0u);
    EXPECT_EQ(other->CountStreamsOrFields(Stream_General), 0u);
}

// The partial range: where reading starts, how much the parser is given, and that no
// read is larger than the buffer whatever the bounds say.
TEST_F(ReaderFileTest, PartialRanges) {
    struct Case {
        const char16_t* begin;
        const char16_t* end;
        uint64_t expectedBegin;
        uint64_t expectedLength;
    };
    const Case cases[] = {
        {u"50%", u"", 501, 500},     // 500.5 goes up
        {u"10", u"", 10, 991},
        {u"abc", u"", 0, 1001},      // not a number: the start
        {u"", u"100", 0, 100},       // end exclusive
        {u"10", u"100", 10, 90},
        {u"200", u"100", 0, 100},    // begin past the end: from the start
        {u"5000", u"", 0, 1001},     // begin past the file: from the start
        {u"5000", u"100", 0, 100},
        {u"", u"5000", 0, 1001},     // end past the file: the file's end
        {u"99999999999999999999999", u"", 0, 1001},
        {u"", u"50%", 0, 501},
    };
    ScopedParserRegistration row(ScriptedRow(nullptr, 3));
    const std::string path = folder_.Write("range.bin", 1001, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(WoxLib::WideText(c.begin).EncodeUtf8() + ".." +
                     WoxLib::WideText(c.end).EncodeUtf8());
        CurrentScript() = Script();
        CurrentScript().Signature = "";
        auto file = MakeFile();
        file->SetOption(u"File_Partial_Begin", c.begin);
        file->SetOption(u"File_Partial_End", c.end);
        EXPECT_EQ(file->OpenByName(W(path)), 1u);
        EXPECT_EQ(CurrentScript().TotalSize, c.expectedLength);
        EXPECT_EQ(CurrentScript().BytesSeen(), c.expectedLength);
        ASSERT_FALSE(CurrentScript().Chunks.empty());
        EXPECT_EQ(CurrentScript().Chunks[0].Offset, 0u);  // the parser's own frame
        EXPECT_EQ(CurrentScript().Chunks[0].FirstByte, PatternByte(c.expectedBegin));
        for (const Script::Chunk& chunk : CurrentScript().Chunks) EXPECT_LE(chunk.Size, 65536u);
    }
}

// Jumps: the bytes given after a jump are those of the target, with or without a range
// start; short jumps are read through, long ones are sought (OffsetChanged). A parser that asks
// for its short jumps to be sought has every jump sought, even one a few bytes past its buffer
// (after the first read of 65536 bytes, 70000 is 4464 bytes ahead).
TEST_F(ReaderFileTest, JumpsLandOnTheirTarget) {
    struct Case {
        const char* what;
        const char16_t* begin;
        uint64_t rangeBegin;
        uint64_t jumpWhenAt;
        uint64_t jumpTo;
        bool sought;
        bool seekShortJumps = false;
    };
    const Case cases[] = {
        {"100000 ahead is read through", u"", 0, 0, 100000, false},
        {"300000 ahead is sought", u"", 0, 0, 300000, true},
        {"sought with a range start", u"1000", 1000, 0, 300000, true},
        {"read through with a range start", u"1000", 1000, 0, 100000, false},
        {"backwards", u"", 0, 200000, 1000, true},
        {"backwards with a range start", u"4000", 4000, 200000, 1000, true},
        {"4464 ahead is read through", u"", 0, 0, 70000, false},
        {"4464 ahead, short jumps sought", u"", 0, 0, 70000, true, true},
        {"100000 ahead, short jumps sought", u"", 0, 0, 100000, true, true},
        {"short jumps sought with a range start", u"1000", 1000, 0, 70000, true, true},
    };
    ScopedParserRegistration row(ScriptedRow(nullptr, 3));
    const uint64_t size = 600000;
    const std::string path = folder_.Write("jumps.bin", size, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CurrentScript() = Script();
        CurrentScript().Signature = "";
        CurrentScript().JumpTo = c.jumpTo;
        CurrentScript().JumpWhenAt = c.jumpWhenAt;
        CurrentScript().SeekShortJumps = c.seekShortJumps;
        RecordedEvents().clear();
        auto file = MakeFile();
        file->SetOption(u"File_Partial_Begin", c.begin);
        EXPECT_EQ(file->OpenByName(W(path)), 1u);

        bool landed = false;
        for (const Script::Chunk& chunk : CurrentScript().Chunks) {
            if (chunk.Offset == c.jumpTo) {
                landed = true;
                EXPECT_EQ(chunk.FirstByte, PatternByte(c.rangeBegin + c.jumpTo));
            }
        }
        EXPECT_TRUE(landed);
        bool offsetChanged = false;
        for (const RecordedEvent& e : RecordedEvents()) {
            if (e.Code == EventHeaderCode::OffsetChanged) {
                offsetChanged = true;
                EXPECT_EQ(e.Value, c.jumpTo);
            }
        }
        EXPECT_EQ(offsetChanged, c.sought);
        // After the jump the parser reads on to the end of its range.
        const Script::Chunk& last = CurrentScript().Chunks.back();
        EXPECT_EQ(last.Offset + last.Size, size - c.rangeBegin);
    }
}

// On an input that cannot seek ("File_IsSeekable" off, read by the reader with each read's
// wish), a jump is not made: the description is what was found up to there, and the file is
// read on in order.
TEST_F(ReaderFileTest, AJumpOnAnInputThatCannotSeekIsNotMade) {
    ScopedParserRegistration row(ScriptedRow(nullptr, 3));
    CurrentScript().Signature = "";
    CurrentScript().JumpTo = 300000;
    const std::string path = folder_.Write("noseek.bin", 600000, "");
    auto file = MakeFile();
    file->SetOption(u"File_IsSeekable", u"0");
    EXPECT_EQ(file->OpenByName(W(path)), 1u);
    uint64_t next = 0;
    for (const Script::Chunk& chunk : CurrentScript().Chunks) {
        EXPECT_EQ(chunk.Offset, next);
        next = chunk.Offset + chunk.Size;
    }
    EXPECT_EQ(next, 600000u);
    for (const RecordedEvent& e : RecordedEvents()) EXPECT_NE(e.Code, EventHeaderCode::OffsetChanged);
}

// A jump past the end ends the read. Past the end of the file as it was opened, that is all; past
// the end of a file cut since, to a place the file held, the description is of the file as cut.
TEST_F(ReaderFileTest, AJumpPastTheEndEndsTheRead) {
    ScopedParserRegistration row(ScriptedRow(nullptr, 3));
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "into a cut file" : "past the file");
        CurrentScript() = Script();
        CurrentScript().Signature = "";
        CurrentScript().JumpTo = cut ? 250000 : 10000000;
        const std::string path = folder_.Write(cut ? "cut.bin" : "past.bin", 300000, "");
        if (cut) CurrentScript().OnChunk = [&](uint64_t, uint64_t) { std::filesystem::resize_file(path, 200000); };
        auto file = MakeFile();
        EXPECT_EQ(file->OpenByName(W(path)), 1u);
        EXPECT_EQ(CurrentScript().Chunks.size(), 1u);
        EXPECT_EQ(RecordedCodes().back(), EventHeaderCode::ParseEnd);
        EXPECT_EQ(file->Reader->Shrunk, cut);
        EXPECT_EQ(General(*file, u"FileSize"), cut ? u"200000" : u"300000");
        EXPECT_EQ(General(*file, u"IsTruncated"), cut ? u"Yes" : u"");
    }
}

TEST_F(ReaderFileTest, TheParserChoosesTheReadSize) {
    ScopedParserRegistration row(ScriptedRow(nullptr, 3));
    CurrentScript().Signature = "";
    CurrentScript().ReadWish = 200000;
    const std::string path = folder_.Write("wish.bin", 1000000, "");
    auto file = MakeFile();
    EXPECT_EQ(file->OpenByName(W(path)), 1u);
    const auto& chunks = CurrentScript().Chunks;
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].Size, 65536u);
    EXPECT_EQ(chunks[1].Size, 200000u);
    // The buffer grows in powers of two: 65536 doubled twice.
    EXPECT_EQ(chunks[1].BufferCapacity, 262144u);
}

// Each read lands in the buffer at the same offset within 64 bytes as the file position it
// reads from (the system's copy into it is then never one of the slow, overlap-like ones), and
// the bytes come through intact, whatever the read size and the range start.
TEST_F(ReaderFileTest, EachReadLandsAtItsFilePositionModulo64) {
    ScopedParserRegistration row(ScriptedRow(nullptr, 3));
    const std::string path = folder_.Write("placed.bin", 1000000, "");
    for (const uint64_t wish : {uint64_t{144000}, uint64_t{4097}, uint64_t{65536}, uint64_t{1000}}) {
        for (const char16_t* begin : {u"", u"4093"}) {
            SCOPED_TRACE(std::to_string(wish) + " from " + WoxLib::WideText(begin).EncodeUtf8());
            CurrentScript() = Script();
            CurrentScript().Signature = "";
            CurrentScript().ReadWish = wish;
            auto file = MakeFile();
            file->SetOption(u"File_Partial_Begin", begin);
            EXPECT_EQ(file->OpenByName(W(path)), 1u);
            const uint64_t start = begin[0] ? 4093 : 0;
            EXPECT_EQ(CurrentScript().BytesSeen(), 1000000u - start);
            ASSERT_GE(CurrentScript().Chunks.size(), 3u);
            for (const Script::Chunk& chunk : CurrentScript().Chunks) {
                if (chunk.Size == 0) continue;
                EXPECT_EQ(chunk.Placement, (start + chunk.Offset) % 64) << "at " << chunk.Offset;
                if (start == 0) {
                    EXPECT_TRUE(chunk.PatternIntact) << "at " << chunk.Offset;
                }
                EXPECT_EQ(chunk.FirstByte, PatternByte(start + chunk.Offset));
            }
        }
    }
}

TEST_F(ReaderFileTest, TheTransportAndDvRowsReadWholePackets) {
    // The read sizes of the built-in rows hold whole packets / blocks and DIF sequences.
    for (const ParserRegistryRow& row : ParserRegistry::BuiltInRows()) {
        if (row.Name == nullptr || row.ReadSize == 0) continue;
        const WoxLib::WideText name(row.Name);
        if (name == u"DvDif") {
            EXPECT_EQ(row.ReadSize % 80, 0u);
            EXPECT_EQ(row.ReadSize % 12000, 0u);
        }
        if (name == u"MpegTs") {
            EXPECT_EQ(row.ReadSize % 188, 0u);
        }
        if (name == u"Bdav") {
            EXPECT_EQ(row.ReadSize % 192, 0u);
        }
    }
}

// A reader whose reads fail after a number of bytes.
class FailingReader : public Reader_File {
public:
    explicit FailingReader(uint64_t failAfter) : failAfter_(failAfter) {}

protected:
    uint64_t ReadFromFile(uint8_t* bytes, uint64_t count) override {
        // Position is where this read starts.
        if (Position >= failAfter_) return 0;
        return Reader_File::ReadFromFile(bytes, std::min(count, failAfter_ - Position));
    }

private:
    uint64_t failAfter_;
};

TEST_F(ReaderFileTest, AReadErrorIsNotTheEndOfTheFile) {
    ScopedParserRegistration row(ScriptedRow(nullptr, 3));
    const std::string path = folder_.Write("fails.bin", 400000, "");
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing" : "sound");
        CurrentScript() = Script();
        CurrentScript().Signature = "";
        auto file = MakeFile();
        if (failing) file->Reader = std::make_unique<FailingReader>(100000);
        else file->Reader = std::make_unique<Reader_File>();
        EXPECT_EQ(file->Reader->ProbeInput(*file, W(path)), 1);
        EXPECT_EQ(General(*file, u"IsTruncated"), failing ? u"Yes" : u"");
        EXPECT_EQ(CurrentScript().BytesSeen(), failing ? 100000u : 400000u);
    }
}

// Appends bytes to a file, as a recorder still writing it would.
void AppendTo(const std::string& path, uint64_t count, char value) {
    const std::string bytes(count, value);
    std::ofstream(path, std::ios::binary | std::ios::app).write(bytes.data(), static_cast<std::streamsize>(count));
}

// A file cut short while it is read: after the first read past its start, the file on disk is cut
// to ten bytes past what was read so far.
class ShrinkingReader : public Reader_File {
public:
    explicit ShrinkingReader(std::string path) : path_(std::move(path)) {}
    uint64_t CutTo = 0;

protected:
    uint64_t ReadFromFile(uint8_t* bytes, uint64_t count) override {
        const uint64_t got = Reader_File::ReadFromFile(bytes, count);
        if (!cut_ && Position > 0) {
            cut_ = true;
            CutTo = Position + got + 10;
            std::filesystem::resize_file(path_, CutTo);
        }
        return got;
    }

private:
    std::string path_;
    bool cut_ = false;
};

TEST_F(ReaderFileTest, AFileThatShrinksWhileReadIsNoticed) {
    ScopedParserRegistration row(ScriptedRow(nullptr, 3));
    const std::string path = folder_.Write("shrinks.bin", 4000000, "");
    CurrentScript() = Script();
    CurrentScript().Signature = "";
    CurrentScript().ReadWish = 100000;
    auto file = MakeFile();
    auto reader = std::make_unique<ShrinkingReader>(path);
    ShrinkingReader& r = *reader;
    file->Reader = std::move(reader);
    EXPECT_EQ(file->Reader->ProbeInput(*file, W(path)), 1);
    EXPECT_TRUE(file->Reader->Shrunk);
    EXPECT_FALSE(file->Reader->ReadFailed);
    // Cut to 10 bytes past the second read: the parser is told so and the description says it.
    ASSERT_NE(r.CutTo, 0u);
    EXPECT_EQ(CurrentScript().TotalSize, r.CutTo);
    EXPECT_EQ(General(*file, u"FileSize"), WoxLib::FormatUInt64(r.CutTo));
    EXPECT_EQ(General(*file, u"IsTruncated"), u"Yes");
}

// A reader that cuts the file on disk to a size once its reads have passed a point, whether it
// reads them or maps them (it asks the file's size before it maps each window).
class CuttingReader : public Reader_File {
public:
    CuttingReader(std::string path, uint64_t when, uint64_t to, bool mapped)
        : path_(std::move(path)), when_(when), to_(to) {
        MapAfter = mapped ? 300000 : kNone;
        MapWindow = 1u << 20;
        MeasureWays = false;
    }

protected:
    uint64_t ReadFromFile(uint8_t* bytes, uint64_t count) override {
        Cut();
        return Reader_File::ReadFromFile(bytes, count);
    }
    uint64_t CurrentFileSize() override {
        Cut();
        return Reader_File::CurrentFileSize();
    }

private:
    void Cut() {
        if (cut_ || Position < when_) return;
        cut_ = true;
        std::filesystem::resize_file(path_, to_);
    }
    std::string path_;
    uint64_t when_;
    uint64_t to_;
    bool cut_ = false;
};

// A DV tape of 100 frames cut to 30 while it is read whole, by reads or through windows, is
// described as a tape of 30 frames is (its size, durations, frame count, stream sizes), and as cut.
TEST_F(ReaderFileTest, AFileCutWhileReadIsDescribedAsTheFileItWasFound) {
    ParseSpeedScope whole(1.0f);
    QuillonFixtures::DvFrameDesc first;
    first.pal = true;
    const auto write = [&](const std::string& name, size_t frames) {
        const std::vector<uint8_t> bytes =
            QuillonFixtures::MakeDvStream(QuillonFixtures::ConsecutiveDvFrames(first, frames));
        const std::string path = folder_.Path(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    const uint64_t frame = QuillonFixtures::DvFrameSize(true);
    auto thirty = MakeFile();
    ASSERT_EQ(thirty->OpenByName(W(write("thirty.dv", 30))), 1u);
    const struct {
        StreamKind kind;
        const char16_t* name;
    } fields[] = {{Stream_General, u"FileSize"},   {Stream_General, u"Duration"}, {Stream_General, u"StreamSize"},
                  {Stream_Video, u"FrameCount"},   {Stream_Video, u"Duration"},   {Stream_Video, u"StreamSize"},
                  {Stream_Audio, u"SamplingCount"}, {Stream_Audio, u"StreamSize"}};
    EXPECT_EQ(General(*thirty, u"FileSize"), WoxLib::FormatUInt64(30 * frame));
    EXPECT_EQ(thirty->GetFieldByName(Stream_Video, 0, WoxLib::WideText(u"FrameCount")), u"30");
    for (const bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "through windows" : "by reads");
        const std::string path = write(mapped ? "mapped.dv" : "read.dv", 100);
        auto file = MakeFile();
        file->Reader = std::make_unique<CuttingReader>(path, 10 * frame, 30 * frame, mapped);
        ASSERT_EQ(file->Reader->ProbeInput(*file, W(path)), 1);
        EXPECT_TRUE(file->Reader->Shrunk);
        EXPECT_FALSE(file->Reader->ReadFailed);
        EXPECT_EQ(file->Reader->BytesRead, 30 * frame);
        EXPECT_EQ(General(*file, u"IsTruncated"), u"Yes");
        for (const auto& field : fields) {
            SCOPED_TRACE(WoxLib::WideText(field.name).EncodeUtf8());
            const WoxLib::WideText expected = thirty->GetFieldByName(field.kind, 0, WoxLib::WideText(field.name));
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(file->GetFieldByName(field.kind, 0, WoxLib::WideText(field.name)), expected);
        }
    }
}

// A reader whose runs are long early (after: kNone, never: reads alone), in windows of a chosen
// size, either always through windows or measuring the ways in stretches of a chosen length, and
// that counts its reads of the file (those not served from a window).
class MappingReader : public Reader_File {
public:
    MappingReader(uint64_t after, uint64_t window, uint64_t measureStretch = 0) {
        MapAfter = after;
        MapWindow = window;
        MeasureWays = measureStretch != 0;
        MeasureStretch = measureStretch;
    }
    uint64_t Reads = 0;

protected:
    uint64_t ReadFromFile(uint8_t* bytes, uint64_t count) override {
        ++Reads;
        return Reader_File::ReadFromFile(bytes, count);
    }
};

// Each way of a long run gives the parser what the loop alone gives it: windows alone, and the ways
// measured in turn (short stretches, so that a run goes from one to the other many times), give the
// same chunks (offsets, sizes, bytes, placement), the same jumps and the same end (a file that
// shrinks, grows or is stopped) as reads alone, for reads that straddle windows or are too large for
// them, and jumps inside and out of the window.
TEST_F(ReaderFileTest, MappedWindowsGiveTheParserWhatTheLoopGives) {
    struct Case {
        const char* what;
        uint64_t wish;
        uint64_t window;
        bool maps = true;
        uint64_t jumpWhenAt = kNone;
        uint64_t jumpTo = kNone;
        uint64_t shrinkTo = kNone;  // the file is cut to this size once the parser is at 1 MB
        bool grow = false;          // 5000 bytes are appended at the first chunk (parse speed 1)
        bool stop = false;          // a stop is asked for once the parser is well into the windows
        const char16_t* begin = u"";
    };
    const Case cases[] = {
        {"reads that straddle windows", 65536, 262144},
        {"reads of a DIF frame, windows no multiple of it", 144000, 1000000},
        {"reads too large for the window", 600000, 1000000, false},
        {"small reads, small windows", 4000, 16384},
        {"with a range start", 144000, 1000000, true, kNone, kNone, kNone, false, false, u"4093"},
        {"a jump back inside the window", 65536, 1000000, true, 1200000, 1100000},
        {"a jump ahead inside the window", 65536, 1000000, true, 1200000, 1500000},
        {"a jump back out of the window", 65536, 262144, true, 1200000, 100000},
        {"a jump far ahead of the window", 65536, 262144, true, 1200000, 2800000},
        {"a file that shrinks", 65536, 262144, true, kNone, kNone, 2500010},
        {"a file that grows", 65536, 262144, true, kNone, kNone, kNone, true},
        {"a stop request", 65536, Reader_File::kMapWindow, true, kNone, kNone, kNone, false, true},
    };
    ScopedParserRegistration row(ScriptedRow(nullptr, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParseSpeedScope speed(c.grow ? 1.0f : 0.5f);
        struct Outcome {
            std::vector<Script::Chunk> Chunks;
            std::vector<uint64_t> Jumps;
            bool ReadFailed = false;
            bool Shrunk = false;
            uint64_t BytesRead = 0;
            WoxLib::WideText Truncated;
            uint64_t Reads = 0;
        };
        // A stop is asked for in thread mode, where the per-file object makes its own reader: the
        // file is then long enough for it to map as it does by default.
        const uint64_t size = c.stop ? Reader_File::kMapAfter + (16u << 20) + 1 : 3000001;
        const uint64_t stopAt = c.stop ? Reader_File::kMapAfter + (8u << 20) : kNone;
        enum class Way { Reads, Windows, Measured };
        auto run = [&](Way way) {
            const bool mapped = way != Way::Reads;
            const char* name = way == Way::Reads ? "plain.bin" : way == Way::Windows ? "mapped.bin" : "measured.bin";
            const std::string path = folder_.Write(name, size, "");
            CurrentScript() = Script();
            CurrentScript().Signature = "";
            CurrentScript().ReadWish = c.wish;
            CurrentScript().JumpWhenAt = c.jumpWhenAt;
            CurrentScript().JumpTo = c.jumpTo;
            CurrentScript().SeekShortJumps = true;
            RecordedEvents().clear();
            auto file = MakeFile();
            Lumora_Internal* const raw = file.get();
            bool acted = false;
            CurrentScript().OnChunk = [&](uint64_t offset, uint64_t) {
                if (c.grow && !acted) AppendTo(path, 5000, 'Z');
                if (c.shrinkTo != kNone && !acted && offset >= 1000000) std::filesystem::resize_file(path, c.shrinkTo);
                if (c.stop && !acted && offset >= stopAt) raw->RequestStopAndWait();
                acted = acted || c.grow || offset >= (c.stop ? stopAt : 1000000);
            };
            file->SetOption(u"File_Partial_Begin", c.begin);
            if (c.grow) file->SetOption(u"File_GrowingFile_Delay", u"1");
            Outcome out;
            if (c.stop) {
                if (!mapped) CurrentScript().OnChunk = [&](uint64_t offset, uint64_t) {
                    if (!acted && offset >= 1000000) raw->RequestStopAndWait();
                    acted = acted || offset >= 1000000;
                };
                file->SetOption(u"Thread", u"1");
                file->OpenByName(W(path));
                EXPECT_TRUE(file->WaitUntilWorkEnded(std::chrono::seconds(60)));
                out = {CurrentScript().Chunks, {}, file->Reader->ReadFailed, file->Reader->Shrunk,
                       file->Reader->BytesRead, General(*file, u"IsTruncated"), 0};
            } else {
                auto reader = std::make_unique<MappingReader>(mapped ? 300000 : kNone, c.window,
                                                              way == Way::Measured ? 150000 : 0);
                MappingReader& r = *reader;
                file->Reader = std::move(reader);
                EXPECT_EQ(file->Reader->ProbeInput(*file, W(path)), 1);
                out = {CurrentScript().Chunks, {}, r.ReadFailed, r.Shrunk, r.BytesRead, General(*file, u"IsTruncated"),
                       r.Reads};
            }
            for (const RecordedEvent& e : RecordedEvents())
                if (e.Code == EventHeaderCode::OffsetChanged) out.Jumps.push_back(e.Value);
            return out;
        };
        const Outcome plain = run(Way::Reads);
        const Outcome windows = run(Way::Windows);
        if (c.stop) {
            const Outcome& mapped = windows;
            // Both end at the chunk that asked for the stop, far before the end.
            ASSERT_FALSE(plain.Chunks.empty());
            ASSERT_FALSE(mapped.Chunks.empty());
            EXPECT_LT(plain.Chunks.back().Offset, 1000000 + c.wish);
            EXPECT_GE(mapped.Chunks.back().Offset, stopAt);
            EXPECT_LT(mapped.Chunks.back().Offset, stopAt + c.wish);
            for (const Script::Chunk& chunk : mapped.Chunks) EXPECT_TRUE(chunk.PatternIntact) << "at " << chunk.Offset;
            EXPECT_FALSE(mapped.ReadFailed);
            continue;
        }
        const Outcome measured = run(Way::Measured);

        for (const Outcome* way : {&windows, &measured}) {
            SCOPED_TRACE(way == &windows ? "windows alone" : "ways measured");
            const Outcome& mapped = *way;
            ASSERT_EQ(mapped.Chunks.size(), plain.Chunks.size());
            for (size_t i = 0; i < plain.Chunks.size(); ++i) {
                SCOPED_TRACE("chunk " + std::to_string(i));
                EXPECT_EQ(mapped.Chunks[i].Offset, plain.Chunks[i].Offset);
                EXPECT_EQ(mapped.Chunks[i].Size, plain.Chunks[i].Size);
                EXPECT_EQ(mapped.Chunks[i].FirstByte, plain.Chunks[i].FirstByte);
                EXPECT_EQ(mapped.Chunks[i].BufferCapacity, plain.Chunks[i].BufferCapacity);
                EXPECT_EQ(mapped.Chunks[i].PatternIntact, plain.Chunks[i].PatternIntact);
                // In a window or read, each chunk lies as the file does modulo 64.
                const uint64_t start = c.begin[0] ? 4093 : 0;
                if (mapped.Chunks[i].Size != 0) {
                    EXPECT_EQ(mapped.Chunks[i].Placement, (start + mapped.Chunks[i].Offset) % 64);
                }
            }
            EXPECT_EQ(mapped.Jumps, plain.Jumps);
            EXPECT_EQ(mapped.ReadFailed, plain.ReadFailed);
            EXPECT_EQ(mapped.Shrunk, plain.Shrunk);
            EXPECT_EQ(mapped.BytesRead, plain.BytesRead);
            EXPECT_EQ(mapped.Truncated, plain.Truncated);
            EXPECT_EQ(mapped.Shrunk, c.shrinkTo != kNone);
            // Whether windows served reads: far fewer reads of the file, fewer where the ways take turns.
            if (!c.maps) {
                EXPECT_EQ(mapped.Reads, plain.Reads);
            } else if (way == &windows) {
                EXPECT_LT(mapped.Reads * 2, plain.Reads);
            } else {
                EXPECT_LT(mapped.Reads, plain.Reads);
                EXPECT_GE(mapped.Reads, windows.Reads);
            }
        }
    }
}

// A reader measuring the ways on a clock of its own: each byte read costs one price, each byte
// served from a window another, and the prices may change places once the reads pass a point.
class PricedReader : public MappingReader {
public:
    PricedReader(double readPrice, double windowPrice, uint64_t swapAt)
        : MappingReader(300000, 262144, 131072), readPrice_(readPrice), windowPrice_(windowPrice), swapAt_(swapAt) {
        MeasureAgainAfter = 4000000;
    }

protected:
    uint64_t ReadFromFile(uint8_t* bytes, uint64_t count) override {
        const uint64_t got = MappingReader::ReadFromFile(bytes, count);
        Charge(got, readPrice_, windowPrice_);
        return got;
    }
    double ProcessorSeconds() override {
        // The bytes served since the last look and not read came from windows.
        Charge(BytesRead - charged_, windowPrice_, readPrice_);
        return clock_;
    }

private:
    void Charge(uint64_t bytes, double price, double swapped) {
        clock_ += static_cast<double>(bytes) * (Position >= swapAt_ ? swapped : price);
        charged_ += bytes;
    }
    double readPrice_, windowPrice_;
    uint64_t swapAt_;
    double clock_ = 0;
    uint64_t charged_ = 0;
};

// The way that costs less is kept once both were timed, and the run measures again later: here on
// prices of the reader's own clock, reads or windows cheaper, by less than a fiftieth (reads are
// kept: windows hold more memory), and prices that change places half way (the way follows).
TEST_F(ReaderFileTest, TheCheaperWayIsKept) {
    using Way = Reader_File::LongRunWay;
    struct Case {
        const char* what;
        double readPrice, windowPrice;
        uint64_t swapAt;
        Way kept;
    };
    const Case cases[] = {
        {"reads cheaper", 1.0, 1.5, kNone, Way::Reads},
        {"windows cheaper", 1.5, 1.0, kNone, Way::Windows},
        {"windows a hundredth cheaper", 1.0, 0.99, kNone, Way::Reads},
        {"windows cheaper, then reads", 1.5, 1.0, 12300000, Way::Reads},
        {"reads cheaper, then windows", 1.0, 1.5, 12300000, Way::Windows},
    };
    ScopedParserRegistration row(ScriptedRow(nullptr, 3));
    ParseSpeedScope speed(0.5f);
    // Measured from 300,000 on, each measure 2.6 to 3.2 MB long (a window, then 131,072 bytes of
    // reads, as many times as measures take), again 4 MB after: the second ends before the change
    // of prices, the third after it, and the file ends before a fourth.
    static_assert(Reader_File::kMeasureRounds == 8);
    constexpr uint64_t kSize = 19500000;
    const std::string path = folder_.Write("priced.bin", kSize, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CurrentScript() = Script();
        CurrentScript().Signature = "";
        CurrentScript().ReadWish = 65536;
        auto file = MakeFile();
        auto reader = std::make_unique<PricedReader>(c.readPrice * 1e-9, c.windowPrice * 1e-9, c.swapAt);
        PricedReader& r = *reader;
        file->Reader = std::move(reader);
        ASSERT_EQ(file->Reader->ProbeInput(*file, W(path)), 1);
        EXPECT_EQ(CurrentScript().BytesSeen(), kSize);
        EXPECT_EQ(r.WayTaken, c.kept);
        // The last measure of the process is this run's: the prices of the end of the file.
        const Reader_File::WayMeasure m = Reader_File::LastWayMeasure();
        EXPECT_EQ(m.Kept, c.kept);
        const bool swapped = c.swapAt != kNone;
        EXPECT_NEAR(m.ReadCost, (swapped ? c.windowPrice : c.readPrice) * 1e-9, 1e-12);
        EXPECT_NEAR(m.WindowCost, (swapped ? c.readPrice : c.windowPrice) * 1e-9, 1e-12);
        // Between the measures, the way kept served the reads: most of them, or few, went to the file.
        if (!swapped) {
            EXPECT_EQ(r.Reads > kSize / 65536 / 2, c.kept == Way::Reads);
        }
    }
}

// A file cut shorter under a mapped window while the parser reads it: the pages gone read as zeros
// for that one piece, the program goes on, and the read ends as the file's new size says: shrunk,
// or failed (a read error) when the file holds its bytes again.
TEST_F(ReaderFileTest, AFileCutUnderAMappedWindowEndsTheRead) {
    ScopedParserRegistration row(ScriptedRow(nullptr, 3));
    ParseSpeedScope speed(0.5f);
    constexpr uint64_t kSize = 3000000;
    constexpr uint64_t kWish = 65536;
    for (const bool restored : {false, true}) {
        SCOPED_TRACE(restored ? "cut, then as long again" : "cut");
        const std::string path = folder_.Write(restored ? "restored.bin" : "cut.bin", kSize, "");
        CurrentScript() = Script();
        CurrentScript().Signature = "";
        CurrentScript().ReadWish = kWish;
        uint64_t cutAt = kNone;
        bool restoredDone = false;
        CurrentScript().OnChunk = [&](uint64_t offset, uint64_t size) {
            // Well inside a window: the next piece loses all but its first 10 bytes.
            if (cutAt == kNone && offset >= 1000000) {
                cutAt = offset + size + 10;
                std::filesystem::resize_file(path, cutAt);
            } else if (restored && cutAt != kNone && !restoredDone) {
                restoredDone = true;
                std::filesystem::resize_file(path, kSize);
            }
        };
        auto file = MakeFile();
        auto reader = std::make_unique<MappingReader>(300000, 1u << 20);
        MappingReader& r = *reader;
        file->Reader = std::move(reader);
        EXPECT_EQ(file->Reader->ProbeInput(*file, W(path)), 1);
        ASSERT_NE(cutAt, kNone);
        EXPECT_EQ(r.Shrunk, !restored);
        EXPECT_EQ(r.ReadFailed, restored);
        EXPECT_EQ(General(*file, u"IsTruncated"), u"Yes");
        // Every piece before the cut came whole; the one across it last, with zeros past the cut.
        const std::vector<Script::Chunk>& chunks = CurrentScript().Chunks;
        ASSERT_FALSE(chunks.empty());
        const Script::Chunk* last = nullptr;
        for (const Script::Chunk& chunk : chunks) {
            if (chunk.Size == 0) continue;
            if (chunk.Offset + chunk.Size <= cutAt) {
                EXPECT_TRUE(chunk.PatternIntact) << "at " << chunk.Offset;
            }
            last = &chunk;
        }
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->Offset, cutAt - 10);
        EXPECT_FALSE(last->PatternIntact);
        EXPECT_LT(r.Reads, 20u);
        // Cut, the input ends after the piece the parser was given; as long again, it is the file.
        EXPECT_EQ(General(*file, u"FileSize"), WoxLib::FormatUInt64(restored ? kSize : last->Offset + last->Size));
    }
}

// A file that holds nothing any parser knows is given up after a few reads, however
// long it is: here 1 GiB of zeros and 1 GiB that begins with random bytes (both sparse,
// so the test writes almost nothing).
TEST_F(ReaderFileTest, AnUnknownFileIsNotReadToItsEnd) {
    ParseSpeedScope complete(1.0f);
    const std::string zeros = folder_.Write("zeros.bin", 0, "");
    std::filesystem::resize_file(zeros, 1ull << 30);
    const std::string noise = folder_.Write("noise.bin", 0, "");
    {
        std::mt19937 random(7);
        std::string head(4 << 20, '\0');
        for (char& c : head) c = static_cast<char>(random());
        std::ofstream(noise, std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
        std::filesystem::resize_file(noise, 1ull << 30);
    }
    // Every probed parser gives up within its first reads (a fixed budget would not hold as
    // parsers join the probe order).
    uint64_t reads = 0;
    for (const ParserRegistryRow& row : ParserRegistry::ProbeOrder())
        reads += row.ReadSize != 0 ? row.ReadSize : ParserRegistry::kDefaultReadSize;
    for (const std::string& path : {zeros, noise}) {
        SCOPED_TRACE(path);
        auto file = MakeFile();
        file->OpenByName(W(path));
        ASSERT_NE(file->Reader, nullptr);
        EXPECT_LE(file->Reader->BytesRead, 2 * reads);
        EXPECT_EQ(General(*file, u"FileSize"), u"1073741824");
        EXPECT_EQ(General(*file, u"Format"), u"");
    }
}

// A file that grows while it is read (here: once its first read was taken). It is
// followed only with a parse speed of 1.0 or more and a waiting time, and then to its
// new end, the parser being told the new size.
TEST_F(ReaderFileTest, AGrowingFileIsReadToItsNewEnd) {
    struct Case {
        const char* what;
        float parseSpeed;
        const char16_t* delay;
        uint64_t expectedBytes;
    };
    const Case cases[] = {
        {"followed", 1.0f, u"1", 105000},
        {"parse speed below 1.0: not noticed", 0.5f, u"1", 100000},
        {"no waiting time: not followed", 1.0f, u"0", 100000},
    };
    ScopedParserRegistration row(ScriptedRow(nullptr, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParseSpeedScope speed(c.parseSpeed);
        const std::string path = folder_.Write("growing.bin", 100000, "");
        CurrentScript() = Script();
        CurrentScript().Signature = "";
        bool grown = false;
        CurrentScript().OnChunk = [&](uint64_t, uint64_t) {
            if (!grown) AppendTo(path, 5000, 'Z');
            grown = true;
        };
        auto file = MakeFile();
        file->SetOption(u"File_GrowingFile_Delay", c.delay);
        EXPECT_EQ(file->OpenByName(W(path)), 1u);
        EXPECT_EQ(CurrentScript().BytesSeen(), c.expectedBytes);
        if (c.expectedBytes == 105000) {
            EXPECT_EQ(CurrentScript().TotalSize, 105000u);  // the parser was told the new size
            bool sawNewBytes = false;
            for (const Script::Chunk& chunk : CurrentScript().Chunks) {
                if (chunk.Offset == 100000 && chunk.Size != 0) sawNewBytes = chunk.FirstByte == 'Z';
            }
            EXPECT_TRUE(sawNewBytes);
        }
        EXPECT_EQ(RecordedCodes().back(), EventHeaderCode::ParseEnd);
    }
}

// In thread mode a release while the reader waits at the end of a growing file ends the
// wait: the work ends at once, the accepted parser is finalized.
TEST_F(ReaderFileTest, AStopRequestEndsTheWaitOfAGrowingFile) {
    ScopedParserRegistration row(ScriptedRow(nullptr, 3));
    ParseSpeedScope speed(1.0f);
    const std::string path = folder_.Write("waiting.bin", 100000, "");
    CurrentScript().Signature = "";
    std::atomic<bool> grown{false};
    CurrentScript().OnChunk = [&](uint64_t, uint64_t) {
        if (!grown.exchange(true)) AppendTo(path, 5000, 'Z');
    };
    auto file = MakeFile();
    file->SetOption(u"File_GrowingFile_Delay", u"60");
    file->SetOption(u"Thread", u"1");
    EXPECT_EQ(file->OpenByName(W(path)), 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!grown && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(grown);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the wait at the new end
    EXPECT_FALSE(file->WaitUntilWorkEnded(std::chrono::milliseconds(0)));  // still waiting

    const auto start = std::chrono::steady_clock::now();
    file->ReleaseFile();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(file->WaitUntilWorkEnded(std::chrono::milliseconds(0)));
    EXPECT_EQ(file->GetProgress(), 1.0f);
    ASSERT_FALSE(RecordedEvents().empty());
    EXPECT_EQ(RecordedCodes().back(), EventHeaderCode::ParseEnd);
}

TEST(RangeBound, Texts) {
    struct Case {
        const char16_t* text;
        uint64_t size;
        uint64_t missing;
        uint64_t expected;
    };
    const Case cases[] = {
        {u"", 1000, 0, 0},
        {u"", 1000, kNone, kNone},
        {u"x10", 1000, kNone, kNone},
        {u"10", 1000, 0, 10},
        {u"50%", 1001, 0, 501},
        {u"50.5%", 1000, 0, 505},
        {u"10%", kNone, 0, 0},   // a share of an unknown size
        {u"5%0", 1000, 0, 5},    // "%" not last: a number
        {u"18446744073709551616", 1000, 0, kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseRangeBound(WoxLib::WideText(c.text), c.size, c.missing), c.expected)
            << WoxLib::WideText(c.text).EncodeUtf8();
    }
}

}  // namespace

// A parser that accepts and then waits for one element far larger than it may hold, so its
// held tail outgrows its limit.
class HoardingParser : public File__Analyze {
public:
    HoardingParser() { MaxHeldBytes = 4096; }

protected:
    void ParseBufferChunk() override {
        if (!StatusBits[LumoraLib::IsAccepted]) MarkAccepted();
    }
    void ReadElementHeader() override { SetElementLength(1 << 20); }
};

TEST_F(ReaderFileTest, ATailOverItsLimitMarksTheDescriptionTruncated) {
    LumoraLib::ParserRegistryRow hoarding;
    hoarding.ProbePosition = 3;
    hoarding.Create = []() -> File__Analyze* { return new HoardingParser(); };
    ScopedParserRegistration row(hoarding);
    const std::string path = folder_.Write("hoard.bin", 400000, "");
    auto file = MakeFile();
    file->Reader = std::make_unique<Reader_File>();
    EXPECT_EQ(file->Reader->ProbeInput(*file, W(path)), 1);
    EXPECT_EQ(General(*file, u"IsTruncated"), u"Yes");
}
