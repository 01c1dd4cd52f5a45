// The media data of a QuickTime movie read sample after sample: DV samples that lie whole in a
// read are fed straight from the walk over the sample tables, any other goes through the element
// loop. However the reads cut the file, the description and the DV frames read are the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/dv/dv_frame_event.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/mov_writer.h"
#include "tests/fixtures/piece_feed.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/mpeg4/mpeg4_test_support.h"

using namespace LumoraLib;
using namespace QuillonFixtures;

namespace {

using Bytes = std::vector<uint8_t>;

using PieceRun = DvPieceRun;

// A parse fed in reads of `chunk` bytes (0: the whole file at once), its jumps served.
PieceRun FeedInPieces(const Bytes& bytes, size_t chunk) { return FeedDvInPieces<File_Mpeg4>(bytes, chunk); }

std::vector<Bytes> PalFrames(size_t count) {
    DvFrameDesc first;
    first.pal = true;
    first.timeCode = DvTime{10, 0, 0, 0};
    first.recDate = DvDate{2011, 5, 2};
    first.recTime = DvTime{9, 15, 0, 0x3F};
    std::vector<DvFrameDesc> descs = ConsecutiveDvFrames(first, count);
    descs[0].recStart = true;
    descs[4].sta = 0xA;
    descs[4].staSequenceMask = 1u << 3;
    std::vector<Bytes> frames;
    for (const auto& d : descs) frames.push_back(MakeDvFrame(d));
    return frames;
}

MovTrackDesc DvTrack(const std::vector<Bytes>& frames, bool constantSize) {
    MovTrackDesc t;
    t.samples = frames;
    if (constantSize) t.constantSize = static_cast<uint32_t>(frames[0].size());
    return t;
}

MovTrackDesc PcmTrack(size_t samples, size_t bytes) {
    MovTrackDesc t = MonoPcmTrack(16);
    t.timeScale = 48000;
    for (size_t i = 0; i < samples; ++i) t.samples.push_back(Bytes(bytes, static_cast<uint8_t>(i * 7)));
    return t;
}

// The sound track of a capture wrapped by ffmpeg: stereo PCM, which no track parser reads, in
// chunks between the DV samples.
MovTrackDesc StereoPcmTrack(size_t samples, size_t bytes) {
    MovTrackDesc t = PcmTrack(samples, bytes);
    t.channels = 2;
    return t;
}

size_t Find(const Bytes& b, const char* what, size_t from = 0) {
    const size_t n = std::strlen(what);
    for (size_t i = from; i + n <= b.size(); ++i)
        if (std::memcmp(b.data() + i, what, n) == 0) return i;
    return b.size();
}

}  // namespace

// Layouts: DV alone (listed and constant sizes, the header before or after the media data),
// DV chunk-interleaved with a sound track, DV samples not a whole number of DIF blocks (the
// parser's tail is dropped before the next sample), a sample table whose offsets go back (the
// walk jumps back for the sample), a sample table pointing past the end, and a file cut inside
// a frame. Reads: the whole file, reads that cut samples anywhere, reads of a sample, of a
// sample and a byte, of several samples.
TEST(Mpeg4DvSamples, SamplesWhereverTheReadsEnd) {
    const std::vector<Bytes> frames = PalFrames(10);
    struct Layout {
        std::string name;
        Bytes bytes;
        size_t smallestRead = 1;
    };
    std::vector<Layout> files;
    {
        MovDesc d;
        d.tracks.push_back(DvTrack(frames, false));
        files.push_back({"listed sizes", MakeMov(d)});
        d.moovFirst = false;
        files.push_back({"media data first", MakeMov(d)});
    }
    {
        MovDesc d;
        d.tracks.push_back(DvTrack(frames, true));
        d.tracks.push_back(PcmTrack(frames.size(), 3840));
        files.push_back({"with a sound track", MakeMov(d)});
        d.tracks[1] = StereoPcmTrack(frames.size(), 7680);
        files.push_back({"with a stereo sound track no parser reads", MakeMov(d)});
    }
    {
        std::vector<Bytes> odd = frames;
        for (size_t i = 0; i < odd.size(); i += 3) odd[i].insert(odd[i].end(), 37, 0x55);
        MovDesc d;
        d.tracks.push_back(DvTrack(odd, false));
        // (Reads of a few hundred bytes lose the block position at each tail: not what is
        // compared here.)
        files.push_back({"samples with a tail", MakeMov(d), 4096});
    }
    {
        MovDesc d;
        d.tracks.push_back(DvTrack(frames, true));
        const Bytes file = MakeMov(d);
        // The third and fourth chunk offsets swapped: the fourth sample is met first.
        Bytes swapped = file;
        const size_t entries = Find(swapped, "stco") + 12;
        ASSERT_LT(entries + 16, swapped.size());
        std::swap_ranges(swapped.begin() + static_cast<std::ptrdiff_t>(entries + 8),
                         swapped.begin() + static_cast<std::ptrdiff_t>(entries + 12),
                         swapped.begin() + static_cast<std::ptrdiff_t>(entries + 12));
        files.push_back({"offsets out of order", swapped});
        Bytes past = file;
        past[entries + 4 * 6] = 0x7F;
        files.push_back({"an offset past the end", past});
        const size_t cut = Find(file, "mdat") + 4 + frames[0].size() * 6 + 50000;
        files.push_back({"cut inside a frame", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut))});
    }
    const size_t frame = frames[0].size();
    for (const auto& [name, bytes, smallestRead] : files) {
        SCOPED_TRACE(name);
        const PieceRun expected = FeedInPieces(bytes, 0);
        EXPECT_NE(expected.Fields.find("Format=DV"), std::string::npos) << expected.Fields;
        EXPECT_GE(expected.DvFrames, 5u);
        for (size_t chunk : {size_t(7), size_t(4096), size_t(65536), frame, frame + 1, frame + 3841, 3 * frame + 17,
                             size_t(1000000), kReadsAsAsked}) {
            if (chunk < smallestRead) continue;
            SCOPED_TRACE(chunk);
            const PieceRun run = FeedInPieces(bytes, chunk);
            EXPECT_EQ(run.Fields, expected.Fields);
            EXPECT_EQ(run.DvFrames, expected.DvFrames);
        }
    }
}

