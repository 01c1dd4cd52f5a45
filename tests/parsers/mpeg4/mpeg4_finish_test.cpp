// Finishing of QuickTime/MPEG-4 files: the commercial names of XDCAM recordings (the MPEG video
// parser stood in for by one that says what the case needs), and the streams that the time-code
// track and the audio inside DV give a movie made by ffmpeg, and the size of a track.
#include "mpeg4_test_support.h"

#include "engine/parser_factory.h"
#include "tests/fixtures/temp_folder.h"

using namespace Mpeg4Test;

namespace {

// What the stand-in video parser reports for the case being run.
struct VideoSays {
    const char16_t* Gop = u"";
    const char16_t* Colorimetry = u"";
    const char16_t* BitRateMaximum = u"";
};
VideoSays g_says;

class StandInVideoParser : public File__Analyze {
public:
    static File__Analyze* Create() { return new StandInVideoParser(); }
    void ParseBufferChunk() override {
        ElementCursor = ElementLength;
        if (StatusBits[IsAccepted]) return;
        MarkAccepted();
        AddStream(Stream_Video);
        FillFieldByName(Stream_Video, 0, "Format", u"MPEG Video");
        FillFieldByName(Stream_Video, 0, "Format_Settings_GOP", WideText(g_says.Gop));
        FillFieldByName(Stream_Video, 0, "Colorimetry", WideText(g_says.Colorimetry));
        FillFieldByName(Stream_Video, 0, "BitRate_Maximum", WideText(g_says.BitRateMaximum));
    }
};

MovTrackDesc XdcamTrack() {
    MovTrackDesc video;
    video.fourCc = "xdv7";
    video.width = 1920;
    video.height = 1080;
    video.timeScale = 25;
    video.samples.assign(3, std::vector<uint8_t>(2000, 0x42));
    return video;
}

TEST(Mpeg4Finish, XdcamCommercialNames) {
    ParserRegistryRow row;
    row.Name = u"Mpegv";
    row.Create = StandInVideoParser::Create;
    ScopedParserRegistration registration(row);
    QuillonFixtures::TempFolder folder("mpeg4finish");
    struct Case {
        VideoSays says;
        int videoTracks;
        const char* name;  // "": none
    } cases[] = {
        {{u"M=3, N=12", u"4:2:0", u"35000000"}, 1, "XDCAM EX 35"},
        {{u"M=3, N=12", u"4:2:0", u"25000000"}, 1, "XDCAM EX 25"},
        {{u"M=3, N=12", u"4:2:0", u"18000000"}, 1, "XDCAM EX 18"},
        {{u"M=3, N=12", u"4:2:2", u"50000000"}, 1, "XDCAM HD422"},
        {{u"M=3, N=12", u"4:2:2", u"35000000"}, 1, ""},
        {{u"N=1", u"4:2:0", u"35000000"}, 1, ""},
        {{u"M=3, N=12", u"4:2:0", u"35000000.5"}, 1, ""},  // compared as texts
        {{u"M=3, N=12", u"4:2:0", u"35000000"}, 2, ""},    // two videos: left as they are
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << WideText(c.says.Colorimetry).EncodeUtf8() << " "
                                        << WideText(c.says.BitRateMaximum).EncodeUtf8() << " " << c.videoTracks);
        g_says = c.says;
        MovDesc desc;
        for (int i = 0; i < c.videoTracks; ++i) desc.tracks.push_back(XdcamTrack());
        Described d(folder.Write("x.mov", MakeMov(desc)));
        ASSERT_TRUE(d.Opened);
        ASSERT_EQ(d.Field(Stream_Video, 0, "Format"), "MPEG Video");
        EXPECT_EQ(d.Field(Stream_Video, 0, "Format_Commercial_IfAny"), c.name);
        EXPECT_EQ(d.Field(Stream_General, 0, "Format_Commercial_IfAny"), c.name);
    }
}

