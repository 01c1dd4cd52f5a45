// The AMR parser: storage files of our own and from sox, checked against ffprobe, and the
// sample-entry codes a container gives.
#include <gtest/gtest.h>

#include <cstring>

#include "parsers/audio/file_amr.h"
#include "tests/parsers/audio/audio_test_support.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace AudioTest;

namespace {

// This initializer runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, which is why nothing here deletes it.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

using Bytes = std::vector<uint8_t>;

// Builds a storage file in memory: the header text as given, without its terminating zero, then
// one frame for each entry of frameTypes. An empty list gives a file that ends with its header.
// Each type is used as a table index without a check, so it must lie within the row of its band.
Bytes AmrFile(const char* header, const std::vector<uint8_t>& frameTypes) {
    Bytes b(header, header + std::strlen(header));
    // Only the "#!AMR-WB" prefix selects the wide-band sizes. Other headers, including
    // "#!AMR_MC1.0\n" and "#!AMRX", use the narrow-band row.
    const bool wide = std::strncmp(header, "#!AMR-WB", 8) == 0;
    for (uint8_t type : frameTypes) {
        // The table size includes the frame's header byte. Narrow-band type 7 has 32 bytes, so 31
        // filler bytes follow the header byte; a NO_DATA frame has size 1 and gets none.
        const size_t size = AmrFrameSizes[wide ? 1 : 0][type];
        // The frame type sits above the three low bits, and 0x04 is the quality bit of a good
        // frame: type 7 gives 7 << 3 | 4 = 0x3C.
        b.push_back(static_cast<uint8_t>(type << 3 | 0x04));
        // The test for zero matters because size is unsigned: 0 - 1 would wrap around, and the
        // resize would then remove the header byte just added.
        b.resize(b.size() + (size ? size - 1 : 0), 0x55);
    }
    return b;
}

}  // namespace

