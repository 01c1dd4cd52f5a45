// The DPX and Cineon parser: ffmpeg's and ImageMagick's files (both byte orders) against exiftool
// and identify through the whole engine, and hand-built headers for the cases no tool writes.
#include <gtest/gtest.h>

#include <cstring>

#include "parsers/misc/file_dpx.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

namespace {

// Initialising this namespace-scope pointer registers the environment before any test runs, so the
// file needs no main() of its own. GoogleTest owns the object from then on and deletes it itself;
// nothing here may delete it.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// A section length with all bits set marks the section as absent. Dpx() still writes this value
// into the header but gives the section no bytes.
constexpr uint32_t kUndefined = 0xFFFFFFFFu;

// With -s3 exiftool prints the bare value without the tag name, and nothing for a tag the file
// lacks, so comparing a field with this result also checks that the parser leaves the field empty
// then. The path stands between single quotes and must not contain one.
std::string Exif(const std::string& path, const char* tag) {
    return RunCommand(std::string("exiftool -s3 -") + tag + " '" + path + "' 2>/dev/null");
}

// `format` takes identify's own escapes, such as %w for the width. It goes into the shell command
// between single quotes, so it must not contain one either.
std::string Identify(const std::string& path, const char* format) {
    return RunCommand(std::string("identify -format '") + format + "' '" + path + "' 2>/dev/null");
}

// Overwrites four bytes in place and checks no bounds: the buffer must already reach at + 4. For
// 1664 (0x680) big-endian order gives 00 00 06 80 and little-endian order 80 06 00 00.
void Put32(Bytes& b, size_t at, uint32_t v, bool little) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(little ? v >> (8 * i) : v >> (8 * (3 - i)));
}

