// The JPEG and JPEG 2000 parser: ffmpeg's pictures against identify, exiftool and ffprobe, MJPEG
// tracks of AVI and QuickTime described once, and hand-built marker streams for the cases no
// tool writes.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "parsers/misc/file_jpeg.h"
#include "tests/fixtures/peer_samples.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

void PutBe16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void Segment(Bytes& b, uint8_t marker, const Bytes& body) {
    b.insert(b.end(), {0xFF, marker});
    PutBe16(b, static_cast<uint16_t>(body.size() + 2));
    b.insert(b.end(), body.begin(), body.end());
}

// SOI, an optional APP0, SOF0 with the given sampling factors, SOS, scan data with stuffed
// bytes and a restart marker, EOI.
Bytes Jpeg(const std::vector<uint8_t>& factors, uint16_t height = 288, const Bytes& app0 = {}) {
    Bytes b = {0xFF, 0xD8};
    if (!app0.empty()) Segment(b, 0xE0, app0);
    Bytes sof = {8};
    PutBe16(sof, height);
    PutBe16(sof, 720);
    sof.push_back(static_cast<uint8_t>(factors.size()));
    for (size_t i = 0; i < factors.size(); ++i) sof.insert(sof.end(), {static_cast<uint8_t>(i + 1), factors[i], 0});
    Segment(b, 0xDB, Bytes(65, 1));
    Segment(b, 0xC0, sof);
    Bytes sos = {static_cast<uint8_t>(factors.size())};
    for (size_t i = 0; i < factors.size(); ++i) sos.insert(sos.end(), {static_cast<uint8_t>(i + 1), 0});
    sos.insert(sos.end(), {0, 63, 0});
    Segment(b, 0xDA, sos);
    b.insert(b.end(), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xFF, 0xD1, 0x78});
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

Bytes Avi1(uint8_t polarity, size_t bodySize) {
    Bytes b = {'A', 'V', 'I', '1', polarity};
    b.resize(bodySize, 0);
    return b;
}

// A JPEG 2000 main header with one tile: SIZ with the (depth, XRsiz, YRsiz) of each component,
// COD with the given transformation, SOT, SOD, tile data (with an FF D9-free body), EOI.
// The image area starts at (xOffset, yOffset) of the 1920 x 540 reference grid.
Bytes J2k(const std::vector<std::array<uint8_t, 3>>& components, uint8_t transformation = 1, uint32_t xOffset = 0,
          uint32_t yOffset = 0) {
    Bytes b = {0xFF, 0x4F};
    Bytes siz;
    PutBe16(siz, 0);
    PutBe32(siz, 1920);
    PutBe32(siz, 540);
    PutBe32(siz, xOffset);
    PutBe32(siz, yOffset);
    for (int i = 0; i < 4; ++i) PutBe32(siz, 0);
    siz.resize(2 + 8 + 24, 0);
    PutBe16(siz, static_cast<uint16_t>(components.size()));
    for (const auto& c : components) siz.insert(siz.end(), {c[0], c[1], c[2]});
    Segment(b, 0x51, siz);
    Segment(b, 0x52, {0, 0, 0, 1, 1, 5, 4, 4, 0, transformation});
    Segment(b, 0x90, {0, 0, 0, 0, 0, 0, 0, 0});
    b.insert(b.end(), {0xFF, 0x93});
    for (int i = 0; i < 300; ++i) b.push_back(static_cast<uint8_t>(i % 7 == 0 ? 0xFF : i));
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

std::string Exif(const std::string& path, const char* tag) {
    return RunCommand(std::string("exiftool -s3 -") + tag + " '" + path + "' 2>/dev/null");
}

// exiftool's "YCbCr4:2:0 (2 2)" as "4:2:0".
std::string ExifSubsampling(const std::string& path) {
    const std::string text = Exif(path, "YCbCrSubSampling");
    return text.size() >= 10 && text.compare(0, 5, "YCbCr") == 0 ? text.substr(5, 5) : "";
}

}  // namespace

