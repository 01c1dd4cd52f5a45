// DVB subtitle streams fed as PES data fields built here (ffmpeg encodes DVB subtitles only
// from bitmap subtitles, which it cannot make from text): sync on the data field header, page
// and region composition, the fill after a number of data fields, and the per-region fields.
#include <array>
#include <cstdio>
#include <string>

#include "parsers/captions/file_dvb_subtitle.h"
#include "tests/parsers/captions/caption_test_support.h"

using namespace CaptionTest;

namespace {

Bytes Segment(uint8_t type, uint16_t page, const Bytes& data) {
    Bytes b = {0x0F, type, static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page),
               static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes PageComposition(std::initializer_list<std::array<uint16_t, 3>> regions) {
    Bytes d = {5, 0x04};
    for (const auto& r : regions) {
        d.insert(d.end(), {static_cast<uint8_t>(r[0]), 0, static_cast<uint8_t>(r[1] >> 8), static_cast<uint8_t>(r[1]),
                           static_cast<uint8_t>(r[2] >> 8), static_cast<uint8_t>(r[2])});
    }
    return Segment(0x10, 1, d);
}

// A region with one character object (type 1, with its two pixel codes).
Bytes RegionComposition(uint8_t id, uint16_t width, uint16_t height, uint8_t depth) {
    Bytes d = {id, 0x00, static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), static_cast<uint8_t>(height >> 8),
               static_cast<uint8_t>(height), static_cast<uint8_t>(0x20 | depth << 2), 0, 0, 0,
               0, 1, 0x40, 0x10, 0x00, 0x20, 1, 2};
    return Segment(0x11, 1, d);
}

Bytes DataField(const Bytes& segments, uint8_t streamId = 0) {
    Bytes b = {0x20, streamId};
    b.insert(b.end(), segments.begin(), segments.end());
    b.push_back(0xFF);
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The parser reads the library's ParseSpeed when it is made: it is set around the making.
struct SpeedSet {
    explicit SpeedSet(float speed) {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(speed);
    }
};

struct Stream : SpeedSet, Fed<File_DvbSubtitle> {
    explicit Stream(float speed) : SpeedSet(speed) {
        P.ParseSpeedSetting = speed;
        LibraryConfig::Instance().SetParseSpeed(1.0f);
    }
};

}  // namespace

TEST(DvbSubtitle, RegionsAndFill) {
    const Bytes first = DataField(Join({PageComposition({{1, 10, 400}, {2, 20, 500}}), RegionComposition(1, 720, 80, 2),
                                        RegionComposition(3, 100, 50, 3), Segment(0x12, 1, Bytes(10, 0)),
                                        Segment(0x14, 1, Bytes(5, 0)), Segment(0x80, 1, {})}));
    const Bytes later = DataField(Segment(0x80, 1, {}));
    struct Case {
        float speed;
        int fieldsToFill;
    };
    for (const Case c : {Case{0.5f, 33}, Case{0.2f, 3}}) {
        SCOPED_TRACE(c.speed);
        Stream s(c.speed);
        s.Feed(Bytes{0x20, 0x01, 0x0F, 0x55});  // subtitle_stream_id 1: not a sync point
        EXPECT_FALSE(s.P.StatusBits[IsAccepted]);
        s.Feed(first);
        EXPECT_TRUE(s.P.StatusBits[IsAccepted]);
        for (int i = 1; i < c.fieldsToFill; ++i) {
            EXPECT_FALSE(s.P.StatusBits[IsFilled]) << i;
            s.Feed(later);
        }
        EXPECT_TRUE(s.P.StatusBits[IsFilled]);
        EXPECT_TRUE(s.P.StatusBits[IsFinished]);
        EXPECT_EQ(s.Field(Stream_Text, 0, "Format"), "DVB Subtitle");
        EXPECT_EQ(s.Field(Stream_Text, 0, "region_id"), "1 / 2 / 3");
        EXPECT_EQ(s.Field(Stream_Text, 0, "region_horizontal_address"), "10 / 20");
        EXPECT_EQ(s.Field(Stream_Text, 0, "region_width"), "720 / 100");
        EXPECT_EQ(s.Field(Stream_Text, 0, "region_depth"), "4 / 8");
    }
}

TEST(DvbSubtitle, RegionMapIsBounded) {
    Stream s(0.2f);
    for (int field = 0; field < 8; ++field) {
        Bytes segments;
        for (int k = 0; k < 200; ++k) {
            const Bytes p = Segment(0x10, static_cast<uint16_t>(field * 200 + k), {5, 0x04, 1, 0, 0, 1, 0, 2});
            segments.insert(segments.end(), p.begin(), p.end());
        }
        s.Feed(DataField(segments));
    }
    EXPECT_LE(s.P.RegionCount, File_DvbSubtitle::kMaxRegions);
    EXPECT_EQ(s.P.RegionCount, 600u);  // three data fields before the fill, none after it
}
