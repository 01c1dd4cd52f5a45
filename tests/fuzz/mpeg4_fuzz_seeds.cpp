// Seeds of mpeg4_fuzz: small movies of our own writer (two DV frames, one PCM track), in every
// layout it writes: header first or last, compressed header, stts before stsd and with odd
// durations, fragments, every family of metadata boxes, and damaged copies.
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/mov_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using namespace QuillonFixtures;

std::vector<uint8_t> WithChunkPrefix(std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), {0x01, 0x00});  // 4097-byte chunks
    return bytes;
}

MovDesc Movie() {
    MovDesc desc;
    MovTrackDesc video;
    DvFrameDesc frame;
    frame.pal = false;
    frame.timeCode = DvTime{1, 2, 3, 4};
    for (const DvFrameDesc& f : ConsecutiveDvFrames(frame, 2)) video.samples.push_back(MakeDvFrame(f));
    video.fourCc = "dvc ";
    video.height = 480;
    video.stts = {{1, 1001}, {1, 2002}};
    video.timeScale = 30000;
    desc.tracks.push_back(video);
    MovTrackDesc audio;
    audio.handler = "soun";
    audio.fourCc = "twos";
    audio.constantSize = 1;
    audio.timeScale = 48000;
    audio.samples.assign(2, std::vector<uint8_t>(400, 0x11));
    desc.tracks.push_back(audio);
    return desc;
}

using Bytes = std::vector<uint8_t>;

