// RIFF-CDXA (Video CD tracks kept as raw Mode 2 sectors): the user data of the sectors reaches
// a nested analysis, whose jumps land on the byte they want, and whose streams become the
// file's. The MPEG program stream of a real Video CD comes from ffmpeg; streams whose parsers
// exist here (WAVE, AVI with DV) check the mapping of offsets and the sector layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "engine/lumora_list.h"
#include "parsers/containers/file_cdxa.h"
#include "tests/fixtures/avi_writer.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/riff_forms_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/containers/engine_description.h"

using namespace LumoraLib;
using namespace EngineDescription;
using namespace QuillonFixtures;

namespace {

struct Folder : TempFolder {
    Folder() : TempFolder("cdxa") {}
};


Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PCM WAVE file whose samples are far longer than one read of the nested analysis, with a
// LIST INFO title after them: the title is found only when the jump over the samples lands
// where the WAVE parser wanted it.
Bytes WaveWithTitleAfterSamples(size_t sampleBytes, const std::string& title) {
    Bytes fmt;
    PutLe16(fmt, 1);
    PutLe16(fmt, 2);
    PutLe32(fmt, 48000);
    PutLe32(fmt, 48000 * 4);
    PutLe16(fmt, 4);
    PutLe16(fmt, 16);
    Bytes samples(sampleBytes);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    Bytes text(title.begin(), title.end());
    text.push_back(0);
    Bytes body;
    PutFourCc(body, "WAVE");
    AppendBytes(body, RiffChunk("fmt ", fmt));
    AppendBytes(body, RiffChunk("data", samples));
    AppendBytes(body, RiffList("INFO", RiffChunk("INAM", text)));
    return RiffChunk("RIFF", body);
}

}  // namespace

TEST(Cdxa, OffsetsOfTheUserDataFrame) {
    File_Cdxa cdxa;
    // The first sector follows the 44-byte header; 24 bytes of each sector come before its
    // user data and 4 after it.
    EXPECT_EQ(cdxa.InnerToOuterOffset(0), 44u + 24);
    EXPECT_EQ(cdxa.InnerToOuterOffset(2323), 44u + 24 + 2323);
    EXPECT_EQ(cdxa.InnerToOuterOffset(2324), 44u + 2352 + 24);
    EXPECT_EQ(cdxa.InnerToOuterOffset(10 * 2324 + 5), 44u + 10 * 2352 + 24 + 5);
    for (uint64_t inner : {0ull, 1ull, 2323ull, 2324ull, 999999ull}) EXPECT_EQ(cdxa.OuterToInnerOffset(cdxa.InnerToOuterOffset(inner)), inner);
    EXPECT_EQ(cdxa.OuterToInnerOffset(44 + 2352 + 3), 2324u);  // inside a sector header
    EXPECT_EQ(cdxa.OuterToInnerOffset(0), 0u);
}

// The WAVE parser jumps over its samples to the chunks after them: in the CDXA file that
// place is 28 bytes further per sector than in the user data. With full sectors and with a
// shorter last sector (passed whole, its error-detection area included).
TEST(Cdxa, JumpsOfTheInnerParserLandOnTheirByte) {
    Folder folder;
    const Bytes wave = WaveWithTitleAfterSamples(400000, "Far title");
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "shorter last sector" : "full sectors");
        const Bytes file = CdxaFile(wave, cut);
        ASSERT_EQ(cut, file.size() % 2352 != 44);
        const std::string path = folder.Write(cut ? "cut.dat" : "full.dat", file);
        Described d(path);
        EXPECT_EQ(d.General("Format"), "CDXA/Wave");
        EXPECT_EQ(d.General("Title"), "Far title");
        EXPECT_EQ(d.General("FileSize"), std::to_string(file.size()));
        EXPECT_EQ(d.Audio("Format"), "PCM");
        EXPECT_EQ(d.Audio("StreamSize"), "400000");
        EXPECT_EQ(d.Audio("SamplingRate"), "48000");
        EXPECT_EQ(d.Audio("Channel(s)"), "2");
    }
    if (HaveTool("ffprobe")) {
        // The same stream read by ffprobe on its own.
        const std::string raw = folder.Write("raw.wav", wave);
        Described d(folder.Write("again.dat", CdxaFile(wave)));
        const std::string probe = Shell("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels "
                                        "-of default=nw=1:nk=1 '" + raw + "' 2>/dev/null");
        EXPECT_EQ(probe, d.Audio("SamplingRate") + "\n" + d.Audio("Channel(s)"));
        const double seconds = std::stod(Shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" +
                                               raw + "' 2>/dev/null"));
        EXPECT_EQ(d.Audio("Duration"), std::to_string(static_cast<int>(seconds * 1000)));
    }
}

// A long stream: at ParseSpeed below 1 the wrapper also jumps towards the end once the inner
// parser has its description; the chunks after the samples are found either way.
TEST(Cdxa, LongStreamAtEachParseSpeed) {
    Folder folder;
    const std::string path = folder.Write("long.dat", CdxaFile(WaveWithTitleAfterSamples(6000000, "Long")));
    for (const char* speed : {"1.000", "0.500"}) {
        SCOPED_TRACE(speed);
        Described d(path, speed);
        EXPECT_EQ(d.General("Format"), "CDXA/Wave");
        EXPECT_EQ(d.General("Title"), "Long");
        EXPECT_EQ(d.Audio("StreamSize"), "6000000");
    }
}

