// The still-image parsers (BMP, GIF, PNG, ICO, TIFF, JPEG 2000) on real files of other projects
// (../shared/samples/peers): each file with the fields exiftool gives for it (its image size,
// bits per sample, compression) and ffprobe's codec for the entries of an icon. TIFF names its
// compression ("Uncompressed" is our "Raw"; no Compression tag is the default, uncompressed),
// BMP's "None" is our "RGB".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "tests/parsers/containers/engine_description.h"
#include "tests/fixtures/peer_samples.h"

using namespace EngineDescription;
namespace fs = std::filesystem;

namespace {

struct Expected {
    const char* Field;  // of General stream 0 for "Format", else of Image stream 0
    const char* Value;
};

struct PeerFile {
    const char* Name;  // under ../shared/samples/peers
    const char* Format;
    std::vector<Expected> Image;
};

const std::vector<PeerFile> kPeerFiles = {
    {"exiftool/BMP.bmp", "Bitmap", {{"Format", "RGB"}, {"Width", "8"}, {"Height", "8"}, {"BitDepth", "8"}}},
    {"exiftool/GIF.gif", "GIF", {{"Width", "8"}, {"Height", "8"}}},
    {"small/gif.gif", "GIF", {{"Width", "1"}, {"Height", "1"}}},
    {"small/png-truncated.png", "PNG", {{"Width", "1"}, {"Height", "1"}}},
    // An icon of one 1 x 1 entry, a bitmap of 24 bits per pixel (ffprobe: bmp).
    {"small/ico.ico", "ICO", {{"Format", "Bitmap"}, {"Width", "1"}, {"Height", "1"}, {"BitDepth", "24"}}},
    // No Compression tag, no BitsPerSample (exiftool shows neither): 1 bit, uncompressed.
    {"small/tiff.tif", "TIFF", {{"Format", "Raw"}, {"Width", "1"}, {"Height", "1"}, {"BitDepth", "1"}}},
    {"exiftool/ExifTool.tif", "TIFF",
     {{"Format", "LZW"}, {"Width", "160"}, {"Height", "120"}, {"BitDepth", "8 / 8 / 8"}, {"ColorSpace", "RGB"}}},
    {"exiftool/GeoTiff.tif", "TIFF", {{"Format", "Raw"}, {"Width", "25"}, {"Height", "24"}, {"BitDepth", "8"}}},
    // JPEG 2000 files (JP2): the codestream's image area, its depth (exiftool: BitsPerComponent)
    // and the transformation of its COD.
    {"small/jpeg2.jp2", "JPEG 2000",
     {{"Format", "JPEG 2000"}, {"Width", "1"}, {"Height", "1"}, {"BitDepth", "8"}, {"Compression_Mode", "Lossless"}}},
    {"exiftool/Jpeg2000.jp2", "JPEG 2000",
     {{"Format", "JPEG 2000"}, {"Width", "16"}, {"Height", "16"}, {"BitDepth", "8"}, {"Compression_Mode", "Lossy"}}},
    // A DNG's first directory is its uncompressed 8 x 8 preview (exiftool's IFD0).
    {"exiftool/DNG.dng", "TIFF", {{"Format", "Raw"}, {"Width", "8"}, {"Height", "8"}, {"BitDepth", "8 / 8 / 8"}}},
    // Compression 6, bit fields with an alpha mask (exiftool gives the number alone).
    {"imagers/bmp/images/rgba32abf.bmp", "Bitmap",
     {{"Format", "Bit field"}, {"Width", "127"}, {"Height", "64"}, {"BitDepth", "32"}}},
    // A true-colour TGA that carries a colour map of 16 entries it does not use (ffprobe:
    // targa, 4 x 4, rgb555le); exiftool does not read TGA.
    {"imagers/tga/testsuite/b5-unused-cmap.tga", "TGA",
     {{"Format", "Raw"}, {"ColorSpace", "RGB"}, {"Width", "4"}, {"Height", "4"}, {"BitDepth", "16"}}},
    // JPEG 2000 with extensions, cut after its signature, file type and reader requirements
    // boxes (exiftool: JPX, "Truncated JPEG 2000 box"): named by its brand, no picture.
    {"filetype/fixture.jpx", "JPEG 2000", {}},
    {"filetype/fixture.jp2", "JPEG 2000", {{"Format", "JPEG 2000"}, {"Width", "92"}, {"Height", "125"}}},
};

// What exiftool gives for a file, by tag name, as plain values (-n).
std::map<std::string, std::string> Exiftool(const fs::path& path) {
    std::map<std::string, std::string> tags;
    std::istringstream lines(Shell("exiftool -s -s -n -f -BMPVersion -ImageWidth -ImageHeight -BitDepth -Compression '" +
                                   path.string() + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) tags[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return tags;
}

// The files of a peer folder whose name ends with this extension (any case), sorted.
std::vector<fs::path> PeerFolderFiles(const char* folder, const char* extension) {
    std::vector<fs::path> files;
    const fs::path dir = QuillonFixtures::PeerSamplesFolder() / folder;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (entry.is_regular_file() && ext == extension) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Every bitmap of the image-rs suite against exiftool: size, depth and the compression, named
// as exiftool numbers it (0 "RGB", 1 and 2 "RLE", 3 and 6 "Bit field", 4 "JPEG", 5 "PNG"; the
// OS/2 2.x header numbers 3 as Huffman, no name, and 4 as RLE).
TEST(ImagePeerSamples, BitmapsAgreeWithExiftool) {
    const std::vector<fs::path> files = PeerFolderFiles("imagers/bmp/images", ".bmp");
    if (files.empty()) GTEST_SKIP() << "no peer bitmaps";
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
    // The file-size field of these is not the file's size (16 bytes short; the header's size,
    // 26, for the two OS/2 ones; the pixel offset, 78): exiftool reads them, the parser turns
    // them down as it does any bitmap whose size field is wrong.
    const std::set<std::string> sizeFieldWrong = {"V5_24_Bit.bmp", "pal8os2-hs.bmp", "pal8os2-sz.bmp", "rgb24rle24.bmp"};
    const std::map<std::string, std::string> names = {{"0", "RGB"},       {"1", "RLE"},  {"2", "RLE"}, {"3", "Bit field"},
                                                      {"4", "JPEG"},      {"5", "PNG"},  {"6", "Bit field"}};
    size_t compared = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        Described d(path.string());
        if (sizeFieldWrong.count(path.filename().string()) != 0) {
            EXPECT_EQ(d.General("Format"), "");
            continue;
        }
        std::map<std::string, std::string> tags = Exiftool(path);
        ASSERT_EQ(d.General("Format"), "Bitmap");
        EXPECT_EQ(d.Field(Stream_Image, "Width"), tags["ImageWidth"]);
        const std::string height = tags["ImageHeight"];
        EXPECT_EQ(d.Field(Stream_Image, "Height"), !height.empty() && height[0] == '-' ? height.substr(1) : height);
        EXPECT_EQ(d.Field(Stream_Image, "BitDepth"), tags["BitDepth"]);
        // The core header has no compression field (exiftool: "-"): uncompressed.
        const std::string compression = tags["Compression"] == "-" ? "0" : tags["Compression"];
        EXPECT_EQ(d.Field(Stream_Image, "Format"), names.count(compression) != 0 ? names.at(compression) : "") << compression;
        ++compared;
    }
    EXPECT_GE(compared, 50u);
}

// Every TGA of TrueVision's conformance suite (and image-rs's own) against ffprobe: the
// picture's size, and grey, colour-mapped or true colour as ffprobe's pixel format says.
TEST(ImagePeerSamples, TgaSuiteAgreesWithFfprobe) {
    std::vector<fs::path> files = PeerFolderFiles("imagers/tga/testsuite", ".tga");
    for (const fs::path& more : PeerFolderFiles("imagers/tga/encoding", ".tga")) files.push_back(more);
    if (files.empty()) GTEST_SKIP() << "no peer TGA files";
    if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::string probe = Shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,pix_fmt "
                                        "-of default=nw=1 '" + path.string() + "'") + "\n";
        Described d(path.string());
        ASSERT_EQ(d.General("Format"), "TGA");
        EXPECT_NE(probe.find("width=" + d.Field(Stream_Image, "Width") + "\n"), std::string::npos) << probe;
        EXPECT_NE(probe.find("height=" + d.Field(Stream_Image, "Height") + "\n"), std::string::npos) << probe;
        const std::string format = d.Field(Stream_Image, "Format");
        const bool mapped = format.find("Color-mapped") != std::string::npos;
        EXPECT_EQ(mapped, probe.find("pix_fmt=pal8") != std::string::npos) << probe;
        EXPECT_EQ(d.Field(Stream_Image, "ColorSpace") == "Y", probe.find("pix_fmt=gray") != std::string::npos) << probe;
    }
}

TEST(ImagePeerSamples, FieldsAgreeWithExiftool) {
    const fs::path peers = QuillonFixtures::PeerSamplesFolder();
    if (!fs::is_directory(peers)) GTEST_SKIP() << "no peer samples at " << peers;
    QuillonFixtures::ForEachPeerFile(kPeerFiles, [](const PeerFile& file, const fs::path& path) {
        Described d(path.string());
        EXPECT_EQ(d.General("Format"), file.Format);
        for (const Expected& e : file.Image) {
            EXPECT_EQ(d.Field(Stream_Image, e.Field), e.Value) << e.Field;
        }
    });
}
