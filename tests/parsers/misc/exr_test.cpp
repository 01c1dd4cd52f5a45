// The OpenEXR header parser: ffmpeg's files against exiftool through the whole engine (reached by
// the extension), and hand-built headers for the attributes and names no tool writes.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "parsers/misc/file_exr.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// With `numbers`, exiftool gets -n and prints raw values instead of its readable wording, for
// results that are compared as numbers.
std::string Exif(const std::string& path, const char* tag, bool numbers = false) {
    return RunCommand(std::string("exiftool -s3 ") + (numbers ? "-n -" : "-") + tag + " '" + path + "' 2>/dev/null");
}

// Appends one header attribute: name and type each closed by a NUL, the length of the value in
// little-endian order, then the value. The compression attribute takes 12 + 12 + 4 + 1 = 29 bytes.
// Lengths of names are not checked, so tests can build names the parser must refuse.
void Attribute(Bytes& b, const std::string& name, const std::string& type, const Bytes& value) {
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    b.insert(b.end(), type.begin(), type.end());
    b.push_back(0);
    PutLe32(b, static_cast<uint32_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
}

// Both corners belong to the window, so 0 to 1919 is 1920 pixels wide. The cast keeps the bit
// pattern of negative corners: -10 is stored as F6 FF FF FF.
Bytes Box(int32_t xMin, int32_t yMin, int32_t xMax, int32_t yMax) {
    Bytes v;
    for (int32_t x : {xMin, yMin, xMax, yMax}) PutLe32(v, static_cast<uint32_t>(x));
    return v;
}

Bytes Float(float f) {
    uint32_t bits = 0;
    // Copies the bit pattern, where a cast would convert the number. 1.0f becomes 0x3F800000,
    // stored as 00 00 80 3F.
    std::memcpy(&bits, &f, 4);
    Bytes v;
    PutLe32(v, bits);
    return v;
}

// Magic, version 2 with the given flags, the attributes, the terminating NUL, an offset table
// and some pixel data.
Bytes Exr(uint32_t flags, const std::vector<std::tuple<std::string, std::string, Bytes>>& attributes) {
    Bytes b = {0x76, 0x2F, 0x31, 0x01, 2};
    // The flags fill the three bytes after the version byte, lowest first. The cases below use
    // 0x02 for tiled files and 0x04 for long names.
    b.push_back(static_cast<uint8_t>(flags));
    b.push_back(static_cast<uint8_t>(flags >> 8));
    b.push_back(static_cast<uint8_t>(flags >> 16));
    for (const auto& [name, type, value] : attributes) Attribute(b, name, type, value);
    // An empty name ends the attribute list. The bytes that follow are not zero, so a parser that
    // misses this end would not meet another one by chance.
    b.push_back(0);
    b.resize(b.size() + 800, 0x3C);
    return b;
}

// A plausible full set of attributes, with ZIP compression (code 3) by default. The channel list
// is 37 filler bytes, there only to be stepped over. HeaderCutShort counts on `channels` and
// `compression` coming first, with these sizes.
std::vector<std::tuple<std::string, std::string, Bytes>> Usual(uint8_t compression = 3, float ratio = 1.0f) {
    return {{"channels", "chlist", Bytes(37, 1)},
            {"compression", "compression", {compression}},
            {"dataWindow", "box2i", Box(0, 0, 1919, 1079)},
            {"displayWindow", "box2i", Box(0, 0, 1919, 1079)},
            {"lineOrder", "lineOrder", {0}},
            {"pixelAspectRatio", "float", Float(ratio)}};
}

}  // namespace

TEST(ExrParser, FfmpegFilesAgainstExiftool) {
    if (!HaveTool("ffmpeg") || !HaveTool("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool missing";
    // exiftool's names of the compression codes next to ours.
    const std::vector<std::pair<const char*, const char*>> compressions = {
        {"none", "raw"}, {"rle", "RLZ"}, {"zip1", "ZIPS"}, {"zip16", "ZIP"}};
    for (const auto& [option, name] : compressions) {
        for (const char* format : {"half", "float"}) {
            TempFile file(std::string(option) + "_" + format + ".exr");
            ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc=size=70x38 -frames:v 1 -compression ") + option +
                               " -format " + format + " '" + file.Path() + "'"));
            const std::string path = file.Path();
            Described d(path);
            EXPECT_EQ(d.General("Format"), "EXR") << path;
            EXPECT_EQ(d.Field(Stream_Image, 0, "Format"), "EXR") << path;
            EXPECT_EQ(d.General("Format_Version"), "Version " + Exif(path, "EXRVersion")) << path;
            EXPECT_EQ(d.Field(Stream_Image, 0, "Format_Profile"), Exif(path, "Flags").find("Tiled") != std::string::npos ? "Tile" : "Line");
            EXPECT_EQ(d.Field(Stream_Image, 0, "Format_Compression"), name) << path;
            EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), Exif(path, "ImageWidth")) << path;
            EXPECT_EQ(d.Field(Stream_Image, 0, "Height"), Exif(path, "ImageHeight")) << path;
            // Compared as numbers because the two texts may differ in form, such as "1.000" and
            // "1". An empty field makes std::stod throw, which also fails the test.
            EXPECT_EQ(std::stod(d.Field(Stream_Image, 0, "PixelAspectRatio")), std::stod(Exif(path, "PixelAspectRatio", true)));
        }
    }
}

