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

TEST(EventCollection, OnlyFramesOfTheFileBeingAnalysedAreKept) {
    EventFeed feed;
    const uint64_t handle = feed.Handle();
    // A frame while no file is being analysed has nowhere to go.
    feed.Frame(EventDesc{});
    EXPECT_TRUE(feed.Collector.Current.empty());

    feed.StartFile();
    // File starts and ends sent by the engine change nothing: the list object says
    // which file is analysed, so a file that opens others keeps every frame.
    for (const auto& r : {Record(LumoraLib::EventHeaderCode::ParseStart, 16), Record(0x00700101, 16),
                          Record(LumoraLib::EventHeaderCode::ParseStart, 20),
                          Record(LumoraLib::EventHeaderCode::ParseStart, 3),
                          Record(LumoraLib::EventHeaderCode::Picture, 120),
                          Record(LumoraLib::EventHeaderCode::ParseEnd, 16)})
        Quillon::OnLibraryEvent(r.data(), r.size(), handle);
    Quillon::OnLibraryEvent(nullptr, 16, handle);
    feed.Frame(EventDesc{});
    Quillon::OnLibraryEvent(Record(LumoraLib::EventHeaderCode::ParseStart, 16).data(), 16, handle);
    feed.Frame(EventDesc{});
    EXPECT_EQ(feed.Collector.Current.size(), 2u);

    // A frame record of the wrong size or version is dropped.
    const auto shortFrame = Record(LumoraLib::EventHeaderCode::DvFrame, 20);
    Quillon::OnLibraryEvent(shortFrame.data(), shortFrame.size(), handle);
    const auto otherVersion = Record(0x03B00101, 24);
    Quillon::OnLibraryEvent(otherVersion.data(), otherVersion.size(), handle);
    EXPECT_EQ(feed.Collector.Current.size(), 2u);

    // The next file starts empty: a file without frames has no rows, whatever came before.
    feed.StartFile();
    EXPECT_TRUE(feed.Collector.Current.empty());
    ASSERT_EQ(feed.Finish().size(), 2u);
    EXPECT_EQ(feed.FileEvents[0].size(), 2u);
    EXPECT_TRUE(feed.FileEvents[1].empty());
}

TEST(EventCollection, Version1GivesTheSystemOfTheFrameBefore) {
    EventFeed feed;
    const uint64_t handle = feed.Handle();
    auto v1 = [&](uint8_t system, size_t size = 32) {
        auto r = Record(LumoraLib::EventHeaderCode::DvFrameV1, size);
        if (size > 24) r[24] = system;
        Quillon::OnLibraryEvent(r.data(), r.size(), handle);
    };
    v1(LumoraLib::kDvSystem625);  // no file, no frame: nothing to give it to
    feed.StartFile();
    v1(LumoraLib::kDvSystem625);  // no frame yet
    feed.Frame(EventDesc{});
    v1(LumoraLib::kDvSystem625);
    feed.Frame(EventDesc{});  // a frame no version 1 follows keeps "not known"
    feed.Frame(EventDesc{});
    v1(LumoraLib::kDvSystem525);
    v1(LumoraLib::kDvSystem625, 24);  // a version 1 of another size is dropped
    v1(LumoraLib::kDvSystem625, 40);
    feed.Frame(EventDesc{});
    v1(7);  // a system no frame has is dropped
    const auto& list = feed.Collector.Current;
    ASSERT_EQ(list.size(), 4u);  // version 1 adds no frame
    EXPECT_EQ(list.SystemOf(0), LumoraLib::kDvSystem625);
    EXPECT_EQ(list.SystemOf(1), LumoraLib::kDvSystemUnknown);
    EXPECT_EQ(list.SystemOf(2), LumoraLib::kDvSystem525);
    EXPECT_EQ(list.SystemOf(3), LumoraLib::kDvSystemUnknown);
}

TEST(EventCollection, ErrorTextIsCopied) {
    EventFeed feed;
    feed.StartFile();
    char text[] = "3 \"F\"\t\t";
    EventDesc withText;
    withText.errors = text;
    feed.Frame(withText);
    EventDesc emptyText;
    emptyText.errors = "";
    feed.Frame(emptyText);
    feed.Frame(EventDesc{});
    std::memset(text, 'x', sizeof text - 1);  // the parser's buffer is reused after the call

    const auto& list = feed.Collector.Current;
    ASSERT_EQ(list.size(), 3u);
    ASSERT_NE(list[0].Errors, nullptr);
    EXPECT_STREQ(list[0].Errors, "3 \"F\"\t\t");
    EXPECT_NE(list[0].Errors, text);
    ASSERT_NE(list[1].Errors, nullptr);
    EXPECT_STREQ(list[1].Errors, "");
    EXPECT_EQ(list[2].Errors, nullptr);
    EXPECT_EQ(list[0].Level, 10);

    feed.Collector.ClearEvents();
    EXPECT_TRUE(feed.Collector.Current.empty());
}

TEST(EventCollection, LongListsKeepEveryRecordAndText) {
    // Past one block of records and of texts, and a text longer than a text block:
    // every record and every text stays where it was stored.
    Quillon::FileEventList list;
    const std::string longText(100000, 'e');
    std::vector<std::string> texts;
    for (int i = 0; i < 10000; ++i) texts.push_back(std::to_string(i) + "\t" + std::string(i % 40, 'x'));
    for (int i = 0; i < 10000; ++i) {
        LumoraLib::DvFrameEvent e;
        e.TimeCode = static_cast<uint32_t>(i);
        e.Errors = i % 3 == 0 ? nullptr : i == 5000 ? longText.c_str() : texts[static_cast<size_t>(i)].c_str();
        list.push_back(e);
    }
    ASSERT_EQ(list.size(), 10000u);
    for (size_t i = 0; i < list.size(); ++i) {
        ASSERT_EQ(list[i].TimeCode, i);
        if (i % 3 == 0) {
            EXPECT_EQ(list[i].Errors, nullptr);
        } else {
            ASSERT_NE(list[i].Errors, nullptr);
            EXPECT_STREQ(list[i].Errors, i == 5000 ? longText.c_str() : texts[i].c_str());
        }
    }
}
