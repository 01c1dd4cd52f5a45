// The FLAC parser: files from ffmpeg (plain, in Ogg, in Matroska) against ffprobe and
// metaflac, and hand-built metadata blocks for what no tool writes (CBR frame sizes, no total
// samples, covers, damaged blocks, a cover larger than what is held).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsers/audio_other/file_flac.h"
#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;

namespace {

// Big-endian, as FLAC stores its numbers. The top byte of v is dropped: 0x123456 becomes 12 34 56,
// and a larger value loses its high bits.
void Put24(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 16));
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
// The shift hands the upper three bytes to Put24, then the lowest byte follows.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put24(b, v >> 8);
    b.push_back(static_cast<uint8_t>(v));
}

// Writes the 4-byte block header and the body. The top bit of the first byte marks the last
// metadata block and the other seven hold the type: a final block of type 4 starts with 0x84. The
// length counts the body without these four bytes.
void Block(std::vector<uint8_t>& b, uint8_t type, bool last, const std::vector<uint8_t>& body) {
    b.push_back(static_cast<uint8_t>((last ? 0x80 : 0) | type));
    Put24(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
}

// Builds the 34-byte STREAMINFO body: 4 bytes of block sizes, 6 of frame sizes, 8 of packed fields
// and 16 of checksum. The default frame sizes differ, so a caller that does not set them gets a
// stream of variable bit rate.
std::vector<uint8_t> StreamInfo(uint32_t rate, uint32_t channels, uint32_t bits, uint64_t samples,
                                uint32_t minFrame = 14, uint32_t maxFrame = 3000) {
    // The smallest and largest block size, both 0x1000 = 4096 samples.
    std::vector<uint8_t> b = {0x10, 0x00, 0x10, 0x00};
    Put24(b, minFrame);
    Put24(b, maxFrame);
    // 20 bits of rate, 3 of channels less one, 5 of bits less one, then the top 4 of the 36-bit
    // sample total. 44100 Hz, stereo, 16-bit gives 0x0AC442F0. The subtractions are needed for 8
    // channels and 32 bits to fit their fields.
    Put32(b, rate << 12 | (channels - 1) << 9 | (bits - 1) << 4 | static_cast<uint32_t>(samples >> 32));
    Put32(b, static_cast<uint32_t>(samples));
    b.resize(b.size() + 16, 0xAB);
    return b;
}

// The length field is written from statedLength and the picture bytes from dataLength, so the two
// can disagree on purpose.
std::vector<uint8_t> Picture(uint32_t type, const std::string& mime, const std::string& description,
                             uint32_t dataLength, uint32_t statedLength) {
    std::vector<uint8_t> b;
    Put32(b, type);
    Put32(b, static_cast<uint32_t>(mime.size()));
    b.insert(b.end(), mime.begin(), mime.end());
    Put32(b, static_cast<uint32_t>(description.size()));
    b.insert(b.end(), description.begin(), description.end());
    // Width, height, colour depth and number of colours, four 32-bit fields left at zero.
    b.resize(b.size() + 16, 0);
    Put32(b, statedLength);
    // The bytes repeat a, b, c, so five of them are "abcab", whose Base64 form is known in
    // advance.
    for (uint32_t i = 0; i < dataLength; ++i) b.push_back(static_cast<uint8_t>('a' + i % 3));
    return b;
}

// blocks and types run in parallel, so types needs an entry for each block. The last-block flag
// goes on the final one, and the audio bytes follow it directly.
std::vector<uint8_t> Flac(const std::vector<std::vector<uint8_t>>& blocks, const std::vector<uint8_t>& types,
                          size_t audioBytes) {
    std::vector<uint8_t> b = {'f', 'L', 'a', 'C'};
    for (size_t i = 0; i < blocks.size(); ++i) Block(b, types[i], i + 1 == blocks.size(), blocks[i]);
    b.resize(b.size() + audioBytes, 0xFF);
    return b;
}

// Returned by value, so the description outlives the run it is taken from.
Description ParseFlac(const std::vector<uint8_t>& data, const std::vector<size_t>& chunks = {}) {
    return GxfLxfTest::ParseBytes<File_Flac>(data, chunks)->Desc;
}

}  // namespace

