// A file of many streams: every stream is numbered, counted and listed once the description is
// settled, in time that grows with the streams (measured by bench/stream_count_bench).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "tests/fixtures/mk_writer.h"
#include "tests/fixtures/mov_writer.h"
#include "tests/fixtures/temp_folder.h"

using namespace LumoraLib;

namespace {

// The file of `count` PCM tracks at both speeds: every track is numbered and listed, and has
// the ID of its place and the `fields` given.
void ExpectEveryPcmTrack(const std::string& path, size_t count,
                         const std::vector<std::pair<const char16_t*, std::string>>& fields) {
    const std::string total = std::to_string(count);
    for (const char* speed : {"0.5", "1.0"}) {
        SCOPED_TRACE(speed);
        LibraryConfig::Instance().SetOption(u"ParseSpeed", WideText::FromUtf8(speed));
        Lumora_Internal file;
        ASSERT_NE(file.OpenByName(WideText::FromUtf8(path)), 0u);
        ASSERT_EQ(file.CountStreamsOrFields(Stream_Audio), count);
        const auto general = [&](const char16_t* name) { return file.GetFieldByName(Stream_General, 0, name).EncodeUtf8(); };
        const auto audio = [&](uint64_t pos, const char16_t* name) { return file.GetFieldByName(Stream_Audio, pos, name).EncodeUtf8(); };
        EXPECT_EQ(general(u"AudioCount"), total);
        for (uint64_t pos : {uint64_t(0), uint64_t(1), uint64_t(count / 2 - 1), uint64_t(count - 1)}) {
            EXPECT_EQ(audio(pos, u"StreamCount"), total) << pos;
            EXPECT_EQ(audio(pos, u"StreamKindID"), std::to_string(pos)) << pos;
            EXPECT_EQ(audio(pos, u"StreamKindPos"), std::to_string(pos + 1)) << pos;
            EXPECT_EQ(audio(pos, u"ID"), std::to_string(pos + 1)) << pos;
            EXPECT_EQ(audio(pos, u"Format"), "PCM") << pos;
            for (const auto& [name, value] : fields) EXPECT_EQ(audio(pos, name), value) << pos;
        }
        // One item per track in the General lists, in the tracks' order.
        const std::string formats = general(u"Audio_Format_List");
        size_t items = formats.empty() ? 0 : 1;
        for (size_t at = formats.find(" / "); at != std::string::npos; at = formats.find(" / ", at + 3)) ++items;
        EXPECT_EQ(items, count);
        EXPECT_EQ(formats.rfind("PCM / PCM", 0), 0u);
    }
    LibraryConfig::Instance().SetOption(u"ParseSpeed", u"1.0");
}

}  // namespace

TEST(ManyStreams, TwentyThousandMatroskaTracksAreAllDescribed) {
    QuillonFixtures::TempFolder folder("many_streams");
    const std::string path = folder.Write("tracks.mkv", QuillonFixtures::MkFileOfPcmTracks(20000));
    ExpectEveryPcmTrack(path, 20000, {});
}

// Each track its own PCM stream, though the mono tracks pair up to be looked at as one AES3
// stream. Values confirmed with ffprobe -max_streams 30000: 20000 streams, pcm_s16le, 48000 Hz,
// 1 channel, IDs 1 to 20000.
TEST(ManyStreams, TwentyThousandQuickTimeTracksAreAllDescribed) {
    QuillonFixtures::TempFolder folder("many_streams_mov");
    const std::string path = folder.Write("tracks.mov", QuillonFixtures::MovFileOfPcmTracks(20000));
    ExpectEveryPcmTrack(path, 20000,
                        {{u"CodecID", "sowt"},
                         {u"Format_Settings_Endianness", "Little"},
                         {u"Format_Settings_Sign", "Signed"},
                         {u"BitDepth", "16"},
                         {u"Channel(s)", "1"},
                         {u"SamplingRate", "48000"},
                         {u"StreamSize", "2"}});
}