// The two-byte counterpart of Put32, with the same need for a buffer that is long enough. The
// value 3 becomes 00 03 in big-endian order and 03 00 in little-endian order.
void Put16(Bytes& b, size_t at, uint16_t v, bool little) {
    b[at + (little ? 0 : 1)] = static_cast<uint8_t>(v);
    b[at + (little ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
}

// Copies the characters without a closing NUL. A shorter text ends properly only because the
// builders fill the buffer with zeros first; a text as long as its field gets no NUL at all, and a
// longer one would run into the next field.
void PutText(Bytes& b, size_t at, const std::string& text) { std::memcpy(b.data() + at, text.data(), text.size()); }

// The defaults describe a valid big-endian file with one image element, so a test changes just the
// member it is about. `elements` and `bits` are independent: the count goes into the header as
// given, and an element without an entry in `bits` keeps depth 0.
struct DpxSpec {
    bool little = false;
    uint32_t industry = 384;
    uint32_t user = 0;
    uint16_t elements = 1;
    std::vector<uint8_t> bits = {10};
    uint32_t width = 1920;
    uint32_t height = 1080;
    std::string date = "2024:03:14:12:30:00Z";
    std::string creator = "Scanner 3";
    std::string project = "Reel 7";
    std::string copyright = "(c) Archive";
    // Signed, so that the stored offset can also point before the true one. With the default
    // sections the true offset is 1664 + 384 + 0 = 2048, and a shift of -1 stores 2047.
    int64_t imageOffsetShift = 0;  // added to the true offset of the image data
};

// A DPX file: the 1664-byte generic section, the industry and user sections of the given
// lengths (FFFFFFFF: absent), 256 bytes of image data.
Bytes Dpx(const DpxSpec& s) {
    // An absent section must count as 0 here. Adding FFFFFFFF to the sum would give a wrong offset
    // and buffer size, while the header fields at 28 and 32 still get the raw marker.
    const uint32_t industry = s.industry == kUndefined ? 0 : s.industry;
    const uint32_t user = s.user == kUndefined ? 0 : s.user;
    const uint32_t offset = 1664 + industry + user;
    Bytes b(offset + 256, 0);
    PutText(b, 0, s.little ? "XPDS" : "SDPX");
    // The shift changes only what the header claims. The buffer keeps its layout and size, so a
    // shifted offset disagrees with the sections or with the end of the file.
    Put32(b, 4, static_cast<uint32_t>(offset + s.imageOffsetShift), s.little);
    PutText(b, 8, "V2.0");
    Put32(b, 16, static_cast<uint32_t>(b.size()), s.little);
    Put32(b, 24, 1664, s.little);
    Put32(b, 28, s.industry, s.little);
    Put32(b, 32, s.user, s.little);
    PutText(b, 136, s.date);
    PutText(b, 160, s.creator);
    PutText(b, 260, s.project);
    PutText(b, 460, s.copyright);
    Put16(b, 770, s.elements, s.little);
    Put32(b, 772, s.width, s.little);
    Put32(b, 776, s.height, s.little);
    // The element descriptors are 72 bytes each from offset 780, with the depth in byte 23, so the
    // first depths land at 803, 875 and 947. The limit of 8 keeps a longer `bits` from writing
    // past the eighth descriptor, whatever `elements` says.
    for (size_t k = 0; k < s.bits.size() && k < 8; ++k) b[780 + 72 * k + 23] = s.bits[k];
    return b;
}

// A Cineon file: the 1024-byte generic section, a 1024-byte industry section, 128 bytes of data.
Bytes Cineon(bool little, uint8_t channels, const std::string& date, const std::string& time) {
    Bytes b(2048 + 128, 0);
    const uint8_t magic[4] = {0x80, 0x2A, 0x5F, 0xD7};
    // The byte order of a Cineon file shows in its magic: big-endian files start with 80 2A 5F D7,
    // little-endian ones with D7 5F 2A 80.
    for (int i = 0; i < 4; ++i) b[i] = magic[little ? 3 - i : i];
    Put32(b, 4, 2048, little);
    Put32(b, 8, 1024, little);
    Put32(b, 12, 1024, little);
    Put32(b, 16, 0, little);
    Put32(b, 20, static_cast<uint32_t>(b.size()), little);
    b[193] = channels;
    // Channel descriptors are 28 bytes each from offset 196. Adding k to the sizes makes each
    // channel differ (2048x1556, 2049x1557, 2050x1558), so a test can tell which channel the
    // parser took its size from.
    for (uint8_t k = 0; k < channels && k < 8; ++k) {
        b[196 + 28 * k + 2] = 10;
        Put32(b, 196 + 28 * k + 4, 2048u + k, little);
        Put32(b, 196 + 28 * k + 8, 1556u + k, little);
    }
    // Date and time are separate fields here, unlike the single date text of DPX; the parser is
    // expected to join them with a space.
    PutText(b, 820, date);
    PutText(b, 832, time);
    return b;
}

// Runs the parser at the given speed on the file, in chunks of `chunk` bytes; `finishedEarly`
// tells whether it was finished before the input ended.
std::unique_ptr<AudioTest::ParserRun> ParseAtSpeed(const Bytes& data, float speed, size_t chunk, bool& finishedEarly) {
    // The speed is a setting of the shared library configuration, so it is in force only while the
    // run and its parser are constructed. It goes back to 1.0 before any data is fed, which keeps
    // it from leaking into later tests; the feeding itself takes place with the shared setting at
    // 1.0.
    LibraryConfig::Instance().SetParseSpeed(speed);
    auto run = std::make_unique<AudioTest::ParserRun>();
    run->parser.reset(new File_Dpx());
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    run->parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    run->parser->StartInput(data.size());
    uint64_t pos = 0;
    // Feeding ends when the data is used up, when the parser is finished, or when it asks for a
    // seek. A seek is not carried out here: the input is just finalised at that point.
    while (pos < data.size() && !run->parser->StatusBits[IsFinished] && run->parser->SeekTarget == File__Base::kNone) {
        const uint64_t n = std::min<uint64_t>(chunk, data.size() - pos);
        run->parser->FeedBuffer(data.data() + pos, n);
        pos += n;
    }
    // Taken before FinalizeInput, so only a finish reached while feeding counts. The test of `pos`
    // leaves out a parser that finishes on the last chunk, so `chunk` must be small enough for
    // data to remain after the expected stopping point.
    finishedEarly = run->parser->StatusBits[IsFinished] && pos < data.size();
    run->parser->FinalizeInput();
    return run;
}

}  // namespace

TEST(DpxParser, ToolFilesAgainstExiftoolAndIdentify) {
    if (!HaveTool("ffmpeg") || !HaveTool("convert") || !HaveTool("identify") || !HaveTool("exiftool"))
        GTEST_SKIP() << "ffmpeg, ImageMagick or exiftool missing";
    // Held by pointer, so a growing vector never has to copy or move a TempFile, and all the files
    // stay in place until the checks below are done.
    std::vector<std::unique_ptr<TempFile>> files;
    for (const char* format : {"rgb48be", "rgb48le", "gbrp10be", "gbrp10le", "gray16le", "rgb24"}) {
        files.push_back(std::make_unique<TempFile>(std::string(format) + ".dpx"));
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc=size=72x40 -frames:v 1 -pix_fmt ") + format + " '" +
                           files.back()->Path() + "'"));
    }
    // ImageMagick writes an industry section, a gap before the image data and the texts.
    files.push_back(std::make_unique<TempFile>("im.dpx"));
    ASSERT_EQ(std::system(("convert -size 50x20 xc:red -depth 10 -define dpx:file.project=Reel7 "
                           "-define dpx:file.copyright=Archive '" + files.back()->Path() + "'").c_str()), 0);
    // These record which byte orders exiftool saw. Without the check after the loop, the test
    // would still pass if the tools wrote one order only, and the other would go untested.
    bool sawLittle = false, sawBig = false;
    for (const auto& file : files) {
        const std::string& path = file->Path();
        Described d(path);
        EXPECT_EQ(d.General("Format"), "DPX") << path;
        // DPX and Cineon files both report the format "DPX"; the version tells them apart, 2 for
        // DPX and 1 for Cineon.
        EXPECT_EQ(d.General("Format_Version"), "Version 2") << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Format"), "DPX") << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), Exif(path, "ImageWidth")) << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Height"), Exif(path, "ImageHeight")) << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), Identify(path, "%w")) << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "BitDepth"), Exif(path, "BitDepth")) << path;
        EXPECT_EQ(d.General("Encoded_Library"), Exif(path, "Creator")) << path;
        EXPECT_EQ(d.Field(Stream_Image, 0, "Encoded_Library"), Exif(path, "Creator")) << path;
        EXPECT_EQ(d.General("Project"), Exif(path, "Project")) << path;
        EXPECT_EQ(d.General("Copyright"), Exif(path, "Copyright")) << path;
        // exiftool cuts the date at its 24-byte field as we do, and shows no date when empty.
        EXPECT_EQ(d.General("Encoded_Date"), Exif(path, "CreateDate")) << path;
        const std::string order = Exif(path, "ByteOrder");
        sawLittle |= order == "Little-endian";
        sawBig |= order == "Big-endian";
    }
    EXPECT_TRUE(sawLittle && sawBig);
}

