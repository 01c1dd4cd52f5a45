// The TGA parser: ffmpeg's (TGA 2.0, with the footer) and ImageMagick's (no footer) files against
// identify through the whole engine, and hand-built headers for the plausibility rules.
#include <gtest/gtest.h>

#include "parsers/misc/file_tga.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

namespace {

// Tga builds files whose header, colour map and footer can be varied one by one, and the
// hand-built test checks which combinations File_Tga accepts and how it describes them. The other
// test has ffmpeg and ImageMagick write real files and compares the engine's description with
// identify. The presence of the footer decides the reported version and loosens some of the header
// checks, so many cases come with and without it. The environment is registered during static
// initialisation, ahead of the tests, and belongs to GoogleTest from then on.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

std::string Identify(const std::string& path, const char* format) {
    return RunCommand(std::string("identify -format '") + format + "' '" + path + "' 2>/dev/null");
}

// Header, image ID, `dataSize` bytes of colour map and pixels, and the TGA 2.0 footer when asked.
Bytes Tga(uint8_t imageType, uint8_t mapType, uint8_t mapEntrySize, uint8_t depth, bool footer,
          const std::string& id = "", size_t dataSize = 200) {
    // The header is 18 bytes long. Its first byte holds the length of the ID, so id may have at
    // most 255 characters.
    Bytes b = {static_cast<uint8_t>(id.size()), mapType, imageType};
    PutLe16(b, 0);
    // A map has 16 entries: 48 bytes at 24 bits, or 32 at 15 bits, where an entry takes two bytes.
    PutLe16(b, mapType != 0 ? 16 : 0);
    b.push_back(mapEntrySize);
    PutLe16(b, 0);
    PutLe16(b, 0);
    PutLe16(b, 321);
    PutLe16(b, 123);
    b.insert(b.end(), {depth, 0x20});
    b.insert(b.end(), id.begin(), id.end());
    // dataSize covers map and pixels together, so a value below the map's own size makes a map
    // that runs past the end.
    b.resize(b.size() + dataSize, 0x42);
    if (footer) {
        // Two zero offsets, meaning no extension area and no developer directory, come before the
        // signature. With its 18 bytes the footer takes 26.
        PutLe32(b, 0);
        PutLe32(b, 0);
        const char* signature = "TRUEVISION-XFILE.";
        b.insert(b.end(), signature, signature + 18);  // with its NUL
    }
    return b;
}

}  // namespace

TEST(TgaParser, ToolFilesAgainstIdentify) {
    if (!HaveTool("ffmpeg") || !HaveTool("convert") || !HaveTool("identify")) GTEST_SKIP() << "ffmpeg or ImageMagick missing";
    // Holds the files until they have been compared. Their order matters: the version check below
    // takes the first five as ffmpeg's, so a new ffmpeg case must go before the ImageMagick ones
    // and raise that limit.
    std::vector<std::unique_ptr<TempFile>> files;
    auto ffmpeg = [&](const std::string& options) {
        // The number is the count before the new file is added, so the names run from ff0 to ff4
        // and the ImageMagick ones continue with im5.
        files.push_back(std::make_unique<TempFile>("ff" + std::to_string(files.size()) + ".tga"));
        return Ffmpeg("-f lavfi -i testsrc=size=64x48 -frames:v 1 " + options + " '" + files.back()->Path() + "'");
    };
    auto magick = [&](const std::string& options) {
        files.push_back(std::make_unique<TempFile>("im" + std::to_string(files.size()) + ".tga"));
        return std::system(("convert " + options + " '" + files.back()->Path() + "'").c_str()) == 0;
    };
    ASSERT_TRUE(ffmpeg(""));
    ASSERT_TRUE(ffmpeg("-rle 0"));
    ASSERT_TRUE(ffmpeg("-pix_fmt gray -rle 0"));
    ASSERT_TRUE(ffmpeg("-pix_fmt pal8"));
    ASSERT_TRUE(ffmpeg("-pix_fmt bgra"));
    ASSERT_TRUE(magick("-size 40x30 xc:red"));
    ASSERT_TRUE(magick("-size 30x20 xc:red -compress RLE"));
    // The comment is stored in the image ID field, which the engine reports as the title.
    ASSERT_TRUE(magick("-size 30x20 gradient: -set comment 'Reel seven'"));
    for (size_t k = 0; k < files.size(); ++k) {
        const std::string& path = files[k]->Path();
        Described d(path);
        EXPECT_EQ(d.General("Format"), "TGA") << path;
        // ffmpeg writes the TGA 2.0 footer, ImageMagick does not.
        EXPECT_EQ(d.General("Format_Version"), k < 5 ? "Version 2" : "Version 1") << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), Identify(path, "%w")) << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Height"), Identify(path, "%h")) << path;
        const std::string format = d.Field(Stream_Image, 0, "Format");
        // Both sides are booleans, so a plain "RLE" and "Color-mapped + RLE" both agree with
        // identify's single name.
        EXPECT_EQ(format.find("RLE") != std::string::npos, Identify(path, "%C") == "RLE") << path << " " << format;
        const std::string channels = Identify(path, "%[channels]");
        EXPECT_EQ(d.Field(Stream_Image, 0, "ColorSpace"), channels == "gray" ? "Y" : "RGB") << path;
        const bool mapped = format.find("Color-mapped") != std::string::npos;
        // The depth of a mapped image is that of its indices, which cannot be worked out from
        // identify's channels and sample depth, so it is left out here.
        if (!mapped) {
            // For srgba with 8-bit samples this gives 4 times 8, or 32.
            const int samples = channels == "gray" ? 1 : channels == "srgba" ? 4 : 3;
            EXPECT_EQ(d.Field(Stream_Image, 0, "BitDepth"), std::to_string(samples * std::stoi(Identify(path, "%z")))) << path;
        }
        // Files without a comment are compared too, so a title must not appear where identify
        // finds none.
        EXPECT_EQ(d.General("Title"), Identify(path, "%c")) << path;
    }
}