TEST(ExrParser, HandBuiltHeaders) {
    auto usualWith = [](std::vector<std::tuple<std::string, std::string, Bytes>> more) {
        auto a = Usual();
        // The extra attributes go in front, so the usual ones are read only if the parser steps
        // over the extras correctly. At the end of the list, a wrong step could go unnoticed.
        a.insert(a.begin(), more.begin(), more.end());
        return a;
    };
    struct Case {
        const char* what;
        Bytes data;
        bool accepted;
        const char* profile;
        const char* compression;
        // An empty width, ratio or compression means that the parser must leave the field unset.
        const char* width;
        const char* ratio;
        const char* comment;
    };
    // The lengths sit on both sides of the limits: 31 and 32 around the one without the flag, 255
    // and 256 around the one with it.
    const std::string name31(31, 'n'), name40(40, 'l'), name32(32, 'x'), name255(255, 'm'), name256(256, 'o');
    // A ratio of 0 is reported as 1.000, and compression code 8 gets no name. The comment ends at
    // its first NUL, so the "x" behind it is dropped. A display window of the wrong type or size
    // gives no width, but the compression after it must still be read. The window from -10 to 9 is
    // 9 - (-10) + 1 = 20 pixels wide.
    const Case cases[] = {
        {"scan lines", Exr(0, Usual()), true, "Line", "ZIP", "1920", "1.000", ""},
        {"tiled", Exr(0x02, Usual(4)), true, "Tile", "PIZ", "1920", "1.000", ""},
        {"aspect ratio 0", Exr(0, Usual(7, 0.0f)), true, "Line", "B44A", "1920", "1.000", ""},
        {"aspect ratio 1.5", Exr(0, Usual(0, 1.5f)), true, "Line", "raw", "1920", "1.500", ""},
        {"compression 8", Exr(0, Usual(8)), true, "Line", "", "1920", "1.000", ""},
        {"comments", Exr(0, usualWith({{"comments", "string", {'R', 'e', 'e', 'l', ' ', '7', 0, 'x'}}})), true, "Line", "ZIP",
         "1920", "1.000", "Reel 7"},
        {"display window of another type",
         Exr(0, {{"displayWindow", "box2f", Box(0, 0, 99, 99)}, {"compression", "compression", {1}}}), true, "Line", "RLZ", "",
         "", ""},
        {"display window of 20 bytes", Exr(0, {{"displayWindow", "box2i", Bytes(20, 0)}, {"compression", "compression", {2}}}),
         true, "Line", "ZIPS", "", "", ""},
        {"display window from -10", Exr(0, {{"displayWindow", "box2i", Box(-10, -5, 9, 4)}}), true, "Line", "", "20", "", ""},
        // Names of 31 bytes need no flag; longer ones (up to 255) need the long-names flag.
        {"a name of 31 bytes", Exr(0, usualWith({{name31, "string", {'a', 0}}})), true, "Line", "ZIP", "1920", "1.000", ""},
        {"a long name with the flag", Exr(0x04, usualWith({{name40, "string", {'a', 0}}, {"x", name255, {1}}})), true, "Line",
         "ZIP", "1920", "1.000", ""},
        {"a name of 255 bytes with the flag", Exr(0x04, usualWith({{name255, "int", {1, 0, 0, 0}}})), true, "Line", "ZIP",
         "1920", "1.000", ""},
        {"a long name without the flag", Exr(0, usualWith({{name32, "string", {'a', 0}}})), false, "", "", "", "", ""},
        {"a name of 256 bytes", Exr(0x04, usualWith({{name256, "string", {'a', 0}}})), false, "", "", "", "", ""},
        {"a long type name without the flag", Exr(0, usualWith({{"x", name40, {1}}})), false, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        // However the header is cut, even inside a name or a length, the result has to be the
        // same.
        for (const auto& chunks : {std::vector<size_t>{}, std::vector<size_t>{1}, AudioTest::RandomChunks(2, 70)}) {
            auto run = AudioTest::ParseFile(new File_Exr(), c.data, chunks);
            ASSERT_EQ(run->Accepted(), c.accepted) << c.what;
            // A refused header must leave no Image stream behind, even when valid attributes
            // follow the bad name.
            if (!c.accepted) {
                EXPECT_EQ(run->Count(Stream_Image), 0u) << c.what;
                continue;
            }
            EXPECT_EQ(run->General("Format"), "EXR") << c.what;
            EXPECT_EQ(run->General("Format_Version"), "Version 2") << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Format_Version"), "Version 2") << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Format_Profile"), c.profile) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Format_Compression"), c.compression) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Width"), c.width) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "PixelAspectRatio"), c.ratio) << c.what;
            EXPECT_EQ(run->General("Comment"), c.comment) << c.what;
        }
    }
    // The fourth byte of the magic is 02 instead of 01, so the data is refused although a version
    // and an empty attribute list follow.
    EXPECT_FALSE(AudioTest::ParseFile(new File_Exr(), Bytes{0x76, 0x2F, 0x31, 0x02, 2, 0, 0, 0, 0})->Accepted());
}

TEST(ExrParser, HeaderCutShort) {
    // A header cut inside an attribute: what came before it is kept.
    Bytes cut = Exr(0, Usual());
    // Eight bytes of magic, version and flags, 57 of `channels` and 29 of `compression` make 94.
    // Ten more keep just the letters of "dataWindow" without their NUL, so the file ends at 104
    // bytes. A change to the first two attributes in Usual() has to be followed here.
    cut.resize(8 + 9 + 7 + 4 + 37 + 12 + 12 + 4 + 1 + 10);
    auto run = AudioTest::ParseFile(new File_Exr(), cut, {5});
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Field(Stream_Image, "Format_Compression"), "ZIP");
    // The header ends before either window attribute is complete, so there is no width to report.
    EXPECT_EQ(run->Field(Stream_Image, "Width"), "");
}
