// Library options set before the first file object hold, and describe_media (which sets
// ParseSpeed 1 that way) gives what a whole read gives: the frame count of an AC-3 file, every
// track of a MIDI file, every picture of a long AVC stream, checked against ffprobe.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "engine/lumora_list.h"
#include "tests/fixtures/riff_forms_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/containers/engine_description.h"

using namespace LumoraLib;
using EngineDescription::HaveTool;
using EngineDescription::Shell;
using WoxLib::WideText;

namespace {

std::string Option(const char16_t* name) { return LibraryConfig::Instance().SetOption(name, u"").EncodeUtf8(); }

// Kept first in this file: nothing before it has made a file object in this process.
TEST(OptionsBeforeTheFirstFile, KeepTheirValues) {
    LibraryConfig& config = LibraryConfig::Instance();
    config.SetOption(u"ParseSpeed", u"1.000");                    // a number
    config.SetOption(u"TagSeparator", u" | ");                    // a text
    config.SetOption(u"Language", u"Duration;Length\nWidth;Wide");  // a table
    config.SetOption(u"MpegTs_MaximumOffset", u"-1");
    {
        Lumora_Internal file;
        LumoraListHandle list;
        list.SetOption(WideText(u"Complete_Get"), WideText());  // the list's static option entry
        EXPECT_EQ(Option(u"ParseSpeed_Get"), "1.000");
        EXPECT_EQ(Option(u"TagSeparator_Get"), " | ");
        EXPECT_EQ(config.TranslateTerm(u"Duration").EncodeUtf8(), "Length");
        EXPECT_EQ(config.TranslateTerm(u"Width").EncodeUtf8(), "Wide");
        EXPECT_EQ(Option(u"MpegTs_MaximumOffset_Get"), "-1");
        // What was not set has its default.
        EXPECT_EQ(Option(u"Verbosity_Get"), "0.500");
        EXPECT_EQ(Option(u"LineSeparator_Get"), "\r\n");
    }
    config.SetOption(u"TagSeparator", u" / ");
    config.SetOption(u"Language", u"");
    config.SetOption(u"MpegTs_MaximumOffset", u"33554432");
}

// describe_media's lines as "Kind N Name" -> value.
std::map<std::string, std::string> Describe(const std::string& arguments) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(Shell(std::string(DESCRIBE_MEDIA_BINARY) + " " + arguments));
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        const size_t second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
        if (second == std::string::npos) continue;
        fields[line.substr(0, tab) + " " + line.substr(tab + 1, second - tab - 1)] = line.substr(second + 1);
    }
    return fields;
}

std::string Field(const std::map<std::string, std::string>& fields, const std::string& key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

TEST(DescribeMedia, ReadsWholeFilesAndTakesLibraryOptions) {
    QuillonFixtures::TempFolder folder("describe_media");
    const std::string midi = folder.Write("three.mid", QuillonFixtures::MidiFile(3));
    const auto whole = Describe("'" + midi + "'");
    EXPECT_EQ(Field(whole, "General 0 Format"), "MIDI");
    EXPECT_EQ(Field(whole, "General 0 AudioCount"), "3");

    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg/ffprobe missing";
    const std::string ac3 = folder.Path("tone.ac3");
    const std::string avc = folder.Path("long.h264");
    Shell("ffmpeg -v error -f lavfi -i sine=r=44100:d=3 -c:a ac3 '" + ac3 + "'");
    Shell("ffmpeg -v error -f lavfi -i testsrc=d=21:s=64x48:r=25 -pix_fmt yuv420p -c:v libx264 '" + avc + "'");
    const std::string packets = Shell("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + ac3 + "'");
    const std::string frames = Shell("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + avc + "'");
    if (packets.empty() || frames.empty()) GTEST_SKIP() << "ffmpeg made no file";

    const auto audio = Describe("'" + ac3 + "'");
    EXPECT_EQ(Field(audio, "Audio 0 FrameCount"), packets);
    EXPECT_EQ(Field(audio, "Audio 0 dialnorm_Count"), packets);
    const auto video = Describe("'" + avc + "'");
    EXPECT_EQ(Field(video, "Video 0 FrameCount"), frames);  // a quick read stops at 512

    // A quick read is one option away, and the option holds for the files after it.
    const auto quick = Describe("--ParseSpeed=0.5 '" + ac3 + "'");
    EXPECT_EQ(Field(quick, "Audio 0 Format"), "AC-3");
    EXPECT_EQ(Field(quick, "Audio 0 FrameCount"), "");
}

}  // namespace
