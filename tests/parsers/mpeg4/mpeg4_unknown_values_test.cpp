// Header durations that say nothing (all ones, the file format's "unknown", or 0) and tracks
// without samples (initialisation segments) give no Duration and no FrameCount, never a
// wrapped number or a 0; a file whose samples are listed keeps the samples' duration.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/parsers/mpeg4/mpeg4_test_support.h"

namespace Mpeg4Test {
namespace {

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    const std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Sets the duration of every movie, track and media header to all ones of its width (or to
// 0), wherever the box type appears.
void SetHeaderDurations(std::vector<uint8_t>& file, bool allOnes) {
    struct Header {
        const char* Type;
        size_t Version0, Version1;  // offset of the duration from the type, by version
    };
    const Header headers[] = {{"mvhd", 16, 24}, {"tkhd", 20, 28}, {"mdhd", 16, 24}};
    for (const Header& h : headers) {
        for (size_t at = 4; at + 4 <= file.size(); ++at) {
            if (std::memcmp(file.data() + at, h.Type, 4) != 0 || at + 5 > file.size()) continue;
            const bool wide = file[at + 4] == 1;
            const size_t offset = at + 4 + (wide ? h.Version1 : h.Version0);
            const size_t width = wide ? 8 : 4;
            if (offset + width > file.size()) continue;
            std::memset(file.data() + offset, allOnes ? 0xFF : 0x00, width);
        }
    }
}

// Where the "moov" box ends (the file up to there is an initialisation segment); 0 when absent.
size_t MovieBoxEnd(const std::vector<uint8_t>& file) {
    size_t at = 0;
    while (at + 8 <= file.size()) {
        const uint32_t size = (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) |
                              (uint32_t{file[at + 2]} << 8) | file[at + 3];
        if (size < 8) return 0;
        if (std::memcmp(file.data() + at + 4, "moov", 4) == 0) return at + size <= file.size() ? at + size : 0;
        at += size;
    }
    return 0;
}

TEST(Mpeg4UnknownValues, HeaderDurationsOfAllOnesOrZero) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const TempFolder dir("mpeg4_unknown");
    const fs::path plain = dir / "plain.mp4";
    const fs::path fragmented = dir / "fragmented.mp4";
    const std::string source = "-f lavfi -i sine=r=48000:d=2 -c:a aac -use_editlist 0 ";
    if (!Ffmpeg(source + "'" + plain.string() + "'") ||
        !Ffmpeg(source + "-movflags frag_keyframe+empty_moov '" + fragmented.string() + "'"))
        GTEST_SKIP() << "ffmpeg made no MPEG-4 file";

    // The samples' own duration, as ffprobe reads it from the sample table.
    const std::string probed = Probe(plain, 0, "duration");
    ASSERT_FALSE(probed.empty());
    const double samplesDuration = std::stod(probed) * 1000;

    std::vector<uint8_t> init = ReadBytes(fragmented);
    const size_t moovEnd = MovieBoxEnd(init);
    ASSERT_NE(moovEnd, 0u);
    init.resize(moovEnd);

    for (const bool allOnes : {true, false}) {
        SCOPED_TRACE(allOnes ? "all ones" : "zero");
        // Listed samples give the duration whatever the headers say.
        std::vector<uint8_t> bytes = ReadBytes(plain);
        SetHeaderDurations(bytes, allOnes);
        const fs::path patched = dir / "patched.mp4";
        WriteFile(patched, bytes);
        {
            Described d(patched);
            const std::string duration = d.Field(Stream_Audio, 0, "Duration");
            ASSERT_FALSE(duration.empty());
            EXPECT_NEAR(std::stod(duration), samplesDuration, 1.0);
            EXPECT_EQ(d.Field(Stream_General, 0, "Duration"), duration);
            EXPECT_EQ(d.Field(Stream_Audio, 0, "mdhd_Duration"), "");
        }
        // An initialisation segment lists none: nothing is known.
        std::vector<uint8_t> segment = init;
        SetHeaderDurations(segment, allOnes);
        const fs::path initPath = dir / "init.mp4";
        WriteFile(initPath, segment);
        Described d(initPath);
        ASSERT_TRUE(d.Opened);
        EXPECT_EQ(d.Field(Stream_General, 0, "Format"), "MPEG-4");
        EXPECT_EQ(d.Field(Stream_Audio, 0, "Format"), "AAC");
        for (const char* field : {"Duration", "FrameCount", "SamplingCount", "StreamSize", "BitRate"}) {
            EXPECT_EQ(d.Field(Stream_Audio, 0, field), "") << field;
        }
        EXPECT_EQ(d.Field(Stream_General, 0, "Duration"), "");
        EXPECT_EQ(d.Field(Stream_General, 0, "OverallBitRate"), "");
    }
}

// Initialisation segments of another project: ffprobe finds no packets in them and no
// duration of the file.
TEST(Mpeg4UnknownValues, PeerInitialisationSegments) {
    const fs::path folder = fs::path(QUILLON_SAMPLES_DIR) / "peers" / "mp4ff";
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no peer samples";
    for (const char* name : {"init1.cmfv", "init_with_colr.mp4", "hvc1_init.mp4", "av1_multitile_init.mp4",
                             "golden_init_video.mp4"}) {
        SCOPED_TRACE(name);
        if (!fs::exists(folder / name)) continue;
        Described d(folder / name);
        ASSERT_TRUE(d.Opened);
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        EXPECT_EQ(d.Field(Stream_Video, 0, "Duration"), "");
        EXPECT_EQ(d.Field(Stream_Video, 0, "FrameCount"), "");
        EXPECT_EQ(d.Field(Stream_General, 0, "Duration"), "");
    }
}

}  // namespace
}  // namespace Mpeg4Test
