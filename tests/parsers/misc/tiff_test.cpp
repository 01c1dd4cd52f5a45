// The TIFF directory parser: tiffcp's and ImageMagick's files (both byte orders, the usual
// compressions, tiles, several pages) against exiftool and identify through the whole engine, and
// hand-built directories for the cases no tool writes (loops, huge counts, trailing bytes).
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "parsers/misc/file_tiff.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

namespace {

// Checks the TIFF parser along two routes. Files made by convert and tiffcp are opened through
// Described, and their fields are compared page by page with what exiftool and identify print.
// Other files are built byte by byte by WriteTiff from lists of Entry and fed to a bare File_Tiff
// by ParseFile, mostly once per chunking in kChunkings, so that a result that depends on where a
// buffer ends shows up as a failure. The environment is registered by this initializer, which runs
// before the tests start.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// One exiftool value per page (IFD0, IFD1, ...): empty for a page without the tag.
std::vector<std::string> PerPage(const std::string& path, const char* tag, size_t pages) {
    // The result has one slot per page whatever exiftool prints, so callers can index it with the
    // page number. A page without the tag keeps its empty string.
    std::vector<std::string> out(pages);
    // -n gives raw numbers in place of names, -a keeps repeated tags and -G1 puts the directory
    // name in front, which is what tells the pages apart.
    const std::string text = RunCommand(std::string("exiftool -n -a -G1 -s -") + tag + " '" + path + "' 2>/dev/null");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Other groups, SubIFD among them, do not start with "[IFD" and are dropped, so they can't
        // overwrite a page's value.
        if (line.rfind("[IFD", 0) != 0) continue;
        // stoul stops at the closing bracket: "[IFD1] ImageWidth : 20" gives page 1, and the text
        // after the first ": " gives "20". A later ": " inside a description stays part of the
        // value.
        const size_t page = std::stoul(line.substr(4));
        const size_t colon = line.find(": ");
        if (page < pages && colon != std::string::npos) out[page] = line.substr(colon + 2);
    }
    return out;
}

// Splits at newlines and adds no empty line for a final newline, so "40\n20\n" gives two entries.
// The size of the result serves as the page count, which an extra entry would break. Empty lines
// in the middle are kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Text without a final newline ends here: start then becomes size + 1, which ends the loop
        // after this last line is stored.
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// exiftool's numbers "8 8 8" in our form "8 / 8 / 8".
std::string Slashed(const std::string& numbers) {
    std::string out;
    for (char c : numbers) out += c == ' ' ? std::string(" / ") : std::string(1, c);
    return out;
}

// Gives the Format expected for exiftool's Compression number. A code outside the table gives an
// empty string, which then requires the parser to leave the field empty as well.
std::string CompressionName(const std::string& code) {
    // No Compression tag: the default, 1.
    static const std::map<std::string, std::string> kNames = {
        {"", "Raw"},  {"1", "Raw"},  {"2", "CCITT Group 3"}, {"3", "CCITT T.4"},  {"4", "CCITT T.6"},      {"5", "LZW"},
        {"6", "JPEG"}, {"7", "JPEG"}, {"8", "Deflate"},       {"32946", "Deflate"}, {"32773", "PackBits"}};
    const auto it = kNames.find(code);
    return it == kNames.end() ? "" : it->second;
}

// Gives the expected ColorSpace without its alpha letter. Several codes share a name: both
// greyscale polarities (0 and 1) are "Y", and palette images (3) count as "RGB". Unlike
// compression, a missing tag has no default here and gives an empty string.
std::string PhotometricName(const std::string& code) {
    static const std::map<std::string, std::string> kNames = {{"0", "Y"},    {"1", "Y"},   {"2", "RGB"}, {"3", "RGB"},
                                                             {"4", "A"},    {"5", "CMYK"}, {"6", "YUV"}, {"8", "CIELAB"}};
    const auto it = kNames.find(code);
    return it == kNames.end() ? "" : it->second;
}

// ---- A small TIFF writer ----

