// Implicitly signalled HE-AAC and HE-AACv2: SBR and PS data found by the raw data walk in
// hand-built streams (no encoder here writes them), checked against ffprobe's decoder; and the
// SBR band counts derived from a header.
#include "parsers/audio/file_aac_sbr.h"
#include "tests/fixtures/aac_writer.h"
#include "tests/parsers/audio/aac_test_support.h"

using namespace AacTest;
using namespace QuillonFixtures;

namespace {

// Builds small AAC streams with a 22050 Hz core, parses them as an ADTS file or as container
// access units, and compares the reported texts and frame counts with fixed expectations. HeStream
// supplies the ADTS bytes both for the parser and for the cross-check with ffmpeg and ffprobe. The
// last test needs no stream: it fills header fields and calls DeriveSbrFrequencyTables directly.
// The display setting lives in the one shared LibraryConfig, so a test that switches it has to put
// it back.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

// One raw block is built and repeated, so all frames are identical. Index 7 in the ADTS header
// stands for the core rate of 22050 Hz; the doubled 44100 Hz can be learned only from the
// extension data inside the block.
Bytes HeStream(uint8_t channels, bool ps, size_t frames = 12) {
    AacUnitSpec spec;
    spec.channels = channels;
    spec.sbr = true;
    spec.ps = ps;
    spec.maxSfb = 8;
    return MakeAdts(std::vector<Bytes>(frames, MakeAacRawBlock(spec)), 7, channels);  // core 22050 Hz
}

}  // namespace

TEST(AacSbr, ImplicitSbrAndPsFromTheRawWalk) {
    struct Case {
        const char* name;
        uint8_t channels;
        bool ps;
        bool legacy;
        const char* profile;
        const char* rate;
        const char* channelText;
        const char* positions;
        const char* codec;
    };
    const Case cases[] = {
        {"SBR, stereo", 2, false, true, "HE-AAC / LC", "44100 / 22050", "2", "Front: L R", "AAC LC-SBR"},
        {"SBR, legacy display off", 2, false, false, "HE-AAC", "44100", "2", "Front: L R", "AAC LC-SBR"},
        {"SBR and PS, mono", 1, true, true, "HE-AACv2 / HE-AAC / LC", "44100 / 44100 / 22050", "2 / 1 / 1",
         "Front: L R / Front: C / Front: C", "AAC LC-SBR-PS"},
        {"SBR and PS, legacy display off", 1, true, false, "HE-AACv2", "44100", "2", "Front: L R", "AAC LC-SBR-PS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryConfig::Instance().SetLegacyStreamDisplay(c.legacy);
        // Feeds of 97 bytes cut the stream without regard to frame borders, so the walk has to
        // carry partial frames over from one feed to the next.
        auto run = ParseFile(HeStream(c.channels, c.ps), {97});
        // Restored before the first ASSERT, which leaves the test function on failure and would
        // otherwise hand the changed setting to later tests.
        LibraryConfig::Instance().SetLegacyStreamDisplay(true);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("Format_Profile"), c.profile);
        EXPECT_EQ(run->Audio("SamplingRate"), c.rate);
        EXPECT_EQ(run->Audio("Channel(s)"), c.channelText);
        EXPECT_EQ(run->Audio("ChannelPositions"), c.positions);
        EXPECT_EQ(run->Audio("Codec"), c.codec);
        EXPECT_EQ(run->Audio("Format_Settings_SBR"), "Yes (Implicit)");
        EXPECT_EQ(run->Audio("Format_Settings_PS"), c.ps ? "Yes (Implicit)" : "");
        // Every frame was walked intact.
        EXPECT_EQ(run->parser->FrameCount, 12u);
    }
}

TEST(AacSbr, ContainerAccessUnitsWithSbr) {
    AacUnitSpec spec;
    spec.channels = 2;
    spec.sbr = true;
    auto run = ParseAccessUnits(MakeAacConfig(7, 2), std::vector<Bytes>(3, MakeAacRawBlock(spec)));
    // The two-part texts depend on the legacy display being on; with it off, only the first part
    // would be reported.
    EXPECT_EQ(run->Audio("Format_Profile"), "HE-AAC / LC");
    EXPECT_EQ(run->Audio("SamplingRate"), "44100 / 22050");
    EXPECT_EQ(run->parser->FrameCount, 3u);
}

