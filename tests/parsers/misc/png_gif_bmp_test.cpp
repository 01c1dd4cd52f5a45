// The PNG, GIF and BMP recognisers: files written by ffmpeg and ImageMagick checked against
// `identify` and exiftool through the whole engine (probing included), and small hand-built
// headers for the cases no tool writes.
#include <gtest/gtest.h>

#include "parsers/misc/file_bmp.h"
#include "parsers/misc/file_gif.h"
#include "parsers/misc/file_png.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

namespace {

// Tool-made files are described through the whole engine and compared with what identify and
// exiftool print, while byte builders feed hand-made headers straight to File_Png, File_Bmp and
// File_Gif. The hand-made cases are repeated with several chunk sizes, since a header may arrive
// in pieces and the result must stay the same. Tests that need outside tools skip themselves when
// one is missing. The registration below must happen before the tests run, which static
// initialisation ensures, and GoogleTest then owns the environment.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// The "[0]" selects the first frame; without it identify would print the value once for each frame
// of an animated GIF. The path stands in single quotes for the shell, so it must not contain one
// itself.
std::string Identify(const std::string& path, const char* format) {
    return RunCommand(std::string("identify -format '") + format + "' '" + path + "[0]' 2>/dev/null");
}

// The -s3 option prints the bare value without the tag name, so the result can be compared or
// converted directly. The tag is passed without its dash.
std::string Exif(const std::string& path, const char* tag) {
    return RunCommand(std::string("exiftool -s3 -") + tag + " '" + path + "' 2>/dev/null");
}

// The length counts the data only, not the type or the CRC: 13 bytes of IHDR data make a chunk of
// 25 bytes. Exactly four characters are read from type.
Bytes PngChunk(const char* type, const Bytes& data) {
    Bytes b;
    PutBe32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    PutBe32(b, 0);  // CRC: not checked
    return b;
}

// The first byte selects the family: 0x8A also changes the letters to MNG and 0x8B to JNG, while
// another value such as 0x8C keeps PNG and so matches no family. The default arguments give 3057
// bytes: 8 of signature, 25 of IHDR, 3012 of IDAT and 12 of IEND.
Bytes Png(uint8_t bitDepth, uint8_t colourType, size_t ihdrLength = 13, uint8_t first = 0x89) {
    Bytes b = {first, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (first == 0x8A) b[1] = 'M';
    if (first == 0x8B) b[1] = 'J';
    Bytes ihdr;
    PutBe32(ihdr, 320);
    PutBe32(ihdr, 200);
    ihdr.insert(ihdr.end(), {bitDepth, colourType, 0, 0, 0});
    // Cuts or pads the 13 bytes written so far, and PngChunk then stores the new length. A length
    // of 12 loses the last byte, and 20 adds seven zeros, so the chunk itself stays well formed.
    ihdr.resize(ihdrLength, 0);
    Bytes c = PngChunk("IHDR", ihdr);
    b.insert(b.end(), c.begin(), c.end());
    c = PngChunk("IDAT", Bytes(3000, 0x55));
    b.insert(b.end(), c.begin(), c.end());
    c = PngChunk("IEND", {});
    b.insert(b.end(), c.begin(), c.end());
    return b;
}

// A bitmap: file header, a bitmap header of the given size, 64 bytes of pixels.
Bytes Bmp(uint32_t headerSize, int32_t height, uint32_t compression, int sizeError = 0) {
    Bytes b = {'B', 'M'};
    // With a 40-byte header this is 118. sizeError changes only the size stored in the file, not
    // the number of bytes built, so the two can be made to disagree.
    const uint32_t size = 14 + headerSize + 64;
    PutLe32(b, static_cast<uint32_t>(static_cast<int64_t>(size) + sizeError));
    PutLe32(b, 0);
    PutLe32(b, 14 + headerSize);
    PutLe32(b, headerSize);
    PutLe32(b, 8);
    // A negative height is stored in two's complement: -100 becomes 0xFFFFFF9C.
    PutLe32(b, static_cast<uint32_t>(height));
    PutLe16(b, 1);
    PutLe16(b, 24);
    PutLe32(b, compression);
    // The fields above take 34 bytes whatever headerSize says. With a 16-byte header, which ends
    // at 30, the compression value already lies among the pixels; with 8 bytes, ending at 22, the
    // height does too.
    b.resize(14 + headerSize + 64, 0);
    return b;
}

// A bitmap with OS/2 1.x's 12-byte core header (16-bit sizes) and one 24-bit pixel.
Bytes Core(uint16_t width, uint16_t height) {
    // The file is 30 bytes long. One 24-bit pixel takes three bytes, and a fourth pads the row to
    // a multiple of four. The colour is stored as blue, green, red, so this pixel is red.
    Bytes b = {'B', 'M'};
    PutLe32(b, 14 + 12 + 4);
    PutLe32(b, 0);
    PutLe32(b, 14 + 12);
    PutLe32(b, 12);
    PutLe16(b, width);
    PutLe16(b, height);
    PutLe16(b, 1);
    PutLe16(b, 24);
    b.insert(b.end(), {0, 0, 0xFF, 0});
    return b;
}

// Bit 7 of flags announces a global colour table, and the low three bits give its size. version
// must hold at least three characters.
Bytes Gif(uint8_t flags, const char* version = "89a") {
    Bytes b = {'G', 'I', 'F'};
    b.insert(b.end(), version, version + 3);
    PutLe16(b, 120);
    PutLe16(b, 90);
    b.insert(b.end(), {flags, 0, 0});
    // For 0x87 the shift is 3 << 8, which is 256 entries of three bytes. For 0x00 no table is
    // written and the next block follows the 13-byte header directly.
    if (flags & 0x80) b.resize(b.size() + (3u << ((flags & 7) + 1)), 0x11);
    // A graphic control extension with four zero data bytes and its terminator, then the trailer.
    // There is no image block, so the description has to come from the header.
    b.insert(b.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x3B});
    return b;
}

}  // namespace

