// Seeds of tags_fuzz: an ID3v2 tag of each version (unsynchronised, with an extended header and
// a data length), ID3v1 with TAG+, APE v1 and v2, Lyrics3 v1 and v2, Vorbis comments with
// chapters and covers, and an MPEG audio file with all the tags around it. Each seed starts
// with the parser choice and two bytes of chunk size.
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Add(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
void Add(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void LE32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Seven bits go in each byte, high part first, so no byte reaches 0x80: 257 becomes 0, 0, 2, 1.
// Bits from 28 up are lost.
void SyncSafe(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>((v >> (7 * i)) & 0x7F));
}

// The layout depends on the version: 2 has a three-byte size and no flags, so format is ignored; 3
// has a plain 32-bit size; 4 a sync-safe one. The id must fit too, with three characters for
// version 2 and four otherwise.
Bytes Frame(int version, const std::string& id, const Bytes& body, uint8_t format = 0) {
    Bytes f;
    Add(f, id);
    const uint32_t n = static_cast<uint32_t>(body.size());
    if (version == 2) {
        f.insert(f.end(), {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    } else {
        if (version == 4) SyncSafe(f, n);
        else f.insert(f.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        f.insert(f.end(), {0, format});
    }
    Add(f, body);
    return f;
}
Bytes Text(uint8_t encoding, const std::string& s) {
    Bytes b{encoding};
    Add(b, s);
    return b;
}
Bytes Id3v2(int version, const Bytes& frames, uint8_t flags = 0) {
    Bytes t;
    Add(t, "ID3");
    t.insert(t.end(), {static_cast<uint8_t>(version), 0, flags});
    // The size counts the frames and the 16 bytes of zero padding added below, but not the 10-byte
    // tag header. An extended header, if wanted, must already be at the start of frames.
    SyncSafe(t, static_cast<uint32_t>(frames.size() + 16));
    Add(t, frames);
    t.resize(t.size() + 16, 0);
    return t;
}
Bytes Id3v1() {
    Bytes t(128, 0);
    const std::string s = "TAGTitle";
    std::copy(s.begin(), s.end(), t.begin());
    // With the zero at 125, byte 126 is read as the track number (ID3v1.1); the last byte is the
    // genre.
    t[97 + 29] = 7;
    t[127] = 17;
    return t;
}
Bytes Ape(uint32_t version) {
    Bytes items;
    for (const auto& kv : {std::make_pair(std::string("Title"), std::string("T")), std::make_pair(std::string("Track"), std::string("3/12"))}) {
        LE32(items, static_cast<uint32_t>(kv.second.size()));
        LE32(items, 0);
        Add(items, kv.first);
        items.push_back(0);
        Add(items, kv.second);
    }
    // Captures items by reference, so it may run only once they are complete. The size counts the
    // items and the 32-byte footer, not the header: 15 + 18 + 32 = 65.
    auto hf = [&](bool header) {
        Bytes b;
        Add(b, "APETAGEX");
        LE32(b, version);
        LE32(b, static_cast<uint32_t>(items.size() + 32));
        // The item count is fixed and must match the pairs listed above.
        LE32(b, 2);
        // Bit 31 says that the tag has a header, bit 29 that this block is the header.
        LE32(b, header ? 0xA0000000u : 0x80000000u);
        b.resize(b.size() + 8, 0);
        return b;
    };
    Bytes t;
    if (version == 2000) Add(t, hf(true));
    Add(t, items);
    Add(t, hf(false));
    return t;
}
Bytes Lyrics3v2() {
    Bytes t;
    Add(t, "LYRICSBEGININD0000210LYR00005la laEAL00003AlbETT00003Tit");
    // The size covers everything from LYRICSBEGIN to the last field, here 56, written as 000056.
    // It leaves out these six digits and the end mark, so it must be taken before they are added.
    const std::string digits = std::to_string(t.size());
    Add(t, std::string(6 - digits.size(), '0') + digits + "LYRICS200");
    return t;
}
Bytes Comments() {
    Bytes b;
    const std::string vendor = "Xiph.Org libVorbis I 20020717";
    LE32(b, static_cast<uint32_t>(vendor.size()));
    Add(b, vendor);
    const std::vector<std::string> list = {"TITLE=T", "ARTIST=A", "CHAPTER01=00:00:00.000", "CHAPTER01NAME=Intro",
                                           "COVERARTMIME=image/png", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x3F",
                                           "LANGUAGE=[de]", "ADDED_TIMESTAMP=116444736000000000"};
    LE32(b, static_cast<uint32_t>(list.size()));
    for (const std::string& c : list) {
        LE32(b, static_cast<uint32_t>(c.size()));
        Add(b, c);
    }
    return b;
}
Bytes Seed(uint8_t choice, uint16_t chunk, const Bytes& body) {
    Bytes s{choice, static_cast<uint8_t>(chunk >> 8), static_cast<uint8_t>(chunk)};
    Add(s, body);
    return s;
}

void WriteTagSeeds(FuzzSeeds::SeedFolder& folder) {
    Bytes v3 = Frame(3, "TIT2", Text(0, "Title"));
    // The explicit length keeps the zero between description and value; a plain literal would end
    // there.
    Add(v3, Frame(3, "TXXX", Text(3, std::string("replaygain_track_gain\0-6.5 dB", 29))));
    // Language, an empty description (byte-order mark and a two-byte zero), then the text in
    // UTF-16 with its own mark.
    Add(v3, Frame(3, "COMM", Text(1, std::string("eng\xFF\xFE\0\0\xFF\xFEH\0i\0", 13))));
    Add(v3, Frame(3, "TCON", Text(0, "(17)Rock")));
    Add(v3, Frame(3, "TRCK", Text(0, "3/12")));
    Add(v3, Frame(3, "APIC", Text(0, std::string("image/png\0\x03\0\x89PNG", 15))));
    folder.Write("id3v23", Seed(0, 4095, Id3v2(3, v3)));
    folder.Write("id3v23_unsync", Seed(0, 7, Id3v2(3, Frame(3, "TIT2", Text(0, "a\xFF\0b")), 0x80)));
    Bytes v4;
    // The extended header's size includes its own four bytes: 4 + 1 + 1 = 6. Tag flag 0x40 below
    // announces it.
    SyncSafe(v4, 6);
    v4.insert(v4.end(), {1, 0});
    Bytes dli;
    SyncSafe(dli, 4);
    Add(dli, Text(3, "A\xFF\0B"));
    Add(v4, Frame(4, "TIT2", dli, 0x03));
    Add(v4, Frame(4, "TDRC", Text(3, "2004-03-15T12:30")));
    folder.Write("id3v24", Seed(0, 4095, Id3v2(4, v4, 0x40)));
    Bytes v2 = Frame(2, "TT2", Text(0, "Two"));
    Add(v2, Frame(2, "PIC", Text(0, std::string("PNG\x03\0\x89PNG", 9))));
    folder.Write("id3v22", Seed(0, 4095, Id3v2(2, v2)));
    Bytes plus(227, 0);
    const std::string p = "TAG+continued";
    std::copy(p.begin(), p.end(), plus.begin());
    // The 227-byte TAG+ block must come directly before the ID3v1 tag, which takes the last 128
    // bytes.
    Add(plus, Id3v1());
    folder.Write("id3v1_plus", Seed(1, 4095, plus));
    folder.Write("ape1", Seed(2, 4095, Ape(1000)));
    folder.Write("ape2", Seed(2, 11, Ape(2000)));
    Bytes l1;
    Add(l1, "LYRICSBEGINsome wordsLYRICSEND");
    folder.Write("lyrics3", Seed(3, 4095, l1));
    folder.Write("lyrics3v2", Seed(4, 4095, Lyrics3v2()));
    // The target ignores the chunk size for choice 5 and feeds the body at once; the clear top bit
    // selects an audio carrier.
    folder.Write("vorbiscom", Seed(5, 0, Comments()));
    Bytes mp3 = Id3v2(3, v3);
    for (int i = 0; i < 8; ++i) {
        // The header bytes stand for MPEG-1 Layer III at 128 kbit/s and 44100 Hz without padding:
        // 144 * 128000 / 44100 = 417 bytes, so each frame ends where the next begins.
        Bytes frame(417, 0x55);
        frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x40;
        Add(mp3, frame);
    }
    Add(mp3, Ape(2000));
    Add(mp3, Lyrics3v2());
    // ID3v1 must stay last, as it is looked for at the end of the file, with the Lyrics3 tag right
    // before it.
    Add(mp3, Id3v1());
    folder.Write("mp3_all_tags", Seed(6, 1000, mp3));
}

const FuzzSeeds::Registration kRegistration("tags_fuzz", WriteTagSeeds);

}  // namespace
