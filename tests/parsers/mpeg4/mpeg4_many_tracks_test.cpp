// A QuickTime movie of many DV tracks (many PCM tracks: tests/framework/many_streams_test), and
// what becomes of the tracks' parsers at the finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "tests/fixtures/mov_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fuzz/whole_file_fuzz.h"
#include "tests/parsers/mpeg4/mpeg4_test_support.h"

using namespace LumoraLib;

// Every DV track but the first describes itself without the frame analysis: a movie of many DV
// tracks has each one described as DV. Values confirmed with ffprobe: dvvideo, 720x576, IDs 1
// to the track count.
TEST(Mpeg4ManyTracks, TenThousandDvTracksAreAllDescribed) {
    constexpr size_t kTracks = 10000;
    QuillonFixtures::MovDesc desc;
    QuillonFixtures::MovTrackDesc track;
    track.fourCc = "dvc ";
    track.samples = {std::vector<uint8_t>(4, 0)};
    desc.tracks.assign(kTracks, track);
    QuillonFixtures::TempFolder folder("mpeg4_many_dv_tracks");
    const std::string path = folder.Write("tracks.mov", QuillonFixtures::MakeMov(desc));
    LibraryConfig::Instance().SetOption(u"ParseSpeed", u"0.5");
    Lumora_Internal file;
    ASSERT_NE(file.OpenByName(WideText::FromUtf8(path)), 0u);
    ASSERT_EQ(file.CountStreamsOrFields(Stream_Video), kTracks);
    EXPECT_EQ(file.GetFieldByName(Stream_General, 0, u"VideoCount").EncodeUtf8(), "10000");
    for (uint64_t pos : {uint64_t(0), uint64_t(1), uint64_t(kTracks - 1)}) {
        const auto video = [&](const char16_t* name) { return file.GetFieldByName(Stream_Video, pos, name).EncodeUtf8(); };
        EXPECT_EQ(video(u"ID"), std::to_string(pos + 1)) << pos;
        EXPECT_EQ(video(u"Format"), "DV") << pos;
        EXPECT_EQ(video(u"Width"), "720") << pos;
        EXPECT_EQ(video(u"Height"), "576") << pos;
    }
    LibraryConfig::Instance().SetOption(u"ParseSpeed", u"1.0");
}

namespace {

// Every row of the General and Audio streams, empty ones too, with where it stands: two
// descriptions of one file compare field for field.
std::vector<std::string> GeneralAndAudioRows(File__Analyze& parser) {
    std::vector<std::string> rows;
    for (StreamKind kind : {Stream_General, Stream_Audio}) {
        for (uint64_t pos = 0; pos < parser.CountStreamsOrFields(kind); ++pos) {
            for (uint64_t row = 0; row < parser.CountStreamsOrFields(kind, pos); ++row) {
                rows.push_back(std::to_string(kind) + " " + std::to_string(pos) + " " + std::to_string(row) + " " +
                               parser.GetFieldRef(kind, pos, row).EncodeUtf8());
            }
        }
    }
    return rows;
}

}  // namespace

