// Flash Video forms no tool writes, hand-built: onMetaData values of every AMF0 type, the AMF3
// switch, deep nesting and oversized counts, timestamps giving frame rates, delays and
// durations, codec headers, a tag larger than 1 MiB, the walk back from the end at reduced
// ParseSpeed, and input in small pieces.
#include <gtest/gtest.h>

#include <filesystem>

#include "parsers/containers/file_flv.h"
#include "tests/fixtures/flv_writer.h"
#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;
using namespace QuillonFixtures;

namespace {

FlvTag VideoTag(uint32_t timeStamp, FlvBytes payload = MakeSorensonHeader(3)) {
    FlvBytes data = {0x22};  // key frame, Sorenson H.263
    data.insert(data.end(), payload.begin(), payload.end());
    return FlvTag{9, timeStamp, data};
}

FlvTag AudioTag(uint32_t timeStamp, uint8_t codecByte, size_t size = 32) {
    FlvBytes data(size, 0);
    data[0] = codecByte;
    return FlvTag{8, timeStamp, data};
}

std::vector<FlvTag> VideoRun(uint32_t from, uint32_t to, uint32_t step) {
    std::vector<FlvTag> tags;
    for (uint32_t t = from; t <= to; t += step) tags.push_back(VideoTag(t));
    return tags;
}

FlvTag ScriptTag(const AmfWriter& amf) { return FlvTag{18, 0, amf.Bytes()}; }

// Extra fields (names outside the field tables) read back from the parser itself.
std::string Extra(const ParsedFile<File_Flv>& run, const char* name) {
    return U8(run.Instance->GetFieldByName(Stream_General, 0, name));
}

// The whole file through a parser as the file reader gives it: every jump served, backwards
// ones included, with a bound on the bytes read.
Description ParseWithJumps(const FlvBytes& data, float parseSpeed, uint64_t* bytesRead = nullptr) {
    LibraryConfig::Instance().SetParseSpeed(parseSpeed);
    FileConfig config;
    File_Flv parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.StartInput(data.size());
    uint64_t position = 0, fed = 0;
    while (!parser.StatusBits[IsFinished] && fed < 64 * data.size()) {
        if (parser.SeekTarget != File__Base::kNone) {
            const uint64_t target = parser.SeekTarget;
            if (target >= data.size()) break;
            parser.ReleaseBuffer();
            parser.BufferFileOffset = target;
            parser.SeekTarget = File__Base::kNone;
            position = target;
        }
        if (position >= data.size()) break;
        const size_t n = std::min<size_t>(4096, data.size() - position);
        parser.FeedBuffer(data.data() + position, n);
        position += n;
        fed += n;
    }
    parser.FinalizeInput();
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    if (bytesRead != nullptr) *bytesRead = fed;
    return DescribeParser(parser);
}

}  // namespace

TEST(FlvFixture, MetaDataNumbersStringsAndObjects) {
    AmfWriter amf;
    amf.String("onMetaData").EcmaArrayStart(11);
    amf.Name("width").Number(640).Name("height").Number(480).Name("framerate").Number(25);
    amf.Name("videodatarate").Number(500).Name("audiodelay").Number(0).Name("custom_number").Number(1.5);
    amf.Name("comment").String("abc\rdef").Name("custom").Boolean(true).Name("hasVideo").Boolean(true);
    amf.Name("bar").ObjectStart().Name("baz").Number(2).ObjectEnd();
    amf.Name("duration").Number(12.5);
    amf.ObjectEnd();
    const auto run = ParseBytes<File_Flv>(MakeFlv(1, {ScriptTag(amf)}));
    const Description& d = run->Desc;
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(d.Video("Width"), "640");
    EXPECT_EQ(d.Video("Height"), "480");
    EXPECT_EQ(d.Video("FrameRate"), "25.000");
    EXPECT_EQ(d.Video("FrameRate_Mode"), "CFR");
    EXPECT_EQ(d.Video("BitRate"), "500000");
    EXPECT_EQ(d.Audio("Delay"), "");
    EXPECT_EQ(Extra(*run, "custom_number"), "1.500");
    EXPECT_EQ(Extra(*run, "comment"), "abc");
    EXPECT_EQ(Extra(*run, "custom"), "Yes");
    EXPECT_EQ(Extra(*run, "hasVideo"), "");
    EXPECT_EQ(Extra(*run, "bar_baz"), "2.000");
    EXPECT_EQ(d.General("Duration"), "12500");
}

