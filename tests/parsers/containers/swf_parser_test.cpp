// The Shockwave Flash parser: hand-built movies (header fields, sound and video tags, sprites,
// the tag limit, compressed bodies and their bounds) and ffmpeg's files checked against
// exiftool and ffprobe.
#include <gtest/gtest.h>

#include "parsers/containers/file_swf.h"
#include "tests/fixtures/swf_writer.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;
using namespace QuillonFixtures;

namespace {

// Registration happens while the file's globals are initialised, so the environment is in place
// before RUN_ALL_TESTS starts. googletest takes ownership and deletes the object, so it must come
// from new and must not be deleted here.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

// The empty list stands for reading the file whole. The others cut it into pieces, and a size of 1
// puts a read boundary inside every field longer than a byte. Messages print chunks[0] alone, so a
// list of several sizes would be labelled by its first.
const std::vector<std::vector<size_t>> kReadSizes = {{}, {1}, {5}, {4096}};

}  // namespace

// Six movies, plain and compressed, at four read sizes make 48 parses. The expected text is the
// same for all eight runs of a movie, so neither compression nor the cutting of the input may
// change a field.
TEST(SwfParser, MovieHeader) {
    struct Case {
        const char* what;
        SwfMovie movie;
        const char* width;
        const char* height;
        const char* frameRate;
        const char* frameCount;
    };
    // v6 stays as the writer makes it: 550 by 400, 25 fps, 10 frames. Each other movie differs
    // from it in the fields set below, which ties a failure to those fields.
    SwfMovie v6, v8, noFrames, inverted, offset, fraction7;
    v8.version = 8;
    // The rate is 8.8 fixed point with the fraction in the first byte: 0x0C is 12 and 0x80 is
    // 128/256, giving 12.500.
    v8.rate[0] = 0x80;
    v8.rate[1] = 0x0C;
    noFrames.frameCount = 0;
    // A maximum below the minimum has no size, rather than one wrapped to four billion.
    inverted.xMin = 11000;
    inverted.xMax = 0;
    // Rectangle sides are in twentieths of a pixel: (8400 - 2000) / 20 = 320 and (4820 - 20) / 20
    // = 240. Taking the maximum alone for the size would give 420 by 241.
    offset.xMin = 2000;
    offset.xMax = 8400;
    offset.yMin = 20;
    offset.yMax = 4820;
    fraction7.version = 7;
    fraction7.rate[0] = 0x80;  // the fraction is not read before version 8
    fraction7.rate[1] = 0x0C;
    // An empty string means that the field must be absent. A frame count of 0 is therefore
    // reported as unknown and not as "0".
    const Case cases[] = {
        {"version 6, 25 fps", v6, "550", "400", "25.000", "10"},
        {"version 8, 12.5 fps", v8, "550", "400", "12.500", "10"},
        {"frame count 0", noFrames, "550", "400", "25.000", ""},
        {"Xmax below Xmin", inverted, "", "400", "25.000", "10"},
        {"rectangle away from 0", offset, "320", "240", "25.000", "10"},
        {"version 7 fraction", fraction7, "550", "400", "12.000", "10"},
    };
    for (const Case& c : cases) {
        for (bool compressed : {false, true}) {
            for (const auto& chunks : kReadSizes) {
                const std::string what = std::string(c.what) + (compressed ? ", compressed" : "") + ", read size " +
                                         (chunks.empty() ? "whole" : std::to_string(chunks[0]));
                auto run = AudioTest::ParseFile(new File_Swf(), WriteSwf(c.movie, compressed), chunks);
                ASSERT_TRUE(run->Accepted()) << what;
                EXPECT_EQ(run->General("Format"), "ShockWave") << what;
                // This is an assertion because the lines below read fields of video stream 0. The
                // movie header itself supplies that stream, without any video tag.
                ASSERT_EQ(run->Count(Stream_Video), 1u) << what;
                EXPECT_EQ(run->Count(Stream_Audio), 0u) << what;
                // Width and height are judged apart: the movie with Xmax below Xmin loses its
                // width but keeps a height of 400.
                EXPECT_EQ(run->Field(Stream_Video, "Width"), c.width) << what;
                EXPECT_EQ(run->Field(Stream_Video, "Height"), c.height) << what;
                EXPECT_EQ(run->Field(Stream_Video, "FrameRate"), c.frameRate) << what;
                EXPECT_EQ(run->Field(Stream_Video, "FrameCount"), c.frameCount) << what;
            }
        }
    }
}

