// MPEG audio and AC-3 tracks of AVI files made by ffmpeg: the RIFF parser hands them to
// File_Mpega and File_Ac3 (through the registry, by name); what they describe is checked
// with ffprobe.
#include <gtest/gtest.h>

#include "parsers/containers/file_riff.h"
#include "tests/parsers/audio/audio_test_support.h"

using namespace LumoraLib;
using namespace AudioTest;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

TEST(AudioInAvi, MpegAudioAndAc3TracksAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* name;
        const char* audio;
        const char* format;
    };
    const Case cases[] = {
        {"mp3.avi", "-ac 2 -c:a libmp3lame -b:a 128k", "MPEG Audio"},
        {"mp2.avi", "-ac 2 -ar 48000 -c:a mp2 -b:a 192k", "MPEG Audio"},
        {"ac3.avi", "-ac 6 -ar 48000 -c:a ac3 -b:a 384k", "AC-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.name);
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440 -t 3 "
                                       "-c:v mjpeg ") +
                           c.audio + " '" + file.Path() + "'"));
        auto run = ParseFile(CreateFileRiff(), ReadBytes(file.Path()));
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Format"), "AVI");
        EXPECT_EQ(run->Audio("Format"), c.format);
        EXPECT_EQ(run->Audio("SamplingRate"), Probe(file.Path(), "stream=sample_rate"));
        EXPECT_EQ(run->Audio("Channel(s)"), Probe(file.Path(), "stream=channels"));
        EXPECT_EQ(run->Audio("BitRate"), Probe(file.Path(), "stream=bit_rate"));
    }
}

}  // namespace