TEST(JpegParser, FfmpegPicturesAgainstIdentifyAndExiftool) {
    if (!HaveTool("ffmpeg") || !HaveTool("identify") || !HaveTool("exiftool")) GTEST_SKIP() << "ffmpeg, ImageMagick or exiftool missing";
    for (const char* pixelFormat : {"yuvj420p", "yuvj422p", "yuvj444p", "gray"}) {
        TempFile file(std::string(pixelFormat) + ".jpg");
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc=size=80x48 -frames:v 1 -pix_fmt ") + pixelFormat + " '" +
                           file.Path() + "'"));
        Described d(file.Path());
        EXPECT_EQ(d.General("Format"), "JPEG") << pixelFormat;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), RunCommand("identify -format %w '" + file.Path() + "'")) << pixelFormat;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Height"), RunCommand("identify -format %h '" + file.Path() + "'")) << pixelFormat;
        EXPECT_EQ(d.Field(Stream_Image, 0, "BitDepth"), RunCommand("identify -format %z '" + file.Path() + "'")) << pixelFormat;
        // A grey picture has one component and no subsampling.
        EXPECT_EQ(d.Field(Stream_Image, 0, "ChromaSubsampling"), ExifSubsampling(file.Path())) << pixelFormat;
    }
}

TEST(JpegParser, Jpeg2000CodestreamAgainstFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    TempFile jp2("picture.jp2"), j2k("picture.j2k");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=88x40 -frames:v 1 -c:v jpeg2000 -pix_fmt yuv420p '" + jp2.Path() + "'"));
    // ffmpeg wraps the codestream in a JP2 file: the codestream is the body of its jp2c box.
    const Bytes wrapped = ReadBytes(jp2.Path());
    const std::string text(wrapped.begin(), wrapped.end());
    const size_t box = text.find("jp2c");
    ASSERT_NE(box, std::string::npos);
    WriteBytes(j2k.Path(), Bytes(wrapped.begin() + static_cast<std::ptrdiff_t>(box + 4), wrapped.end()));
    Described d(j2k.Path());
    EXPECT_EQ(d.Field(Stream_Image, 0, "Format"), "JPEG 2000");
    EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), Probe(jp2.Path(), "stream=width", "v:0"));
    EXPECT_EQ(d.Field(Stream_Image, 0, "Height"), Probe(jp2.Path(), "stream=height", "v:0"));
    EXPECT_EQ(d.Field(Stream_Image, 0, "ChromaSubsampling"), "4:2:0");
    EXPECT_EQ(d.Field(Stream_Image, 0, "BitDepth"), "8");
    EXPECT_EQ(d.Field(Stream_Image, 0, "Compression_Mode"), "Lossy");
}

// The image area of a JPEG 2000 codestream runs from its offset on the reference grid to Xsiz
// and Ysiz: opj_compress writes offsets (ffprobe reads the area), and so does the shared
// made/ codestream (Xsiz 40, XOsiz 8, Ysiz 30, YOsiz 6).
TEST(JpegParser, Jpeg2000ImageOffset) {
    const struct {
        uint32_t x, y;
        const char* width;
        const char* height;
    } cases[] = {
        {0, 0, "1920", "540"},
        {8, 6, "1912", "534"},
        {1919, 539, "1", "1"},
        // An offset at or past the end of the grid leaves no image: no size is given.
        {1920, 6, "", "534"},
        {0, 0xFFFFFFFF, "1920", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        auto run = AudioTest::ParseFile(new File_Jpeg(), J2k({{7, 1, 1}}, 1, c.x, c.y));
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Field(Stream_Image, "Width"), c.width);
        EXPECT_EQ(run->Field(Stream_Image, "Height"), c.height);
        EXPECT_EQ(run->Field(Stream_Image, "BitDepth"), "8");
    }
    const std::filesystem::path made = QuillonFixtures::MadeSample("j2k_offset_siz_only.j2k");
    if (std::filesystem::exists(made)) {
        Described d(made.string());
        EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), "32");
        EXPECT_EQ(d.Field(Stream_Image, 0, "Height"), "24");
    }
    if (!HaveTool("opj_compress") || !HaveTool("ffmpeg") || !HaveTool("ffprobe"))
        GTEST_SKIP() << "opj_compress or ffmpeg not installed";
    TempFile ppm("grid.ppm"), j2k("offset.j2k"), jp2("offset.jp2");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=40x30 -frames:v 1 -pix_fmt rgb24 '" + ppm.Path() + "'"));
    for (const TempFile* out : {&j2k, &jp2}) {
        SCOPED_TRACE(out->Path());
        ASSERT_EQ(std::system(("opj_compress -i '" + ppm.Path() + "' -o '" + out->Path() + "' -d 8,6 >/dev/null 2>&1").c_str()), 0);
        Described d(out->Path());
        EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), Probe(out->Path(), "stream=width", "v:0"));
        EXPECT_EQ(d.Field(Stream_Image, 0, "Height"), Probe(out->Path(), "stream=height", "v:0"));
        EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), "40");
        EXPECT_EQ(d.Field(Stream_Image, 0, "Height"), "30");
    }
}

