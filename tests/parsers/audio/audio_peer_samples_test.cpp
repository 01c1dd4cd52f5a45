// The audio and tag samples of other projects' test suites (../shared/samples/peers: the
// mutagen, taglib, afsp and exiftool folders) as a library user gets them, against ffprobe
// and exiftool run here. Each row's values were read from the peer named in it; the test
// asks the peer again, so a row is only as good as the referee it names. Where the usual
// peer is plainly wrong (a duration counting the tags, an estimate from the bit rate) the row
// names another one, or the frames counted by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/library_config.h"
#include "engine/lumora_list.h"
#include "tests/parsers/containers/engine_description.h"

using namespace LumoraLib;
using namespace EngineDescription;
namespace fs = std::filesystem;

namespace {

enum class Referee {
    None,      // no peer gives a duration for the file (the row's fields are still checked)
    Ffprobe,   // ffprobe's format duration
    Exiftool,  // exiftool's duration (ffprobe counts the tags as audio, or estimates)
    Packets,   // ffprobe's packets, counted, times the samples of one (ffprobe's own duration is an estimate)
    Hand,      // frames counted by hand (both peers count the tags as audio)
};

struct Row {
    const char* file;
    const char* format;       // General Format; empty: not recognised (no Part covers the form)
    const char* audioFormat;  // Audio Format
    const char* rate;
    const char* channels;
    double durationMs;        // < 0: none expected
    Referee referee;
    double samplesPerPacket;  // Packets only
    double toleranceMs;
    bool streamPeer;          // ffprobe's rate and channels are right for this file
    const char* title;        // checked against exiftool's Title when set
    const char* performer;    // checked against exiftool's Artist when set
};

constexpr Referee F = Referee::Ffprobe, X = Referee::Exiftool, P = Referee::Packets, H = Referee::Hand,
                  N = Referee::None;

const Row kRows[] = {
    // mutagen
    {"mutagen/11k-1ch-2s-silence.aif", "AIFF", "PCM", "11025", "1", 2000, F, 0, 1, true, nullptr, nullptr},
    {"mutagen/8k-4ch-1s-silence.aif", "AIFF", "PCM", "8000", "4", 1000, F, 0, 1, true, nullptr, nullptr},
    {"mutagen/audacious-trailing-id32-apev2.mp3", "MPEG Audio", "MPEG Audio", "16000", "1", 1080, X, 0, 1, true, nullptr, nullptr},
    {"mutagen/silence-44-s.mp3", "MPEG Audio", "MPEG Audio", "44100", "2", 3735, X, 0, 1, true, nullptr, nullptr},
    {"mutagen/silence-44-s-v1.mp3", "MPEG Audio", "MPEG Audio", "44100", "2", 3735, X, 0, 1, true, "Silence", "piman"},
    {"mutagen/silence-44-s-mpeg2.mp3", "MPEG Audio", "MPEG Audio", "24000", "2", 3768, F, 0, 1, true, nullptr, nullptr},
    {"mutagen/lame397v9short.mp3", "MPEG Audio", "MPEG Audio", "24000", "2", 72, F, 0, 1, true, nullptr, nullptr},
    {"mutagen/lame-peak.mp3", "MPEG Audio", "MPEG Audio", "44100", "2", 104, F, 0, 1, true, nullptr, nullptr},
    {"mutagen/silence-44-s.eac3", "E-AC-3", "E-AC-3", "44100", "2", 3692, P, 1536, 10, true, nullptr, nullptr},
    {"mutagen/empty.aac", "ADTS", "AAC", "44100", "2", 3715, P, 1024, 5, true, nullptr, nullptr},
    {"mutagen/has-tags.tak", "TAK", "TAK", "44100", "2", 82, F, 0, 1, true, nullptr, nullptr},
    {"mutagen/silence-44-s.wv", "WavPack", "WavPack", "44100", "2", 3684, F, 0, 1, true, nullptr, nullptr},
    {"mutagen/mac-396.ape", "Monkey's Audio", "Monkey's Audio", "44100", "2", 3684, F, 0, 1, true, nullptr, nullptr},
    {"mutagen/empty.tta", "TTA", "TTA", "44100", "2", 3684, F, 0, 1, true, nullptr, nullptr},
    {"mutagen/variable-block.flac", "FLAC", "FLAC", "44100", "2", 261680, F, 0, 1, true, nullptr, nullptr},
    // INFO (IART "piman, jzig") and then an ID3v2 tag, whose artist stands (exiftool: the ID3 one).
    {"mutagen/silence-2s-PCM-44100-16-ID3v23.wav", "Wave", "PCM", "44100", "2", 2000, F, 0, 1, true, "Silence", "piman / jzig"},
    // A FLAC file whose stream information is damaged: no other format takes it.
    {"mutagen/106-invalid-streaminfo.flac", "", "", "", "", -1, N, 0, 0, false, nullptr, nullptr},
    {"mutagen/2822400-1ch-0s-silence.dsf", "", "", "", "", -1, N, 0, 0, false, nullptr, nullptr},
    {"mutagen/5644800-2ch-s01-silence-dst.dff", "", "", "", "", -1, N, 0, 0, false, nullptr, nullptr},
    {"mutagen/silence-2s-44100-16.ofr", "", "", "", "", -1, N, 0, 0, false, nullptr, nullptr},
    // taglib
    {"taglib/click.wv", "WavPack", "WavPack", "44100", "2", 78, F, 0, 1, true, nullptr, nullptr},
    // ffprobe reads one channel of the four (it says the mask does not match).
    {"taglib/four_channels.wv", "WavPack", "WavPack", "44100", "4", 3832, F, 0, 1, false, nullptr, nullptr},
    {"taglib/tagged.wv", "WavPack", "WavPack", "44100", "2", 3550, F, 0, 1, true, nullptr, nullptr},
    {"taglib/mac-399-tagged.ape", "Monkey's Audio", "Monkey's Audio", "44100", "2", 3550, F, 0, 1, true, nullptr, nullptr},
    // 79 frames of 1152 samples between an APE tag and an ID3v1 tag (ffprobe and exiftool
    // count tag bytes as audio).
    {"taglib/ape-id3v1.mp3", "MPEG Audio", "MPEG Audio", "44100", "2", 79 * 1152 * 1000.0 / 44100, H, 0, 1, true, "Title", nullptr},
    {"taglib/invalid-frames1.mp3", "MPEG Audio", "MPEG Audio", "44100", "2", 391, F, 0, 1, true, nullptr, nullptr},
    {"taglib/mpeg-sync-flac.flac", "FLAC", "FLAC", "44100", "2", 5067, F, 0, 1, true, nullptr, nullptr},
    {"taglib/empty-seektable.flac", "FLAC", "FLAC", "88200", "2", 217867, F, 0, 1, true, nullptr, nullptr},
    {"taglib/duplicate_id3v2.aiff", "AIFF", "PCM", "44100", "1", 67, F, 0, 1, true, nullptr, nullptr},
    {"taglib/noise.aif", "AIFF", "PCM", "44100", "1", 2, F, 0, 1, true, nullptr, nullptr},
    {"taglib/rf64.wav", "Wave", "PCM", "48000", "2", 50, F, 0, 1, true, nullptr, nullptr},
    {"taglib/uint8we.wav", "Wave", "PCM", "8000", "2", 2936, F, 0, 1, true, nullptr, nullptr},
    {"taglib/empty.wav", "Wave", "PCM", "1000", "2", 3675, F, 0, 1, true, nullptr, nullptr},
    {"taglib/empty10ms.dsf", "", "", "", "", -1, N, 0, 0, false, nullptr, nullptr},
    // afsp
    {"afsp/Porder.aif", "AIFF", "ULAW", "8000", "1", 1.125, F, 0, 1, true, nullptr, nullptr},
    {"afsp/M1F1-float32C-AFsp.aif", "AIFF", "PCM", "8000", "2", 2936.625, F, 0, 1, true, nullptr, nullptr},
    {"afsp/M1F1-float64C-AFsp.aif", "AIFF", "PCM", "8000", "2", 2936.625, F, 0, 1, true, nullptr, nullptr},
    {"afsp/M1F1-int24C-AFsp.aif", "AIFF", "PCM", "8000", "2", 2936.625, F, 0, 1, true, nullptr, nullptr},
    {"afsp/M1F1-int16-AFsp.wav", "Wave", "PCM", "8000", "2", 2936, F, 0, 1, true, nullptr, nullptr},
    {"afsp/M1F1-int32WE-AFsp.wav", "Wave", "PCM", "8000", "2", 2936, F, 0, 1, true, nullptr, nullptr},
    {"afsp/M1F1-mulaw-AFsp.au", "AU", "PCM", "8000", "2", 2936, F, 0, 1, true, nullptr, nullptr},
    {"afsp/M1F1-Alaw-AFsp.au", "AU", "PCM", "8000", "2", 2936, F, 0, 1, true, nullptr, nullptr},
    {"afsp/testR22C1Fu.au", "AU", "PCM", "22050", "1", 1016, F, 0, 1, true, nullptr, nullptr},
    {"afsp/testR22C1Fs.au", "AU", "PCM", "22050", "1", 1016, F, 0, 1, true, nullptr, nullptr},
    {"afsp/4ch.wav", "Wave", "PCM", "44100", "4", 3832, F, 0, 1, true, nullptr, nullptr},
    {"afsp/sixchan.wav", "Wave", "PCM", "22050", "6", 2360, F, 0, 1, true, nullptr, nullptr},
    {"afsp/qwave.wav", "Wave", "PCM", "22050", "4", 1985, F, 0, 1, true, nullptr, nullptr},
    {"afsp/traveling.wav", "Wave", "ADPCM", "22050", "1", 4690, F, 0, 1, true, nullptr, nullptr},
    {"afsp/addf8-Alaw-GW.wav", "Wave", "ADPCM", "8000", "1", 2976, F, 0, 1, true, nullptr, nullptr},
    {"afsp/sine24.flac", "FLAC", "FLAC", "44100", "2", 5000, F, 0, 1, true, nullptr, nullptr},
    // NIST SPHERE (named .wav and .nist), IRCAM, CAF and VOC: no Part covers them.
    {"afsp/ex1_01.wav", "", "", "", "", -1, N, 0, 0, false, nullptr, nullptr},
    {"afsp/ex5_p.wav", "", "", "", "", -1, N, 0, 0, false, nullptr, nullptr},
    {"afsp/testR22C1Fs.nist", "", "", "", "", -1, N, 0, 0, false, nullptr, nullptr},
    {"afsp/addf8-sun-be.sf", "", "", "", "", -1, N, 0, 0, false, nullptr, nullptr},
    {"afsp/sine24-4channel.caf", "", "", "", "", -1, N, 0, 0, false, nullptr, nullptr},
    {"afsp/zero-channels.voc", "", "", "", "", -1, N, 0, 0, false, nullptr, nullptr},
    // exiftool
    {"exiftool/AAC.aac", "ADTS", "AAC", "44100", "2", 23, P, 1024, 1, true, nullptr, nullptr},
    {"exiftool/AIFF.aif", "AIFF", "PCM", "22050", "1", 524, F, 0, 1, true, nullptr, "the artist"},
    {"exiftool/APE.mpc", "Musepack SV7", "Musepack SV7", "44100", "2", 2664, F, 0, 1, true, nullptr, nullptr},
    {"exiftool/FLAC.flac", "FLAC", "FLAC", "8000", "2", -1, N, 0, 0, true, "ExifTool test", nullptr},
    // Musepack SV8 alone and behind an ID3v2 tag (ffprobe gives these no duration).
    {"filetype/fixture-sv8.mpc", "Musepack SV8", "Musepack SV8", "48000", "2", -1, N, 0, 0, true, nullptr, nullptr},
    {"lofty/files/assets/minimal/mpc_sv8.mpc", "Musepack SV8", "Musepack SV8", "48000", "2", -1, N, 0, 0, true, nullptr,
     "Baz artist"},
    {"lofty/files/assets/minimal/mpc_sv7.mpc", "Musepack SV7", "Musepack SV7", "48000", "2", -1, N, 0, 0, true, nullptr,
     "Baz artist"},
    // filetype: an AMR storage file of 42 frames of one mode (ffprobe's duration is an estimate).
    {"filetype/fixture.amr", "AMR", "AMR", "8000", "1", 840, P, 160, 1, true, nullptr, nullptr},
};

std::string Describe(const std::string& path, StreamKind kind, const char* name) {
    LumoraListHandle handle;
    handle.SetOption(WideText(u"ParseSpeed"), WideText(u"1.000"));
    handle.List->OpenNames(WideText::FromUtf8(path));
    return handle.GetFieldOfFile(0, kind, 0, WideText::FromUtf8(name)).EncodeUtf8();
}

double Seconds(const std::string& text) {
    return text.empty() || text == "N/A" ? std::nan("") : std::atof(text.c_str());
}

}  // namespace