// Input that is refused must leave nothing behind: no video stream and no format, whichever read
// size brought the parser to the point of refusal.
TEST(SwfParser, NotShockwave) {
    SwfBytes other = WriteSwf(SwfMovie());
    other[0] = 'G';
    SwfBytes cut = WriteSwf(SwfMovie());
    // Twelve bytes hold the signature, version and file length (8 bytes) and four bytes of the
    // rectangle. A side of 11000 needs 15 signed bits, so the rectangle takes 5 + 4 * 15 = 65
    // bits, or nine bytes.
    cut.resize(12);
    SwfBytes tiny = {'F', 'W', 'S', 6};
    SwfBytes compressedCut = WriteSwf(SwfMovie(), true);
    compressedCut.resize(compressedCut.size() - 4);  // the zlib stream never ends
    SwfBytes compressedGarbage = WriteSwf(SwfMovie(), true);
    // The first eight bytes stay, since they are not compressed and must still announce a
    // compressed movie. The body then starts with 0x28 0x4D, and 0x284D leaves 25 when divided by
    // 31, where a zlib header must leave 0.
    for (size_t i = 8; i < compressedGarbage.size(); ++i) compressedGarbage[i] = static_cast<uint8_t>(i * 37);
    SwfMovie shortLength;
    shortLength.overrideFileLength = true;
    // The announced length counts the eight header bytes, so the inflated body would be 5 - 8
    // bytes, which wraps to 4294967293 in 32 bits.
    shortLength.fileLength = 5;
    const struct {
        const char* what;
        SwfBytes data;
    } cases[] = {
        {"another signature", other},
        {"header cut short", cut},
        {"signature alone", tiny},
        {"compressed body cut short", compressedCut},
        {"compressed body not zlib", compressedGarbage},
        {"compressed, file length below 8", WriteSwf(shortLength, true)},
    };
    for (const auto& c : cases) {
        for (const auto& chunks : kReadSizes) {
            auto run = AudioTest::ParseFile(new File_Swf(), c.data, chunks);
            EXPECT_EQ(run->Count(Stream_Video), 0u) << c.what;
            EXPECT_EQ(run->General("Format"), "") << c.what;
        }
    }
}

