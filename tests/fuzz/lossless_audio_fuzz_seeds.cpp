// Seeds of lossless_audio_fuzz: small streams of each parser, behind the parser's number and
// the two bytes of the chunk size (top bit: nested).
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

// Appends the low 24 bits with the highest byte first; the casts drop anything above them, which
// is how Put32 can pass the top three bytes as v >> 8.
void Put24(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 16));
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put24(b, v >> 8);
    b.push_back(static_cast<uint8_t>(v));
}

// The parser number is an index into kParsers of the target, so a changed order there must be
// followed in the calls below.
std::vector<uint8_t> Lead(uint8_t parser, uint8_t chunkHigh, uint8_t chunkLow) { return {parser, chunkHigh, chunkLow}; }

std::vector<uint8_t> FlacFile(uint8_t parser, uint8_t chunkHigh, uint8_t chunkLow, bool ogg) {
    std::vector<uint8_t> b = Lead(parser, chunkHigh, chunkLow);
    // The Ogg mapping's prefix to the native stream: mapping version 1.0, then a big-endian count
    // of 2 header packets.
    if (ogg) b.insert(b.end(), {0x7F, 'F', 'L', 'A', 'C', 1, 0, 0, 2});
    // Block type 0 (STREAMINFO) announces 34 bytes: 4 for the block sizes here, 6 for the frame
    // sizes, 8 packed, 16 of checksum.
    b.insert(b.end(), {'f', 'L', 'a', 'C', 0x00, 0, 0, 34, 0x10, 0, 0x10, 0});
    Put24(b, 14);
    Put24(b, 3000);
    // Packs a 20-bit rate, channels less one, bits per sample less one (15 for 16) and the top
    // four bits of the sample count, here zero. The next 441000 samples make ten seconds.
    Put32(b, 44100u << 12 | 1u << 9 | 15u << 4);
    Put32(b, 441000);
    b.resize(b.size() + 16, 0x5A);
    // A picture, then the last block: a short padding.
    const std::string mime = "image/png";
    // Built apart because its length goes before it: 51 bytes here.
    std::vector<uint8_t> picture;
    Put32(picture, 3);
    Put32(picture, static_cast<uint32_t>(mime.size()));
    picture.insert(picture.end(), mime.begin(), mime.end());
    Put32(picture, 4);
    picture.insert(picture.end(), {'f', 'r', 'o', 'n'});
    picture.resize(picture.size() + 16, 0);
    Put32(picture, 6);
    picture.insert(picture.end(), {1, 2, 3, 4, 5, 6});
    b.push_back(6);
    Put24(b, static_cast<uint32_t>(picture.size()));
    b.insert(b.end(), picture.begin(), picture.end());
    // 0x80 marks the last metadata block and 1 is padding, so a reader takes the 0xFF bytes after
    // these 8 zeros as audio.
    b.insert(b.end(), {0x81, 0, 0, 8});
    b.resize(b.size() + 8, 0);
    b.resize(b.size() + 64, 0xFF);
    return b;
}