TEST(FlacParser, StreamInfoFields) {
    struct Case {
        const char* name;
        std::vector<uint8_t> info;
        const char* mode;
        const char* duration;
    };
    // Equal frame sizes mean CBR, except when both are 0, the value for unknown. A total of 441000
    // at 44100 Hz lasts 10000 ms. The 36-bit row needs the four high bits from the packed word:
    // 68719476735 samples at 192000 Hz are 357913941 ms, with the fraction dropped.
    const Case cases[] = {
        {"vbr", StreamInfo(44100, 2, 16, 441000), "VBR", "10000"},
        {"cbr", StreamInfo(44100, 2, 16, 441000, 4608, 4608), "CBR", "10000"},
        {"sizes 0", StreamInfo(44100, 2, 16, 441000, 0, 0), "VBR", "10000"},
        {"no total", StreamInfo(96000, 6, 24, 0), "VBR", "0"},
        {"36-bit total", StreamInfo(192000, 8, 32, 0xFFFFFFFFFull), "VBR", "357913941"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A padding block follows, so the stream information is not the last block and the
        // expected 1000 bytes of audio must leave out both blocks.
        const std::vector<uint8_t> file = Flac({c.info, std::vector<uint8_t>(100, 0)}, {0, 1}, 1000);
        // Empty, 1, and 7 with 3: the small pieces cut through the signature, the block headers
        // and the packed fields.
        for (const auto& chunks : {std::vector<size_t>{}, std::vector<size_t>{1}, std::vector<size_t>{7, 3}}) {
            const Description d = ParseFlac(file, chunks);
            ASSERT_EQ(d.Count(Stream_Audio), 1u) << d.Text();
            EXPECT_EQ(d.Audio("Format"), "FLAC");
            EXPECT_EQ(d.Audio("BitRate_Mode"), c.mode);
            EXPECT_EQ(d.Audio("Duration"), c.duration);
            EXPECT_EQ(d.Audio("StreamSize"), "1000");
        }
    }
    // Rate, channels and bits share one 32-bit word; three values unlike the rows' usual 44100, 2
    // and 16 show that each is cut out at the right bits.
    const Description d = ParseFlac(Flac({StreamInfo(96000, 6, 24, 0)}, {0}, 10));
    EXPECT_EQ(d.Audio("SamplingRate"), "96000");
    EXPECT_EQ(d.Audio("Channel(s)"), "6");
    EXPECT_EQ(d.Audio("BitDepth"), "24");
}

TEST(FlacParser, PictureBlocks) {
    const std::vector<uint8_t> info = StreamInfo(48000, 2, 16, 48000);
    {
        const Description d = ParseFlac(Flac({info, Picture(3, "image/png", "front", 5, 5)}, {0, 6}, 10));
        EXPECT_EQ(d.General("Cover"), "Yes") << d.Text();
        EXPECT_EQ(d.General("Cover_Type"), "Cover (front)");
        EXPECT_EQ(d.General("Cover_Mime"), "image/png");
        EXPECT_EQ(d.General("Cover_Description"), "front");
        // The Base64 form of the five data bytes "abcab".
        EXPECT_EQ(d.General("Cover_Data"), "YWJjYWI=");
        EXPECT_EQ(d.Audio("StreamSize"), "10");
    }
    // Data longer than its block, and a MIME length past the block: no cover fields at all,
    // and the blocks after it are still read.
    std::vector<uint8_t> mimePast = Picture(3, "image/png", "x", 0, 0);
    // Byte 7 is the low byte of the MIME length, after the 4-byte picture type. It turns 9 into
    // 200, well past the end of this 42-byte body.
    mimePast[7] = 200;
    for (const auto& bad : {Picture(3, "image/png", "x", 5, 6), mimePast}) {
        // The padding block after the damaged one carries the last-block flag, so a stream size of
        // 10 shows that the walk reached it.
        const Description d = ParseFlac(Flac({info, bad, std::vector<uint8_t>(8, 0)}, {0, 6, 1}, 10));
        EXPECT_EQ(d.General("Cover"), "") << d.Text();
        EXPECT_EQ(d.General("Cover_Mime"), "");
        EXPECT_EQ(d.Audio("Format"), "FLAC");
        EXPECT_EQ(d.Audio("StreamSize"), "10");
    }
    // A picture block whose stated length is shorter than its picture: the walk resumes
    // inside the picture, where its bytes may look like a second stream information block.
    // Only the first block describes the stream.
    {
        // Two well-formed blocks that will lie in the picture data. Their rate, channels and depth
        // differ from those of the real first block, so a mix-up shows in the fields.
        std::vector<uint8_t> inside;
        Block(inside, 0, false, StreamInfo(300164, 3, 24, 1000));
        Block(inside, 1, true, std::vector<uint8_t>(8, 0));
        // States 500 bytes of data and adds none, so the body ends right after the length field.
        std::vector<uint8_t> picture = Picture(3, "image/png", "", 0, 500);
        const uint32_t stated = static_cast<uint32_t>(picture.size());  // ends before the picture data
        picture.insert(picture.end(), inside.begin(), inside.end());
        std::vector<uint8_t> file = {'f', 'L', 'a', 'C'};
        Block(file, 0, false, info);
        // The header is written by hand because Block would store the full body size. With the
        // shorter size, the next block header is read from the first byte of inside.
        file.push_back(6);
        Put24(file, stated);
        file.insert(file.end(), picture.begin(), picture.end());
        file.resize(file.size() + 10, 0xFF);
        const Description d = ParseFlac(file);
        // Taking the second stream information block would give 300164, 3 and 24 here.
        EXPECT_EQ(d.Audio("SamplingRate"), "48000") << d.Text();
        EXPECT_EQ(d.Audio("Channel(s)"), "2");
        EXPECT_EQ(d.Audio("BitDepth"), "16");
        EXPECT_EQ(d.General("Cover"), "");
    }
    // A cover larger than what is held is passed over: the parse goes on to the last block.
    const Description big = ParseFlac(Flac({info, Picture(3, "image/jpeg", "", 5000000, 5000000),
                                             std::vector<uint8_t>(8, 0)},
                                            {0, 6, 1}, 77),
                                       {65536});
    // Five million bytes arrive in pieces of 65536. The stream size of 77 comes out right only if
    // the whole block was skipped and the padding after it was read as the last one.
    EXPECT_EQ(big.General("Cover"), "");
    EXPECT_EQ(big.Audio("StreamSize"), "77") << big.Text();
}

TEST(FlacParser, NotFlacAndDamage) {
    const std::vector<uint8_t> info = StreamInfo(44100, 2, 16, 44100);
    std::vector<uint8_t> wrong = Flac({info}, {0}, 10);
    wrong[0] = 'F';
    // The header is well formed, but a rate of 0 allows no duration, and the parser refuses the
    // file.
    std::vector<uint8_t> rateZero = Flac({StreamInfo(0, 2, 16, 44100)}, {0}, 10);
    std::vector<uint8_t> cut = Flac({info}, {0}, 0);
    // 20 bytes leave the signature, the block header and 12 of the 34 bytes of stream information.
    cut.resize(20);
    // The block states 0xFFFFFF = 16777215 bytes and three are there.
    std::vector<uint8_t> huge = {'f', 'L', 'a', 'C', 0x00, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    for (const auto& bytes : {wrong, rateZero, cut, huge, std::vector<uint8_t>{'f', 'L'}}) {
        auto run = GxfLxfTest::ParseBytes<File_Flac>(bytes);
        // A refusal leaves nothing behind: the file is not accepted and no audio stream has been
        // opened.
        EXPECT_FALSE(run->Instance->StatusBits[IsAccepted]);
        EXPECT_EQ(run->Desc.Count(Stream_Audio), 0u);
    }
}

TEST(FlacParser, LeadingId3v2IsPassedOver) {
    // The 10-byte ID3v2 header. Its size field, 20 here, does not count the header itself, so the
    // line below adds exactly 20 bytes of tag body.
    std::vector<uint8_t> file = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    file.resize(file.size() + 20, 0);
    const std::vector<uint8_t> flac = Flac({StreamInfo(44100, 1, 16, 88200)}, {0}, 500);
    file.insert(file.end(), flac.begin(), flac.end());
    // Pieces of 5 split the tag's own 10-byte header, and the parser must still find the FLAC
    // signature at byte 30.
    const Description d = ParseFlac(file, {5});
    EXPECT_EQ(d.Audio("Format"), "FLAC") << d.Text();
    // 88200 samples at 44100 Hz; the stream size below counts neither the tag nor the metadata.
    EXPECT_EQ(d.Audio("Duration"), "2000");
    EXPECT_EQ(d.Audio("StreamSize"), "500");
}

TEST(FlacParser, OggMappingHeader) {
    // The first Ogg packet: 0x7F "FLAC", version 1.0, header count, then "fLaC" and STREAMINFO.
    std::vector<uint8_t> first = {0x7F, 'F', 'L', 'A', 'C', 1, 0, 0, 1, 'f', 'L', 'a', 'C'};
    // Appended straight to the packet. Its last-block flag is clear, so the parser has to wait for
    // the next packet.
    Block(first, 0, false, StreamInfo(32000, 2, 16, 32000));
    std::vector<uint8_t> comments;
    // The comment block holds zeros, so its vendor string and its comment list are empty. The flag
    // set here ends the metadata.
    Block(comments, 4, true, std::vector<uint8_t>(12, 0));
    auto run = std::make_unique<File_Flac>();
    FileConfig config;
    run->AttachStreamStore(&config, nullptr, nullptr);
    run->IsNestedParser = true;
    // Takes kNone where the feeding of a whole file passes its size: a nested parser reads packets
    // and has no file of its own to measure.
    run->StartInput(File__Base::kNone);
    run->FeedBuffer(first.data(), first.size());
    run->FeedBuffer(comments.data(), comments.size());
    // Checked before FinalizeInput, so it is the last metadata block that finishes the parser and
    // not the end of the input.
    EXPECT_TRUE(run->StatusBits[IsFinished]);
    run->FinalizeInput();
    const Description d = DescribeParser(*run);
    EXPECT_EQ(d.Audio("SamplingRate"), "32000") << d.Text();
    // Nested: the container knows the duration and the stream size.
    EXPECT_EQ(d.Audio("Duration"), "");
    EXPECT_EQ(d.Audio("StreamSize"), "");
}

TEST(FlacParser, FfmpegFilesAgreeWithFfprobeAndMetaflac) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("flac_ffmpeg");
    struct Case {
        const char* name;
        const char* args;
        // The General format of the container. The audio stream must read FLAC in each row,
        // whatever wraps it.
        const char* general;
    };
    const Case cases[] = {
        {"plain.flac", "-ar 44100 -ac 2 -c:a flac", "FLAC"},
        {"s24_6ch.flac", "-ar 96000 -ac 6 -c:a flac -sample_fmt s32 -bits_per_raw_sample 24", "FLAC"},
        {"mono.flac", "-ar 8000 -ac 1 -c:a flac -metadata title=Hello", "FLAC"},
        {"in.oga", "-ar 48000 -ac 2 -c:a flac -f ogg", "OGG"},
        {"in.mka", "-ar 48000 -ac 2 -c:a flac", "Matroska"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        const std::string make = std::string("ffmpeg -v error -y -f lavfi -i sine=f=440:d=3.5 ") + c.args + " " + Quote(path);
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        auto probe = Probe(path);
        const Description d = Describe(path);
        EXPECT_EQ(d.General("Format"), c.general) << d.Text();
        ASSERT_EQ(d.Count(Stream_Audio), 1u) << d.Text();
        EXPECT_EQ(d.Audio("Format"), "FLAC");
        EXPECT_EQ(d.Audio("SamplingRate"), probe["0.sample_rate"]);
        EXPECT_EQ(d.Audio("Channel(s)"), probe["0.channels"]);
        const std::string bits = probe["0.bits_per_raw_sample"];
        // ffprobe may leave this field out or report 0 when it does not know the depth; there is
        // then nothing to compare.
        if (!bits.empty() && bits != "0") {
            EXPECT_EQ(d.Audio("BitDepth"), bits);
        }
        // The two sides may round the same length differently, so a difference of up to 1.5 ms
        // passes.
        EXPECT_NEAR(std::stod(d.Audio("Duration")), std::stod(probe["format.duration"]) * 1000, 1.5);
        // In Ogg and Matroska the file also holds the container's own bytes, so the sum below
        // would not give the audio size.
        if (std::string(c.general) != "FLAC") continue;
        // The audio frames: the file less "fLaC" and the metadata blocks.
        if (HaveTool("metaflac")) {
            const std::string list = RunCommand("metaflac --list " + Quote(path));
            // Starts with the 4 signature bytes. Each listed block adds its length and its 4-byte
            // header, so a lone STREAMINFO of 34 bytes makes 42.
            uint64_t metadata = 4;
            // The search text is 10 characters long, so at + 10 is the first digit of the number,
            // and stoull stops at the line end.
            for (size_t at = list.find("  length: "); at != std::string::npos; at = list.find("  length: ", at + 1))
                metadata += 4 + std::stoull(list.substr(at + 10));
            EXPECT_EQ(d.Audio("StreamSize"), std::to_string(std::filesystem::file_size(path) - metadata));
        }
    }
}