TEST(PngParser, ToolFilesAgainstIdentifyAndExiftool) {
    if (!HaveTool("ffmpeg") || !HaveTool("identify") || !HaveTool("exiftool")) GTEST_SKIP() << "ffmpeg, ImageMagick or exiftool missing";
    struct Case {
        const char* pixelFormat;
        int channels;  // samples per pixel of the colour type
    };
    // The formats cover different sample counts and depths: rgb48be has three 16-bit samples and
    // must give 48. A palette image counts as one channel, because its pixels are indices.
    const Case cases[] = {{"rgba", 4}, {"rgb24", 3}, {"gray", 1}, {"pal8", 1}, {"ya8", 2}, {"rgb48be", 3}};
    for (const Case& c : cases) {
        TempFile file(std::string(c.pixelFormat) + ".png");
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc=size=72x40 -frames:v 1 -pix_fmt ") + c.pixelFormat +
                           " '" + file.Path() + "'"));
        Described d(file.Path());
        EXPECT_EQ(d.General("Format"), "PNG") << c.pixelFormat;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), Identify(file.Path(), "%w")) << c.pixelFormat;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Height"), Identify(file.Path(), "%h")) << c.pixelFormat;
        // exiftool reports bits per sample and the engine bits per pixel, hence the product: for
        // rgba, 8 times 4 is 32.
        EXPECT_EQ(d.Field(Stream_Image, 0, "BitDepth"), std::to_string(std::stoi(Exif(file.Path(), "BitDepth")) * c.channels))
            << c.pixelFormat;
        EXPECT_EQ(Exif(file.Path(), "Compression"), "Deflate/Inflate");
        EXPECT_EQ(d.Field(Stream_Image, 0, "Format"), "LZ77") << c.pixelFormat;
    }
}

TEST(PngParser, HandBuiltHeaders) {
    struct Case {
        const char* what;
        Bytes data;
        const char* general;  // nullptr: rejected
        const char* format;
        const char* bitDepth;
        const char* width;
    };
    // Depth is bits per sample times samples per pixel, so 8 bits of type 6 and 16 bits of type 4
    // both give 32. A colour type without a known sample count leaves the depth empty but keeps
    // the width. A wrongly sized IHDR still leaves an accepted PNG with an image stream, only
    // without its fields.
    const Case cases[] = {
        {"colour type 6, 8 bits", Png(8, 6), "PNG", "LZ77", "32", "320"},
        {"palette, 8 bits", Png(8, 3), "PNG", "LZ77", "8", "320"},
        {"grey and alpha, 16 bits", Png(16, 4), "PNG", "LZ77", "32", "320"},
        {"colour type 5: no depth", Png(8, 5), "PNG", "LZ77", "", "320"},
        // An IHDR that is not 13 bytes is not read.
        {"IHDR of 12 bytes", Png(8, 6, 12), "PNG", "", "", ""},
        {"IHDR of 20 bytes", Png(8, 6, 20), "PNG", "", "", ""},
        {"MNG", Png(8, 6, 13, 0x8A), "MNG", "MNG", "", ""},
        {"JNG", Png(8, 6, 13, 0x8B), "JNG", "JNG", "", ""},
        {"unknown family", Png(8, 6, 13, 0x8C), nullptr, "", "", ""},
    };
    for (const Case& c : cases) {
        // One-byte chunks put a boundary inside every multi-byte field.
        for (const auto& chunks : {std::vector<size_t>{}, std::vector<size_t>{1}, AudioTest::RandomChunks(3, 40)}) {
            auto run = AudioTest::ParseFile(new File_Png(), c.data, chunks);
            if (c.general == nullptr) {
                EXPECT_FALSE(run->Accepted()) << c.what;
                continue;
            }
            ASSERT_TRUE(run->Accepted()) << c.what;
            EXPECT_EQ(run->General("Format"), c.general) << c.what;
            ASSERT_EQ(run->Count(Stream_Image), 1u) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Format"), c.format) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "BitDepth"), c.bitDepth) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Width"), c.width) << c.what;
        }
    }
    // Changes 0x1A in the signature and leaves the letters PNG intact, so the letters alone must
    // not be enough.
    Bytes notPng = Png(8, 6);
    notPng[6] = 0;
    EXPECT_FALSE(AudioTest::ParseFile(new File_Png(), notPng)->Accepted());
}