TEST(AudioPeerSamples, FieldsAgreeWithThePeers) {
    const fs::path peers = fs::path(QUILLON_SAMPLES_DIR) / "peers";
    if (!fs::exists(peers / "mutagen")) GTEST_SKIP() << "the peer samples are not there";
    if (!HaveTool("ffprobe") || !HaveTool("exiftool")) GTEST_SKIP() << "ffprobe or exiftool not installed";
    LibraryConfig::Instance().EnsureDefaults();
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.file);
        const std::string path = (peers / r.file).string();
        if (!fs::exists(path)) continue;
        const std::string quoted = "'" + path + "'";
        EXPECT_EQ(Describe(path, Stream_General, "Format"), r.format);
        if (r.format[0] == 0) {
            EXPECT_EQ(Describe(path, Stream_Audio, "Format"), "");
            continue;
        }
        EXPECT_EQ(Describe(path, Stream_Audio, "Format"), r.audioFormat);
        EXPECT_EQ(Describe(path, Stream_Audio, "SamplingRate"), r.rate);
        EXPECT_EQ(Describe(path, Stream_Audio, "Channel(s)"), r.channels);
        if (r.streamPeer) {
            EXPECT_EQ(Shell("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels -of "
                            "default=nw=1:nk=1 " + quoted + " 2>/dev/null"),
                      std::string(r.rate) + "\n" + r.channels);
        }
        if (r.durationMs >= 0) {
            EXPECT_NEAR(std::atof(Describe(path, Stream_General, "Duration").c_str()), r.durationMs, r.toleranceMs);
            EXPECT_NEAR(std::atof(Describe(path, Stream_Audio, "Duration").c_str()), r.durationMs, r.toleranceMs + 1);
            double peer = r.durationMs;
            switch (r.referee) {
                case Referee::Ffprobe:
                    peer = Seconds(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted +
                                         " 2>/dev/null")) * 1000;
                    break;
                case Referee::Exiftool:
                    peer = Seconds(Shell("exiftool -s3 -n -Duration " + quoted + " 2>/dev/null")) * 1000;
                    break;
                case Referee::Packets:
                    peer = Seconds(Shell("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                                         "stream=nb_read_packets -of csv=p=0 " + quoted + " 2>/dev/null")) *
                           r.samplesPerPacket * 1000 / std::atof(r.rate);
                    break;
                case Referee::Hand:
                case Referee::None: break;
            }
            EXPECT_NEAR(peer, r.durationMs, r.toleranceMs) << "the referee moved";
        }
        if (r.title != nullptr) {
            EXPECT_EQ(Describe(path, Stream_General, "Title"), r.title);
            EXPECT_EQ(Shell("exiftool -s3 -Title " + quoted + " 2>/dev/null"), r.title);
        }
        if (r.performer != nullptr) {
            EXPECT_EQ(Describe(path, Stream_General, "Performer"), r.performer);
            EXPECT_EQ(Shell("exiftool -s3 -Artist " + quoted + " 2>/dev/null"), r.performer);
        }
    }
}

