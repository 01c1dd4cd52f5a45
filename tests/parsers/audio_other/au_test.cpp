// The AU parser: files written by sox and ffmpeg agree with `sox --i` and ffprobe; hand-made
// headers check the encoding names, the annotation and the duration rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "parsers/audio_other/file_au.h"
#include "tests/fixtures/peer_samples.h"
#include "tests/parsers/misc/misc_test_support.h"

using namespace MiscTest;

namespace {

// A namespace-scope initializer runs before main, so the environment is registered before
// RUN_ALL_TESTS, as GoogleTest requires. GoogleTest takes ownership of the object, so it must not
// be deleted here; the pointer just gives the call something to initialize.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// dataOffset and dataSize are written as given, not worked out from the annotation or audioBytes,
// so a case can state sizes that its bytes contradict. The fixed header is 4 + 5 * 4 = 24 bytes,
// so a row without an annotation passes 24 and the row with 8 bytes of annotation passes 32.
Bytes Au(uint32_t dataOffset, uint32_t dataSize, uint32_t encoding, uint32_t rate, uint32_t channels,
         const Bytes& annotation, size_t audioBytes) {
    Bytes b = Text(".snd");
    for (uint32_t v : {dataOffset, dataSize, encoding, rate, channels}) PutBe32(b, v);
    b.insert(b.end(), annotation.begin(), annotation.end());
    // The new size is counted from the present one, so 0x11 fills just the added audio bytes and
    // the header stays as written.
    b.resize(b.size() + audioBytes, 0x11);
    return b;
}

}  // namespace

