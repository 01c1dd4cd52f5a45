// File_Ac3 against frames of our own writer and files made by ffmpeg, checked with ffprobe.
#include <gtest/gtest.h>

#include <cstring>

#include "parsers/audio/file_ac3.h"
#include "tests/fixtures/ac3_writer.h"
#include "tests/parsers/audio/audio_test_support.h"

using namespace LumoraLib;
using namespace AudioTest;
using namespace QuillonFixtures;

namespace {

// Feeds the parser with frames from the project's own writer, hand-made byte patterns and files
// encoded by ffmpeg, and compares fields and frame counts with known values or with ffprobe. Most
// tests build a byte vector with Frames and Append and hand it to Parse, which runs a new File_Ac3
// over it in the given chunks. The configuration records go through ParseNested instead, with a
// flag set on the parser beforehand. Registering the environment in a namespace-scope initialiser
// puts it in place before main runs the tests.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

using Bytes = std::vector<uint8_t>;

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// The frame is made once and copied, so all frames of one description are byte for byte the same.
Bytes Frames(const Ac3FrameDesc& desc, size_t count) {
    const Bytes frame = MakeAc3Frame(desc);
    Bytes out;
    for (size_t i = 0; i < count; ++i) Append(out, frame);
    return out;
}

// By default the data goes in as pieces of 64 KiB. Tests pass smaller chunks to show that the
// result does not depend on where the feeds are cut.
std::unique_ptr<ParserRun> Parse(const Bytes& data, const std::vector<size_t>& chunks = {65536}) {
    return ParseFile(new File_Ac3(), data, chunks);
}

TEST(Ac3Tables, FrameSizesAndCrc) {
    struct Case {
        uint8_t frmsizecod, fscod;
        uint16_t size;
    };
    // Sizes are in bytes. A frame holds 1536 samples, so 32 kbit/s at 48000 Hz gives 32000 x 1536
    // / 48000 / 8 = 128. At 44100 Hz the same rate needs 139.3 bytes, so the even code gives 138
    // and the odd one 140, one 16-bit word more. Size 0 marks a pair without a frame size: the
    // codes 38 to 51, anything from 54 on, the reserved fscod 3, and 52 at another rate than fscod
    // 0.
    const Case cases[] = {
        {0, 0, 128},  {1, 0, 128},  {0, 1, 138},  {1, 1, 140},  {36, 1, 2786}, {37, 1, 2788}, {0, 2, 192},
        {36, 2, 3840}, {36, 0, 2560}, {52, 0, 768}, {53, 0, 768}, {38, 0, 0},   {51, 0, 0},    {52, 1, 0},
        {10, 3, 0},   {54, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frmsizecod) + "/" + std::to_string(c.fscod));
        EXPECT_EQ(ComputeAc3FrameSize(c.frmsizecod, c.fscod), c.size);
    }
    // CRC-16 with the generator 0x8005, no reflection, initial value 0.
    const char* check = "123456789";
    EXPECT_EQ(Ac3Crc16(reinterpret_cast<const uint8_t*>(check), 9), 0xFEE8);
    // The single set bit reaches the top of the register after seven shifts; the eighth shifts it
    // out and leaves the generator itself.
    EXPECT_EQ(Ac3Crc16(reinterpret_cast<const uint8_t*>("\x01"), 1), 0x8005);
}

TEST(Ac3Sync, FramesAreFoundByTheirCrcInBothByteOrders) {
    Ac3FrameDesc desc;
    const Bytes clean = Frames(desc, 20);
    Bytes damaged = clean;
    // Offset 5 x 384 + 100 = 2020 lies in the sixth frame, which covers bytes 1920 to 2303. The
    // header stays intact, so only the CRC can tell that the frame is bad.
    damaged[5 * 384 + 100] ^= 0x40;  // one frame's audio is wrong: its CRC fails
    // 0x0B is the first byte of the sync word 0B 77, so each junk byte looks like a possible
    // start, and the last one stands directly before the real sync word.
    Bytes junkFirst(5000, 0x0B);
    Append(junkFirst, clean);
    Bytes ebml = clean;
    // Only the first four bytes change and 19 good frames follow. The file must still be refused,
    // because the EBML signature at its start decides.
    std::memcpy(ebml.data(), "\x1A\x45\xDF\xA3", 4);
    struct Case {
        const char* name;
        Bytes bytes;
        bool accepted;
        uint64_t frames;
        const char* endianness;
    };
    // The last case repeats 0x77, the second byte of the sync word and the first one in swapped
    // order. Its 40000 bytes exceed the 32768 after which the search is expected to give up.
    const Case cases[] = {
        {"clean", clean, true, 20, "Big"},
        {"byte-swapped", SwapAc3Bytes(clean), true, 20, "Little"},
        {"one damaged frame", damaged, true, 19, "Big"},
        {"junk before", junkFirst, true, 20, "Big"},
        {"a Matroska file", ebml, false, 0, ""},
        {"32 KiB without a frame", Bytes(40000, 0x77), false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::vector<size_t>& chunks : {std::vector<size_t>{65536}, RandomChunks(11, 700)}) {
            auto run = Parse(c.bytes, chunks);
            EXPECT_EQ(run->Accepted(), c.accepted);
            // For refused data only the refusal counts; the frame count and endianness in those
            // rows are not compared.
            if (!c.accepted) continue;
            EXPECT_EQ(run->parser->FramesParsed, c.frames);
            EXPECT_EQ(run->Audio("Format_Settings_Endianness"), c.endianness);
            EXPECT_EQ(run->Audio("Format"), "AC-3");
        }
    }
}

