// Event codes and the byte layout of the general event records.
#include "engine/events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using LumoraLib::EventHeaderCode;
using WoxLib::WideText;

namespace {

// Copies the whole object representation, padding included, so the tests check the layout by byte
// offset and not through member names. memcpy needs Record to be trivially copyable.
template <typename Record>
std::vector<uint8_t> BytesOf(const Record& record) {
    std::vector<uint8_t> bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

// Builds the expected bytes with shifts, lowest byte first, so the result does not depend on the
// host's byte order. LittleEndian(0x00700200, 4) gives 00 02 70 00. Width must stay at or below 8,
// because shifting a 64-bit value by 64 or more is undefined.
std::vector<uint8_t> LittleEndian(uint64_t value, size_t width) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

// Does no range check: offset + width must not exceed bytes.size(). The tests therefore assert the
// record size before they cut fields out of it.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + width);
}

}  // namespace

TEST(EventHeaderCodeTest, CodesSplitIntoParserEventAndVersion) {
    struct Case {
        uint32_t code;
        uint8_t parser;
        uint16_t event;
        uint8_t version;
    };
    // The parser takes the top 8 bits, the event the middle 16 and the version the low 8, so
    // 0x12345678 splits into 0x12, 0x3456 and 0x78. The all-ones row shows that no field picks up
    // bits from its neighbour.
    const Case cases[] = {
        {EventHeaderCode::TextMessage, 0, 0x0F00, 0},
        {EventHeaderCode::ParseStart, 0, 0x7001, 0},
        {EventHeaderCode::ParseEnd, 0, 0x7002, 0},
        {EventHeaderCode::FormatAccepted, 0, 0x7003, 0},
        {EventHeaderCode::OffsetChanged, 0, 0x7005, 0},
        {EventHeaderCode::Picture, 0, 0x7801, 0},
        {EventHeaderCode::DvFrame, 3, 0xB001, 0},
        {0xFFFFFFFFu, 0xFF, 0xFFFF, 0xFF},
        {0x12345678u, 0x12, 0x3456, 0x78},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(EventHeaderCode::ParserId(c.code), c.parser);
        EXPECT_EQ(EventHeaderCode::EventId(c.code), c.event);
        EXPECT_EQ(EventHeaderCode::Version(c.code), c.version);
        // Make must be the exact inverse of the three readers, so the parts are put together again
        // and compared with the whole code.
        EXPECT_EQ(EventHeaderCode::Make(c.parser, c.event, c.version), c.code);
    }
}

TEST(EventRecordTest, ValueEventLayout) {
    const auto bytes = BytesOf(LumoraLib::MakeValueEvent(EventHeaderCode::ParseEnd, 0x0102030405060708ull));
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(Slice(bytes, 0, 4), LittleEndian(0x00700200, 4));
    EXPECT_EQ(Slice(bytes, 4, 4), LittleEndian(0, 4));  // reserved, left zero
    EXPECT_EQ(Slice(bytes, 8, 8), LittleEndian(0x0102030405060708ull, 8));

    const auto none = BytesOf(LumoraLib::MakeValueEvent(EventHeaderCode::ParseStart, LumoraLib::kEventValueNone));
    // The "no value" marker has all 64 bits set, so it cannot be confused with a real value of
    // zero.
    EXPECT_EQ(Slice(none, 8, 8), std::vector<uint8_t>(8, 0xFF));
}

TEST(EventRecordTest, TextMessageLayout) {
    static const char16_t text[] = u"Libcurl support is disabled due to compilation options";
    const auto record = LumoraLib::MakeTextMessageEvent(text);
    const auto bytes = BytesOf(record);
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(Slice(bytes, 0, 4), LittleEndian(0x000F0000, 4));
    EXPECT_EQ(bytes[4], 0xC0);
    EXPECT_EQ(bytes[5], 0xFF);
    EXPECT_EQ(Slice(bytes, 8, 4), LittleEndian(0, 4));
    // The record holds the address of the text, not its characters, so the text has to outlive any
    // use of the record. The comparison takes 8 bytes, which presumes 64-bit pointers.
    EXPECT_EQ(Slice(bytes, 16, 8), LittleEndian(reinterpret_cast<uintptr_t>(text), 8));
}

// The label travels in bytes 4-18; byte 19 terminates it whatever its length.
TEST(EventRecordTest, FormatAcceptedLabelIsCutAndTerminated) {
    struct Case {
        WideText label;
        std::vector<uint8_t> expected;  // bytes 4..19
    };
    // Builds the full 16-byte field, zero filled. The text may hold at most 16 bytes, since memcpy
    // writes strlen(s) bytes into it.
    auto padded = [](const char* s) {
        std::vector<uint8_t> v(16, 0);
        std::memcpy(v.data(), s, std::strlen(s));
        return v;
    };
    const Case cases[] = {
        {u"", padded("")},
        {u"Dv", padded("Dv")},
        {u"MXF", padded("MXF")},
        {u"ABCDEFGHIJKLMNO", padded("ABCDEFGHIJKLMNO")},        // 15: exactly fits
        {u"ABCDEFGHIJKLMNOPQRST", padded("ABCDEFGHIJKLMNO")},   // 20: cut to 15
        {u"\u00C9t\u00E9", padded("\xC3\x89t\xC3\xA9")},          // local code page bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.EncodeUtf8());
        const auto bytes = BytesOf(LumoraLib::MakeFormatAcceptedEvent(c.label));
        // Four code bytes plus the 16-byte label field; the slices below rely on this size.
        ASSERT_EQ(bytes.size(), 20u);
        EXPECT_EQ(Slice(bytes, 0, 4), LittleEndian(0x00700300, 4));
        EXPECT_EQ(Slice(bytes, 4, 16), c.expected);
    }
}