TEST(DpxParser, CineonFromImageMagickAgainstIdentify) {
    if (!HaveTool("convert") || !HaveTool("identify")) GTEST_SKIP() << "ImageMagick missing";
    TempFile file("im.cin");
    ASSERT_EQ(std::system(("convert -size 44x26 xc:red '" + file.Path() + "'").c_str()), 0);
    Described d(file.Path());
    EXPECT_EQ(d.General("Format"), "DPX");
    EXPECT_EQ(d.General("Format_Version"), "Version 1");
    EXPECT_EQ(d.Field(Stream_Image, 0, "Format_Version"), "Version 1");
    EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), Identify(file.Path(), "%w"));
    EXPECT_EQ(d.Field(Stream_Image, 0, "Height"), Identify(file.Path(), "%h"));
    // The origination date and time, as identify reads them from the same two fields.
    const std::string date = Identify(file.Path(), "%[dpx:file.create_date]");
    // identify may give no date for this property. The comparison is then left out, and the check
    // below still requires the parser to have found one. Ten characters cover the date part, as in
    // 2023:11:02, so differences in how the time is written don't matter.
    if (!date.empty()) {
        EXPECT_EQ(d.General("Encoded_Date").substr(0, 10), date.substr(0, 10));
    }
    EXPECT_FALSE(d.General("Encoded_Date").empty());
}

