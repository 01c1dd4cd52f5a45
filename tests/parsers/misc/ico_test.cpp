// The ICO and CUR directory parser: ImageMagick's icons (BMP and PNG entries) and a cursor made
// from one, against identify and exiftool through the whole engine, and hand-built directories
// for the size rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "parsers/misc/file_ico.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

namespace {

// Checks the icon and cursor directory parser in two ways. The first test has ImageMagick write
// files, turns one into a cursor by changing its type, and compares the engine's fields entry by
// entry with what identify, exiftool and ffprobe print. The second assembles directories with Ico
// and hands them straight to File_Ico in several chunkings, so exact sizes, counts and types
// decide between acceptance and rejection. It needs no outside tool, while the first is skipped
// without ImageMagick or exiftool.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// A final newline adds no empty line: "16\n32\n" and "16\n32" both give two entries, so the size
// of the result can be compared with the number of images. Blank lines in the middle are kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The image offset is not a field, since Ico derives it from the sizes. Width and Height are one
// byte each, as in the file, so 256 is written as 0.
struct IcoEntry {
    uint8_t Width;
    uint8_t Height;
    uint16_t BitsPerPixel;
    uint32_t Size;
};

// Header, directory, then each image's bytes (0xFF: read as an entry, offsets far past the end).
Bytes Ico(uint16_t type, const std::vector<IcoEntry>& entries, int extra = 0, uint16_t countOverride = 0) {
    Bytes b;
    PutLe16(b, 0);
    PutLe16(b, type);
    // An override of 0 means the real number of entries; another value makes the header disagree
    // with the directory that follows.
    PutLe16(b, countOverride != 0 ? countOverride : static_cast<uint16_t>(entries.size()));
    // Images follow the directory without gaps: with two entries the first starts at 6 + 32 = 38,
    // and if it has 1128 bytes the second starts at 1166.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
    for (const IcoEntry& e : entries) {
        // After the size bytes come the colour count and a reserved byte, then the plane count 1,
        // low byte first.
        b.insert(b.end(), {e.Width, e.Height, 0, 0, 1, 0});
        PutLe16(b, e.BitsPerPixel);
        PutLe32(b, e.Size);
        PutLe32(b, offset);
        offset += e.Size;
    }
    for (const IcoEntry& e : entries) b.resize(b.size() + e.Size, 0xFF);
    if (extra > 0) b.resize(b.size() + static_cast<size_t>(extra), 0);
    // The directory keeps the full sizes, so a negative extra makes the last image run past the
    // end of the file.
    if (extra < 0) b.resize(b.size() - static_cast<size_t>(-extra));
    return b;
}

}  // namespace

TEST(IcoParser, ImageMagickFilesAgainstIdentifyAndExiftool) {
    if (!HaveTool("convert") || !HaveTool("identify") || !HaveTool("exiftool")) GTEST_SKIP() << "ImageMagick or exiftool missing";
    TempFile two("two.ico"), big("big.ico"), cursor("one.cur");
    ASSERT_EQ(std::system(("convert -size 16x16 xc:red -size 32x32 xc:blue '" + two.Path() + "'").c_str()), 0);
    // A 256-pixel entry (stored as PNG, its size bytes 0) beside a 48-pixel one.
    ASSERT_EQ(std::system(("convert -size 256x256 xc:red -size 48x48 xc:blue '" + big.Path() + "'").c_str()), 0);
    // ImageMagick writes icons only: a cursor is the same directory with type 2.
    ASSERT_EQ(std::system(("convert -size 32x32 xc:green '" + cursor.Path() + "'").c_str()), 0);
    Bytes cur = ReadBytes(cursor.Path());
    ASSERT_GE(cur.size(), 6u);
    // The type is a little-endian 16-bit number at offset 2, so changing its low byte from 1 to 2
    // is enough.
    cur[2] = 2;
    WriteBytes(cursor.Path(), cur);
    for (const std::string& path : {two.Path(), big.Path(), cursor.Path()}) {
        Described d(path);
        const bool isCursor = path == cursor.Path();
        EXPECT_EQ(d.General("Format"), isCursor ? "CUR" : "ICO") << path;
        const auto widths = Lines(RunCommand("identify -format '%w\\n' '" + path + "' 2>/dev/null"));
        const auto heights = Lines(RunCommand("identify -format '%h\\n' '" + path + "' 2>/dev/null"));
        // The option -a keeps repeated tags, which gives one line per entry. ImageLength here is
        // the entry's size in bytes, hence the comparison with StreamSize, not with Height.
        const auto sizes = Lines(RunCommand("exiftool -a -s3 -ImageLength '" + path + "' 2>/dev/null"));
        const auto depths = Lines(RunCommand("exiftool -a -s3 -BitsPerPixel '" + path + "' 2>/dev/null"));
        // The counts must agree before the loop, because widths bounds the index used on the other
        // lists.
        ASSERT_EQ(d.General("ImageCount"), std::to_string(widths.size())) << path;
        ASSERT_EQ(sizes.size(), widths.size()) << path;
        for (size_t k = 0; k < widths.size(); ++k) {
            EXPECT_EQ(d.Field(Stream_Image, k, "Width"), widths[k]) << path;
            EXPECT_EQ(d.Field(Stream_Image, k, "Height"), heights[k]) << path;
            EXPECT_EQ(d.Field(Stream_Image, k, "StreamSize"), sizes[k]) << path;
            // In a cursor this directory field holds the hotspot's vertical position, so no depth
            // may be reported. For icons, at() throws if exiftool printed too few lines.
            EXPECT_EQ(d.Field(Stream_Image, k, "BitDepth"), isCursor ? "" : depths.at(k)) << path;
        }
        // Each entry's coding as ffprobe names it (bmp or png); ffprobe reads no cursor.
        if (!isCursor && HaveTool("ffprobe")) {
            const auto codecs =
                Lines(RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + path + "' 2>/dev/null"));
            ASSERT_EQ(codecs.size(), widths.size()) << path;
            for (size_t k = 0; k < codecs.size(); ++k) {
                EXPECT_EQ(d.Field(Stream_Image, k, "Format"), codecs[k] == "png" ? "PNG" : "Bitmap") << path << " " << k;
            }
        }
    }
}