void Le32(std::vector<uint8_t>& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Packets as single chunks: the chunk size is each packet's own, so a nested parser sees one
// packet per buffer.
std::vector<uint8_t> Packets(uint8_t parser, uint16_t chunk, const std::vector<std::vector<uint8_t>>& packets) {
    // Stores the chunk less one beneath the nested bit: 64 becomes 0x80 0x3F. A chunk above 0x8000
    // would run into that bit.
    std::vector<uint8_t> b = Lead(parser, static_cast<uint8_t>(0x80 | ((chunk - 1) >> 8)), static_cast<uint8_t>(chunk - 1));
    for (const auto& p : packets) {
        b.insert(b.end(), p.begin(), p.end());
        // Fills each packet up to a chunk boundary: the 30-byte Vorbis identification gets 34
        // zeros. The outer remainder keeps a packet that already fits from gaining a whole empty
        // chunk.
        b.resize(b.size() + (chunk - p.size() % chunk) % chunk, 0);
    }
    return b;
}

std::vector<uint8_t> VorbisPackets() {
    std::vector<uint8_t> id = {1, 'v', 'o', 'r', 'b', 'i', 's'};
    Le32(id, 0);
    id.push_back(2);
    Le32(id, 44100);
    Le32(id, 0), Le32(id, 128000), Le32(id, 0);
    // The two block sizes as powers of two, 256 in the low half and 2048 in the high one, then the
    // framing bit.
    id.insert(id.end(), {0xB8, 1});
    // One codebook (sync, 1 dimension, 4 entries, not ordered, not sparse, lengths 2, no
    // lookup), one transform, one floor of type 1.
    std::vector<uint8_t> setup = {'v', 'o', 'r', 'b', 'i', 's', 0, 0x42, 0x43, 0x56, 1, 0, 4, 0, 0,
                                  0x08, 0x21, 0x84, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    return Packets(1, 64, {id, setup, std::vector<uint8_t>(40, 0x33)});
}

std::vector<uint8_t> SpeexPackets(bool celt) {
    std::vector<uint8_t> h;
    const char* magic = celt ? "CELT    " : "Speex   ";
    h.insert(h.end(), magic, magic + 8);
    const char* version = "1.2";
    h.insert(h.end(), version, version + 3);
    // The version text is padded to 20 bytes behind the 8 of the magic; the 13 numbers that follow
    // bring the header to the 80 bytes it declares.
    h.resize(28, 0);
    Le32(h, 1), Le32(h, 80), Le32(h, 16000), Le32(h, 1), Le32(h, 4), Le32(h, 1), Le32(h, 0xFFFFFFFF);
    Le32(h, 320), Le32(h, 0), Le32(h, 1), Le32(h, 0), Le32(h, 0), Le32(h, 0);
    std::vector<uint8_t> comments;
    Le32(comments, 13);
    const char* text = "CELT 0.7 (x)x";
    comments.insert(comments.end(), text, text + 13);
    Le32(comments, 0);
    return Packets(celt ? 3 : 2, 128, {h, comments, std::vector<uint8_t>(40, 0x44)});
}

void Le16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Tags around a stream: ID3v2 before, an APE tag (header and footer) and ID3v1 after.
std::vector<uint8_t> Tagged(const std::vector<uint8_t>& stream) {
    // The tag size 15 is the 10-byte frame header plus 5 bytes of text, whose first is the
    // encoding.
    std::vector<uint8_t> b = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 15, 'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 0, 'L', 'e', 'a', 'd'};
    b.insert(b.end(), stream.begin(), stream.end());
    std::vector<uint8_t> item;
    Le32(item, 3);
    Le32(item, 0);
    // The key ends at the zero and "abc" is the 3-byte value, so the length 9 is given outright;
    // strlen would stop at the key.
    const char* key = "Title\0abc";
    item.insert(item.end(), key, key + 9);
    for (bool header : {true, false}) {
        const char* id = "APETAGEX";
        b.insert(b.end(), id, id + 8);
        Le32(b, 2000);
        // Counts the items and the footer but not the header: 17 + 32 = 49, the same in both
        // copies.
        Le32(b, static_cast<uint32_t>(item.size() + 32));
        Le32(b, 1);
        // The top bit says that the tag has a header; the second marks this copy as being it.
        Le32(b, 0x80000000u | (header ? 0x20000000u : 0));
        b.resize(b.size() + 8, 0);
        if (header) b.insert(b.end(), item.begin(), item.end());
    }
    b.insert(b.end(), {'T', 'A', 'G'});
    b.resize(b.size() + 125, 'x');
    return b;
}

std::vector<uint8_t> WithLead(uint8_t parser, uint8_t chunkLow, const std::vector<uint8_t>& file) {
    std::vector<uint8_t> b = Lead(parser, 0, chunkLow);
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

std::vector<uint8_t> WavPackBlocks(size_t count) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
        // Sub-blocks of an id, a length in 16-bit words and data. The closing 0x0A, 8 announces
        // the 16 bytes that the resize appends.
        std::vector<uint8_t> body = {0x0D, 1, 6, 0x3F, 0x25, 2, 0x08, 0x00, 0x02, 4, 0x0A, 8};
        body.resize(body.size() + 16, static_cast<uint8_t>(i));
        const char* id = "wvpk";
        out.insert(out.end(), id, id + 4);
        // The size leaves out the id and itself, so 24 of the 32 header bytes count: 24 + 28 = 52.
        Le32(out, static_cast<uint32_t>(24 + body.size()));
        Le16(out, 0x0407);
        out.insert(out.end(), {0, 0});
        Le32(out, static_cast<uint32_t>(count * 1000));
        Le32(out, static_cast<uint32_t>(i * 1000));
        Le32(out, 1000);
        // 16-bit samples, a block both first and last of its group, and rate index 9, which is
        // 44100 Hz.
        Le32(out, 1 | 0x1800 | 9u << 23);
        Le32(out, 0);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// The length is passed because a signature may hold a zero byte, as "ALS\0" does.
std::vector<uint8_t> Headers(const char* signature, size_t length, std::vector<uint8_t> rest) {
    std::vector<uint8_t> b(signature, signature + length);
    b.insert(b.end(), rest.begin(), rest.end());
    b.resize(b.size() + 200, 0x5A);
    return b;
}

void WriteLosslessAudioSeeds(FuzzSeeds::SeedFolder& folder) {
    folder.Write("wavpack", WithLead(4, 255, Tagged(WavPackBlocks(4))));
    folder.Write("wavpack_small_chunks", WithLead(4, 6, WavPackBlocks(3)));
    {
        std::vector<uint8_t> tak = {'t', 'B', 'a', 'K', 1, 13, 0, 0, 0, 0x40, 0x10, 0x27, 0, 0, 0x40, 0x4D, 0x09, 0x0A, 0, 0, 0,
                                    4, 4, 0, 0, 2, 1, 0, 0x13, 0, 0, 0, 0};
        tak.resize(tak.size() + 100, 0x33);
        folder.Write("tak", WithLead(5, 255, Tagged(tak)));
    }
    {
        std::vector<uint8_t> ape = {'M', 'A', 'C', ' '};
        Le16(ape, 3990);
        // Fills up the 52-byte descriptor that this version puts before its header.
        ape.resize(52, 0);
        Le16(ape, 2000), Le16(ape, 0), Le32(ape, 73728), Le32(ape, 1000), Le32(ape, 3), Le16(ape, 16), Le16(ape, 2), Le32(ape, 44100);
        ape.resize(ape.size() + 100, 0x11);
        folder.Write("ape", WithLead(6, 255, Tagged(ape)));
        std::vector<uint8_t> old = {'M', 'A', 'C', ' '};
        // Versions before 3980 have no descriptor, so the header fields follow the version at
        // once.
        Le16(old, 3960), Le16(old, 3000), Le16(old, 0x08), Le16(old, 2), Le32(old, 48000);
        old.resize(old.size() + 8, 0);
        Le32(old, 2), Le32(old, 100), Le32(old, 0), Le32(old, 3);
        old.resize(old.size() + 44 + 12 + 50, 0x22);
        folder.Write("ape_old", WithLead(6, 13, old));
    }
    folder.Write("mpc_sv7", WithLead(7, 255, Tagged(Headers("MP+\x17", 4, {0xE8, 3, 0, 0, 0, 0, 0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 115}))));
    // Packet sizes include key and size byte: SH has 3 + 10, RG 3 + 9. The sample count 0x9D 0x4C
    // holds seven bits a byte: 29 * 128 + 76 = 3788.
    const std::vector<uint8_t> sv8 = Headers("MPCK", 4, {'S', 'H', 13, 0, 0, 0, 0, 8, 0x9D, 0x4C, 0, 0x3F, 0x10, 'R', 'G', 12,
                                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'P', 10});
    folder.Write("mpc_sv8", WithLead(8, 255, sv8));
    folder.Write("mpc_sv8_tagged", WithLead(8, 255, Tagged(sv8)));
    folder.Write("als", WithLead(9, 255, Tagged(Headers("ALS\0", 4, {0, 0, 0xAC, 0x44, 0, 6, 0xBA, 0x68, 0, 1, 0x04}))));
    folder.Write("la", WithLead(10, 255, Headers("LA04", 4, std::vector<uint8_t>(40, 2))));
    folder.Write("rkau", WithLead(11, 255, Tagged(Headers("RKA7", 4, {0xA0, 0xEA, 0x1A, 0, 0x44, 0xAC, 0, 0, 2, 16, 0, 0}))));
    // 0x17700 samples at 48000 Hz are two seconds.
    folder.Write("tta", WithLead(12, 17, Tagged(Headers("TTA1", 4, {1, 0, 2, 0, 16, 0, 0x80, 0xBB, 0, 0, 0, 0x77, 1, 0, 0, 0, 0, 0}))));

    folder.Write("vorbis", VorbisPackets());
    folder.Write("speex", SpeexPackets(false));
    folder.Write("celt", SpeexPackets(true));
    folder.Write("flac", FlacFile(0, 0, 255, false));
    folder.Write("flac_small_chunks", FlacFile(0, 0, 2, false));
    folder.Write("flac_ogg_nested", FlacFile(0, 0x80, 255, true));
}

const FuzzSeeds::Registration registration("lossless_audio_fuzz", WriteLosslessAudioSeeds);

}  // namespace