TEST(JpegParser, MjpegTracksDescribedOnce) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    for (const char* extension : {"avi", "mov"}) {
        TempFile file(std::string("mjpeg.") + extension);
        ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=96x64:rate=25 -frames:v 40 -c:v mjpeg -pix_fmt yuvj422p '" +
                           file.Path() + "'"));
        Described d(file.Path());
        EXPECT_EQ(d.Video("Format"), "JPEG") << extension;
        // Forty pictures, one description: no value repeated per picture.
        EXPECT_EQ(d.Video("Width"), Probe(file.Path(), "stream=width", "v:0")) << extension;
        EXPECT_EQ(d.Video("Height"), Probe(file.Path(), "stream=height", "v:0")) << extension;
        EXPECT_EQ(d.Video("ChromaSubsampling"), "4:2:2") << extension;
        EXPECT_EQ(d.Video("BitDepth"), "8") << extension;
        EXPECT_EQ(d.Video("ColorSpace"), "YUV") << extension;
    }
}

TEST(JpegParser, SamplingFactors) {
    struct Case {
        std::vector<uint8_t> factors;
        const char* subsampling;
    };
    const Case cases[] = {
        {{0x22, 0x11, 0x11}, "4:2:0"}, {{0x11, 0x11, 0x11}, "4:4:4"}, {{0x21, 0x11, 0x11}, "4:2:2"},
        {{0x41, 0x11, 0x11}, "4:1:1"}, {{0x22, 0x12, 0x12}, "4:2:2"}, {{0x12, 0x12, 0x12}, "4:4:4"},
        {{0x11}, ""},                  {{0x31, 0x11, 0x11}, ""},      {{0x22, 0x11, 0x21}, ""},
    };
    for (const Case& c : cases) {
        for (const auto& chunks : {std::vector<size_t>{}, std::vector<size_t>{1}, AudioTest::RandomChunks(5, 30)}) {
            auto run = AudioTest::ParseFile(new File_Jpeg(), Jpeg(c.factors), chunks);
            ASSERT_TRUE(run->Accepted()) << c.subsampling;
            EXPECT_EQ(run->Field(Stream_Image, "Format"), "JPEG");
            EXPECT_EQ(run->Field(Stream_Image, "Width"), "720");
            EXPECT_EQ(run->Field(Stream_Image, "Height"), "288");
            EXPECT_EQ(run->Field(Stream_Image, "BitDepth"), "8");
            EXPECT_EQ(run->Field(Stream_Image, "ChromaSubsampling"), c.subsampling);
        }
    }
    // SOI without any SOF: never accepted.
    Bytes bare = {0xFF, 0xD8};
    Segment(bare, 0xFE, {'h', 'i'});
    bare.insert(bare.end(), {0xFF, 0xD9});
    EXPECT_FALSE(AudioTest::ParseFile(new File_Jpeg(), bare)->Accepted());
    EXPECT_FALSE(AudioTest::ParseFile(new File_Jpeg(), Bytes{0xFF, 0xD7, 0, 0})->Accepted());
}

