// File_Dts against ffmpeg's DTS in its four word forms (checked with ffprobe), and against
// core frames and DTS-HD extension substreams of our own writer for what no tool writes.
#include <gtest/gtest.h>

#include "engine/lumora_internal.h"
#include "parsers/audio/file_dts.h"
#include "tests/fixtures/dts_writer.h"
#include "tests/parsers/audio/audio_test_support.h"

using namespace LumoraLib;
using namespace AudioTest;
using namespace QuillonFixtures;

namespace {

// Static initialisation registers the environment before main runs the tests, and googletest owns
// and deletes the object. Its SetUp sets the parse speed to 1.0, which the exact FrameCount checks
// below need: each relies on the parser going through the whole input.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

using Bytes = std::vector<uint8_t>;

// The two arguments must be different vectors: inserting a vector's own range into itself is
// undefined behaviour.
void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes Repeat(const Bytes& unit, size_t count) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) Append(out, unit);
    return out;
}

// The new parser passes to ParseFile, whose ParserRun owns it. A single chunk size is reused for
// the whole input, so by default the data arrives in 64 KiB pieces and frames can straddle two
// feeds.
std::unique_ptr<ParserRun> Parse(const Bytes& data, const std::vector<size_t>& chunks = {65536}) {
    return ParseFile(new File_Dts(), data, chunks);
}

// Returns void because ASSERT_NE leaves the function with a bare return. That ends only this
// helper: the failure is recorded, but the calling test carries on.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

// The four word forms of one ffmpeg stream describe the same audio. ffprobe reads the native
// and the byte-swapped forms itself; its 14-bit reading cuts packets differently, so those
// are held against the probe of the native file.
TEST(DtsFfmpeg, FourWordFormsAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    struct Stream {
        const char* encode;
        const char* bitRate;  // the nominal rate of the RATE code
    };
    const Stream streams[] = {
        {"-ar 48000 -ac 6 -b:a 768k", "754500"},  // the code ffmpeg writes for 768 kbit/s
        {"-ar 44100 -ac 2 -b:a 1411200", "1411200"},
    };
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.encode);
        TempFile native("native.dts");
        // "-strict -2" is needed because ffmpeg marks its dca encoder as experimental and refuses
        // it otherwise.
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i sine=frequency=440:duration=2 ") + s.encode +
                           " -c:a dca -strict -2 -f dts '" + native.Path() + "'"));
        const Bytes bytes = ReadBytes(native.Path());
        const std::string frames = Probe(native.Path(), "stream=nb_read_packets");
        const std::string rate = Probe(native.Path(), "stream=sample_rate");
        const std::string channels = Probe(native.Path(), "stream=channels");
        // ffprobe gives seconds and the parser milliseconds, hence the factor of 1000. If the
        // probe comes back empty, std::stod throws and googletest reports the exception as a
        // failure of this test.
        const double duration = std::stod(Probe(native.Path(), "stream=duration")) * 1000;

        struct Form {
            const char* name;
            Bytes data;
            const char* muxingMode;
            // When true, the converted bytes are also written to a file and probed. When false,
            // the form is held only against the values read from the native file.
            bool probeItself;
        };
        // All four forms are built from the same bytes, so frames, rate, channels and duration
        // must not change; MuxingMode is the one expectation that differs. It stays empty for the
        // big-endian 16-bit form, the one ffmpeg wrote.
        const Form forms[] = {
            {"16-bit big-endian", bytes, "", true},
            {"16-bit little-endian", SwapDtsWords(bytes), "LE / 16", true},
            {"14-bit big-endian", PackDts14(bytes, true), "BE / 14", false},
            {"14-bit little-endian", PackDts14(bytes, false), "LE / 14", false},
        };
        for (const Form& form : forms) {
            SCOPED_TRACE(form.name);
            auto run = Parse(form.data);
            ASSERT_TRUE(run->Accepted());
            EXPECT_EQ(run->General("Format"), "DTS");
            EXPECT_EQ(run->Audio("Format"), "DTS");
            EXPECT_EQ(run->Audio("Codec"), "DTS");
            EXPECT_EQ(run->Audio("SamplingRate"), rate);
            EXPECT_EQ(run->Audio("Channel(s)"), channels);
            EXPECT_EQ(run->Audio("BitRate"), s.bitRate);
            EXPECT_EQ(run->Audio("BitRate_Mode"), "CBR");
            EXPECT_EQ(run->Audio("FrameCount"), frames);
            EXPECT_NEAR(std::stod(run->Audio("Duration")), duration, 1.0);
            EXPECT_EQ(run->Audio("MuxingMode"), form.muxingMode);
            if (form.probeItself) {
                TempFile converted("form.dts");
                WriteBytes(converted.Path(), form.data);
                EXPECT_EQ(run->Audio("FrameCount"), Probe(converted.Path(), "stream=nb_read_packets"));
                EXPECT_EQ(run->Audio("Channel(s)"), Probe(converted.Path(), "stream=channels"));
            }
            // Chunks of any size, odd ones cutting words and 14-bit groups, give the same.
            for (uint32_t seed : {1u, 2u}) {
                // RandomChunks draws 257 sizes from 1 to 3001 bytes, which ParseFile repeats until
                // the data ends. The seeds are fixed, so a failing split comes back on the next
                // run.
                auto chunked = Parse(form.data, RandomChunks(seed, 3001));
                EXPECT_EQ(chunked->Audio("FrameCount"), frames);
                EXPECT_EQ(chunked->Audio("Channel(s)"), channels);
            }
        }
    }
}