TEST(Ac3Frames, HeaderFieldsAndLoudness) {
    struct Case {
        const char* name;
        Ac3FrameDesc desc;
        const char* channels;
        const char* positions;
        const char* layout;
        const char* mode;
        const char* profile;
    };
    Ac3FrameDesc mono;
    mono.acmod = 1;
    Ac3FrameDesc dual;
    dual.acmod = 0;
    Ac3FrameDesc surround;
    surround.acmod = 2;
    // dsurmod has a meaning only with acmod 2, the plain stereo mode, and is what separates this
    // case from ordinary stereo.
    surround.dsurmod = 2;
    Ac3FrameDesc full;
    full.acmod = 7;
    full.lfeon = true;
    // Code 30 selects 448 kbit/s, the same rate that the dac3 record further down carries.
    full.frmsizecod = 30;
    const Case cases[] = {
        {"mono", mono, "1", "Front: C", "1/0/0", "", ""},
        {"dual mono", dual, "2", "Front: L R", "2/0/0", "Dual Mono", ""},
        {"Dolby Surround", surround, "2", "Front: L R", "2/0/0", "", "Dolby Digital"},
        {"5.1", full, "6", "Front: L C R, Side: L R, LFE", "3/2/0.1", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Parse(Frames(c.desc, 10));
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("Channel(s)"), c.channels);
        EXPECT_EQ(run->Audio("ChannelPositions"), c.positions);
        EXPECT_EQ(run->Audio("ChannelPositions/String2"), c.layout);
        EXPECT_EQ(run->Audio("Format_Settings_Mode"), c.mode);
        EXPECT_EQ(run->Audio("Format_Profile"), c.profile);
        EXPECT_EQ(run->Audio("FrameCount"), "10");
        // Ten frames of 1536 samples at 48000 Hz last 32 ms each, 320 ms together.
        EXPECT_EQ(run->Audio("Duration"), "320");
    }

    // Loudness words: dialnorm 0 stands for -31 dB; compr and dynrng of the first frame.
    Ac3FrameDesc loud;
    loud.dialnorm = 0;
    loud.compr = 0x10;   // (0 + 1) x 6.02 + 20 log10(16 / 32) = -0.00
    loud.dynrng = 0x40;  // (2 + 1) x 6.02 + 20 log10(32 / 64) = 12.04
    Bytes stream = Frames(loud, 4);
    // Copied from loud, so compr and dynrng go on through the second half and only dialnorm
    // changes. That is why all three counts reach 8.
    Ac3FrameDesc other = loud;
    other.dialnorm = 20;
    Append(stream, Frames(other, 4));
    auto run = Parse(stream);
    // The plain field keeps the value of the first frame, while the minimum and maximum cover both
    // halves. The larger value is -20 because the words are attenuations: 20 stands for -20 dB.
    EXPECT_EQ(run->Audio("dialnorm"), "-31");
    EXPECT_EQ(run->Audio("dialnorm_Minimum"), "-31");
    EXPECT_EQ(run->Audio("dialnorm_Maximum"), "-20");
    EXPECT_EQ(run->Audio("dialnorm_Count"), "8");
    EXPECT_EQ(run->Audio("dynrng"), "12.04");
    EXPECT_EQ(run->Audio("dynrng/String"), "12.04 dB");
    EXPECT_EQ(run->Audio("dynrng_Count"), "8");
    EXPECT_EQ(run->Audio("compr_Count"), "8");
    EXPECT_EQ(run->Audio("bsid"), "8");

    // Without any dynrng word there are no dynrng statistics.
    auto plain = Parse(Frames(Ac3FrameDesc(), 4));
    EXPECT_EQ(plain->Audio("dynrng_Count"), "");
    EXPECT_EQ(plain->Audio("dynrng"), "");
}

