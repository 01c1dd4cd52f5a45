// A file of many streams: every stream is numbered, counted and listed once the description is
// settled, in time that grows with the streams (measured by bench/stream_count_bench).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "tests/fixtures/mk_writer.h"
#include "tests/fixtures/temp_folder.h"

using namespace LumoraLib;

TEST(ManyStreams, TwentyThousandMatroskaTracksAreAllDescribed) {
    constexpr size_t kTracks = 20000;
    QuillonFixtures::TempFolder folder("many_streams");
    const std::string path = folder.Write("tracks.mkv", QuillonFixtures::MkFileOfPcmTracks(kTracks));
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
            EXPECT_EQ(audio(pos, u"StreamKindPos"), std::to_string(pos + 1)) << pos;
            EXPECT_EQ(audio(pos, u"ID"), std::to_string(pos + 1)) << pos;
            EXPECT_EQ(audio(pos, u"Format"), "PCM") << pos;
        }
        // One item per track in the General lists, in the tracks' order.
        const std::string formats = general(u"Audio_Format_List");
        size_t items = formats.empty() ? 0 : 1;
        for (size_t at = formats.find(" / "); at != std::string::npos; at = formats.find(" / ", at + 3)) ++items;
        EXPECT_EQ(items, kTracks);
        EXPECT_EQ(formats.rfind("PCM / PCM", 0), 0u);
    }
    LibraryConfig::Instance().SetOption(u"ParseSpeed", u"1.0");
}
