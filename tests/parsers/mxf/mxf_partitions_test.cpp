// Files of many partitions, from our own DV MXF writer: thousands of empty body partitions, and
// the layout of recorders that write a body partition before every frame (or every few), its
// header closed or left open, with or without a Random Index Pack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/mxf/file_mxf.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/mxf_writer.h"
#include "tests/fixtures/piece_feed.h"
#include "tests/parsers/mxf/mxf_test_support.h"

using namespace LumoraLib;
using QuillonFixtures::MxfDvFileLayout;

namespace {

using Bytes = std::vector<uint8_t>;

// 625/50 frames with consecutive time codes, as the file's frames.
Bytes MakeFile(const MxfDvFileLayout& layout) {
    QuillonFixtures::DvFrameDesc first;
    first.pal = true;
    first.timeCode = QuillonFixtures::DvTime{1, 0, 0, 0};
    first.recDate = QuillonFixtures::DvDate{2011, 6, 1};
    first.recTime = QuillonFixtures::DvTime{9, 0, 0, 0x3F};
    const Bytes dv = QuillonFixtures::MakeDvStream(QuillonFixtures::ConsecutiveDvFrames(first, layout.Frames));
    return QuillonFixtures::MakeMxfDvFile(layout, [&](uint64_t index, Bytes& frame) {
        const auto at = dv.begin() + static_cast<std::ptrdiff_t>(index * frame.size());
        frame.assign(at, at + static_cast<std::ptrdiff_t>(frame.size()));
    });
}

// What describes the picture, whatever the partitions around it.
std::string PictureFields(File_Mxf& parser) {
    std::string out;
    for (const char* name : {"Format", "Format_Settings_Wrapping", "Width", "Height", "FrameRate", "FrameCount", "Duration",
                             "ScanType", "Standard", "Delay"}) {
        out += std::string(name) + "=" + parser.GetFieldByName(Stream_Video, 0, name).EncodeUtf8() + "\n";
    }
    for (const char* name : {"Format", "Format_Profile", "Duration"})
        out += std::string("General ") + name + "=" + parser.GetFieldByName(Stream_General, 0, name).EncodeUtf8() + "\n";
    return out;
}

struct QuickRead {
    std::string Fields;
    std::string Status;  // General Format_Settings
    uint64_t Fed = 0;
    uint64_t PartitionsMet = 0;
};

QuickRead DescribeQuickly(const Bytes& file, float speed = 0.5f) {
    LibraryConfig::Instance().EnsureDefaults();
    LibraryConfig::Instance().SetParseSpeed(speed);
    FileConfig config;
    File_Mxf parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    QuickRead out;
    out.Fed = QuillonFixtures::FeedQuickly(parser, file);
    out.Fields = PictureFields(parser);
    out.Status = parser.GetFieldByName(Stream_General, 0, "Format_Settings").EncodeUtf8();
    out.PartitionsMet = parser.Partitions.size();
    return out;
}

}  // namespace

// Thousands of empty body partitions between the header metadata and the frames: each one is
// kept once, by its offset, and measured (its pack, no fill after it), at either speed; the
// picture is described as without them.
TEST(MxfPartitions, ThousandsOfEmptyPartitionsEachKeptOnce) {
    MxfDvFileLayout plain;
    plain.Frames = 3;
    MxfDvFileLayout many = plain;
    many.EmptyPartitions = 5000;
    const Bytes file = MakeFile(many);
    const std::string expected = DescribeQuickly(MakeFile(plain), 1.0f).Fields;
    for (const float speed : {0.5f, 1.0f}) {
        SCOPED_TRACE(speed);
        LibraryConfig::Instance().SetParseSpeed(speed);
        FileConfig config;
        File_Mxf parser;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        QuillonFixtures::FeedQuickly(parser, file);
        // The header, the empty ones and the footer.
        ASSERT_EQ(parser.Partitions.size(), 5002u);
        auto it = parser.Partitions.begin();
        EXPECT_EQ(it->first, 0u);
        const uint64_t firstEmpty = std::next(it)->first;
        const uint64_t packSize = std::next(it, 2)->first - firstEmpty;
        uint64_t expectedAt = firstEmpty;
        for (++it; it != std::prev(parser.Partitions.end()); ++it, expectedAt += packSize) {
            ASSERT_EQ(it->first, expectedAt);
            EXPECT_EQ(it->second.StreamOffset, it->first);
            EXPECT_EQ(it->second.PartitionPackByteCount, packSize);
        }
        EXPECT_EQ(PictureFields(parser), expected);
    }
}