Bytes Boxed(const char* type, const Bytes& payload) {
    Bytes out;
    AppendBox(out, type, payload);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Chars(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes DataItem(const char* code, uint32_t kind, const Bytes& value) {
    Bytes data;
    AppendU32(data, kind);
    AppendU32(data, 0);
    return Boxed(code, Boxed("data", Cat({data, value})));
}

Bytes MetaHandler(const char* type) { return Boxed("hdlr", Cat({Bytes(8, 0), Chars(type), Bytes(13, 0)})); }

// User data of every kind the parser reads, an iTunes list and QuickTime keys.
Bytes Metadata() {
    const Bytes asset = {0, 0, 0, 0, 0x15, 0xC7};
    const Bytes utf16 = {0xFE, 0xFF, 0, 'T', 0, 'i', 0, 0};
    Bytes chpl = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x35, 0xA4, 0xE9, 0, 5};
    chpl = Cat({chpl, Chars("Intro")});
    const Bytes udta = Cat({
        Boxed("\xA9" "day", Cat({Bytes{0, 4, 0x55, 0xC4}, Chars("2009"), Bytes{0, 4, 0, 0}, Chars("2010"), Bytes{0}})),
        Boxed("\xA9" "nam", Cat({Bytes{0, 4, 0, 0}, Chars("Tape")})),
        Boxed("titl", Cat({asset, utf16})),
        Boxed("albm", Cat({asset, Chars("Alb"), Bytes{0, 3}})),
        Boxed("kywd", Cat({asset, Bytes{2, 3}, Chars("abc"), Bytes{8}, utf16})),
        Boxed("rtng", Cat({Bytes(4, 0), Chars("MPAAPG13"), Bytes{0x15, 0xC7}, Chars("why")})),
        Boxed("clsf", Cat({Bytes(4, 0), Chars("ABCD"), Bytes{0, 1, 0x15, 0xC7}, utf16})),
        Boxed("yrrc", {0, 0, 0, 0, 0x07, 0xD9}),
        Boxed("chpl", chpl),
        Boxed("DcMD", Cat({Boxed("Cmbo", {0, 1}), Boxed("DcME", Boxed("Rate", {0, 2}))})),
        Boxed("tags", Boxed("tseg", Boxed("tshd", {1}))),
        Boxed("meta", Cat({Bytes(4, 0), MetaHandler("mdir"),
                           Boxed("ilst", Cat({DataItem("trkn", 0, {0, 0, 0, 3, 0, 12, 0, 0}), DataItem("gnre", 0, {0, 18}),
                                              DataItem("covr", 13, {0xFF, 0xD8, 0xFF, 0xD9}), DataItem("cpil", 21, {1}),
                                              Boxed("----", Cat({Boxed("mean", Cat({Bytes(4, 0), Chars("com.apple.iTunes")})),
                                                                 Boxed("name", Cat({Bytes(4, 0), Chars("PERFORMER")})),
                                                                 Boxed("data", Cat({Bytes{0, 0, 0, 1, 0, 0, 0, 0}, Chars("x")}))}))}))})),
    });
    const Bytes keys = Boxed("keys", Cat({Bytes{0, 0, 0, 0, 0, 0, 0, 2}, Boxed("mdta", Chars("com.apple.quicktime.version")),
                                          Boxed("mdta", Chars("org.example.tape"))}));
    const Bytes meta = Boxed("meta", Cat({MetaHandler("mdta"), keys,
                                          Boxed("ilst", Cat({DataItem("\0\0\0\1", 1, Chars("7.7.3 (1)")),
                                                             DataItem("\0\0\0\2", 1, Chars("A-17"))}))}));
    return Cat({Boxed("udta", udta), meta});
}

void WriteMpeg4Seeds(FuzzSeeds::SeedFolder& folder) {
    MovDesc plain = Movie();
    folder.Write("moov_first", WithChunkPrefix(MakeMov(plain)));
    MovDesc last = Movie();
    last.moovFirst = false;
    last.tracks[0].sttsBeforeStsd = true;
    folder.Write("moov_last_stts_first", WithChunkPrefix(MakeMov(last)));
    MovDesc packed = Movie();
    packed.compressMoov = true;
    folder.Write("compressed_header", WithChunkPrefix(MakeMov(packed)));
    MovDesc fragments = Movie();
    fragments.tracks.resize(1);
    fragments.fragmented = true;
    folder.Write("fragments", WithChunkPrefix(MakeMov(fragments)));
    // Each frame listed twice, the last one (which ends the file) too: the walk goes back.
    MovDesc repeats = Movie();
    repeats.tracks.resize(1);
    repeats.tracks[0].stts.clear();
    repeats.tracks[0].listed = {0, 0, 1, 1};
    folder.Write("moov_first_samples_listed_twice", WithChunkPrefix(MakeMov(repeats)));
    // A frame held (listed again at once, fed again without a jump), then two frames in turn
    // (jumps back in the buffer), beside a sound track; the header last.
    MovDesc held = Movie();
    held.moovFirst = false;
    held.tracks[0].stts.clear();
    held.tracks[0].listed = {0, 0, 0, 0, 1, 0, 1, 0, 1, 1};
    folder.Write("moov_last_frame_held_then_in_turn", WithChunkPrefix(MakeMov(held)));
    std::vector<uint8_t> cut = MakeMov(plain);
    cut.resize(cut.size() / 2);
    folder.Write("cut", WithChunkPrefix(cut));
    std::vector<uint8_t> header = MakeMov(plain);
    header.resize(1200);
    folder.Write("header_only", WithChunkPrefix(header));
    MovDesc tagged = Movie();
    tagged.moovExtra = Metadata();
    folder.Write("metadata", WithChunkPrefix(MakeMov(tagged)));
    tagged.compressMoov = true;
    folder.Write("metadata_compressed", WithChunkPrefix(MakeMov(tagged)));
    // QuickTime's user-data "meta" without the version and flags of the ISO form.
    MovDesc plainMeta = Movie();
    plainMeta.moovExtra = Boxed("udta", Boxed("meta", Cat({MetaHandler("mdir"),
                                                           Boxed("ilst", DataItem("\xA9" "ART", 1, Chars("Artist")))})));
    folder.Write("metadata_quicktime_meta", WithChunkPrefix(MakeMov(plainMeta)));
    // A JPEG 2000 file with extensions cut after its signature and file type boxes.
    folder.Write("jpx_cut", WithChunkPrefix(Cat({Boxed("jP  ", {0x0D, 0x0A, 0x87, 0x0A}),
                                                 Boxed("ftyp", Cat({Chars("jpx "), Bytes(4, 0), Chars("jpx jp2 ")}))})));
    // A VC-1 track as ffmpeg copies one: "dvc1" (profile and level, then a sequence and an
    // entry-point header) followed by "colr" and "pasp".
    MovDesc vc1;
    MovTrackDesc video;
    video.fourCc = "vc-1";
    video.width = 720;
    video.height = 576;
    const Bytes dvc1 = {0xC6, 0x60, 0x3C, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0x0F, 0xDB, 0xFF, 0x16, 0x71, 0x1F, 0x0A,
                        0x16, 0x78, 0x47, 0xE8, 0x08, 0x60, 0x20, 0x20, 0x28, 0, 0, 1, 0x0E, 0x5C, 0xE8, 0x80};
    AppendBox(video.entryChildren, "dvc1", dvc1);
    AppendBox(video.entryChildren, "colr", Cat({Chars("nclc"), Bytes{0, 1, 0, 1, 0, 1}}));
    AppendBox(video.entryChildren, "pasp", Bytes{0, 0, 0, 1, 0, 0, 0, 1});
    video.samples.assign(2, Bytes{0, 0, 1, 0x0D, 0xC0, 0x41, 0x42, 0x43});
    vc1.tracks.push_back(video);
    folder.Write("vc1_dvc1_colr_pasp", WithChunkPrefix(MakeMov(vc1)));
}

const FuzzSeeds::Registration registration("mpeg4_fuzz", WriteMpeg4Seeds);

}  // namespace
