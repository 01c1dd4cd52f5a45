// Library options set before the first file object hold, and describe_media (which sets
// ParseSpeed 1 that way) gives what a whole read gives: the frame count of an AC-3 file, every
// track of a MIDI file, every picture of a long AVC stream, checked against ffprobe.
#include <gtest/gtest.h>

#include <fstream>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "engine/lumora_list.h"
#include "tests/fixtures/dif_writer.h"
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

// Every Duration, BitRate, FrameCount, SamplingRate, Width and Height whose definition says
// integer is an integer text (each value of a " / " list), in the description of one file of
// each common family.
TEST(DescribeMedia, IntegerFieldsHoldIntegerTexts) {
    QuillonFixtures::TempFolder folder("describe_integers");
    std::vector<std::string> files;
    QuillonFixtures::DvFrameDesc first;
    files.push_back(folder.Write("raw.dv", QuillonFixtures::MakeDvStream(QuillonFixtures::ConsecutiveDvFrames(first, 30))));
    if (HaveTool("ffmpeg")) {
        const std::string video = "-f lavfi -i testsrc=d=2:s=320x240:r=25 ";
        const std::string audio = "-f lavfi -i sine=r=44100:d=2 ";
        const struct {
            const char* Name;
            std::string Arguments;
        } made[] = {
            {"movie.mov", video + audio + "-c:v mpeg4 -c:a aac"},
            {"essence.mxf", video + audio + "-c:v mpeg2video -c:a pcm_s16le -ar 48000"},
            {"transport.ts", video + audio + "-c:v mpeg2video -c:a mp2"},
            {"program.mpg", video + audio + "-c:v mpeg2video -c:a mp2 -f vob"},
            {"matroska.mkv", video + audio + "-c:v mpeg4 -c:a flac"},
            {"tone.mp3", audio + "-c:a libmp3lame"},
            {"tone.flac", audio + "-c:a flac"},
            {"picture.jpg", "-f lavfi -i testsrc=s=320x240 -frames:v 1"},
        };
        for (const auto& m : made) {
            const std::string path = folder.Path(m.Name);
            Shell("ffmpeg -v error -nostdin " + m.Arguments + " '" + path + "' 2>&1");
            if (std::ifstream(path).good()) files.push_back(path);
        }
    }
    const std::regex integer("-?[0-9]+( / -?[0-9]+)*");
    LibraryConfig& config = LibraryConfig::Instance();
    config.SetOption(u"ParseSpeed", u"1.000");  // as describe_media reads them
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        Lumora_Internal file;
        ASSERT_EQ(file.OpenByName(WideText::FromUtf8(path)), 1u);
        size_t checked = 0;
        for (int kind = 0; kind < 7; ++kind) {
            for (uint64_t s = 0; s < file.CountStreamsOrFields(kind); ++s) {
                for (uint64_t f = 0; f < file.CountStreamsOrFields(kind, s); ++f) {
                    const WideText name = file.GetField(kind, s, f, FieldInfoKind::Name);
                    if (name != u"Duration" && name != u"BitRate" && name != u"FrameCount" && name != u"SamplingRate" &&
                        name != u"Width" && name != u"Height")
                        continue;
                    const std::string value = file.GetField(kind, s, f, FieldInfoKind::Value).EncodeUtf8();
                    const size_t row = config.FindFieldIndex(static_cast<size_t>(kind), name);
                    const WideText options = config.GetFieldDefinition(static_cast<size_t>(kind), row, 3);
                    if (value.empty() || options.size() < 4 || options[3] != u'I') continue;
                    ++checked;
                    EXPECT_TRUE(std::regex_match(value, integer))
                        << "stream kind " << kind << " #" << s << " " << name.EncodeUtf8() << " = " << value;
                }
            }
        }
        EXPECT_NE(checked, 0u);  // every file has a duration or a picture size
    }
}

}  // namespace