TEST(TgaParser, HandBuiltHeaders) {
    struct Case {
        const char* what;
        Bytes data;
        const char* version;  // nullptr: rejected
        const char* format;
        const char* colorSpace;
        const char* codecId;
        const char* bitDepth;
    };
    // A footer lets a colour-mapped image without a map through, and also the Huffman types, which
    // are refused without it. The map that goes past the end needs 16 times 3 = 48 bytes and has
    // 47. The codec ID is the image type in decimal, and the depth is the pixel's, not the map
    // entry's: 8 for a mapped image with 24-bit entries.
    const Case cases[] = {
        {"true colour", Tga(2, 0, 0, 24, false), "Version 1", "Raw", "RGB", "2", "24"},
        {"true colour with the footer", Tga(2, 0, 0, 24, true), "Version 2", "Raw", "RGB", "2", "24"},
        {"grey RLE", Tga(11, 0, 0, 8, false), "Version 1", "RLE", "Y", "11", "8"},
        {"colour-mapped", Tga(1, 1, 24, 8, false), "Version 1", "Color-mapped", "RGB", "1", "8"},
        {"colour-mapped RLE, 15-bit map", Tga(9, 1, 15, 8, false), "Version 1", "Color-mapped + RLE", "RGB", "9", "8"},
        {"colour-mapped without a map", Tga(1, 0, 0, 8, false), nullptr, "", "", "", ""},
        {"colour-mapped without a map, with the footer", Tga(1, 0, 0, 8, true), "Version 2", "Color-mapped", "RGB", "1", "8"},
        {"a 12-bit map entry", Tga(1, 1, 12, 8, false), nullptr, "", "", "", ""},
        // A true-colour or grey image that carries a colour map it does not use, as its readers
        // pass it over; a map that does not fit in the file, or of an entry size no map has, is
        // no TGA.
        {"true colour with an unused map", Tga(2, 1, 24, 24, false), "Version 1", "Raw", "RGB", "2", "24"},
        {"grey RLE with an unused map", Tga(11, 1, 15, 8, false), "Version 1", "RLE", "Y", "11", "8"},
        {"true colour with a map past the end", Tga(2, 1, 24, 24, false, "", 47), nullptr, "", "", "", ""},
        {"true colour with a 12-bit map", Tga(2, 1, 12, 24, false), nullptr, "", "", "", ""},
        {"depth 15", Tga(2, 0, 0, 15, false), nullptr, "", "", "", ""},
        {"Huffman", Tga(32, 0, 0, 8, false), nullptr, "", "", "", ""},
        {"Huffman with the footer", Tga(32, 0, 0, 8, true), "Version 2", "Huffman", "RGB", "32", "8"},
        {"Huffman 4-pass with the footer", Tga(33, 1, 24, 8, true), "Version 2", "Huffman", "RGB", "33", "8"},
        // An unknown image type or colour map type is no TGA, footer or not.
        {"type 7 with the footer", Tga(7, 0, 0, 8, true), nullptr, "", "", "", ""},
        {"colour map type 2 with the footer", Tga(2, 2, 0, 24, true), nullptr, "", "", "", ""},
        // Too short to hold a footer after the header and ID: version 1, the plausibility rules.
        {"a footer that does not fit", Tga(2, 0, 0, 24, true, "", 0), "Version 1", "Raw", "RGB", "2", "24"},
    };
    for (const Case& c : cases) {
        for (const auto& chunks : {std::vector<size_t>{}, std::vector<size_t>{1}, std::vector<size_t>{50}}) {
            auto run = AudioTest::ParseFile(new File_Tga(), c.data, chunks);
            // A refused file must also leave no image stream behind, so nothing may be filled in
            // before the header has passed its checks.
            if (c.version == nullptr) {
                EXPECT_FALSE(run->Accepted()) << c.what;
                EXPECT_EQ(run->Count(Stream_Image), 0u) << c.what;
                continue;
            }
            ASSERT_TRUE(run->Accepted()) << c.what;
            EXPECT_EQ(run->General("Format"), "TGA") << c.what;
            EXPECT_EQ(run->General("Format_Version"), c.version) << c.what;
            ASSERT_EQ(run->Count(Stream_Image), 1u) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Format"), c.format) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "ColorSpace"), c.colorSpace) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "CodecID"), c.codecId) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Width"), "321") << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Height"), "123") << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "BitDepth"), c.bitDepth) << c.what;
        }
    }
    // The ID lies straight after the 18-byte header, in bytes 18 to 29, and its length comes from
    // the first byte of the file.
    auto titled = AudioTest::ParseFile(new File_Tga(), Tga(2, 0, 0, 32, false, "Reel 7 scan1"));
    EXPECT_EQ(titled->General("Title"), "Reel 7 scan1");
    // Shorter than its header: nothing.
    EXPECT_FALSE(AudioTest::ParseFile(new File_Tga(), Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0})->Accepted());
}
