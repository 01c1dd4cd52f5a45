// The Matroska parser on files of our own EBML writer: the EBML layer (DocType, padding, Void,
// long identifier forms, unknown sizes), track entries and codec private data, every lacing
// and the header stripping of frames, the faults of damaged files, segment information, tags,
// chapters, attachments and the finishing (delays, frame rates from block times).
#include "tests/parsers/containers/mk_test_support.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "engine/file_config.h"
#include "parsers/audio/file_mpega.h"
#include "parsers/containers/file_mk.h"
#include "tests/fixtures/piece_feed.h"

using namespace MkTest;

namespace {

Bytes Segment(const Bytes& body, bool unknownSize = false) {
    return unknownSize ? EbmlUnknownSize(MkId::Segment, body) : Ebml(MkId::Segment, body, 8);
}

Bytes Info(double duration = 0, uint64_t scale = 1000000, const Bytes& more = {}) {
    Bytes body = EbmlUInt(MkId::TimecodeScale, scale);
    if (duration != 0) AppendBytes(body, EbmlFloat(MkId::Duration, duration));
    AppendBytes(body, more);
    return Ebml(MkId::Info, body);
}

// A DV track as ffmpeg writes one: the compatibility codec identifier and a bitmap header.
Bytes DvTrack(uint64_t number, const Bytes& more = {}) {
    return Ebml(MkId::TrackEntry, Cat({EbmlUInt(MkId::TrackNumber, number), EbmlUInt(MkId::TrackUID, 100 + number),
                                       EbmlUInt(MkId::TrackType, 1), EbmlText(MkId::CodecID, "V_MS/VFW/FOURCC"),
                                       Ebml(MkId::CodecPrivate, BitmapInfoHeader(720, 480, 24, "dvsd")), more}));
}

Bytes Track(uint64_t number, uint64_t type, const std::string& codec, const Bytes& more = {}) {
    return Ebml(MkId::TrackEntry, Cat({EbmlUInt(MkId::TrackNumber, number), EbmlUInt(MkId::TrackUID, 100 + number),
                                       EbmlUInt(MkId::TrackType, type), EbmlText(MkId::CodecID, codec), more}));
}

Bytes File(const Bytes& tracks, const Bytes& clusters, const Bytes& info = Info(), bool unknownSegment = false) {
    return Cat({MkEbmlHeader(), Segment(Cat({info, Ebml(MkId::Tracks, tracks), clusters}), unknownSegment)});
}

// Frames in clusters of `perCluster` blocks (SimpleBlocks, or Blocks in BlockGroups), each block
// holding `perBlock` frames with the lacing asked for; times advance by 33 units per frame.
Bytes DvClusters(const std::vector<Bytes>& frames, MkLacing lacing, size_t perBlock, size_t perCluster = 4,
                 bool unknownSize = false, bool blockGroups = false) {
    Bytes out;
    size_t i = 0;
    while (i < frames.size()) {
        const uint64_t clusterTime = i * 33;
        Bytes blocks;
        for (size_t b = 0; b < perCluster && i < frames.size(); ++b) {
            std::vector<Bytes> laced;
            const int16_t time = static_cast<int16_t>(i * 33 - clusterTime);
            for (size_t f = 0; f < perBlock && i < frames.size(); ++f) laced.push_back(frames[i++]);
            AppendBytes(blocks, blockGroups ? MkBlockGroup(1, time, laced, lacing) : MkSimpleBlock(1, time, laced, lacing));
        }
        AppendBytes(out, MkCluster(clusterTime, blocks, unknownSize));
    }
    return out;
}

}  // namespace

// ---- The EBML layer ----

TEST(MkEbml, DocTypeDecidesAcceptance) {
    struct Case {
        const char* docType;
        const char* format;  // empty: not a Matroska file
    };
    const Case cases[] = {{"matroska", "Matroska"}, {"webm", "WebM"}, {"Matroska", ""}, {"webmx", ""}, {"mkv", ""}};
    Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.docType);
        const Bytes file = Cat({MkEbmlHeader(c.docType), Segment(Cat({Info(), Ebml(MkId::Tracks, Track(1, 2, "A_PCM/INT/LIT"))}))});
        Described d(folder.Write("doctype.mkv", file));
        if (*c.format != 0) {
            EXPECT_EQ(d.General("Format"), c.format);
            EXPECT_EQ(d.Count(Stream_Audio), 1u);
            EXPECT_EQ(d.General("Format_Version"), "Version 4 / Version 2");
        } else {
            EXPECT_NE(d.General("Format"), "Matroska");
            EXPECT_EQ(d.Count(Stream_Audio), 0u);
        }
    }
}

// Zero padding, Void and CRC-32 elements, an identifier in a longer form than needed and an
// element of unknown size are all passed over or read as the same element.
TEST(MkEbml, PaddingVoidLongIdsAndUnknownSizes) {
    const std::vector<Bytes> frames = DvFrames(6);
    Bytes clusters;
    Bytes blocks = Cat({Ebml(MkId::Void, Bytes(5, 0)), Ebml(0xBF, Bytes(4, 0x12))});
    for (size_t i = 0; i < 3; ++i) AppendBytes(blocks, MkSimpleBlock(1, static_cast<int16_t>(i * 33), {frames[i]}));
    // SimpleBlock as the two bytes 40 A3 would be another element: 0x4023 is its long form.
    for (size_t i = 3; i < 6; ++i) {
        Bytes block = MkSimpleBlock(1, static_cast<int16_t>(i * 33), {frames[i]});
        block[0] = 0x23;
        block.insert(block.begin(), 0x40);
        AppendBytes(blocks, block);
    }
    AppendBytes(clusters, MkCluster(0, blocks));
    const Bytes tracks = Cat({DvTrack(1), Ebml(MkId::Void, Bytes(20, 0))});
    const Bytes body = Cat({Info(), Bytes(37, 0), Ebml(MkId::Tracks, tracks), Bytes(3, 0), clusters});
    Folder folder;
    for (bool unknown : {false, true}) {
        SCOPED_TRACE(unknown ? "segment of unknown size" : "segment of known size");
        Described d(folder.Write("padding.mkv", Cat({MkEbmlHeader(), Segment(body, unknown)})));
        EXPECT_EQ(d.Video("Format"), "DV");
        EXPECT_EQ(d.frames, 6u);
    }
}

// ---- Blocks and lacing ----