// The order of the tags fixes the stream positions checked below, so a tag added in the middle
// shifts the positions of the streams after it.
TEST(SwfParser, SoundAndVideoTags) {
    SwfMovie movie;
    // The sound byte holds the codec in its upper four bits, then two bits of rate, one of sample
    // size and one for stereo. 0x2E is 2, 3, 1, 0: MP3, 44.1 kHz, 16 bits, mono. 0x1B is 1, 2, 1,
    // 1, and 0x0C is 0, 3, 0, 0: uncompressed, 44.1 kHz, 8 bits, mono.
    movie.tags = {
        SwfTag(9, {0xFF, 0xFF, 0xFF}),                                 // background colour, passed over
        SwfTag(14, SwfDefineSound(7, 0x2E, 44100)),                     // MP3, 44.1 kHz, 16 bits, mono
        SwfTag(18, SwfSoundStreamHead(0x1B, 0)),                        // no samples: no stream
        SwfTag(45, SwfSoundStreamHead(0x1B, 1470)),                     // ADPCM, 22.05 kHz, 16 bits, stereo
        SwfTag(61, SwfBytes(5000, 0x11), true),                         // a video frame, passed over
        SwfTag(60, SwfDefineVideoStream(3, 250, 320, 240, 4)),          // VP6
        SwfTag(39, SwfDefineSprite(9, 1, {SwfTag(1, {}), SwfTag(18, SwfSoundStreamHead(0x0C, 100))})),
        SwfTag(60, SwfDefineVideoStream(4, 0, 16, 16, 20)),             // a codec above 15: no format
        SwfTag(14, {0x02, 0x00}),                                      // cut after the id
    };
    for (bool compressed : {false, true}) {
        for (const auto& chunks : kReadSizes) {
            const std::string what = std::string(compressed ? "compressed" : "plain") + ", read size " +
                                     (chunks.empty() ? "whole" : std::to_string(chunks[0]));
            auto run = AudioTest::ParseFile(new File_Swf(), WriteSwf(movie, compressed), chunks);
            ASSERT_TRUE(run->Accepted()) << what;
            // Four audio streams come from the two tags 14, tag 45 and the tag 18 inside the
            // sprite; the outer tag 18 has no samples and adds none. The three video streams are
            // the movie and the two tags 60.
            ASSERT_EQ(run->Count(Stream_Audio), 4u) << what;
            ASSERT_EQ(run->Count(Stream_Video), 3u) << what;
            // The MP3 row expects no bit depth although its flag says 16 bits. The last row is the
            // tag cut after its id: 02 00 is 2 in little-endian order, and the fields that would
            // follow stay empty.
            const struct {
                uint64_t pos;
                const char* id;
                const char* format;
                const char* version;
                const char* profile;
                const char* codec;
                const char* rate;
                const char* depth;
                const char* channels;
            } audio[] = {
                {0, "7", "MPEG Audio", "Version 1", "Layer 3", "MPEG-1L3", "44100", "", "1"},
                {1, "", "ADPCM", "", "", "SWF ADPCM", "22050", "16", "2"},
                {2, "", "PCM", "", "", "Uncompressed", "44100", "8", "1"},  // from inside the sprite
                {3, "2", "", "", "", "", "", "", ""},
            };
            for (const auto& a : audio) {
                EXPECT_EQ(run->Field(Stream_Audio, "ID", a.pos), a.id) << what << ", audio " << a.pos;
                EXPECT_EQ(run->Field(Stream_Audio, "Format", a.pos), a.format) << what << ", audio " << a.pos;
                EXPECT_EQ(run->Field(Stream_Audio, "Format_Version", a.pos), a.version) << what << ", audio " << a.pos;
                EXPECT_EQ(run->Field(Stream_Audio, "Format_Profile", a.pos), a.profile) << what << ", audio " << a.pos;
                EXPECT_EQ(run->Field(Stream_Audio, "Codec", a.pos), a.codec) << what << ", audio " << a.pos;
                EXPECT_EQ(run->Field(Stream_Audio, "SamplingRate", a.pos), a.rate) << what << ", audio " << a.pos;
                EXPECT_EQ(run->Field(Stream_Audio, "BitDepth", a.pos), a.depth) << what << ", audio " << a.pos;
                EXPECT_EQ(run->Field(Stream_Audio, "Channel(s)", a.pos), a.channels) << what << ", audio " << a.pos;
            }
            // Position 0 is the movie itself, so the streams defined by tags start at 1.
            EXPECT_EQ(run->Field(Stream_Video, "ID", 1), "3") << what;
            EXPECT_EQ(run->Field(Stream_Video, "Format", 1), "VP6") << what;
            EXPECT_EQ(run->Field(Stream_Video, "Codec", 1), "On2 VP6") << what;
            EXPECT_EQ(run->Field(Stream_Video, "Width", 1), "320") << what;
            EXPECT_EQ(run->Field(Stream_Video, "Height", 1), "240") << what;
            EXPECT_EQ(run->Field(Stream_Video, "FrameCount", 1), "250") << what;
            // An unknown codec does not discard the stream: its id and size are still reported,
            // and the format alone stays empty.
            EXPECT_EQ(run->Field(Stream_Video, "ID", 2), "4") << what;
            EXPECT_EQ(run->Field(Stream_Video, "Format", 2), "") << what;
            EXPECT_EQ(run->Field(Stream_Video, "Width", 2), "16") << what;
        }
    }
}

