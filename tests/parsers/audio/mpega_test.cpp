// File_Mpega against frames of our own and files made by ffmpeg (and lame), checked with
// ffprobe.
#include <gtest/gtest.h>

#include <cstring>

#include "parsers/audio/file_mpega.h"
#include "tests/fixtures/piece_feed.h"
#include "tests/parsers/audio/audio_test_support.h"

using namespace LumoraLib;
using namespace AudioTest;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

using Bytes = std::vector<uint8_t>;

// One frame with the given header and a body of `fill` bytes (frame length from the header).
Bytes Frame(uint32_t header, uint8_t fill = 0x55) {
    const uint8_t h[4] = {static_cast<uint8_t>(header >> 24), static_cast<uint8_t>(header >> 16),
                          static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
    Bytes frame(MpegAudioFrameLengthAt(h), fill);
    std::memcpy(frame.data(), h, 4);
    return frame;
}

Bytes Repeat(const Bytes& frame, size_t count) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

void Put32(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 24);
    b[at + 1] = static_cast<uint8_t>(v >> 16);
    b[at + 2] = static_cast<uint8_t>(v >> 8);
    b[at + 3] = static_cast<uint8_t>(v);
}

std::unique_ptr<ParserRun> Parse(const Bytes& data, const std::vector<size_t>& chunks = {65536}) {
    return ParseFile(new File_Mpega(), data, chunks);
}

// MPEG-1 layer 3, 128 kbit/s, 44100 Hz, joint stereo: 417 bytes (418 padded).
constexpr uint32_t kL3 = 0xFFFB9040;
constexpr uint32_t kL3Padded = 0xFFFB9240;

TEST(MpegaHeader, FrameLengthsAndDurations) {
    struct Case {
        uint32_t header;
        uint32_t length;
        uint32_t samples;
        uint32_t rate;
    };
    const Case cases[] = {
        {0xFFFB9000, 417, 1152, 44100},  // MPEG-1 layer 3, 128 kbit/s
        {0xFFFB9200, 418, 1152, 44100},  // the same, padded
        {0xFFF38000, 208, 576, 22050},   // MPEG-2 layer 3, 64 kbit/s
        {0xFFE38000, 417, 576, 11025},   // MPEG-2.5 layer 3, 64 kbit/s: 72 x 64000 / 11025
        {0xFFFFC400, 384, 384, 48000},   // MPEG-1 layer 1, 384 kbit/s: (12 x 384000 / 48000) x 4
        {0xFFFDA400, 576, 1152, 48000},  // MPEG-1 layer 2, 192 kbit/s
        {0xFFFB0000, 0, 1152, 44100},    // free format: no length
        {0xFFEB9000, 0, 1152, 0},        // reserved version
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const uint8_t b[4] = {static_cast<uint8_t>(c.header >> 24), static_cast<uint8_t>(c.header >> 16),
                              static_cast<uint8_t>(c.header >> 8), static_cast<uint8_t>(c.header)};
        const MpegAudioHeader h = MpegAudioHeader::FromBytes(b);
        EXPECT_EQ(h.FrameLength(), c.length);
        if (c.rate != 0) {
            EXPECT_EQ(h.SamplesPerFrame(), c.samples);
        }
        EXPECT_EQ(h.SamplingRate(), c.rate);
    }
}