TEST(DpxParser, HandBuiltHeaders) {
    DpxSpec little;
    little.little = true;
    DpxSpec three;
    three.elements = 3;
    three.bits = {10, 12, 16};
    DpxSpec undefined;
    undefined.industry = kUndefined;
    undefined.user = kUndefined;
    DpxSpec fullWidth;
    fullWidth.creator = std::string(100, 'C');  // no NUL in the field: taken whole
    // These 23 characters leave a single NUL in the 24-byte date field, the longest text that
    // still ends inside it.
    fullWidth.date = "2024:03:14:12:30:00:+01";
    DpxSpec early;
    early.imageOffsetShift = -1;  // the image data would start inside the industry section
    DpxSpec late;
    // The stored offset becomes 2048 + 1000 = 3048, while the file has 2048 + 256 = 2304 bytes.
    late.imageOffsetShift = 1000;  // past the end of the file
    DpxSpec userSection;
    userSection.user = 2000;
    DpxSpec manyElements;
    manyElements.elements = 20;  // at most 8 are read
    // The first depth stays 10 because the loop below expects 10 for the first Image stream of
    // each accepted case.
    manyElements.bits = {10, 8, 8, 8, 8, 8, 8, 8};
    struct Case {
        const char* what;
        Bytes data;
        bool accepted;
        size_t images;
        const char* bitDepth1;  // of the second Image stream
        // A plain pointer: the case with full fields points into fullWidth.creator, so fullWidth
        // must stay alive and unchanged while the cases are in use.
        const char* creator;
        const char* date;
    };
    const Case cases[] = {
        {"big-endian", Dpx(DpxSpec()), true, 1, "", "Scanner 3", "2024:03:14:12:30:00Z"},
        {"little-endian", Dpx(little), true, 1, "", "Scanner 3", "2024:03:14:12:30:00Z"},
        {"three image elements", Dpx(three), true, 3, "12", "Scanner 3", "2024:03:14:12:30:00Z"},
        {"undefined industry and user lengths", Dpx(undefined), true, 1, "", "Scanner 3", "2024:03:14:12:30:00Z"},
        {"texts filling their fields", Dpx(fullWidth), true, 1, "", fullWidth.creator.c_str(),
         "2024:03:14:12:30:00:+01"},
        {"a user section", Dpx(userSection), true, 1, "", "Scanner 3", "2024:03:14:12:30:00Z"},
        {"twenty image elements", Dpx(manyElements), true, 8, "8", "Scanner 3", "2024:03:14:12:30:00Z"},
        {"image data before the sections' end", Dpx(early), false, 0, "", "", ""},
        {"image data past the file's end", Dpx(late), false, 0, "", "", ""},
    };
    for (const Case& c : cases) {
        // The same bytes must give the same result however the input is cut, also when a header
        // field or a text is split between two chunks.
        for (const auto& chunks : {std::vector<size_t>{}, std::vector<size_t>{7}, AudioTest::RandomChunks(5, 900)}) {
            auto run = AudioTest::ParseFile(new File_Dpx(), c.data, chunks);
            ASSERT_EQ(run->Accepted(), c.accepted) << c.what;
            ASSERT_EQ(run->Count(Stream_Image), c.images) << c.what;
            // A rejected file has already been checked for having no Image stream; its other
            // fields are not compared.
            if (!c.accepted) continue;
            EXPECT_EQ(run->General("Format_Version"), "Version 2") << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "BitDepth"), "10") << c.what;
            if (c.images > 1) {
                EXPECT_EQ(run->Field(Stream_Image, "BitDepth", 1), c.bitDepth1) << c.what;
                // The texts go to the first Image stream only.
                EXPECT_EQ(run->Field(Stream_Image, "Encoded_Library", 1), "") << c.what;
            }
            // The header holds one width and height for the whole file, so each element's stream
            // must repeat them.
            for (size_t k = 0; k < c.images; ++k) {
                EXPECT_EQ(run->Field(Stream_Image, "Width", k), "1920") << c.what;
                EXPECT_EQ(run->Field(Stream_Image, "Height", k), "1080") << c.what;
            }
            EXPECT_EQ(run->General("Encoded_Library"), c.creator) << c.what;
            EXPECT_EQ(run->General("Encoded_Date"), c.date) << c.what;
            EXPECT_EQ(run->Field(Stream_Image, "Encoded_Date"), c.date) << c.what;
            EXPECT_EQ(run->General("Project"), "Reel 7") << c.what;
            EXPECT_EQ(run->General("Copyright"), "(c) Archive") << c.what;
        }
    }
}