TEST(MkBlocks, EveryLacingFeedsEveryFrame) {
    const std::vector<Bytes> frames = DvFrames(12);
    Folder folder;
    const std::string raw = folder.Write("raw.dv", Concat(frames));
    // Header stripping: the bytes all frames begin with are stored once, in the track.
    const Bytes prefix(frames[0].begin(), frames[0].begin() + 3);
    std::vector<Bytes> stripped;
    for (const Bytes& f : frames) {
        ASSERT_TRUE(std::equal(prefix.begin(), prefix.end(), f.begin()));
        stripped.emplace_back(f.begin() + 3, f.end());
    }
    const Bytes stripping = Ebml(MkId::ContentEncodings, Ebml(MkId::ContentEncoding, Ebml(MkId::ContentCompression,
        Cat({EbmlUInt(MkId::ContentCompAlgo, 3), Ebml(MkId::ContentCompSettings, prefix)}))));
    const Bytes zlib = Ebml(MkId::ContentEncodings, Ebml(MkId::ContentEncoding, Ebml(MkId::ContentCompression, {})));
    struct Case {
        const char* what;
        Bytes file;
        uint64_t frames;
        const char* muxingMode;
        bool timed = false;  // the segment has a duration: the count of frames fed is FrameCount
    };
    const Bytes timed = Info(12 * 33);
    const Case cases[] = {
        {"no lacing", File(DvTrack(1), DvClusters(frames, MkLacing::None, 1)), 12, ""},
        {"Xiph lacing", File(DvTrack(1), DvClusters(frames, MkLacing::Xiph, 3)), 12, ""},
        {"fixed-size lacing", File(DvTrack(1), DvClusters(frames, MkLacing::Fixed, 3)), 12, ""},
        {"EBML lacing", File(DvTrack(1), DvClusters(frames, MkLacing::Ebml, 3)), 12, ""},
        // Blocks many reads long: each frame cut by the end of a read is fed in pieces.
        {"Xiph lacing, long blocks", File(DvTrack(1), DvClusters(frames, MkLacing::Xiph, 7, 1), timed), 12, "", true},
        {"EBML lacing, long blocks", File(DvTrack(1), DvClusters(frames, MkLacing::Ebml, 5, 2), timed), 12, "", true},
        // The lacing of a long block cut by the end of the first read: read again once here.
        {"Xiph lacing cut by a read", File(DvTrack(1), MkCluster(0, Cat({Ebml(MkId::Void, Bytes(62000, 0)),
                                                                    MkSimpleBlock(1, 0, frames, MkLacing::Xiph)})), timed), 12, "", true},
        {"BlockGroups", File(DvTrack(1), DvClusters(frames, MkLacing::None, 1, 4, false, true), timed), 12, "", true},
        {"BlockGroups, Xiph lacing", File(DvTrack(1), DvClusters(frames, MkLacing::Xiph, 3, 4, false, true), timed), 12, "", true},
        {"BlockGroups, fixed-size lacing", File(DvTrack(1), DvClusters(frames, MkLacing::Fixed, 4, 2, false, true), timed), 12, "", true},
        {"BlockGroups, EBML lacing", File(DvTrack(1), DvClusters(frames, MkLacing::Ebml, 6, 1, false, true), timed), 12, "", true},
        {"header stripping", File(DvTrack(1, stripping), DvClusters(stripped, MkLacing::Xiph, 2)), 12, "Header stripping"},
        {"zlib: no frame is fed", File(DvTrack(1, zlib), DvClusters(frames, MkLacing::None, 1)), 0, "zlib"},
        {"clusters of unknown size", File(DvTrack(1), DvClusters(frames, MkLacing::None, 1, 3, true)), 12, ""},
        {"all of unknown size", File(DvTrack(1), DvClusters(frames, MkLacing::None, 1, 3, true), Info(), true), 12, ""},
    };
#ifdef QUILLON_BINARY
    const std::string rawRows = Rows(raw);
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.Write("laced.mkv", c.file);
        Described d(path);
        EXPECT_EQ(d.frames, c.frames);
        EXPECT_EQ(d.Video("MuxingMode"), c.muxingMode);
        EXPECT_EQ(d.Video("Delay"), "0");
        EXPECT_EQ(d.Video("Width"), "720");
        if (c.timed) {
            EXPECT_EQ(d.Video("FrameCount"), "12");
        }
#ifdef QUILLON_BINARY
        if (c.frames != 0) {
            EXPECT_EQ(Rows(path), rawRows);
        }
#endif
    }
}

// Lace sizes larger than the block, blocks of tracks nobody declared, a block before its
// cluster's time, a frame larger than the rest of its block: read without harm.
TEST(MkBlocks, DamagedBlocks) {
    const std::vector<Bytes> frames = DvFrames(4);
    Folder folder;
    {
        SCOPED_TRACE("Xiph sizes beyond the data");
        Bytes bad = MkSimpleBlock(1, 66, {frames[2], frames[3]}, MkLacing::Xiph);
        // The size bytes say 255 * 600: far more than the block holds.
        Bytes payload = {0x81, 0x00, 0x42, 0x82, 0x01};
        payload.insert(payload.end(), 600, 255);
        payload.push_back(3);
        AppendBytes(payload, Bytes(100, 0));
        const Bytes clusters = MkCluster(0, Cat({MkSimpleBlock(1, 0, {frames[0]}), MkSimpleBlock(1, 33, {frames[1]}),
                                                 Ebml(0xA3, payload), bad}));
        Described d(folder.Write("xiph.mkv", File(DvTrack(1), clusters)));
        EXPECT_EQ(d.Video("Format"), "DV");
        EXPECT_EQ(d.frames, 2u);  // the track stops at the damaged block
    }
    {
        SCOPED_TRACE("undeclared tracks and a negative first time");
        Bytes blocks;
        for (uint64_t track = 2; track < 3000; ++track) AppendBytes(blocks, MkSimpleBlock(track, 0, {Bytes(1, 0)}));
        AppendBytes(blocks, MkSimpleBlock(1, -2, {frames[0]}));
        AppendBytes(blocks, MkSimpleBlock(1, 31, {frames[1]}));
        Described d(folder.Write("undeclared.mkv", File(DvTrack(1), MkCluster(0, blocks))));
        EXPECT_EQ(d.Count(Stream_Video), 1u);
        EXPECT_EQ(d.Count(Stream_Audio), 0u);
        EXPECT_EQ(d.frames, 2u);
        EXPECT_EQ(d.Video("Delay"), "-2");
    }
    {
        SCOPED_TRACE("an EBML lace size larger than its block");
        Bytes payload = {0x81, 0x00, 0x00, 0x86, 0x01};
        AppendBytes(payload, EbmlSize(500000));
        AppendBytes(payload, Bytes(1000, 0));
        const Bytes clusters = MkCluster(0, Cat({Ebml(0xA3, payload), MkSimpleBlock(1, 33, {frames[0]})}));
        Described d(folder.Write("ebml.mkv", File(DvTrack(1), clusters)));
        EXPECT_EQ(d.Video("Format"), "DV");
        EXPECT_EQ(d.frames, 0u);
    }
}

// ---- Tracks and codec private data ----

TEST(MkTracks, EntryFields) {
    Folder folder;
    const Bytes video = Ebml(MkId::Video, Cat({EbmlUInt(MkId::PixelWidth, 1440), EbmlUInt(MkId::PixelHeight, 1080),
                                               EbmlUInt(MkId::DisplayWidth, 16), EbmlUInt(MkId::DisplayHeight, 9)}));
    const Bytes tracks = Cat({
        Track(1, 1, "V_UNCOMPRESSED", Cat({EbmlUInt(MkId::DefaultDuration, 41708333), video})),
        Track(2, 2, "A_PCM/INT/LIT", Cat({EbmlUInt(MkId::DefaultDuration, 41708333), EbmlText(0x22B59C, "fre"),
                                          Ebml(MkId::Audio, Cat({EbmlFloat(MkId::SamplingFrequency, 48000), EbmlUInt(MkId::Channels, 2),
                                                                 EbmlUInt(0x6264, 24)}))})),
        Track(3, 0x11, "S_TEXT/UTF8"),
        Track(4, 3, "V_COMPLEX"),
        Track(5, 1, "V_UNCOMPRESSED", Cat({Ebml(MkId::Video, EbmlUInt(0x53B8, 1)), EbmlUInt(0x88, 0), EbmlUInt(0x55AA, 1)})),
    });
    Described d(folder.Write("tracks.mkv", File(tracks, {})));
    ASSERT_EQ(d.Count(Stream_Video), 2u);
    EXPECT_EQ(d.Video("FrameRate"), "23.976");
    EXPECT_EQ(d.Video("Width"), "1440");
    EXPECT_EQ(d.Video("Height"), "1080");
    EXPECT_EQ(d.Video("DisplayAspectRatio"), "1.778");
    EXPECT_EQ(d.Video("Language"), "en");
    EXPECT_EQ(d.Video("ID"), "1");
    EXPECT_EQ(d.Video("UniqueID"), "101");
    EXPECT_EQ(d.Video("Default"), "Yes");
    EXPECT_EQ(d.Video("MultiView_Layout", 1), "Side by Side (left eye first)");
    EXPECT_EQ(d.Video("Default", 1), "No");
    EXPECT_EQ(d.Video("Forced", 1), "Yes");
    ASSERT_EQ(d.Count(Stream_Audio), 1u);
    EXPECT_EQ(d.Audio("Format"), "PCM");
    EXPECT_EQ(d.Audio("SamplingRate"), "48000");
    EXPECT_EQ(d.Audio("Channel(s)"), "2");
    EXPECT_EQ(d.Audio("BitDepth"), "24");
    EXPECT_EQ(d.Audio("FrameRate"), "");
    EXPECT_EQ(d.Audio("Language"), "fr");
    EXPECT_EQ(d.Count(Stream_Text), 1u);  // the complex track has no stream
    EXPECT_EQ(d.Text("ID"), "3");
}