// ffmpeg's movie of DV with a time-code track: the track gives the start as the delay of every
// stream, and the audio inside the DV frames becomes a stream of its own beside the movie's
// audio track (which is all ffprobe sees).
TEST(Mpeg4Finish, TimeCodeTrackAndAudioInsideDv) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    QuillonFixtures::TempFolder folder("mpeg4finish_ffmpeg");
    DvFrameDesc first;
    first.pal = true;
    first.timeCode = DvTime{10, 0, 0, 0};
    const std::string raw = folder.Write("a.dv", MakeDvStream(ConsecutiveDvFrames(first, 25)));
    const std::string mov = folder.Path("a.mov");
    ASSERT_TRUE(Ffmpeg("-i '" + raw + "' -c copy -timecode 01:02:03:04 -f mov '" + mov + "'"));
    Described d(mov);
    ASSERT_TRUE(d.Opened);
    std::string probed;
    RunCommand("ffprobe -v quiet -select_streams a -show_entries stream=index -of csv=p=0 '" + mov + "'", probed);
    ASSERT_EQ(probed, "1\n");  // one audio track in the movie
    ASSERT_EQ(d.Count(Stream_Audio), 2u);
    EXPECT_EQ(d.Field(Stream_Audio, 0, "ID"), "2");
    EXPECT_EQ(d.Field(Stream_Audio, 1, "ID"), "1-0");
    EXPECT_EQ(d.Field(Stream_Audio, 1, "MuxingMode_MoreInfo"), "Muxed in Video #1");
    EXPECT_EQ(d.Field(Stream_Audio, 1, "StreamSize_Encoded"), "0");
    EXPECT_EQ(d.Field(Stream_Audio, 1, "Duration"), d.Field(Stream_Video, 0, "Duration"));
    EXPECT_EQ(d.Field(Stream_Audio, 1, "SamplingRate"), Probe(mov, 1, "sample_rate"));
    // 01:02:03:04 at 25 frames per second, from the time-code track.
    EXPECT_EQ(d.Field(Stream_Video, 0, "Delay"), "3723160");
    EXPECT_EQ(d.Field(Stream_Video, 0, "Delay_Source"), "Container");
    EXPECT_EQ(d.Field(Stream_Video, 0, "Delay_Settings"), "DropFrame=No / 24HourMax=No / IsVisual=No");
    EXPECT_EQ(d.Field(Stream_Audio, 0, "Delay"), "3723160");
    EXPECT_EQ(d.Field(Stream_Menu, 0, "Format"), "TimeCode");
}

// ffmpeg's movie of 16 video tracks, each with a time-code track of its own (ffprobe: 16
// "tmcd" streams, each video stream tagged 01:00:00:00): each time-code track gives its start
// and settings to the track that references it, once.
TEST(Mpeg4Finish, EachVideoTrackTakesItsOwnTimeCodeTrack) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    QuillonFixtures::TempFolder folder("mpeg4finish_timecodes");
    const std::string mov = folder.Path("a.mov");
    std::string maps;
    for (int k = 0; k < 16; ++k) maps += " -map 0";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25" + maps +
                       " -t 0.2 -c:v mjpeg -timecode 01:00:00:00 -write_tmcd 1 '" + mov + "'"));
    std::string probed;
    RunCommand("ffprobe -v quiet -show_entries stream=codec_tag_string -of csv=p=0 '" + mov + "' | grep -c tmcd", probed);
    ASSERT_EQ(probed, "16\n");
    Described d(mov);
    ASSERT_TRUE(d.Opened);
    ASSERT_EQ(d.Count(Stream_Video), 16u);
    for (uint64_t v = 0; v < 16; ++v) {
        EXPECT_EQ(d.Field(Stream_Video, v, "Delay"), "3600000") << v;
        EXPECT_EQ(d.Field(Stream_Video, v, "Delay_Source"), "Container") << v;
        EXPECT_EQ(d.Field(Stream_Video, v, "Delay_Settings"), "DropFrame=No / 24HourMax=No / IsVisual=No") << v;
    }
}

}  // namespace

// A track's StreamSize is the sum of its samples, as ffprobe's packet sizes are, whatever its
// parser was fed beside them: the configuration of AVC ("avcC"), MPEG-4 Visual and AAC (the
// decoder specific information of "esds") is no part of the stream. ffprobe's packets are
// all the samples, also those an edit list leaves out.
TEST(Mpeg4Finish, StreamSizeIsTheSamples) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    const TempFolder dir("mpeg4_streamsize");
    struct Case {
        const char* name;
        const char* options;
    } cases[] = {
        {"avc_aac.mp4", "-c:v libx264 -preset ultrafast -c:a aac -b:a 64k"},
        {"mp4v_aac.mp4", "-c:v mpeg4 -c:a aac -b:a 64k"},
        {"avc_aac.mov", "-c:v libx264 -preset ultrafast -c:a aac -b:a 64k"},
    };
    size_t made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        if (!Ffmpeg(std::string("-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 ") +
                    c.options + " '" + file.string() + "'"))
            continue;  // an encoder this ffmpeg lacks
        ++made;
        Described d(file);
        ASSERT_TRUE(d.Opened);
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        ASSERT_EQ(d.Count(Stream_Audio), 1u);
        for (int stream = 0; stream < 2; ++stream) {
            std::string sizes;
            RunCommand("ffprobe -v quiet -select_streams " + std::to_string(stream) +
                           " -show_entries packet=size -of csv=p=0 '" + file.string() + "'",
                       sizes);
            uint64_t sum = 0;
            std::istringstream lines(sizes);
            for (std::string line; std::getline(lines, line);) sum += std::strtoull(line.c_str(), nullptr, 10);
            ASSERT_NE(sum, 0u);
            const int kind = Probe(file, stream, "codec_type") == "video" ? Stream_Video : Stream_Audio;
            // AAC's edit list leaves out the encoder's priming: the whole track is the source's.
            std::string size = d.Field(kind, 0, "Source_StreamSize");
            if (size.empty()) size = d.Field(kind, 0, "StreamSize");
            EXPECT_EQ(size, std::to_string(sum)) << Probe(file, stream, "codec_name");
        }
    }
    if (made == 0) GTEST_SKIP() << "this ffmpeg writes neither AVC nor MPEG-4 Visual";
}
