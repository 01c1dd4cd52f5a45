// The raw data block walk: it ends exactly at the end of every frame ffmpeg's encoder writes
// (which exercises every codebook), damaged section and band data is refused without
// leaving the tables, and the codebook and band tables hold what they should.
#include <functional>

#include "parsers/audio/file_aac_huffman.h"
#include "tests/fixtures/aac_writer.h"
#include "tests/parsers/audio/aac_test_support.h"

using namespace AacTest;
using namespace QuillonFixtures;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

struct WalkResult {
    bool intact = false;
    uint64_t bitsLeft = 0;
};

// Walks one raw_data_block (the bytes of an ADTS frame after its 7-byte header) as the
// frame step does, and tells whether it was found intact and how many bits it left.
WalkResult Walk(const Bytes& frame, size_t headerBytes, uint8_t samplingIndex) {
    FileConfig config;
    File_Aac p;
    p.AttachStreamStore(&config, nullptr, nullptr);
    p.StartInput(frame.size());
    p.MarkAccepted();
    p.AudioObjectType = 2;
    p.SamplingFrequencyIndex = samplingIndex;
    p.SamplingFrequency = AacSamplingFrequency(samplingIndex);
    p.BufferData = frame.data();
    p.BufferLength = frame.size();
    p.BufferCursor = 0;
    p.ElementLength = frame.size();
    p.ElementCursor = headerBytes;
    p.PushElementLevel();
    p.ElementStack[p.ElementDepth].CompleteInBuffer = true;
    p.AttachFastBitReader();
    p.ReadRawDataBlock();
    WalkResult result;
    result.intact = p.IsElementIntact();
    result.bitsLeft = p.BitReader.BitsRemaining;
    p.BitReader.Detach();
    p.BufferData = nullptr;
    p.BufferLength = 0;
    return result;
}

std::vector<Bytes> SplitAdts(const Bytes& adts) {
    std::vector<Bytes> frames;
    size_t pos = 0;
    while (pos + 7 <= adts.size()) {
        const size_t length = ((adts[pos + 3] & 3u) << 11) | (adts[pos + 4] << 3) | (adts[pos + 5] >> 5);
        if (length < 7 || pos + length > adts.size()) break;
        frames.emplace_back(adts.begin() + pos, adts.begin() + pos + length);
        pos += length;
    }
    return frames;
}

// An SCE frame body written by hand after its 7-byte ADTS header (a placeholder header: the
// walk starts behind it).
Bytes HandFrame(const std::function<void(AacBitWriter&)>& body) {
    AacBitWriter w;
    for (int k = 0; k < 7; ++k) w.Put(0, 8);
    body(w);
    w.AlignToByte();
    return w.Bytes();
}

}  // namespace

TEST(AacRawWalkFfmpeg, EveryLcFrameWalksToItsExactEnd) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        int rate;
        int channels;
        bool noise;
    };
    const Case cases[] = {
        {44100, 2, true}, {48000, 1, false}, {96000, 2, true}, {8000, 1, true},
        {22050, 6, true}, {16000, 2, false}, {64000, 1, true}, {11025, 2, true},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.rate) + "_" + std::to_string(c.channels) + ".aac";
        SCOPED_TRACE(name);
        const TempFolder scratch("aac_walk");
        const std::string path = scratch.Path("walk_" + name);
        ASSERT_TRUE(MakeWithFfmpeg(path, "adts", c.rate, c.channels, 2.0, c.noise));
        const Bytes adts = ReadFileBytes(path);
        const std::vector<Bytes> frames = SplitAdts(adts);
        ASSERT_GT(frames.size(), 10u);
        const uint8_t index = MapAacSamplingRateToIndex(static_cast<uint32_t>(c.rate));
        size_t walked = 0;
        for (size_t k = 0; k < frames.size(); ++k) {
            const WalkResult r = Walk(frames[k], 7, index);
            EXPECT_TRUE(r.intact) << "frame " << k;
            EXPECT_EQ(r.bitsLeft, 0u) << "frame " << k;
            if (r.intact && r.bitsLeft == 0) ++walked;
        }
        EXPECT_EQ(walked, frames.size());
    }
}

TEST(AacRawWalk, HandBuiltBlocksWalkToTheirEnd) {
    const AacUnitSpec specs[] = {
        {1, false, false, 0, 0}, {2, false, false, 47, 0}, {1, true, false, 10, 0},
        {2, true, false, 0, 20}, {1, true, true, 0, 0},    {1, false, false, 0, 200},
    };
    for (const AacUnitSpec& spec : specs) {
        SCOPED_TRACE(std::to_string(spec.channels) + (spec.sbr ? " sbr" : "") + (spec.ps ? " ps" : "") + " bands " +
                     std::to_string(spec.maxSfb) + " fill " + std::to_string(spec.fillBytes));
        const Bytes block = MakeAacRawBlock(spec);
        Bytes frame = block;
        frame.insert(frame.begin(), 7, uint8_t{0});
        const WalkResult r = Walk(frame, 7, 7);
        EXPECT_TRUE(r.intact);
        EXPECT_EQ(r.bitsLeft, 0u);
    }
}

