// The GXF parser on files of our own writer: the map's frame count and duration, track names,
// mono tracks merged by name, time codes from the map and from time-code packets, and damaged
// input (cut files, junk, broken headers, impossible lengths and rates).
#include <gtest/gtest.h>

#include "parsers/mxf/file_gxf.h"
#include "parsers/mxf/file_gxf_timecode.h"
#include "parsers/mxf/file_umf.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/gxf_writer.h"
#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;
using namespace QuillonFixtures;

namespace {

std::vector<std::vector<uint8_t>> DvFrames(bool pal, size_t count, uint8_t channels = 1) {
    DvFrameDesc first;
    first.pal = pal;
    first.difChannels = channels;
    first.timeCode = DvTime{1, 2, 3, 4};
    std::vector<std::vector<uint8_t>> frames;
    for (const DvFrameDesc& desc : ConsecutiveDvFrames(first, count)) frames.push_back(MakeDvFrame(desc));
    return frames;
}

// A PAL DV track 0 with the given description fields, two frames of media.
GxfMaterialDesc DvMaterial(uint32_t rateCode, uint32_t fieldsPerFrame, uint32_t firstField, uint32_t lastField) {
    GxfMaterialDesc material;
    material.name = "clip";
    material.firstField = firstField;
    material.lastField = lastField;
    GxfTrackDesc video;
    video.mediaType = 14;
    video.name = "clip.M0";
    video.frameRateCode = rateCode;
    video.fieldsPerFrame = fieldsPerFrame;
    material.tracks.push_back(video);
    return material;
}

std::vector<GxfMediaDesc> DvMedia(const std::vector<std::vector<uint8_t>>& frames, uint8_t mediaType = 14) {
    std::vector<GxfMediaDesc> media;
    for (size_t k = 0; k < frames.size(); ++k) media.push_back({mediaType, 0, static_cast<uint32_t>(2 * k), frames[k]});
    return media;
}

GxfTrackDesc PcmTrack(uint8_t id, const std::string& name) {
    GxfTrackDesc audio;
    audio.mediaType = 10;
    audio.trackId = id;
    audio.name = name;
    return audio;
}

}  // namespace

