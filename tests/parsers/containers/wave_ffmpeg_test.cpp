// WAVE, RF64 and Wave64 files made by ffmpeg and sox, checked against ffprobe and sox, and
// hand-made layouts for what they do not write (chunks after the samples, damaged sizes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

using Bytes = std::vector<uint8_t>;

struct Folder : QuillonFixtures::TempFolder {
    Folder() : TempFolder("wave") {}
};


// The output options drop the section wrapper and the key, so one entry comes back as its bare
// value and can be compared as text. The path stands between single quotes in the command and must
// not contain one itself.
std::string Probe(const std::string& path, const std::string& entry) {
    return Shell("ffprobe -v error -select_streams a:0 -show_entries " + entry + " -of default=nw=1:nk=1 '" + path +
                 "' 2>/dev/null");
}

// Writes the low 16 bits, low byte first, and ignores anything above them. Le32 relies on this
// width, and Le64 builds on Le32, so 0x12345678 becomes 78 56 34 12.
void Le16(Bytes& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Le32(Bytes& b, uint32_t v) {
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}
void Le64(Bytes& b, uint64_t v) {
    Le32(b, static_cast<uint32_t>(v));
    Le32(b, static_cast<uint32_t>(v >> 32));
}
// Copies exactly four characters without looking for the end of the string, so shorter names are
// filled with a space, as in "fmt ".
void Id(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}
// The size field counts the body without its pad byte. A body of 5 bytes is stored as size 5 but
// takes 8 + 5 + 1 = 14 bytes, which keeps the next chunk at an even offset.
void Chunk(Bytes& b, const char* id, const Bytes& body) {
    Id(b, id);
    Le32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}
// Builds the 16-byte body of a plain PCM format chunk, tag 1. For 48000 Hz, 2 channels and 16 bits
// it holds 192000 bytes per second and 4 bytes per sample frame. The product is taken in 32 bits
// before the division by 8, so rate * channels * bits must stay below 2^32.
Bytes PcmFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    Bytes f;
    Le16(f, 1);
    Le16(f, channels);
    Le32(f, rate);
    Le32(f, rate * channels * bits / 8);
    Le16(f, channels * bits / 8);
    Le16(f, bits);
    return f;
}
Bytes Riff(const char* form, const Bytes& chunks) {
    Bytes b;
    Id(b, "RIFF");
    // The RIFF size counts the four letters of the form and the chunks, but not the eight bytes of
    // "RIFF" and the size itself.
    Le32(b, static_cast<uint32_t>(chunks.size() + 4));
    Id(b, form);
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

}  // namespace