// Containers that carry DTS hand the track to the DTS parser, which describes its channels.
TEST(DtsFfmpeg, ContainersHandTheTrackToTheDtsParser) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    for (const char* name : {"dts.mkv", "dts.mp4", "dts.wav", "dts.avi"}) {
        SCOPED_TRACE(name);
        // The ffmpeg command names no output format, so the container follows from the extension.
        // TempFile puts its random tag in front of the name, which keeps ".mkv" and the others at
        // the end of the path.
        TempFile file(name);
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i sine=frequency=440:duration=1 -ar 48000 -ac 6 -c:a dca -strict -2 '") +
                           file.Path() + "'"));
        // Opens the file by name through the engine instead of building a File_Dts as the other
        // tests do, so the container parser and the hand-over of its track are exercised too.
        Lumora_Internal engine;
        ASSERT_NE(engine.OpenByName(WideText::FromUtf8(file.Path())), 0u);
        EXPECT_EQ(engine.GetFieldByName(Stream_Audio, 0, u"Format").EncodeUtf8(), "DTS");
        EXPECT_EQ(engine.GetFieldByName(Stream_Audio, 0, u"Channel(s)").EncodeUtf8(), Probe(file.Path(), "stream=channels"));
        EXPECT_EQ(engine.GetFieldByName(Stream_Audio, 0, u"ChannelPositions").EncodeUtf8(), "Front: L C R, Side: L R, LFE");
    }
}

TEST(DtsSync, FormsFoundAfterJunkAndFalseStarts) {
    DtsCoreDesc desc;
    const Bytes stream = Repeat(MakeDtsCoreFrame(desc), 40);
    struct Case {
        const char* what;
        Bytes data;
        bool accepted;
    };
    // A little-endian 14-bit stream behind 3 bytes of junk: the words are counted from its
    // sync word, not from the start of the buffer.
    Bytes shifted = {0x12, 0x34, 0x56};
    // Three bytes are an odd count, so each 16-bit word of the stream starts at an odd offset.
    // Pairing bytes from the start of the buffer would join halves of two different words. The
    // single junk byte below does the same to the 16-bit form.
    Append(shifted, PackDts14(stream, false));
    Bytes swappedShifted = {0x99};
    Append(swappedShifted, SwapDtsWords(stream));
    // Sync words whose frame size is below any real frame: searched past, no crash.
    DtsCoreDesc tiny;
    tiny.frameSize = 20;
    // Forty valid frames follow these four letters, so the refusal expected below must come from
    // the RIFF signature at the start and not from a lack of sync words.
    Bytes riff = {'R', 'I', 'F', 'F'};
    Append(riff, stream);
    const Case cases[] = {
        {"14-bit little-endian after 3 junk bytes", shifted, true},
        {"16-bit little-endian after 1 junk byte", swappedShifted, true},
        {"frame size below a real frame's", Repeat(MakeDtsCoreFrame(tiny), 400), false},
        {"a RIFF file holding DTS", riff, false},
        {"zeros", Bytes(100000, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t seed : {3u, 4u}) {
            auto run = Parse(c.data, RandomChunks(seed, 5000));
            EXPECT_EQ(run->Accepted(), c.accepted);
            if (c.accepted) {
                // Exactly 40 shows that the junk neither counts as a frame nor costs the first
                // one. The last frame counts as well, although no further sync word follows it: it
                // ends exactly where the file does.
                EXPECT_EQ(run->Audio("FrameCount"), "40");
            }
        }
    }
}

TEST(DtsFrames, BudgetAndCutLastFrame) {
    const Bytes frame = MakeDtsCoreFrame(DtsCoreDesc{});
    // The last frame cut by the end of the file is not counted.
    Bytes cut = Repeat(frame, 41);
    // Leaves 40 whole frames and one cut short. The 100 bytes must stay below the length of one
    // frame, otherwise a second frame would be damaged and the count would drop.
    cut.erase(cut.end() - 100, cut.end());
    auto run = Parse(cut);
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Audio("FrameCount"), "40");

    // A container's budget of 2: filled after the second frame.
    auto* dts = new File_Dts();
    dts->FramesToParse = 2;
    ParserRun host;
    host.parser.reset(dts);
    dts->AttachStreamStore(host.config.get(), nullptr, nullptr);
    dts->IsNestedParser = true;
    dts->StartInput(kNone);
    dts->FeedBuffer(frame.data(), frame.size());
    EXPECT_FALSE(dts->StatusBits[IsFilled]);
    dts->FeedBuffer(frame.data(), frame.size());
    // FinalizeInput is not called here, so IsFilled can only come from the budget being reached,
    // not from the end of the input.
    dts->FeedBuffer(frame.data(), 8);  // the next frame's sync confirms the second
    EXPECT_TRUE(dts->StatusBits[IsFilled]);
    EXPECT_EQ(host.Audio("Channel(s)"), "6");
}

