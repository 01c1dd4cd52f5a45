#include "cli/event_collection.h"

#include <gtest/gtest.h>

#include <cstring>

#include "report_test_support.h"

using namespace QuillonTest;

namespace {

std::vector<uint8_t> Record(uint32_t code, size_t size) {
    std::vector<uint8_t> r(size, 0);
    std::memcpy(r.data(), &code, std::min<size_t>(4, size));
    return r;
}

}  // namespace

TEST(EventCollection, OnlyExactFileStartsAndFramesAreKept) {
    EventFeed feed;
    const uint64_t handle = feed.Handle();
    // Not a file start: other version, other size, too short, other events.
    for (const auto& r : {Record(0x00700101, 16), Record(LumoraLib::EventHeaderCode::ParseStart, 20),
                          Record(LumoraLib::EventHeaderCode::ParseStart, 3),
                          Record(LumoraLib::EventHeaderCode::Picture, 120),
                          Record(LumoraLib::EventHeaderCode::ParseEnd, 16)})
        Quillon::OnLibraryEvent(r.data(), r.size(), handle);
    Quillon::OnLibraryEvent(nullptr, 16, handle);
    EXPECT_TRUE(feed.Collector.FileEvents.empty());

    // A frame before any file start has nowhere to go.
    feed.Frame(EventSpec{});
    EXPECT_TRUE(feed.Collector.FileEvents.empty());

    feed.StartFile();
    feed.StartFile();
    ASSERT_EQ(feed.Collector.FileEvents.size(), 2u);
    EXPECT_TRUE(feed.Collector.FileEvents[0].empty());  // a file without frames keeps its place

    // A frame record of the wrong size or version is dropped.
    const auto shortFrame = Record(LumoraLib::EventHeaderCode::DvFrame, 20);
    Quillon::OnLibraryEvent(shortFrame.data(), shortFrame.size(), handle);
    const auto otherVersion = Record(0x03B00101, 24);
    Quillon::OnLibraryEvent(otherVersion.data(), otherVersion.size(), handle);
    EXPECT_TRUE(feed.Collector.FileEvents[1].empty());
}

TEST(EventCollection, ErrorTextIsCopied) {
    EventFeed feed;
    feed.StartFile();
    char text[] = "3 \"F\"\t\t";
    EventSpec withText;
    withText.errors = text;
    feed.Frame(withText);
    EventSpec emptyText;
    emptyText.errors = "";
    feed.Frame(emptyText);
    feed.Frame(EventSpec{});
    std::memset(text, 'x', sizeof text - 1);  // the parser's buffer is reused after the call

    const auto& list = feed.Collector.FileEvents.at(0);
    ASSERT_EQ(list.size(), 3u);
    ASSERT_NE(list[0].Record.Errors, nullptr);
    EXPECT_STREQ(list[0].Record.Errors, "3 \"F\"\t\t");
    EXPECT_NE(list[0].Record.Errors, text);
    ASSERT_NE(list[1].Record.Errors, nullptr);
    EXPECT_STREQ(list[1].Record.Errors, "");
    EXPECT_EQ(list[2].Record.Errors, nullptr);
    EXPECT_EQ(list[0].Record.Level, 10);

    feed.Collector.ClearEvents();
    EXPECT_TRUE(feed.Collector.FileEvents.empty());
}
