// A QuickTime movie of many DV tracks (many PCM tracks: tests/framework/many_streams_test), and
// what becomes of the tracks' parsers at the finish.
#include <gtest/gtest.h>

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
// tracks' parsers. With "File_KeepInfo" the parsers stay, to be looked at afterwards.
TEST(Mpeg4ManyTracks, TrackParsersGoAtTheFinishUnlessTheParserIsKept) {
    const std::vector<uint8_t> file = QuillonFixtures::MovFileOfPcmTracks(6);
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        FileConfig config;
        config.SetOption(u"File_KeepInfo", keep ? u"1" : u"0");
        File_Mpeg4 parser;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        parser.StartInput(file.size());
        parser.FeedBuffer(file.data(), file.size());
        parser.FinalizeInput();
        ASSERT_EQ(parser.CountStreamsOrFields(Stream_Audio), 6u);
        for (uint64_t pos = 0; pos < 6; ++pos) {
            EXPECT_EQ(parser.GetFieldByName(Stream_Audio, pos, "ID").EncodeUtf8(), std::to_string(pos + 1));
            EXPECT_EQ(parser.GetFieldByName(Stream_Audio, pos, "Format").EncodeUtf8(), "PCM");
            EXPECT_EQ(parser.GetFieldByName(Stream_Audio, pos, "StreamSize").EncodeUtf8(), "2");
        }
        ASSERT_EQ(parser.Tracks.size(), 6u);
        for (const auto& [id, track] : parser.Tracks) EXPECT_EQ(track.Parser != nullptr, keep) << id;
    }
}