TEST(IcoParser, HandBuiltDirectories) {
    // Sizes of real 32-bit bitmaps: 40 header bytes, the pixels and a 1-bit mask with rows padded
    // to 4 bytes. For 16 x 16 that is 40 + 1024 + 64 = 1128, for 32 x 32 it is 40 + 4096 + 128 =
    // 4264.
    const std::vector<IcoEntry> pair = {{16, 16, 32, 1128}, {32, 32, 32, 4264}};
    struct Case {
        const char* what;
        Bytes data;
        const char* format;  // nullptr: rejected
        size_t images;
    };
    const Case cases[] = {
        {"two icons", Ico(1, pair), "ICO", 2},
        {"one byte more", Ico(1, pair, 1), nullptr, 0},
        {"one byte less", Ico(1, pair, -1), nullptr, 0},
        {"a cursor", Ico(2, {{32, 32, 7, 300}}), "CUR", 1},
        {"width 0", Ico(1, {{0, 0, 8, 500}}), "ICO", 1},
        {"no entry", Ico(1, {}, 40), nullptr, 0},
        {"type 3", Ico(3, pair), nullptr, 0},
        {"more entries than written", Ico(1, pair, 0, 3), nullptr, 0},
    };
    for (const Case& c : cases) {
        // Read to the end and quickly: the images after the directory are never entries.
        for (float speed : {1.0f, 0.5f}) {
            // A first chunk of 20 bytes ends 14 bytes into the first 16-byte entry, so the
            // directory cannot be read from it alone.
            for (const auto& chunks : {std::vector<size_t>{}, std::vector<size_t>{1}, std::vector<size_t>{20}}) {
                // The setting is shared by the process and is lowered only while the parser is
                // constructed. Restoring it before the parse keeps a failed ASSERT below from
                // leaving 0.5 to later tests.
                LibraryConfig::Instance().SetParseSpeed(speed);
                File__Analyze* parser = new File_Ico();
                LibraryConfig::Instance().SetParseSpeed(1.0f);
                auto run = AudioTest::ParseFile(parser, c.data, chunks);
                if (c.format == nullptr) {
                    EXPECT_FALSE(run->Accepted()) << c.what;
                    EXPECT_EQ(run->Count(Stream_Image), 0u) << c.what;
                    continue;
                }
                ASSERT_TRUE(run->Accepted()) << c.what << " " << speed;
                EXPECT_EQ(run->General("Format"), c.format) << c.what;
                ASSERT_EQ(run->Count(Stream_Image), c.images) << c.what;
            }
        }
    }
    auto icons = AudioTest::ParseFile(new File_Ico(), Ico(1, pair));
    EXPECT_EQ(icons->Field(Stream_Image, "Width"), "16");
    EXPECT_EQ(icons->Field(Stream_Image, "Width", 1), "32");
    EXPECT_EQ(icons->Field(Stream_Image, "BitDepth", 1), "32");
    EXPECT_EQ(icons->Field(Stream_Image, "StreamSize"), "1128");
    EXPECT_EQ(icons->Field(Stream_Image, "StreamSize", 1), "4264");
    // The 7 is a hotspot coordinate in a cursor and must not come out as a bit depth.
    auto cursor = AudioTest::ParseFile(new File_Ico(), Ico(2, {{32, 32, 7, 300}}));
    EXPECT_EQ(cursor->Field(Stream_Image, "BitDepth"), "");
    auto wide = AudioTest::ParseFile(new File_Ico(), Ico(1, {{0, 0, 8, 500}}));
    EXPECT_EQ(wide->Field(Stream_Image, "Width"), "256");
    EXPECT_EQ(wide->Field(Stream_Image, "Height"), "256");
    // The images' first bytes tell a PNG from a bitmap (a 40-byte information header); other
    // bytes name nothing.
    Bytes coded = Ico(1, {{16, 16, 32, 1128}, {0, 0, 32, 300}, {8, 8, 8, 200}});
    // Three entries end the directory at 54, so the PNG signature goes to 54 + 1128 = 1182. The
    // third image keeps its 0xFF filling and gets no format.
    const size_t first = 6 + 3 * 16;
    const uint8_t dib[4] = {40, 0, 0, 0};
    const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::copy(std::begin(dib), std::end(dib), coded.begin() + static_cast<std::ptrdiff_t>(first));
    std::copy(std::begin(png), std::end(png), coded.begin() + static_cast<std::ptrdiff_t>(first + 1128));
    auto formats = AudioTest::ParseFile(new File_Ico(), coded);
    EXPECT_EQ(formats->Field(Stream_Image, "Format"), "Bitmap");
    EXPECT_EQ(formats->Field(Stream_Image, "Format", 1), "PNG");
    EXPECT_EQ(formats->Field(Stream_Image, "Format", 2), "");
    // Cut inside the directory: nothing.
    Bytes cut = Ico(1, pair);
    // Leaves the header, which announces two entries, and 14 bytes of the first one.
    cut.resize(20);
    EXPECT_FALSE(AudioTest::ParseFile(new File_Ico(), cut)->Accepted());
}
