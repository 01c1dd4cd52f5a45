// The AAC parser on framed streams: ADTS and LOAS/LATM written by ffmpeg and checked against
// ffprobe, ADIF built from ffmpeg's frames, sync search rules, cut and damaged input.
#include "engine/lumora_internal.h"
#include "engine/parser_factory.h"
#include "tests/fixtures/aac_writer.h"
#include "tests/parsers/audio/aac_test_support.h"

using namespace AacTest;
using namespace QuillonFixtures;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

std::string ChannelsOf(int channels) { return std::to_string(channels); }

}  // namespace

TEST(AacFramingFfmpeg, AdtsAndLatmMatchFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* format;
        int rate;
        int channels;
    };
    const Case cases[] = {
        {"adts", 44100, 2}, {"adts", 48000, 1}, {"adts", 22050, 6}, {"adts", 8000, 1},
        {"latm", 48000, 1}, {"latm", 32000, 2}, {"latm", 16000, 2},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.format) + "_" + std::to_string(c.rate) + "_" + ChannelsOf(c.channels);
        SCOPED_TRACE(name);
        const TempFolder scratch("aac_framing");
        const std::string path = scratch.Path(name);
        ASSERT_TRUE(MakeWithFfmpeg(path, c.format, c.rate, c.channels, 1.5));
        const std::string rate = Probe(path, "stream=sample_rate");
        const std::string channels = Probe(path, "stream=channels");
        const std::string profile = Probe(path, "stream=profile");
        const std::string packets = Probe(path, "stream=nb_read_packets", true);
        const Bytes bytes = ReadFileBytes(path);

        for (const std::vector<size_t>& chunks : {std::vector<size_t>{}, std::vector<size_t>{1000, 7, 333}}) {
            auto run = ParseFile(bytes, chunks);
            ASSERT_TRUE(run->Accepted());
            EXPECT_EQ(run->General("Format"), std::string(c.format) == "adts" ? "ADTS" : "LATM");
            EXPECT_EQ(run->Audio("Format"), "AAC");
            EXPECT_EQ(run->Audio("Format_Profile"), profile);
            EXPECT_EQ(run->Audio("SamplingRate"), rate);
            EXPECT_EQ(run->Audio("Channel(s)"), channels);
            EXPECT_EQ(run->Audio("FrameCount"), packets);
            EXPECT_EQ(run->Audio("Codec"), "AAC LC");
        }
    }
}

TEST(AacFramingFfmpeg, AdtsBetweenTagsMatchesFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    const TempFolder scratch("aac_tagged");
    const std::string path = scratch.Path("tagged.aac");
    ASSERT_TRUE(MakeWithFfmpeg(path, "adts", 44100, 2, 1.0, false,
                               "-metadata title=Quillon -write_id3v2 1 -write_apetag 1"));
    const std::string packets = Probe(path, "stream=nb_read_packets", true);
    // ffprobe's packets are the whole ADTS frames, headers included.
    const std::string frameBytes = RunCommand("ffprobe -v error -show_entries packet=size -of csv=p=0 '" + path +
                                              "' | paste -sd+ | bc");
    const Bytes bytes = ReadFileBytes(path);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "ID3");
    auto run = ParseFile(bytes, {500});
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->General("Format"), "ADTS");
    EXPECT_EQ(run->Audio("SamplingRate"), "44100");
    EXPECT_EQ(run->Audio("FrameCount"), packets);
    // Every frame was walked: the audio is the frames (no tags), its time their samples.
    EXPECT_EQ(run->Audio("StreamSize"), frameBytes);
    EXPECT_EQ(std::stoull(run->Audio("StreamSize")) + std::stoull(run->General("StreamSize")), bytes.size());
    const double ms = std::stod(packets) * 1024 * 1000 / 44100;
    EXPECT_NEAR(std::stod(run->Audio("Duration")), ms, 1.0);
    EXPECT_NEAR(std::stod(run->General("Duration")), ms, 1.0);
    EXPECT_NEAR(std::stod(run->Audio("BitRate")), std::stod(frameBytes) * 8000 / ms, 2.0);
    EXPECT_NEAR(std::stod(run->General("OverallBitRate")), bytes.size() * 8000.0 / ms, 60.0);
}