TEST(GxfMap, FrameCountAndDurationFromTheFieldRange) {
    const auto frames = DvFrames(true, 2);
    struct Case {
        const char* name;
        uint32_t rateCode, fieldsPerFrame, firstField, lastField;
        const char* frameCount;  // "" when the map gives none
        const char* duration;
    };
    // Zero fields per frame, an unknown rate and a range that runs backwards give no value
    // (never a division by zero or a wrapped count).
    const Case cases[] = {
        {"0 to 599 at 25 fps, 2 fields", 6, 2, 0, 599, "300", "12000"},
        {"29.97 fps", 5, 2, 0, 59, "30", "1001"},
        {"first equals last", 6, 2, 10, 10, "", ""},
        {"no fields per frame", 6, 0, 0, 599, "", ""},
        // The duration then follows from the count and the stream's own rate.
        {"unknown rate", 9, 2, 0, 599, "300", "12000"},
        {"backwards", 6, 2, 600, 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = ParseBytes<File_Gxf>(MakeGxfFile(DvMaterial(c.rateCode, c.fieldsPerFrame, c.firstField, c.lastField),
                                                    DvMedia(frames)));
        ASSERT_TRUE(run->Accepted());
        const Description& d = run->Desc;
        EXPECT_EQ(d.General("Format"), "GXF");
        EXPECT_EQ(d.General("Title"), "clip");
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        EXPECT_EQ(d.Video("Format"), "DV");
        EXPECT_EQ(d.Video("Title"), "clip");  // ".M0" dropped
        if (*c.frameCount) EXPECT_EQ(d.Video("FrameCount"), c.frameCount);
        else EXPECT_NE(d.Video("FrameCount"), "300");
        if (*c.duration) EXPECT_EQ(d.Video("Duration"), c.duration);
        else EXPECT_NE(d.Video("Duration"), "12000");
    }
}

TEST(GxfMap, TrackNamesAndMonoTracksMergedByName) {
    const auto frames = DvFrames(true, 2);
    GxfMaterialDesc material = DvMaterial(6, 2, 0, 3);
    material.tracks[0].name = "X.M0.M0";
    material.tracks.push_back(PcmTrack(1, "X.A0"));
    material.tracks.push_back(PcmTrack(2, "X.A1"));
    const std::vector<uint8_t> file = MakeGxfFile(material, DvMedia(frames));

    auto apart = ParseBytes<File_Gxf>(file);
    EXPECT_EQ(apart->Desc.Video("Title"), "X.M0.M0");
    ASSERT_EQ(apart->Desc.TrackAudioCount(), 2u);
    EXPECT_EQ(apart->Desc.TrackAudio("Title", 0), "X.A0");
    EXPECT_EQ(apart->Desc.TrackAudio("Title", 1), "X.A1");
    for (size_t a = 0; a < 2; ++a) {
        EXPECT_EQ(apart->Desc.TrackAudio("Format", a), "PCM");
        EXPECT_EQ(apart->Desc.TrackAudio("Format_Settings_Endianness", a), "Little");
        EXPECT_EQ(apart->Desc.TrackAudio("BitDepth", a), "16");
        EXPECT_EQ(apart->Desc.TrackAudio("Channel(s)", a), "1");
        EXPECT_EQ(apart->Desc.TrackAudio("SamplingRate", a), "48000");
        EXPECT_EQ(apart->Desc.TrackAudio("ID", a), std::to_string(a + 1));
    }

    // Merged, the stream counts both tracks' defaults (the PCM tracks carry no values of
    // their own), and the second track makes no stream.
    auto merged = ParseBytes<File_Gxf>(file, {}, true);
    ASSERT_EQ(merged->Desc.TrackAudioCount(), 1u);
    EXPECT_EQ(merged->Desc.TrackAudio("Title"), "X");
    EXPECT_EQ(merged->Desc.TrackAudio("Channel(s)"), "2");
    EXPECT_EQ(merged->Desc.TrackAudio("BitRate"), "1536000");
}

TEST(GxfTimeCode, StartFromTheMapGivesEveryStreamItsDelay) {
    const auto frames = DvFrames(false, 2);
    GxfMaterialDesc material = DvMaterial(4, 2, 0, 3);
    material.tracks.push_back(PcmTrack(1, "a"));
    GxfTrackDesc tc;
    tc.mediaType = 7;
    tc.trackId = 2;
    tc.frameRateCode = 4;
    tc.fieldsPerFrame = 2;
    tc.timeCodeAtStart = std::array<uint8_t, 4>{0, 0, 0, 10};
    material.tracks.push_back(tc);
    auto run = ParseBytes<File_Gxf>(MakeGxfFile(material, DvMedia(frames, 13)));
    EXPECT_EQ(run->Desc.Video("Delay"), "36000000");
    EXPECT_EQ(run->Desc.Video("Delay_Source"), "Container");
    EXPECT_EQ(run->Desc.TrackAudio("Delay"), "36000000");
    EXPECT_EQ(run->Desc.TrackAudio("Delay_Source"), "Container");
    // The DV frames' own sound too, as a stream of the video track.
    ASSERT_EQ(run->Desc.InnerAudioCount(), 1u);
    EXPECT_EQ(run->Desc.Audio("ID"), "0-0");
    EXPECT_EQ(run->Desc.Audio("Delay"), "36000000");
    // The time-code track itself is no stream.
    EXPECT_EQ(run->Desc.Count(Stream_Video), 1u);
    EXPECT_EQ(run->Desc.TrackAudioCount(), 1u);
    EXPECT_EQ(run->Desc.Count(Stream_Text), 0u);
}

TEST(GxfTimeCode, FieldsOfTheMapTimeCodeCountAsHalfFrames) {
    // 10:00:00 and 48 fields at 25 frames per second, two fields per frame: frame 24.
    const auto frames = DvFrames(true, 2);
    GxfMaterialDesc material = DvMaterial(6, 2, 0, 3);
    GxfTrackDesc tc;
    tc.mediaType = 8;
    tc.trackId = 1;
    tc.frameRateCode = 6;
    tc.fieldsPerFrame = 2;
    tc.timeCodeAtStart = std::array<uint8_t, 4>{48, 0, 0, 10};
    material.tracks.push_back(tc);
    auto run = ParseBytes<File_Gxf>(MakeGxfFile(material, DvMedia(frames)));
    EXPECT_EQ(run->Desc.Video("Delay"), "36000960");

    // An invalid time code (bit 7 of the hours byte) gives the container no delay.
    material.tracks[1].timeCodeAtStart = std::array<uint8_t, 4>{48, 0, 0, 0x8A};
    auto invalid = ParseBytes<File_Gxf>(MakeGxfFile(material, DvMedia(frames)));
    EXPECT_NE(invalid->Desc.Video("Delay_Source"), "Container");
}

TEST(GxfTimeCode, PacketsGiveTheFirstValidTimeCode) {
    const auto frames = DvFrames(true, 2);
    GxfMaterialDesc material = DvMaterial(6, 2, 0, 3);
    GxfTrackDesc tc;
    tc.mediaType = 8;
    tc.trackId = 1;
    tc.frameRateCode = 6;
    tc.fieldsPerFrame = 2;
    tc.timeCodeAtStart = std::array<uint8_t, 4>{0, 0, 0, 10};
    material.tracks.push_back(tc);

    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        const char* delay;
    };
    std::vector<std::optional<GxfTimeCode>> codes(20);
    for (size_t k = 10; k < 20; ++k) codes[k] = GxfTimeCode{1, 2, 3, static_cast<uint8_t>(k + 2)};
    std::vector<uint8_t> cut = GxfTimeCodePayload(codes);
    cut.pop_back();
    const Case cases[] = {
        // The first ten have their validity bit clear: the first value is time code 10.
        {"valid from 10", GxfTimeCodePayload(codes), "3723480"},
        // Not 4096 bytes: passed over, the map's start stays.
        {"4095 bytes", cut, "36000000"},
        {"none valid", GxfTimeCodePayload({}), "36000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GxfMediaDesc> media = DvMedia(frames);
        media.insert(media.begin(), GxfMediaDesc{8, 1, 0, c.payload});
        auto run = ParseBytes<File_Gxf>(MakeGxfFile(material, media));
        EXPECT_EQ(run->Desc.Video("Delay"), c.delay);
    }
}

TEST(GxfTimeCode, FrameDivisorFollowsTheRate) {
    // 01:02:03:12: fields are paired above 30 per second; 29.97, 59.94 and 23.976 round.
    struct Case {
        uint32_t rateCode;
        uint64_t ms;
    };
    const Case cases[] = {{6, 3723480}, {1, 3723400}, {2, 3723400}, {5, 3723400}, {8, 3723500}, {0, 3723000}};
    const std::vector<uint8_t> payload = GxfTimeCodePayload({GxfTimeCode{1, 2, 3, 12}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rateCode);
        File_Gxf_TimeCode parser;
        FileConfig config;
        parser.FrameRateCode = c.rateCode;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        parser.StartInput(File__Base::kNone);
        parser.FeedBuffer(payload.data(), payload.size());
        EXPECT_EQ(parser.FirstTimecodeMs, c.ms);
        EXPECT_TRUE(parser.StatusBits[IsFilled]);
    }
}

TEST(GxfDamage, DescribedAsFarAsItGoes) {
    const auto frames = DvFrames(true, 4);
    GxfMaterialDesc material = DvMaterial(6, 2, 0, 7);
    material.tracks.push_back(PcmTrack(1, "a"));
    const std::vector<uint8_t> clean = MakeGxfFile(material, DvMedia(frames));
    const size_t mapSize = GxfMapPacket(material).size();
    const size_t firstMedia = mapSize + GxfFieldLocatorPacket(4).size() + GxfUmfPacket(2).size();

    auto damaged = [&](auto edit) {
        std::vector<uint8_t> bytes = clean;
        edit(bytes);
        return bytes;
    };
    auto putLength = [](std::vector<uint8_t>& b, size_t at, uint32_t length) {
        for (int k = 0; k < 4; ++k) b[at + 6 + k] = static_cast<uint8_t>(length >> (24 - 8 * k));
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
        bool tracks = true;  // the track list was read
    };
    const Case cases[] = {
        {"clean", clean, true},
        {"cut in the third frame", damaged([&](auto& b) { b.resize(firstMedia + 2 * 144032 + 50000); }), true},
        {"junk between packets", damaged([&](auto& b) {
             b.insert(b.begin() + static_cast<std::ptrdiff_t>(firstMedia + 144032), 3001, 0x00);
         }), true},
        {"broken header of frame 2", damaged([&](auto& b) { b[firstMedia + 144032 + 14] = 0; }), true},
        {"packet shorter than its header", damaged([&](auto& b) { putLength(b, firstMedia + 144032, 5); }), true},
        {"packet length past the file", damaged([&](auto& b) { putLength(b, firstMedia + 144032, 0xFFFFFFF0); }), true},
        {"zero packet length", damaged([&](auto& b) { putLength(b, firstMedia, 0); }), true},
        {"map body cut short", damaged([&](auto& b) { putLength(b, 0, 20); b.erase(b.begin() + 20, b.begin() + static_cast<std::ptrdiff_t>(mapSize)); }), true, false},
        {"only one packet", GxfMapPacket(material), false},
        {"no header at all", std::vector<uint8_t>(70000, 0x01), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::vector<size_t>& chunks : {std::vector<size_t>{}, RandomChunks(7, 70000)}) {
            auto run = ParseBytes<File_Gxf>(c.bytes, chunks);
            EXPECT_EQ(run->Accepted(), c.accepted);
            EXPECT_TRUE(run->Instance->StatusBits[IsFinished]);
            if (c.accepted && c.tracks) {
                EXPECT_EQ(run->Desc.General("Format"), "GXF");
                // The frames that are whole still reach the DV parser.
                EXPECT_EQ(run->Desc.Video("Format"), "DV");
                EXPECT_EQ(run->Desc.TrackAudioCount(), 1u);
            } else if (c.accepted) {
                EXPECT_EQ(run->Desc.Count(Stream_Video), 0u);
            }
        }
    }
}

TEST(GxfParser, DescriptionDoesNotDependOnHowTheInputIsCut) {
    const std::vector<uint8_t> file = MakeGxfDvFile(DvFrames(false, 6), 2, GxfTimeCode{0, 1, 2, 3});
    const std::string whole = ParseBytes<File_Gxf>(file)->Desc.Text();
    EXPECT_NE(whole.find("Format=DV"), std::string::npos);
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(ParseBytes<File_Gxf>(file, RandomChunks(seed, 200000))->Desc.Text(), whole);
    }
    EXPECT_EQ(ParseBytes<File_Gxf>(file, {16})->Desc.Text(), whole);
}