// A codec private before the codec identifier waits for it; one whose entry never got a
// track does not end up in the next entry.
TEST(MkTracks, DeferredCodecPrivate) {
    Folder folder;
    const std::vector<Bytes> frames = DvFrames(3);
    const Bytes early = Ebml(MkId::TrackEntry, Cat({Ebml(MkId::CodecPrivate, BitmapInfoHeader(720, 480, 24, "dvsd")),
                                                    EbmlText(MkId::CodecID, "V_MS/VFW/FOURCC"), EbmlUInt(MkId::TrackNumber, 1),
                                                    EbmlUInt(MkId::TrackType, 1)}));
    const Bytes orphan = Ebml(MkId::TrackEntry, Cat({Ebml(MkId::CodecPrivate, BitmapInfoHeader(720, 480, 24, "dvsd"))}));
    const Bytes later = Track(2, 1, "V_MS/VFW/FOURCC");
    const Bytes clusters = MkCluster(0, Cat({MkSimpleBlock(1, 0, {frames[0]}), MkSimpleBlock(1, 33, {frames[1]}),
                                             MkSimpleBlock(2, 33, {frames[2]})}));
    Described d(folder.Write("deferred.mkv", File(Cat({early, orphan, later}), clusters)));
    ASSERT_EQ(d.Count(Stream_Video), 2u);
    EXPECT_EQ(d.Video("Format"), "DV");
    EXPECT_EQ(d.Video("CodecID"), "dvsd");
    EXPECT_EQ(d.Video("CodecID", 1), "V_MS/VFW/FOURCC");
    EXPECT_NE(d.Video("Format", 1), "DV");  // the orphan codec private is not this track's
    EXPECT_EQ(d.frames, 2u);
}

// ---- Segment information, tags, chapters, attachments ----

TEST(MkMeta, InfoTagsChaptersAttachments) {
    Folder folder;
    auto simple = [](const std::string& name, const std::string& value, const Bytes& nested = {}) {
        return Ebml(MkId::SimpleTag, Cat({EbmlText(MkId::TagName, name), EbmlText(MkId::TagString, value), nested}));
    };
    auto tag = [](uint64_t trackUid, const Bytes& simples) {
        return Ebml(MkId::Tag, Cat({Ebml(MkId::Targets, trackUid ? EbmlUInt(MkId::TagTrackUID, trackUid) : Bytes()), simples}));
    };
    const Bytes tags = Ebml(MkId::Tags, Cat({
        tag(0, Cat({simple("TITLE", "Film", simple("COMMENT", "nested")), simple("COMMENT", "top"),
                    simple("CREATION_TIME", "2010-01-01 12:00:00"), simple("BPS", "1000")})),
        tag(103, simple("ARTIST", "Second")),
        tag(999, simple("LOST", "General")),
    }));
    auto display = [](const std::string& text, const std::string& language) {
        return Ebml(0x80, Cat({EbmlText(0x85, text), EbmlText(0x437C, language)}));
    };
    const Bytes chapters = Ebml(0x1043A770, Cat({
        Ebml(0x45B9, Cat({Ebml(0xB6, Cat({EbmlUInt(0x91, 90000000000ULL), display("Intro", "eng"), display("Debut", "fre")})),
                          Ebml(0xB6, Cat({EbmlUInt(0x91, 0), display("Start", "")}))})),
        Ebml(0x45B9, Ebml(0xB6, Cat({EbmlUInt(0x91, 1000000000ULL), display("One", "")}))),
    }));
    const Bytes attachments = Ebml(0x1941A469, Cat({
        Ebml(0x61A7, Cat({EbmlText(0x467E, "Cover (front)"), EbmlText(0x466E, "a.jpg"), Ebml(0x465C, Bytes(300, 7))})),
        Ebml(0x61A7, Cat({EbmlText(0x466E, "b.bin"), Ebml(0x465C, Bytes(30, 7))})),
    }));
    const std::string emoji = "Title \xF0\x9F\x8E\xAC";
    const Bytes info = Info(1234.4, 1000000, Cat({EbmlText(MkId::Title, emoji), Ebml(MkId::DateUTC, Bytes(8, 0)),
                                                 EbmlText(0x4D80, "muxer"), EbmlText(0x5741, "writer")}));
    const Bytes tracks = Cat({Track(1, 2, "A_PCM/INT/LIT"), Track(2, 2, "A_PCM/INT/LIT"), Track(3, 2, "A_PCM/INT/LIT")});
    const Bytes file = Cat({MkEbmlHeader(), Segment(Cat({info, Ebml(MkId::Tracks, tracks), tags, chapters, attachments}))});
    Described d(folder.Write("meta.mkv", file));
    EXPECT_EQ(d.General("Title"), emoji);
    EXPECT_EQ(d.General("Duration"), "1234");
    EXPECT_EQ(d.General("Encoded_Library"), "muxer");
    EXPECT_EQ(d.General("Encoded_Application"), "writer");
    EXPECT_EQ(d.General("Encoded_Date"), "UTC 2010-01-01 12:00:00");  // the tag replaces the DateUTC
    EXPECT_EQ(d.General("TITLE"), "Film");
    EXPECT_EQ(d.General("TITLE/Comment"), "nested");
    EXPECT_EQ(d.General("COMMENT"), "top");
    EXPECT_EQ(d.General("BPS"), "");
    EXPECT_EQ(d.General("LOST"), "General");
    EXPECT_EQ(d.Audio("Performer", 2), "Second");  // ARTIST is the performer
    EXPECT_EQ(d.Audio("ARTIST", 2), "");
    EXPECT_EQ(d.Audio("Performer", 0), "");
    EXPECT_EQ(d.General("Cover"), "Cover (front)");
    EXPECT_EQ(d.General("Attachment"), "Yes");
    ASSERT_EQ(d.Count(Stream_Menu), 2u);
    EXPECT_EQ(d.Menu("00:01:30.000"), "en:Intro - fr:Debut");
    EXPECT_EQ(d.Menu("00:00:00.000"), "Start");
    EXPECT_EQ(d.Menu("00:00:01.000", 1), "One");
    EXPECT_NE(d.Menu("Chapters_Pos_Begin", 1), "");
    EXPECT_EQ(std::stoul(d.Menu("Chapters_Pos_End")) - std::stoul(d.Menu("Chapters_Pos_Begin")), 2u);

    // DateUTC 0 is the first second of 2001.
    const Bytes dated = Cat({MkEbmlHeader(), Segment(Cat({Info(0, 1000000, Ebml(MkId::DateUTC, Bytes(8, 0))), Ebml(MkId::Tracks, tracks)}))});
    Described e(folder.Write("dated.mkv", dated));
    EXPECT_EQ(e.General("Encoded_Date"), "UTC 2001-01-01 00:00:00");
    EXPECT_EQ(e.General("Duration"), "");
}