TEST(AacFramingFfmpeg, AdifFromAdtsFramesMatchesFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const TempFolder scratch("aac_adif");
        const std::string path = scratch.Path("adif_src_" + std::to_string(channels) + ".aac");
        ASSERT_TRUE(MakeWithFfmpeg(path, "adts", 44100, channels, 1.0, true));
        // ffprobe does not describe ADIF (it takes it for other formats or gives no rate):
        // the values are those it gives the ADTS frames whose blocks the file carries.
        const std::string rate = Probe(path, "stream=sample_rate");
        const std::string probedChannels = Probe(path, "stream=channels");
        const Bytes adif = MakeAdifFromAdts(ReadFileBytes(path), 128000);
        auto run = ParseFile(adif, {4096});
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Format"), "ADIF");
        EXPECT_EQ(run->General("OverallBitRate_Mode"), "VBR");
        EXPECT_EQ(run->Audio("Format"), "AAC");
        EXPECT_EQ(run->Audio("Format_Profile"), "LC");
        EXPECT_EQ(run->Audio("SamplingRate"), rate);
        EXPECT_EQ(run->Audio("Channel(s)"), probedChannels);
        EXPECT_EQ(run->Audio("ChannelPositions"), channels == 1 ? "Front: C" : "Front: L R");
        EXPECT_EQ(run->Audio("StreamSize"), std::to_string(adif.size()));
    }
}

// ---- Sync search ----

TEST(AacFraming, SyncNeedsAChainOrTheEndOfTheFile) {
    const Bytes block = MakeAacRawBlock({});
    const Bytes three = MakeAdts({block, block, block}, 4, 2);
    Bytes junk(300, 0x11);
    junk[10] = 0xFF;  // a lone header-like byte pair
    junk[11] = 0xF1;
    struct Case {
        const char* name;
        Bytes data;
        bool accepted;
    };
    Bytes junkFirst = junk;
    junkFirst.insert(junkFirst.end(), three.begin(), three.end());
    Bytes cutTail = three;
    cutTail.pop_back();
    // Another format's bytes and one frame that ends the file: a lone header found by
    // searching is no stream.
    Bytes loneFrameAtTheEnd = junk;
    const Bytes one = MakeAdts({block}, 4, 2);
    loneFrameAtTheEnd.insert(loneFrameAtTheEnd.end(), one.begin(), one.end());
    const Case cases[] = {
        {"three frames ending the file", three, true},
        {"a lone frame after other bytes, ending the file", loneFrameAtTheEnd, false},
        {"junk, then three frames", junkFirst, true},
        {"the last frame cut by one byte", cutTail, false},
        {"junk alone", junk, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = ParseFile(c.data, {64});
        EXPECT_EQ(run->Accepted(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(run->General("Format"), "ADTS");
            EXPECT_EQ(run->Audio("FrameCount"), "3");
            EXPECT_EQ(run->Audio("SamplingRate"), "44100");
        }
    }
}

TEST(AacFraming, AdtsWithCrcWords) {
    const Bytes block = MakeAacRawBlock({1, false, false, 30});
    const Bytes adts = MakeAdts(std::vector<Bytes>(5, block), 8, 1, 1, true);
    auto run = ParseFile(adts, {50});
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Audio("SamplingRate"), "16000");
    EXPECT_EQ(run->Audio("ChannelPositions"), "Front: C");
    EXPECT_EQ(run->Audio("FrameCount"), "5");
    EXPECT_EQ(run->parser->FrameCount, 5u);  // every frame walked intact
}

TEST(AacFraming, LoasFramesBeforeTheFirstConfigurationAreSkipped) {
    const Bytes block = MakeAacRawBlock({1});
    std::vector<Bytes> blocks(6, block);
    // Frame 0 and 1 say "same stream mux" although none was given yet.
    Bytes loas = MakeLoas(blocks, 3, 1, 0);
    const Bytes withConfig = MakeLoas({block, block, block, block}, 3, 1, 4);
    loas.insert(loas.end(), withConfig.begin(), withConfig.end());
    auto run = ParseFile(loas, {100});
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->General("Format"), "LATM");
    EXPECT_EQ(run->Audio("SamplingRate"), "48000");
    EXPECT_EQ(run->Audio("Channel(s)"), "1");
    EXPECT_EQ(run->Audio("FrameCount"), "10");
}