TEST(AacRawWalk, DamagedSectionAndBandDataIsRefused) {
    struct Case {
        const char* name;
        Bytes frame;
        uint8_t index;
    };
    auto sceHeader = [](AacBitWriter& w, uint8_t maxSfb) {
        w.Put(0, 3);   // SCE
        w.Put(0, 4);
        w.Put(100, 8);
        w.Put(0, 4);   // reserved, ONLY_LONG, shape
        w.Put(maxSfb, 6);
        w.Put(0, 1);
    };
    const Case cases[] = {
        // Sections of zero bands would never reach max_sfb: thousands of them follow.
        {"zero-length sections", HandFrame([&](AacBitWriter& w) {
             sceHeader(w, 40);
             for (int k = 0; k < 4000; ++k) w.Put(1 << 5, 9);  // codebook 1, length 0
         }),
         4},
        // 63 bands where a 44.1 kHz long window has 49.
        {"max_sfb above the band count", HandFrame([&](AacBitWriter& w) {
             sceHeader(w, 63);
             w.Put(1, 4);
             w.Put(31, 5);
             w.Put(31, 5);
             w.Put(1, 5);
             for (int k = 0; k < 400; ++k) w.Put(0, 8);
         }),
         4},
        // A section running past max_sfb.
        {"section past max_sfb", HandFrame([&](AacBitWriter& w) {
             sceHeader(w, 4);
             w.Put(1, 4);
             w.Put(9, 5);
             for (int k = 0; k < 100; ++k) w.Put(0, 8);
         }),
         4},
        // 7350 Hz has no band table.
        {"sampling index 12", HandFrame([&](AacBitWriter& w) {
             sceHeader(w, 0);
             w.Put(0, 3);
             w.Put(7, 3);
         }),
         12},
        {"reserved codebook 12", HandFrame([&](AacBitWriter& w) {
             sceHeader(w, 2);
             w.Put(12, 4);
             w.Put(2, 5);
             for (int k = 0; k < 50; ++k) w.Put(0, 8);
         }),
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WalkResult r = Walk(c.frame, 7, c.index);
        EXPECT_FALSE(r.intact);
    }
}

TEST(AacRawWalk, AdtsAt7350HzIsDescribedButNotCounted) {
    const Bytes block = MakeAacRawBlock({1});
    const Bytes adts = MakeAdts({block, block, block, block}, 12, 1);
    auto run = ParseFile(adts);
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Audio("SamplingRate"), "7350");
    EXPECT_EQ(run->parser->FrameCount, 0u);
}

TEST(AacTables, CodebooksAndBands) {
    // Codeword counts of the scale factor book and spectral books 1-11, and SBR books.
    const size_t counts[12] = {121, 81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
    for (uint8_t cb = 0; cb < 12; ++cb) EXPECT_EQ(AacCodebookTable(cb).Count, counts[cb]) << int(cb);
    const size_t sbrCounts[SbrCodebookCount] = {121, 121, 49, 49, 63, 63, 25, 25, 63, 25};
    for (uint8_t cb = 0; cb < SbrCodebookCount; ++cb) EXPECT_EQ(SbrCodebookTable(cb).Count, sbrCounts[cb]) << int(cb);
    // A few rows: scale factor difference 0 is "0", spectral book 1 starts 0x7F8/11.
    EXPECT_EQ(AacCodebookTable(0).Codes[60].Code, 0u);
    EXPECT_EQ(AacCodebookTable(0).Codes[60].Length, 1u);
    EXPECT_EQ(AacCodebookTable(0).Codes[0].Code, 0x3FFE8u);
    EXPECT_EQ(AacCodebookTable(0).Codes[0].Length, 18u);
    EXPECT_EQ(AacCodebookTable(1).Codes[0].Code, 0x7F8u);
    EXPECT_EQ(AacCodebookTable(1).Codes[0].Length, 11u);
    EXPECT_EQ(AacCodebookTable(1).Codes[40].Length, 1u);   // all four values 0
    EXPECT_EQ(AacCodebookTable(11).Codes[0].Length, 4u);
    EXPECT_EQ(SbrCodebookTable(SbrEnvTime15).Codes[0].Code, 0x3FFD6u);
    EXPECT_EQ(SbrCodebookTable(SbrNoiseTime30).Codes[31].Length, 1u);
    // Every book is a complete prefix code (the lengths fill the code space exactly).
    auto complete = [](AacCodebookView view) {
        uint64_t sum = 0;
        for (size_t k = 0; k < view.Count; ++k) sum += uint64_t{1} << (20 - view.Codes[k].Length);
        return sum == (uint64_t{1} << 20);
    };
    for (uint8_t cb = 0; cb < 12; ++cb) EXPECT_TRUE(complete(AacCodebookTable(cb))) << int(cb);
    for (uint8_t cb = 0; cb < SbrCodebookCount; ++cb) EXPECT_TRUE(complete(SbrCodebookTable(cb))) << int(cb);

    // Band tables: counts by index, and each ends with its window length.
    const uint16_t longCounts[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
    const uint16_t shortCounts[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};
    for (uint8_t i = 0; i < 12; ++i) {
        const uint16_t* l = AacScaleFactorBands(i, false);
        const uint16_t* s = AacScaleFactorBands(i, true);
        EXPECT_EQ(l[0], longCounts[i]);
        EXPECT_EQ(s[0], shortCounts[i]);
        EXPECT_EQ(l[1 + l[0]], 1024);
        EXPECT_EQ(s[1 + s[0]], 128);
    }
    EXPECT_EQ(AacScaleFactorBands(3, false)[12], 48);  // 48 kHz band 11 starts at line 48
    EXPECT_EQ(AacScaleFactorBands(12, false), nullptr);
}