// The end marker that closes an ECMA array inside onMetaData (cuePoints, as ffmpeg and
// players write them; an empty array) closes that array only: the properties after it are read.
TEST(FlvFixture, NestedArrayEndMarkerEndsOnlyItsArray) {
    struct Row {
        const char* name;
        AmfWriter amf;
    };
    std::vector<Row> rows;
    {
        AmfWriter a;
        a.String("onMetaData").EcmaArrayStart(3).Name("cuePoints").StrictArrayStart(1);
        a.EcmaArrayStart(1).Name("name").String("Cue1").ObjectEnd();
        rows.push_back({"ecma array in a strict array", a});
    }
    {
        AmfWriter a;
        a.String("onMetaData").EcmaArrayStart(3).Name("cuePoints").EcmaArrayStart(0).ObjectEnd();
        rows.push_back({"empty ecma array", a});
    }
    {
        AmfWriter a;
        a.String("onMetaData").EcmaArrayStart(3).Name("cuePoints").EcmaArrayStart(1);
        a.Name("first").ObjectStart().Name("time").Number(1).ObjectEnd().ObjectEnd();
        rows.push_back({"object in an ecma array", a});
    }
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.amf.Name("framerate").Number(25).Name("encoder").String("Lavf59.27.100").ObjectEnd();
        const auto run = ParseBytes<File_Flv>(MakeFlv(1, {ScriptTag(row.amf), VideoTag(0)}));
        EXPECT_EQ(run->Desc.Video("FrameRate"), "25.000");
        EXPECT_EQ(run->Desc.General("Encoded_Application"), "Lavf59.27.100");
    }
    // An array's end marker read before a later array does not end the later one early.
    AmfWriter a;
    a.String("onMetaData").EcmaArrayStart(2).Name("one").EcmaArrayStart(1).Name("x").Number(1).ObjectEnd();
    a.Name("two").EcmaArrayStart(2).Name("y").Number(2).Name("z").Number(3).ObjectEnd().ObjectEnd();
    const auto run = ParseBytes<File_Flv>(MakeFlv(1, {ScriptTag(a), VideoTag(0)}));
    EXPECT_EQ(Extra(*run, "x"), "1.000");
    EXPECT_EQ(Extra(*run, "z"), "3.000");
}

// The same ffmpeg file with and without a cuePoints array before "framerate" (../shared/samples/made).
TEST(FlvFixture, MadeFilesWithAndWithoutCuePointsAgree) {
    const std::string plain = std::string(QUILLON_SAMPLES_DIR) + "/made/flv_meta_plain.flv";
    const std::string cues = std::string(QUILLON_SAMPLES_DIR) + "/made/flv_meta_cuepoints.flv";
    if (!std::filesystem::exists(plain) || !std::filesystem::exists(cues)) GTEST_SKIP() << "no made samples";
    const Description a = Describe(plain);
    const Description b = Describe(cues);
    EXPECT_EQ(a.Video("FrameRate"), "25.000");
    EXPECT_EQ(b.Video("FrameRate"), a.Video("FrameRate"));
    EXPECT_EQ(a.General("Encoded_Application"), "Lavf59.27.100");
    EXPECT_EQ(b.General("Encoded_Application"), a.General("Encoded_Application"));
}

TEST(FlvFixture, UntrustedSizesClearTheMetaDataRates) {
    AmfWriter amf;
    amf.String("onMetaData").EcmaArrayStart(3);
    amf.Name("audiosize").Number(1e9).Name("videodatarate").Number(500).Name("duration").Number(30);
    amf.ObjectEnd();
    std::vector<FlvTag> tags = {ScriptTag(amf), AudioTag(0, 0x3E)};
    const auto run = ParseBytes<File_Flv>(MakeFlv(5, tags));
    EXPECT_EQ(run->Desc.Audio("StreamSize"), "");
    EXPECT_EQ(run->Desc.Video("BitRate"), "");
    EXPECT_NE(run->Desc.General("Duration"), "30000");
}