// ffmpeg's WAVE forms against ffprobe and sox: codec, rate, channels, depth, duration, size.
TEST(WaveFfmpeg, PcmFormsAgreeWithFfprobeAndSox) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    // The file name's extension lets ffmpeg choose the container where the arguments do not name
    // one. depth and channels are compared as text and also converted to numbers for the expected
    // size, so they must be digits.
    struct Case {
        const char* name;
        const char* args;
        const char* format;
        const char* depth;
        const char* sign;  // Format_Settings_Sign, "" when none
        const char* channels;
        const char* profile;
        const char* general;
    };
    const Case cases[] = {
        {"u8.wav", "-c:a pcm_u8", "PCM", "8", "Unsigned", "2", "", "Wave"},
        {"s16.wav", "-c:a pcm_s16le", "PCM", "16", "Signed", "2", "", "Wave"},
        {"s24.wav", "-c:a pcm_s24le", "PCM", "24", "Signed", "2", "", "Wave"},
        {"s32.wav", "-c:a pcm_s32le", "PCM", "32", "Signed", "2", "", "Wave"},
        {"f32.wav", "-c:a pcm_f32le", "PCM", "32", "", "2", "", "Wave"},
        {"ext51.wav", "-c:a pcm_s16le -ac 6", "PCM", "16", "Signed", "6", "",
         "Wave"},
        {"rf64.wav", "-c:a pcm_s16le -rf64 always", "PCM", "16", "Signed", "2", "RF64", "Wave"},
        {"w.w64", "-c:a pcm_s16le -f w64", "PCM", "16", "Signed", "2", "", "Wave64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(c.name);
        // The arguments of the case come after "-ac 2", and ffmpeg takes the last value given for
        // an option. That is how the 5.1 case gets its six channels.
        const std::string make = std::string("ffmpeg -v quiet -y -f lavfi -i sine=r=48000:d=2 -ac 2 ") + c.args + " '" +
                                 path + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        Described d(path);
        EXPECT_EQ(d.General("Format"), c.general);
        EXPECT_EQ(d.General("Format_Profile"), c.profile);
        EXPECT_EQ(d.Audio("Format"), c.format);
        EXPECT_EQ(d.Audio("SamplingRate"), Probe(path, "stream=sample_rate"));
        // The count is checked against the table and then against ffprobe, so a file that ffmpeg
        // made with other channels than the case asks for fails as well.
        EXPECT_EQ(d.Audio("Channel(s)"), c.channels);
        EXPECT_EQ(d.Audio("Channel(s)"), Probe(path, "stream=channels"));
        EXPECT_EQ(d.Audio("BitDepth"), c.depth);
        EXPECT_EQ(d.Audio("Format_Settings_Sign"), c.sign);
        // 2 s at 48000 Hz: the samples and the duration from the data size.
        const uint64_t bytes = 96000ull * 2 * std::stoull(c.depth) / 8 * std::stoull(c.channels) / 2;
        // The factors 2 and / 2 above cancel, leaving 96000 sample frames times bytes per sample
        // times channels. For 16-bit stereo that is 384000 bytes, and for six channels 1152000.
        // The size covers the samples alone, without chunk headers.
        EXPECT_EQ(d.Audio("StreamSize"), std::to_string(bytes));
        // Durations are in milliseconds, and the two seconds must come out the same for each
        // sample size and container in the table.
        EXPECT_EQ(d.Audio("Duration"), "2000");
        if (HaveTool("sox") && std::string(c.name) != "rf64.wav") {
            EXPECT_EQ(d.Audio("SamplingRate"), Shell("sox --i -r '" + path + "' 2>/dev/null"));
            EXPECT_EQ(d.Audio("Channel(s)"), Shell("sox --i -c '" + path + "' 2>/dev/null"));
        }
        if (HaveTool("exiftool") && std::string(c.name) != "w.w64") {
            // exiftool prints one value per line in the order the tags are asked for, so the
            // expected text is joined with newlines in that same order.
            const std::string tags = Shell("exiftool -s -s -s -n -SampleRate -NumChannels -BitsPerSample '" + path +
                                           "' 2>/dev/null");
            EXPECT_EQ(tags, d.Audio("SamplingRate") + "\n" + Probe(path, "stream=channels") + "\n" + c.depth);
        }
        if (HaveTool("sox") && std::string(c.name) != "rf64.wav" && std::string(c.name) != "f32.wav") {
            EXPECT_EQ(d.Audio("BitDepth"), Shell("sox --i -b '" + path + "' 2>/dev/null"));
        }
        if (std::string(c.name) == "ext51.wav") {
            // ffmpeg's "5.1": front left, right and centre, LFE, back left and right.
            ASSERT_EQ(Probe(path, "stream=channel_layout"), "5.1");
            EXPECT_EQ(d.Audio("ChannelPositions"), "Front: L C R, Back: L R, LFE");
            // The short form counts speakers as front/side/back, then the LFE: three in front,
            // none at the sides, two behind and one LFE channel.
            EXPECT_EQ(d.Audio("ChannelPositions/String2"), "3/0/2.1");
        }
    }
}