// Core frames with the channel and resolution extensions, and DTS-HD extension substreams,
// as no tool here writes them.
TEST(DtsFrames, CoreExtensionsAndHdAssets) {
    const Bytes xch = {0x5A, 0x5A, 0x5A, 0x5A, 0x00, 0x04};  // XChFSIZE 0, AMODE 1
    const Bytes x96 = {0x1D, 0x95, 0xF2, 0x62, 0x12, 0x30};
    const Bytes xxch = {0x47, 0x00, 0x4A, 0x03, 0x00, 0x80};  // 2 channels added
    Bytes xchThenX96 = xch;
    // Zeros pad the XCh part to 40 bytes, so the X96 sync word starts at byte 40 of the body. The
    // parser has to find the second extension behind the first.
    xchThenX96.resize(40, 0);
    Append(xchThenX96, x96);

    // An empty body switches the extAudio flag off. In the rows below, pcmr 0 is expected to read
    // as 16 bits, 1 as 16 bits with the ES profile, and 6 as 24 bits.
    auto core = [](uint8_t id, const Bytes& body, uint8_t pcmr = 0) {
        DtsCoreDesc d;
        d.extAudio = !body.empty();
        d.extAudioId = id;
        d.body = body;
        d.pcmr = pcmr;
        return MakeDtsCoreFrame(d);
    };
    // Writes the sync word with its highest byte first, so 0x41A29547 becomes 41 A2 95 47. The
    // resize counts those four bytes, which leaves 60 bytes of filler in a 64-byte asset.
    auto asset = [](uint32_t sync) {
        Bytes a = {uint8_t(sync >> 24), uint8_t(sync >> 16), uint8_t(sync >> 8), uint8_t(sync)};
        a.resize(64, 0x11);
        return a;
    };
    // All sync words go into the body of one substream, while channels and mask are set on its
    // first asset only. Rows that leave the mask at -1 expect the positions of the core alone,
    // even though the channel count reads "8 / 6".
    auto substream = [&asset](std::vector<uint32_t> syncs, int mask = -1, uint8_t channels = 8) {
        DtsSubstreamDesc d;
        d.assets[0].channels = channels;
        d.assets[0].speakerMask = mask;
        for (uint32_t s : syncs) d.bodyAssets.push_back(asset(s));
        return MakeDtsSubstream(d);
    };
    auto both = [](const Bytes& a, const Bytes& b) {
        Bytes out = a;
        Append(out, b);
        return out;
    };
    // Without the static fields the row expects the core's 6 channels and 16 bits alone. The
    // profile is still "MA / Core", since that comes from the sync word in the body.
    DtsSubstreamDesc noStatic;
    noStatic.staticFields = false;
    noStatic.bodyAssets.push_back(asset(0x41A29547));
    // Mask 3 has bits 0 and 1 set, so substream indexes 0 and 1 are both declared active, and this
    // one carries index 1.
    DtsSubstreamDesc twoIndexes;
    twoIndexes.extSsIndex = 1;
    twoIndexes.activeExSsMask = 3;
    twoIndexes.assets[0].channels = 3;
    twoIndexes.bodyAssets.push_back(asset(0x655E315E));
    DtsSubstreamDesc express;
    express.assets[0].channels = 2;
    express.assets[0].speakerMask = 0x0002;
    express.bodyAssets.push_back(asset(0x0A801921));

    struct Case {
        const char* what;
        Bytes unit;
        // A value such as "24 / 16" gives the extension first and the core second. A single value
        // stands where the two agree or only one is known.
        std::string profile, codec, channels, positions, layout, samplingRate, bitDepth, bitRateMode, compression;
    };
    // The asset's sync word decides the profile: 0x41A29547 gives MA, with VBR and lossless, even
    // behind an XCh asset; 0x655E315E gives HRA; an unknown one falls back to "HD / Core" and
    // keeps the codec at "DTS".
    const Case cases[] = {
        {"5.1 core, 24 bits", core(0, {}, 6), "", "DTS", "6", "Front: L C R, Side: L R, LFE", "3/2/0.1", "48000", "24",
         "CBR", "Lossy"},
        {"ES flag", core(0, {}, 1), "ES", "DTS", "6", "Front: L C R, Side: L R, LFE", "3/2/0.1", "48000", "16", "CBR",
         "Lossy"},
        {"XCh 6.1", core(0, xch), "", "DTS", "7 / 6", "Front: L C R, Side: L R, Back: C, LFE / Front: L C R, Side: L R, LFE",
         "3/2/1.1 / 3/2/0.1", "48000", "16", "CBR", "Lossy"},
        {"XXCH 7.1", core(6, xxch), "", "DTS", "8 / 6",
         "Front: L C R, Side: L R, Back: L R, LFE / Front: L C R, Side: L R, LFE", "3/2/2.1 / 3/2/0.1", "48000", "16",
         "CBR", "Lossy"},
        {"X96", core(2, x96), "96/24 / Core", "DTS", "6", "Front: L C R, Side: L R, LFE", "3/2/0.1", "96000 / 48000",
         "16", "CBR", "Lossy"},
        {"X96 and XCh", core(3, xchThenX96), "96/24 / Core", "DTS", "7 / 6",
         "Front: L C R, Side: L R, Back: C, LFE / Front: L C R, Side: L R, LFE", "3/2/1.1 / 3/2/0.1", "48000", "16",
         "CBR", "Lossy"},
        {"Master Audio", both(core(0, {}), substream({0x41A29547}, 0x004F)), "MA / Core", "DTS-HD", "8 / 6",
         "Front: L C R, Side: L R, Back: L R, LFE / Front: L C R, Side: L R, LFE", "3/2/2.1 / 3/2/0.1", "48000", "24 / 16",
         "VBR", "Lossless / Lossy"},
        {"XCh before XLL", both(core(0, {}), substream({0x5A5A5A5A, 0x41A29547})), "MA / Core", "DTS-HD", "8 / 6",
         "Front: L C R, Side: L R, LFE", "3/2/0.1", "48000", "24 / 16", "VBR", "Lossless / Lossy"},
        {"High resolution", both(core(0, {}), substream({0x655E315E})), "HRA / Core", "DTS-HD", "8 / 6",
         "Front: L C R, Side: L R, LFE", "3/2/0.1", "48000", "24 / 16", "CBR", "Lossy"},
        {"unknown asset", both(core(0, {}), substream({0x01020304})), "HD / Core", "DTS", "8 / 6",
         "Front: L C R, Side: L R, LFE", "3/2/0.1", "48000", "24 / 16", "CBR", "Lossy"},
        {"no static fields", both(core(0, {}), MakeDtsSubstream(noStatic)), "MA / Core", "DTS-HD", "6",
         "Front: L C R, Side: L R, LFE", "3/2/0.1", "48000", "16", "VBR", "Lossless / Lossy"},
        {"two substream indexes", both(core(0, {}), MakeDtsSubstream(twoIndexes)), "HRA / Core", "DTS-HD", "3 / 6",
         "Front: L C R, Side: L R, LFE", "3/2/0.1", "48000", "24 / 16", "CBR", "Lossy"},
        {"Express alone", MakeDtsSubstream(express), "Express", "DTS", "2", "Front: L R", "2/0/0", "48000", "24", "CBR",
         "Lossy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = Parse(Repeat(c.unit, 40), RandomChunks(7, 4000));
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("Format"), "DTS");
        EXPECT_EQ(run->Audio("Format_Profile"), c.profile);
        EXPECT_EQ(run->General("Format_Profile"), c.profile);
        EXPECT_EQ(run->Audio("Codec"), c.codec);
        EXPECT_EQ(run->Audio("Channel(s)"), c.channels);
        EXPECT_EQ(run->Audio("ChannelPositions"), c.positions);
        EXPECT_EQ(run->Audio("ChannelPositions/String2"), c.layout);
        EXPECT_EQ(run->Audio("SamplingRate"), c.samplingRate);
        EXPECT_EQ(run->Audio("BitDepth"), c.bitDepth);
        EXPECT_EQ(run->Audio("BitRate_Mode"), c.bitRateMode);
        EXPECT_EQ(run->Audio("Compression_Mode"), c.compression);
        // A core and the substream behind it count as one frame: 40 units give 40, not 80.
        EXPECT_EQ(run->Audio("FrameCount"), "40");
    }
}