// Once merged, a track's parser is of no more use to a description that is not kept: it goes
// at the finish, so that the streams of a file of many tracks do not grow on top of all the
// tracks' parsers. With "File_KeepInfo" the parsers stay, to be looked at afterwards. A channel
// parser that is let go need not be finished when it would only confirm plain PCM: the
// description is the same field for field either way, for channels decided while the samples
// were walked (long ramps), channels still undecided at the end (one short sample each), a
// last track left without a partner, and tracks whose samples are never read (the movie header
// alone): a channel parser is made when its first sample is read, or at the finish only when it
// is kept.
TEST(Mpeg4ManyTracks, TrackParsersGoAtTheFinishUnlessTheParserIsKept) {
    QuillonFixtures::MovDesc ramps;
    for (int channel = 0; channel < 3; ++channel) {
        QuillonFixtures::MovTrackDesc audio = QuillonFixtures::MonoPcmTrack(24);
        for (int frame = 0; frame < 3; ++frame) {
            std::vector<uint8_t> mono;
            for (uint32_t k = 0; k < 2000; ++k) mono.insert(mono.end(), {uint8_t(k * 97), uint8_t(k), uint8_t(channel)});
            audio.samples.push_back(mono);
        }
        ramps.tracks.push_back(audio);
    }
    const struct Case {
        const char* name;
        std::vector<uint8_t> file;
        uint64_t tracks;
        const char* streamSize;
        bool headerOnly;
    } cases[] = {
        {"short", QuillonFixtures::MovFileOfPcmTracks(6), 6, "2", false},
        {"short_odd", QuillonFixtures::MovFileOfPcmTracks(5), 5, "2", false},
        {"ramps", QuillonFixtures::MakeMov(ramps), 3, "18000", false},
        {"header_only", QuillonFixtures::MovFileOfPcmTracks(5), 5, "2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> described[2];
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(keep);
            FileConfig config;
            config.SetOption(u"File_KeepInfo", keep ? u"1" : u"0");
            File_Mpeg4 parser;
            parser.AttachStreamStore(&config, nullptr, nullptr);
            // The movie header comes first: up to the media data box's header, nothing of a
            // sample is given.
            size_t fed = c.file.size();
            if (c.headerOnly) {
                const uint8_t mdat[] = {'m', 'd', 'a', 't'};
                fed = static_cast<size_t>(std::search(c.file.begin(), c.file.end(), mdat, mdat + 4) - c.file.begin());
                ASSERT_LT(fed, c.file.size());
                fed += 4;
            }
            parser.StartInput(c.file.size());
            parser.FeedBuffer(c.file.data(), fed);
            if (c.headerOnly) {
                for (const auto& [id, track] : parser.Tracks) EXPECT_EQ(track.Parser, nullptr) << id;
            }
            parser.FinalizeInput();
            ASSERT_EQ(parser.CountStreamsOrFields(Stream_Audio), c.tracks);
            for (uint64_t pos = 0; pos < c.tracks; ++pos) {
                EXPECT_EQ(parser.GetFieldByName(Stream_Audio, pos, "ID").EncodeUtf8(), std::to_string(pos + 1));
                EXPECT_EQ(parser.GetFieldByName(Stream_Audio, pos, "Format").EncodeUtf8(), "PCM");
                EXPECT_EQ(parser.GetFieldByName(Stream_Audio, pos, "StreamSize").EncodeUtf8(), c.streamSize);
            }
            ASSERT_EQ(parser.Tracks.size(), c.tracks);
            for (const auto& [id, track] : parser.Tracks) EXPECT_EQ(track.Parser != nullptr, keep) << id;
            described[keep] = GeneralAndAudioRows(parser);
        }
        EXPECT_EQ(described[0], described[1]);
    }
}