// ---- Finishing: frame rates from block times ----

namespace {

// `count` simple blocks of track 1, ten bytes each, their times `steps` apart in turn.
Bytes BlocksOfTrackOne(size_t count, const std::vector<int>& steps) {
    Bytes blocks;
    int time = 0;
    for (size_t i = 0; i < count; ++i) {
        AppendBytes(blocks, MkSimpleBlock(1, static_cast<int16_t>(time), {Bytes(10, 0)}));
        time += steps[i % steps.size()];
    }
    return blocks;
}

}  // namespace

TEST(MkFinish, FrameRateFromBlockTimes) {
    struct Case {
        const char* what;
        std::vector<int> steps;  // repeated to fill the blocks
        size_t blocks;
        uint64_t defaultDuration;
        const char* frameRate;
        const char* mode;
    };
    const Case cases[] = {
        {"41 blocks 40 units apart", {40}, 41, 0, "25.000", "CFR"},
        {"the same with a matching default duration", {40}, 41, 40000000, "25.000", ""},
        {"the same with a default duration of 30 fps", {40}, 41, 33333333, "", ""},
        {"steps of 33 and 50", {33, 50}, 41, 0, "", "VFR"},
        {"only 20 blocks", {40}, 20, 0, "", ""},
    };
    Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes blocks = BlocksOfTrackOne(c.blocks, c.steps);
        const Bytes more = c.defaultDuration ? EbmlUInt(MkId::DefaultDuration, c.defaultDuration) : Bytes();
        Described d(folder.Write("rate.mkv", File(Track(1, 1, "V_UNCOMPRESSED", more), MkCluster(0, blocks))));
        EXPECT_EQ(d.Video("FrameRate"), c.frameRate);
        EXPECT_EQ(d.Video("FrameRate_Mode"), c.mode);
    }
}

// A video track whose blocks were all counted (the clusters read to the end) and each hold one
// frame (FlagLacing 0, as ffmpeg and other muxers write video tracks, or no block seen laced)
// counts its frames from its blocks, as ffprobe counts its packets: whatever a rate and a
// duration would give (a nominal rate, a longer Segment, irregular times). Irregular times last
// from the first block to the end of the Segment. A track with a laced block, or clusters left
// unread (the time search over), gives no count from its blocks.
TEST(MkFinish, FrameCountFromTheBlocksWhenEveryOneWasCounted) {
    struct Case {
        const char* what;
        size_t blocks;
        std::vector<int> steps;
        uint64_t defaultDuration;  // ns
        double segmentDuration;    // ms, 0: none
        bool unlaced;
        bool lacedLast;  // the last block holds two frames
        const char* frameCount;
        const char* duration;  // nullptr: not checked
    };
    const Case cases[] = {
        {"one frame, a Segment duration", 1, {40}, 0, 1000, true, false, "1", nullptr},
        {"three frames, no duration", 3, {40}, 0, 0, true, false, "3", nullptr},
        {"three frames of a known rate, no duration", 3, {40}, 40000000, 0, true, false, "3", "120"},
        {"a known rate and a longer Segment", 3, {40}, 40000000, 200, true, false, "3", "120"},
        {"irregular times of a nominal rate", 8, {33, 100}, 33333333, 600, true, false, "8", "600"},
        {"blocks that may be laced, none is", 3, {40}, 0, 0, false, false, "3", nullptr},
        {"a laced block", 3, {40}, 0, 0, false, true, "", nullptr},
        {"times left unread", 60, {33, 50}, 0, 0, true, false, "", nullptr},
    };
    Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes blocks = BlocksOfTrackOne(c.lacedLast ? c.blocks - 1 : c.blocks, c.steps);
        if (c.lacedLast)
            AppendBytes(blocks, MkSimpleBlock(1, static_cast<int16_t>(400), {Bytes(10, 0), Bytes(10, 0)}, MkLacing::Xiph));
        Bytes more = c.defaultDuration ? EbmlUInt(MkId::DefaultDuration, c.defaultDuration) : Bytes();
        if (c.unlaced) AppendBytes(more, EbmlUInt(0x9C, 0));  // FlagLacing
        const std::string path =
            folder.Write("count.webm", File(Track(1, 1, "V_VP8", more), MkCluster(0, blocks), Info(c.segmentDuration)));
        for (const char* speed : {"0.5", "1.000"}) {
            SCOPED_TRACE(speed);
            Described d(path, speed);
            EXPECT_EQ(d.Video("FrameCount"), c.frameCount);
            if (c.duration != nullptr) {
                EXPECT_EQ(d.Video("Duration"), c.duration);
            }
        }
    }
}

// MPEG audio as LAME writes it (an Info frame first, which counts the frames after it) in a
// file of our own and in mkvmerge's files, laced and not: the Info frame is a frame of the track, and with every block
// fed to the parser the track has ffprobe's packets, their samples, their time and (to the
// millisecond) their bytes.
TEST(MkFinish, AudioFrameCountOfEveryFrameOfTheBlocks) {
    {
        // Our own: an Info frame counting 3 frames after it, laced with two of them, then a
        // block of one frame.
        Bytes frame(417, 0);
        const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};  // layer 3, 128 kbit/s, 44.1 kHz, joint stereo
        std::copy(header, header + 4, frame.begin());
        Bytes info = frame;
        const uint8_t tag[] = {'I', 'n', 'f', 'o', 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0x06, 0x84};  // 3 frames, 1668 bytes
        std::copy(tag, tag + sizeof(tag), info.begin() + 36);
        const Bytes audio = Ebml(MkId::Audio, Cat({EbmlFloat(MkId::SamplingFrequency, 44100), EbmlUInt(MkId::Channels, 2)}));
        const Bytes blocks = Cat({MkSimpleBlock(1, 0, {info, frame, frame}, MkLacing::Xiph), MkSimpleBlock(1, 78, {frame})});
        Folder folder;
        const std::string path = folder.Write("info.mka", File(Track(1, 2, "A_MPEG/L3", audio), MkCluster(0, blocks), Info(104)));
        for (const char* speed : {"0.5", "1.000"}) {
            SCOPED_TRACE(speed);
            Described d(path, speed);
            EXPECT_EQ(d.Audio("FrameCount"), "4");
            EXPECT_EQ(d.Audio("SamplingCount"), "4608");
            EXPECT_EQ(d.Audio("Duration"), "104");
        }
    }
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe") || !HaveTool("lame") || !HaveTool("mkvmerge"))
        GTEST_SKIP() << "ffmpeg, lame or mkvmerge is not installed";
    struct Case {
        const char* what;
        const char* seconds;
        const char* lameOptions;
        const char* mkvmergeOptions;
    };
    const Case cases[] = {
        {"laced", "1.5", "-b 128", ""},
        {"one frame a block", "1.5", "-b 128", "--disable-lacing"},
        {"a few frames", "0.3", "-b 64", ""},
        {"48 kHz", "0.7", "-b 160 --resample 48", ""},
    };
    Folder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string mp3 = folder.Path("lame.mp3");
        const std::string path = folder.Path("lame.mka");
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v quiet -y -f lavfi -i sine=f=440:r=44100:d=" + std::string(c.seconds) +
                               " -f wav - | lame --quiet " + c.lameOptions + " - '" + mp3 + "'")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system(("mkvmerge -q -o '" + path + "' " + c.mkvmergeOptions + " '" + mp3 + "' >/dev/null").c_str()), 0);
        const std::string packets = Shell("ffprobe -v error -show_entries packet=size -of csv=p=0 '" + path +
                                          "' | awk '{n++; s+=$1} END {print n \" \" s}'");
        const size_t space = packets.find(' ');
        ASSERT_NE(space, std::string::npos);
        const uint64_t count = std::stoull(packets.substr(0, space));
        const uint64_t bytes = std::stoull(packets.substr(space + 1));
        const std::string rate = Shell("ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 '" + path + "'");
        const uint64_t hz = std::stoull(rate);
        for (const char* speed : {"0.5", "1.000"}) {
            SCOPED_TRACE(speed);
            Described d(path, speed);
            EXPECT_EQ(d.Audio("FrameCount"), std::to_string(count));
            EXPECT_EQ(d.Audio("SamplingCount"), std::to_string(count * 1152));
            EXPECT_EQ(d.Audio("Duration"), std::to_string(count * 1152 * 1000 / hz));
            // The size of a constant rate follows from the duration in whole milliseconds.
            const uint64_t size = std::stoull(d.Audio("StreamSize"));
            const uint64_t perMillisecond = std::stoull(d.Audio("BitRate")) / 8000;
            EXPECT_LE(size, bytes);
            EXPECT_LE(bytes - size, perMillisecond);
        }
    }
}