TEST(DpxParser, CineonBothByteOrders) {
    for (bool little : {false, true}) {
        auto run = AudioTest::ParseFile(new File_Dpx(), Cineon(little, 3, "2023:11:02", "08:15:00"), {100});
        ASSERT_TRUE(run->Accepted()) << little;
        EXPECT_EQ(run->General("Format"), "DPX");
        EXPECT_EQ(run->General("Format_Version"), "Version 1");
        // One Image stream, from the first channel.
        ASSERT_EQ(run->Count(Stream_Image), 1u);
        EXPECT_EQ(run->Field(Stream_Image, "Width"), "2048");
        EXPECT_EQ(run->Field(Stream_Image, "Height"), "1556");
        EXPECT_EQ(run->General("Encoded_Date"), "2023:11:02 08:15:00");
        EXPECT_EQ(run->Field(Stream_Image, "Encoded_Date"), "2023:11:02 08:15:00");
    }
    Bytes bad = Cineon(false, 1, "", "");
    // The offset 2048 is stored big-endian as 00 00 08 00 in bytes 4 to 7, so byte 6 is the 08.
    // The new value, 1792, falls short of the 1024 + 1024 bytes that the two sections take.
    bad[6] = 0x07;  // offset to the image data 0x700: inside the industry section
    EXPECT_FALSE(AudioTest::ParseFile(new File_Dpx(), bad)->Accepted());
    // The magic of neither format, in either byte order.
    EXPECT_FALSE(AudioTest::ParseFile(new File_Dpx(), Bytes{'S', 'D', 'P', 'Y', 0, 0, 0, 0})->Accepted());
}

TEST(DpxParser, EmptySectionIsSteppedOver) {
    // An industry section of size 0 before a user section: the walk goes on to the user
    // section and ends after it, so a quick parse stops there with the description whole.
    DpxSpec spec;
    spec.industry = 0;
    // The sections end at 1664 + 0 + 600 = 2264 and the file at 2520. In chunks of 100 the end of
    // the sections is reached once 2300 bytes are fed, which leaves data over for `finishedEarly`
    // to be true.
    spec.user = 600;
    const Bytes data = Dpx(spec);
    bool finishedEarly = false;
    auto quick = ParseAtSpeed(data, 0.5f, 100, finishedEarly);
    EXPECT_TRUE(finishedEarly);
    ASSERT_TRUE(quick->Accepted());
    EXPECT_EQ(quick->Field(Stream_Image, "Width"), "1920");
    EXPECT_EQ(quick->General("Encoded_Library"), "Scanner 3");
    // At full speed the same data must be read to its end and still give the same single image.
    auto whole = ParseAtSpeed(data, 1.0f, 100, finishedEarly);
    EXPECT_FALSE(finishedEarly);
    ASSERT_TRUE(whole->Accepted());
    EXPECT_EQ(whole->Field(Stream_Image, "Width"), "1920");
    EXPECT_EQ(whole->Count(Stream_Image), 1u);
}

TEST(DpxParser, SectionLengthsThatWrapIn32BitsAreRejected) {
    // 1664 + FFFFF000 + 2000 wraps to 5760 in 32 bits, which an offset of 6000 would pass.
    DpxSpec spec;
    spec.industry = 0;
    spec.user = 0;
    Bytes data = Dpx(spec);
    // The file has to be longer than the offset of 6000. Otherwise the parser could reject it for
    // image data past the end, and the sum of the section lengths would not be tested.
    data.resize(8000, 0);
    Put32(data, 4, 6000, false);
    Put32(data, 16, 8000, false);
    Put32(data, 28, 0xFFFFF000u, false);
    // In 64 bits the sum is 4294973056, far beyond the offset, so the header is refused only if
    // the lengths are added without wrapping.
    Put32(data, 32, 0x2000u, false);
    auto run = AudioTest::ParseFile(new File_Dpx(), data, {256});
    EXPECT_FALSE(run->Accepted());
    EXPECT_EQ(run->Count(Stream_Image), 0u);
}