TEST(AacSbrFfmpeg, HandBuiltStreamsDecodeAsHighEfficiencyAac) {
    if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
    struct Case {
        uint8_t channels;
        bool ps;
        const char* profile;
        const char* channelCount;
    };
    const Case cases[] = {{2, false, "HE-AAC", "2"}, {1, true, "HE-AACv2", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        const Bytes adts = HeStream(c.channels, c.ps, 40);
        const TempFolder scratch("aac_sbr");
        const std::string path = scratch.Path(std::string("he_") + c.profile + ".aac");
        {
            // The inner scope closes the stream, so the whole file is written before the tools
            // open it.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(adts.data()), static_cast<std::streamsize>(adts.size()));
        }
        // ffprobe learns SBR and PS only by decoding the frames: its decoder accepts ours.
        const std::string errors = RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1");
        const std::string profile = Probe(path, "stream=profile");
        const std::string rate = Probe(path, "stream=sample_rate");
        const std::string channels = Probe(path, "stream=channels");
        // The command folds stderr into its output and discards the decoded audio, so an empty
        // text means that the decoder reported no error.
        EXPECT_EQ(errors, "");
        EXPECT_EQ(profile, c.profile);
        EXPECT_EQ(rate, "44100");
        EXPECT_EQ(channels, c.channelCount);
    }
}

TEST(AacSbr, FrequencyBandCounts) {
    struct Case {
        const char* name;
        uint8_t index;
        uint8_t start, stop, scale, alter, xover, noise;
        bool usable;
        uint8_t nHigh, nLow, nQ;
    };
    const Case cases[] = {
        {"44100 Hz, linear", 4, 5, 9, 0, 0, 0, 2, true, 32, 16, 3},
        {"48000 Hz: 33 bands past the limit of 32", 3, 5, 10, 0, 0, 0, 2, false, 0, 0, 0},
        {"12000 Hz: no table", 9, 5, 9, 0, 0, 0, 2, false, 0, 0, 0},
        {"crossover band 7", 4, 5, 9, 0, 0, 7, 2, true, 25, 13, 2},
        {"logarithmic, default scale", 4, 5, 9, 2, 1, 0, 2, true, 0, 0, 0},
        {"no noise bands", 4, 5, 9, 0, 0, 0, 0, true, 32, 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh header for each case, because the call writes its counts into the same object
        // that holds its inputs.
        SbrHeaderState h;
        h.bs_start_freq = c.start;
        h.bs_stop_freq = c.stop;
        h.bs_freq_scale = c.scale;
        h.bs_alter_scale = c.alter;
        h.bs_xover_band = c.xover;
        h.bs_noise_bands = c.noise;
        EXPECT_EQ(DeriveSbrFrequencyTables(h, c.index), c.usable);
        // A usable case with nHigh 0 has no exact expectation and gets the range checks further
        // down instead.
        if (c.usable && c.nHigh != 0) {
            EXPECT_EQ(h.N_high, c.nHigh);
            // The low table takes every second border of the high one, rounded up: 32 gives 16.
            // With crossover band 7, 32 - 7 = 25 high bands remain, which gives 13.
            EXPECT_EQ(h.N_low, c.nLow);
            EXPECT_EQ(h.N_Q, c.nQ);
        }
        if (c.usable && c.nHigh == 0) {
            EXPECT_GT(h.N_high, 0);
            // The noise band count never drops below 1, as the case with bs_noise_bands 0 also
            // shows.
            EXPECT_GE(h.N_Q, 1);
            EXPECT_LE(h.N_Q, 5);
        }
    }
    // bs_stop_freq 14 doubles k0: k0 = 24 + 7 = 31 at 16 kHz gives k2 = 62, 30 bands.
    SbrHeaderState h;
    h.bs_start_freq = 15;
    h.bs_stop_freq = 14;
    h.bs_freq_scale = 0;
    h.bs_alter_scale = 0;
    h.bs_noise_bands = 1;
    EXPECT_TRUE(DeriveSbrFrequencyTables(h, 8));
    // The span is 62 - 31 = 31, and the linear scale keeps an even number of bands, hence 30.
    EXPECT_EQ(h.N_high, 30);
}