// A tag larger than what the parser holds in memory is passed over, and what follows is read.
TEST(SwfParser, LargeTagPassedOver) {
    // The middle tag is 3 MiB, or 48 reads of 65536 bytes. The sound before it and the video after
    // it show that the parser resumes exactly at the next tag.
    SwfMovie movie;
    movie.tags = {SwfTag(14, SwfDefineSound(1, 0x2E, 1)), SwfTag(61, SwfBytes(3 << 20, 0x11)),
                  SwfTag(60, SwfDefineVideoStream(3, 250, 320, 240, 2))};
    for (const auto& chunks : {std::vector<size_t>{65536}, std::vector<size_t>{}}) {
        auto run = AudioTest::ParseFile(new File_Swf(), WriteSwf(movie), chunks);
        EXPECT_EQ(run->Count(Stream_Audio), 1u);
        ASSERT_EQ(run->Count(Stream_Video), 2u);
        EXPECT_EQ(run->Field(Stream_Video, "Format", 1), "H.263");
        // Skipping must not go through the buffer of held bytes: a parser that gathered the 3 MiB
        // first would raise this flag.
        EXPECT_FALSE(run->parser->HeldLimitReached);
    }
}

// After 1024 tag bodies (those inside sprites counted) no tag is read.
TEST(SwfParser, TagLimit) {
    for (size_t before : {size_t(1022), size_t(1023)}) {
        SwfMovie movie;
        // A sprite of two tags counts three bodies: itself and its two inner tags.
        movie.tags.push_back(SwfTag(39, SwfDefineSprite(1, 1, {SwfTag(1, {})})));
        // The loop adds before - 2 tags to the sprite's three bodies, which makes before + 1. With
        // 1022 the video tag is body 1024 and is read; with 1023 it is body 1025 and is not.
        for (size_t i = 2; i < before; ++i) movie.tags.push_back(SwfTag(1, {}));
        movie.tags.push_back(SwfTag(60, SwfDefineVideoStream(3, 250, 320, 240, 2)));
        for (bool compressed : {false, true}) {
            auto run = AudioTest::ParseFile(new File_Swf(), WriteSwf(movie, compressed), {333});
            // One stream comes from the movie header, so reaching the limit takes away the tag's
            // stream but keeps what was read earlier.
            EXPECT_EQ(run->Count(Stream_Video), before == 1022 ? 2u : 1u) << before << (compressed ? " compressed" : "");
        }
    }
}

// The length a compressed file announces is not trusted: a body of a few hundred bytes said to
// inflate to 60 MiB is inflated into what those bytes can give; one said to inflate to 4 GiB
// is not inflated at all.
TEST(SwfParser, CompressedLengthBounded) {
    // The first value is 62914560 bytes; the second is 4294967280, 16 bytes short of 4 GiB. The
    // body behind them is the same small movie.
    for (uint32_t announced : {60u << 20, 0xFFFFFFF0u}) {
        SwfMovie movie;
        movie.tags = {SwfTag(60, SwfDefineVideoStream(3, 250, 320, 240, 2))};
        movie.overrideFileLength = true;
        movie.fileLength = announced;
        for (const auto& chunks : kReadSizes) {
            auto run = AudioTest::ParseFile(new File_Swf(), WriteSwf(movie, true), chunks);
            ASSERT_TRUE(run->Accepted()) << announced;
            EXPECT_EQ(run->General("Format"), "ShockWave");
            // Without an inflated body the rectangle cannot be read, so the movie's own stream
            // exists but has no width, and the tag's stream is absent.
            if (announced == 0xFFFFFFF0u) {
                ASSERT_EQ(run->Count(Stream_Video), 1u);
                EXPECT_EQ(run->Field(Stream_Video, "Width"), "");
                continue;
            }
            ASSERT_EQ(run->Count(Stream_Video), 2u);
            EXPECT_EQ(run->Field(Stream_Video, "Width"), "550");
            EXPECT_EQ(run->Field(Stream_Video, "Format", 1), "H.263");
        }
    }
}