// ---- Elements passed over where sync is read ----

namespace {

// Every field of every stream the parser holds, after the file is fed in pieces of `chunk`
// bytes at a whole-file parse, its jumps served.
std::string FedInPieces(const Bytes& file, size_t chunk, File_Mk& parser) {
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    FileConfig config;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.StartInput(file.size());
    QuillonFixtures::FeedServingJumps(parser, file.data(), file.size(), [&](uint64_t) { return chunk; });
    parser.FinalizeInput();
    return QuillonFixtures::AllFieldsText(parser);
}

}  // namespace

// Clusters as muxers write them: a CRC-32 first, the cluster's time, a Void, blocks of a track
// that never searches (a subtitle track without a parser) and of a track no entry declares,
// a BlockGroup of the subtitle track, the DV frame, and a subtitle block that ends the cluster.
// Whichever of them a read cuts or the cluster's end closes, each is passed over once, the
// subtitle blocks are counted, the cluster times are taken and every frame is fed; so too
// when the clusters are of unknown size (as a live recording leaves them), each ended by the
// next one's header.
TEST(MkClusters, ElementsPassedOverWhereverTheReadsEnd) {
    const std::vector<Bytes> frames = DvFrames(6);
    for (bool unknown : {false, true}) {
        SCOPED_TRACE(unknown ? "clusters of unknown size" : "clusters of known size");
        Bytes clusters;
        for (size_t i = 0; i < frames.size(); ++i) {
            const uint64_t time = 1000 + 33 * i;
            const Bytes children = Cat({Ebml(0xBF, {0x12, 0x34, 0x56, 0x78}), EbmlUInt(MkId::Timecode, time),
                                        Ebml(MkId::Void, Bytes(i, 0)), MkSimpleBlock(3, 0, {Bytes(9, 'a')}),
                                        MkSimpleBlock(9, 0, {Bytes(3, 'b')}), MkBlockGroup(3, 5, Bytes(4, 'c')),
                                        MkSimpleBlock(1, 2, {frames[i]}), MkSimpleBlock(3, 7, {Bytes(2, 'd')})});
            AppendBytes(clusters, unknown ? EbmlUnknownSize(MkId::Cluster, children) : Ebml(MkId::Cluster, children));
        }
        const Bytes file = File(Cat({DvTrack(1), Track(3, 0x11, "S_TEXT/UTF8")}), clusters);
        // Read as the program reads it.
        Folder folder;
        Described d(folder.Write("clusters.mkv", file));
        EXPECT_EQ(d.frames, 6u);
        EXPECT_EQ(d.Video("Delay"), "1002");
        EXPECT_EQ(d.Video("FrameCount"), "6");
        // Fed in pieces: the same whatever a read cuts.
        File_Mk reference;
        const std::string expected = FedInPieces(file, 65536, reference);
        EXPECT_NE(expected.find("Delay=1002\n"), std::string::npos) << expected;
        EXPECT_EQ(reference.Tracks[3].BlockCount, 18u);
        EXPECT_EQ(reference.Tracks[1].FramesFed, 6u);
        for (size_t chunk : {size_t(7), size_t(16), size_t(17), size_t(300), size_t(120003)}) {
            SCOPED_TRACE(chunk);
            File_Mk parser;
            EXPECT_EQ(FedInPieces(file, chunk, parser), expected);
            EXPECT_EQ(parser.Tracks[3].BlockCount, 18u);
            EXPECT_EQ(parser.Tracks[1].FramesFed, 6u);
        }
    }
}

// Clusters whose last element is the DV frame (as ffmpeg writes them: the time, a subtitle
// block, the frame), the last one ending the file, with an empty cluster and one without its
// time among them, and the same with the frame of the fourth
// cluster a Xiph-laced block whose sizes run past it: the track is fed no more, and once its
// times are all taken, at the 41st block, nothing searches and the clusters are left.
// Whichever block a read cuts, and where a read ends right after a cluster, every frame up to
// the damaged one is fed once, the subtitle blocks are counted and the times are taken.
TEST(MkClusters, FramesEndingTheirClusterWhereverTheReadsEnd) {
    const std::vector<Bytes> frames = DvFrames(6);
    Bytes damaged = {0x81, 0x00, 0x00, 0x82, 0x01};
    damaged.insert(damaged.end(), 700, 255);
    damaged.push_back(3);
    AppendBytes(damaged, Bytes(100, 0));
    for (bool damage : {false, true}) {
        SCOPED_TRACE(damage ? "a damaged frame" : "every frame sound");
        Bytes clusters;
        size_t firstCluster = 0;
        for (size_t i = 0; i < 45; ++i) {
            const Bytes frame = damage && i == 3 ? Ebml(0xA3, damaged) : MkSimpleBlock(1, 0, {frames[i % frames.size()]});
            // The third cluster has no time of its own (its blocks count from 0), an empty one follows the first.
            const Bytes time = i == 2 ? Bytes{} : EbmlUInt(MkId::Timecode, 40 * i);
            AppendBytes(clusters, Ebml(MkId::Cluster, Cat({time, MkSimpleBlock(2, 0, {Bytes(7, 's')}), frame})));
            if (i == 0) firstCluster = clusters.size();
            if (i == 0) AppendBytes(clusters, Ebml(MkId::Cluster, {}));
        }
        const Bytes file = File(Cat({DvTrack(1), Track(2, 0x11, "S_TEXT/UTF8")}), clusters);
        const size_t firstEnd = file.size() - clusters.size() + firstCluster;
        File_Mk reference;
        const std::string expected = FedInPieces(file, file.size(), reference);
        EXPECT_NE(expected.find("Format=DV\n"), std::string::npos) << expected;
        EXPECT_EQ(reference.Tracks[1].FramesFed, damage ? 3u : 45u);
        EXPECT_EQ(reference.Tracks[1].BlockCount, damage ? 41u : 45u);
        const std::vector<int64_t>& times = reference.Tracks[1].TimeCodes;
        ASSERT_GE(times.size(), 4u);
        EXPECT_EQ(times[1], 40);
        EXPECT_EQ(times[2], 0);
        EXPECT_EQ(times[3], 120);
        for (size_t chunk : {size_t(7), size_t(16), size_t(300), size_t(65536), size_t(120003), firstEnd, firstEnd + 1, firstEnd - 1}) {
            SCOPED_TRACE(chunk);
            File_Mk parser;
            EXPECT_EQ(FedInPieces(file, chunk, parser), expected);
            EXPECT_EQ(parser.Tracks[1].FramesFed, reference.Tracks[1].FramesFed);
            EXPECT_EQ(parser.Tracks[1].BlockCount, reference.Tracks[1].BlockCount);
            EXPECT_EQ(parser.Tracks[2].BlockCount, reference.Tracks[2].BlockCount);
            EXPECT_EQ(parser.Tracks[1].TimeCodes, times);
        }
    }
}

