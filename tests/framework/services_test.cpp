// Shared parser services: byte skips inside an element and the per-chunk field counter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/file_analyze.h"

using namespace LumoraLib;

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

// A parser whose current element is set up by hand; the buffer holds exactly the
// given bytes, so a skip that read them would be caught by the address sanitizer.
class Harness : public File__Analyze {
public:
    void Load(std::vector<uint8_t> bytes, uint64_t cursor, bool completeInBuffer) {
        data_ = std::move(bytes);
        BufferData = data_.empty() ? nullptr : data_.data();
        BufferLength = data_.size();
        BufferCursor = 0;
        ElementCursor = cursor;
        ElementLength = data_.size();
        ElementDepth = 0;
        ElementStack[0] = ElementLevelRecord();
        ElementStack[0].CompleteInBuffer = completeInBuffer;
    }

private:
    std::vector<uint8_t> data_;
};

TEST(SkipBytesTest, SkipsInsideTheElementAndDistrustsWhatRunsShort) {
    struct Case {
        const char* name;
        uint64_t cursor;  // of a 6-byte element
        uint64_t count;
        bool complete;
        uint64_t cursorAfter;
        bool distrusted;
        bool waiting;
    };
    const Case cases[] = {
        {"nothing", 2, 0, true, 2, false, false},
        {"some", 1, 3, true, 4, false, false},
        {"exactly the rest", 2, 4, true, 6, false, false},
        {"one too many, all here", 2, 5, true, 6, true, false},
        {"one too many, more to come", 2, 5, false, 6, false, true},
        {"a count that would wrap the cursor", 1, kAll, true, 6, true, false},
        {"a count that would wrap, more to come", 5, kAll - 2, false, 6, false, true},
        {"cursor already moved past the element", 9, 0, true, 6, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.Load({1, 2, 3, 4, 5, 6}, c.cursor, c.complete);
        h.SkipBytes(c.count);
        EXPECT_EQ(h.ElementCursor, c.cursorAfter);
        EXPECT_EQ(h.ElementStack[0].Distrusted, c.distrusted);
        EXPECT_EQ(h.ElementStack[0].CutByBufferEnd, c.waiting);
        if (c.distrusted || c.waiting) {
            // The element is given up: later reads find nothing and move nothing.
            uint8_t next = 0xEE;
            h.ReadUInt8(next);
            EXPECT_EQ(next, 0);
            EXPECT_EQ(h.ElementCursor, 6u);
        }
    }
}

// Elements of [total length L][value][skip count S][S bytes]. A count that passes the
// element's end makes it wrong; the parser records 0 for such an element.
class SkippingParser : public File__Analyze {
public:
    std::vector<uint8_t> Values;
    SkippingParser() { NeedWholeElement = false; }
    void PrepareInput() override { MarkAccepted(); }
    void ReadElementHeader() override {
        uint8_t length = 0;
        ReadUInt8(length);
        SetElementLength(length);
    }
    void ReadElementBody() override {
        uint8_t value = 0, skip = 0;
        ReadUInt8(value);
        ReadUInt8(skip);
        SkipBytes(skip);
        if (ElementStack[ElementDepth].Distrusted)
            Values.push_back(0);
        else if (IsElementIntact())
            Values.push_back(value);
        // Otherwise the body ran into the end of the buffer and is parsed again later.
    }
};

TEST(SkipBytesTest, ASkipCutByTheBufferWaitsSoEveryChunkingGivesTheSameValues) {
    const std::vector<uint8_t> input = {
        4, 0x11, 1, 0xAA,              // skip 1
        7, 0x22, 4, 9, 9, 9, 9,        // skip 4
        4, 0x33, 5, 0,                 // skip 5 of an element with 1 left: wrong
        3, 0x44, 0,                    // skip nothing
        9, 0x55, 6, 1, 2, 3, 4, 5, 6,  // skip 6
    };
    const std::vector<uint8_t> expected = {0x11, 0x22, 0, 0x44, 0x55};
    FileConfig config;
    for (size_t chunk = 1; chunk <= input.size(); ++chunk) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        SkippingParser p;
        p.AttachStreamStore(&config, nullptr, nullptr);
        p.StartInput(input.size());
        for (size_t pos = 0; pos < input.size() && !p.StatusBits[IsFinished]; pos += chunk)
            p.FeedBuffer(input.data() + pos, std::min(chunk, input.size() - pos));
        EXPECT_EQ(p.Values, expected);
        EXPECT_TRUE(p.StatusBits[IsAccepted]);
    }
}

// Counts every byte it is given as one field picture.
class FieldCounter : public File__Analyze {
public:
    void ParseBufferChunk() override {
        FieldsParsed += ElementLength;
        FieldCounterInBlock += ElementLength;
        ElementCursor = ElementLength;
    }
    bool CanReadElementHeader() override { return false; }
};

TEST(FieldCounterInBlockTest, CountsOnlyTheCurrentChunk) {
    FileConfig config;
    FieldCounter p;
    p.AttachStreamStore(&config, nullptr, nullptr);
    p.StartInput(100);
    const std::vector<uint8_t> data(100, 0);
    uint64_t total = 0;
    for (uint64_t size : {10u, 25u, 3u}) {
        p.FeedBuffer(data.data() + total, size);
        total += size;
        EXPECT_EQ(p.FieldCounterInBlock, size);
        EXPECT_EQ(p.FieldsParsed, total);
    }
    // An empty feed is a chunk of its own.
    p.FeedBuffer(nullptr, 0);
    EXPECT_EQ(p.FieldCounterInBlock, 0u);
    EXPECT_EQ(p.FieldsParsed, total);
}

}  // namespace
