/*
 * Builds AVS video streams bit by bit, runs the parser over them and compares the fields it
 * reports with the values written. A stream starts as a set of sequence values; these must be
 * changed before the sequence header is written, because each call appends its bytes at once. The
 * calls therefore follow stream order: sequence header, optional extension or user data, pictures,
 * end code. The tests cover typical progressive and interlaced streams, limits of single fields,
 * small pieces and bytes without start codes. A last test checks the same bytes against ffprobe
 * where it is installed.
 */
#include "parsers/video/file_avsv.h"

#include <gtest/gtest.h>

#include "tests/parsers/containers/small_test_support.h"
#include "tests/parsers/video/start_code_test_support.h"

namespace {

using namespace StartCodeTest;

// The initializer runs before main, so the environment is registered before any test starts. The
// test framework takes ownership, so nothing here deletes it.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// A hand-built AVS video stream (no tool writes one).
struct AvsStream {
    Bytes out;
    // Values for the next sequence header. Width and height are written with 14 bits each.
    struct Sequence {
        uint8_t profile = 0x20, level = 0x40;
        bool progressive = true;
        uint16_t width = 352, height = 288;
        uint8_t chroma = 1, aspect = 2, frameRateCode = 3;
        uint32_t bitRate = 25000;
        bool lowDelay = false;
    } seq;

    void Code(uint8_t code) { Append(out, {0, 0, 1, code}); }
    void SequenceHeader() {
        Code(0xB0);
        BitWriter w;
        w.Put(seq.profile, 8).Put(seq.level, 8).Put(seq.progressive, 1).Put(seq.width, 14).Put(seq.height, 14);
        w.Put(seq.chroma, 2).Put(1, 3).Put(seq.aspect, 4).Put(seq.frameRateCode, 4);
        // The rate has 30 bits in two parts, the low 18 first and the high 12 after a marker bit.
        // The default 25000 fits into the low part.
        w.Put(seq.bitRate & 0x3FFFF, 18).Put(1, 1).Put(seq.bitRate >> 18, 12).Put(seq.lowDelay, 1).Put(1, 1);
        w.Put(100, 18).Put(0, 3);
        // A one and then zeros up to the byte boundary end the header, so the next start code
        // begins on a whole byte.
        w.Put(1, 1).Align(0);
        Append(out, w.Data());
    }
    void DisplayExtension(uint8_t videoFormat, uint16_t width, uint16_t height) {
        Code(0xB5);
        BitWriter w;
        // The 2 in the first four bits tells which extension follows. The marker bit between width
        // and height breaks up long runs of zeros.
        w.Put(2, 4).Put(videoFormat, 3).Put(0, 1).Put(0, 1).Put(width, 14).Put(1, 1).Put(height, 14).Put(0, 2);
        w.Put(1, 1).Align(0);
        Append(out, w.Data());
    }
    void UserData(const Bytes& payload) {
        Code(0xB2);
        // The payload goes in as it is, so it must not contain a start code itself.
        Append(out, payload);
    }
    // An I picture (0xB3) or a P picture (0xB6), then one slice.
    void Picture(bool intra, bool progressiveFrame, bool topFieldFirst = true) {
        Code(intra ? 0xB3 : 0xB6);
        BitWriter w;
        w.Put(0xFFFF, 16);
        if (intra) w.Put(0, 1);
        else w.Put(1, 2);
        w.Put(0, 8);
        w.Put(progressiveFrame, 1);
        // These bits exist only when the frame is not progressive.
        if (!progressiveFrame) {
            w.Put(1, 1);               // frame picture
            if (!intra) w.Put(0, 1);
        }
        w.Put(topFieldFirst, 1).Put(0, 1).Put(1, 1).Put(30, 6);
        if (!intra) w.Put(0, 1);
        w.Put(0, 4);
        if (!intra) w.Put(0, 1);
        w.Put(1, 1);  // loop filter off
        w.Put(1, 1).Align(0);
        Append(out, w.Data());
        Code(0x00);
        // The slice data holds no zero byte, so no start code can appear in it by chance.
        out.insert(out.end(), 40, 0x55);
    }
    void End() { Code(0xB1); }
};

// The nominal rate, which the finishing rules move to "BitRate" for a short stream.
std::string NominalRate(const Run& run) {
    const std::string nominal = run.Video("BitRate_Nominal");
    return nominal.empty() ? run.Video("BitRate") : nominal;
}

AvsStream Typical(bool progressive, int pictures) {
    AvsStream s;
    s.seq.progressive = progressive;
    s.SequenceHeader();
    s.DisplayExtension(1, 352, 288);
    for (int k = 0; k < pictures; ++k) s.Picture(k % 10 == 0, progressive);
    s.End();
    return s;
}

TEST(AvsV, SequenceFields) {
    AvsStream s = Typical(true, 12);
    auto run = ParseBytes(new File_AvsV, s.out);
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Video("Format"), "AVS Video");
    // Level 0x40 is shown as 6.0.
    EXPECT_EQ(run->Video("Format_Profile"), "Base@6.0");
    EXPECT_EQ(run->Video("Width"), "352");
    EXPECT_EQ(run->Video("Height"), "288");
    EXPECT_EQ(run->Video("FrameRate"), "25.000");
    EXPECT_EQ(run->Video("DisplayAspectRatio"), "1.333");
    EXPECT_EQ(run->Video("Colorimetry"), "4:2:0");
    EXPECT_EQ(run->Video("ScanType"), "Progressive");
    // The written value times 8: 25000 * 8 = 200000.
    EXPECT_EQ(NominalRate(*run), "200000");
    EXPECT_EQ(run->Video("Standard"), "PAL");
    // The count includes the last picture, which is followed by the end code and not by another
    // picture.
    EXPECT_EQ(run->parser->FramesParsed, 12u);
}