// The sizes of a cluster's elements written in every width from the shortest up to eight bytes
// (the largest known sizes of one and two bytes among them), and clusters of unknown size
// written in one to four bytes and in eight, each ended by the next cluster's header: read
// alike whole and in pieces, every frame fed, every other block counted.
TEST(MkClusters, SizesOfEveryWidth) {
    const std::vector<Bytes> frames = DvFrames(10);
    // The element (of a one-byte identifier) with its size written in `width` bytes, or in its
    // shortest form where that is longer.
    const auto widened = [](const Bytes& element, int width) {
        const size_t sizeLength = static_cast<size_t>(std::countl_zero(element[1])) + 1;
        const Bytes payload(element.begin() + 1 + static_cast<ptrdiff_t>(sizeLength), element.end());
        return Ebml(element[0], payload, std::max(width, static_cast<int>(sizeLength)));
    };
    const auto unknownCluster = [](const Bytes& payload, int width) {
        Bytes out = EbmlId(MkId::Cluster);
        out.push_back(static_cast<uint8_t>(0xFF >> (width - 1)));
        out.insert(out.end(), static_cast<size_t>(width - 1), 0xFF);
        AppendBytes(out, payload);
        return out;
    };
    const int widths[] = {1, 2, 3, 4, 8};
    Bytes clusters;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int w = widths[i % 5];
        const Bytes voids = i == 2 ? Ebml(MkId::Void, Bytes(0x3FFE, 0)) : i == 3 ? Ebml(MkId::Void, Bytes(0x7E, 0)) : Bytes{};
        const Bytes children = Cat({widened(Ebml(0xBF, {1, 2, 3, 4}), w), widened(EbmlUInt(MkId::Timecode, 40 * i), w), voids,
                                    widened(MkSimpleBlock(2, 0, {Bytes(5 + i, 's')}), w),
                                    widened(MkSimpleBlock(1, 1, {frames[i]}), w)});
        AppendBytes(clusters, i % 2 == 0 ? Ebml(MkId::Cluster, children, w == 8 ? 8 : 4) : unknownCluster(children, w));
    }
    const Bytes file = File(Cat({DvTrack(1), Track(2, 0x11, "S_TEXT/UTF8")}), clusters);
    Folder folder;
    Described d(folder.Write("widths.mkv", file));
    EXPECT_EQ(d.frames, 10u);
    EXPECT_EQ(d.Video("Delay"), "1");
    File_Mk reference;
    const std::string expected = FedInPieces(file, file.size(), reference);
    EXPECT_EQ(reference.Tracks[1].FramesFed, 10u);
    EXPECT_EQ(reference.Tracks[2].BlockCount, 10u);
    const std::vector<int64_t> times = {1, 41, 81, 121, 161, 201, 241, 281, 321, 361};
    EXPECT_EQ(reference.Tracks[1].TimeCodes, times);
    for (size_t chunk : {size_t(5), size_t(4099), size_t(65536), size_t(120007)}) {
        SCOPED_TRACE(chunk);
        File_Mk parser;
        EXPECT_EQ(FedInPieces(file, chunk, parser), expected);
        EXPECT_EQ(parser.Tracks[1].FramesFed, 10u);
        EXPECT_EQ(parser.Tracks[2].BlockCount, 10u);
        EXPECT_EQ(parser.Tracks[1].TimeCodes, times);
    }
}

// Clusters as ffmpeg writes a DV file (a CRC-32, the time, a block of another track, the frame
// last), read the way the program reads them once the essence starts: each read ends where a
// frame ends its cluster, or a byte before or after. The Segment is of known size, of unknown
// size (ended by the EBML header of a second recording joined after it), or ends the input
// with its last cluster. Every frame is fed once and every field is what one read of the whole
// file gives.
TEST(MkClusters, ReadsEndingWhereFramesEndTheirClusters) {
    const std::vector<Bytes> frames = DvFrames(8);
    const Bytes tracks = Cat({DvTrack(1), Track(2, 0x11, "S_TEXT/UTF8")});
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form == 0 ? "a Segment of known size" : form == 1 ? "a Segment of unknown size, a second one after it"
                                                                       : "a Segment of unknown size ending the input");
        std::vector<Bytes> clusters;
        for (size_t i = 0; i < frames.size(); ++i) {
            clusters.push_back(Ebml(MkId::Cluster, Cat({Ebml(0xBF, {1, 2, 3, 4}), EbmlUInt(MkId::Timecode, 40 * i),
                                                        MkSimpleBlock(2, 0, {Bytes(7 + i, 's')}),
                                                        MkSimpleBlock(1, 1, {frames[i]})})));
        }
        Bytes all;
        for (const Bytes& c : clusters) AppendBytes(all, c);
        Bytes file = File(tracks, all, Info(), form != 0);
        if (form == 1) AppendBytes(file, File(tracks, Cat({clusters[0], clusters[1]}), Info(), true));
        // Where each cluster ends in the file.
        std::vector<uint64_t> ends;
        auto from = file.begin();
        for (size_t round = 0; round < (form == 1 ? 2u : 1u); ++round) {
            for (size_t i = 0; i < (round == 0 ? clusters.size() : 2u); ++i) {
                from = std::search(from, file.end(), clusters[i].begin(), clusters[i].end());
                ASSERT_NE(from, file.end());
                from += static_cast<ptrdiff_t>(clusters[i].size());
                ends.push_back(static_cast<uint64_t>(from - file.begin()));
            }
        }
        if (form == 2) {
            EXPECT_EQ(ends.back(), file.size());
        }
        File_Mk reference;
        const std::string expected = FedInPieces(file, file.size(), reference);
        EXPECT_NE(expected.find("Format=DV\n"), std::string::npos) << expected;
        for (int64_t shift : {0, -1, 1}) {
            SCOPED_TRACE(shift);
            LibraryConfig::Instance().SetParseSpeed(1.0f);
            FileConfig config;
            File_Mk parser;
            parser.AttachStreamStore(&config, nullptr, nullptr);
            parser.StartInput(file.size());
            QuillonFixtures::FeedServingJumps(parser, file.data(), file.size(), [&](uint64_t position) -> uint64_t {
                for (uint64_t end : ends) {
                    const uint64_t target = end + shift;
                    if (target > position) return target - position;
                }
                return 65536;
            });
            parser.FinalizeInput();
            EXPECT_EQ(QuillonFixtures::AllFieldsText(parser), expected);
            EXPECT_EQ(parser.Tracks[1].FramesFed, reference.Tracks[1].FramesFed);
            EXPECT_EQ(parser.Tracks[1].BlockCount, reference.Tracks[1].BlockCount);
            EXPECT_EQ(parser.Tracks[2].BlockCount, reference.Tracks[2].BlockCount);
            EXPECT_EQ(parser.Tracks[1].TimeCodes, reference.Tracks[1].TimeCodes);
        }
        EXPECT_GE(reference.Tracks[1].FramesFed, frames.size());
    }
}