TEST(AacFraming, LatmOtherDataIsSkippedInOneStep) {
    // 261 bits of other data (escape bit 1 with 1, then 0 with 5) after each payload; a
    // damaged length of billions of bits must not be walked bit by bit either.
    const Bytes block = MakeAacRawBlock({2});
    const Bytes loas = MakeLoas({block, block, block}, 4, 2, 3, 261);
    auto run = ParseFile(loas);
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Audio("SamplingRate"), "44100");
    EXPECT_EQ(run->Audio("Channel(s)"), "2");

    // A length of billions of bits in frames that hold none of them: each frame's walk ends
    // at once, and the configuration is still recorded.
    const Bytes huge = MakeLoas({block, block, block}, 4, 2, 3, 0xFFFFFF00u, true);
    auto big = ParseFile(huge);
    ASSERT_TRUE(big->Accepted());
    EXPECT_EQ(big->Audio("SamplingRate"), "44100");
    EXPECT_EQ(big->Audio("FrameCount"), "3");
}

namespace {

// An ADTS frame of exactly `frameSize` bytes: a CPE of two empty channels, a data stream
// element that fills up to the size, END.
Bytes SizedBlock(size_t frameSize) {
    AacBitWriter w;
    w.Put(1, 3);
    w.Put(0, 4);
    w.Put(0, 1);
    for (int ch = 0; ch < 2; ++ch) {
        w.Put(100, 8);
        w.Put(0, 11);
        w.Put(0, 3);
    }
    w.Put(4, 3);  // DSE: tag, align flag 1, count 255 + esc
    w.Put(0, 4);
    w.Put(1, 1);
    const size_t alignedBytes = (w.BitCount() + 16 + 7) / 8;
    const size_t count = frameSize - 7 - alignedBytes - 1;  // 1: END and alignment
    w.Put(255, 8);
    w.Put(count - 255, 8);
    w.AlignToByte();
    for (size_t k = 0; k < count; ++k) w.Put(0x5A, 8);
    w.Put(7, 3);
    w.AlignToByte();
    return w.Bytes();
}

}  // namespace

TEST(AacFraming, ConstantRateFromTheHeadersUsesTheExactFrameDuration) {
    // 400-byte frames at 44100 Hz: 400 x 8 x 44100 / 1024 = 137812 bit/s (not 400 x 8 x 43).
    const Bytes adts = MakeAdts(std::vector<Bytes>(4, SizedBlock(400)), 4, 2, 1, false, 0x100);
    auto run = ParseFile(adts);
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Audio("BitRate_Mode"), "CBR");
    EXPECT_EQ(run->Audio("BitRate"), "137812");
}

TEST(AacFraming, FrameSizeSpreadGivesTheBitRateRangeAtTheStreamsOwnRate) {
    // Frames of 400 and 410 bytes at 48000 Hz: 410 > 400 x 1.02, so the rate varies; with
    // 1024 samples per frame 400 bytes are 150000 bit/s. At 22050 Hz the same sizes give
    // proportionally less: the constants are this stream's own, not fixed ones.
    struct Case {
        uint8_t index;
        size_t second;
        const char* mode;
        const char* minimum;
        const char* maximum;
    };
    const Case cases[] = {
        {3, 410, "VBR", "150000", "153750"},
        {7, 410, "VBR", "68906", "70629"},
        // Within 2 %: the mode stays the one the headers give (variable, buffer fullness 0x7FF).
        {3, 408, "VBR", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        const Bytes adts = MakeAdts({SizedBlock(400), SizedBlock(c.second), SizedBlock(400), SizedBlock(c.second)}, c.index, 2);
        ASSERT_EQ(adts.size(), 800 + 2 * c.second);
        auto run = ParseFile(adts);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("FrameCount"), "4");
        EXPECT_EQ(run->Audio("BitRate_Mode"), c.mode);
        EXPECT_EQ(run->Audio("BitRate_Minimum"), c.minimum);
        EXPECT_EQ(run->Audio("BitRate_Maximum"), c.maximum);
    }
}

TEST(AacFraming, ForcedAdifParserRefusesOtherData) {
    const Bytes block = MakeAacRawBlock({});
    const Bytes adts = MakeAdts({block, block, block}, 4, 2);
    auto run = ParseFile(adts, {}, AacMode::Adif);
    EXPECT_FALSE(run->Accepted());
}