TEST(JpegParser, Avi1Fields) {
    struct Case {
        uint8_t polarity;
        size_t body;
        const char* interlacement;
        const char* height;
    };
    const Case cases[] = {{1, 14, "TFF", "576"}, {2, 12, "BFF", "576"}, {0, 14, "PPF", "288"}, {1, 10, "", "288"}};
    for (const Case& c : cases) {
        // In a container: the picture describes the Video stream.
        const Bytes picture = Jpeg({0x21, 0x11, 0x11}, 288, Avi1(c.polarity, c.body));
        auto run = AudioTest::ParseNested(new File_Jpeg(), {picture, picture, picture});
        ASSERT_EQ(run->Count(Stream_Video), 1u);
        EXPECT_EQ(run->Field(Stream_Video, "Interlacement"), c.interlacement) << int(c.polarity);
        EXPECT_EQ(run->Field(Stream_Video, "Height"), c.height) << int(c.polarity);
        EXPECT_EQ(run->Field(Stream_Video, "Width"), "720");
        EXPECT_EQ(run->Field(Stream_Video, "ChromaSubsampling"), "4:2:2");
    }
    // A file of its own with an AVI1 segment: a Video stream from it, an Image stream from SOF.
    auto file = AudioTest::ParseFile(new File_Jpeg(), Jpeg({0x21, 0x11, 0x11}, 288, Avi1(1, 14)));
    EXPECT_EQ(file->Count(Stream_Video), 1u);
    EXPECT_EQ(file->Field(Stream_Video, "ScanOrder"), "TFF");
    EXPECT_EQ(file->Field(Stream_Image, "Height"), "576");
    // The second picture's AVI1 and SOF fill nothing.
    File_Jpeg* jpeg = new File_Jpeg();
    jpeg->TargetStreamKind = Stream_Video;
    auto two = AudioTest::ParseNested(jpeg, {Jpeg({0x11, 0x11, 0x11}, 240), Jpeg({0x22, 0x11, 0x11}, 480, Avi1(1, 14))});
    EXPECT_EQ(two->Field(Stream_Video, "Height"), "240");
    EXPECT_EQ(two->Field(Stream_Video, "ChromaSubsampling"), "4:4:4");
    EXPECT_EQ(two->Field(Stream_Video, "Interlacement"), "");
}

TEST(JpegParser, Jpeg2000Headers) {
    struct Case {
        const char* what;
        std::vector<std::array<uint8_t, 3>> components;
        uint8_t transformation;
        const char* subsampling;
        const char* bitDepth;
        const char* mode;
    };
    const Case cases[] = {
        {"4:2:2", {{7, 1, 1}, {7, 2, 1}, {7, 2, 1}}, 1, "4:2:2", "8", "Lossless"},
        {"4:4:4", {{9, 1, 1}, {9, 1, 1}, {9, 1, 1}}, 0, "4:4:4", "10", "Lossy"},
        // The ratio of the steps alone would read 4:2:0 as 4:4:4.
        {"4:2:0", {{7, 1, 1}, {7, 2, 2}, {7, 2, 2}}, 0, "4:2:0", "8", "Lossy"},
        {"4 components by their ratios", {{7, 1, 1}, {7, 2, 1}, {7, 2, 1}, {7, 1, 1}}, 0, "4:2:2:4", "8", "Lossy"},
        {"one component", {{11, 1, 1}}, 1, "4:0:0", "12", "Lossless"},
        {"depths differ", {{7, 1, 1}, {9, 1, 1}, {9, 1, 1}}, 2, "4:4:4", "", ""},
        // A sampling step of 0 is outside the standard: no ratio to divide by.
        {"XRsiz 0", {{7, 1, 1}, {7, 0, 1}, {7, 0, 0}}, 1, "unknown", "8", "Lossless"},
        {"signed components", {{0x87, 1, 1}, {0x87, 1, 1}, {0x87, 1, 1}}, 1, "4:4:4", "8", "Lossless"},
    };
    for (const Case& c : cases) {
        for (const auto& chunks : {std::vector<size_t>{}, std::vector<size_t>{1}, AudioTest::RandomChunks(9, 50)}) {
            auto run = AudioTest::ParseFile(new File_Jpeg(), J2k(c.components, c.transformation), chunks);
            ASSERT_TRUE(run->Accepted()) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Format"), "JPEG 2000") << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Width"), "1920") << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Height"), "540") << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "ChromaSubsampling"), c.subsampling) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "BitDepth"), c.bitDepth) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Compression_Mode"), c.mode) << c.what;
        }
    }
    // Fields of a container's interlaced track: twice the height, each SOD a field.
    const Bytes picture = J2k({{7, 1, 1}, {7, 2, 1}, {7, 2, 1}});
    File_Jpeg* jpeg = new File_Jpeg();
    jpeg->Interlaced = true;
    auto run = AudioTest::ParseNested(jpeg, {picture, picture, picture, picture});
    EXPECT_EQ(run->Field(Stream_Video, "Height"), "1080");
    EXPECT_EQ(run->Field(Stream_Video, "Width"), "1920");
    EXPECT_EQ(jpeg->FieldsParsed, 4u);
    EXPECT_EQ(jpeg->FramesParsed, 0u);
}