// DV in AVI inside CDXA: the AVI parser reads its index after the movi list, then comes back
// to it; every frame reaches the DV parser.
TEST(Cdxa, BackwardJumpsOfAnAviInside) {
    Folder folder;
    DvFrameDesc first;
    first.pal = true;
    AviDvDesc desc;
    for (const DvFrameDesc& f : ConsecutiveDvFrames(first, 12)) desc.frames.push_back(MakeDvFrame(f));
    Described d(folder.Write("dv.dat", CdxaFile(MakeDvAvi(desc))));
    EXPECT_EQ(d.General("Format"), "CDXA/AVI");
    EXPECT_EQ(d.Video("Format"), "DV");
    EXPECT_EQ(d.Video("FrameCount"), "12");
    EXPECT_EQ(d.Video("Duration"), "480");
}

// What is not RIFF-CDXA, and what CDXA gives of a stream no parser here describes.
TEST(Cdxa, HeaderChecksAndUnknownInnerStream) {
    Folder folder;
    const Bytes wave = WaveWithTitleAfterSamples(20000, "t");
    Bytes wrongSize = CdxaFile(wave);
    wrongSize[4] ^= 0x02;  // the RIFF size no longer equals the data size + 36
    Bytes wrongForm = CdxaFile(wave);
    wrongForm[27] = 'Y';  // "XY" instead of "XA"
    for (const Bytes& file : {wrongSize, wrongForm}) {
        Described d(folder.Write("not.dat", file));
        EXPECT_NE(d.General("Format").rfind("CDXA", 0), 0u);
    }
    Described zeros(folder.Write("zeros.dat", CdxaFile(Bytes(40000, 0))));
    EXPECT_EQ(zeros.General("Format"), "CDXA");
    EXPECT_EQ(zeros.General("FileSize"), std::to_string(44 + 18 * 2352));
}

// A Video CD track as ffmpeg writes it, laid out in sectors: the program stream it holds is
// described by the MPEG program stream parser.
TEST(Cdxa, VideoCdTrackFromFfmpeg) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    Folder folder;
    const std::string mpg = folder.Path("track.mpg");
    const std::string make = "ffmpeg -v quiet -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=r=44100 "
                             "-t 2 -target pal-vcd '" + mpg + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const Bytes stream = ReadFile(mpg);
    ASSERT_GT(stream.size(), 3u * 2324);
    const Bytes file = CdxaFile(stream);
    Described d(folder.Write("avseq01.dat", file));
    const std::string format = d.General("Format");
    ASSERT_EQ(format.rfind("CDXA", 0), 0u) << format;
    EXPECT_EQ(d.General("FileSize"), std::to_string(file.size()));
    EXPECT_EQ(format, "CDXA/MPEG-PS");
    // The inner streams, as ffprobe sees them in the program stream itself.
    const std::string width = Shell("ffprobe -v error -select_streams v:0 -show_entries stream=width -of "
                                    "default=nw=1:nk=1 '" + mpg + "' 2>/dev/null");
    const std::string rate = Shell("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of "
                                   "default=nw=1:nk=1 '" + mpg + "' 2>/dev/null");
    EXPECT_EQ(d.Video("Width"), width);
    EXPECT_EQ(d.Audio("SamplingRate"), rate);
    // ffprobe reads the sectors' program stream from the CDXA file itself.
    const std::string streams = Shell("ffprobe -v error -show_entries format=nb_streams -of default=nw=1:nk=1 '" +
                                      folder.Path("avseq01.dat") + "' 2>/dev/null");
    const std::string videos = d.General("VideoCount"), audios = d.General("AudioCount");
    EXPECT_EQ(std::to_string((videos.empty() ? 0 : std::stoi(videos)) + (audios.empty() ? 0 : std::stoi(audios))), streams);
}

// The nested analysis runs under the file's own lock: an analysis on a worker thread, asked
// for its fields all the while, gives what a run on the caller's thread gives.
TEST(Cdxa, WorkerThreadAndQueriesMeanwhile) {
    Folder folder;
    const std::string path = folder.Write("worker.dat", CdxaFile(WaveWithTitleAfterSamples(400000, "Worker")));
    LibraryConfig::Instance().EnsureDefaults();
    Lumora_Internal file;
    file.SetOption(u"thread", u"1");
    file.OpenByName(WideText::FromUtf8(path));
    uint64_t queries = 0;
    while (!file.WaitUntilWorkEnded(std::chrono::milliseconds(0))) {
        file.GetFieldByName(Stream_General, 0, u"Format");
        file.CountStreamsOrFields(Stream_Audio);
        file.GetProgress();
        ++queries;
    }
    ASSERT_TRUE(file.WaitUntilWorkEnded(std::chrono::milliseconds(60000)));
    EXPECT_EQ(file.GetFieldByName(Stream_General, 0, u"Format").EncodeUtf8(), "CDXA/Wave");
    EXPECT_EQ(file.GetFieldByName(Stream_General, 0, u"Title").EncodeUtf8(), "Worker");
    EXPECT_EQ(file.GetFieldByName(Stream_Audio, 0, u"StreamSize").EncodeUtf8(), "400000");
}