// frame_rate_code gives the frame rate of interlaced sequences as well: it is not halved.
TEST(AvsV, InterlacedSequenceKeepsItsFrameRate) {
    AvsStream s = Typical(false, 4);
    auto run = ParseBytes(new File_AvsV, s.out);
    EXPECT_EQ(run->Video("FrameRate"), "25.000");
    EXPECT_EQ(run->Video("ScanType"), "Interlaced");
    // Typical leaves the top field first, which the parser has to report for an interlaced
    // sequence.
    EXPECT_EQ(run->Video("ScanOrder"), "TFF");
}

// The largest bit rate the header can carry, times 8, does not wrap.
TEST(AvsV, LargestNominalBitRate) {
    AvsStream s;
    // All 30 bits are set. Times 8 this is 8,589,934,584, more than 32 bits can hold.
    s.seq.bitRate = (1u << 30) - 1;
    s.SequenceHeader();
    s.Picture(true, true);
    auto run = ParseBytes(new File_AvsV, s.out);
    EXPECT_EQ(NominalRate(*run), std::to_string(static_cast<uint64_t>((1u << 30) - 1) * 8));
}

TEST(AvsV, ProfileLevelAndAspectRatio) {
    // Level 0x41 has no name and is shown as the number 65. The display width changes the ratio:
    // aspect 3 is 16:9, and a display width of 1440 for 1920 coded columns gives 1.778 * 1920 /
    // 1440 = 2.370. The last case has no extension and keeps the 2.21 of its aspect code.
    struct Case {
        uint8_t level, aspect;
        uint16_t displayWidth;
        const char* profile;
        const char* dar;
    } cases[] = {
        {0x41, 3, 1920, "Base@65", "1.778"},
        {0x20, 3, 1440, "Base@4.0", "2.370"},
        {0x22, 4, 0, "Base@4.2", "2.210"},
    };
    for (const Case& c : cases) {
        AvsStream s;
        s.seq.level = c.level;
        s.seq.aspect = c.aspect;
        s.seq.width = 1920;
        s.seq.height = 1080;
        s.SequenceHeader();
        // A width of 0 means that the stream has no display extension.
        if (c.displayWidth != 0) s.DisplayExtension(2, c.displayWidth, 1080);
        s.Picture(true, true);
        auto run = ParseBytes(new File_AvsV, s.out);
        EXPECT_EQ(run->Video("Format_Profile"), c.profile);
        EXPECT_EQ(run->Video("DisplayAspectRatio"), c.dar) << c.profile;
    }
}

TEST(AvsV, UserDataTexts) {
    // A leading 0x01 and trailing zeros are not part of the name. Four digits alone are not taken
    // as a library name, with or without zeros after them, while 3ivx is, although it starts with
    // a digit.
    struct Case {
        Bytes payload;
        const char* library;
    } cases[] = {
        {{0x01, 'e', 'n', 'c', 'o', 'd', 'e', 'r', ' ', '1', 0, 0}, "encoder 1"},
        {{'3', 'i', 'v', 'x'}, "3ivx"},
        {{'1', '2', '3', '4'}, ""},
        {{'1', '2', '3', '4', 0, 0}, ""},
    };
    for (const Case& c : cases) {
        AvsStream s;
        s.SequenceHeader();
        s.UserData(c.payload);
        s.Picture(true, true);
        auto run = ParseBytes(new File_AvsV, s.out);
        EXPECT_EQ(run->Video("Encoded_Library"), c.library);
    }
}

TEST(AvsV, ChunkSizesAndGarbage) {
    AvsStream s = Typical(true, 40);
    // One-byte pieces split each start code and header across calls; the other sizes cut at
    // shifting places. The picture count shows that none is lost or counted twice.
    for (size_t chunk : {1u, 5u, 333u}) {
        auto run = ParseBytes(new File_AvsV, s.out, {chunk});
        EXPECT_EQ(run->Video("Format_Profile"), "Base@6.0") << chunk;
        EXPECT_EQ(run->parser->FramesParsed, 40u) << chunk;
    }
    Bytes garbage(100000);
    // Neighbouring bytes differ by 13 modulo 256, so two zeros never stand side by side and the
    // data has no start code at all.
    for (size_t k = 0; k < garbage.size(); ++k) garbage[k] = static_cast<uint8_t>(k * 13 + 1);
    EXPECT_FALSE(ParseBytes(new File_AvsV, garbage)->Accepted());
}

TEST(AvsV, FieldsAgreeWithFfprobe) {
    if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
    for (bool progressive : {true, false}) {
        AvsStream s = Typical(progressive, 30);
        TempFile file(progressive ? "p.cavs" : "i.cavs");
        SmallTest::WriteBytes(file.Path(), s.out);
        auto run = ParseBytes(new File_AvsV, s.out);
        auto probeValue = [&](const char* entry) {
            // The format is forced so that ffprobe does not have to recognize such a short stream
            // by itself.
            return RunCommand("ffprobe -v quiet -f cavsvideo -select_streams v:0 -show_entries " + std::string(entry) +
                              " -of default=noprint_wrappers=1:nokey=1 '" + file.Path() + "'");
        };
        EXPECT_EQ(run->Video("Width"), probeValue("stream=width"));
        EXPECT_EQ(run->Video("Height"), probeValue("stream=height"));
        // ffprobe writes the rate as a fraction. If it is not 25/1, the expected text becomes a
        // question mark, which no frame rate equals, and the check fails.
        EXPECT_EQ(run->Video("FrameRate"), probeValue("stream=r_frame_rate") == "25/1" ? "25.000" : "?");
    }
}

}  // namespace