TEST(MpegaSync, AcceptanceAndRefusal) {
    Bytes packStarts;
    for (int i = 0; i < 2000; ++i) Append(packStarts, {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00});
    Bytes riff = Repeat(Frame(kL3), 10);
    std::memcpy(riff.data(), "RIFF", 4);
    Bytes junkFirst(70000, 0x11);
    Append(junkFirst, Repeat(Frame(kL3), 10));
    Bytes junkThenFrames(3000, 0x11);
    Append(junkThenFrames, Repeat(Frame(kL3), 10));
    // Two frames then a broken chain: the chain is found again after the damage.
    Bytes damaged = Repeat(Frame(kL3), 5);
    Append(damaged, Bytes(100, 0x00));
    Append(damaged, Repeat(Frame(kL3), 5));
    // Another format's bytes with one frame header in them whose frame would end the file,
    // or run past it into the trailing tag: one header found by searching is no stream.
    Bytes loneHeaderAtTheEnd(2000, 0x11);
    std::memcpy(loneHeaderAtTheEnd.data(), "tBaK", 4);
    Append(loneHeaderAtTheEnd, Frame(kL3));
    Bytes loneHeaderIntoATag(2000, 0x11);
    Append(loneHeaderIntoATag, Frame(kL3));
    loneHeaderIntoATag.resize(loneHeaderIntoATag.size() - 200);
    Bytes id3v1(128, 0x20);
    std::memcpy(id3v1.data(), "TAG", 3);
    Append(loneHeaderIntoATag, id3v1);
    struct Case {
        const char* name;
        Bytes bytes;
        bool accepted;
        uint64_t frames;
    };
    const Case cases[] = {
        {"one frame that ends the file", Frame(kL3), true, 1},
        {"a lone header after other bytes, ending the file", loneHeaderAtTheEnd, false, 0},
        {"a lone header whose frame runs into the trailing tag", loneHeaderIntoATag, false, 0},
        {"ten frames", Repeat(Frame(kL3), 10), true, 10},
        {"padded and unpadded", [] { Bytes b = Frame(kL3); Append(b, Frame(kL3Padded)); Append(b, Frame(kL3)); Append(b, Frame(kL3Padded)); return b; }(), true, 4},
        {"program stream pack starts", packStarts, false, 0},
        {"a RIFF file", riff, false, 0},
        {"64 KiB of junk before the frames", junkFirst, false, 0},
        {"junk before the frames", junkThenFrames, true, 10},
        {"damage in the middle", damaged, true, 10},
        {"damage before a last lone frame of the stream", [] { Bytes b = Repeat(Frame(kL3), 5); Append(b, Bytes(100, 0x00)); Append(b, Frame(kL3)); return b; }(), true, 6},
        {"nothing but zeros", Bytes(5000, 0), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Parse(c.bytes);
        EXPECT_EQ(run->Accepted(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(run->parser->FramesParsed, c.frames);
        }
    }
}

TEST(MpegaSync, ANestedParserFedOneFramePerChunkAcceptsOnTheFirst) {
    auto* parser = new File_Mpega();
    parser->FramesToParse = 1;
    auto run = std::make_unique<ParserRun>();
    run->parser.reset(parser);
    parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    parser->IsNestedParser = true;
    parser->StartInput(kNone);
    const Bytes frame = Frame(kL3);
    parser->FeedBuffer(frame.data(), frame.size());
    EXPECT_TRUE(parser->StatusBits[IsAccepted]);
    EXPECT_TRUE(parser->StatusBits[IsFilled]);
    EXPECT_EQ(run->Audio("SamplingRate"), "44100");
}

// A Xing header with frames, bytes and quality, then a LAME tag, in the first frame of a
// stream of `count` frames.
Bytes XingStream(const char* version, uint8_t methodByte, uint8_t lowpass, uint8_t bitRate, uint8_t stereoMode,
                 uint32_t quality = 78, size_t count = 20) {
    Bytes first = Frame(kL3, 0);
    const size_t o = 4 + 32;  // MPEG-1, not mono
    std::memcpy(first.data() + o, "Xing", 4);
    Put32(first, o + 4, 0x0F);
    Put32(first, o + 8, static_cast<uint32_t>(count));
    Put32(first, o + 12, static_cast<uint32_t>(417 * (count + 1)));
    Put32(first, o + 116, quality);
    uint8_t* lame = first.data() + o + 120;
    std::memcpy(lame, version, std::strlen(version));
    lame[9] = methodByte;
    lame[10] = lowpass;
    lame[20] = bitRate;
    lame[24] = static_cast<uint8_t>(stereoMode << 2);
    Bytes out = first;
    Append(out, Repeat(Frame(kL3), count));
    return out;
}

TEST(MpegaVbrHeaders, XingAndLameTag) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* library;
        const char* settings;
        const char* mode;
        const char* minimum;
        const char* nominal;
    };
    const Case cases[] = {
        {"LAME 3.99, VBR new", XingStream("LAME3.99r", 0x04, 195, 32, 3), "LAME3.99r",
         "-m j -V 2 -q 2 -lowpass 19.5 --vbr-new -b 32", "VBR", "32000", ""},
        {"LAME 3.100 is later than 3.90", XingStream("LAME3.100", 0x02, 160, 192, 1), "LAME3.100",
         "-m s -V 2 -q 2 -lowpass 16 --abr 192", "VBR", "", "192000"},
        {"CBR method", XingStream("LAME3.99r", 0x01, 170, 128, 3), "LAME3.99r",
         "-m j -V 2 -q 2 -lowpass 17 -b 128", "CBR", "", ""},
        {"LAME before 3.90: a longer version text, no settings", XingStream("LAME3.89", 0x04, 195, 32, 3),
         "LAME3.89", "", "VBR", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Parse(c.bytes);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("Encoded_Library"), c.library);
        EXPECT_EQ(run->General("Encoded_Library"), c.library);
        EXPECT_EQ(run->Audio("Encoded_Library_Settings"), c.settings);
        EXPECT_EQ(run->Audio("BitRate_Mode"), c.mode);
        EXPECT_EQ(run->Audio("BitRate_Minimum"), c.minimum);
        EXPECT_EQ(run->Audio("BitRate_Nominal"), c.nominal);
    }
}

