// AIFF and AIFF-C files made by ffmpeg, checked against ffprobe and sox, and a hand-made
// AIFF with text chunks and comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_list.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/containers/engine_description.h"

using namespace LumoraLib;
using namespace EngineDescription;
namespace fs = std::filesystem;

namespace {


// Makes AIFF and AIFF-C files with ffmpeg or sox, has the engine describe them, and compares the
// fields with known values and with what ffprobe, sox and exiftool report. Describe opens the path
// in a new list handle at ParseSpeed 1.000 on every call and returns one field of the first stream
// of a kind, so calls share no analysis and a file must be completely written before it is asked
// about. Two tests also rearrange or extend the bytes of a generated file to reach layouts the
// tools do not produce.
std::string Describe(const std::string& path, StreamKind kind, const char* name) {
    LibraryConfig::Instance().EnsureDefaults();
    LumoraListHandle handle;
    handle.SetOption(WideText(u"ParseSpeed"), WideText(u"1.000"));
    handle.List->OpenNames(WideText::FromUtf8(path));
    return handle.GetFieldOfFile(0, kind, 0, WideText::FromUtf8(name)).EncodeUtf8();
}

}  // namespace

TEST(AiffFfmpeg, AiffAndAifcAgreeWithFfprobeAndSox) {
    // The skip covers ffprobe as well, since its output is the reference for the comparisons
    // below.
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    const QuillonFixtures::TempFolder dir("aiff");
    const struct {
        const char* name;
        const char* args;
        const char* codec;
    } cases[] = {
        {"s16.aiff", "-c:a pcm_s16be", "PCM"},
        {"sowt.aifc", "-c:a pcm_s16le -f aiff", "sowt"},
        {"fl32.aifc", "-c:a pcm_f32be -f aiff", "fl32"},
        {"alaw.aifc", "-c:a pcm_alaw -f aiff", "alaw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        const std::string make = std::string("ffmpeg -v quiet -y -f lavfi -i sine=r=44100:d=1 -ac 2 ") + c.args + " '" +
                                 path + "'";
        if (std::system(make.c_str()) != 0) continue;  // a codec this ffmpeg cannot put in AIFF
        EXPECT_EQ(Describe(path, Stream_General, "Format"), "AIFF");
        EXPECT_EQ(Describe(path, Stream_Audio, "Codec"), c.codec);
        EXPECT_EQ(Describe(path, Stream_Audio, "SamplingRate"), "44100");
        EXPECT_EQ(Describe(path, Stream_Audio, "Channel(s)"), "2");
        // Durations are in milliseconds: the generated tone lasts one second.
        EXPECT_EQ(Describe(path, Stream_Audio, "Duration"), "1000");
        EXPECT_EQ(Describe(path, Stream_Audio, "BitRate_Mode"), "CBR");
        EXPECT_EQ(Describe(path, Stream_Audio, "Format_Settings_Endianness").empty(), false);
        const std::string sox = HaveTool("sox") ? Shell("sox --i -r '" + path + "' 2>/dev/null") : "";
        // An empty answer means that sox is absent or printed nothing for this file, and the
        // comparison is then left out.
        if (!sox.empty()) {
            EXPECT_EQ(Describe(path, Stream_Audio, "SamplingRate"), sox);
            EXPECT_EQ(Describe(path, Stream_Audio, "Channel(s)"), Shell("sox --i -c '" + path + "' 2>/dev/null"));
        }
        // ffprobe prints one bare value per line, so the two fields are joined by a newline to
        // match its output, for example 44100 above 2.
        EXPECT_EQ(Describe(path, Stream_Audio, "SamplingRate") + "\n" + Describe(path, Stream_Audio, "Channel(s)"),
                  Shell("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels -of "
                        "default=nw=1:nk=1 '" + path + "' 2>/dev/null"));
        if (HaveTool("exiftool")) {
            // The three -s options leave only the values, one per line, and -n keeps them numeric.
            EXPECT_EQ(Shell("exiftool -s -s -s -n -SampleRate -NumChannels -SampleSize '" + path + "' 2>/dev/null"),
                      Describe(path, Stream_Audio, "SamplingRate") + "\n" + Describe(path, Stream_Audio, "Channel(s)") +
                          "\n" + Describe(path, Stream_Audio, "BitDepth"));
        }

        // A text chunk after the sound data (whose samples are passed over, not read as chunks).
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A NAME chunk of 14 bytes: the identifier, a big-endian size of 5, the five letters and a
        // padding byte. The size does not count the padding, which keeps the chunk length even.
        const char name[] = {'N', 'A', 'M', 'E', 0, 0, 0, 5, 'L', 'a', 't', 'e', 'r', 0};
        bytes.insert(bytes.end(), name, name + sizeof(name));
        // The form size counts everything after its own field, hence the 8 bytes less. It is taken
        // after the insertion; with the old value the new chunk would lie outside the form.
        const uint32_t formSize = static_cast<uint32_t>(bytes.size() - 8);
        // Stores the size big-endian in bytes 4 to 7: a size of 0x0002B110 gives 00, 02, B1, 10.
        for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(formSize >> (24 - 8 * i));
        const std::string later = path + ".later";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before Describe opens the file.
        std::ofstream(later, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_EQ(Describe(later, Stream_General, "Title"), "Later");
        EXPECT_EQ(Describe(later, Stream_Audio, "Codec"), c.codec);
    }
}

// AIFF and AIFF-C files sox writes, against sox and exiftool.
TEST(AiffFfmpeg, SoxFilesAgreeWithSoxAndExiftool) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    QuillonFixtures::TempFolder folder("aiff");
    for (const char* name : {"s16.aiff", "s24.aiff", "s16.aifc"}) {
        SCOPED_TRACE(name);
        const std::string path = folder.Path(name);
        // The sample depth is read from the file name: "s24.aiff" gives 24, the other two give 16.
        const std::string bits = std::string(name).find("24") != std::string::npos ? "24" : "16";
        const std::string make = "sox -n -r 22050 -c 1 -b " + bits + " '" + path + "' synth 2 sine 440";
        if (std::system(make.c_str()) != 0) continue;
        EXPECT_EQ(Describe(path, Stream_General, "Format"), "AIFF");
        EXPECT_EQ(Describe(path, Stream_Audio, "SamplingRate"), Shell("sox --i -r '" + path + "' 2>/dev/null"));
        EXPECT_EQ(Describe(path, Stream_Audio, "Channel(s)"), Shell("sox --i -c '" + path + "' 2>/dev/null"));
        EXPECT_EQ(Describe(path, Stream_Audio, "BitDepth"), bits);
        // The synth effect makes two seconds of sound, hence 2000 milliseconds.
        EXPECT_EQ(Describe(path, Stream_Audio, "Duration"), "2000");
        if (HaveTool("exiftool")) {
            EXPECT_EQ(Shell("exiftool -s -s -s -n -SampleRate -NumChannels -SampleSize '" + path + "' 2>/dev/null"),
                      "22050\n1\n" + bits);
        }
    }
}

// Layouts ffmpeg does not write, made from its files: the sound data before the common
// chunk, and the float compression types in capitals. ffprobe reads them all.
TEST(AiffFfmpeg, SoundDataBeforeCommonAndFloatTypes) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    QuillonFixtures::TempFolder folder("aiff_layouts");
    const std::string source = folder.Path("fl32.aifc");
    // A failure is fatal here, unlike in the loops above, because every layout below is cut from
    // this one file.
    ASSERT_EQ(std::system(("ffmpeg -v quiet -y -f lavfi -i sine=r=44100:d=1 -ac 2 -c:a pcm_f32be -f aiff '" + source + "'")
                              .c_str()),
              0);
    std::ifstream in(source, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The chunks after the form header, by name.
    std::vector<std::pair<std::string, std::vector<char>>> chunks;
    // The walk starts after the 12 bytes of FORM, size and form type. Each step moves on by at
    // least the 8-byte chunk header, so it ends even on chunks of size zero.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        // The casts to unsigned keep a byte of 0x80 or more from being sign-extended, where char
        // is signed, and spoiling the higher bits of the size.
        const uint32_t size = (static_cast<uint8_t>(bytes[at + 4]) << 24) | (static_cast<uint8_t>(bytes[at + 5]) << 16) |
                              (static_cast<uint8_t>(bytes[at + 6]) << 8) | static_cast<uint8_t>(bytes[at + 7]);
        // An odd size is followed by a padding byte: a size of 5 takes 8 + 5 + 1 = 14 bytes. The
        // minimum keeps a chunk that claims too much within the file.
        const size_t end = std::min(bytes.size(), at + 8 + size + (size & 1));
        // The header and padding are kept with the contents, so chunks can be joined again in any
        // order without further work.
        chunks.emplace_back(std::string(bytes.data() + at, 4), std::vector<char>(bytes.begin() + at, bytes.begin() + end));
        at = end;
    }
    // Writes the chunks in two passes, with the sound data alone in the first or the last, and
    // returns the path of the new file. The other chunks keep their order among themselves.
    auto write = [&](const std::string& name, bool soundFirst, const char* type) {
        // The form header is reused unchanged: moving chunks and replacing four bytes by four
        // leave the total size as it was.
        std::vector<char> out(bytes.begin(), bytes.begin() + 12);
        for (int pass = 0; pass < 2; ++pass) {
            for (auto& [id, chunk] : chunks) {
                // With soundFirst true, pass 0 takes only SSND and pass 1 the rest; with false it
                // is the other way round. Each chunk is therefore written exactly once.
                if ((id == "SSND") != (soundFirst ? pass == 0 : pass == 1)) continue;
                // The type is changed in a copy, so that the next call still starts from the
                // original chunks.
                std::vector<char> copy = chunk;
                // The compression type follows the 8-byte chunk header and 18 bytes of common
                // fields: channels 2, frame count 4, sample size 2 and sample rate 10. It thus
                // starts at byte 26.
                if (id == "COMM") std::copy(type, type + 4, copy.begin() + 8 + 18);
                out.insert(out.end(), copy.begin(), copy.end());
            }
        }
        const std::string path = folder.Path(name);
        std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
        return path;
    };
    struct Case {
        const char* name;
        bool soundFirst;
        const char* type;
    };
    for (const Case& c : {Case{"ssnd-first.aifc", true, "fl32"}, Case{"FL32.aifc", false, "FL32"},
                          Case{"ssnd-first-FL32.aifc", true, "FL32"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.soundFirst, c.type);
        EXPECT_EQ(Describe(path, Stream_General, "Format"), "AIFF");
        EXPECT_EQ(Describe(path, Stream_Audio, "Format"), "PCM");
        EXPECT_EQ(Describe(path, Stream_Audio, "Format_Settings_Sign"), "Float");
        // The type is reported in the case the file has, while the format and sign above are the
        // same for both spellings.
        EXPECT_EQ(Describe(path, Stream_Audio, "CodecID"), c.type);
        // For PCM, a frame count from ffprobe is a count of samples per channel, so it can be
        // compared with SamplingCount.
        EXPECT_EQ(Describe(path, Stream_Audio, "SamplingRate") + "\n" + Describe(path, Stream_Audio, "Channel(s)") +
                      "\n" + Describe(path, Stream_Audio, "SamplingCount"),
                  Shell("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels,nb_frames -of "
                        "default=nw=1:nk=1 '" + path + "' 2>/dev/null"));
        EXPECT_EQ(Describe(path, Stream_Audio, "Duration"), "1000");
    }
}