// WAVE files sox writes, against sox and exiftool.
TEST(WaveFfmpeg, SoxFilesAgreeWithSoxAndExiftool) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    Folder folder;
    const struct {
        const char* name;
        const char* args;
        const char* format;
    } cases[] = {
        {"s16.wav", "-b 16 -e signed-integer", "PCM"},
        {"u8.wav", "-b 8 -e unsigned-integer", "PCM"},
        {"f32.wav", "-b 32 -e floating-point", "PCM"},
        {"alaw.wav", "-b 8 -e a-law", "ADPCM"},  // tag 6 is read by the ADPCM parser
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(c.name);
        // -n gives sox no input file, and synth makes one second of tone at 44100 Hz.
        const std::string make = std::string("sox -n -r 44100 -c 2 ") + c.args + " '" + path + "' synth 1 sine 440";
        // A sox that cannot write one of these encodings drops that case and the loop goes on with
        // the next.
        if (std::system(make.c_str()) != 0) continue;
        Described d(path);
        EXPECT_EQ(d.General("Format"), "Wave");
        EXPECT_EQ(d.Audio("Format"), c.format);
        EXPECT_EQ(d.Audio("SamplingRate"), Shell("sox --i -r '" + path + "' 2>/dev/null"));
        EXPECT_EQ(d.Audio("Channel(s)"), Shell("sox --i -c '" + path + "' 2>/dev/null"));
        // The sample sizes run from 8 to 32 bits, so a second must be found from the bytes per
        // second of each format and not from one fixed sample size.
        EXPECT_EQ(d.Audio("Duration"), "1000");
        if (HaveTool("exiftool")) {
            EXPECT_EQ(Shell("exiftool -s -s -s -n -SampleRate -NumChannels '" + path + "' 2>/dev/null"),
                      d.Audio("SamplingRate") + "\n" + d.Audio("Channel(s)"));
        }
    }
}

// Metadata chunks ffmpeg writes: bext (and its delay from the time reference), LIST INFO.
TEST(WaveFfmpeg, BroadcastExtensionAndInfo) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const std::string bext = folder.Path("bext.wav");
    ASSERT_EQ(std::system(("ffmpeg -v quiet -y -f lavfi -i sine=r=48000:d=1 -c:a pcm_s16le -write_bext 1 -metadata "
                           "description=Desc -metadata originator=Orig -metadata originator_reference=Ref -metadata "
                           "origination_date=2024-05-06 -metadata origination_time=07:08:09 -metadata time_reference=96000 '" +
                           bext + "'")
                              .c_str()),
              0);
    Described b(bext);
    EXPECT_EQ(b.General("Description"), "Desc");
    EXPECT_EQ(b.General("Producer"), "Orig");
    EXPECT_EQ(b.General("Producer_Reference"), "Ref");
    // The date and the time are separate fields in the bext chunk; the description joins them with
    // a space.
    EXPECT_EQ(b.General("Encoded_Date"), "2024-05-06 07:08:09");
    // The time reference counts samples since midnight: 96000 at 48000 Hz is 2 seconds, or 2000
    // ms.
    EXPECT_EQ(b.Audio("Delay"), "2000");
    EXPECT_EQ(b.Audio("Delay_Source"), "Container (bext)");

    // A damaged time reference far beyond any delay (at a rate of 1 Hz) gives no delay.
    std::ifstream in(bext, std::ios::binary);
    // The extra parentheses around the first iterator keep this line from being parsed as the
    // declaration of a function.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Tries each byte offset after the 12-byte RIFF header instead of walking the chunks, and
    // returns the first match. A missing id gives bytes.size(), which the assertions below check
    // before the result is used as an offset.
    const auto find = [&](const char* id) {
        for (size_t at = 12; at + 8 <= bytes.size(); ++at) {
            if (std::memcmp(bytes.data() + at, id, 4) == 0) return at;
        }
        return bytes.size();
    };
    const size_t fmt = find("fmt "), ext = find("bext");
    ASSERT_LT(fmt, bytes.size());
    ASSERT_LT(ext, bytes.size());
    // The sample rate lies 12 bytes after the id: 8 of chunk header, 2 of format tag and 2 of
    // channel count. These four bytes make it 1 Hz in little-endian order.
    bytes[fmt + 12] = 1;
    bytes[fmt + 13] = bytes[fmt + 14] = bytes[fmt + 15] = 0;
    // The time reference follows 256 + 32 + 32 + 10 + 8 = 338 bytes of text fields in the bext
    // body. With a zero low byte and seven bytes of 0xFF it is 0xFFFFFFFFFFFFFF00 samples, which
    // at 1 Hz is as many seconds and overflows 64 bits when turned into milliseconds.
    for (int k = 0; k < 8; ++k) bytes[ext + 8 + 338 + k] = k == 0 ? 0x00 : 0xFF;
    const std::string damaged = folder.Path("damaged_bext.wav");
    // The stream is a temporary, destroyed at the end of this statement. The file is thus flushed
    // and closed before Described opens it.
    std::ofstream(damaged, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Described d(damaged);
    // The description shows that the chunk is still found and read, so the empty delay below is
    // due to the value of the time reference.
    EXPECT_EQ(d.General("Description"), "Desc");
    EXPECT_EQ(d.Audio("Delay"), "");

    const std::string info = folder.Path("info.wav");
    ASSERT_EQ(std::system(("ffmpeg -v quiet -y -f lavfi -i sine=r=48000:d=1 -c:a pcm_s16le -metadata title=Hello "
                           "-metadata artist=Someone '" + info + "'")
                              .c_str()),
              0);
    Described i(info);
    EXPECT_EQ(i.General("Title"), "Hello");
    EXPECT_EQ(i.General("Performer"), "Someone");  // IART
}