TEST(MpegaVbrHeaders, XingFrameCountAndBytesGiveTheRate) {
    // 1000 frames in 1,000,000 bytes at 44100 Hz: 44100 x 1000 / 144 = 306250 bit/s. The
    // file holds that many bytes of frames after the header's own.
    Bytes stream = XingStream("", 0, 0, 0, 0, 0, 2399);
    Put32(stream, 4 + 32 + 8, 1000);
    Put32(stream, 4 + 32 + 12, 1000000 + 417);
    auto run = Parse(stream);
    EXPECT_EQ(run->Audio("BitRate"), "306250");
    EXPECT_EQ(run->Audio("BitRate_Mode"), "VBR");
    EXPECT_EQ(run->Audio("FrameCount"), "1000");
    EXPECT_EQ(run->Audio("SamplingCount"), "1152000");
}

TEST(MpegaVbrHeaders, AHeaderCountingMoreThanTheFileHoldsIsNotThisFiles) {
    // An Info header of a 31-minute stream in front of 10 frames (a cut file, or a header
    // before other data): the frames there are are what the file holds.
    for (const char* tag : {"Info", "Xing"}) {
        SCOPED_TRACE(tag);
        Bytes stream = XingStream("", 0, 0, 0, 0, 0, 10);
        std::memcpy(stream.data() + 4 + 32, tag, 4);
        Put32(stream, 4 + 32 + 8, 72583);
        Put32(stream, 4 + 32 + 12, 15097312);
        auto run = Parse(stream);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("FrameCount"), "10");
        EXPECT_EQ(run->Audio("StreamSize"), "4170");  // the header's frame is no audio
        EXPECT_EQ(run->General("Duration"), "260");    // 4170 bytes at 128 kbit/s
    }
}