// Once the walk has given both channels of a pair their last sample, a channel that would only
// confirm plain PCM at the finish is let go right away (a description not kept): a file of many
// mono tracks does not hold every channel parser until the end. The description is the same
// field for field as with the parsers kept, for pairs of short samples, a track without a
// partner, ramps decided during the walk, and a pair carrying a Dolby E burst (never let go), at
// both reading speeds.
TEST(Mpeg4ManyTracks, WalkedChannelsGoBeforeTheFinishAndDescribeAlike) {
    const auto monoTracks = [](bool burst) {
        // 24-bit little-endian stereo words split into two mono tracks of two samples each.
        std::vector<uint8_t> words;
        const auto put = [&words](uint32_t w) { words.insert(words.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)}); };
        if (burst) {
            for (uint32_t w : {0x96F872u, 0xA54E1Fu, 28u << 8, 0x200000u}) put(w);
        }
        for (uint32_t k = 0; words.size() < 1920 * 6; ++k) put(burst ? 0x123456 : k * 97);
        QuillonFixtures::MovDesc desc;
        for (size_t channel = 0; channel < (burst ? 2u : 3u); ++channel) {
            QuillonFixtures::MovTrackDesc audio = QuillonFixtures::MonoPcmTrack(24);
            std::vector<uint8_t> mono;
            for (size_t k = (channel % 2) * 3; k + 3 <= words.size(); k += 6) mono.insert(mono.end(), words.begin() + k, words.begin() + k + 3);
            audio.samples = {mono, mono};
            desc.tracks.push_back(audio);
        }
        return QuillonFixtures::MakeMov(desc);
    };
    // Mono 16-bit tracks of samples of these sizes: a pair whose samples are both shorter than
    // a word needs no parser for either; anything else makes them and feeds them what they
    // would have had.
    const auto shortSamples = [](const std::vector<std::vector<size_t>>& tracks, bool mediaFirst) {
        QuillonFixtures::MovDesc desc;
        desc.moovFirst = !mediaFirst;
        uint8_t value = 1;
        for (const std::vector<size_t>& sizes : tracks) {
            QuillonFixtures::MovTrackDesc audio = QuillonFixtures::MonoPcmTrack(16);
            for (size_t size : sizes) audio.samples.push_back(std::vector<uint8_t>(size, value++));
            desc.tracks.push_back(audio);
        }
        return QuillonFixtures::MakeMov(desc);
    };
    const struct Case {
        const char* name;
        std::vector<uint8_t> file;
        // Per track, let go during the walk ('1') at ParseSpeed 0.5 and 1.0: the channels whose
        // finish would be passed over anyway (a channel that ended early, as the last track
        // without a partner does, is finished as any other).
        const char* letGoQuick;
        const char* letGoFull;
    } cases[] = {
        {"short", QuillonFixtures::MovFileOfPcmTracks(7), "1111110", "1111110"},
        // The last sample ends the file, which finishes the channel it is fed to; its partner
        // is let go alone.
        {"short_even", QuillonFixtures::MovFileOfPcmTracks(6), "111110", "111110"},
        {"short_media_first", shortSamples({{2}, {2}, {1}, {1}, {2}, {2}}, true), "111111", "111111"},
        {"partner_of_two_samples", shortSamples({{2}, {2, 2}, {2}, {2}, {2}}, false), "10111", "10111"},
        {"partner_without_samples", shortSamples({{2}, {}, {2}, {2}, {1}}, false), "00110", "00110"},
        {"partner_of_a_word", shortSamples({{1}, {3}, {2}, {2}, {1}}, false), "11110", "11110"},
        {"ramps", monoTracks(false), "100", "100"},
        {"burst", monoTracks(true), "00", "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char16_t* speed : {u"0.5", u"1.0"}) {
            SCOPED_TRACE(WideText(speed).EncodeUtf8());
            LibraryConfig::Instance().SetOption(u"ParseSpeed", speed);
            std::vector<std::string> described[2];
            for (const bool keep : {false, true}) {
                FileConfig config;
                config.SetOption(u"File_KeepInfo", keep ? u"1" : u"0");
                File_Mpeg4 parser;
                parser.AttachStreamStore(&config, nullptr, nullptr);
                // Read as the file reader does, its jumps to the samples followed.
                FuzzWholeFile::FeedAsReader(parser, c.file.data(), c.file.size(), c.file.size());
                described[keep] = GeneralAndAudioRows(parser);
                std::string letGo;
                for (const auto& [id, track] : parser.Tracks) letGo += track.ChannelConfirmedPlainPcm ? '1' : '0';
                EXPECT_EQ(letGo, keep ? std::string(parser.Tracks.size(), '0') : speed[0] == u'0' ? c.letGoQuick : c.letGoFull);
            }
            EXPECT_FALSE(described[0].empty());
            EXPECT_EQ(described[0], described[1]);
        }
    }
    LibraryConfig::Instance().SetOption(u"ParseSpeed", u"1.0");
}

