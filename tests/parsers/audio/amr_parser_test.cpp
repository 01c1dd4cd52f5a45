// The AMR parser: storage files of our own and from sox, checked against ffprobe, and the
// sample-entry codes a container gives.
#include <gtest/gtest.h>

#include <cstring>

#include "parsers/audio/file_amr.h"
#include "tests/parsers/audio/audio_test_support.h"

using namespace AudioTest;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

using Bytes = std::vector<uint8_t>;

Bytes AmrFile(const char* header, const std::vector<uint8_t>& frameTypes) {
    Bytes b(header, header + std::strlen(header));
    for (uint8_t type : frameTypes) {
        const size_t size = AmrFrameRates[type] / 400;
        b.push_back(static_cast<uint8_t>(type << 3 | 0x04));
        b.resize(b.size() + (size ? size - 1 : 0), 0x55);
    }
    return b;
}

}  // namespace

TEST(AmrParser, StorageFiles) {
    struct Case {
        const char* what;
        Bytes data;
        const char* profile;
        const char* codec;
        const char* rate;
        const char* depth;
        const char* bitRate;
        const char* duration;
        const char* channels;
    };
    std::vector<uint8_t> mixed(50, 7);
    mixed[10] = 4;
    const Case cases[] = {
        {"50 frames of type 7", AmrFile("#!AMR\n", std::vector<uint8_t>(50, 7)), "Narrow band", "samr", "8000", "13",
         "12800", "1000", "1"},
        {"two frame types", AmrFile("#!AMR\n", mixed), "Narrow band", "samr", "8000", "13", "", "", "1"},
        {"wide band", AmrFile("#!AMR-WB\n", std::vector<uint8_t>(10, 2)), "Wide band", "sawb", "16000", "14", "", "",
         "1"},
        {"multi-channel narrow band", AmrFile("#!AMR_MC1.0\n", {}), "Narrow band", "samr", "8000", "13", "", "", "2"},
        {"unknown header tail", AmrFile("#!AMRX", {}), "", "AMR", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t(0), size_t(5)}) {
            auto run = ParseFile(new File_Amr(), c.data, chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            ASSERT_TRUE(run->Accepted()) << c.what;
            EXPECT_EQ(run->Audio("Format"), "AMR") << c.what;
            EXPECT_EQ(run->Audio("Format_Profile"), c.profile) << c.what;
            EXPECT_EQ(run->Audio("Codec"), c.codec) << c.what;
            EXPECT_EQ(run->Audio("SamplingRate"), c.rate) << c.what;
            EXPECT_EQ(run->Audio("BitDepth"), c.depth) << c.what;
            EXPECT_EQ(run->Audio("BitRate"), c.bitRate) << c.what;
            EXPECT_EQ(run->Audio("BitRate_Mode"), *c.bitRate ? "CBR" : "") << c.what;
            EXPECT_EQ(run->Audio("Duration"), c.duration) << c.what;
            EXPECT_EQ(run->Audio("Channel(s)"), c.channels) << c.what;
        }
    }
    auto run = ParseFile(new File_Amr(), AmrFile("#!AMR\n", std::vector<uint8_t>(50, 7)));
    EXPECT_EQ(run->General("StreamSize"), "6");
}

TEST(AmrParser, NotAmrAndDamage) {
    auto other = ParseFile(new File_Amr(), Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0});
    EXPECT_FALSE(other->Accepted());
    // A frame type without a size ends the frames: what follows is not read as frames.
    Bytes damaged = AmrFile("#!AMR\n", std::vector<uint8_t>(5, 7));
    damaged.push_back(13 << 3);
    damaged.resize(damaged.size() + 1000, 13 << 3 | 4);
    auto run = ParseFile(new File_Amr(), damaged, {64});
    EXPECT_TRUE(run->Accepted());
    EXPECT_EQ(static_cast<File_Amr*>(run->parser.get())->FrameCount, 5u);
    // A file cut inside a frame.
    Bytes cut = AmrFile("#!AMR\n", std::vector<uint8_t>(3, 7));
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
        const std::string make = "sox -n -r " + rate + " -c 1 -t " + type + " '" + file.Path() + "' synth 1 sine 440 2>/dev/null";
        if (std::system(make.c_str()) != 0) {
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
