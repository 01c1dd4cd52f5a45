// The IVF parser: the file header describes the video stream; ffmpeg's files are checked
// against ffprobe.
#include <gtest/gtest.h>

#include "parsers/containers/file_ivf.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

namespace {

// Registering in a namespace-scope initializer runs before main, so the environment is in place
// before the tests start. GoogleTest takes ownership of the object, so nothing here deletes it.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// The fields written add up to 32 bytes whatever headerSize says, so a test can declare a size
// that disagrees with the bytes present.
Bytes IvfHeader(uint16_t version, uint16_t headerSize, uint32_t frames, uint32_t rate = 30, uint32_t scale = 1) {
    Bytes b = {'D', 'K', 'I', 'F'};
    PutLe16(b, version);
    PutLe16(b, headerSize);
    b.insert(b.end(), {'V', 'P', '8', '0'});
    PutLe16(b, 640);
    PutLe16(b, 480);
    PutLe32(b, rate);
    PutLe32(b, scale);
    PutLe32(b, frames);
    PutLe32(b, 0);
    // Only a larger size changes the length: 40 appends eight zero bytes, while 16 leaves all 32
    // bytes in place and just the declared size is too small.
    if (headerSize > b.size()) b.resize(headerSize, 0);
    return b;
}

}  // namespace

TEST(IvfParser, HeaderFields) {
    struct Case {
        const char* what;
        Bytes data;
        size_t fileSize;
        const char* streamSize;  // nullptr: no Video stream
        const char* frameRate;
    };
    // Stream size is the file less the header and 12 bytes per frame: 100032 - 32 - 12 * 1000 =
    // 88000, and 1000 - 40 - 12 * 10 = 840. The last case gives 44 - 32 - 12 = 0, a known size of
    // "0", unlike the empty text of a count that cannot fit.
    const Case cases[] = {
        {"1000 frames in 100032 bytes", IvfHeader(0, 32, 1000), 100032, "88000", "30.000"},
        {"larger header", IvfHeader(0, 40, 10, 30000, 1001), 1000, "840", "29.970"},
        {"version 1", IvfHeader(1, 32, 10), 1000, nullptr, nullptr},
        {"header size below 32", IvfHeader(0, 16, 10), 1000, nullptr, nullptr},
        // More frame headers than the file holds: no stream size rather than a wrapped one.
        {"frame count beyond the file", IvfHeader(0, 32, 1000000), 5000, "", "30.000"},
        {"time scale 0", IvfHeader(0, 32, 1, 30, 0), 44, "0", ""},
    };
    for (const Case& c : cases) {
        Bytes data = c.data;
        // The frame area is all zeros, so the expected sizes follow from the header's count and
        // the file size, not from real frames.
        data.resize(c.fileSize, 0);
        auto run = AudioTest::ParseFile(new File_Ivf(), data, {7});
        // A version or header size the parser does not describe still leaves the file accepted as
        // IVF; only the Video stream is absent.
        ASSERT_TRUE(run->Accepted()) << c.what;
        EXPECT_EQ(run->General("Format"), "IVF") << c.what;
        if (c.streamSize == nullptr) {
            EXPECT_EQ(run->Count(Stream_Video), 0u) << c.what;
            continue;
        }
        ASSERT_EQ(run->Count(Stream_Video), 1u) << c.what;
        EXPECT_EQ(run->Field(Stream_Video, "Format"), "VP8") << c.what;
        EXPECT_EQ(run->Field(Stream_Video, "Width"), "640") << c.what;
        EXPECT_EQ(run->Field(Stream_Video, "Height"), "480") << c.what;
        EXPECT_EQ(run->Field(Stream_Video, "StreamSize"), c.streamSize) << c.what;
        EXPECT_EQ(run->Field(Stream_Video, "FrameRate"), c.frameRate) << c.what;
    }
}

TEST(IvfParser, NotIvf) {
    Bytes other = IvfHeader(0, 32, 1);
    // One changed signature byte, with all other fields valid, must be enough for rejection.
    other[0] = 'X';
    auto run = AudioTest::ParseFile(new File_Ivf(), other);
    EXPECT_FALSE(run->Accepted());
    // A header cut short describes nothing.
    const Bytes whole = IvfHeader(0, 32, 1);
    // Twenty bytes end just after the rate, before the scale and the frame count.
    auto cut = AudioTest::ParseFile(new File_Ivf(), Bytes(whole.begin(), whole.begin() + 20));
    EXPECT_EQ(cut->Count(Stream_Video), 0u);
}

TEST(IvfParser, FfmpegVp8AgainstFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    TempFile file("vp8.ivf");
    if (!Ffmpeg("-f lavfi -i testsrc=size=176x144:rate=25 -t 0.4 -c:v libvpx -f ivf '" + file.Path() + "'"))
        GTEST_SKIP() << "ffmpeg cannot write VP8";
    Described d(file.Path());
    EXPECT_EQ(d.General("Format"), "IVF");
    EXPECT_EQ(d.Video("Format"), "VP8");
    EXPECT_EQ(d.Video("Width"), Probe(file.Path(), "stream=width", "v:0"));
    EXPECT_EQ(d.Video("Height"), Probe(file.Path(), "stream=height", "v:0"));
    EXPECT_EQ(d.Video("FrameRate"), "25.000");
    EXPECT_EQ(Probe(file.Path(), "stream=r_frame_rate", "v:0"), "25/1");
    // ffmpeg writes the frame count once the file is done.
    EXPECT_EQ(d.Video("FrameCount"), Probe(file.Path(), "stream=nb_read_packets", "v:0"));
    const uint64_t size = ReadBytes(file.Path()).size();
    // At 25 fps, 0.4 s is 10 frames, so 32 + 120 bytes are overhead. An empty FrameCount makes
    // stoull throw, which fails the test.
    EXPECT_EQ(d.Video("StreamSize"), std::to_string(size - 32 - 12 * std::stoull(d.Video("FrameCount"))));
}
