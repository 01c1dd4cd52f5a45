// YUV4MPEG2, FLIC, Fraps, Lagarith, VP8 and Theora: the header parsers against hand-built
// headers, and through the engine on files that ffmpeg writes (where it encodes the format)
// or that we build (FLIC, and Fraps and Lagarith frames in AVI), checked against ffprobe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "parsers/video/file_flic.h"
#include "parsers/video/file_fraps.h"
#include "parsers/video/file_theora.h"
#include "parsers/video/file_vp8.h"
#include "parsers/video/file_y4m.h"
#include "tests/fixtures/avi_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/audio/audio_test_support.h"
#include "tests/parsers/containers/small_test_support.h"

namespace {

using namespace LumoraLib;
using AudioTest::ParseFile;
using AudioTest::ParseNested;
using AudioTest::ParserRun;
using Bytes = std::vector<uint8_t>;

// googletest owns and deletes the environment once it is registered. Registration happens while
// the namespace-scope variables are initialised, before the tests run.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string Video(const ParserRun& run, const char* name) { return run.Field(Stream_Video, name); }

// Restores ParseSpeed 1.0 (what the program sets) when a test changes it.
struct ParseSpeed {
    // The guard must be a named local: a temporary would put the speed back at the end of its own
    // statement. The setting is shared by the whole process.
    explicit ParseSpeed(float speed) { LibraryConfig::Instance().SetParseSpeed(speed); }
    // This sets 1.0 and not the former value, so when guards are nested the end of the inner one
    // also cancels the outer one.
    ~ParseSpeed() { LibraryConfig::Instance().SetParseSpeed(1.0f); }
};

// ---- YUV4MPEG2 ----

// The header as the parser meets it at the start of a file of `fileSize` bytes (only the
// header is fed: the frames are never read).
std::unique_ptr<ParserRun> ParseY4mHeader(const std::string& header, uint64_t fileSize) {
    // The run holds both the parser and the configuration that is attached to it, so the caller
    // can read the fields after this function returns.
    auto run = std::make_unique<ParserRun>();
    run->parser.reset(CreateFileY4m());
    run->parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    // The declared size is that of the imagined whole file, not of the bytes fed. The parser
    // derives the frame count from it, so a test needs no frame data.
    run->parser->StartInput(fileSize);
    const Bytes bytes = Text(header);
    run->parser->FeedBuffer(bytes.data(), bytes.size());
    // Finishing comes before the caller's checks because some values, such as the default pixel
    // aspect ratio, are filled in at this stage.
    run->parser->FinalizeInput();
    return run;
}

TEST(Y4m, HeaderTags) {
    struct Case {
        const char* header;
        uint64_t fileSize;
        const char* width;
        const char* frameRate;
        const char* scanType;
        const char* scanOrder;
        const char* pixelAspect;
        const char* chroma;
        // Each frame costs its picture bytes plus 6 for the "FRAME" line. 720x576 in 4:2:0 takes
        // 622080 + 6 bytes, and 62209800 / 622086 gives 100. 16x16 in 4:2:2 takes 512 + 6, and
        // 10000 / 518 gives 19.
        const char* frameCount;
        // The 6 bytes of the "FRAME" line do not count here: 622080 * 8 * 25 = 124416000. The
        // exact fraction is used, not the rounded rate: 512 * 8 * 30000 / 1001 = 122757.243, where
        // 29.970 would give 122757.120.
        const char* bitRate;
    };
    // In the last case (2^63 - 1) * 2 * 3 wraps to 2^64 - 6, and adding the 6 bytes of the "FRAME"
    // line would make the divisor exactly 0. Its count must therefore stay empty, while the width
    // is still reported as written.
    const Case cases[] = {
        {"YUV4MPEG2 W720 H576 F25:1 Ip A128:117 C420jpeg\n", 62209800, "720", "25.000", "Progressive", "", "1.094",
         "4:2:0", "100", "124416000.000"},
        // Without an A tag (or with 0:0) the finishing rules give square pixels.
        {"YUV4MPEG2 W16 H16 F30000:1001 It C422\n", 10000, "16", "29.970", "Interlaced", "TFF", "1.000", "4:2:2", "19",
         "122757.243"},
        {"YUV4MPEG2 W16 H16 F0:0 A0:0 Ib C444\n", 7750, "16", "", "Interlaced", "BFF", "1.000", "4:4:4", "10", ""},
        {"YUV4MPEG2 W16 H16 F25:1 Im C420mpeg2\n", 7750, "16", "25.000", "Mixed", "", "1.000", "", "", ""},
        {"YUV4MPEG2 W16 H16 F25:1 Ixy XYSCSS=420\n", 7750, "16", "25.000", "", "", "1.000", "", "", ""},
        // Sides whose product wraps to a frame size of 2^64 - 6: no frame size, no division by zero.
        {"YUV4MPEG2 W9223372036854775807 H2 C444\n", 7750, "9223372036854775807", "", "", "", "1.000", "4:4:4", "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const auto run = ParseY4mHeader(c.header, c.fileSize);
        // ASSERT leaves the whole test, so the cases after a refused header are not run; the trace
        // names the header that failed.
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Format"), "YUV4MPEG2");
        EXPECT_EQ(Video(*run, "Format"), "YUV");
        EXPECT_EQ(Video(*run, "ColorSpace"), "YUV");
        EXPECT_EQ(Video(*run, "Width"), c.width);
        EXPECT_EQ(Video(*run, "FrameRate"), c.frameRate);
        EXPECT_EQ(Video(*run, "ScanType"), c.scanType);
        EXPECT_EQ(Video(*run, "ScanOrder"), c.scanOrder);
        EXPECT_EQ(Video(*run, "PixelAspectRatio"), c.pixelAspect);
        EXPECT_EQ(Video(*run, "ChromaSubsampling"), c.chroma);
        EXPECT_EQ(Video(*run, "FrameCount"), c.frameCount);
        EXPECT_EQ(Video(*run, "BitRate"), c.bitRate);
    }
}

TEST(Y4m, SignatureAndCutHeaders) {
    // The signature is right but a line feed follows it directly, with no tags between; this is
    // not accepted.
    EXPECT_FALSE(ParseFile(CreateFileY4m(), Text("YUV4MPEG2\nFRAME\n0123456789"))->Accepted());
    EXPECT_FALSE(ParseFile(CreateFileY4m(), Text("YUV4MPEG3 W16 H16\n"))->Accepted());
    // A header without its line feed never accepts.
    EXPECT_FALSE(ParseFile(CreateFileY4m(), Text("YUV4MPEG2 W16 H16 F25:1 C420"))->Accepted());
    // A header split over chunks of one byte is found all the same.
    const std::string header = "YUV4MPEG2 W16 H8 F25:1 C420\n";
    Bytes file = Text(header);
    for (int f = 0; f < 3; ++f) {
        const Bytes frame = Text("FRAME\n");
        file.insert(file.end(), frame.begin(), frame.end());
        // 192 bytes are one 16x8 picture in 4:2:0: 128 for luma and 64 for both chroma planes.
        file.resize(file.size() + 192, 0x80);
    }
    // The file has 28 + 3 * 198 = 622 bytes, and 622 / 198 gives the 3 frames expected below.
    const auto run = ParseFile(CreateFileY4m(), file, {1});
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(Video(*run, "Height"), "8");
    EXPECT_EQ(Video(*run, "FrameCount"), "3");
}

TEST(Y4m, NoFrameCountWithoutChromaThroughTheEngine) {
    // The frames are never read: without a C tag there is no frame size, and no count either
    // (not a count of 0), even with the whole file read.
    QuillonFixtures::TempFolder folder("y4mnoc");
    Bytes file = Text("YUV4MPEG2 W16 H16 F25:1\n");
    for (int f = 0; f < 3; ++f) {
        const Bytes frame = Text("FRAME\n");
        file.insert(file.end(), frame.begin(), frame.end());
        // 384 bytes are a 16x16 picture in 4:2:0, so the frames are real and just the C tag that
        // would tell their size is absent.
        file.resize(file.size() + 384, 0x80);
    }
    SmallTest::Described d(folder.Write("noc.y4m", file));
    // The width shows that the header was parsed, so the empty count below does not come from a
    // refused file.
    EXPECT_EQ(d.Video("Width"), "16");
    EXPECT_EQ(d.Video("FrameCount"), "");
}

TEST(Y4m, AgainstFfprobe) {
    if (!AudioTest::HaveTool("ffmpeg") || !AudioTest::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    QuillonFixtures::TempFolder folder("y4m");
    struct Case {
        const char* name;
        const char* arguments;
    };
    const Case cases[] = {
        {"p420.y4m", "-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 7 -pix_fmt yuv420p"},
        {"p422.y4m", "-f lavfi -i testsrc=size=32x16:rate=30000/1001 -frames:v 5 -pix_fmt yuv422p"},
        {"p444.y4m", "-f lavfi -i testsrc=size=32x16:rate=50 -frames:v 4 -pix_fmt yuv444p -vf setsar=4/3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(c.name);
        ASSERT_TRUE(AudioTest::Ffmpeg(std::string(c.arguments) + " -f yuv4mpegpipe '" + path + "'"));
        SmallTest::Described d(path);
        EXPECT_EQ(d.General("Format"), "YUV4MPEG2");
        EXPECT_EQ(d.Video("Width"), AudioTest::Probe(path, "stream=width", "v:0"));
        EXPECT_EQ(d.Video("Height"), AudioTest::Probe(path, "stream=height", "v:0"));
        EXPECT_EQ(d.Video("FrameCount"), AudioTest::Probe(path, "stream=nb_read_packets", "v:0"));
        // ffprobe gives the rate as a fraction such as 30000/1001, while the parser gives a
        // decimal, so the two cannot be compared as strings.
        const std::string rate = AudioTest::Probe(path, "stream=r_frame_rate", "v:0");
        const size_t slash = rate.find('/');
        ASSERT_NE(slash, std::string::npos);
        const double expected = std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
        // The parser writes three decimals, so rounding may move the value by up to 0.0005:
        // 30000/1001 is 29.97003 and is reported as 29.970.
        EXPECT_NEAR(std::stod(d.Video("FrameRate")), expected, 0.0005);
    }
}

// ---- FLIC ----

Bytes FlicHeader(uint16_t type, uint16_t frames, uint16_t width, uint16_t height, uint16_t depth, uint32_t speed,
                 uint16_t aspectX = 0, uint16_t aspectY = 0) {
    Bytes b;
    // The size field counts 16 bytes for every declared frame, although at most four are written
    // below: 250 frames declare 4128 bytes and the buffer holds 192.
    QuillonFixtures::PutLe32(b, 128 + 16u * frames);
    QuillonFixtures::PutLe16(b, type);
    QuillonFixtures::PutLe16(b, frames);
    QuillonFixtures::PutLe16(b, width);
    QuillonFixtures::PutLe16(b, height);
    QuillonFixtures::PutLe16(b, depth);
    QuillonFixtures::PutLe16(b, 3);  // flags
    QuillonFixtures::PutLe32(b, speed);
    // The fields so far fill 20 bytes; the padding brings the aspect ratio to its place at bytes
    // 38 to 41. The order of the calls is the layout, so inserting a field moves everything up to
    // this line.
    b.resize(38, 0);
    QuillonFixtures::PutLe16(b, aspectX);
    QuillonFixtures::PutLe16(b, aspectY);
    b.resize(128, 0);
    // Frame chunks follow; they are never read.
    for (uint16_t f = 0; f < frames && f < 4; ++f) {
        // Each chunk is just its 16 byte header: 4 for the size, 2 for the type and 10 of padding,
        // matching the 16 bytes per frame in the size field.
        QuillonFixtures::PutLe32(b, 16);
        QuillonFixtures::PutLe16(b, 0xF1FA);
        b.resize(b.size() + 10, 0);
    }
    return b;
}

TEST(Flic, HeaderFields) {
    struct Case {
        Bytes header;
        const char* format;
        // For FLC the speed is in milliseconds per frame, so 40 gives 1000 / 40 = 25. For FLI it
        // is in 1/70 second, so 5 gives 70 / 5 = 14. A speed of 0 leaves both rate and duration
        // empty.
        const char* frameRate;
        // The duration is in milliseconds and cut, not rounded: 250 * 40 = 10000 for FLC, and 100
        // * 5 * 1000 / 70 = 7142.86 gives 7142 for FLI.
        const char* duration;
        // Depths of 24 and 15 are reported per component, as 8 and 5, while 8 and 16 are reported
        // unchanged.
        const char* bitDepth;
        // The stored ratio is taken as the display ratio itself: 6:5 gives 1.200. With either side
        // 0, as in the 1:0 case, 320 / 200 gives 1.600.
        const char* displayAspect;
        const char* frameCount;
    };
    const Case cases[] = {
        {FlicHeader(0xAF12, 250, 320, 200, 8, 40, 6, 5), "FLC", "25.000", "10000", "8", "1.200", "250"},
        // Without an aspect ratio (FLI never has one) the frame size gives it.
        {FlicHeader(0xAF11, 100, 320, 200, 8, 5, 6, 5), "FLI", "14.000", "7142", "8", "1.600", "100"},
        {FlicHeader(0xAF12, 10, 320, 200, 24, 0), "FLC", "", "", "8", "1.600", "10"},
        {FlicHeader(0xAF44, 10, 320, 200, 15, 100, 1, 0), "FLC", "10.000", "1000", "5", "1.600", "10"},
        {FlicHeader(0xAF30, 10, 320, 200, 16, 50), "FLC", "20.000", "500", "16", "1.600", "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.frameRate);
        const auto run = ParseFile(CreateFileFlic(), c.header);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Format"), "FLIC");
        EXPECT_EQ(Video(*run, "Format"), c.format);
        EXPECT_EQ(Video(*run, "Width"), "320");
        EXPECT_EQ(Video(*run, "Height"), "200");
        EXPECT_EQ(Video(*run, "FrameRate"), c.frameRate);
        EXPECT_EQ(Video(*run, "Duration"), c.duration);
        EXPECT_EQ(Video(*run, "BitDepth"), c.bitDepth);
        EXPECT_EQ(Video(*run, "DisplayAspectRatio"), c.displayAspect);
        EXPECT_EQ(Video(*run, "FrameCount"), c.frameCount);
    }
}

TEST(Flic, WrongTypeAndShortHeader) {
    EXPECT_FALSE(ParseFile(CreateFileFlic(), FlicHeader(0xAF13, 10, 320, 200, 8, 40))->Accepted());
    Bytes cut = FlicHeader(0xAF12, 10, 320, 200, 8, 40);
    cut.resize(30);  // ends inside the aspect ratio
    const auto run = ParseFile(CreateFileFlic(), cut);
    EXPECT_FALSE(run->Accepted());
    // A refused header must leave no video stream behind, not even an empty one.
    EXPECT_EQ(run->Count(Stream_Video), 0u);
}

TEST(Flic, FoundByProbing) {
    QuillonFixtures::TempFolder folder("flic");
    // The .bin extension does not name the format, so it has to be recognised from the content.
    SmallTest::Described d(folder.Write("anim.bin", FlicHeader(0xAF12, 250, 320, 200, 8, 40, 6, 5)));
    EXPECT_EQ(d.General("Format"), "FLIC");
    EXPECT_EQ(d.Video("Format"), "FLC");
    EXPECT_EQ(d.Video("FrameRate"), "25.000");
}

// ---- Fraps and Lagarith ----

Bytes FrapsFrame(uint8_t version, uint8_t flags, size_t size) {
    Bytes b = {version, 0, 0, flags};
    // The lower limit of 4 keeps the version and flags bytes when a smaller size is asked for.
    b.resize(size < 4 ? 4 : size, 0x11);
    return b;
}

TEST(FrapsLagarith, FramesName) {
    struct Case {
        // A function pointer and not a parser, because each case runs twice, once per speed, and
        // needs a fresh parser each time.
        File__Analyze* (*create)();
        Bytes frame;
        // The two parsers treat unknown versions differently: Fraps 3 and 5 are refused, while
        // Lagarith 1 is accepted with its colour fields left empty. An empty frame is refused by
        // both.
        bool accepted;
        const char* format;
        const char* colorSpace;
        const char* chroma;
        const char* bitDepth;
    };
    const Case cases[] = {
        {CreateFileFraps, FrapsFrame(0, 0, 64), true, "Fraps", "YUV", "4:2:0", "8"},
        {CreateFileFraps, FrapsFrame(1, 0x40, 64), true, "Fraps", "RGB", "", "8"},
        {CreateFileFraps, FrapsFrame(2, 0, 64), true, "Fraps", "YUV", "", "8"},
        {CreateFileFraps, FrapsFrame(4, 0, 8), true, "Fraps", "YUV", "", "8"},
        {CreateFileFraps, FrapsFrame(3, 0, 64), false, "", "", "", ""},
        {CreateFileFraps, FrapsFrame(5, 0, 64), false, "", "", "", ""},
        {CreateFileFraps, Bytes(), false, "", "", "", ""},
        {CreateFileLagarith, Bytes{2, 0, 0}, true, "Lagarith", "RGB", "", "8"},
        {CreateFileLagarith, Bytes{3, 0, 0}, true, "Lagarith", "YUV", "4:2:2", "8"},
        {CreateFileLagarith, Bytes{5, 0, 0}, true, "Lagarith", "Grey", "", ""},
        {CreateFileLagarith, Bytes{8, 0, 0}, true, "Lagarith", "RGBA", "", ""},
        {CreateFileLagarith, Bytes{11, 0, 0}, true, "Lagarith", "YUV", "4:2:0", "8"},
        {CreateFileLagarith, Bytes{1, 0, 0}, true, "Lagarith", "", "", ""},
        {CreateFileLagarith, Bytes(), false, "", "", "", ""},
    };
    // The expected values are the same at both speeds: ending early must not change what the first
    // frame fills in.
    for (const float speed : {1.0f, 0.5f}) {
        ParseSpeed setting(speed);
        for (const Case& c : cases) {
            // An empty frame has no first byte to read, so it is shown as -1. Mixing int and
            // uint8_t in the conditional gives an int, so the version prints as a number.
            SCOPED_TRACE(std::string(c.create == CreateFileFraps ? "Fraps " : "Lagarith ") +
                         std::to_string(c.frame.empty() ? -1 : c.frame[0]) + " at " + std::to_string(speed));
            // Two frames: at ParseSpeed 1.0 the second one changes nothing already filled.
            const auto run = ParseNested(c.create(), {c.frame, c.frame});
            EXPECT_EQ(run->Accepted(), c.accepted);
            EXPECT_EQ(Video(*run, "Format"), c.format);
            EXPECT_EQ(Video(*run, "ColorSpace"), c.colorSpace);
            EXPECT_EQ(Video(*run, "ChromaSubsampling"), c.chroma);
            EXPECT_EQ(Video(*run, "BitDepth"), c.bitDepth);
        }
    }
    // Below ParseSpeed 1.0 an unknown version ends the parser at the first frame.
    ParseSpeed quick(0.5f);
    // The run is built by hand to look at the parser right after one frame. FinalizeInput is not
    // called, so IsFinished can be set just by the parser itself giving up.
    auto run = std::make_unique<ParserRun>();
    run->parser.reset(CreateFileFraps());
    run->parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    // A nested parser gets single frames from a container and has no file size of its own, hence
    // kNone in StartInput.
    run->parser->IsNestedParser = true;
    run->parser->StartInput(File__Base::kNone);
    const Bytes unknown = FrapsFrame(3, 0, 32);
    run->parser->FeedBuffer(unknown.data(), unknown.size());
    EXPECT_TRUE(run->parser->StatusBits[IsFinished]);
    EXPECT_FALSE(run->Accepted());
}

// An AVI with one video stream of the codec and its frames as '00dc' chunks.
Bytes AviWithFrames(const char* fourCc, uint16_t bitCount, const std::vector<Bytes>& frames) {
    using namespace QuillonFixtures;
    Bytes strl = StreamHeader("vids", fourCc, 1, 25, static_cast<uint32_t>(frames.size()), 64, 48);
    AppendBytes(strl, RiffChunk("strf", BitmapInfoHeader(64, 48, bitCount, fourCc)));
    Bytes avih(56, 0);
    // 40000 is 0x9C40, stored low byte first. It agrees with the rate of 25 over scale 1 in the
    // stream header: 1000000 / 25 = 40000.
    avih[0] = 0x40;  // 40000 us per frame
    avih[1] = 0x9C;
    // One byte of the frame count is written, so this helper describes up to 255 frames correctly.
    avih[16] = static_cast<uint8_t>(frames.size());
    avih[24] = 1;  // streams
    Bytes hdrl = RiffChunk("avih", avih);
    AppendBytes(hdrl, RiffList("strl", strl));
    Bytes movi;
    // One chunk per frame lets the AVI parser hand over each frame by itself, so its version byte
    // comes first.
    for (const Bytes& frame : frames) AppendBytes(movi, RiffChunk("00dc", frame));
    Bytes body = RiffList("hdrl", hdrl);
    AppendBytes(body, RiffList("movi", movi));
    return RiffList("AVI ", body, "RIFF");
}

TEST(FrapsLagarith, InAvi) {
    QuillonFixtures::TempFolder folder("fraps");
    {
        // The 40 bytes are far too few for a 64x48 picture, which does not matter as the pixels
        // are not decoded. The width comes from the AVI headers, the colour values from the frame.
        SmallTest::Described d(folder.Write("fraps.avi", AviWithFrames("FPS1", 24, {FrapsFrame(0, 0, 40), FrapsFrame(0, 0, 40)})));
        EXPECT_EQ(d.Video("Format"), "Fraps");
        EXPECT_EQ(d.Video("ColorSpace"), "YUV");
        EXPECT_EQ(d.Video("ChromaSubsampling"), "4:2:0");
        EXPECT_EQ(d.Video("BitDepth"), "8");
        EXPECT_EQ(d.Video("Width"), "64");
    }
    {
        // The AVI header says 24 bits per pixel, yet 8 is expected: the depth has to come from the
        // Lagarith frame.
        SmallTest::Described d(folder.Write("lags.avi", AviWithFrames("LAGS", 24, {Bytes{10, 1, 2, 3}, Bytes{10, 1, 2, 3}})));
        EXPECT_EQ(d.Video("Format"), "Lagarith");
        EXPECT_EQ(d.Video("ColorSpace"), "YUV");
        EXPECT_EQ(d.Video("ChromaSubsampling"), "4:2:0");
        EXPECT_EQ(d.Video("BitDepth"), "8");
    }
}

// ---- VP8 ----

TEST(Vp8, FillsAfterItsFrameCount) {
    struct Case {
        float speed;
        size_t frames;
        bool finished;
    };
    // The pairs stand on both sides of the limit: at speed 0.5 it is 32 frames, at 0.2 it is 4. At
    // 1.0 even 40 frames do not finish the parser.
    const Case cases[] = {{0.5f, 31, false}, {0.5f, 32, true}, {0.2f, 3, false}, {0.2f, 4, true}, {1.0f, 40, false}};
    // The same six bytes are fed each time, so what changes between the cases is the number of
    // frames and not their content.
    const Bytes frame = {0x50, 0x42, 0x00, 0x9D, 0x01, 0x2A};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + " " + std::to_string(c.frames));
        ParseSpeed setting(c.speed);
        std::unique_ptr<File__Analyze> parser(CreateFileVp8());
        FileConfig config;
        parser->AttachStreamStore(&config, nullptr, nullptr);
        parser->IsNestedParser = true;
        parser->StartInput(File__Base::kNone);
        for (size_t k = 0; k < c.frames; ++k) parser->FeedBuffer(frame.data(), frame.size());
        EXPECT_TRUE(parser->StatusBits[IsAccepted]);
        // At full speed the fields are filled although the parser goes on; below it, filling and
        // finishing come together at the frame limit.
        EXPECT_EQ(parser->StatusBits[IsFilled], c.finished || c.speed == 1.0f);
        EXPECT_EQ(parser->StatusBits[IsFinished], c.finished);
        EXPECT_EQ(parser->FramesParsed, c.frames);
        // The cases that stopped short of the limit, such as 31 frames at 0.5, get their format
        // filled here at the latest.
        parser->FinalizeInput();
        EXPECT_EQ(parser->GetFieldByName(Stream_Video, 0, "Format").EncodeUtf8(), "VP8");
    }
    // An empty frame is damaged, and counted all the same.
    std::unique_ptr<File__Analyze> parser(CreateFileVp8());
    FileConfig config;
    parser->AttachStreamStore(&config, nullptr, nullptr);
    parser->IsNestedParser = true;
    parser->StartInput(File__Base::kNone);
    // The pointer is valid and just the size is 0, which is how an empty frame arrives.
    parser->FeedBuffer(frame.data(), 0);
    parser->FeedBuffer(frame.data(), frame.size());
    EXPECT_EQ(parser->FramesParsed, 2u);
    // Two frames are below every limit, so the parser is ended by hand before the codec is read.
    parser->MarkFinished();
    EXPECT_EQ(parser->GetFieldByName(Stream_Video, 0, "Codec").EncodeUtf8(), "VP8");
}

TEST(Vp8, InWebmAgainstFfprobe) {
    if (!AudioTest::HaveTool("ffmpeg") || !AudioTest::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    QuillonFixtures::TempFolder folder("vp8");
    const std::string path = folder.Path("clip.webm");
    // A failure skips the test instead of failing it, because an ffmpeg build may come without
    // this encoder.
    if (!AudioTest::Ffmpeg("-f lavfi -i testsrc=size=96x64:rate=25 -frames:v 40 -c:v libvpx -b:v 200k '" + path + "'"))
        GTEST_SKIP() << "ffmpeg has no VP8 encoder";
    SmallTest::Described d(path);
    EXPECT_EQ(d.Video("Format"), "VP8");
    EXPECT_EQ(d.Video("Width"), AudioTest::Probe(path, "stream=width", "v:0"));
    EXPECT_EQ(d.Video("Height"), AudioTest::Probe(path, "stream=height", "v:0"));
}

// ---- Theora ----

Bytes TheoraIdentification(uint32_t version, uint32_t width, uint32_t height, uint32_t rateN, uint32_t rateD,
                           uint32_t aspectN, uint32_t aspectD, uint32_t bitRate) {
    // The packet has 42 bytes in all, its numbers big-endian. The order of the pushes below is the
    // layout.
    Bytes b = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
    // The top 8 bits are dropped, so a value must be below 2^24.
    auto put24 = [&b](uint32_t v) {
        b.push_back(static_cast<uint8_t>(v >> 16));
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    };
    auto put32 = [&b](uint32_t v) { SmallTest::PutBe32(b, v); };
    put24(version);
    // Theora stores the coded size in macroblocks of 16 pixels, rounded up: (720 + 15) / 16 = 45,
    // stored as 00 2D. The division is done before the shift.
    b.push_back(static_cast<uint8_t>((width + 15) / 16 >> 8));
    b.push_back(static_cast<uint8_t>((width + 15) / 16));
    b.push_back(static_cast<uint8_t>((height + 15) / 16 >> 8));
    b.push_back(static_cast<uint8_t>((height + 15) / 16));
    // The picture size in pixels follows the rounded size; the two differ when a side is not a
    // multiple of 16.
    put24(width);
    put24(height);
    b.push_back(0);
    b.push_back(0);
    put32(rateN);
    put32(rateD);
    put24(aspectN);
    put24(aspectD);
    b.push_back(0);
    put24(bitRate);
    b.push_back(0x0C);
    b.push_back(0x00);
    return b;
}

TEST(Theora, IdentificationHeader) {
    struct Case {
        Bytes header;
        const char* width;
        const char* frameRate;
        // The pixel aspect is applied to the frame: 720 / 576 * 16 / 15 = 1.333. With 0:0 the
        // pixels count as square, giving 1.250.
        const char* displayAspect;
        const char* bitRate;
    };
    // A zero denominator leaves the frame rate empty, and a bit rate of 0 means none is reported.
    // Version 0x020000 is still accepted as Theora, but nothing is taken from the rest of its
    // header.
    const Case cases[] = {
        {TheoraIdentification(0x030201, 720, 576, 25, 1, 16, 15, 0), "720", "25.000", "1.333", ""},
        {TheoraIdentification(0x030200, 720, 576, 25, 1, 0, 0, 500000), "720", "25.000", "1.250", "500000"},
        {TheoraIdentification(0x030201, 640, 480, 30000, 1001, 1, 1, 0), "640", "29.970", "1.333", ""},
        {TheoraIdentification(0x030201, 640, 480, 30000, 0, 1, 1, 0), "640", "", "1.333", ""},
        {TheoraIdentification(0x020000, 640, 480, 25, 1, 1, 1, 0), "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameRate);
        // The second packet is cut after three bytes. It must neither undo the acceptance nor
        // change what the first one filled.
        const auto run = ParseNested(CreateFileTheora(), {c.header, Bytes{0x82, 't', 'h'}});
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(Video(*run, "Format"), "Theora");
        EXPECT_EQ(Video(*run, "Codec"), "Theora");
        EXPECT_EQ(Video(*run, "Width"), c.width);
        EXPECT_EQ(Video(*run, "FrameRate"), c.frameRate);
        EXPECT_EQ(Video(*run, "DisplayAspectRatio"), c.displayAspect);
        EXPECT_EQ(Video(*run, "BitRate_Nominal"), c.bitRate);
    }
    Bytes cut = TheoraIdentification(0x030201, 720, 576, 25, 1, 1, 1, 0);
    // Thirty bytes end right after the frame rate, before the aspect ratio, so the packet is too
    // short to be accepted.
    cut.resize(30);
    EXPECT_FALSE(ParseNested(CreateFileTheora(), {cut})->Accepted());
}

TEST(Theora, InOggAgainstFfprobe) {
    if (!AudioTest::HaveTool("ffmpeg") || !AudioTest::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    QuillonFixtures::TempFolder folder("theora");
    const std::string path = folder.Path("clip.ogv");
    if (!AudioTest::Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=24 -frames:v 12 -c:v libtheora -q:v 5 '" + path + "'"))
        GTEST_SKIP() << "ffmpeg has no Theora encoder";
    SmallTest::Described d(path);
    EXPECT_EQ(d.Video("Format"), "Theora");
    EXPECT_EQ(d.Video("Width"), AudioTest::Probe(path, "stream=width", "v:0"));
    EXPECT_EQ(d.Video("Height"), AudioTest::Probe(path, "stream=height", "v:0"));
    // The rate is compared with the one given to ffmpeg above, as ffprobe would return it as a
    // fraction.
    EXPECT_EQ(d.Video("FrameRate"), "24.000");
}

}  // namespace