TEST(GxfParser, QuickParseStopsOnceEveryTrackIsFilled) {
    const std::vector<uint8_t> file = MakeGxfDvFile(DvFrames(true, 8), 2, GxfTimeCode{1, 0, 0, 0});
    auto run = ParseBytes<File_Gxf>(file, {65536}, false, 0.5f);
    ASSERT_TRUE(run->Accepted());
    EXPECT_TRUE(run->Instance->StatusBits[IsFinished]);
    EXPECT_EQ(run->Desc.Video("Format"), "DV");
    EXPECT_EQ(run->Desc.Video("FrameCount"), "8");
    EXPECT_EQ(run->Desc.Video("Delay"), "3600000");
    EXPECT_EQ(run->Desc.TrackAudioCount(), 2u);
}

TEST(GxfParser, RealCapturesKeepTheirRows) {
    TempDir dir("gxf_samples");
    for (const char* name : {"sony_good_quality.dv", "sony_head_clog.dv"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(QUILLON_CAPTURES_DIR) + "/" + name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<uint8_t> dv((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::vector<uint8_t>> frames;
        for (size_t at = 0; at + 120000 <= dv.size(); at += 120000) frames.emplace_back(dv.begin() + at, dv.begin() + at + 120000);
        ASSERT_FALSE(frames.empty());
        const std::string gxf = dir.Write(std::string(name) + ".gxf", MakeGxfDvFile(frames, 2, GxfTimeCode{0, 0, 2, 17}));
        const Description d = Describe(gxf);
        EXPECT_EQ(d.Video("Format"), "DV");
        EXPECT_EQ(d.Video("FrameCount"), std::to_string(frames.size()));
        EXPECT_EQ(d.Video("Delay"), "2567");  // 00:00:02:17 at 29.97 frames per second
#ifdef QUILLON_BINARY
        const std::vector<std::string> rows = FrameRows(QuillonRows(gxf));
        EXPECT_EQ(rows.size(), frames.size());
        EXPECT_EQ(rows, FrameRows(QuillonRows(path)));
#endif
    }
}

TEST(GxfParser, AncillaryTrackIsFedWithoutHarm) {
    // Media type 21 goes to the RIFF parser when one is registered; its packets and the DV
    // track beside it are parsed either way.
    const auto frames = DvFrames(true, 2);
    GxfMaterialDesc material = DvMaterial(6, 2, 0, 3);
    GxfTrackDesc ancillary;
    ancillary.mediaType = 21;
    ancillary.trackId = 4;
    ancillary.name = "anc";
    material.tracks.push_back(ancillary);
    std::vector<GxfMediaDesc> media = DvMedia(frames);
    std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E'};
    riff.resize(48, 0x20);
    media.push_back({21, 4, 0, riff});
    media.push_back({21, 4, 2, std::vector<uint8_t>(500, 0xFF)});
    auto run = ParseBytes<File_Gxf>(MakeGxfFile(material, media));
    EXPECT_TRUE(run->Accepted());
    EXPECT_EQ(run->Desc.Video("Format"), "DV");
    EXPECT_EQ(run->Desc.Video("FrameCount"), "2");
}

TEST(GxfUmf, WalkStaysInsideThePayload) {
    // The UMF payload of our writer's packet (after the packet header, a byte and a length).
    const std::vector<uint8_t> packet = GxfUmfPacket(3);
    const std::vector<uint8_t> payload(packet.begin() + 21, packet.end());
    auto edited = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> p = payload;
        p[at] = value;
        return p;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"whole", payload, true},
        {"track count beyond the payload", edited(11, 0x7F), true},
        {"media count beyond the payload", edited(23, 0x7F), true},
        {"media entry length 0", edited(48 + 56 + 12, 0), true},
        {"user data length 0", edited(payload.size() - 32, 0), true},
        // Shorter than its announced length: waits for the rest, which never comes.
        {"cut", std::vector<uint8_t>(payload.begin(), payload.begin() + 100), false},
        {"one byte", {0x10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File_Umf umf;
        FileConfig config;
        umf.AttachStreamStore(&config, nullptr, nullptr);
        umf.StartInput(File__Base::kNone);
        umf.FeedBuffer(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(umf.StatusBits[IsAccepted], c.accepted);
        EXPECT_EQ(umf.CountStreamsOrFields(Stream_Video, File__Base::kNone), 0u);
    }
}

// AES tracks (media types 17/18) pair up: the first of two starts a channel group that the
// second joins, and the pair is one stream carrying both names and IDs. A second channel whose
// predecessor is no first of a pair keeps a stream of its own.
TEST(GxfAudio, AesTrackPairsAreOneStream) {
    const auto frames = DvFrames(true, 2);
    // 24-bit little-endian words of a slow ramp: PCM, no burst preamble.
    std::vector<uint8_t> pcm(6 * 1600);
    for (size_t k = 0; k < pcm.size(); ++k) pcm[k] = static_cast<uint8_t>(k / 6);
    struct Case {
        const char* name;
        std::vector<uint8_t> types;  // media types of tracks 1, 2, ...
        size_t streams;
        const char* titles;  // of the first audio stream
        const char* ids;
    };
    const Case cases[] = {
        {"a pair", {18, 18}, 1, "X.A1 / X.A2", "1 / 2"},
        {"two pairs", {17, 17, 18, 18}, 2, "X.A1 / X.A2", "1 / 2"},
        {"second without a first", {9, 18}, 2, "X.A1", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GxfMaterialDesc material = DvMaterial(6, 2, 0, 3);
        std::vector<GxfMediaDesc> media = DvMedia(frames);
        for (size_t t = 0; t < c.types.size(); ++t) {
            GxfTrackDesc audio = PcmTrack(static_cast<uint8_t>(t + 1), "X.A" + std::to_string(t + 1));
            audio.mediaType = c.types[t];
            material.tracks.push_back(audio);
        }
        for (uint32_t field = 0; field < 4; field += 2) {
            for (size_t t = 0; t < c.types.size(); ++t) media.push_back({c.types[t], static_cast<uint8_t>(t + 1), field, pcm});
        }
        auto run = ParseBytes<File_Gxf>(MakeGxfFile(material, media));
        EXPECT_EQ(run->Desc.Count(Stream_Video), 1u);
        ASSERT_EQ(run->Desc.TrackAudioCount(), c.streams) << run->Desc.Text();
        EXPECT_EQ(run->Desc.TrackAudio("Title"), c.titles);
        EXPECT_EQ(run->Desc.TrackAudio("ID"), c.ids);
        EXPECT_EQ(run->Desc.TrackAudio("SamplingRate"), "48000");
        if (c.types[0] != 9) {
            EXPECT_EQ(run->Desc.TrackAudio("Format"), "PCM");
            EXPECT_EQ(run->Desc.TrackAudio("Format_Settings_Endianness"), "Little");
        }
        // Cut anywhere, the pair reads the same.
        auto cut = ParseBytes<File_Gxf>(MakeGxfFile(material, media), {997, 4096, 13});
        EXPECT_EQ(cut->Desc.Text(), run->Desc.Text());
    }

    // A Dolby E burst in 24-bit words, its two channels in the two tracks of a pair: one
    // stream of the burst's format.
    std::vector<uint8_t> stereo;
    auto put = [&stereo](uint32_t w) { stereo.insert(stereo.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)}); };
    put(0x96F872);
    put(0xA54E1F);
    put(28u << 8);
    put(0x002000);  // 8192 payload bits
    while (stereo.size() < 1920 * 6) put(0x123456);
    std::vector<uint8_t> left, right;
    for (size_t k = 0; k + 6 <= stereo.size(); k += 6) {
        left.insert(left.end(), stereo.begin() + k, stereo.begin() + k + 3);
        right.insert(right.end(), stereo.begin() + k + 3, stereo.begin() + k + 6);
    }
    GxfMaterialDesc material = DvMaterial(6, 2, 0, 3);
    std::vector<GxfMediaDesc> media = DvMedia(frames);
    for (uint8_t t = 1; t <= 2; ++t) {
        GxfTrackDesc audio = PcmTrack(t, "X.A" + std::to_string(t));
        audio.mediaType = 18;
        material.tracks.push_back(audio);
    }
    for (uint32_t field = 0; field < 4; field += 2) {
        media.push_back({18, 1, field, left});
        media.push_back({18, 2, field, right});
    }
    auto run = ParseBytes<File_Gxf>(MakeGxfFile(material, media));
    ASSERT_EQ(run->Desc.TrackAudioCount(), 1u) << run->Desc.Text();
    EXPECT_EQ(run->Desc.TrackAudio("Format"), "Dolby E");
    EXPECT_EQ(run->Desc.TrackAudio("ID"), "1 / 2");
    EXPECT_EQ(run->Desc.TrackAudio("Title"), "X.A1 / X.A2");
}