TEST(AacFraming, CutAndDamagedStreamsStayDescribed) {
    const Bytes block = MakeAacRawBlock({2, false, false, 20});
    std::vector<Bytes> blocks(20, block);
    Bytes adts = MakeAdts(blocks, 4, 2);
    // Damage: frame 10's body overwritten, and the file cut in frame 18.
    const size_t frame = adts.size() / 20;
    for (size_t k = 0; k < 10; ++k) adts[frame * 10 + 9 + k] ^= 0x5A;
    adts.resize(frame * 18 + frame / 2);
    for (size_t chunk : {size_t{1}, size_t{13}, size_t{4096}}) {
        SCOPED_TRACE(chunk);
        auto run = ParseFile(adts, {chunk});
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("SamplingRate"), "44100");
        EXPECT_EQ(run->Audio("Channel(s)"), "2");
    }
}

TEST(AacFraming, RegistryRows) {
    // By name, "Aac" is the ADIF form; the probe row finds the framing itself.
    ParserRegistryRow row;
    ASSERT_TRUE(ParserRegistry::FindByName(u"Aac", row));
    std::unique_ptr<File__Analyze> named(row.Create());
    auto* aac = dynamic_cast<File_Aac*>(named.get());
    ASSERT_NE(aac, nullptr);
    EXPECT_EQ(aac->Mode, AacMode::Adif);
    bool probed = false;
    for (const ParserRegistryRow& r : ParserRegistry::ProbeOrder()) {
        if (r.ProbePosition != 40) continue;
        std::unique_ptr<File__Analyze> p(r.Create());
        auto* found = dynamic_cast<File_Aac*>(p.get());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Mode, AacMode::Unknown);
        probed = true;
    }
    EXPECT_TRUE(probed);
}

TEST(AacFramingFfmpeg, FilesAreFoundThroughTheEngine) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const TempFolder scratch("aac_engine");
    const std::string adts = scratch.Path("engine.aac");
    const std::string latm = scratch.Path("engine.latm");
    const std::string adif = scratch.Path("engine_adif.aac");
    ASSERT_TRUE(MakeWithFfmpeg(adts, "adts", 48000, 2, 1.0));
    ASSERT_TRUE(MakeWithFfmpeg(latm, "latm", 32000, 1, 1.0));
    {
        const Bytes bytes = MakeAdifFromAdts(ReadFileBytes(adts), 96000);
        std::ofstream out(adif, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    struct Case {
        std::string path;
        const char* format;
        const char* rate;
        const char* channels;
    };
    const Case cases[] = {{adts, "ADTS", "48000", "2"}, {latm, "LATM", "32000", "1"}, {adif, "ADIF", "48000", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Lumora_Internal file;
        file.SetOption(u"File_KeepInfo", u"1");
        ASSERT_NE(file.OpenByName(WideText::FromUtf8(c.path)), 0u);
        EXPECT_EQ(file.GetFieldByName(Stream_General, 0, u"Format").EncodeUtf8(), c.format);
        EXPECT_EQ(file.GetFieldByName(Stream_Audio, 0, u"Format").EncodeUtf8(), "AAC");
        EXPECT_EQ(file.GetFieldByName(Stream_Audio, 0, u"SamplingRate").EncodeUtf8(), c.rate);
        EXPECT_EQ(file.GetFieldByName(Stream_Audio, 0, u"Channel(s)").EncodeUtf8(), c.channels);
    }
}

TEST(AacFraming, FrameBudgetFollowsParseSpeed) {
    struct Case {
        float speed;
        uint64_t frames;
    };
    const Case cases[] = {{1.0f, 128}, {0.5f, 128}, {0.4f, 32}, {0.2f, 2}};
    const Bytes block = MakeAacRawBlock({2});
    const Bytes adts = MakeAdts(std::vector<Bytes>(40, block), 4, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        LibraryConfig::Instance().SetParseSpeed(c.speed);
        EXPECT_EQ(File_Aac().FramesToParse, c.frames);
        auto run = ParseFile(adts, {300});
        LibraryConfig::Instance().SetParseSpeed(1.0f);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("SamplingRate"), "44100");
        // Below the whole-file speed the parser stops after its budget: no frame count.
        EXPECT_EQ(run->Audio("FrameCount"), c.speed == 1.0f ? "40" : "");
        EXPECT_EQ(run->parser->FrameCount, c.frames >= 40 ? 40u : c.frames);
    }
}
