// A QuickTime movie of many DV tracks (many PCM tracks: tests/framework/many_streams_test).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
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
