// A QuickTime movie of many DV tracks (many PCM tracks: tests/framework/many_streams_test), and
// what becomes of the tracks' parsers at the finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "tests/fixtures/mov_writer.h"
#include "tests/fixtures/temp_folder.h"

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
            for (StreamKind kind : {Stream_General, Stream_Audio}) {
                for (uint64_t pos = 0; pos < parser.CountStreamsOrFields(kind); ++pos) {
                    for (uint64_t row = 0; row < parser.CountStreamsOrFields(kind, pos); ++row) {
                        described[keep].push_back(std::to_string(kind) + " " + std::to_string(pos) + " " +
                                                  std::to_string(row) + " " +
                                                  parser.GetFieldRef(kind, pos, row).EncodeUtf8());
                    }
                }
            }
        }
        EXPECT_EQ(described[0], described[1]);
    }
}