// A PCM sound entry, or the finish of an audio track, whose stream holds what an earlier
// track's held is given the rows that track's fills wrote, without the fills: the description
// is the same field for field, General lists included, as when every block is run. Files of
// many descriptions: FourCCs, bit depths, channel counts, sampling rates and durations mixed,
// mono pairs fed and not; ffmpeg's tracks of two codecs, two durations and some languages
// beside a video track (values confirmed with ffprobe); with and without the human-readable
// fields, at both speeds.
TEST(Mpeg4ManyTracks, AlikeTracksAreDescribedAsByTheirFills) {
    using QuillonFixtures::MovTrackDesc;
    QuillonFixtures::MovDesc mixed;
    const char* const fourCcs[] = {"sowt", "twos", "in24", "in32", "fl32", "fl64", "raw ", "lpcm", "NONE"};
    for (int i = 0; i < 40; ++i) {
        MovTrackDesc t = QuillonFixtures::MonoPcmTrack(i % 3 == 0 ? 24 : 16);
        t.fourCc = fourCcs[(i / 2) % 9];
        t.channels = i % 7 == 5 ? 2 : 1;
        t.sampleRate = t.timeScale = i % 5 == 4 ? 44100 : 48000;
        if (i % 4 != 3) t.samples = {std::vector<uint8_t>(t.sampleBits / 8 * t.channels * (1 + i % 2), uint8_t(i))};
        mixed.tracks.push_back(t);
    }
    struct Case {
        std::string name;
        std::vector<uint8_t> file;
        uint64_t replayedAtLeast;
    };
    // Tracks alike but for the size of their one sample.
    QuillonFixtures::MovDesc sizes;
    for (int i = 0; i < 8; ++i) {
        MovTrackDesc t = QuillonFixtures::MonoPcmTrack(16);
        t.samples = {std::vector<uint8_t>(2 + 2 * (i % 3), 0)};
        sizes.tracks.push_back(t);
    }
    // Replays of sound entries and of the tracks' finish.
    std::vector<Case> cases = {
        {"many", QuillonFixtures::MovFileOfPcmTracks(64), 2 * 63},
        {"mixed", QuillonFixtures::MakeMov(mixed), 15},
        {"sizes", QuillonFixtures::MakeMov(sizes), 7 + 5},
    };
    const QuillonFixtures::TempFolder folder("mpeg4_pcm_entry_replay");
    const std::string made = (folder / "ffmpeg.mov").string();
    std::string maps, codecs;
    for (int i = 0; i < 12; ++i) {
        maps += " -map " + std::to_string(i % 2);
        codecs += " -c:a:" + std::to_string(i) + (i % 3 == 2 ? " pcm_s24le" : " pcm_s16be");
    }
    if (Mpeg4Test::HaveTool("ffmpeg") && Mpeg4Test::HaveTool("ffprobe") &&
        Mpeg4Test::Ffmpeg("-f lavfi -i sine=r=48000:d=0.3 -f lavfi -i sine=r=48000:d=0.5 -f lavfi -i testsrc=d=0.4:s=64x48:r=25"
                          " -map 2 -c:v mjpeg" + maps + codecs + " -metadata:s:a:4 language=fra -metadata:s:a:7 language=deu '" +
                          made + "'")) {
        const std::vector<uint8_t> bytes = [&] {
            std::ifstream in(made, std::ios::binary);
            return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
        }();
        Mpeg4Test::Described d(made);
        ASSERT_TRUE(d.Opened);
        ASSERT_EQ(d.Count(Stream_Audio), 12u);
        // ffprobe's "tag,bits,seconds" line of each stream.
        std::string probed;
        Mpeg4Test::RunCommand("ffprobe -v quiet -show_entries stream=codec_tag_string,bits_per_sample,duration -of csv=p=0 '" +
                                  made + "'",
                              probed);
        std::istringstream lines(probed);
        std::string line;
        std::getline(lines, line);  // the video
        for (int i = 0; i < 12 && std::getline(lines, line); ++i) {
            SCOPED_TRACE(line);
            const size_t comma = line.find(','), second = line.rfind(',');
            ASSERT_NE(comma, second);
            EXPECT_EQ(d.Field(Stream_Audio, i, "CodecID"), line.substr(0, comma));
            EXPECT_EQ(d.Field(Stream_Audio, i, "BitDepth"), line.substr(comma + 1, second - comma - 1));
            EXPECT_EQ(d.Field(Stream_Audio, i, "Duration"), std::to_string(std::lround(std::stod(line.substr(second + 1)) * 1000)));
        }
        EXPECT_EQ(d.Field(Stream_Audio, 4, "Language"), "fr");
        EXPECT_EQ(d.Field(Stream_General, 0, "Audio_Format_List"), "PCM / PCM / PCM / PCM / PCM / PCM / PCM / PCM / PCM / PCM / PCM / PCM");
        cases.push_back({"ffmpeg", bytes, 8});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char16_t* human : {u"1", u"0"}) {
            for (const char16_t* speed : {u"0.5", u"1.0"}) {
                SCOPED_TRACE(WideText(human).EncodeUtf8() + " " + WideText(speed).EncodeUtf8());
                LibraryConfig::Instance().SetOption(u"ReadByHuman", human);
                LibraryConfig::Instance().SetOption(u"ParseSpeed", speed);
                std::vector<std::string> described[2];
                for (const bool replay : {false, true}) {
                    FileConfig config;
                    File_Mpeg4 parser;
                    parser.ReplayFillBlocks = replay;
                    parser.AttachStreamStore(&config, nullptr, nullptr);
                    FuzzWholeFile::FeedAsReader(parser, c.file.data(), c.file.size(), c.file.size());
                    described[replay] = GeneralAndAudioRows(parser);
                    if (replay) EXPECT_GE(parser.FillsReplayed, c.replayedAtLeast);
                    else EXPECT_EQ(parser.FillsReplayed, 0u);
                }
                EXPECT_FALSE(described[0].empty());
                EXPECT_EQ(described[0], described[1]);
            }
        }
    }
    LibraryConfig::Instance().SetOption(u"ReadByHuman", u"1");
    LibraryConfig::Instance().SetOption(u"ParseSpeed", u"1.0");
}