TEST(DtsFrames, BitRateOfTheExtensionSubstream) {
    // 1024-byte substreams of 512 samples at 48 kHz: 768000 bit/s; with a 754500 core, the sum.
    DtsSubstreamDesc d;
    d.assets[0].maxSampleRate = 12;
    d.durationCode = 0;  // 1 x 2^9 samples
    Bytes lbr = {0x0A, 0x80, 0x19, 0x21};
    // The description has no body yet, so MakeDtsSubstream returns the size of the header alone.
    // Filling the asset up to the rest makes the whole substream 1024 bytes, and 1024 x 8 x 48000
    // / 512 = 768000 bit/s. The assertion below stops the test if the size is off, as the expected
    // rates depend on it.
    lbr.resize(1024 - MakeDtsSubstream(d).size(), 0x11);
    d.bodyAssets.push_back(lbr);
    const Bytes express = MakeDtsSubstream(d);
    ASSERT_EQ(express.size(), 1024u);
    auto run = Parse(Repeat(express, 40));
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Audio("BitRate"), "768000");
    // Only the four sync bytes change, in the description's own copy of the asset, so the
    // substream keeps its 1024 bytes and its 768000 bit/s. With the core that makes 754500 +
    // 768000 = 1522500, the first figure expected below.
    d.bodyAssets[0][0] = 0x65;  // XBR instead
    d.bodyAssets[0][1] = 0x5E;
    d.bodyAssets[0][2] = 0x31;
    d.bodyAssets[0][3] = 0x5E;
    Bytes withCore = MakeDtsCoreFrame(DtsCoreDesc{});
    Append(withCore, MakeDtsSubstream(d));
    auto hra = Parse(Repeat(withCore, 40));
    EXPECT_EQ(hra->Audio("BitRate"), "1522500 / 754500");
}

TEST(DtsTexts, SpeakerMasks) {
    struct Case {
        uint16_t mask;
        const char* positions;
        const char* layout;
    };
    // One bit may stand for a pair of speakers: the four bits of 0x000F describe six channels. The
    // layout counts front, side and back; after the dot come the high speakers, if there are any,
    // and then the LFE. So 0xC00F, with three high rear speakers, reads "3/2/0.3.1", while 0x0001
    // has nothing after the dot and ends as "1/0/0".
    const Case cases[] = {
        {0x000F, "Front: L C R, Side: L R, LFE", "3/2/0.1"},
        {0x004F, "Front: L C R, Side: L R, Back: L R, LFE", "3/2/2.1"},
        {0xC00F, "Front: L C R, Side: L R, HiRear: L C R, LFE", "3/2/0.3.1"},
        {0x0001, "Front: C", "1/0/0"},
        {0x10A3, "Front: L C R, High: L C R, LFE2", "3/0/0.3.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescribeDtsSpeakerPositions(c.mask).EncodeUtf8(), c.positions) << c.mask;
        EXPECT_EQ(DescribeDtsSpeakerLayout(c.mask).EncodeUtf8(), c.layout) << c.mask;
    }
}