// A body partition before every frame (or every third), as some recorders write: a quick read
// stops once the description is complete, whether the end pass finds the partitions through the
// Random Index Pack or back along their chain, the header metadata closed or left open (then the
// partitions visited that repeat no metadata end the visits). A complete read still gives every
// frame to the DV analysis.
TEST(MxfPartitions, APartitionPerFrameIsNotVisitedFrameByFrame) {
    struct Case {
        const char* what;
        uint64_t framesPerPartition;
        bool rip;
        bool open;
    };
    const Case cases[] = {
        {"a partition a frame", 1, true, false},
        {"a partition every 3 frames", 3, true, false},
        {"a partition a frame, no Random Index Pack", 1, false, false},
        {"a partition a frame, header left open", 1, true, true},
        {"a partition a frame, header left open, no Random Index Pack", 1, false, true},
    };
    MxfDvFileLayout layout;
    layout.Frames = 150;
    const std::string expected = DescribeQuickly(MakeFile(layout)).Fields;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layout.FramesPerPartition = c.framesPerPartition;
        layout.RandomIndexPack = c.rip;
        layout.OpenHeader = c.open;
        const Bytes file = MakeFile(layout);
        const QuickRead quick = DescribeQuickly(file);
        // The header metadata, the frames the DV parser is filled by and a visit of a few
        // partitions at 64 KiB a read, of a file of 21.6 MB (read to its end before).
        EXPECT_LT(quick.Fed, 2u << 20) << quick.PartitionsMet << " partitions met";
        EXPECT_EQ(quick.Fields, expected);
        EXPECT_EQ(quick.Status, c.open ? "Open / Incomplete" : "Closed / Complete");
        for (const size_t chunk : {size_t(0), QuillonFixtures::kReadsAsAsked}) {
            const QuillonFixtures::DvPieceRun whole = QuillonFixtures::FeedDvInPieces<File_Mxf>(file, chunk);
            EXPECT_EQ(whole.DvFrames, 150u) << chunk;
        }
    }
}

// ffprobe reads the writer's partition-a-frame file as this parser does: the same picture, the
// same count of frames.
TEST(MxfPartitions, FfprobeAgreesOnAPartitionPerFrame) {
    MXF_NEED_FFMPEG();
    MxfTest::Folder folder("partitions");
    MxfDvFileLayout layout;
    layout.Frames = 40;
    layout.FramesPerPartition = 1;
    const std::string path = folder.Path("parts.mxf");
    MxfTest::WriteAll(path, MakeFile(layout));
    const auto streams = MxfTest::Probe(path, "STREAM");
    ASSERT_EQ(streams.size(), 1u);
    for (const float speed : {0.5f, 1.0f}) {
        SCOPED_TRACE(speed);
        const MxfTest::Description d = MxfTest::Describe(path, speed);
        EXPECT_EQ(MxfTest::Get(d, "Video 0 Format"), "DV");
        EXPECT_EQ(streams[0].at("codec_name"), "dvvideo");
        EXPECT_EQ(MxfTest::Get(d, "Video 0 FrameCount"), streams[0].at("nb_read_packets"));
        EXPECT_EQ(MxfTest::Get(d, "Video 0 Width"), streams[0].at("width"));
        EXPECT_EQ(MxfTest::Get(d, "Video 0 Height"), streams[0].at("height"));
        EXPECT_EQ(streams[0].at("r_frame_rate"), "25/1");
        EXPECT_EQ(MxfTest::Get(d, "Video 0 FrameRate"), "25.000");
        EXPECT_EQ(MxfTest::Get(d, "Video 0 Duration"), "1600");
    }
}