// WAV files carrying MP3 and AC-3 are accepted and described by their audio parsers.
TEST(WaveFfmpeg, CompressedAudioInWave) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const struct {
        const char* codec;
        const char* format;
    } cases[] = {{"libmp3lame", "MPEG Audio"}, {"ac3", "AC-3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string path = folder.Path(std::string(c.codec) + ".wav");
        const std::string make = std::string("ffmpeg -v quiet -y -f lavfi -i sine=r=48000:d=2 -ac 2 -c:a ") + c.codec +
                                 " '" + path + "'";
        if (std::system(make.c_str()) != 0) continue;  // an encoder this ffmpeg lacks
        Described d(path);
        // The container and the audio are described separately: the file stays a Wave while the
        // audio takes the name of the codec inside it.
        EXPECT_EQ(d.General("Format"), "Wave");
        EXPECT_EQ(d.Audio("Format"), c.format);
        EXPECT_EQ(d.Audio("SamplingRate"), "48000");
    }
}

// ADPCM whose bytes per second are a guess of the writer (ffmpeg writes 16000 for IMA ADPCM
// at 44.1 kHz): the sample count of the fact chunk gives the time, as ffprobe says.
TEST(WaveFfmpeg, AdpcmTimeComesFromTheFactChunk) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    for (const char* codec : {"adpcm_ima_wav", "adpcm_ms"}) {
        SCOPED_TRACE(codec);
        const std::string path = folder.Path(std::string(codec) + ".wav");
        ASSERT_EQ(std::system(("ffmpeg -v quiet -y -f lavfi -i sine=r=44100:d=3.02 -c:a " + std::string(codec) + " '" +
                               path + "'")
                                  .c_str()),
                  0);
        Described d(path);
        EXPECT_EQ(d.Audio("Format"), "ADPCM");
        // ffprobe gives seconds, the parser milliseconds. For IMA ADPCM, 3.02 s is 133182 samples
        // or at least 66591 bytes at four bits each; divided by 16000 bytes per second that would
        // read as more than 4.1 s, far outside the tolerance of 1 ms.
        const double probed = std::stod(Probe(path, "stream=duration")) * 1000;
        EXPECT_NEAR(std::stod(d.Audio("Duration")), probed, 1.0);
        // The duration of the whole file must follow the corrected audio duration and not the byte
        // rate.
        EXPECT_NEAR(std::stod(d.General("Duration")), probed, 1.0);
    }
}

