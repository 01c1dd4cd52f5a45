// Ogg forms no tool here writes, hand-built: skeleton streams, OGM video and audio headers (an
// MPEG-audio stream among them), unknown streams, granule positions of -1, Xiph-laced and
// length-prefixed packets of other containers, and input without any page.
#include <gtest/gtest.h>

#include "parsers/containers/file_ogg.h"
#include "tests/fixtures/ogg_writer.h"
#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;
using namespace QuillonFixtures;

namespace {

void Append(OggBytes& out, const OggBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

OggBytes SkeletonHead() {
    OggBytes p = {'f', 'i', 's', 'h', 'e', 'a', 'd', 0, 3, 0, 0, 0};
    p.resize(64, 0);
    return p;
}

// One silent MPEG-1 layer III frame (128 kb/s, 44.1 kHz): 417 bytes.
OggBytes Mp3Frame() {
    OggBytes f = {0xFF, 0xFB, 0x90, 0x00};
    f.resize(417, 0);
    return f;
}

// A Theora identification header of version 3.2.1 (granule positions count frames from 1),
// 320 x 240 at 25 fps, key-frame granule shift 6.
OggBytes TheoraIdentification() {
    OggBytes p = {0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2, 1, 0, 20, 0, 15, 0, 1, 0x40, 0, 0, 0xF0, 0, 0};
    for (uint8_t b : {0, 0, 0, 25, 0, 0, 0, 1}) p.push_back(b);  // frame rate 25 / 1
    for (uint8_t b : {0, 0, 1, 0, 0, 1, 0, 0, 0, 0}) p.push_back(b);  // aspect, colour space, bit rate
    p.push_back(0x00);  // quality (6 bits), shift's top 2 bits
    p.push_back(0xC0);  // shift's low 3 bits (6 = 00110), pixel format, reserved
    return p;
}

std::string Field(File__Analyze& parser, StreamKind kind, size_t pos, const char* name) {
    return U8(parser.GetFieldByName(kind, pos, name));
}

}  // namespace

TEST(OggFixture, SkeletonOgmAndUnknownStreams) {
    OggBytes file;
    uint32_t seq = 0;
    Append(file, MakeOggPage({1234, 2, 0, {SkeletonHead()}}, seq++));
    Append(file, MakeOggPage({20, 2, 0, {MakeOgmVideoHeader("DIV3", 400000, 640, 480)}}, seq++));
    Append(file, MakeOggPage({30, 2, 0, {MakeOgmAudioHeader("0055", 44100, 5, 16000)}}, seq++));
    Append(file, MakeOggPage({40, 2, 0, {OggBytes{'?', '?', '?', '?', '?', '?', '?', '?', 1, 2}}}, seq++));
    for (int k = 1; k <= 20; ++k) {
        OggBytes data = {0x08};  // a data packet: type 0 with bit 3 for keyframes
        Append(data, Mp3Frame());
        Append(file, MakeOggPage({30, 0, static_cast<uint64_t>(k) * 1152, {data}}, seq++));
        Append(file, MakeOggPage({20, 0, static_cast<uint64_t>(k), {OggBytes{0x08, 0, 0, 0}}}, seq++));
    }
    // The last audio page has no packet end: its granule -1 is no position.
    Append(file, MakeOggPage({30, 4, ~0ull, {OggBytes{0x08, 1, 2, 3}}}, seq++));
    const auto run = ParseBytes<File_Ogg>(file);
    const Description& d = run->Desc;
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(d.General("Format"), "OGG");
    ASSERT_EQ(d.Count(Stream_Video), 1u);
    ASSERT_EQ(d.Count(Stream_Audio), 1u);
    EXPECT_EQ(d.Video("FrameRate"), "25.000");
    EXPECT_EQ(d.Video("Width"), "640");
    EXPECT_EQ(d.Video("Codec"), "DIV3");
    EXPECT_EQ(d.Video("ID"), "20");
    EXPECT_EQ(d.Audio("CodecID"), "55");
    EXPECT_EQ(d.Audio("Channel(s)"), "2");  // the MPEG-audio frames say stereo
    EXPECT_EQ(d.Audio("SamplingRate"), "44100");
    EXPECT_EQ(d.Audio("Format"), "MPEG Audio");  // described by the MPEG-audio parser
    EXPECT_EQ(d.Audio("ID"), "30");
    EXPECT_EQ(d.Audio("Duration"), "522");  // 20 x 1152 samples at 44.1 kHz
    EXPECT_EQ(d.General("InternetMediaType"), "");
    // The skeleton and the unknown stream give their serial numbers to the General stream.
    const std::string ids = d.General("ID");
    EXPECT_EQ(ids.substr(0, 2), "40");
    EXPECT_EQ(ids.substr(ids.size() - 4), "1234");
    EXPECT_EQ(Field(*run->Instance, Stream_General, 0, "ID/String"), "1234 (0x4D2)");
}

// A Theora stream cut from a longer one starts at the frame its first page of frames says, not
// at frame 0: a key frame spanning two pages (its second piece starts like a header packet),
// then frames up to the 40th, from the 31st: 10 frames, 400 ms at 25 fps. Positions that
// cannot be (more frames on the first page than its position counts) count from 0.
TEST(OggFixture, TheoraCutFromALongerStream) {
    auto granule = [](uint64_t key, uint64_t since) { return (key << 6) | since; };
    const struct {
        const char* what;
        uint64_t firstPageGranule;
        const char* duration;
        const char* frames;
    } cases[] = {
        {"cut at frame 31", granule(31, 2), "400", "10"},
        {"from the start", granule(1, 2), "1600", "40"},
        {"first page counts too few frames", granule(0, 2), "1600", "40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OggBytes file;
        uint32_t seq = 0;
        Append(file, MakeOggPage({7, 2, 0, {TheoraIdentification()}}, seq++));
        OggBytes comment = {0x81, 't', 'h', 'e', 'o', 'r', 'a', 0, 0, 0, 0, 0, 0, 0, 0};
        OggBytes setup = {0x82, 't', 'h', 'e', 'o', 'r', 'a', 0, 0, 0, 0};
        Append(file, MakeOggPage({7, 0, 0, {comment, setup}}, seq++));
        OggBytes keyHead(510, 0x11), keyTail(40, 0x22);
        keyHead[0] = 0x40;  // a key frame
        keyTail[0] = 0x80;  // inside the frame: no header packet
        Append(file, MakeOggPage({7, 0, ~0ull, {keyHead}, true}, seq++));
        Append(file, MakeOggPage({7, 1, c.firstPageGranule, {keyTail, OggBytes{0x00, 1}, OggBytes{}}}, seq++));
        const uint64_t last = c.firstPageGranule == granule(31, 2) ? granule(31, 9) : granule(1, 39);
        std::vector<OggBytes> frames(7, OggBytes{0x00, 2});
        Append(file, MakeOggPage({7, 4, last, frames}, seq++));
        const auto run = ParseBytes<File_Ogg>(file);
        ASSERT_TRUE(run->Accepted());
        const Description& d = run->Desc;
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        EXPECT_EQ(d.Video("Format"), "Theora");
        EXPECT_EQ(d.Video("Duration"), c.duration);
        EXPECT_EQ(d.Video("FrameCount"), c.frames);
    }
}

// A time unit of 0 gives no frame rate (instead of a division by zero); 5 channels of an OGM
// audio header are reported as 6.
TEST(OggFixture, OgmHeaderEdgeValues) {
    OggBytes file = MakeOggPage({7, 2, 0, {MakeOgmVideoHeader("XVID", 0, 320, 240)}});
    Append(file, MakeOggPage({8, 2, 0, {MakeOgmAudioHeader("0001", 48000, 5, 480000)}}, 1));
    Append(file, MakeOggPage({7, 4, 1, {OggBytes{0x08, 0}}}, 2));
    Append(file, MakeOggPage({8, 4, 96000, {OggBytes{0x08, 0}}}, 3));
    const auto run = ParseBytes<File_Ogg>(file);
    ASSERT_EQ(run->Desc.Count(Stream_Video), 1u);
    EXPECT_EQ(run->Desc.Video("FrameRate"), "");
    EXPECT_EQ(run->Desc.Video("Width"), "320");
    ASSERT_EQ(run->Desc.Count(Stream_Audio), 1u);
    EXPECT_EQ(run->Desc.Audio("Channel(s)"), "6");
    EXPECT_EQ(run->Desc.Audio("BitRate"), "3840000");
    EXPECT_EQ(run->Desc.Audio("Duration"), "2000");
}

// Other containers hand over Vorbis headers Xiph-laced (count 2, laces 30 and 200) or as
// 16-bit length-prefixed packets.
TEST(OggFixture, XiphLacedAndSizedPackets) {
    OggBytes id = {0x01, 'v', 'o', 'r', 'b', 'i', 's'};
    id.resize(30, 0);
    OggBytes comment = {0x03, 'v', 'o', 'r', 'b', 'i', 's'};
    comment.resize(200, 0);
    OggBytes setup = {0x05, 'v', 'o', 'r', 'b', 'i', 's'};
    setup.resize(50, 0);
    {
        OggBytes laced = {2, 30, 200};
        Append(laced, id);
        Append(laced, comment);
        Append(laced, setup);
        File_Ogg parser;
        parser.XiphLacing = true;
        parser.NeedsSync = false;
        FileConfig config;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        parser.StartInput(laced.size());
        parser.FeedBuffer(laced.data(), laced.size());
        parser.FinalizeInput();
        EXPECT_EQ(Field(parser, Stream_Audio, 0, "Format"), "Vorbis");
        EXPECT_EQ(parser.ChunkSizes, (std::vector<uint64_t>{30, 200, 50}));
    }
    {
        OggBytes sized;
        for (const OggBytes* p : {&id, &comment, &setup}) {
            sized.push_back(static_cast<uint8_t>(p->size() >> 8));
            sized.push_back(static_cast<uint8_t>(p->size()));
            Append(sized, *p);
        }
        File_Ogg parser;
        parser.SizedBlocks = true;
        parser.NeedsSync = false;
        FileConfig config;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        parser.StartInput(sized.size());
        parser.FeedBuffer(sized.data(), sized.size());
        parser.FinalizeInput();
        EXPECT_EQ(Field(parser, Stream_Audio, 0, "Format"), "Vorbis");
    }
}

TEST(OggFixture, DamagedInput) {
    // No page in the first 64 KiB: not Ogg.
    OggBytes noise(70000, 0x4F);
    EXPECT_FALSE(ParseBytes<File_Ogg>(noise)->Accepted());
    // Pages with lacing values claiming more than the file holds, and garbage between pages.
    OggBytes file = MakeOggPage({5, 2, 0, {OggBytes{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0, 0}}});
    OggBytes cut = MakeOggPage({5, 0, 48000, {OggBytes(600, 1)}}, 1);
    Append(file, MakeOggPage({5, 0, 960, {OggBytes(40, 1)}}, 1));
    Append(file, OggBytes(17, 0xAA));
    Append(file, OggBytes(cut.begin(), cut.begin() + 100));
    for (const auto& chunks : {std::vector<size_t>{}, RandomChunks(3, 50)}) {
        const auto run = ParseBytes<File_Ogg>(file, chunks);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Desc.Audio("Format"), "Opus");
        EXPECT_EQ(run->Desc.Audio("Duration"), "20");
    }
}

// Bytes right after the first page: the page whose checksum holds is read (its stream is
// found), one whose checksum is not set is not taken for a page, as nothing confirms it.
TEST(OggFixture, FirstPageBeforeJunk) {
    const OggBytes head = MakeOggPage({5, 2, 0, {OggBytes{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0, 0, 0x80, 0xBB, 0, 0, 0, 0, 0}}});
    const OggBytes tags = MakeOggPage({5, 0, 0, {OggBytes{'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 0, 0, 0, 0, 0, 0, 0, 0}}}, 1);
    const OggBytes audio = MakeOggPage({5, 4, 960, {OggBytes(40, 1)}}, 2);
    for (bool checksum : {true, false}) {
        SCOPED_TRACE(checksum ? "checksum set" : "no checksum");
        OggBytes file = checksum ? WithOggPageCrc(head) : head;
        Append(file, OggBytes{0, 'j', 'u', 'n', 'k', 1, 2, 3, 4, 5});
        Append(file, tags);
        Append(file, audio);
        for (const auto& chunks : {std::vector<size_t>{}, RandomChunks(7, 20)}) {
            const auto run = ParseBytes<File_Ogg>(file, chunks);
            EXPECT_EQ(run->Desc.Audio("Format"), checksum ? "Opus" : "");
        }
    }
}
