// VC-3 (DNxHD): raw streams, QuickTime and MXF files written by ffmpeg checked against ffprobe
// (size, depth, frame count and the frame size of each CID), and hand-built frame headers for
// what ffmpeg does not write (unsized CIDs, other depth codes, wrong marker bits, the later
// header prefixes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsers/video/file_vc3.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/audio/audio_test_support.h"
#include "tests/parsers/containers/small_test_support.h"

namespace {

using namespace LumoraLib;
using AudioTest::ParseFile;
using AudioTest::ParserRun;
using Bytes = std::vector<uint8_t>;

// googletest takes ownership of the environment, so nothing here deletes it. Initialising a
// namespace-scope variable registers it before the tests start; the pointer itself is not read
// again.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

std::string Video(const ParserRun& run, const char* name) { return run.Field(Stream_Video, name); }

// The defaults describe a progressive 8-bit frame of 1280x720 that the parser accepts, so a test
// sets just the fields it is about.
struct Vc3Header {
    uint8_t version = 1;       // byte 4 of the prefix
    uint16_t lines = 720;      // ALPF
    uint16_t samples = 1280;   // SPL
    uint8_t depthCode = 1;     // SBD
    bool interlaced = false;   // SST
    uint32_t cid = 1253;
    bool wrongMarker = false;  // byte 7 not 1010 0000
    // A size given here must be at least 44, since Vc3Frame writes the CID up to byte 43 without
    // checking the length.
    size_t size = 0;           // 0: the CID's frame size
};

Bytes Vc3Frame(const Vc3Header& h) {
    // An explicit size wins, then the size of the CID, then 4096 for a CID whose size is reported
    // as 0. The buffer starts zeroed, so header bytes not set below stay 0.
    Bytes b(h.size != 0 ? h.size : Vc3FrameSizeOfCid(h.cid) != 0 ? Vc3FrameSizeOfCid(h.cid) : 4096, 0);
    const uint8_t prefix[5] = {0, 0, 2, 0x80, h.version};
    for (int k = 0; k < 5; ++k) b[k] = prefix[k];
    b[5] = h.interlaced ? 2 : 1;
    b[6] = 0x80;
    b[7] = h.wrongMarker ? 0xA1 : 0xA0;
    b[24] = static_cast<uint8_t>(h.lines >> 8);
    b[25] = static_cast<uint8_t>(h.lines);
    b[26] = static_cast<uint8_t>(h.samples >> 8);
    b[27] = static_cast<uint8_t>(h.samples);
    // The depth code sits in the top three bits and 0x18 fills fixed bits below it: code 1 gives
    // 0x38, code 2 gives 0x58. The shift binds tighter than the OR.
    b[33] = static_cast<uint8_t>(h.depthCode << 5 | 0x18);
    b[34] = static_cast<uint8_t>(0x88 | (h.interlaced ? 4 : 0));
    // The CID is stored big-endian in bytes 40 to 43: 1253 is 0x4E5, so the bytes become 00 00 04
    // E5.
    for (int k = 0; k < 4; ++k) b[40 + k] = static_cast<uint8_t>(h.cid >> (24 - 8 * k));
    // Neighbouring filler bytes differ by 7 modulo 256, so two zero bytes never follow each other
    // and the 00 00 02 80 of the prefix cannot appear in the payload. A search for the next frame
    // therefore cannot stop inside this one.
    for (size_t k = 640; k < b.size(); ++k) b[k] = static_cast<uint8_t>(k * 7 + 1);
    return b;
}

Bytes Frames(const Vc3Header& h, int count) {
    Bytes all;
    for (int k = 0; k < count; ++k) {
        const Bytes f = Vc3Frame(h);
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

TEST(Vc3, FrameSizesOfTheCids) {
    EXPECT_EQ(Vc3FrameSizeOfCid(1235), 917504u);
    EXPECT_EQ(Vc3FrameSizeOfCid(1241), 917504u);
    EXPECT_EQ(Vc3FrameSizeOfCid(1237), 606208u);
    EXPECT_EQ(Vc3FrameSizeOfCid(1242), 606208u);
    EXPECT_EQ(Vc3FrameSizeOfCid(1250), 458752u);
    EXPECT_EQ(Vc3FrameSizeOfCid(1252), 303104u);
    EXPECT_EQ(Vc3FrameSizeOfCid(1253), 188416u);
    // A size of 0 stands for a CID without a known frame size. Vc3Frame relies on this value for
    // its 4096 byte fallback.
    for (uint32_t cid : {0u, 1236u, 1239u, 1240u, 1244u, 1249u, 1254u, 1272u}) EXPECT_EQ(Vc3FrameSizeOfCid(cid), 0u) << cid;
}

TEST(Vc3, HandBuiltHeaders) {
    struct Case {
        const char* name;
        Vc3Header header;
        bool accepted;
        uint64_t frames;
        const char* height;
        const char* bitDepth;
        const char* scanType;
    };
    Vc3Header interlaced;
    // Each field holds 540 lines, and the reported height must be twice that, 1080.
    interlaced.interlaced = true, interlaced.lines = 540, interlaced.samples = 1920, interlaced.cid = 1242;
    Vc3Header ten;
    ten.depthCode = 2, ten.cid = 1252;
    Vc3Header three;
    three.depthCode = 3;
    Vc3Header unsized;
    // The size is set by hand because this CID has none. Such a stream must be refused altogether,
    // with no frame counted and its fields left empty.
    unsized.cid = 1236, unsized.size = 8192;
    Vc3Header marker;
    marker.wrongMarker = true;
    Vc3Header later2;
    later2.version = 2;
    Vc3Header later3;
    later3.version = 3, later3.cid = 1251;
    const Case cases[] = {
        {"progressive", Vc3Header(), true, 3, "720", "8", "Progressive"},
        {"interlaced: two fields of 540 lines", interlaced, true, 3, "1080", "8", "Interlaced"},
        {"10-bit", ten, true, 3, "720", "10", "Progressive"},
        {"depth code 3", three, true, 3, "720", "0", "Progressive"},
        {"CID without a size", unsized, false, 0, "", "", ""},
        // The prefix accepts; the frame is not counted and its values are not taken.
        {"wrong marker bit", marker, true, 0, "0", "0", "Progressive"},
        {"prefix version 2", later2, true, 3, "720", "8", "Progressive"},
        {"prefix version 3", later3, true, 3, "720", "8", "Progressive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A default frame has 188416 bytes, nearly three chunks of 65536, so frames start and end
        // in the middle of chunks and the parser has to join them.
        const auto run = ParseFile(CreateFileVc3(), Frames(c.header, 3), {65536});
        EXPECT_EQ(run->Accepted(), c.accepted);
        EXPECT_EQ(run->parser->FramesParsed, c.frames);
        EXPECT_EQ(Video(*run, "Height"), c.height);
        EXPECT_EQ(Video(*run, "BitDepth"), c.bitDepth);
        EXPECT_EQ(Video(*run, "ScanType"), c.scanType);
        // The wrong marker case is accepted too, so these fields have to be filled even when no
        // frame was counted and the height and depth stay 0.
        if (c.accepted) {
            EXPECT_EQ(Video(*run, "Format"), "VC-3");
            EXPECT_EQ(Video(*run, "BitRate_Mode"), "CBR");
            EXPECT_EQ(Video(*run, "BitRate"), "");  // no frame rate given
            EXPECT_EQ(Video(*run, "ColorSpace"), "YUV");
            EXPECT_EQ(Video(*run, "ChromaSubsampling"), "4:2:2");
        }
    }
}

TEST(Vc3, FrameRateFromTheContainerGivesTheBitRate) {
    auto* parser = new File_Vc3();
    // The rate has to be set before ParseFile, which runs the whole parse before it returns.
    parser->FrameRate = 25;
    Vc3Header h;
    h.cid = 1235, h.lines = 1080, h.samples = 1920;
    const auto run = ParseFile(parser, Frames(h, 2));
    // CID 1235 has frames of 917504 bytes: 917504 * 8 bits * 25 frames per second = 183500800.
    EXPECT_EQ(Video(*run, "BitRate"), "183500800");
    EXPECT_EQ(Video(*run, "Width"), "1920");
}

TEST(Vc3, PrefixesWithoutSync) {
    // A creator that hands over whole frames switches synchronisation off: the prefix of the
    // first frame then decides.
    for (const uint8_t version : {1, 2, 3, 4, 0}) {
        // Without the cast the uint8_t would be printed as a character, not as a number.
        SCOPED_TRACE(static_cast<int>(version));
        auto* parser = new File_Vc3();
        // This has to be switched off before the first byte is fed, as ParseFile does all the
        // parsing in one call.
        parser->NeedsSync = false;
        Vc3Header h;
        h.version = version;
        const auto run = ParseFile(parser, Frames(h, 2));
        EXPECT_EQ(run->Accepted(), version >= 1 && version <= 3);
    }
    // With synchronisation a frame of an unknown prefix is passed over.
    Vc3Header wrong;
    // The first 188416 bytes carry version 4, just above the accepted range of 1 to 3. The parser
    // has to skip them and find the two good frames behind, hence a count of 2 and not 3.
    wrong.version = 4;
    Bytes stream = Frames(wrong, 1);
    const Bytes good = Frames(Vc3Header(), 2);
    stream.insert(stream.end(), good.begin(), good.end());
    const auto run = ParseFile(CreateFileVc3(), stream);
    EXPECT_TRUE(run->Accepted());
    EXPECT_EQ(run->parser->FramesParsed, 2u);
}

TEST(Vc3, AgainstFfprobe) {
    if (!AudioTest::HaveTool("ffmpeg") || !AudioTest::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    QuillonFixtures::TempFolder folder("vc3");
    struct Case {
        const char* name;
        const char* arguments;
        const char* scanType;
        float frameRate;  // given by the container (MXF), else 0
    };
    const Case cases[] = {
        {"p720.dnxhd", "-s 1280x720 -b:v 90M -pix_fmt yuv422p -f dnxhd", "Progressive", 0},
        {"p1080_10.dnxhd", "-s 1920x1080 -b:v 185M -pix_fmt yuv422p10 -f dnxhd", "Progressive", 0},
        {"i1080.dnxhd", "-s 1920x1080 -b:v 120M -flags +ildct -pix_fmt yuv422p -f dnxhd", "Interlaced", 0},
        {"p720.mov", "-s 1280x720 -b:v 90M -pix_fmt yuv422p", "Progressive", 0},
        {"p1080.mxf", "-s 1920x1080 -b:v 120M -pix_fmt yuv422p", "Progressive", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(c.name);
        // The path stands in single quotes because the arguments form a command line. The source
        // runs at 25 frames per second, which the bit rate check below depends on.
        ASSERT_TRUE(AudioTest::Ffmpeg("-f lavfi -i testsrc=rate=25 -frames:v 3 -c:v dnxhd " + std::string(c.arguments) +
                                      " '" + path + "'"));
        SmallTest::Described d(path);
        EXPECT_EQ(d.Video("Format"), "VC-3");
        EXPECT_EQ(d.Video("Width"), AudioTest::Probe(path, "stream=width", "v:0"));
        EXPECT_EQ(d.Video("Height"), AudioTest::Probe(path, "stream=height", "v:0"));
        EXPECT_EQ(d.Video("BitDepth"), AudioTest::Probe(path, "stream=bits_per_raw_sample", "v:0"));
        EXPECT_EQ(d.Video("ScanType"), c.scanType);
        // Every packet is one frame of the CID's size.
        const std::string sizes = AudioTest::RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" +
                                                        path + "' | sort -u");
        const Bytes file = AudioTest::ReadBytes(path);
        // If no prefix is found the CID stays 0, whose frame size is 0, so the comparison with the
        // packet sizes fails instead of passing unnoticed.
        uint32_t cid = 0;
        // The search runs through the file because QuickTime and MXF put their own data before the
        // first frame. The bound of 44 keeps the read of byte k + 43, the last of the CID, inside
        // the buffer.
        for (size_t k = 0; k + 44 <= file.size(); ++k) {
            if (IsVc3HeaderPrefix(file.data() + k)) {
                // The casts to uint32_t keep the shifts unsigned; a plain uint8_t would be
                // promoted to int, and shifting it by 24 could reach the sign bit.
                cid = (uint32_t{file[k + 40]} << 24) | (uint32_t{file[k + 41]} << 16) | (uint32_t{file[k + 42]} << 8) | file[k + 43];
                break;
            }
        }
        EXPECT_EQ(sizes, std::to_string(Vc3FrameSizeOfCid(cid)));
        if (c.frameRate != 0) {
            // The frameRate of the case just switches this check on, while the factor 25 is the
            // fixed rate of the source. A case with another rate needs both changed.
            EXPECT_EQ(d.Video("BitRate"), std::to_string(static_cast<uint64_t>(Vc3FrameSizeOfCid(cid)) * 8 * 25));
        }
    }
}

TEST(Vc3, RawStreamFramesCounted) {
    if (!AudioTest::HaveTool("ffmpeg") || !AudioTest::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    QuillonFixtures::TempFolder folder("vc3count");
    const std::string path = folder.Path("p720.dnxhd");
    ASSERT_TRUE(AudioTest::Ffmpeg("-f lavfi -i testsrc=size=1280x720:rate=25 -frames:v 5 -c:v dnxhd -b:v 90M -pix_fmt yuv422p -f dnxhd '" +
                                  path + "'"));
    // The file is read and fed directly to the parser, without the engine choosing one, so the
    // count comes from this parser's own splitting of the stream into frames.
    const auto run = ParseFile(CreateFileVc3(), AudioTest::ReadBytes(path), {65536});
    EXPECT_EQ(std::to_string(run->parser->FramesParsed), AudioTest::Probe(path, "stream=nb_read_packets", "v:0"));
}

}  // namespace