TEST(AmrParser, StorageFiles) {
    // Expected values are compared as the text of the reported fields. An empty string demands an
    // empty field; it does not skip the check.
    struct Case {
        const char* what;
        Bytes data;
        const char* profile;
        const char* codec;
        const char* rate;
        const char* depth;
        const char* bitRate;
        const char* mode;
        const char* duration;
        const char* channels;
    };
    // A single type 4 frame of 20 bytes among 49 of 32 bytes is enough to turn the expected mode
    // from CBR to VBR.
    std::vector<uint8_t> mixed(50, 7);
    mixed[10] = 4;
    // Speech, comfort noise (SID) and NO_DATA frames, as a phone writes them with
    // discontinuous transmission: every frame is 20 ms.
    std::vector<uint8_t> silences;
    // Each round adds 10 + 1 + 9 = 20 frames, so 11 rounds make 220 frames or 4400 ms. Their 3520
    // + 66 + 99 = 3685 bytes are 29480 bits, and over 4.4 s that is 6700 bit/s.
    for (int i = 0; i < 11; ++i) {
        silences.insert(silences.end(), 10, 7);
        silences.push_back(8);
        silences.insert(silences.end(), 9, 15);
    }
    std::vector<uint8_t> wideMixed;
    // Nine frames in 19 rounds give 171 frames or 3420 ms. The sizes add up to 1881 + 1159 + 228 +
    // 57 = 3325 bytes, and 26600 bits over 3.42 s is 7777.8, expected rounded to 7778.
    for (int i = 0; i < 19; ++i) wideMixed.insert(wideMixed.end(), {2, 8, 9, 15, 15, 9, 2, 2, 14});
    const Case cases[] = {
        {"50 frames of type 7", AmrFile("#!AMR\n", std::vector<uint8_t>(50, 7)), "Narrow band", "samr", "8000", "13",
         "12800", "CBR", "1000", "1"},
        // (49 x 32 + 20) x 8 bits over 50 frames of 20 ms.
        {"two frame types", AmrFile("#!AMR\n", mixed), "Narrow band", "samr", "8000", "13", "12704", "VBR", "1000", "1"},
        // 220 frames: 110 of 32 bytes, 11 of 6 and 99 of 1.
        {"speech, SID and NO_DATA", AmrFile("#!AMR\n", silences), "Narrow band", "samr", "8000", "13", "6700", "VBR",
         "4400", "1"},
        {"wide band", AmrFile("#!AMR-WB\n", std::vector<uint8_t>(10, 2)), "Wide band", "sawb", "16000", "14", "13200",
         "CBR", "200", "1"},
        // 171 frames of wide-band sizes: 57 of 33 bytes, 19 of 61, 38 of 6, 57 of 1.
        {"wide band, modes mixed", AmrFile("#!AMR-WB\n", wideMixed), "Wide band", "sawb", "16000", "14", "7778",
         "VBR", "3420", "1"},
        {"multi-channel narrow band", AmrFile("#!AMR_MC1.0\n", {}), "Narrow band", "samr", "8000", "13", "", "", "", "2"},
        {"unknown header tail", AmrFile("#!AMRX", {}), "", "AMR", "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        // Zero stands for an empty chunk list. Five is less than the six bytes of "#!AMR\n", so a
        // split falls even inside the header, and the results must not depend on it.
        for (size_t chunk : {size_t(0), size_t(5)}) {
            auto run = ParseFile(new File_Amr(), c.data, chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            ASSERT_TRUE(run->Accepted()) << c.what;
            EXPECT_EQ(run->Audio("Format"), "AMR") << c.what;
            EXPECT_EQ(run->Audio("Format_Profile"), c.profile) << c.what;
            EXPECT_EQ(run->Audio("Codec"), c.codec) << c.what;
            EXPECT_EQ(run->Audio("SamplingRate"), c.rate) << c.what;
            EXPECT_EQ(run->Audio("BitDepth"), c.depth) << c.what;
            EXPECT_EQ(run->Audio("BitRate"), c.bitRate) << c.what;
            EXPECT_EQ(run->Audio("BitRate_Mode"), c.mode) << c.what;
            EXPECT_EQ(run->Audio("Duration"), c.duration) << c.what;
            EXPECT_EQ(run->Audio("Channel(s)"), c.channels) << c.what;
        }
    }
    auto run = ParseFile(new File_Amr(), AmrFile("#!AMR\n", std::vector<uint8_t>(50, 7)));
    // The general stream size is what remains outside the audio frames, here the six bytes of
    // "#!AMR\n".
    EXPECT_EQ(run->General("StreamSize"), "6");
}

TEST(AmrParser, NotAmrAndDamage) {
    auto other = ParseFile(new File_Amr(), Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0});
    EXPECT_FALSE(other->Accepted());
    // A frame type without a size ends the frames: what follows is not read as frames.
    Bytes damaged = AmrFile("#!AMR\n", std::vector<uint8_t>(5, 7));
    // The damage starts at offset 6 + 5 x 32 = 166. The 1000 bytes after it also read as type 13,
    // so a parser that stepped over the bad byte would meet the same type again.
    damaged.push_back(13 << 3);
    damaged.resize(damaged.size() + 1000, 13 << 3 | 4);
    auto run = ParseFile(new File_Amr(), damaged, {64});
    EXPECT_TRUE(run->Accepted());
    // The count is read from the parser object itself, which run still owns, so it shows directly
    // that reading stopped after the five good frames.
    EXPECT_EQ(static_cast<File_Amr*>(run->parser.get())->FrameCount, 5u);
    // A file cut inside a frame.
    Bytes cut = AmrFile("#!AMR\n", std::vector<uint8_t>(3, 7));
    // Of 6 + 3 x 32 = 102 bytes 92 remain, which leaves the last frame with 22 of its 32 bytes.
    // The checks cover the format and codec only and leave the frame count open.
    cut.erase(cut.end() - 10, cut.end());
    auto cutRun = ParseFile(new File_Amr(), cut, {7});
    EXPECT_EQ(cutRun->Audio("Format"), "AMR");
    EXPECT_EQ(cutRun->Audio("Codec"), "samr");
}

TEST(AmrParser, ContainerCodes) {
    struct Case {
        const char16_t* code;
        const char* profile;
        const char* codec;
    };
    for (const Case& c : {Case{u"samr", "Narrow band", "samr"}, Case{u"sawb", "Wide band", "sawb"}}) {
        auto* parser = new File_Amr();
        // The code has to be set before parsing starts. The only chunk is empty, so band, codec
        // and channel count can come from nothing but this code, and the sampling rate stays
        // empty.
        parser->ContainerCodec = c.code;
        auto run = ParseNested(parser, {Bytes{}});
        EXPECT_EQ(run->Audio("Format_Profile"), c.profile);
        EXPECT_EQ(run->Audio("Codec"), c.codec);
        EXPECT_EQ(run->Audio("Channel(s)"), "1");
        EXPECT_EQ(run->Audio("SamplingRate"), "");
    }
}

TEST(AmrParser, SoxFilesAgainstFfprobe) {
    if (!HaveTool("sox") || !HaveTool("ffprobe")) GTEST_SKIP() << "sox or ffprobe not installed";
    for (const char* type : {"amr-nb", "amr-wb"}) {
        TempFile file(std::string(type) + ".amr");
        const std::string rate = std::string(type) == "amr-nb" ? "8000" : "16000";
        // The type is passed with -t because both files end in .amr. The tone lasts one second,
        // hence the duration of 1000 below; error output is dropped since the exit status decides.
        const std::string make = "sox -n -r " + rate + " -c 1 -t " + type + " '" + file.Path() + "' synth 1 sine 440 2>/dev/null";
        if (std::system(make.c_str()) != 0) {
            // GTEST_SKIP returns from the whole test, so a narrow-band failure also leaves wide
            // band untried. A wide-band failure comes second and keeps the narrow-band checks
            // already made.
            if (rate == "8000") GTEST_SKIP() << "sox cannot write " << type;
            continue;  // not every sox can write wide band
        }
        auto run = ParseFile(new File_Amr(), ReadBytes(file.Path()), {100});
        EXPECT_EQ(run->Audio("SamplingRate"), Probe(file.Path(), "stream=sample_rate")) << type;
        EXPECT_EQ(run->Audio("Channel(s)"), Probe(file.Path(), "stream=channels")) << type;
        if (rate == "8000") {
            // sox writes every frame at one mode: a constant bit rate and a duration.
            EXPECT_EQ(run->Audio("BitRate"), Probe(file.Path(), "stream=bit_rate")) << type;
            EXPECT_EQ(run->Audio("Duration"), "1000") << type;
        }
    }
}

// Storage files of our own (no encoder of AMR is at hand) and the same frames in 3GP, as
// ffmpeg stores them: ffprobe's packet count gives the duration, its codec the band, and the
// 3GP track has the bit depth of its band, not the sample entry's fixed 16.
TEST(AmrParser, OurFilesAgainstFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    std::vector<uint8_t> dtx;
    // Six rounds of 10 + 1 + 7 frames make 108 frames, so the expected duration is 2160 ms if
    // ffprobe counts 108 packets.
    for (int i = 0; i < 6; ++i) {
        dtx.insert(dtx.end(), 10, 5);
        dtx.push_back(8);
        dtx.insert(dtx.end(), 7, 15);
    }
    std::vector<uint8_t> wideMixed;
    for (int i = 0; i < 12; ++i) wideMixed.insert(wideMixed.end(), {0, 8, 9, 15, 2, 14});
    struct Case {
        const char* name;
        Bytes data;
        const char* codec;
        const char* depth;
    };
    const Case cases[] = {
        {"nb.amr", AmrFile("#!AMR\n", std::vector<uint8_t>(40, 7)), "amr_nb", "13"},
        {"nb_dtx.amr", AmrFile("#!AMR\n", dtx), "amr_nb", "13"},
        {"wb.awb", AmrFile("#!AMR-WB\n", std::vector<uint8_t>(40, 8)), "amr_wb", "14"},
        {"wb_mixed.awb", AmrFile("#!AMR-WB\n", wideMixed), "amr_wb", "14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.name), mp4(std::string(c.name) + ".3gp");
        SmallTest::WriteBytes(file.Path(), c.data);
        // The comparisons below mean something only if ffprobe recognizes our bytes as AMR of the
        // intended band, so a mismatch ends the test here.
        ASSERT_EQ(Probe(file.Path(), "stream=codec_name"), c.codec);
        // ffprobe fills nb_read_packets only when -count_packets makes it read the file through.
        // Output without a number makes stoull throw, which fails the test.
        const uint64_t packets = std::stoull(RunCommand("ffprobe -v error -count_packets -show_entries "
                                                        "stream=nb_read_packets -of default=nw=1:nk=1 '" +
                                                        file.Path() + "'"));
        auto run = ParseFile(new File_Amr(), c.data, {100});
        EXPECT_EQ(run->Audio("Duration"), std::to_string(packets * 20));
        EXPECT_EQ(run->Audio("SamplingRate"), Probe(file.Path(), "stream=sample_rate"));
        EXPECT_EQ(run->Audio("Channel(s)"), Probe(file.Path(), "stream=channels"));
        EXPECT_EQ(run->Audio("BitDepth"), c.depth);

        // The .3gp ending selects the container, and -c copy keeps the frames unencoded, so the
        // packet count taken from the storage file still holds for the track.
        ASSERT_TRUE(Ffmpeg("-i '" + file.Path() + "' -c copy '" + mp4.Path() + "'"));
        ASSERT_EQ(Probe(mp4.Path(), "stream=codec_name"), c.codec);
        SmallTest::Described d(mp4.Path());
        EXPECT_EQ(d.Audio("Format"), "AMR");
        EXPECT_EQ(d.Audio("BitDepth"), c.depth);
        EXPECT_EQ(d.Audio("SamplingRate"), Probe(mp4.Path(), "stream=sample_rate"));
        EXPECT_EQ(d.Audio("Channel(s)"), "1");
        EXPECT_EQ(d.Audio("FrameCount"), std::to_string(packets));
    }
}