TEST(AuParser, Headers) {
    struct Case {
        const char* what;
        Bytes data;
        const char* format;
        const char* codecId;
        // Milliseconds as text, worked out from the bytes: 19200 bytes of 16-bit stereo at 48000
        // Hz are 19200 / 4 / 48000 s = 100. G.721 packs two samples a byte, so 400 bytes at 8000
        // Hz also last 100. An empty string expects no duration.
        const char* duration;
        // Where the header gives 0xFFFFFFFF as the size, the expected value comes from the file:
        // 4024 bytes less the offset of 24 is 4000.
        const char* streamSize;
        const char* comment;
        const char* bitDepth;
        // Compared with both Format_Settings_Law and Format_Settings, so the two fields must carry
        // the same text.
        const char* law;
    } const cases[] = {
        {"8-bit signed, 8000 Hz mono", Au(24, 16000, 2, 8000, 1, {}, 16000), "PCM", "8-bit signed linear", "2000", "16000", "", "8", ""},
        {"16-bit stereo, 48 kHz", Au(24, 19200, 3, 48000, 2, {}, 19200), "PCM", "16-bit signed linear", "100", "19200", "", "16", ""},
        {"32-bit linear", Au(24, 3200, 5, 8000, 1, {}, 3200), "PCM", "32-bit signed linear", "100", "3200", "", "32", ""},
        {"double precision float", Au(24, 6400, 7, 8000, 1, {}, 6400), "PCM", "double precision float", "100", "6400", "", "64", ""},
        // G.711: one companded byte a sample, of the PCM family, its law in the settings.
        {"a-law, size not given", Au(24, 0xFFFFFFFF, 27, 8000, 1, {}, 4000), "PCM", "8-bit a-law", "500", "4000", "", "8", "A-Law"},
        {"mu-law", Au(24, 800, 1, 8000, 1, {}, 800), "PCM", "8-bit mu-law", "100", "800", "", "8", "U-Law"},
        // Squelched silences: the bytes do not count the time.
        {"mu-law squelch", Au(24, 800, 17, 8000, 1, {}, 800), "PCM", "mu-law squelch", "", "800", "", "8", "U-Law"},
        {"G.721 ADPCM", Au(24, 400, 23, 8000, 1, {}, 400), "ADPCM", "G.721 ADPCM", "100", "400", "", "", ""},
        {"encoding 9", Au(24, 800, 9, 8000, 1, {}, 800), "", "", "", "800", "", "", ""},
        {"encoding 16", Au(24, 800, 16, 8000, 1, {}, 800), "", "", "", "800", "", "", ""},
        {"sampling rate 0", Au(24, 800, 2, 0, 1, {}, 800), "PCM", "8-bit signed linear", "", "800", "", "8", ""},
        {"annotation", Au(32, 800, 2, 8000, 1, {'t', 'a', 'k', 'e', ' ', '1', 0, 0}, 800), "PCM", "8-bit signed linear",
         "100", "800", "take 1", "8", ""},
    };
    for (const Case& c : cases) {
        // 0 becomes an empty chunk list and 5 a list of one entry. Five is no multiple of the
        // header's 4-byte words, so pieces of that size cut through its fields, and the result
        // must not change.
        for (size_t chunk : {size_t(0), size_t(5)}) {
            auto run = AudioTest::ParseFile(CreateFileAu(), c.data, chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            // The assertion ends the test at the first row that is refused; the field checks below
            // would just repeat that failure. Each message carries the row's name, as the rows
            // share these lines.
            ASSERT_TRUE(run->Accepted()) << c.what;
            EXPECT_EQ(run->General("Format"), "AU") << c.what;
            EXPECT_EQ(run->Audio("Format"), c.format) << c.what;
            EXPECT_EQ(run->Audio("CodecID"), c.codecId) << c.what;
            EXPECT_EQ(run->Audio("Duration"), c.duration) << c.what;
            EXPECT_EQ(run->Audio("StreamSize"), c.streamSize) << c.what;
            EXPECT_EQ(run->General("Comment"), c.comment) << c.what;
            EXPECT_EQ(run->Audio("BitDepth"), c.bitDepth) << c.what;
            EXPECT_EQ(run->Audio("Format_Settings_Law"), c.law) << c.what;
            EXPECT_EQ(run->Audio("Format_Settings"), c.law) << c.what;
        }
    }
    // An annotation longer than the file: nothing is described.
    auto cut = AudioTest::ParseFile(CreateFileAu(), Au(5000, 800, 2, 8000, 1, {}, 100));
    // The header places the audio at byte 5000, but the file has 24 + 100 = 124 bytes, so the
    // annotation cannot end inside it.
    EXPECT_FALSE(cut->Accepted());
    // Three of the four signature bytes match; the last one decides.
    auto other = AudioTest::ParseFile(CreateFileAu(), Text(".snc and more bytes of it"));
    EXPECT_FALSE(other->Accepted());
}

// sox and ffmpeg write AU files; the engine's description agrees with sox --i and ffprobe (the
// bit depth with ffprobe's bits per sample, mu-law and A-law its pcm_mulaw and pcm_alaw).
TEST(AuParser, FilesOfSoxAndFfmpeg) {
    TempFolder folder("au");
    struct Made {
        // Held by value: the local paths a and b end with their block, while the rows are read
        // after it.
        std::string path;
        const char* codecId;
        unsigned channels;
        unsigned rate;
        const char* probeCodec;
        const char* law;
    };
    std::vector<Made> files;
    // Either tool may be missing: its rows are then left out and the rest of the test still runs.
    if (HaveTool("sox")) {
        const std::string a = folder.Path("sox8.au"), b = folder.Path("sox16.au");
        // The -n input makes sox synthesize the tone without a source file. The rate, channels and
        // bits in the command must match the constants pushed into files below.
        ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 8 -e signed-integer '" + a + "' synth 1.5 sine 440").c_str()), 0);
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 -e signed-integer '" + b + "' synth 0.75 sine 440").c_str()), 0);
        files.push_back({a, "8-bit signed linear", 1, 8000, "pcm_s8", ""});
        files.push_back({b, "16-bit signed linear", 2, 44100, "pcm_s16be", ""});
    }
    if (HaveTool("ffmpeg")) {
        const struct {
            const char* name;
            const char* codec;
            const char* codecId;
            const char* law;
        } made[] = {
            {"ffmpeg.au", "pcm_s16be", "16-bit signed linear", ""},
            {"s32.au", "pcm_s32be", "32-bit signed linear", ""},
            {"mulaw.au", "pcm_mulaw", "8-bit mu-law", "U-Law"},
            {"alaw.au", "pcm_alaw", "8-bit a-law", "A-Law"},
        };
        for (const auto& m : made) {
            const std::string path = folder.Path(m.name);
            // -ac 2 and the 22050 Hz source are the values the row below states as channels and
            // rate; change them together.
            ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=22050 -t 1.2 -ac 2 -c:a " +
                               std::string(m.codec) + " '" + path + "'"));
            files.push_back({path, m.codecId, 2, 22050, m.codec, m.law});
        }
    }
    // GTEST_SKIP returns from the test, so nothing below runs unless at least one tool made a
    // file.
    if (files.empty()) GTEST_SKIP() << "neither sox nor ffmpeg is installed";
    for (const Made& m : files) {
        SCOPED_TRACE(m.path);
        Described d(m.path);
        EXPECT_EQ(d.General("Format"), "AU");
        EXPECT_EQ(d.Audio("Format"), "PCM");
        EXPECT_EQ(d.Audio("CodecID"), m.codecId);
        EXPECT_EQ(d.Audio("Format_Settings_Law"), m.law);
        EXPECT_EQ(d.Audio("Channel(s)"), std::to_string(m.channels));
        EXPECT_EQ(d.Audio("SamplingRate"), std::to_string(m.rate));
        if (HaveTool("sox")) {
            EXPECT_EQ(RunCommand("sox --i -c '" + m.path + "'"), std::to_string(m.channels));
            EXPECT_EQ(RunCommand("sox --i -r '" + m.path + "'"), std::to_string(m.rate));
            const double seconds = std::stod(RunCommand("sox --i -D '" + m.path + "'"));
            // Adding 0.5 before the cast rounds to the nearest millisecond. The cast alone cuts
            // off the fraction, so a product that lands just under 1200 would become 1199.
            EXPECT_EQ(d.Audio("Duration"), std::to_string(static_cast<uint64_t>(seconds * 1000 + 0.5)));
        }
        if (HaveTool("ffprobe")) {
            EXPECT_EQ(Probe(m.path, "stream=codec_name"), m.probeCodec);
            EXPECT_EQ(d.Audio("BitDepth"), Probe(m.path, "stream=bits_per_sample"));
            const std::string bytes = RunCommand("stat -c %s '" + m.path + "'");
            const uint64_t size = std::stoull(bytes);
            // The low half of the big-endian data offset at bytes 4 to 7. Bytes 4 and 5 are left
            // out, which holds for offsets up to 65535; bytes 00 18 give 24. The shift binds
            // tighter than the OR.
            const uint64_t offset = ReadBytes(m.path)[7] | ReadBytes(m.path)[6] << 8;
            EXPECT_EQ(d.Audio("StreamSize"), std::to_string(size - offset));
        }
    }
    // The shared made/ file: 16-bit linear PCM, 100 ms.
    const std::filesystem::path pcm16 = QuillonFixtures::MadeSample("au_pcm16_100ms.au");
    // The sample is optional: without it these checks are passed over and the test does not fail.
    if (std::filesystem::exists(pcm16)) {
        Described d(pcm16.string());
        EXPECT_EQ(d.Audio("Format"), "PCM");
        EXPECT_EQ(d.Audio("BitDepth"), "16");
        EXPECT_EQ(d.Audio("Duration"), "100");
    }
}
