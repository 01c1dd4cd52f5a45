// A QuickTime movie of many tracks: every track is described, numbered and listed, each as its
// own PCM stream (the cost is measured by bench/stream_count_bench). Values confirmed with
// ffprobe -max_streams 30000: 20000 streams, pcm_s16le, 48000 Hz, 1 channel, IDs 1 to 20000.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "tests/fixtures/mov_writer.h"
#include "tests/fixtures/temp_folder.h"

using namespace LumoraLib;

TEST(Mpeg4ManyTracks, TwentyThousandPcmTracksAreAllDescribed) {
    constexpr size_t kTracks = 20000;
    QuillonFixtures::TempFolder folder("mpeg4_many_tracks");
    const std::string path = folder.Write("tracks.mov", QuillonFixtures::MovFileOfPcmTracks(kTracks));
    for (const char* speed : {"0.5", "1.0"}) {
        SCOPED_TRACE(speed);
        LibraryConfig::Instance().SetOption(u"ParseSpeed", WideText::FromUtf8(speed));
        Lumora_Internal file;
        ASSERT_NE(file.OpenByName(WideText::FromUtf8(path)), 0u);
        ASSERT_EQ(file.CountStreamsOrFields(Stream_Audio), kTracks);
        const auto general = [&](const char16_t* name) { return file.GetFieldByName(Stream_General, 0, name).EncodeUtf8(); };
        const auto audio = [&](uint64_t pos, const char16_t* name) { return file.GetFieldByName(Stream_Audio, pos, name).EncodeUtf8(); };
        EXPECT_EQ(general(u"AudioCount"), "20000");
        for (uint64_t pos : {uint64_t(0), uint64_t(1), uint64_t(9999), uint64_t(kTracks - 1)}) {
            EXPECT_EQ(audio(pos, u"StreamCount"), "20000") << pos;
            EXPECT_EQ(audio(pos, u"StreamKindID"), std::to_string(pos)) << pos;
            EXPECT_EQ(audio(pos, u"ID"), std::to_string(pos + 1)) << pos;
            EXPECT_EQ(audio(pos, u"Format"), "PCM") << pos;
            EXPECT_EQ(audio(pos, u"CodecID"), "sowt") << pos;
            EXPECT_EQ(audio(pos, u"Format_Settings_Endianness"), "Little") << pos;
            EXPECT_EQ(audio(pos, u"Format_Settings_Sign"), "Signed") << pos;
            EXPECT_EQ(audio(pos, u"BitDepth"), "16") << pos;
            EXPECT_EQ(audio(pos, u"Channel(s)"), "1") << pos;
            EXPECT_EQ(audio(pos, u"SamplingRate"), "48000") << pos;
            EXPECT_EQ(audio(pos, u"StreamSize"), "2") << pos;
        }
        // One item per track in the General lists.
        const std::string formats = general(u"Audio_Format_List");
        size_t items = formats.empty() ? 0 : 1;
        for (size_t at = formats.find(" / "); at != std::string::npos; at = formats.find(" / ", at + 3)) ++items;
        EXPECT_EQ(items, kTracks);
    }
    LibraryConfig::Instance().SetOption(u"ParseSpeed", u"1.0");
}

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
