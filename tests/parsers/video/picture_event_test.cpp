/*
 * Checks how a picture event record is laid out, who receives it and how codec numbers become
 * picture types. One record is built by MakePictureEvent and read back as raw bytes, then another
 * is delivered through a FileConfig whose callback copies it into a shared list. That list
 * outlives a single test, so it has to be cleared before deliveries are counted. The last test
 * needs no record and walks two tables of codes, where 0xFF is the result for codes without a
 * picture type.
 */
#include "parsers/video/picture_event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/file_config.h"

namespace LumoraLib {
namespace {

std::vector<std::vector<uint8_t>> g_received;

void Receive(const uint8_t* record, uint64_t size, uint64_t userHandle) {
    EXPECT_EQ(userHandle, 77u);
    g_received.emplace_back(record, record + size);
}

TEST(PictureEvent, RecordCarriesTheSendersStateAtTheFixedOffsets) {
    File__Analyze::StreamIdPathRecord path;
    path.Count = 2;
    path.Ids[0] = 0x100;
    path.Widths[0] = 2;
    path.ParserIds[1] = PictureEventParserId::Avc;
    FrameTiming timing;
    timing.PresentationTime = 40000000;
    const PictureEvent event = MakePictureEvent(1234, timing, path, 5, 10, 99, PictureEventType::Bidirectional);

    const auto* bytes = reinterpret_cast<const uint8_t*>(&event);
    uint32_t code;
    std::memcpy(&code, bytes, 4);
    EXPECT_EQ(code, 0x00780100u);
    uint64_t values[15];
    // Word k starts at byte 8 * k; word 0 is left out because it begins with the 4-byte code
    // checked above.
    for (int k = 1; k < 15; ++k) std::memcpy(&values[k], bytes + 8 * k, 8);
    EXPECT_EQ(values[1], 1234u);
    EXPECT_EQ(values[2], FrameTiming::kNoValue);  // no clock time known
    EXPECT_EQ(values[3], 40000000u);
    EXPECT_EQ(values[6], 2u);
    EXPECT_EQ(event.StreamIds, path.Ids);
    EXPECT_EQ(event.StreamParserIds[1], 0x81);
    EXPECT_EQ(values[10], 5u);
    EXPECT_EQ(values[11], 10u);
    EXPECT_EQ(values[12], 99u);
    // Byte 104 is the first of word 13 (8 * 13), so the type is compared as a single byte.
    EXPECT_EQ(bytes[104], 2);
    EXPECT_EQ(values[14], 0u);
}

TEST(PictureEvent, DeliveredOnlyToARegisteredReceiver) {
    FileConfig config;
    File__Analyze::StreamIdPathRecord path;
    const PictureEvent event = MakePictureEvent(0, FrameTiming(), path, 0, 0, 0, 0);
    g_received.clear();
    DeliverPictureEvent(&config, event);
    DeliverPictureEvent(nullptr, event);
    EXPECT_TRUE(g_received.empty());
    config.SetEventCallback(&Receive, 77);
    DeliverPictureEvent(&config, event);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].size(), 120u);
}

TEST(PictureEvent, CodingTypesOfTheWriters) {
    const struct { uint64_t avc; uint8_t type; } avc[] = {
        {0, 1}, {3, 1}, {5, 1}, {8, 1}, {1, 2}, {6, 2}, {2, 0}, {4, 0}, {7, 0}, {9, 0}, {10, 0xFF}, {12, 0xFF}};
    for (const auto& c : avc) EXPECT_EQ(AvcSliceTypeToPictureType(c.avc), c.type) << c.avc;
    const struct { uint64_t mpegv; uint8_t type; } mpegv[] = {{1, 0}, {2, 1}, {3, 2}, {4, 0xFF}, {0, 0xFF}};
    for (const auto& c : mpegv) EXPECT_EQ(MpegvPictureCodingTypeToPictureType(c.mpegv), c.type) << c.mpegv;
}

}  // namespace
}  // namespace LumoraLib