// Clusters as ffmpeg writes a DV file (a CRC-32, the time, a subtitle block, the DV frame;
// sizes in four bytes), one a frame, then Tags that say LAST=read: the file the damaged-cluster
// tests start from.
struct ClustersThenTags {
    std::vector<Bytes> frames = DvFrames(12);
    std::vector<Bytes> clusters;
    std::vector<size_t> starts;  // of each cluster, from the first
    Bytes clean;
    size_t offset = 0;  // of the first cluster in `clean`
    ClustersThenTags() {
        Bytes all;
        for (size_t i = 0; i < frames.size(); ++i) {
            clusters.push_back(Ebml(MkId::Cluster, Cat({Ebml(0xBF, {1, 2, 3, 4}), EbmlUInt(MkId::Timecode, 40 * i),
                                                        MkSimpleBlock(2, 0, {Bytes(7 + i, 's')}), MkSimpleBlock(1, 1, {frames[i]})}),
                                    4));
            starts.push_back(all.size());
            AppendBytes(all, clusters.back());
        }
        const Bytes tags = Ebml(MkId::Tags, Ebml(MkId::Tag, Ebml(MkId::SimpleTag, Cat({EbmlText(MkId::TagName, "LAST"),
                                                                                         EbmlText(MkId::TagString, "read")}))));
        clean = File(Cat({DvTrack(1), Track(2, 0x11, "S_TEXT/UTF8")}), Cat({all, tags}));
        offset = clean.size() - all.size() - tags.size();
    }
};

// Clusters as ffmpeg writes a DV file, their sizes in four bytes, the Tags after them; one
// cluster's size damaged so that it runs on past the cluster: by a byte, into the middle of the
// next cluster's header, over the whole of that header, over several clusters into the middle
// of one, past the Segment's and the input's end; and the last cluster's size run on into the
// Tags. A cluster cannot hold a Cluster or the Tags: the damaged cluster ends where the next
// one begins, and the file is read, whole and in pieces, as it is undamaged: every frame fed,
// every block counted, every time and tag taken. So too with the cluster of unknown size.
TEST(MkClusters, ClusterSizeRunningPastItsEnd) {
    const ClustersThenTags layout;
    const std::vector<Bytes>& clusters = layout.clusters;
    const std::vector<size_t>& starts = layout.starts;
    const Bytes& clean = layout.clean;
    const size_t offset = layout.offset;
    Folder folder;
    {
        Described d(folder.Write("clean.mkv", clean));
        ASSERT_EQ(d.frames, 12u);
        EXPECT_EQ(d.Video("FrameCount"), "12");
        EXPECT_EQ(d.General("LAST"), "read");
    }
    File_Mk reference;
    const std::string expected = FedInPieces(clean, clean.size(), reference);
    ASSERT_EQ(reference.Tracks[1].BlockCount, 12u);
    ASSERT_EQ(reference.Tracks[2].BlockCount, 12u);

    struct Damage {
        const char* what;
        size_t cluster;
        uint64_t size;  // 0: of unknown size
    };
    const uint64_t second = clusters[2].size() - 8;
    const Damage damages[] = {
        {"a byte more", 2, second + 1},
        {"into the next cluster's header", 2, second + 3},
        {"over the next cluster's header", 2, second + 8},
        {"over several clusters", 2, second + 3 * clusters[3].size() + 100},
        {"past the Segment's and the input's end", 2, 0x0FFFFFF0},
        {"the last cluster's into the Tags", 11, clusters[11].size() - 8 + 6},
        {"of unknown size", 2, 0},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        Bytes file = clean;
        uint8_t* size = file.data() + offset + starts[damage.cluster] + 4;
        const uint64_t value = damage.size == 0 ? 0x0FFFFFFF : damage.size;
        for (int k = 0; k < 4; ++k) size[k] = static_cast<uint8_t>(value >> (8 * (3 - k)));
        size[0] |= 0x10;
        for (size_t chunk : {file.size(), size_t(7), size_t(300), size_t(65536), size_t(120003)}) {
            SCOPED_TRACE(chunk);
            File_Mk parser;
            EXPECT_EQ(FedInPieces(file, chunk, parser), expected);
            EXPECT_EQ(parser.Tracks[1].FramesFed, reference.Tracks[1].FramesFed);
            EXPECT_EQ(parser.Tracks[1].BlockCount, 12u);
            EXPECT_EQ(parser.Tracks[2].BlockCount, 12u);
            EXPECT_EQ(parser.Tracks[1].TimeCodes, reference.Tracks[1].TimeCodes);
        }
        Described d(folder.Write("damaged.mkv", file));
        EXPECT_EQ(d.frames, 12u);
        EXPECT_EQ(d.Video("FrameCount"), "12");
        EXPECT_EQ(d.General("LAST"), "read");
    }
}

// The same clusters, one of them damaged: its identifier hit, its size cut short inside the
// frame's header (both lose its frame), or to half (the start of its frame kept). The bytes
// left of it are no element of the Segment: the next cluster is looked for, and the file is
// read, whole and in pieces, with every other frame fed, every other time and the tag taken.
TEST(MkClusters, DamagedClusterPassedOverToTheNext) {
    const ClustersThenTags layout;
    const std::vector<Bytes>& frames = layout.frames;
    const std::vector<Bytes>& clusters = layout.clusters;
    const std::vector<size_t>& starts = layout.starts;
    const Bytes& clean = layout.clean;
    const size_t offset = layout.offset;
    const size_t hit = 5;
    const Bytes frameBlock = MkSimpleBlock(1, 1, {frames[hit]});
    const uint64_t beforeFrame = clusters[hit].size() - 8 - frameBlock.size();
    std::vector<int64_t> times, reference;
    for (size_t i = 0; i < frames.size(); ++i) {
        reference.push_back(static_cast<int64_t>(40 * i + 1));
        if (i != hit) times.push_back(reference.back());
    }
    Folder folder;
    for (int damage = 0; damage < 3; ++damage) {
        SCOPED_TRACE(damage == 0 ? "its identifier hit" : damage == 1 ? "its size cut inside the frame's header" : "its size halved");
        Bytes file = clean;
        uint8_t* at = file.data() + offset + starts[hit];
        if (damage == 0) {
            at[1] = 0x55;
        } else {
            const uint64_t value = damage == 1 ? beforeFrame + 2 : (clusters[hit].size() - 8) / 2;
            for (int k = 0; k < 4; ++k) at[4 + k] = static_cast<uint8_t>(value >> (8 * (3 - k)));
            at[4] |= 0x10;
        }
        for (size_t chunk : {file.size(), size_t(7), size_t(300), size_t(65536), size_t(120003)}) {
            SCOPED_TRACE(chunk);
            File_Mk parser;
            FedInPieces(file, chunk, parser);
            // Cut to half, the cluster keeps the start of its frame.
            EXPECT_EQ(parser.Tracks[1].BlockCount, damage == 2 ? 12u : 11u);
            EXPECT_EQ(parser.Tracks[2].BlockCount, damage == 0 ? 11u : 12u);
            EXPECT_EQ(parser.Tracks[1].TimeCodes, damage == 2 ? reference : times);
        }
        Described d(folder.Write("damaged.mkv", file));
        // Half a frame (its header and first sequences, cut by the cluster's size) is a frame
        // of its own, lacking blocks; a frame cut inside its header is none.
        EXPECT_EQ(d.frames, damage == 2 ? 12u : 11u);
        EXPECT_EQ(d.General("LAST"), "read");
    }
}

// ---- How much is read ----

