// Captions in the ancillary data of GXF (RIFF 'rcrd' forms of 10-bit packets with checksums)
// and LXF (the ancillary block of each video packet, packets behind the ancillary data flag).
#include "parsers/mxf/file_gxf.h"
#include "parsers/mxf/file_lxf.h"
#include "tests/fixtures/gxf_writer.h"
#include "tests/fixtures/lxf_writer.h"
#include "tests/parsers/captions/caption_test_support.h"
#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;
using namespace QuillonFixtures;
using CaptionTest::Bytes;
using CaptionTest::operator+;

namespace {

// Caption distribution packets opening CC1 and DTVCC service 1, one per frame.
std::vector<Bytes> CaptionPackets() {
    using namespace CaptionTest;
    std::vector<Bytes> packets;
    for (const auto& pair : OpeningPairs()) packets.push_back(Cdp({{0, pair.first, pair.second}}));
    packets.push_back(Cdp(Dtvcc(DtvccPacket(ServiceBlock(1, WindowWithText("ok"))))));
    return packets;
}

void Chunk(Bytes& out, const char* id, const Bytes& body) {
    out.insert(out.end(), id, id + 4);
    const uint32_t size = static_cast<uint32_t>(body.size());
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(size >> (8 * k)));
    out.insert(out.end(), body.begin(), body.end());
    if (size % 2) out.push_back(0);
}

Bytes List(const char* type, const Bytes& body, const char* id = "LIST") {
    Bytes inner(type, type + 4);
    inner.insert(inner.end(), body.begin(), body.end());
    Bytes out;
    Chunk(out, id, inner);
    return out;
}

// One GXF ancillary media packet: a RIFF 'rcrd' form holding one field with one packet in the
// 10-bit form (each value in two bytes) with its checksum.
Bytes RcrdForm(const Bytes& cdp) {
    Bytes ten = {0x61, 0x02, 0x01, 0x02, static_cast<uint8_t>(cdp.size()), 0x02};
    for (uint8_t b : cdp) ten.insert(ten.end(), {b, 0x00});
    ten.insert(ten.end(), {0x00, 0x02});
    Bytes anc;
    Chunk(anc, "pos ", Bytes(12, 0));
    Chunk(anc, "pyld", ten);
    Bytes field = List("anc ", anc);
    Chunk(field, "finf", Bytes(4, 0));
    Bytes desc;
    Chunk(desc, "desc", {1, 0, 0, 0});
    return List("rcrd", desc + List("fld ", field), "RIFF");
}

}  // namespace

TEST(GxfCaptions, AncillaryTrackCaptionsBecomeTextStreams) {
    GxfMaterialDesc material;
    material.name = "clip";
    GxfTrackDesc anc;
    anc.mediaType = 21;
    anc.trackId = 3;
    anc.name = "clip.ANC";
    material.tracks.push_back(anc);
    std::vector<GxfMediaDesc> media;
    uint32_t field = 0;
    for (const Bytes& cdp : CaptionPackets()) media.push_back({21, 3, field += 2, RcrdForm(cdp)});
    auto run = ParseBytes<File_Gxf>(MakeGxfFile(material, media));
    ASSERT_TRUE(run->Accepted());
    ASSERT_EQ(run->Desc.Count(Stream_Text), 2u) << run->Desc.Text();
    EXPECT_EQ(run->Desc.Get(Stream_Text, 0, "ID"), "3-CC1");
    EXPECT_EQ(run->Desc.Get(Stream_Text, 0, "MuxingMode"), "Ancillary data / CDP");
    EXPECT_EQ(run->Desc.Get(Stream_Text, 1, "ID"), "3-1");
    EXPECT_EQ(run->Desc.Get(Stream_Text, 1, "Format"), "EIA-708");
}

TEST(LxfCaptions, AncillaryBlockCaptionsBecomeTextStreams) {
    LxfWriter writer;
    writer.AddHeader("enc", u"", u"");
    uint64_t t = 0;
    for (const Bytes& cdp : CaptionPackets()) {
        LxfVideoDesc v;
        v.timeStamp = t;
        t += 28800;
        v.frame.assign(100, 0x11);
        // Three bytes before the packets, garbage, then the packet behind its flag.
        v.ancillary = {0, 0, 0, 0x55};
        const Bytes packet = CaptionTest::AncPacket(0x61, 0x01, cdp, true, true);
        v.ancillary.insert(v.ancillary.end(), packet.begin(), packet.end());
        writer.AddVideo(v);
    }
    auto run = ParseBytes<File_Lxf>(writer.Bytes());
    ASSERT_TRUE(run->Accepted());
    ASSERT_EQ(run->Desc.Count(Stream_Text), 2u) << run->Desc.Text();
    EXPECT_EQ(run->Desc.Get(Stream_Text, 0, "Format"), "EIA-608");
    EXPECT_EQ(run->Desc.Get(Stream_Text, 0, "MuxingMode"), "Ancillary data / CDP");
    EXPECT_EQ(run->Desc.Get(Stream_Text, 1, "Format"), "EIA-708");
}