// Hostile script data: a strict array claiming far more values than the tag holds, objects
// nested past any sensible depth, the AMF3 switch, a date, a long string.
TEST(FlvFixture, HostileScriptDataEndsAtTheTag) {
    struct Row {
        const char* name;
        AmfWriter amf;
        const char* field;
        const char* value;
    };
    std::vector<Row> rows;
    {
        AmfWriter a;
        a.String("onMetaData").EcmaArrayStart(2).Name("list").StrictArrayStart(0xFFFFFFFF).Number(3).Name("x");
        rows.push_back({"strict array count", a, "list", "3.000"});
    }
    {
        AmfWriter a;
        a.String("onMetaData").EcmaArrayStart(1).Name("deep");
        for (int k = 0; k < 1000; ++k) a.ObjectStart().Name("o");
        a.Number(7);
        rows.push_back({"deep nesting", a, "deep_o", ""});
    }
    {
        AmfWriter a;
        a.String("onMetaData").EcmaArrayStart(2).Name("first").Number(1).Name("x").Marker(17).U32(9);
        a.Name("after").Number(2);
        rows.push_back({"AMF3 switch", a, "first", "1.000"});
    }
    {
        AmfWriter a;
        a.String("onMetaData").EcmaArrayStart(2).Name("metadatadate").Date(86400000.0);
        a.Name("creator").LongString("tool\r1");
        rows.push_back({"date and long string", a, "Tagged_Date", "UTC 1970-01-02 00:00:00"});
        rows.push_back({"long string", a, "Encoded_Application", "tool / 1"});
    }
    {
        AmfWriter a;
        a.String("onMetaData").EcmaArrayStart(1).Name("s").Marker(2).U32(0xFFFF0000);
        rows.push_back({"string past the tag", a, "s", ""});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto run = ParseBytes<File_Flv>(MakeFlv(1, {ScriptTag(row.amf), VideoTag(0)}));
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(Extra(*run, row.field), row.value);
        EXPECT_EQ(run->Desc.Video("Width"), "176");  // the next tag is read
    }
}

TEST(FlvFixture, TimeStampsGiveFrameRateDelayAndDuration) {
    {
        // The stream runs from its first frame to the end of its last; the file from 0.
        const auto run = ParseBytes<File_Flv>(MakeFlv(1, VideoRun(1000, 10000, 40)));
        EXPECT_EQ(run->Desc.Video("FrameRate"), "25.000");
        EXPECT_EQ(run->Desc.Video("FrameRate_Mode"), "CFR");
        EXPECT_EQ(run->Desc.Video("Delay"), "1000");
        EXPECT_EQ(run->Desc.Video("Duration"), "9040");
        EXPECT_EQ(run->Desc.Video("FrameCount"), "226");
        EXPECT_EQ(run->Desc.General("Duration"), "10040");
    }
    {
        std::vector<FlvTag> tags;
        uint32_t t = 0;
        for (int k = 0; k < 10; ++k, t += (k % 2 ? 40 : 44)) tags.push_back(VideoTag(t));
        const auto run = ParseBytes<File_Flv>(MakeFlv(1, tags));
        EXPECT_EQ(run->Desc.Video("FrameRate_Mode"), "VFR");
        EXPECT_EQ(run->Desc.Video("FrameRate"), "");
    }
    {
        // A step backwards adds no gap; the end follows the last tag.
        std::vector<FlvTag> tags = {VideoTag(0), VideoTag(40), VideoTag(80), VideoTag(20), VideoTag(60)};
        const auto run = ParseBytes<File_Flv>(MakeFlv(1, tags));
        EXPECT_EQ(run->Desc.Video("Duration"), "100");
    }
}