struct Entry {
    // One directory entry before it is laid out. Type is the TIFF type number, and it decides
    // whether Values or Text is written. A CountOverride of 0 means that the count follows from
    // the values.
    uint16_t Tag;
    uint16_t Type;
    std::vector<uint32_t> Values;  // numbers (types 1, 3, 4)
    std::string Text = "";         // type 2, written with its NUL
    uint32_t CountOverride = 0;    // a count that differs from the values written
};

Entry Short(uint16_t tag, std::vector<uint32_t> v) { return {tag, 3, std::move(v)}; }
Entry Long(uint16_t tag, std::vector<uint32_t> v) { return {tag, 4, std::move(v)}; }
Entry Ascii(uint16_t tag, const std::string& text) { return {tag, 2, {}, text}; }

// The finished file and where each directory starts, so that a test can aim a next offset at a
// directory or patch a single byte of it.
struct Tiff {
    Bytes Data;
    std::vector<uint32_t> Directories;  // offsets
};

// Header, then each directory followed by the values it stores elsewhere; each directory's next
// offset leads to the following one (or to next[i] when given and not -1).
Tiff WriteTiff(bool little, const std::vector<std::vector<Entry>>& dirs, const std::vector<int64_t>& next = {}) {
    // Both writers store into bytes that exist already, so the buffer must be resized first. The
    // number 42 becomes 2A 00 in little-endian order and 00 2A in big-endian order.
    auto put16 = [little](Bytes& b, size_t at, uint32_t v) {
        b[at + (little ? 0 : 1)] = static_cast<uint8_t>(v);
        b[at + (little ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [little](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(little ? v >> (8 * i) : v >> (8 * (3 - i)));
    };
    auto valueBytes = [&](const Entry& e) {
        Bytes out;
        if (e.Type == 2) {
            out.assign(e.Text.begin(), e.Text.end());
            out.push_back(0);
            return out;
        }
        // BYTE takes 1 byte, SHORT takes 2, and any other type that reaches this line is written
        // as a 4-byte LONG.
        const size_t size = e.Type == 1 ? 1 : e.Type == 3 ? 2 : 4;
        out.resize(size * e.Values.size(), 0);
        for (size_t k = 0; k < e.Values.size(); ++k) {
            if (size == 1) out[k] = static_cast<uint8_t>(e.Values[k]);
            if (size == 2) put16(out, 2 * k, e.Values[k]);
            if (size == 4) put32(out, 4 * k, e.Values[k]);
        }
        return out;
    };
    Tiff t;
    // The first directory's offset, bytes 4 to 7, stays zero for now and is filled in once the
    // directories have been placed.
    t.Data.resize(8, 0);
    t.Data[0] = t.Data[1] = little ? 'I' : 'M';
    put16(t.Data, 2, 42);
    std::vector<size_t> nextFields;
    for (const auto& dir : dirs) {
        const size_t at = t.Data.size();
        t.Directories.push_back(static_cast<uint32_t>(at));
        // A directory is a 2-byte count, 12 bytes per entry and a 4-byte next offset; five entries
        // make 2 + 60 + 4 = 66 bytes. The whole block is reserved before any value is appended, so
        // outside values land behind it and not between its entries.
        t.Data.resize(at + 2 + 12 * dir.size() + 4, 0);
        put16(t.Data, at, static_cast<uint32_t>(dir.size()));
        for (size_t k = 0; k < dir.size(); ++k) {
            const Entry& e = dir[k];
            // Kept as an index and not as a pointer, because appending values below can reallocate
            // the buffer.
            const size_t field = at + 2 + 12 * k;
            const Bytes values = valueBytes(e);
            put16(t.Data, field, e.Tag);
            put16(t.Data, field + 2, e.Type);
            // For text the count is in bytes and includes the NUL, so "abc" counts 4 and still
            // fits in place.
            const uint32_t count = e.CountOverride != 0 ? e.CountOverride
                                   : e.Type == 2       ? static_cast<uint32_t>(values.size())
                                                       : static_cast<uint32_t>(e.Values.size());
            put32(t.Data, field + 4, count);
            // Up to 4 bytes go into the value field itself, left-aligned in either byte order: a
            // big-endian SHORT 480 is 01 E0 00 00. An overridden count forces the values outside
            // even when they are small, so the field then holds an offset.
            if (values.size() <= 4 && e.CountOverride == 0) {
                std::memcpy(t.Data.data() + field + 8, values.data(), values.size());
            } else {
                const size_t where = t.Data.size();
                t.Data.insert(t.Data.end(), values.begin(), values.end());
                put32(t.Data, field + 8, static_cast<uint32_t>(where));
            }
        }
        // The next offsets are written after the loop, since a directory's successor has no
        // position yet at this point.
        nextFields.push_back(at + 2 + 12 * dir.size());
        // A little image data between the directories.
        t.Data.resize(t.Data.size() + 20, 0x5A);
    }
    // Without directories the header's offset is 0, which makes the "no directory" case.
    put32(t.Data, 4, t.Directories.empty() ? 0 : t.Directories[0]);
    for (size_t k = 0; k < nextFields.size(); ++k) {
        // The last directory gets 0, which ends the chain, unless next overrides it. A next list
        // shorter than the directories leaves the remaining links as they are.
        uint32_t offset = k + 1 < t.Directories.size() ? t.Directories[k + 1] : 0;
        if (k < next.size() && next[k] >= 0) offset = static_cast<uint32_t>(next[k]);
        put32(t.Data, nextFields[k], offset);
    }
    return t;
}

// Five entries whose values all fit in place, so the directory is followed directly by filler. The
// test for trailing bytes relies on the number five when it cuts the file.
std::vector<Entry> Grey(uint32_t width = 640, uint32_t height = 480) {
    return {Long(256, {width}), Short(257, {height}), Short(258, {8}), Short(259, {1}), Short(262, {1})};
}

// Three SHORTs for BitsPerSample take 6 bytes, so they are stored outside the directory. That
// entry must stay at index 2, because a later test patches its offset there. The extra entries go
// last; tag 338 after 277 keeps the tags ascending.
std::vector<Entry> Rgb(std::vector<Entry> extra = {}) {
    std::vector<Entry> e = {Short(256, {320}), Short(257, {240}), Short(258, {8, 8, 8}), Short(259, {5}),
                            Short(262, {2}), Short(277, {3})};
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
}

// Feeds the file as the file reader does: in chunks of the given sizes (repeated), every jump
// followed, also one asked for after the last chunk.
std::unique_ptr<AudioTest::ParserRun> ParseFile(const Bytes& data, const std::vector<size_t>& chunks = {}) {
    auto run = std::make_unique<AudioTest::ParserRun>();
    // The parser is used directly, without the engine's choice of format, so Accepted() reports
    // this parser's own verdict on the header.
    run->parser.reset(new File_Tiff());
    File__Analyze& parser = *run->parser;
    parser.AttachStreamStore(run->config.get(), nullptr, nullptr);
    parser.StartInput(data.size());
    uint64_t pos = 0;
    for (size_t k = 0, jumps = 0; !parser.StatusBits[IsFinished]; ++k) {
        // The jump is handled before the end-of-data check. In the other order, a jump back
        // requested while the last chunk was parsed would be lost.
        if (parser.SeekTarget != File__Base::kNone) {
            // A target at or past the end of the file stops the feeding, as does the 10001st jump,
            // so a parser that keeps jumping fails the test's checks and doesn't hang it.
            if (parser.SeekTarget >= data.size() || ++jumps > 10000) break;
            pos = parser.SeekTarget;
            // The parser has to know the file position of the next buffer, and the request is
            // cleared so that the same jump isn't made again on the next round.
            parser.BufferFileOffset = pos;
            parser.SeekTarget = File__Base::kNone;
        }
        if (pos >= data.size()) break;
        uint64_t n = chunks.empty() ? data.size() : chunks[k % chunks.size()];
        // A chunk size of 0 is raised to 1 so that each round moves forward, and the last chunk is
        // cut to what is left.
        n = std::min<uint64_t>(n == 0 ? 1 : n, data.size() - pos);
        parser.FeedBuffer(data.data() + pos, n);
        pos += n;
    }
    // Reached on each way out of the loop, so fields of a file that ended early can be checked
    // too.
    parser.FinalizeInput();
    return run;
}

// The empty list feeds all the remaining bytes at once. One byte at a time puts a buffer end
// inside each number, and 13 bytes shifts the cut by one byte from one 12-byte entry to the next.
const std::vector<std::vector<size_t>> kChunkings = {{}, {1}, {13}, AudioTest::RandomChunks(9, 60)};

}  // namespace

TEST(TiffParser, ToolFilesAgainstExiftoolAndIdentify) {
    if (!HaveTool("convert") || !HaveTool("identify") || !HaveTool("exiftool")) GTEST_SKIP() << "ImageMagick or exiftool missing";
    TempFile rgb("rgb.tif"), grey("grey.tif"), rgba("rgba.tif"), fax("fax.tif");
    ASSERT_EQ(std::system(("convert -size 40x30 xc:red -depth 8 '" + rgb.Path() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("convert -size 20x10 gradient: -depth 8 '" + grey.Path() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("convert -size 24x16 xc:red -alpha set -channel A -evaluate set 50% -depth 8 '" + rgba.Path() +
                           "'").c_str()), 0);
    ASSERT_EQ(std::system(("convert -size 10x12 xc:white -set comment 'Scan of reel 7' -monochrome -compress group4 '" +
                           fax.Path() + "'").c_str()), 0);
    std::vector<std::string> paths = {rgb.Path(), grey.Path(), rgba.Path(), fax.Path()};
    // Holds the TempFile objects until the test ends, since paths keeps nothing but their names.
    std::vector<std::unique_ptr<TempFile>> copies;
    if (HaveTool("tiffcp")) {
        // tiffcp rewrites them with other compressions, byte orders, tiles, and as one file of
        // several pages.
        const std::vector<std::pair<std::string, std::string>> variants = {
            {"-c none", rgb.Path()},    {"-c lzw -B", rgb.Path()}, {"-c packbits -L", grey.Path()},
            {"-c zip", rgb.Path()},     {"-c jpeg", rgb.Path()},   {"-t", rgb.Path()},
            {"-c lzw -B", rgba.Path()}, {"", rgb.Path() + "' '" + grey.Path() + "' '" + rgba.Path()}};
        for (size_t k = 0; k < variants.size(); ++k) {
            copies.push_back(std::make_unique<TempFile>("tiffcp" + std::to_string(k) + ".tif"));
            // The quotes around the source also serve the last variant: its text contains "' '"
            // between the names, so the shell sees three input files and tiffcp writes three
            // pages.
            ASSERT_EQ(std::system(("tiffcp " + variants[k].first + " '" + variants[k].second + "' '" + copies.back()->Path() +
                                   "'").c_str()), 0);
            paths.push_back(copies.back()->Path());
        }
    }
    size_t pagesSeen = 0;
    for (const std::string& path : paths) {
        Described d(path);
        EXPECT_EQ(d.General("Format"), "TIFF") << path;
        const auto pages = Lines(RunCommand("identify -format '%w\\n' '" + path + "' 2>/dev/null"));
        const size_t n = pages.size();
        const auto widths = PerPage(path, "ImageWidth", n);
        const auto heights = PerPage(path, "ImageHeight", n);
        const auto depths = PerPage(path, "BitsPerSample", n);
        const auto compressions = PerPage(path, "Compression", n);
        const auto photometrics = PerPage(path, "PhotometricInterpretation", n);
        const auto extras = PerPage(path, "ExtraSamples", n);
        const auto titles = PerPage(path, "ImageDescription", n);
        // Fatal on a mismatch, because the loop below takes n as the number of Image streams to
        // compare.
        ASSERT_EQ(d.General("ImageCount"), std::to_string(n)) << path;
        pagesSeen = std::max(pagesSeen, n);
        for (size_t k = 0; k < n; ++k) {
            EXPECT_EQ(d.Field(Stream_Image, k, "Width"), widths[k]) << path << " page " << k;
            // The width is checked against identify as well, which also supplied the page count,
            // so both tools must agree on the order of the pages.
            EXPECT_EQ(d.Field(Stream_Image, k, "Width"), pages[k]) << path << " page " << k;
            EXPECT_EQ(d.Field(Stream_Image, k, "Height"), heights[k]) << path << " page " << k;
            // A bilevel page may carry no BitsPerSample; the TIFF default is then 1 bit.
            EXPECT_EQ(d.Field(Stream_Image, k, "BitDepth"), depths[k].empty() ? "1" : Slashed(depths[k])) << path;
            EXPECT_EQ(d.Field(Stream_Image, k, "Format"), CompressionName(compressions[k])) << path << " page " << k;
            // Associated (1) and unassociated (2) alpha alike.
            const bool alpha = extras[k] == "1" || extras[k] == "2";
            EXPECT_EQ(d.Field(Stream_Image, k, "ColorSpace"), PhotometricName(photometrics[k]) + (alpha ? "A" : ""))
                << path << " page " << k;
            EXPECT_EQ(d.Field(Stream_Image, k, "Title"), titles[k]) << path << " page " << k;
        }
    }
    if (HaveTool("tiffcp")) {
        // Makes sure that the merged file was really seen as three pages; otherwise the per-page
        // checks could pass on single images alone.
        EXPECT_EQ(pagesSeen, 3u);
    }
}

TEST(TiffParser, HandBuiltDirectories) {
    // The length of images is the exact number of Image streams expected. Fields that a map leaves
    // out are not checked, while an empty string demands that the field be empty.
    struct Case {
        const char* what;
        Tiff file;
        std::vector<std::map<std::string, std::string>> images;  // expected fields per Image stream
    };
    const std::map<std::string, std::string> grey = {{"Width", "640"}, {"Height", "480"}, {"BitDepth", "8"}, {"Format", "Raw"},
                                                     {"Codec", "Raw"}, {"Compression_Mode", "Lossless"}, {"ColorSpace", "Y"}};
    const std::map<std::string, std::string> rgb = {{"Width", "320"}, {"BitDepth", "8 / 8 / 8"}, {"Format", "LZW"},
                                                    {"ColorSpace", "RGB"}, {"Compression_Mode", "Lossless"}};
    // Replaces an entry in its place, so the tag order stays ascending. A tag that the list
    // doesn't have is not added.
    auto with = [](std::vector<Entry> e, const Entry& one) {
        for (Entry& x : e)
            if (x.Tag == one.Tag) x = one;
        return e;
    };
    auto without = [](std::vector<Entry> e, uint16_t tag) {
        std::vector<Entry> out;
        for (const Entry& x : e)
            if (x.Tag != tag) out.push_back(x);
        return out;
    };
    const Case cases[] = {
        {"little-endian greyscale", WriteTiff(true, {Grey()}), {grey}},
        {"big-endian greyscale", WriteTiff(false, {Grey()}), {grey}},
        {"big-endian, SHORT width and LONG height", WriteTiff(false, {with(with(Grey(), Short(256, {640})), Long(257, {480}))}), {grey}},
        {"RGB, BitsPerSample stored elsewhere", WriteTiff(true, {Rgb()}), {rgb}},
        {"RGB with associated alpha", WriteTiff(false, {Rgb({Short(338, {1})})}), {{{"ColorSpace", "RGBA"}}}},
        {"RGB with unassociated alpha", WriteTiff(true, {Rgb({Short(338, {2})})}), {{{"ColorSpace", "RGBA"}}}},
        {"RGB with an unspecified extra sample", WriteTiff(true, {Rgb({Short(338, {0})})}), {{{"ColorSpace", "RGB"}}}},
        {"no BitsPerSample", WriteTiff(true, {without(Grey(), 258)}), {{{"BitDepth", "1"}, {"Width", "640"}}}},
        {"compression 4", WriteTiff(true, {with(Grey(), Short(259, {4}))}),
         {{{"Format", "CCITT T.6"}, {"Codec", "CCITT T.6"}, {"Compression_Mode", "Lossless"}}}},
        {"compression 7", WriteTiff(true, {with(Grey(), Short(259, {7}))}), {{{"Format", "JPEG"}, {"Compression_Mode", "Lossy"}}}},
        {"compression 8", WriteTiff(true, {with(Grey(), Short(259, {8}))}), {{{"Format", "Deflate"}, {"Compression_Mode", "Lossless"}}}},
        {"compression 32946", WriteTiff(true, {with(Grey(), Short(259, {32946}))}), {{{"Format", "Deflate"}}}},
        {"compression 9", WriteTiff(true, {with(Grey(), Short(259, {9}))}), {{{"Format", ""}, {"Compression_Mode", ""}}}},
        {"no Compression tag", WriteTiff(true, {without(Grey(), 259)}), {{{"Format", "Raw"}, {"Compression_Mode", "Lossless"}}}},
        {"compression 6", WriteTiff(true, {with(Grey(), Short(259, {6}))}), {{{"Format", "JPEG"}, {"Compression_Mode", "Lossy"}}}},  // the mode from the format table
        {"photometric 7", WriteTiff(true, {with(Grey(), Short(262, {7}))}), {{{"ColorSpace", ""}}}},
        {"two pages in place", WriteTiff(true, {Grey(), Grey(100, 50)}), {grey, {{"Width", "100"}, {"Height", "50"}}}},
        // The values stored outside the first directory are read, and then the second is.
        {"two pages, the first with values elsewhere", WriteTiff(false, {Rgb(), Grey(100, 50)}),
         {rgb, {{"Width", "100"}, {"Height", "50"}}}},
        {"a description", WriteTiff(true, {{Ascii(270, "Reel 7, scan 3 / 12"), Long(256, {64}), Short(257, {48})}}),
         {{{"Title", "Reel 7, scan 3 / 12"}, {"Width", "64"}, {"Height", "48"}}}},
        {"a short description in place", WriteTiff(true, {{Short(256, {64}), Ascii(270, "abc"), Short(257, {48})}}),
         {{{"Title", "abc"}, {"Width", "64"}, {"Height", "48"}}}},
        // Strip offsets and the like: lists of 10 or more values are not read.
        {"a long list", WriteTiff(true, {with(Grey(), Long(258, std::vector<uint32_t>(12, 8)))}), {{{"BitDepth", ""}, {"Width", "640"}}}},
        {"no directory", WriteTiff(true, {}), {}},
    };
    for (const Case& c : cases) {
        for (const auto& chunks : kChunkings) {
            auto run = ParseFile(c.file.Data, chunks);
            ASSERT_TRUE(run->Accepted()) << c.what;
            EXPECT_EQ(run->General("Format"), "TIFF") << c.what;
            // The count must match before the loop indexes the streams. For "no directory" it is
            // 0, although the file is still accepted by its header.
            ASSERT_EQ(run->Count(Stream_Image), c.images.size()) << c.what;
            for (size_t k = 0; k < c.images.size(); ++k) {
                for (const auto& [name, value] : c.images[k]) {
                    EXPECT_EQ(run->Field(Stream_Image, name.c_str(), k), value) << c.what << " " << name;
                }
            }
        }
    }
    // Near misses of the magic number: 42, 1 reads as 298 in little-endian order, and the
    // big-endian file has 43.
    EXPECT_FALSE(ParseFile(Bytes{'I', 'I', 42, 1, 8, 0, 0, 0})->Accepted());
    EXPECT_FALSE(ParseFile(Bytes{'M', 'M', 0, 43, 0, 0, 0, 8})->Accepted());
}

TEST(TiffParser, DirectoryLoopsEnd) {
    // A next-directory offset back to a directory already walked ends the walk: each
    // directory is described once, and the parse ends.
    const Tiff plain = WriteTiff(true, {Grey(), Grey(100, 50), Grey(10, 5)});
    // The offsets come from the unlooped file. They hold for the looped ones because a next offset
    // changes four bytes and moves nothing.
    const std::vector<std::pair<const char*, std::vector<int64_t>>> loops = {
        {"to itself", {plain.Directories[0]}},
        {"back to the first", {-1, -1, plain.Directories[0]}},
        {"back to the second", {-1, -1, plain.Directories[1]}},
    };
    // A first directory that leads to itself hides the other two, so one stream is expected. The
    // other loops start at the third directory, after all three were described.
    const size_t expected[] = {1, 3, 3};
    for (size_t k = 0; k < loops.size(); ++k) {
        const Tiff looped = WriteTiff(true, {Grey(), Grey(100, 50), Grey(10, 5)}, loops[k].second);
        for (const auto& chunks : kChunkings) {
            auto run = ParseFile(looped.Data, chunks);
            ASSERT_TRUE(run->Accepted()) << loops[k].first;
            EXPECT_EQ(run->Count(Stream_Image), expected[k]) << loops[k].first;
        }
    }
}

TEST(TiffParser, HugeCountsAreNotWrapped) {
    // 0x40000001 LONGs make 4 bytes in 32 bits: taken for values in place, the value field
    // would be read as one width. In 64 bits they lie elsewhere and, that many, are not read.
    Entry width = Long(256, {1234});
    width.CountOverride = 0x40000001u;
    Entry depth = Short(258, {16});
    // As SHORTs this makes 0x100000006 bytes, which would wrap to 6: a short list stored elsewhere
    // that looks quite readable.
    depth.CountOverride = 0x80000003u;
    // The ordinary entries after the two huge ones, and the second directory, show that skipping a
    // list doesn't stop the walk.
    const Tiff file = WriteTiff(false, {{width, depth, Short(257, {48}), Short(262, {1})}, Grey(100, 50)});
    for (const auto& chunks : kChunkings) {
        auto run = ParseFile(file.Data, chunks);
        ASSERT_TRUE(run->Accepted());
        ASSERT_EQ(run->Count(Stream_Image), 2u);
        EXPECT_EQ(run->Field(Stream_Image, "Width"), "");
        EXPECT_EQ(run->Field(Stream_Image, "BitDepth"), "");
        EXPECT_EQ(run->Field(Stream_Image, "Height"), "48");
        EXPECT_EQ(run->Field(Stream_Image, "ColorSpace"), "Y");
        EXPECT_EQ(run->Field(Stream_Image, "Width", 1), "100");
    }
}

TEST(TiffParser, BytesAfterTheLastDirectoryAreNoDirectory) {
    // Read to its end (ParseSpeed 1.0), a file whose last directory is followed by bytes that
    // look like one (a count of 1, an ImageWidth of 153) still has one Image stream.
    Tiff file = WriteTiff(true, {Grey()});
    // Cuts the filler off right behind the next offset, at 8 + 66 = 74 bytes, so the bytes added
    // below follow the directory without a gap.
    file.Data.resize(file.Directories[0] + 2 + 12 * 5 + 4);
    // 18 bytes in little-endian order: the count 1, one entry (tag 256, SHORT, one value, 153) and
    // a next offset of 0. Taken for a directory, they would add a second stream of width 153.
    file.Data.insert(file.Data.end(), {1, 0, 0, 1, 3, 0, 1, 0, 0, 0, 153, 0, 0, 0, 0, 0, 0, 0});
    file.Data.resize(file.Data.size() + 300, 0x11);
    for (const auto& chunks : kChunkings) {
        auto run = ParseFile(file.Data, chunks);
        ASSERT_TRUE(run->Accepted());
        ASSERT_EQ(run->Count(Stream_Image), 1u);
        EXPECT_EQ(run->Field(Stream_Image, "Width"), "640");
    }
    // Offsets past the end of the file: the first directory, a value list.
    Tiff past = WriteTiff(true, {Rgb()});
    // The first directory's offset changes from 8 to 240, while the file has 112 bytes.
    past.Data[4] = 0xF0;
    EXPECT_EQ(ParseFile(past.Data)->Count(Stream_Image), 0u);
    Tiff values = WriteTiff(true, {Rgb()});
    // Sets the third byte of the little-endian offset, turning 86 into 0x7F0056. The entry itself
    // stays readable, so the stream must keep its width and lose just the bit depth.
    values.Data[values.Directories[0] + 2 + 12 * 2 + 8 + 2] = 0x7F;  // BitsPerSample's offset
    auto run = ParseFile(values.Data);
    ASSERT_EQ(run->Count(Stream_Image), 1u);
    EXPECT_EQ(run->Field(Stream_Image, "Width"), "320");
    EXPECT_EQ(run->Field(Stream_Image, "BitDepth"), "");
}