// MP3 in WAVE whose format gives a byte rate of 0: the fact chunk's sample count gives the
// time (45205 samples at 44.1 kHz: 1025 ms, as ffprobe says) once the frames' own rate agrees
// with it; a count the data cannot hold gives none.
TEST(WaveFfmpeg, Mp3WithoutByteRateTakesTheFactCount) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const std::string made = folder.Path("mp3.wav");
    if (std::system(("ffmpeg -v quiet -y -f lavfi -i sine=r=44100:d=1.025 -ac 1 -c:a libmp3lame -b:a 64k '" + made + "'")
                        .c_str()) != 0)
        GTEST_SKIP() << "this ffmpeg has no libmp3lame";
    std::ifstream in(made, std::ios::binary);
    const Bytes original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto fact = std::search(original.begin(), original.end(), std::begin("fact"), std::begin("fact") + 4);
    ASSERT_NE(fact, original.end());
    // The loop below overwrites the bytes 0x1C to 0x1F, so the file must reach at least that far.
    ASSERT_GE(original.size(), 0x20u);
    const struct {
        uint32_t samples;
        const char* duration;  // "" : none
    } cases[] = {{45205, "1025"}, {452050, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        // Each case patches a fresh copy, so the count of one case does not leak into the next.
        Bytes file = original;
        // With the fmt chunk first, the byte rate lies at 12 bytes of RIFF header + 8 of chunk
        // header + 8 of tag, channels and sample rate = 28, or 0x1C.
        for (size_t i = 0x1C; i < 0x20; ++i) file[i] = 0;  // nAvgBytesPerSec
        // The count follows the chunk's id and size, hence the 8. The position found in the
        // original holds for the copy, since nothing is inserted or removed.
        const size_t at = static_cast<size_t>(fact - original.begin()) + 8;
        // The low byte goes first: 45205 is 0xB095 and is stored as 95 B0 00 00. At 44100 Hz it
        // lasts 1025 ms. The second count is ten times as long, about 10250 ms, while the audio
        // data stays that of one second.
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(c.samples >> (8 * i));
        const std::string path = folder.Path("avg0_" + std::to_string(c.samples) + ".wav");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        Described d(path);
        EXPECT_EQ(d.Audio("Format"), "MPEG Audio");
        // The byte rate in the format is now zero, so the 64000 has to come from the MP3 frames.
        // It is expected in both cases, even where the duration is refused.
        EXPECT_EQ(d.Audio("BitRate"), "64000");
        EXPECT_EQ(d.Audio("Duration"), c.duration);
        // The checks below convert the duration to a number, and std::stod throws on an empty
        // string.
        if (*c.duration == 0) continue;
        EXPECT_EQ(d.General("Duration"), c.duration);
        EXPECT_NEAR(std::stod(d.Audio("Duration")), std::stod(Shell("ffprobe -v error -show_entries format=duration "
                                                                    "-of default=nw=1:nk=1 '" + path + "'")) * 1000, 1.0);
        const double probedRate = std::stod(Shell("ffprobe -v error -show_entries format=bit_rate -of default=nw=1:nk=1 '" +
                                                  path + "'"));
        // The overall rate includes the headers and depends on how the duration is rounded, so a
        // difference of 0.1 percent is allowed.
        EXPECT_NEAR(std::stod(d.General("OverallBitRate")), probedRate, 0.001 * probedRate);
    }
}

