// The still-image parsers (BMP, GIF, PNG, ICO, TIFF, JPEG 2000) on real files of other projects
// (../shared/samples/peers): each file with the fields exiftool gives for it (its image size,
// bits per sample, compression) and ffprobe's codec for the entries of an icon. TIFF names its
// compression ("Uncompressed" is our "Raw"; no Compression tag is the default, uncompressed),
// BMP's "None" is our "RGB".
#include <gtest/gtest.h>

#include <filesystem>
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
};

}  // namespace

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
