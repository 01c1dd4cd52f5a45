// Seeds of mk_fuzz: Matroska files of our own EBML writer, small enough for the fuzzer's input
// size: DV frames in every lacing and with header stripping, a PCM track with tags, chapters
// and attachments, elements of unknown size, a SeekHead and Cues before and Tags after the
// clusters, Tracks after the clusters, a cluster whose size runs on into the next one,
// RealVideo and RealAudio tracks, MPEG audio led by an Info frame.
// The first two bytes of each seed choose the target's chunk size and parse speed.
#include <algorithm>
#include <vector>

#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/mk_writer.h"
#include "tests/fixtures/rm_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

using namespace QuillonFixtures;

namespace {

Bytes Seed(uint8_t high, uint8_t low, const Bytes& body) { return Cat({Bytes{high, low}, body}); }

Bytes Entry(uint64_t number, uint64_t type, const std::string& codec, const Bytes& more) {
    return Ebml(MkId::TrackEntry, Cat({EbmlUInt(MkId::TrackNumber, number), EbmlUInt(MkId::TrackUID, 7 + number),
                                       EbmlUInt(MkId::TrackType, type), EbmlText(MkId::CodecID, codec), more}));
}

Bytes File(const Bytes& tracks, const Bytes& rest, bool unknownSegment = false) {
    const Bytes body = Cat({Ebml(MkId::Info, Cat({EbmlUInt(MkId::TimecodeScale, 1000000), EbmlFloat(MkId::Duration, 80),
                                                  EbmlText(MkId::Title, "seed")})),
                            Ebml(MkId::Tracks, tracks), rest});
    return Cat({MkEbmlHeader(), unknownSegment ? EbmlUnknownSize(MkId::Segment, body) : Ebml(MkId::Segment, body, 8)});
}

void WriteMkSeeds(FuzzSeeds::SeedFolder& folder) {
    DvFrameDesc first;
    first.timeCode = DvTime{1, 0, 0, 0};
    first.recDate = DvDate{2024, 7, 8};
    first.recTime = DvTime{19, 55, 58, 0x3F};
    std::vector<Bytes> frames;
    for (const DvFrameDesc& d : ConsecutiveDvFrames(first, 3)) frames.push_back(MakeDvFrame(d));
    const Bytes dvTrack = Entry(1, 1, "V_MS/VFW/FOURCC", Ebml(MkId::CodecPrivate, BitmapInfoHeader(720, 480, 24, "dvsd")));
    const Bytes pcmTrack = Entry(2, 2, "A_PCM/INT/LIT", Ebml(MkId::Audio, Cat({EbmlFloat(MkId::SamplingFrequency, 48000),
                                                                             EbmlUInt(MkId::Channels, 2)})));

    folder.Write("dv_xiph", Seed(0x00, 0xFF, File(Cat({dvTrack, pcmTrack}),
                                                  MkCluster(0, Cat({MkSimpleBlock(1, 0, {frames[0], frames[1]}, MkLacing::Xiph),
                                                                    MkSimpleBlock(2, 0, {Bytes(64, 1), Bytes(64, 2)}, MkLacing::Ebml),
                                                                    MkBlockGroup(1, 66, frames[2])})))));
    const Bytes stripping = Ebml(MkId::ContentEncodings, Ebml(MkId::ContentEncoding, Ebml(MkId::ContentCompression,
        Cat({EbmlUInt(MkId::ContentCompAlgo, 3), Ebml(MkId::ContentCompSettings, Bytes(frames[0].begin(), frames[0].begin() + 3))}))));
    folder.Write("dv_stripped", Seed(0x10, 0x00, File(Entry(1, 1, "V_MS/VFW/FOURCC",
        Cat({Ebml(MkId::CodecPrivate, BitmapInfoHeader(720, 480, 24, "dvsd")), stripping})),
        MkCluster(0, MkSimpleBlock(1, 0, {Bytes(frames[0].begin() + 3, frames[0].end())}, MkLacing::Fixed)))));
    folder.Write("dv_unknown_sizes", Seed(0x01, 0x01, File(dvTrack,
        Cat({MkCluster(0, MkSimpleBlock(1, 0, {frames[0]}), true), MkCluster(33, MkSimpleBlock(1, 0, {frames[1]}), true)}), true)));

    auto simple = [](const std::string& name, const std::string& value) {
        return Ebml(MkId::SimpleTag, Cat({EbmlText(MkId::TagName, name), EbmlText(MkId::TagString, value),
                                          Ebml(MkId::SimpleTag, Cat({EbmlText(MkId::TagName, "COMMENT"), EbmlText(MkId::TagString, "x")}))}));
    };
    const Bytes tags = Ebml(MkId::Tags, Cat({Ebml(MkId::Tag, Cat({Ebml(MkId::Targets, EbmlUInt(MkId::TagTrackUID, 9)), simple("TITLE", "t")})),
                                             Ebml(MkId::Tag, simple("CREATION_TIME", "2020-01-01 00:00:00"))}));
    // A cluster whose size runs on into the next cluster's header, Tags after the clusters.
    Bytes runOn = Ebml(MkId::Cluster, Cat({EbmlUInt(MkId::Timecode, 0), MkSimpleBlock(1, 0, {frames[0]})}), 4);
    const uint64_t runOnSize = runOn.size() - 8 + 3;
    for (int k = 0; k < 4; ++k) runOn[4 + k] = static_cast<uint8_t>(runOnSize >> (8 * (3 - k)));
    runOn[4] |= 0x10;
    folder.Write("dv_cluster_size_runs_on",
                 Seed(0x02, 0x00, File(dvTrack, Cat({runOn, MkCluster(33, MkSimpleBlock(1, 0, {frames[1]})),
                                                     MkCluster(66, MkSimpleBlock(1, 0, {frames[2]})), tags}))));
    const Bytes chapters = Ebml(0x1043A770, Ebml(0x45B9, Ebml(0xB6, Cat({EbmlUInt(0x91, 5000000000ULL),
                                                                         Ebml(0x80, Cat({EbmlText(0x85, "Intro"), EbmlText(0x437C, "eng")}))}))));
    const Bytes attachments = Ebml(0x1941A469, Ebml(0x61A7, Cat({EbmlText(0x467E, "cover"), Ebml(0x465C, Bytes(40, 9))})));
    Bytes blocks;
    for (int i = 0; i < 8; ++i) AppendBytes(blocks, MkSimpleBlock(2, static_cast<int16_t>(i * 20 - 2), {Bytes(192, static_cast<uint8_t>(i))}));
    const Bytes cues = Ebml(MkId::Cues, Ebml(0xBB, EbmlUInt(0xB3, 0)));
    Bytes seekHead;
    for (uint32_t id : {MkId::Tracks, MkId::Cluster, MkId::Tags}) {
        AppendBytes(seekHead, Ebml(MkId::Seek, Cat({Ebml(MkId::SeekID, EbmlId(id)), EbmlUInt(MkId::SeekPosition, 40)})));
    }
    {
        // The Tracks after the cluster, where the SeekHead (of a fixed size) lists them.
        const Bytes info = Ebml(MkId::Info, EbmlUInt(MkId::TimecodeScale, 1000000));
        const Bytes cluster = MkCluster(0, blocks);
        auto seekHead = [&](uint64_t headSize) {
            Bytes value(8);
            const uint64_t at = headSize + info.size() + cluster.size();
            for (int i = 0; i < 8; ++i) value[static_cast<size_t>(i)] = static_cast<uint8_t>(at >> (56 - 8 * i));
            return Ebml(MkId::SeekHead, Ebml(MkId::Seek, Cat({Ebml(MkId::SeekID, EbmlId(MkId::Tracks)),
                                                              Ebml(MkId::SeekPosition, value)})), 8);
        };
        const Bytes body = Cat({seekHead(seekHead(0).size()), info, cluster, Ebml(MkId::Tracks, pcmTrack)});
        folder.Write("pcm_tracks_late", Seed(0x00, 0x40, Cat({MkEbmlHeader(), Ebml(MkId::Segment, body, 8)})));
    }
    folder.Write("pcm_meta", Seed(0x00, 0x40, File(pcmTrack, Cat({Ebml(MkId::SeekHead, seekHead), cues, MkCluster(1000, blocks),
                                                                   Bytes(16, 0), tags, chapters, attachments}))));

    // Alike tracks and tracks that differ a little (languages before and after the type, names,
    // rates, codecs, a tag finding its track by unique ID), whose fills are replayed.
    Bytes alike, alikeTags, alikeBlocks;
    const char* const languages[] = {"", "fre", "eng", "en-US"};
    for (uint64_t n = 1; n <= 12; ++n) {
        Bytes entry = Cat({EbmlUInt(MkId::TrackNumber, n), EbmlUInt(MkId::TrackUID, 50 + n)});
        if (n % 3 == 1) AppendBytes(entry, EbmlText(0x22B59C, languages[n % 4]));
        if (n % 5 == 2) AppendBytes(entry, EbmlText(0x536E, "N"));
        AppendBytes(entry, Cat({EbmlUInt(MkId::TrackType, n % 6 == 5 ? 0x11 : 2),
                                EbmlText(MkId::CodecID, n % 6 == 5 ? "S_TEXT/UTF8" : n % 4 == 3 ? "A_AAC/MPEG4/LC" : "A_PCM/INT/LIT"),
                                Ebml(MkId::Audio, Cat({EbmlFloat(MkId::SamplingFrequency, n % 7 == 3 ? 44100 : 48000),
                                                       EbmlUInt(MkId::Channels, 1 + n % 2)}))}));
        if (n % 3 == 2) AppendBytes(entry, EbmlText(0x22B59C, languages[n % 4]));
        AppendBytes(alike, Ebml(MkId::TrackEntry, entry));
        if (n % 4 == 0) AppendBytes(alikeBlocks, MkSimpleBlock(n, static_cast<int16_t>(n), {Bytes(32, static_cast<uint8_t>(n))}));
    }
    AppendBytes(alikeTags, Ebml(MkId::Tag, Cat({Ebml(MkId::Targets, EbmlUInt(MkId::TagTrackUID, 54)), simple("TITLE", "t")})));
    folder.Write("alike_tracks", Seed(0x00, 0x40, File(alike, Cat({Ebml(MkId::Tags, alikeTags), MkCluster(0, alikeBlocks)}))));
    folder.Write("alike_tracks_whole", Seed(0x00, 0x41, File(alike, MkCluster(0, alikeBlocks))));

    // RealVideo and RealAudio tracks, whose codec private data is a RealMedia stream header.
    const Bytes realTracks = Cat({Entry(1, 1, "V_REAL/RV40", Ebml(MkId::CodecPrivate, RealVideoHeader("RV40", 320, 240, 25))),
                                  Entry(2, 2, "A_REAL/COOK", Ebml(MkId::CodecPrivate, RealAudioHeaderV5(44100, 16, 2, 480000, "cook")))});
    folder.Write("real", Seed(0x00, 0x40, File(realTracks, MkCluster(0, Cat({MkSimpleBlock(1, 0, {Bytes(48, 3)}),
                                                                             MkSimpleBlock(2, 0, {Bytes(48, 4)})})))));

    // MPEG audio whose first frame holds an Info header counting the frames after it, laced
    // and not, every block read: the track counts the frames of its blocks.
    Bytes mp3(417, 0);
    const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};  // layer 3, 128 kbit/s, 44.1 kHz
    std::copy(header, header + 4, mp3.begin());
    Bytes info = mp3;
    const uint8_t tag[] = {'I', 'n', 'f', 'o', 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0x06, 0x84};  // 3 frames, 1668 bytes
    std::copy(tag, tag + sizeof(tag), info.begin() + 36);
    const Bytes mp3Track = Entry(1, 2, "A_MPEG/L3", Ebml(MkId::Audio, Cat({EbmlFloat(MkId::SamplingFrequency, 44100),
                                                                         EbmlUInt(MkId::Channels, 2)})));
    folder.Write("mp3_info", Seed(0x00, 0x40, File(mp3Track, MkCluster(0, Cat({MkSimpleBlock(1, 0, {info, mp3, mp3}, MkLacing::Xiph),
                                                                                 MkSimpleBlock(1, 78, {mp3})})))));
}

const FuzzSeeds::Registration registration("mk_fuzz", WriteMkSeeds);

}  // namespace