// A 16-byte time-stamp block: hh:mm:ss:ff in BCD after zero bytes.
Bytes TimeStamp(uint8_t h, uint8_t m, uint8_t s, uint8_t f) {
    // Packs two decimal digits into one byte: 59 becomes 5 << 4 | 9 = 0x59. Holds for values up to
    // 99.
    auto bcd = [](uint8_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    return {0x01, 0x10, 0, bcd(h), 0, bcd(m), 0, bcd(s), 0, bcd(f), 0, 0, 0, 0, 0, 0};
}

TEST(Ac3Frames, TimeStampBlocksGiveTheDelayAndTheDropFrameMode) {
    const Bytes frame = MakeAc3Frame(Ac3FrameDesc());
    Bytes stream;
    // The sequence steps from 59;29 to 1:00;02. Drop-frame counting skips the frame numbers 00 and
    // 01 at the start of such a minute, and that gap is what gives the mode away.
    const uint8_t times[][4] = {{0, 0, 59, 28}, {0, 0, 59, 29}, {0, 1, 0, 2}, {0, 1, 0, 3}, {0, 1, 0, 4}};
    for (const auto& t : times) {
        Append(stream, TimeStamp(t[0], t[1], t[2], t[3]));
        Append(stream, frame);
    }
    auto run = Parse(stream);
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->parser->FramesParsed, 5u);
    // 28 / 29.97 is 0.934 s, so the delay of the first block is 59.934 s, written in milliseconds.
    EXPECT_EQ(run->Audio("Delay"), "59934");  // 59 s + 28 / 29.97
    EXPECT_EQ(run->Audio("Delay_Settings"), "drop_frame_flag=1");

    // Frames without blocks later on end the time-stamp mode; all frames still count.
    Append(stream, frame);
    Append(stream, frame);
    auto mixed = Parse(stream);
    EXPECT_EQ(mixed->parser->FramesParsed, 7u);
}

TEST(Ac3Sync, ATimeStampBeforeAnotherKindOfFrameEndsTheSearch) {
    // Found by fuzzing: TrueHD access units, one after bytes that read as a time-stamp block,
    // and an AC-3 sync word at the end. Going back to the block before the frame the search
    // had found made the search find the same frame again, without end.
    const std::pair<size_t, uint8_t> bytes[] = {
        {0, 0xF0}, {1, 0x40}, {4, 0xF8}, {5, 0x72}, {6, 0x6F}, {7, 0xBA}, {11, 0x01}, {18, 0x80}, {19, 0x20},
        {20, 0x10}, {33, 0x30}, {128, 0xF0}, {129, 0x40}, {132, 0xF8}, {133, 0x72}, {134, 0x6F}, {135, 0xBA},
        {136, 0xFF}, {137, 0xFF}, {138, 0xFF}, {139, 0xFF}, {146, 0x80}, {147, 0x20}, {148, 0x10}, {161, 0x30},
        {256, 0xF0}, {257, 0x40}, {260, 0xF8}, {261, 0x72}, {262, 0x6F}, {263, 0xBA}, {267, 0x01}, {274, 0x80},
        {275, 0x20}, {276, 0x10}, {277, 0x27}, {290, 0x30}, {382, 0x40}, {386, 0xF0}, {387, 0x40}, {390, 0xF8},
        {391, 0x72}, {392, 0x6F}, {393, 0xBA}, {397, 0x01}, {404, 0x80}, {405, 0x20}, {406, 0x10}, {407, 0xD0},
        {420, 0x31}, {515, 0xF0}, {516, 0x40}, {519, 0xF8}, {520, 0x72}, {521, 0x6F}, {522, 0xBA}, {526, 0x01},
        {533, 0x80}, {534, 0x20}, {535, 0x10}, {548, 0x30}, {641, 0x80}, {643, 0xF0}, {644, 0x40}, {647, 0xF8},
        {648, 0x72}, {649, 0x6F}, {650, 0xBA}, {654, 0x01}, {661, 0x80}, {662, 0x20}, {663, 0x10}, {686, 0x0B},
        {687, 0x77}, {688, 0x2C}, {689, 0x27}, {690, 0x08}, {691, 0x40}, {692, 0x43}, {693, 0x60}
    };
    // Bytes not listed above stay zero. The highest offset in the list is 693, inside the 738
    // bytes.
    Bytes stream(738, 0);
    for (const auto& [at, value] : bytes) stream[at] = value;
    for (const std::vector<size_t>& chunks : {std::vector<size_t>{257}, std::vector<size_t>{65536}, RandomChunks(2, 100)}) {
        auto run = Parse(stream, chunks);
        // An endless search would show up as a run that never returns from Parse, not as a failed
        // expectation. The chunk sizes vary because the search resumes differently at each buffer
        // end.
        EXPECT_TRUE(run->parser->StatusBits[IsFinished]);
    }
}

