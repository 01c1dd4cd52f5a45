// Seeds of ogg_fuzz: small Ogg files of our own writer: skeleton, OGM video and MPEG audio,
// Opus with a packet spanning two pages, a Vorbis header page, a Vorbis stream cut from a
// longer one (a setup header read to its modes), one with bytes between its first two pages,
// and a Theora stream cut from a longer one, each at both ParseSpeeds.
#include <vector>

#include "tests/fixtures/ogg_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

using namespace QuillonFixtures;

namespace {

// The target takes its read size from the first two bytes (1 + 0x0100 x 64 bytes) and its
// ParseSpeed from the third (1: reduced).
void WriteSeed(FuzzSeeds::SeedFolder& folder, const std::string& name, const OggBytes& file) {
    for (uint8_t speed : {0, 1}) {
        OggBytes seed = {0x01, 0x00, speed};
        seed.insert(seed.end(), file.begin(), file.end());
        folder.Write(name + (speed != 0 ? "_quick.ogg" : ".ogg"), seed);
    }
}

void Append(OggBytes& out, const OggBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Bits least significant first, as Vorbis headers hold them.
struct LeBits {
    OggBytes bytes;
    int used = 8;
    LeBits& Put(uint64_t value, int count) {
        for (int k = 0; k < count; ++k) {
            if (used == 8) bytes.push_back(0), used = 0;
            if ((value >> k) & 1) bytes.back() |= static_cast<uint8_t>(1 << used);
            ++used;
        }
        return *this;
    }
};

// A Vorbis setup header of one codebook, a floor of type 1 without partitions, one residue and
// mapping, and a short and a long mode.
OggBytes VorbisSetupWithModes() {
    OggBytes setup = {0x05, 'v', 'o', 'r', 'b', 'i', 's', 0};
    LeBits bits;
    bits.Put(0x564342, 24).Put(1, 16).Put(2, 24).Put(0, 1).Put(0, 1).Put(0, 5).Put(0, 5).Put(0, 4);  // codebook
    bits.Put(0, 6).Put(0, 16);                                   // one time-domain transform
    bits.Put(0, 6).Put(1, 16).Put(0, 5).Put(1, 2).Put(7, 4);     // one floor
    bits.Put(0, 6).Put(0, 16).Put(0, 24).Put(64, 24).Put(31, 24).Put(0, 6).Put(0, 8).Put(0, 3).Put(0, 1);  // residue
    bits.Put(0, 6).Put(0, 16).Put(0, 1).Put(0, 1).Put(0, 2).Put(0, 8).Put(0, 8).Put(0, 8);  // mapping
    bits.Put(1, 6);                                              // two modes
    for (uint32_t flag : {0u, 1u}) bits.Put(flag, 1).Put(0, 16).Put(0, 16).Put(0, 8);
    bits.Put(1, 1);
    Append(setup, bits.bytes);
    return setup;
}

void WriteOggSeeds(FuzzSeeds::SeedFolder& folder) {
    OggBytes ogm;
    uint32_t seq = 0;
    OggBytes head = {'f', 'i', 's', 'h', 'e', 'a', 'd', 0, 3, 0};
    head.resize(64, 0);
    OggBytes bone = {'f', 'i', 's', 'b', 'o', 'n', 'e', 0, 44, 0, 0, 0};
    bone.resize(80, 0);
    Append(ogm, MakeOggPage({9, 2, 0, {head}}, seq++));
    Append(ogm, MakeOggPage({20, 2, 0, {MakeOgmVideoHeader("DIV3", 400000, 176, 144)}}, seq++));
    Append(ogm, MakeOggPage({30, 2, 0, {MakeOgmAudioHeader("0055", 44100, 2, 16000)}}, seq++));
    Append(ogm, MakeOggPage({9, 4, 0, {bone}}, seq++));
    OggBytes mp3 = {0x08, 0xFF, 0xFB, 0x90, 0x00};
    mp3.resize(418, 0);
    for (uint64_t k = 1; k <= 4; ++k) {
        Append(ogm, MakeOggPage({30, 0, k * 1152, {mp3}}, seq++));
        Append(ogm, MakeOggPage({20, 0, k, {OggBytes{0x08, 0, 0}, OggBytes{0x40, 1, 0}}}, seq++));
    }
    WriteSeed(folder, "ogm", ogm);

    OggBytes opus;
    Append(opus, MakeOggPage({5, 2, 0, {OggBytes{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 56, 1, 0x80, 0xBB, 0, 0, 0, 0, 0}}}, 0));
    Append(opus, MakeOggPage({5, 0, 0, {OggBytes{'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 0, 0, 0, 0, 0, 0, 0, 0}}}, 1));
    OggPage open{5, 0, ~0ull, {OggBytes(510, 7)}};
    open.lastPieceOpen = true;
    Append(opus, MakeOggPage(open, 2));
    Append(opus, MakeOggPage({5, 5, 1920, {OggBytes(30, 7)}}, 3));
    WriteSeed(folder, "opus", opus);

    OggBytes vorbis = {0x01, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 2, 0x44, 0xAC, 0, 0};
    vorbis.resize(30, 0);
    OggBytes comment = {0x03, 'v', 'o', 'r', 'b', 'i', 's', 4, 0, 0, 0, 't', 'e', 's', 't', 0, 0, 0, 0, 1};
    OggBytes file = MakeOggPage({77, 2, 0, {vorbis}}, 0);
    Append(file, MakeOggPage({77, 4, 44100, {comment, OggBytes{0x05, 'v', 'o', 'r', 'b', 'i', 's'}}}, 1));
    WriteSeed(folder, "vorbis", file);
    // Bytes between the first two pages: the first is found by its checksum.
    OggBytes junk = WithOggPageCrc(MakeOggPage({77, 2, 0, {vorbis}}, 0));
    Append(junk, OggBytes{0, 'j', 'u', 'n', 'k', 1, 2, 3, 4, 5});
    Append(junk, MakeOggPage({77, 4, 44100, {comment, OggBytes{0x05, 'v', 'o', 'r', 'b', 'i', 's'}}}, 1));
    WriteSeed(folder, "vorbis_junk", junk);

    // Cut from a longer stream: audio packets of both block sizes (mode bit after the packet
    // type bit), the first page of them ending at sample 90000, a packet open across pages.
    OggBytes id = vorbis;
    id[28] = 0xB8;  // blocks of 256 and 2048
    id[29] = 1;
    OggBytes cut = MakeOggPage({78, 2, 0, {id}}, 0);
    Append(cut, MakeOggPage({78, 0, 0, {comment, VorbisSetupWithModes()}}, 1));
    OggPage audio{78, 0, 90000, {OggBytes(20, 0x02), OggBytes(9, 0x00), OggBytes(30, 0x02), OggBytes(255, 0x02)}};
    audio.lastPieceOpen = true;
    Append(cut, MakeOggPage(audio, 2));
    Append(cut, MakeOggPage({78, 1, 91000, {OggBytes(40, 0x02), OggBytes(12, 0x00)}}, 3));
    Append(cut, MakeOggPage({78, 4, 99000, std::vector<OggBytes>(6, OggBytes(15, 0x02))}, 4));
    WriteSeed(folder, "vorbis_cut", cut);

    // Theora cut from a longer stream: its first frames end at frame 33, a key frame spans
    // two pages.
    OggBytes theoraId = {0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2, 1, 0, 20, 0, 15, 0, 1, 0x40, 0, 0, 0xF0, 0, 0,
                         0, 0, 0, 25, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0x00, 0xC0};
    OggBytes theora = MakeOggPage({3, 2, 0, {theoraId}}, 0);
    Append(theora, MakeOggPage({3, 0, 0, {OggBytes{0x81, 't', 'h', 'e', 'o', 'r', 'a', 0, 0, 0, 0, 0, 0, 0, 0},
                                          OggBytes{0x82, 't', 'h', 'e', 'o', 'r', 'a'}}}, 1));
    OggPage key{3, 0, ~0ull, {OggBytes(510, 0x40)}};
    key.lastPieceOpen = true;
    Append(theora, MakeOggPage(key, 2));
    Append(theora, MakeOggPage({3, 1, (31u << 6) | 2, {OggBytes(20, 0x80), OggBytes{0, 1}, OggBytes{}}}, 3));
    Append(theora, MakeOggPage({3, 4, (31u << 6) | 9, std::vector<OggBytes>(7, OggBytes{0, 2})}, 4));
    WriteSeed(folder, "theora_cut", theora);
}

const FuzzSeeds::Registration registration("ogg_fuzz", WriteOggSeeds);

}  // namespace