namespace {

// Drives the parser over a file in memory at the library's default speed, serving its jumps,
// and returns the bytes it was given.
uint64_t BytesRead(const Bytes& file, File_Mk& parser) {
    LibraryConfig::Instance().EnsureDefaults();
    FileConfig config;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.StartInput(file.size());
    uint64_t offset = 0, given = 0;
    int jumps = 0;
    while (offset < file.size() && !parser.StatusBits[IsFinished]) {
        const uint64_t n = std::min<uint64_t>(65536, file.size() - offset);
        parser.FeedBuffer(file.data() + offset, n);
        offset += n;
        given += n;
        if (parser.SeekTarget != File__Base::kNone) {
            if (parser.SeekTarget >= file.size() || ++jumps > 100) break;
            offset = parser.SeekTarget;
            parser.ReleaseBuffer();
            parser.SeekTarget = File__Base::kNone;
            parser.BufferFileOffset = offset;
        }
    }
    parser.FinalizeInput();
    return given;
}

}  // namespace

// A SeekHead that lists every cluster and the Tags after them: once the tracks have what they
// need the parser goes to the Tags and reads no more clusters.
TEST(MkBounds, SeekHeadListingEveryClusterIsNotFollowed) {
    std::vector<Bytes> clusters;
    for (int c = 0; c < 400; ++c) {
        Bytes blocks;
        for (int b = 0; b < 4; ++b) AppendBytes(blocks, MkSimpleBlock(1, static_cast<int16_t>(b * 40), {Bytes(4000, 0x11)}));
        clusters.push_back(MkCluster(static_cast<uint64_t>(c) * 160, blocks));
    }
    const Bytes tags = Ebml(MkId::Tags, Ebml(MkId::Tag, Ebml(MkId::SimpleTag, Cat({EbmlText(MkId::TagName, "LAST"), EbmlText(MkId::TagString, "read")}))));
    const Bytes head = Cat({Info(), Ebml(MkId::Tracks, Track(1, 1, "V_UNCOMPRESSED"))});
    // Positions are relative to the Segment's payload; the SeekHead's own size is fixed by
    // writing every position in 8 bytes.
    auto seekHead = [&](uint64_t headSize) {
        Bytes seeks;
        uint64_t position = headSize + head.size();
        auto seek = [&](uint32_t id, uint64_t at) {
            Bytes value(8);
            for (int i = 7; i >= 0; --i) value[7 - i] = static_cast<uint8_t>(at >> (8 * i));
            AppendBytes(seeks, Ebml(MkId::Seek, Cat({Ebml(MkId::SeekID, EbmlId(id)), Ebml(MkId::SeekPosition, value)})));
        };
        for (const Bytes& cluster : clusters) {
            seek(MkId::Cluster, position);
            position += cluster.size();
        }
        seek(MkId::Tags, position);
        return Ebml(MkId::SeekHead, seeks, 8);
    };
    const Bytes sized = seekHead(seekHead(0).size());
    Bytes body = Cat({sized, head});
    for (const Bytes& cluster : clusters) AppendBytes(body, cluster);
    AppendBytes(body, tags);
    const Bytes file = Cat({MkEbmlHeader(), Segment(body)});

    File_Mk parser;
    const uint64_t read = BytesRead(file, parser);
    EXPECT_LT(read, file.size() / 4);
    EXPECT_EQ(parser.GetFieldByName(Stream_General, 0, "LAST").EncodeUtf8(), "read");
    EXPECT_EQ(parser.GetFieldByName(Stream_Video, 0, "FrameRate").EncodeUtf8(), "25.000");
}

// "A_AAC/" identifiers name the configuration themselves; the AAC parser records it.
TEST(MkTracks, AacConfigurationFromTheCodecIdentifier) {
    Folder folder;
    const Bytes audio = Ebml(MkId::Audio, Cat({EbmlFloat(MkId::SamplingFrequency, 24000), EbmlUInt(MkId::Channels, 2)}));
    const Bytes tracks = Cat({Track(1, 2, "A_AAC/MPEG4/LC/SBR/PS", audio), Track(2, 2, "A_AAC/MPEG2/LC", audio)});
    Described d(folder.Write("aac.mkv", File(tracks, {})));
    ASSERT_EQ(d.Count(Stream_Audio), 2u);
    EXPECT_EQ(d.Audio("Format"), "AAC");
    EXPECT_EQ(d.Audio("Format_Version"), "Version 4");
    EXPECT_EQ(d.Audio("Format_Settings_SBR"), "Yes");
    EXPECT_EQ(d.Audio("Format_Settings_PS"), "Yes");
    EXPECT_EQ(d.Audio("Format_Version", 1), "Version 2");
    EXPECT_EQ(d.Audio("Format_Settings_SBR", 1), "No");
    EXPECT_EQ(d.Audio("BitDepth", 1), "");
}

namespace {

Bytes WaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avgBytes, uint16_t bits, const Bytes& extension = {}) {
    Bytes out;
    PutLe16(out, tag);
    PutLe16(out, channels);
    PutLe32(out, rate);
    PutLe32(out, avgBytes);
    PutLe16(out, 4);
    PutLe16(out, bits);
    PutLe16(out, static_cast<uint16_t>(extension.size()));
    AppendBytes(out, extension);
    return out;
}

}  // namespace

// "A_MS/ACM" tracks: the format tag chooses the parser; the bytes an MPEG audio parser passed
// over before its first frame delay the track by their time at the declared byte rate when
// the file has one video track.
TEST(MkTracks, WaveFormatCodecPrivate) {
    Folder folder;
    const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x40};  // MPEG-1 layer 3, 128 kb/s, 44.1 kHz
    Bytes frame(MpegAudioFrameLengthAt(header), 0x5A);
    std::copy(header, header + 4, frame.begin());
    Bytes mp3(418, 0);
    for (int i = 0; i < 8; ++i) AppendBytes(mp3, frame);
    Bytes extensible;
    PutLe16(extensible, 16);
    PutLe32(extensible, 0x3);  // front left and right
    const uint8_t pcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    extensible.insert(extensible.end(), pcmGuid, pcmGuid + 16);
    struct Case {
        const char* what;
        bool withVideo;
        const char* delay;
    };
    for (const Case& c : {Case{"with a video track", true, "26"}, Case{"without", false, "0"}}) {
        SCOPED_TRACE(c.what);
        Bytes tracks = Cat({Track(1, 2, "A_MS/ACM", Ebml(MkId::CodecPrivate, WaveFormat(0x55, 2, 44100, 16000, 0))),
                            Track(2, 2, "A_MS/ACM", Ebml(MkId::CodecPrivate, WaveFormat(0xFFFE, 2, 48000, 192000, 16, extensible)))});
        Bytes blocks = Cat({MkSimpleBlock(1, 0, {mp3}), MkSimpleBlock(2, 0, {Bytes(192, 0)})});
        if (c.withVideo) {
            AppendBytes(tracks, Track(3, 1, "V_UNCOMPRESSED"));
            AppendBytes(blocks, MkSimpleBlock(3, 0, {Bytes(16, 0)}));
        }
        Described d(folder.Write("acm.mkv", File(tracks, MkCluster(0, blocks))));
        ASSERT_EQ(d.Count(Stream_Audio), 2u);
        EXPECT_EQ(d.Audio("Format"), "MPEG Audio");
        EXPECT_EQ(d.Audio("CodecID"), "55");
        EXPECT_EQ(d.Audio("Delay"), c.delay);
        EXPECT_EQ(d.Audio("BitDepth"), "");
        EXPECT_EQ(d.Audio("Format"), "MPEG Audio");
        EXPECT_EQ(d.Audio("Format", 1), "PCM");
        EXPECT_EQ(d.Audio("CodecID", 1), "00000001-0000-0010-8000-00AA00389B71");
        EXPECT_EQ(d.Audio("ChannelPositions", 1), "Front: L R");
        EXPECT_EQ(d.Audio("SamplingRate", 1), "48000");
    }
}