// IEC 61937 (SMPTE 337M) bursts of AC-3 in PCM words: found under the plain PCM tag and
// under the extensible tag's PCM subformat (what is written above 16 bits or 2 channels).
TEST(WaveFfmpeg, BurstsInPcmUnderBothFormatTags) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const std::string bursts = folder.Path("ac3.spdif");
    ASSERT_EQ(std::system(("ffmpeg -v quiet -y -f lavfi -i sine=r=48000:d=1 -ac 2 -c:a ac3 -b:a 192k -f spdif '" +
                           bursts + "'")
                              .c_str()),
              0);
    for (const char* pcm : {"pcm_s16le", "pcm_s24le"}) {
        SCOPED_TRACE(pcm);
        const std::string path = folder.Path(std::string(pcm) + ".wav");
        // The bursts are read as raw 16-bit stereo samples, and input and output share rate and
        // channel count, so the words pass without resampling or mixing. At 24 bits each word sits
        // in the upper 16 bits, and the parser has to find the bursts there too.
        ASSERT_EQ(std::system(("ffmpeg -v quiet -y -f s16le -ar 48000 -ac 2 -i '" + bursts + "' -c:a " + pcm + " '" +
                               path + "'")
                                  .c_str()),
                  0);
        Described d(path);
        EXPECT_EQ(d.Audio("Format"), "AC-3");
        EXPECT_EQ(d.Audio("MuxingMode"), "AES3");
        // This is the rate of the AC-3 inside, not of its carrier: the PCM words take 48000 * 2 *
        // 16 = 1536000 bits per second, or 2304000 at 24 bits.
        EXPECT_EQ(d.Audio("BitRate"), "192000");
        EXPECT_EQ(d.Audio("SamplingRate"), "48000");
    }
    // The bursts' own decoder agrees on what they carry.
    EXPECT_EQ(Shell("ffprobe -v error -f spdif -show_entries stream=codec_name,bit_rate -of csv=p=0 '" + bursts + "'"),
              "ac3,192000");
}

// A data chunk larger than one read, followed by a LIST INFO: the list after the samples is
// read (at both speeds), and the samples are not taken for chunks.
TEST(WaveChunks, ChunksAfterTheSamplesAreRead) {
    Folder folder;
    Bytes chunks;
    Chunk(chunks, "fmt ", PcmFormat(48000, 2, 16));
    Bytes samples(300001, 0x11);  // odd: a pad byte follows
    Chunk(chunks, "data", samples);
    Bytes info;
    // A LIST body starts with its type, here INFO, and the inner chunks follow directly.
    Id(info, "INFO");
    Bytes title = {'L', 'a', 't', 'e', 0};
    Chunk(info, "INAM", title);
    // The list is put together by hand and gets no pad byte. It needs none: 4 bytes of type, 8 of
    // header, 5 of title and 1 of padding inside make 18, an even size.
    Bytes list;
    Id(list, "LIST");
    Le32(list, static_cast<uint32_t>(info.size()));
    list.insert(list.end(), info.begin(), info.end());
    chunks.insert(chunks.end(), list.begin(), list.end());
    const std::string path = folder.Write("after.wav", Riff("WAVE", chunks));
    for (const char* speed : {"1.000", "0.500"}) {
        SCOPED_TRACE(speed);
        Described d(path, speed);
        EXPECT_EQ(d.General("Format"), "Wave");
        // The title is found when the parser steps over 300001 sample bytes and the pad byte.
        // Without the pad it would look for the LIST id one byte too early.
        EXPECT_EQ(d.General("Title"), "Late");
        // The pad byte does not belong to the samples, so the size stays odd.
        EXPECT_EQ(d.Audio("StreamSize"), "300001");
        EXPECT_EQ(d.Audio("Format_Settings_Sign"), "Signed");
    }
}