TEST(MpegaEncoders, NamesFoundInFrames) {
    auto withText = [](const char* text) {
        Bytes frame = Frame(kL3);
        std::memcpy(frame.data() + 100, text, std::strlen(text));
        return Repeat(frame, 10);
    };
    struct Case {
        const char* text;
        const char* library;
    };
    const Case cases[] = {
        {"GOGO", "Gogo >=3.0"},
        {"MPGE", "Gogo <3.0"},
        {"LAME3.100UUUUUUUUUUUUUUUUUUUU", "LAME3.100"},
        // Frame data right after the name is not part of it.
        {"LAME3.98r\x01\xD9\xE8\xBF", "LAME3.98r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        auto run = Parse(withText(c.text));
        EXPECT_EQ(run->Audio("Encoded_Library"), c.library);
    }
}

TEST(MpegaStreamFields, ModesBitRatesAndDelay) {
    // Frames of two rates and no VBR header: VBR, with no constant rate.
    Bytes mixed;
    for (int i = 0; i < 10; ++i) {
        Append(mixed, Frame(kL3));
        Append(mixed, Frame(0xFFFBA040));  // 160 kbit/s
    }
    auto vbr = Parse(mixed);
    EXPECT_EQ(vbr->Audio("BitRate_Mode"), "VBR");

    auto cbr = Parse(Repeat(Frame(kL3), 10));
    EXPECT_EQ(cbr->Audio("BitRate_Mode"), "CBR");
    EXPECT_EQ(cbr->Audio("BitRate"), "128000");
    EXPECT_EQ(cbr->Audio("Format_Settings_Mode"), "Joint stereo");
    EXPECT_EQ(cbr->Audio("Codec"), "MPA1L3");
    EXPECT_EQ(cbr->Audio("Codec/String"), "MPEG-1 Audio layer 3");
    EXPECT_EQ(cbr->Audio("FrameCount"), "10");

    // 100 bytes before the first frame at 128 kbit/s, for a creator that asks: 6 ms.
    Bytes late(100, 0x22);
    Append(late, Repeat(Frame(kL3), 10));
    auto* parser = new File_Mpega();
    parser->DelayFromLeadingBytes = true;
    auto delayed = ParseFile(parser, late);
    EXPECT_EQ(delayed->Audio("Delay"), "6");
    EXPECT_EQ(delayed->Audio("Delay_Source"), "Stream");
}

// An ID3v2 tag of `body` bytes.
Bytes Id3v2(uint32_t body) {
    Bytes tag(10 + body, 0);
    std::memcpy(tag.data(), "ID3\x04\x00\x00", 6);
    tag[6] = (body >> 21) & 0x7F;
    tag[7] = (body >> 14) & 0x7F;
    tag[8] = (body >> 7) & 0x7F;
    tag[9] = body & 0x7F;
    // Frame-like bytes inside the tag must not be taken for audio.
    for (size_t i = 10; i + 417 < tag.size(); i += 417) {
        const Bytes f = Frame(kL3);
        std::memcpy(tag.data() + i, f.data(), 4);
    }
    return tag;
}

TEST(MpegaTags, LeadingAndTrailingTagsAreNoAudio) {
    const Bytes frames = Repeat(Frame(kL3), 30);
    Bytes id3v1(128, 0x20);
    std::memcpy(id3v1.data(), "TAG", 3);
    Bytes ape(64, 0);
    std::memcpy(ape.data(), "APETAGEX", 8);
    ape[12] = 32;           // items and footer
    ape[23] = 0xA0;         // has a header, this is it
    std::memcpy(ape.data() + 32, "APETAGEX", 8);
    struct Case {
        const char* name;
        Bytes before;
        Bytes after;
    };
    const Case cases[] = {
        {"ID3v2", Id3v2(1000), {}},
        {"ID3v2 larger than the sync search", Id3v2(200000), {}},
        {"ID3v1", {}, id3v1},
        {"ID3v2, APE and ID3v1", Id3v2(300), [&] { Bytes b = ape; Append(b, id3v1); return b; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.before;
        Append(file, frames);
        Append(file, c.after);
        for (const std::vector<size_t>& chunks : {std::vector<size_t>{65536}, RandomChunks(7, 3000)}) {
            auto run = Parse(file, chunks);
            ASSERT_TRUE(run->Accepted());
            EXPECT_EQ(run->parser->FramesParsed, 30u);
            EXPECT_EQ(run->Audio("FrameCount"), "30");
            EXPECT_EQ(run->General("Duration"), "781");  // 30 x 417 x 8 / 128
        }
    }
}

std::string Describe(File__Analyze& p) { return QuillonFixtures::AllFieldsText(p); }

// ---- Files made by ffmpeg (and lame), read back with ffprobe ----

TEST(MpegaFfmpeg, FilesAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* name;
        const char* encode;  // ffmpeg output options
        const char* rate;
        int channels;
        const char* mode;
        const char* version;
        const char* layer;
    };
    const Case cases[] = {
        {"cbr.mp3", "-ar 44100 -ac 2 -c:a libmp3lame -b:a 128k", "44100", 2, "CBR", "Version 1", "Layer 3"},
        {"vbr.mp3", "-ar 44100 -ac 2 -c:a libmp3lame -q:a 4", "44100", 2, "VBR", "Version 1", "Layer 3"},
        {"noxing.mp3", "-ar 48000 -ac 2 -c:a libmp3lame -b:a 192k -write_xing 0", "48000", 2, "CBR", "Version 1",
         "Layer 3"},
        {"long-noxing.mp3", "-t 60 -ar 44100 -ac 1 -c:a libmp3lame -b:a 64k -write_xing 0", "44100", 1, "CBR",
         "Version 1", "Layer 3"},
        {"a.mp2", "-ar 48000 -ac 2 -c:a mp2 -b:a 192k", "48000", 2, "CBR", "Version 1", "Layer 2"},
        {"mpeg2.mp3", "-ar 22050 -ac 2 -c:a libmp3lame -b:a 64k", "22050", 2, "CBR", "Version 2", "Layer 3"},
        {"mpeg25.mp3", "-ar 11025 -ac 1 -c:a libmp3lame -b:a 32k", "11025", 1, "CBR", "Version 2.5", "Layer 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.name);
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i sine=frequency=440:duration=5 ") + c.encode + " '" + file.Path() +
                           "'"));
        const Bytes bytes = ReadBytes(file.Path());
        auto run = Parse(bytes);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Format"), "MPEG Audio");
        EXPECT_EQ(run->Audio("Format_Version"), c.version);
        EXPECT_EQ(run->Audio("Format_Profile"), c.layer);
        EXPECT_EQ(run->Audio("SamplingRate"), Probe(file.Path(), "stream=sample_rate"));
        EXPECT_EQ(run->Audio("SamplingRate"), c.rate);
        EXPECT_EQ(run->Audio("Channel(s)"), Probe(file.Path(), "stream=channels"));
        EXPECT_EQ(std::stoi(run->Audio("Channel(s)")), c.channels);
        EXPECT_EQ(run->Audio("BitRate_Mode"), c.mode);
        // ffprobe leaves the Xing / Info frame out of its packets, as the header's count does.
        EXPECT_EQ(run->Audio("FrameCount"), Probe(file.Path(), "stream=nb_read_packets"));
        const double probedMs = std::stod(Probe(file.Path(), "format=duration")) * 1000;
        EXPECT_NEAR(std::stod(run->General("Duration")), probedMs, 30.0);
        const double probedRate = std::stod(Probe(file.Path(), "stream=bit_rate"));
        EXPECT_NEAR(std::stod(run->Audio("BitRate")), probedRate, probedRate * 0.02);

        // Any chunking gives the same description.
        auto chunked = Parse(bytes, RandomChunks(3, 5000));
        EXPECT_EQ(Describe(*chunked->parser), Describe(*run->parser));
    }
}

// Tags around the frames and a Xing frame before them are no audio: the Audio size is the
// bytes of ffprobe's packets (which leave the Xing frame out), General takes the rest, and
// the overall rate is the file's. A VBR stream without a Xing frame gets its time from its
// frames (ffprobe's packets, counted: its own duration is an estimate from the first frames).
TEST(MpegaFfmpeg, TagsAndTheXingFrameAreNoAudio) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* name;
        const char* encode;
        const char* mode;
    };
    const Case cases[] = {
        {"tagged-cbr.mp3", "-c:a libmp3lame -b:a 128k -id3v2_version 3 -write_id3v1 1", "CBR"},
        {"tagged-vbr.mp3", "-c:a libmp3lame -q:a 4 -id3v2_version 4 -write_id3v1 1", "VBR"},
        {"vbr-noxing.mp3", "-c:a libmp3lame -q:a 4 -write_xing 0", "VBR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.name);
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i sine=frequency=440:duration=3 -ar 44100 -ac 2 ") + c.encode +
                           " -metadata title=Quillon -metadata artist=Someone '" + file.Path() + "'"));
        const Bytes bytes = ReadBytes(file.Path());
        auto run = Parse(bytes);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("BitRate_Mode"), c.mode);
        const std::string packets = Probe(file.Path(), "stream=nb_read_packets");
        EXPECT_EQ(run->Audio("FrameCount"), packets);
        const double ms = std::stod(packets) * 1152 * 1000 / 44100;
        EXPECT_NEAR(std::stod(run->General("Duration")), ms, 2.0);
        const std::string audioBytes =
            RunCommand("ffprobe -v error -show_entries packet=size -of default=nw=1:nk=1 '" + file.Path() +
                       "' | paste -sd+ | bc");
        EXPECT_EQ(run->Audio("StreamSize"), audioBytes);
        EXPECT_EQ(std::stoull(run->Audio("StreamSize")) + std::stoull(run->General("StreamSize")), bytes.size());
        EXPECT_NEAR(std::stod(run->General("OverallBitRate")), bytes.size() * 8000.0 / std::stod(run->General("Duration")),
                    2.0);
        if (std::string(c.name).find("tagged") == 0) {
            EXPECT_EQ(run->General("Title"), "Quillon");
            EXPECT_EQ(run->General("Performer"), "Someone");
        }
    }
}

TEST(MpegaLame, LameTagAgreesWithTheEncoderSettings) {
    if (!HaveTool("lame") || !HaveTool("ffmpeg")) GTEST_SKIP() << "lame not installed";
    TempFile wav("lame.wav");
    TempFile mp3("lame.mp3");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:duration=4 -ar 44100 -ac 2 '" + wav.Path() + "'"));
    ASSERT_EQ(std::system(("lame --quiet -V 2 '" + wav.Path() + "' '" + mp3.Path() + "'").c_str()), 0);
    auto run = Parse(ReadBytes(mp3.Path()));
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Audio("BitRate_Mode"), "VBR");
    EXPECT_EQ(run->Audio("Encoded_Library").rfind("LAME3.", 0), 0u);
    const std::string settings = run->Audio("Encoded_Library_Settings");
    EXPECT_NE(settings.find("-V 2"), std::string::npos) << settings;
    EXPECT_NE(settings.find("--vbr-new"), std::string::npos) << settings;
    EXPECT_EQ(run->Audio("FrameCount"), Probe(mp3.Path(), "stream=nb_read_packets"));
}

}  // namespace