// The frame count is the frames the file holds: one video tag is one frame (its duration then
// comes from the frame rate alone), and an AVC decoder configuration or end of sequence is none
// (nor does it start the stream).
TEST(FlvFixture, FrameCountIsTheFramesHeld) {
    {
        const auto run = ParseBytes<File_Flv>(MakeFlv(1, {VideoTag(25)}));
        EXPECT_EQ(run->Desc.Video("FrameCount"), "1");
        EXPECT_EQ(run->Desc.Video("Duration"), "");
    }
    {
        const auto run = ParseBytes<File_Flv>(MakeFlv(1, {MakeMetaDataTag({{"framerate", 25}}), VideoTag(25)}));
        EXPECT_EQ(run->Desc.Video("FrameCount"), "1");
        EXPECT_EQ(run->Desc.Video("Duration"), "40");
    }
    {
        std::vector<FlvTag> tags = {FlvTag{9, 0, {0x17, 0x00, 0, 0, 0}}};
        for (uint32_t t = 40; t <= 400; t += 40) tags.push_back(FlvTag{9, t, {0x27, 0x01, 0, 0, 0, 0, 0, 0, 1, 0x41}});
        tags.push_back(FlvTag{9, 400, {0x17, 0x02, 0, 0, 0}});
        const auto run = ParseBytes<File_Flv>(MakeFlv(1, tags));
        EXPECT_EQ(run->Desc.Video("FrameCount"), "10");
        EXPECT_EQ(run->Desc.Video("Delay"), "40");
        EXPECT_EQ(run->Desc.Video("Duration"), "400");
    }
    // The two made files of a single video tag (../shared/samples/made), with and without a
    // frame rate in onMetaData.
    for (const char* name : {"flv_meta_plain.flv", "flv_meta_cuepoints.flv"}) {
        const std::string path = std::string(QUILLON_SAMPLES_DIR) + "/made/" + name;
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(name);
        const Description d = Describe(path);
        EXPECT_EQ(d.Video("FrameCount"), "1");
        EXPECT_EQ(d.Video("Duration"), "40");
    }
}

// The meta data's audio delay and the first audio time stamp add up: a delay of any size stays a
// number within 64 bits.
TEST(FlvFixture, AudioDelayOfAnySize) {
    struct Case {
        double seconds;
        const char* delay;
    };
    const Case cases[] = {{1.5, "2500"}, {1e300, "9223372036854775807"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        std::vector<FlvTag> tags = {MakeMetaDataTag({{"audiodelay", c.seconds}}), AudioTag(1000, 0x3E), AudioTag(1040, 0x3E)};
        const auto run = ParseBytes<File_Flv>(MakeFlv(4, tags));
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Desc.Audio("Delay"), c.delay);
    }
}