TEST(PngParser, HugeChunkLengthIsPassedOver) {
    // A chunk claiming 4 GiB: no allocation of that size, no wrap of the element end.
    Bytes b = Png(8, 2);
    Bytes big;
    // The data of this chunk starts at offset 16, so its end is 16 + 0xFFFFFFF0 = 0x100000000,
    // which is 0 in 32 bits.
    PutBe32(big, 0xFFFFFFF0u);
    big.insert(big.end(), {'t', 'E', 'X', 't', 1, 2, 3});
    // Placed between the signature and IHDR, the chunk claims the real IHDR as part of its data.
    // The file is still accepted, but the width stays empty.
    b.insert(b.begin() + 8, big.begin(), big.end());
    auto run = AudioTest::ParseFile(new File_Png(), b, {16});
    EXPECT_TRUE(run->Accepted());
    EXPECT_EQ(run->Field(Stream_Image, "Width"), "");
}

TEST(BmpParser, ToolFilesAgainstIdentifyAndExiftool) {
    if (!HaveTool("ffmpeg") || !HaveTool("convert") || !HaveTool("identify") || !HaveTool("exiftool"))
        GTEST_SKIP() << "ffmpeg, ImageMagick or exiftool missing";
    TempFile ff("ffmpeg.bmp"), v3("v3.bmp"), v5("v5.bmp"), rle("rle.bmp");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=72x40 -frames:v 1 '" + ff.Path() + "'"));
    // The define forces the version-3 header; the next command leaves the choice of header to
    // ImageMagick.
    ASSERT_EQ(std::system(("convert -size 30x20 xc:red -define bmp:format=bmp3 '" + v3.Path() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("convert -size 30x20 xc:red '" + v5.Path() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("convert -size 30x20 xc:red -colors 16 -compress RLE -define bmp:format=bmp3 '" + rle.Path() + "'").c_str()), 0);
    for (const std::string& path : {ff.Path(), v3.Path(), v5.Path(), rle.Path()}) {
        Described d(path);
        EXPECT_EQ(d.General("Format"), "Bitmap") << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), Identify(path, "%w")) << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Height"), Identify(path, "%h")) << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "BitDepth"), Exif(path, "BitDepth")) << path;
        // The engine has one name for both run-length depths, so any exiftool text containing RLE
        // is reduced to that.
        const std::string compression = Exif(path, "Compression");
        // exiftool names the compression "None", "8-Bit RLE", "4-Bit RLE", "Bitfields".
        const std::string expected = compression == "None"                        ? "RGB"
                                     : compression.find("RLE") != std::string::npos ? "RLE"
                                                                                    : compression;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Format"), expected) << path;
    }
}