// The AU files: the bit depth of each encoding against ffprobe's bits per sample, and the law
// of the G.711 ones (ffprobe: pcm_mulaw, pcm_alaw).
TEST(AudioPeerSamples, AuBitDepthAndLaw) {
    const fs::path peers = fs::path(QUILLON_SAMPLES_DIR) / "peers";
    if (!fs::exists(peers / "afsp")) GTEST_SKIP() << "the peer samples are not there";
    if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
    LibraryConfig::Instance().EnsureDefaults();
    const struct {
        const char* file;
        const char* bitDepth;
        const char* law;
        const char* probeCodec;
    } rows[] = {
        {"afsp/M1F1-int8-AFsp.au", "8", "", "pcm_s8"},
        {"afsp/testR22C1Fs.au", "16", "", "pcm_s16be"},
        {"afsp/M1F1-int24-AFsp.au", "24", "", "pcm_s24be"},
        {"afsp/M1F1-float32-AFsp.au", "32", "", "pcm_f32be"},
        {"afsp/M1F1-float64-AFsp.au", "64", "", "pcm_f64be"},
        {"afsp/M1F1-mulaw-AFsp.au", "8", "U-Law", "pcm_mulaw"},
        {"afsp/testR22C1Fu.au", "8", "U-Law", "pcm_mulaw"},
        {"afsp/M1F1-Alaw-AFsp.au", "8", "A-Law", "pcm_alaw"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string path = (peers / r.file).string();
        if (!fs::exists(path)) continue;
        EXPECT_EQ(Describe(path, Stream_Audio, "BitDepth"), r.bitDepth);
        EXPECT_EQ(Describe(path, Stream_Audio, "Format_Settings_Law"), r.law);
        EXPECT_EQ(Shell("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,bits_per_sample -of "
                        "default=nw=1:nk=1 '" + path + "' 2>/dev/null"),
                  std::string(r.probeCodec) + "\n" + r.bitDepth);
    }
}

// Tracker modules: the song name of the header is the Title (ffprobe's, read by libopenmpt).
// A module whose signature was wiped (stripped.xm) is no module any more.
TEST(AudioPeerSamples, TrackerModuleTitles) {
    const fs::path peers = fs::path(QUILLON_SAMPLES_DIR) / "peers";
    if (!fs::exists(peers / "taglib")) GTEST_SKIP() << "the peer samples are not there";
    if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
    LibraryConfig::Instance().EnsureDefaults();
    const struct {
        const char* file;
        const char* format;
        const char* title;
    } rows[] = {
        {"taglib/test.xm", "Extended Module", "title of song"},
        {"taglib/test.it", "Impulse Tracker", "test song name"},
        {"taglib/changed.s3m", "Scream Tracker 3", "changed title"},
        {"taglib/stripped.xm", "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string path = (peers / r.file).string();
        if (!fs::exists(path)) continue;
        EXPECT_EQ(Describe(path, Stream_General, "Format"), r.format);
        EXPECT_EQ(Describe(path, Stream_General, "Title"), r.title);
        if (r.title[0] != 0) {
            EXPECT_EQ(Shell("ffprobe -v error -show_entries format_tags=title -of csv=p=0 '" + path + "' 2>/dev/null"),
                      r.title);
        }
    }
}