// Read as the file reader reads (each read the size the parser asks for), the sound chunks that
// no track parser reads are jumped over from the second frame on: only the DV samples are read
// (and the movie header, and what the first read brings), and the DV frames and the
// description are those of the whole file read at once. A sample table whose offsets go back
// still reads every frame.
TEST(Mpeg4DvSamples, SoundBetweenSamplesIsNotRead) {
    const std::vector<Bytes> frames = PalFrames(40);
    const size_t sound = 7680;
    MovDesc d;
    d.tracks.push_back(DvTrack(frames, true));
    d.tracks.push_back(StereoPcmTrack(frames.size(), sound));
    for (bool moovFirst : {true, false}) {
        SCOPED_TRACE(moovFirst);
        d.moovFirst = moovFirst;
        const Bytes file = MakeMov(d);
        const PieceRun whole = FeedInPieces(file, 0);
        const PieceRun asked = FeedInPieces(file, kReadsAsAsked);
        EXPECT_EQ(asked.Fields, whole.Fields);
        EXPECT_EQ(asked.DvFrames, whole.DvFrames);
        EXPECT_EQ(asked.DvFrames, frames.size());
        // At most the file, with the reads of the box walk (two of 64 KiB) again, less every
        // sound chunk but the first few: those are jumped over.
        EXPECT_LE(asked.BytesFed, file.size() + 2 * 0x10000 - (frames.size() - 4) * sound) << file.size();
    }
}

// A quick read walks a track's samples until its parser says it is filled, not up to the cap
// of 300 samples: of a 300-frame H.264 movie with an intra picture every 10 frames the AVC
// parser has what it wants long before the end. The description is the one of the full cap.
TEST(Mpeg4QuickRead, WalkStopsAtAFilledParser) {
    if (!Mpeg4Test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    TempFolder folder("mpeg4_quick");
    const std::string path = folder.Path("avc.mp4");
    ASSERT_TRUE(Mpeg4Test::Ffmpeg("-f lavfi -i testsrc=s=320x240:r=25:d=12 -c:v libx264 -preset ultrafast -g 10 "
                                  "-b:v 2M -pix_fmt yuv420p '" + path + "'"));
    const std::string text = Mpeg4Test::ReadText(path);
    const Bytes file(text.begin(), text.end());
    ASSERT_GT(file.size(), 100000u);
    const auto [fields, fed] = DescribeAtSpeed<File_Mpeg4>(0.5f, file);
    EXPECT_LT(fed, file.size() / 2);
    // The one video track's values (no other stream has them).
    for (const char* line : {"\nFormat=AVC\n", "\nFrameCount=300\n", "\nFormat_Settings_GOP=M=1, N=10\n"})
        EXPECT_NE(fields.find(line), std::string::npos) << line << fields;
}