TEST(BmpParser, HandBuiltHeaders) {
    struct Case {
        const char* what;
        Bytes data;
        bool accepted;
        const char* width;
        const char* height;
        const char* format;
    };
    // The meaning of a compression number depends on the header: 3 gives "Bit field" with 56 or
    // 108 bytes, but no format with the 64-byte OS/2 header. The stored file size must match
    // exactly, while the pixels need not be complete: 8 by 6 at 24 bits would take 144 bytes and
    // only 64 are there.
    const Case cases[] = {
        {"information header", Bmp(40, 6, 0), true, "8", "6", "RGB"},
        {"version-4 header", Bmp(108, 6, 3), true, "8", "6", "Bit field"},
        {"version-5 header", Bmp(124, 6, 1), true, "8", "6", "RLE"},
        {"core header", Core(1, 1), true, "1", "1", "RGB"},
        {"OS/2 2.x short header", Bmp(16, 6, 0), true, "8", "6", "RGB"},
        {"OS/2 2.x header, Huffman", Bmp(64, 6, 3), true, "8", "6", ""},
        {"version-3 header", Bmp(56, 6, 3), true, "8", "6", "Bit field"},
        {"header of 8 bytes: passed over", Bmp(8, 6, 0), true, "", "", ""},
        {"negative height: top row first", Bmp(40, -100, 0), true, "8", "100", "RGB"},
        // Bit fields with an alpha mask: the masks follow the information header.
        {"compression 6", Bmp(40, 6, 6), true, "8", "6", "Bit field"},
        {"compression 7", Bmp(40, 6, 7), true, "8", "6", ""},
        {"file size one byte over", Bmp(40, 6, 0, 1), false, "", "", ""},
        {"file size one byte short", Bmp(40, 6, 0, -1), false, "", "", ""},
    };
    for (const Case& c : cases) {
        // A chunk of 17 bytes ends inside the header size field, which occupies bytes 14 to 17.
        for (const auto& chunks : {std::vector<size_t>{}, std::vector<size_t>{1}, std::vector<size_t>{17}}) {
            auto run = AudioTest::ParseFile(new File_Bmp(), c.data, chunks);
            ASSERT_EQ(run->Accepted(), c.accepted) << c.what;
            if (!c.accepted) {
                EXPECT_EQ(run->Count(Stream_Image), 0u) << c.what;
                continue;
            }
            EXPECT_EQ(run->General("Format"), "Bitmap") << c.what;
            ASSERT_EQ(run->Count(Stream_Image), 1u) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Width"), c.width) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Height"), c.height) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Format"), c.format) << c.what;
        }
    }
    // Cut inside the information header: nothing is described.
    Bytes cut = Bmp(40, 6, 0);
    // Keeps 30 of 118 bytes, while the header would run to 54.
    cut.resize(30);
    EXPECT_FALSE(AudioTest::ParseFile(new File_Bmp(), cut)->Accepted());
}

TEST(GifParser, ToolFilesAgainstIdentifyAndExiftool) {
    if (!HaveTool("ffmpeg") || !HaveTool("convert") || !HaveTool("identify") || !HaveTool("exiftool"))
        GTEST_SKIP() << "ffmpeg, ImageMagick or exiftool missing";
    TempFile ff("ffmpeg.gif"), im("im.gif");
    // Three frames make this an animation, so the results must describe the file once and not each
    // frame.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=72x40:rate=5 -frames:v 3 '" + ff.Path() + "'"));
    ASSERT_EQ(std::system(("convert -size 33x21 xc:blue '" + im.Path() + "'").c_str()), 0);
    for (const std::string& path : {ff.Path(), im.Path()}) {
        Described d(path);
        EXPECT_EQ(d.Field(Stream_Image, 0, "Format"), "GIF") << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), Exif(path, "ImageWidth")) << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Height"), Exif(path, "ImageHeight")) << path;
        // The capital %W is the width of the whole canvas, which is what the GIF header stores; %w
        // would be that of the frame.
        EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), Identify(path, "%W")) << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Format_Profile"), Exif(path, "GIFVersion")) << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Codec"), "GIF" + Exif(path, "GIFVersion")) << path;
    }
}

TEST(GifParser, HandBuiltHeaders) {
    // With chunks of 100 bytes the 768-byte table is spread over many pieces and must still be
    // passed over whole.
    for (const auto& chunks : {std::vector<size_t>{}, std::vector<size_t>{1}, std::vector<size_t>{100}}) {
        // The largest global colour table: 768 bytes.
        auto run = AudioTest::ParseFile(new File_Gif(), Gif(0x87), chunks);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Field(Stream_Image, "Width"), "120");
        EXPECT_EQ(run->Field(Stream_Image, "Height"), "90");
        EXPECT_EQ(run->Field(Stream_Image, "Codec"), "GIF89a");
        auto old = AudioTest::ParseFile(new File_Gif(), Gif(0x00, "87a"), chunks);
        EXPECT_EQ(old->Field(Stream_Image, "Format_Profile"), "87a");
    }
    // The colour table cut by the end of the file: nothing is described.
    Bytes cut = Gif(0x87);
    // The table runs from 13 to 781, so the cut falls inside it even though the width and height
    // are present.
    cut.resize(500);
    EXPECT_FALSE(AudioTest::ParseFile(new File_Gif(), cut)->Accepted());
    EXPECT_FALSE(AudioTest::ParseFile(new File_Gif(), Bytes{'G', 'I', 'X', '8', '9', 'a', 0, 0})->Accepted());
}