TEST(Ac3Records, Dac3AndDec3) {
    auto* parser = new File_Ac3();
    parser->MustParseDac3 = true;
    // In bits: fscod 00, bsid 01000, bsmod 000, acmod 111, lfeon 1, rate code 01111. The record
    // stores the rate code without the lowest bit of frmsizecod, so 15 becomes 30.
    auto run = ParseNested(parser, {{0x10, 0x3D, 0xE0}});  // fscod 0, bsid 8, bsmod 0, acmod 7, lfe, 448 kbit/s
    EXPECT_EQ(parser->fscod, 0);
    EXPECT_EQ(parser->bsid, 8);
    EXPECT_EQ(parser->acmod, 7);
    EXPECT_TRUE(parser->lfeon);
    EXPECT_EQ(parser->frmsizecod, 30);
    // The flag is used up by the record, so that data fed later is not read as a second one.
    EXPECT_FALSE(parser->MustParseDac3);

    auto* e = new File_Ac3();
    e->MustParseDec3 = true;
    // data_rate 192, one independent substream: fscod 0, bsid 16, bsmod 0, acmod 2, no lfe.
    auto erun = ParseNested(e, {{0x06, 0x00, 0x20, 0x04, 0x00}});
    EXPECT_EQ(e->bsid, 16);
    EXPECT_EQ(e->acmod, 2);
    EXPECT_FALSE(e->lfeon);
}

// ---- Files made by ffmpeg ----

TEST(Ac3Ffmpeg, FilesAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* name;
        const char* encode;
        const char* format;
        bool swab;  // every 16-bit word stored low byte first (dd conv=swab)
    };
    const Case cases[] = {
        {"51.ac3", "-ar 48000 -ac 6 -c:a ac3 -b:a 448k -dialnorm -24 -f ac3", "AC-3", false},
        {"mono441.ac3", "-ar 44100 -ac 1 -c:a ac3 -b:a 96k -f ac3", "AC-3", false},
        {"stereo32.ac3", "-ar 32000 -ac 2 -c:a ac3 -b:a 192k -f ac3", "AC-3", false},
        {"swapped.ac3", "-ar 48000 -ac 2 -c:a ac3 -b:a 192k -f ac3", "AC-3", true},
        {"stereo.eac3", "-ar 48000 -ac 2 -c:a eac3 -b:a 192k -f eac3", "E-AC-3", false},
        {"51.eac3", "-ar 48000 -ac 6 -c:a eac3 -b:a 384k -f eac3", "E-AC-3", false},
        // At 44.1 kHz the rate of a frame follows the sampling rate.
        {"stereo441.eac3", "-ar 44100 -ac 2 -c:a eac3 -b:a 192k -f eac3", "E-AC-3", false},
        {"stereo.thd", "-ar 48000 -ac 2 -c:a truehd -strict -2 -f truehd", "TrueHD", false},
        {"stereo.mlp", "-ar 48000 -ac 2 -c:a mlp -strict -2 -f mlp", "MLP", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.name);
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i sine=frequency=440:duration=4 ") + c.encode + " '" + file.Path() +
                           "'"));
        Bytes bytes = ReadBytes(file.Path());
        // Only the copy in memory is swapped. The file on disk keeps its normal order, so
        // ffprobe's answers serve as the reference for the swapped case too.
        if (c.swab) bytes = SwapAc3Bytes(bytes);
        auto run = Parse(bytes);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("Format"), c.format);
        EXPECT_EQ(run->Audio("SamplingRate"), Probe(file.Path(), "stream=sample_rate"));
        EXPECT_EQ(run->Audio("Channel(s)"), Probe(file.Path(), "stream=channels"));
        EXPECT_EQ(run->Audio("FrameCount"), Probe(file.Path(), "stream=nb_read_packets"));
        const std::string probedRate = Probe(file.Path(), "stream=bit_rate");
        const std::string probedDuration = Probe(file.Path(), "stream=duration");
        if (std::string(c.name) == "stereo441.eac3") {
            // Frames of 417 and 418 words: ffprobe's rate is that of one frame and its
            // duration the file size at that rate. Its packets, counted, are the referee.
            const double ms = std::stod(Probe(file.Path(), "stream=nb_read_packets")) * 1536 * 1000 / 44100;
            // Each packet carries 1536 samples, about 34.83 ms at 44100 Hz.
            EXPECT_NEAR(std::stod(run->Audio("Duration")), ms, 1.0);
            EXPECT_NEAR(std::stod(run->Audio("BitRate")), bytes.size() * 8000.0 / ms, 200.0);
            // One frame of 417 words amounts to about 191559 bit/s and one of 418 to about 192019.
            // The tolerance of 960 covers either choice by ffprobe.
            EXPECT_NEAR(std::stod(run->Audio("BitRate")), std::stod(probedRate), 192000 * 0.005);
        } else {
            // ffprobe prints N/A for a value it does not have, and std::stod would throw on that
            // text.
            if (probedRate != "N/A") {
                EXPECT_EQ(run->Audio("BitRate"), probedRate);
            }
            if (probedDuration != "N/A") {
                EXPECT_NEAR(std::stod(run->Audio("Duration")), std::stod(probedDuration) * 1000, 1.0);
            }
        }
        // The search for AC-3 also matches E-AC-3, so both report a byte order, while TrueHD and
        // MLP must leave the field empty.
        EXPECT_EQ(run->Audio("Format_Settings_Endianness"),
                  std::string(c.format).find("AC-3") != std::string::npos ? (c.swab ? "Little" : "Big") : "");
        // Any chunking gives the same count.
        auto chunked = Parse(bytes, RandomChunks(5, 3000));
        EXPECT_EQ(chunked->Audio("FrameCount"), run->Audio("FrameCount"));
    }
}