TEST(FlvFixture, CodecHeaders) {
    struct Row {
        const char* name;
        FlvBytes data;
        const char* width;
        const char* height;
    };
    const Row rows[] = {
        {"sorenson size 7", [] { FlvBytes d = {0x22}; FlvBytes h = MakeSorensonHeader(7); d.insert(d.end(), h.begin(), h.end()); return d; }(), "0", "0"},
        {"sorenson 16-bit", [] { FlvBytes d = {0x22}; FlvBytes h = MakeSorensonHeader(1, 1280, 720); d.insert(d.end(), h.begin(), h.end()); return d; }(), "1280", "720"},
        {"sorenson 352x288", [] { FlvBytes d = {0x22}; FlvBytes h = MakeSorensonHeader(2); d.insert(d.end(), h.begin(), h.end()); return d; }(), "352", "288"},
        // VP6 key frame: adjustments 0x12, frame mode 0, marker 0, version2 0 (2 bytes skipped),
        // 2 bytes, 30 rows, 40 columns.
        {"vp6 key frame", {0x14, 0x12, 0x00, 0x00, 0, 0, 0, 0, 30, 40, 0, 0}, "639", "478"},
        {"screen video", {0x13, 0x1, 0x40, 0x10, 0xF0}, "320", "240"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto run = ParseBytes<File_Flv>(MakeFlv(1, {FlvTag{9, 0, row.data}}));
        EXPECT_EQ(run->Desc.Video("Width"), row.width);
        EXPECT_EQ(run->Desc.Video("Height"), row.height);
    }
    // A VP6 stream starting with an inter frame takes its size from the first key frame.
    const FlvBytes inter = {0x24, 0x00, 0x80, 0, 0, 0};
    const FlvBytes key = {0x14, 0x00, 0x00, 0x00, 0, 0, 0, 0, 9, 11, 0, 0};
    const auto run = ParseBytes<File_Flv>(MakeFlv(1, {FlvTag{9, 0, inter}, FlvTag{9, 40, key}}), {}, false, 0.5f);
    EXPECT_EQ(run->Desc.Video("Width"), "176");
    EXPECT_EQ(run->Desc.Video("Height"), "144");
}

TEST(FlvFixture, AudioCodecByte) {
    struct Row {
        uint8_t codecByte;
        const char* format;
        const char* codec;
        const char* channels;
        const char* rate;
    };
    const Row rows[] = {
        {0x52, "Nellymoser", "Nellymoser 8kHz mono", "1", "8000"},
        {0x4E, "Nellymoser", "Nellymoser 16kHz mono", "1", "16000"},
        {0x3F, "PCM", "", "2", "44100"},
        {0x0A, "PCM", "Uncompressed", "1", "22050"},
        {0xB2, "Speex", "Speex", "1", "16000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        const auto run = ParseBytes<File_Flv>(MakeFlv(4, {AudioTag(0, row.codecByte)}));
        EXPECT_EQ(run->Desc.Audio("Format"), row.format);
        EXPECT_EQ(run->Desc.Audio("Codec"), row.codec);
        EXPECT_EQ(run->Desc.Audio("Channel(s)"), row.channels);
        EXPECT_EQ(run->Desc.Audio("SamplingRate"), row.rate);
    }
}

TEST(FlvFixture, HeaderForms) {
    // Neither flag: one video and one audio stream.
    auto run = ParseBytes<File_Flv>(MakeFlv(0, {}));
    EXPECT_EQ(run->Desc.Count(Stream_Video), 1u);
    EXPECT_EQ(run->Desc.Count(Stream_Audio), 1u);
    FlvBytes bad = MakeFlv(1, {});
    bad[3] = 0;  // version 0
    EXPECT_FALSE(ParseBytes<File_Flv>(bad)->Accepted());
    bad = MakeFlv(1, {});
    bad[8] = 8;  // data offset below 9
    EXPECT_FALSE(ParseBytes<File_Flv>(bad)->Accepted());
}

// An HD key frame above 1 MiB is read like any tag; the tags after it are still read.
TEST(FlvFixture, TagAboveOneMebibyteKeepsTheParser) {
    std::vector<FlvTag> tags = {VideoTag(0), VideoTag(40), VideoTag(80)};
    tags[1].data.resize(3 * 1024 * 1024, 0x55);
    for (uint32_t t = 120; t <= 400; t += 40) tags.push_back(VideoTag(t));
    const auto run = ParseBytes<File_Flv>(MakeFlv(1, tags), {65536});
    EXPECT_EQ(run->Desc.Video("Duration"), "440");
    EXPECT_EQ(run->Desc.Video("FrameRate"), "25.000");
}

TEST(FlvFixture, SmallPiecesGiveTheSameDescription) {
    std::vector<FlvTag> tags = {MakeMetaDataTag({{"width", 176}, {"height", 144}})};
    for (uint32_t t = 0; t <= 2000; t += 40) {
        tags.push_back(VideoTag(t));
        tags.push_back(AudioTag(t, 0x3E));
    }
    const FlvBytes file = MakeFlv(5, tags);
    const auto whole = ParseBytes<File_Flv>(file);
    const auto pieces = ParseBytes<File_Flv>(file, RandomChunks(31, 97));
    EXPECT_EQ(whole->Desc.Text(), pieces->Desc.Text());
    EXPECT_EQ(whole->Desc.Video("Duration"), "2040");
    EXPECT_EQ(whole->Desc.Audio("Duration"), "2040");
}

// At reduced ParseSpeed the parser jumps to the end and walks back; a last size that the
// file cannot hold makes it search a tag from 64 KiB before the end instead.
TEST(FlvFixture, ReducedParseSpeedFindsTheLastTimeStamps) {
    std::vector<FlvTag> tags;
    for (uint32_t t = 0; t <= 40000; t += 40) {
        tags.push_back(VideoTag(t));
        tags.back().data.resize(200, 0);
    }
    const FlvBytes file = MakeFlv(1, tags);
    uint64_t read = 0;
    const Description quick = ParseWithJumps(file, 0.5f, &read);
    EXPECT_EQ(quick.Video("Duration"), "40040");
    EXPECT_EQ(quick.Video("FrameRate"), "25.000");
    EXPECT_LT(read, file.size() / 4);
    const Description broken = ParseWithJumps(MakeFlv(1, tags, 0x7FFFFFFF), 0.5f);
    EXPECT_EQ(broken.Video("Duration"), "40040");
}