// A compressed file read from a pipe (no size) cannot be held whole: only its format is known.
TEST(SwfParser, CompressedWithoutFileSize) {
    const SwfBytes file = WriteSwf(SwfMovie(), true);
    // The parser is driven by hand here because the run must start without a file size. The store
    // is attached before input starts, and the fields are read after FinalizeInput().
    AudioTest::ParserRun run;
    run.parser.reset(new File_Swf());
    run.parser->AttachStreamStore(run.config.get(), nullptr, nullptr);
    run.parser->StartInput(AudioTest::kNone);
    // The complete file arrives in one buffer, so it is the unknown size, and not missing data,
    // that keeps the body from being read.
    run.parser->FeedBuffer(file.data(), file.size());
    run.parser->FinalizeInput();
    EXPECT_EQ(run.General("Format"), "ShockWave");
    ASSERT_EQ(run.Count(Stream_Video), 1u);
    EXPECT_EQ(run.Field(Stream_Video, "Width"), "");
}

TEST(SwfParser, FfmpegAgainstExiftoolAndFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    TempFile plain("a.swf"), packed("c.swf");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=22050 -t 1 "
                       "-c:v flv1 -c:a libmp3lame -ar 22050 -f swf '" + plain.Path() + "'"));
    // The compressed file is made from the bytes of the plain one, so both hold the same movie and
    // one set of expected values serves for both.
    WriteBytes(packed.Path(), CompressSwf(ReadBytes(plain.Path())));
    const bool exiftool = HaveTool("exiftool");
    for (const TempFile* file : {&plain, &packed}) {
        const std::string& path = file->Path();
        Described d(path);
        EXPECT_EQ(d.General("Format"), "ShockWave") << path;
        if (exiftool) {
            auto exif = [&](const char* tag) {
                // -s3 prints the bare value and -n keeps it numeric, which lets the text be
                // compared directly with the parser's fields.
                return RunCommand(std::string("exiftool -s3 -n -") + tag + " '" + path + "'");
            };
            EXPECT_EQ(exif("Compressed"), file == &packed ? "1" : "0");
            EXPECT_EQ(d.Video("Width"), exif("ImageWidth")) << path;
            EXPECT_EQ(d.Video("Height"), exif("ImageHeight")) << path;
            // The rates are compared as numbers because the texts differ: the parser writes three
            // decimals, such as 25.000.
            EXPECT_EQ(std::stod(d.Video("FrameRate")), std::stod(exif("FrameRate"))) << path;
            EXPECT_EQ(d.Video("FrameCount"), exif("FrameCount")) << path;
        }
        // ffprobe reads the streams of the plain file; the compressed one says the same here.
        ASSERT_EQ(d.handle.GetFieldOfFile(0, Stream_Video, 1, WideText(u"Format")).EncodeUtf8(), "H.263") << path;
        // Stream 1 is the video inside the movie; stream 0 describes the movie's own frame and was
        // compared with exiftool above.
        EXPECT_EQ(d.Field(Stream_Video, 1, "Width"), Probe(plain.Path(), "stream=width", "v:0")) << path;
        EXPECT_EQ(d.Field(Stream_Video, 1, "Height"), Probe(plain.Path(), "stream=height", "v:0")) << path;
        EXPECT_EQ(d.Field(Stream_Video, 1, "FrameCount"), Probe(plain.Path(), "stream=nb_read_packets", "v:0")) << path;
        EXPECT_EQ(Probe(plain.Path(), "stream=codec_name", "v:0"), "flv1");
        EXPECT_EQ(d.Audio("Format"), "MPEG Audio") << path;
        EXPECT_EQ(Probe(plain.Path(), "stream=codec_name"), "mp3");
        EXPECT_EQ(d.Audio("SamplingRate"), Probe(plain.Path(), "stream=sample_rate")) << path;
        EXPECT_EQ(d.Audio("Channel(s)"), Probe(plain.Path(), "stream=channels")) << path;
    }
}