// Wave64: the data region starts after its 24-byte header and holds samples, not chunks; the
// chunk after it (past the pad bytes) is read; huge sizes do not wrap.
TEST(WaveChunks, Wave64DataRegionAndSizes) {
    // A Wave64 id takes 16 bytes, four letters and a tail of twelve. With the 8-byte size after
    // it, a chunk header is 24 bytes long.
    auto guid = [](Bytes& b, const char* id) {
        Id(b, id);
        static const uint8_t tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
        b.insert(b.end(), tail, tail + 12);
    };
    // dataSize is what the header claims and sampleBytes what is really written. Keeping them
    // apart allows a damaged size in front of ordinary samples.
    auto make = [&](uint64_t dataSize, size_t sampleBytes) {
        Bytes body;
        guid(body, "wave");
        const Bytes fmt = PcmFormat(44100, 1, 16);
        guid(body, "fmt ");
        // Sizes in Wave64 include the 24-byte header, so the 16 bytes of format are announced as
        // 40. The same holds for the data chunk and for the file size below.
        Le64(body, 24 + fmt.size());
        body.insert(body.end(), fmt.begin(), fmt.end());
        while (body.size() % 8 != 0) body.push_back(0);
        guid(body, "data");
        Le64(body, dataSize);
        // Samples that look like chunk headers: they must not be read as such.
        for (size_t i = 0; i < sampleBytes; ++i) body.push_back("LIST"[i % 4]);
        while (body.size() % 8 != 0) body.push_back(0);
        Bytes file;
        guid(file, "riff");
        // Chunks start at multiples of 8. With 1001 sample bytes the body is 16 + 40 + 24 + 1001 =
        // 1081 bytes, padded to 1088, and the file size is 1112. The 24-byte file header does not
        // disturb this alignment.
        Le64(file, 24 + body.size());
        file.insert(file.end(), body.begin(), body.end());
        return file;
    };
    Folder folder;
    {
        Described d(folder.Write("a.w64", make(24 + 1001, 1001)));
        EXPECT_EQ(d.General("Format"), "Wave64");
        EXPECT_EQ(d.Audio("Format"), "PCM");
        EXPECT_EQ(d.Audio("Format_Settings_Endianness"), "Little");
        // The announced 1025 less the 24 bytes of header leaves 1001; the seven pad bytes are not
        // counted.
        EXPECT_EQ(d.Audio("StreamSize"), "1001");
    }
    // The first two sizes wrap past zero when rounded up to a multiple of 8 by adding 7, giving 6
    // and 3. The third is smaller than the header it should include, so 5 - 24 would wrap to a
    // huge size.
    for (uint64_t size : {~0ull, ~0ull - 3, 5ull}) {
        SCOPED_TRACE(size);
        Described d(folder.Write("b.w64", make(size, 64)));
        // Damaged sizes must not cost what was read earlier: the container and the fmt chunk come
        // before the data chunk and are still described.
        EXPECT_EQ(d.General("Format"), "Wave64");
        EXPECT_EQ(d.Audio("Format"), "PCM");
    }
}

// RF64 with a ds64 data size of all ones or past the file: the size does not wrap.
TEST(WaveChunks, Rf64HugeSizes) {
    Folder folder;
    // ~0ull - 7 becomes 0 when the eight bytes of a chunk header are added. 6000000000 does not
    // fit in 32 bits, where it would be cut to 1705032704, and it lies far past the end of this
    // small file.
    for (uint64_t size : {~0ull, ~0ull - 7, 6000000000ull}) {
        SCOPED_TRACE(size);
        Bytes chunks;
        Bytes ds64;
        // The ds64 body holds the RIFF size, the data size and the sample count as 64-bit numbers,
        // then the number of entries in a size table, which is 0 here. The first two get the same
        // tested value.
        Le64(ds64, size);
        Le64(ds64, size);
        Le64(ds64, 0);
        Le32(ds64, 0);
        Chunk(chunks, "ds64", ds64);
        Chunk(chunks, "fmt ", PcmFormat(48000, 2, 16));
        Id(chunks, "data");
        // All ones in the 32-bit field tells the reader to take the size from the ds64 chunk,
        // which therefore stands before the data. The chunk really holds 4000 bytes, or 1000
        // sample frames.
        Le32(chunks, 0xFFFFFFFF);
        chunks.insert(chunks.end(), 4000, 0);
        Bytes file;
        // The header is written by hand because Riff() writes the id "RIFF" and the true size,
        // whereas RF64 has its own id and all ones in the size field.
        Id(file, "RF64");
        Le32(file, 0xFFFFFFFF);
        Id(file, "WAVE");
        file.insert(file.end(), chunks.begin(), chunks.end());
        Described d(folder.Write("huge.wav", file));
        EXPECT_EQ(d.General("Format"), "Wave");
        EXPECT_EQ(d.General("Format_Profile"), "RF64");
        EXPECT_EQ(d.Audio("Format"), "PCM");
    }
}
