// Ancillary data elements of MXF (SMPTE 436M): their caption distribution packets become Text
// streams, also when no video tells the frame rate.
#include "tests/parsers/captions/caption_test_support.h"
#include "tests/fixtures/mpegv_writer.h"
#include "tests/parsers/mxf/mxf_test_support.h"

using namespace MxfTest;

namespace {

using Bytes = std::vector<uint8_t>;

void Klv(Bytes& out, const Bytes& key, const Bytes& value) {
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0x83);
    out.push_back(static_cast<uint8_t>(value.size() >> 16));
    out.push_back(static_cast<uint8_t>(value.size() >> 8));
    out.push_back(static_cast<uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

// One ANC frame element (SMPTE 436M) of these packets' payloads.
Bytes AncElement(const std::vector<Bytes>& packets) {
    Bytes element = {static_cast<uint8_t>(packets.size() >> 8), static_cast<uint8_t>(packets.size())};
    for (const Bytes& payload : packets) {
        const uint32_t padded = static_cast<uint32_t>((payload.size() + 3) / 4 * 4);
        element.insert(element.end(), {0x00, 0x09, 0x01, 0x04});  // line 9, frame, 8-bit luma
        element.push_back(static_cast<uint8_t>(payload.size() >> 8));
        element.push_back(static_cast<uint8_t>(payload.size()));
        element.insert(element.end(), {0, 0, 0, 1});
        element.insert(element.end(), {static_cast<uint8_t>(padded >> 24), static_cast<uint8_t>(padded >> 16),
                                       static_cast<uint8_t>(padded >> 8), static_cast<uint8_t>(padded)});
        element.insert(element.end(), payload.begin(), payload.end());
        element.resize(element.size() + (padded - payload.size()), 0);
    }
    return element;
}

const Bytes kAncKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x02, 0x01};
// A frame-wrapped MPEG video element (generic container picture item, element type 05).
const Bytes kMpegVideoKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x01};

// A header partition without metadata, then one ANC frame element per packet list, each
// after the picture element of its frame when pictures are given.
Bytes AncOnlyMxf(const std::vector<std::vector<Bytes>>& frames, const std::vector<Bytes>& pictures = {}) {
    Bytes out;
    Bytes partition = {0, 1, 0, 3, 0, 0, 0, 1};
    partition.resize(8 + 8 * 5 + 4 + 8 + 4, 0);
    const Bytes op1a = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00};
    partition.insert(partition.end(), op1a.begin(), op1a.end());
    partition.insert(partition.end(), {0, 0, 0, 0, 0, 0, 0, 16});
    Klv(out, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00}, partition);
    for (size_t k = 0; k < frames.size(); ++k) {
        if (k < pictures.size()) Klv(out, kMpegVideoKey, pictures[k]);
        Klv(out, kAncKey, AncElement(frames[k]));
    }
    return out;
}

// An MPEG-2 stream cut before each picture header: one element per picture.
std::vector<Bytes> PictureElements(const Bytes& stream) {
    std::vector<size_t> starts;
    for (size_t k = 0; k + 3 < stream.size(); ++k) {
        if (stream[k] == 0 && stream[k + 1] == 0 && stream[k + 2] == 1 && stream[k + 3] == 0) starts.push_back(k);
    }
    std::vector<Bytes> out;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t from = k == 0 ? 0 : starts[k], to = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        out.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(from), stream.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return out;
}

}  // namespace

TEST(MxfAncillary, CaptionPacketsWithoutAVideoRateAreDescribed) {
    using namespace CaptionTest;
    std::vector<std::vector<Bytes>> frames;
    for (const auto& pair : OpeningPairs()) {
        // Each frame also carries an AFD packet, read over by the caption road.
        frames.push_back({AncPacket(0x41, 0x05, {0x08, 0, 0, 0, 0, 0, 0, 0}), AncPacket(0x61, 0x01, Cdp({{0, pair.first, pair.second}}))});
    }
    frames.push_back({AncPacket(0x61, 0x01, Cdp(Dtvcc(DtvccPacket(ServiceBlock(1, WindowWithText("ok"))))))});
    Folder folder("anc");
    const std::string path = folder.Write("anc.mxf", AncOnlyMxf(frames));
    const Description d = Describe(path);
    EXPECT_EQ(Get(d, "General 0 Format"), "MXF") << Dump(d);
    EXPECT_EQ(Get(d, "Text 0 Format"), "EIA-608") << Dump(d);
    EXPECT_EQ(Get(d, "Text 0 MuxingMode"), "Ancillary data / CDP");
    EXPECT_EQ(Get(d, "Text 1 Format"), "EIA-708");
    EXPECT_EQ(Get(d, "Text 1 MuxingMode"), "Ancillary data / CDP");
}

// MPEG-2 video and ancillary data of one file share one ancillary-data parser: the AFD of the
// ANC packets reaches the video stream, and their captions are still described.
TEST(MxfAncillary, MpegVideoAndAncillaryDataShareOneParser) {
    using namespace CaptionTest;
    const std::vector<Bytes> pictures = PictureElements(QuillonFixtures::MpegvSmallStream({}, 2));
    ASSERT_EQ(pictures.size(), 8u);
    const auto pairs = OpeningPairs();
    std::vector<std::vector<Bytes>> frames;
    for (size_t k = 0; k < pictures.size(); ++k) {
        const auto& pair = pairs[k % pairs.size()];
        frames.push_back({AncPacket(0x41, 0x05, {0x44, 0, 0, 0, 0, 0, 0, 0}), AncPacket(0x61, 0x01, Cdp({{0, pair.first, pair.second}}))});
    }
    Folder folder("anc_mpeg2");
    const std::string path = folder.Write("mpeg2_anc.mxf", AncOnlyMxf(frames, pictures));
    const Description d = Describe(path);
    EXPECT_EQ(Get(d, "Video 0 Format"), "MPEG Video") << Dump(d);
    EXPECT_EQ(Get(d, "Video 0 ActiveFormatDescription"), "8") << Dump(d);
    EXPECT_EQ(Get(d, "Video 0 ActiveFormatDescription_MuxingMode"), "SMPTE ST 2016-3");
    EXPECT_EQ(Get(d, "Text 0 Format"), "EIA-608") << Dump(d);
    EXPECT_EQ(Get(d, "Text 0 MuxingMode"), "Ancillary data / CDP");
}