TEST(Ac3Ffmpeg, DialogueNormalisationOfEveryFrame) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    TempFile file("dialnorm.ac3");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -ac 2 -c:a ac3 -dialnorm -24 -f ac3 '" + file.Path() + "'"));
    auto run = Parse(ReadBytes(file.Path()));
    EXPECT_EQ(run->Audio("dialnorm"), "-24");
    EXPECT_EQ(run->Audio("dialnorm_Average"), "-24");
    EXPECT_EQ(run->Audio("dialnorm_Minimum"), "-24");
    EXPECT_EQ(run->Audio("dialnorm_Maximum"), "-24");
    // Equal counts show that each frame added its value to the statistics, not just the first one.
    EXPECT_EQ(run->Audio("dialnorm_Count"), run->Audio("FrameCount"));
}

// Access units of a TrueHD stream, from their lengths.
std::vector<size_t> AccessUnitStarts(const Bytes& b) {
    std::vector<size_t> starts;
    for (size_t at = 0; at + 2 <= b.size();) {
        starts.push_back(at);
        // The low 12 bits of the first two bytes give the length in 16-bit words: F0 40 means
        // 0x040 = 64 words, or 128 bytes.
        const size_t length = (((b[at] & 0x0F) << 8) | b[at + 1]) * 2u;
        // A unit is never shorter than its 4-byte header. Stopping here also keeps a length of 0
        // from looping forever on the same offset.
        if (length < 4) break;
        at += length;
    }
    return starts;
}

TEST(Ac3Ffmpeg, TrueHdSyncIsFoundAgainAfterDamage) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    TempFile file("damaged.thd");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:duration=4 -ac 2 -c:a truehd -strict -2 -f truehd '" +
                       file.Path() + "'"));
    const Bytes clean = ReadBytes(file.Path());
    const std::vector<size_t> starts = AccessUnitStarts(clean);
    // An ASSERT, because starts[1000] is read below and must exist.
    ASSERT_GT(starts.size(), 2000u);
    // 300 bytes of junk between two access units in the middle.
    Bytes damaged(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(starts[1000]));
    Append(damaged, Bytes(300, 0x00));
    damaged.insert(damaged.end(), clean.begin() + static_cast<std::ptrdiff_t>(starts[1000]), clean.end());
    auto run = Parse(damaged);
    ASSERT_TRUE(run->Accepted());
    auto* parser = static_cast<File_Ac3*>(run->parser.get());
    // Only the units up to the next major sync after the junk are lost.
    EXPECT_GT(parser->TrueHdAccessUnits, starts.size() - 200);
    // Some loss is required: the units right after the junk cannot be counted until a major sync
    // restores the position.
    EXPECT_LT(parser->TrueHdAccessUnits, starts.size());
}

}  // namespace
