// The lossless audio parsers (WavPack, TAK, Monkey's Audio, Musepack, ALS, LA, RK Audio, TTA):
// hand-built headers for what no tool here writes, with tags before and after the audio, fed
// as the reader feeds a file (any chunk size, jumps served); and files from ffmpeg, wavpack and
// mpcenc against ffprobe.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "parsers/audio_other/file_ape.h"
#include "parsers/audio_other/file_lossless_headers.h"
#include "parsers/audio_other/file_mpc.h"
#include "parsers/audio_other/file_tak.h"
#include "parsers/audio_other/file_wvpk.h"
#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first: 0x0407 becomes 07 04. Bits above the sixteenth are dropped.
void Le16(Bytes& b, uint32_t v) {
    for (int k = 0; k < 2; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void Le24(Bytes& b, uint32_t v) {
    for (int k = 0; k < 3; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void Le32(Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void Be16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
// Be16 casts each byte, so the second call can take v whole and still write just its low half.
void Be32(Bytes& b, uint32_t v) {
    Be16(b, v >> 16);
    Be16(b, v);
}
void Text(Bytes& b, const std::string& t) { b.insert(b.end(), t.begin(), t.end()); }
// n is the number of bytes to add, not the new size.
void Fill(Bytes& b, size_t n, uint8_t v = 0x5A) { b.resize(b.size() + n, v); }
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- Tags ----

Bytes Id3v2Title(const std::string& title) {
    // The frame is built first because the tag header in front of it has to state its size.
    Bytes frame;
    Text(frame, "TIT2");
    // The size counts the encoding byte and the text but not the frame's own 10-byte header.
    // Version 2.3 stores it as a plain big-endian number, unlike the tag size below.
    Be32(frame, static_cast<uint32_t>(title.size() + 1));
    Be16(frame, 0);
    // Text encoding 0, ISO-8859-1: one byte a character.
    frame.push_back(0);
    Text(frame, title);
    Bytes b;
    Text(b, "ID3");
    b.insert(b.end(), {3, 0, 0});
    const uint32_t n = static_cast<uint32_t>(frame.size());
    // The tag size is stored in four bytes of 7 bits each, so that no byte has its top bit set.
    // For "Lead" the frame is 10 + 1 + 4 = 15 bytes, written 0 0 0 15.
    for (int shift : {21, 14, 7, 0}) b.push_back(static_cast<uint8_t>((n >> shift) & 0x7F));
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
}

// An APE tag, version 2, with its header and footer.
Bytes ApeTag(const std::vector<std::pair<std::string, std::string>>& items) {
    Bytes body;
    for (const auto& [key, value] : items) {
        // An item is the value's length, its flags, the key with a closing zero, and the value
        // without one. The length therefore has to match the value exactly for the next item to be
        // found.
        Le32(body, static_cast<uint32_t>(value.size()));
        Le32(body, 0);
        Text(body, key);
        body.push_back(0);
        Text(body, value);
    }
    // Header and footer are the same 32 bytes, 8 of text, four 32-bit fields and 8 reserved, apart
    // from one flag bit that tells them apart.
    auto frame = [&](bool header) {
        Bytes f;
        Text(f, "APETAGEX");
        Le32(f, 2000);
        // The stated size covers the items and the footer but not the header, so the whole tag
        // takes 32 bytes more than it says.
        Le32(f, static_cast<uint32_t>(body.size() + 32));
        Le32(f, static_cast<uint32_t>(items.size()));
        // Bit 31 says that the tag has a header, bit 29 that this copy is the header. A reader
        // coming from the end of the file needs the first to know where the tag begins.
        Le32(f, 0x80000000u | (header ? 0x20000000u : 0));
        Fill(f, 8, 0);
        return f;
    };
    return Join({frame(true), body, frame(false)});
}

// Always 128 bytes: 3 of signature, 30 each for title, artist, album and comment, 4 for the year
// and 1 for the genre. Readers find it by that distance from the end of the file.
Bytes Id3v1(const std::string& title, const std::string& artist) {
    Bytes b;
    Text(b, "TAG");
    auto field = [&](const std::string& t, size_t n) {
        Bytes f(n, 0);
        // Copies at most n characters, so longer text is cut and shorter text keeps the zero
        // padding.
        std::memcpy(f.data(), t.data(), std::min(n, t.size()));
        b.insert(b.end(), f.begin(), f.end());
    };
    field(title, 30), field(artist, 30), field("", 30), field("2001", 4), field("", 30);
    // 255 is the value for no genre.
    b.push_back(255);
    return b;
}

// ---- Headers ----

Bytes Als(uint32_t rate, uint32_t samples, uint16_t channelsField, uint8_t resolution) {
    Bytes b = {'A', 'L', 'S', 0};
    Be32(b, rate);
    Be32(b, samples);
    // The field holds the channel count less one: the stereo file in the tests passes 1 and the
    // mono one 0.
    Be16(b, channelsField);
    // The resolution sits above the two lowest bits, so 1 is stored as 0x04. Value 0 stands for 8
    // bits a sample and 1 for 16.
    b.push_back(static_cast<uint8_t>(resolution << 2));
    // Brings the header to 32 bytes; the audio bytes that a test adds start there.
    Fill(b, 17, 0);
    return b;
}

// version is two digits right after the signature; "04" is reported as 0.4.
Bytes La(const char* version, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t samples) {
    Bytes b;
    Text(b, "LA");
    Text(b, version);
    Fill(b, 22, 0);
    Le16(b, channels);
    Le32(b, rate);
    Fill(b, 6, 0);
    Le16(b, bits);
    Le32(b, samples);
    Fill(b, 5, 0);
    return b;
}

// length is the decoded size in bytes, not a sample count: 10 s of 16-bit stereo at 44100 Hz is
// 44100 * 4 * 10 = 1764000. The version is a single character, and '7' is reported as 1.07.
Bytes Rkau(char version, uint32_t length, uint32_t rate, uint8_t channels, uint8_t bits, uint8_t lossy) {
    Bytes b = {'R', 'K', 'A', static_cast<uint8_t>(version)};
    Le32(b, length);
    Le32(b, rate);
    b.insert(b.end(), {channels, bits, lossy, 0});
    return b;
}

// samples counts one channel: 96000 at 48000 Hz last 2000 ms, whatever the channel count.
Bytes Tta(uint16_t channels, uint16_t bits, uint32_t rate, uint32_t samples) {
    Bytes b;
    Text(b, "TTA1");
    Le16(b, 1);
    Le16(b, channels);
    Le16(b, bits);
    Le32(b, rate);
    Le32(b, samples);
    Le32(b, 0x12345678);
    return b;
}

// The newer Monkey's Audio layout: a descriptor of 4 + 2 + 46 = 52 bytes, then a 24-byte header
// that states the blocks per frame itself. The format settings therefore start at byte 52 and not
// right after the version.
Bytes ApeNew(uint16_t version, uint16_t level, uint32_t blocksPerFrame, uint32_t finalBlocks, uint32_t frames,
             uint16_t bits, uint16_t channels, uint32_t rate) {
    Bytes b;
    Text(b, "MAC ");
    Le16(b, version);
    Fill(b, 46, 0);
    Le16(b, level);
    Le16(b, 0);
    Le32(b, blocksPerFrame);
    Le32(b, finalBlocks);
    Le32(b, frames);
    Le16(b, bits);
    Le16(b, channels);
    Le32(b, rate);
    return b;
}

// The older layout, with the settings directly after the version. It has no field for blocks per
// frame, so the parser must derive that from the version and level. The depth comes from flags: in
// the tests 0x0001 gives 8 bits, 0x0008 gives 24, and neither gives 16.
Bytes ApeOld(uint16_t version, uint16_t level, uint16_t flags, uint16_t channels, uint32_t rate, uint32_t frames,
             uint32_t finalBlocks, uint32_t seekElements) {
    Bytes b;
    Text(b, "MAC ");
    Le16(b, version);
    Le16(b, level);
    Le16(b, flags);
    Le16(b, channels);
    Le32(b, rate);
    Fill(b, 8, 0);
    Le32(b, frames);
    Le32(b, finalBlocks);
    Fill(b, 4, 0);
    Le32(b, seekElements);
    // With flag 0x20 clear, a 44-byte WAV header is stored here, before the seek table.
    if ((flags & 0x20) == 0) Fill(b, 44, 0);
    Fill(b, seekElements * 4, 0);
    return b;
}

Bytes Tak(uint32_t rateField, uint64_t samples, bool stereo, uint8_t bitIndex, const Bytes& encoder) {
    Bytes b;
    Text(b, "tBaK");
    b.push_back(1);
    // The 13 bytes of the stream information: 1 + 1 + 4 + 3 + 1 + 3. A change to the lines below
    // has to keep this sum.
    Le24(b, 13);
    b.push_back(0);
    // The sample count is split: its two lowest bits go to the top of this byte and the rest to
    // the next 32 bits. 441000 is a multiple of 4, so it stores 0 here and 110250 there.
    b.push_back(static_cast<uint8_t>((samples & 3) << 6));
    Le32(b, static_cast<uint32_t>(samples >> 2));
    // Sixteenths of a hertz above 6000: 609600 / 16 + 6000 = 44100.
    Le24(b, rateField);
    // Bit 3 is set for stereo, and the depth index sits in the bits above the lowest: 0, 1 and 2
    // are read as 8, 16 and 24 bits, while 3 yields no depth.
    b.push_back(static_cast<uint8_t>((stereo ? 0x08 : 0) | bitIndex << 1));
    Fill(b, 3, 0);
    // An empty encoder leaves the block out altogether instead of writing one of size 0.
    if (!encoder.empty()) {
        b.push_back(4);
        Le24(b, static_cast<uint32_t>(encoder.size()));
        b.insert(b.end(), encoder.begin(), encoder.end());
    }
    // A block of type 0 and size 0 ends the metadata; the audio starts right after it.
    b.push_back(0);
    Le24(b, 0);
    return b;
}

// The header comes to 4 + 4 + 2 + 1 + 13 + 1 = 25 bytes, the number that the bit rate check takes
// off the file size. The low half of versionByte carries the stream version, 7 by default.
Bytes Sv7(uint32_t frames, uint8_t profile, uint8_t rateIndex, uint8_t encoder, uint8_t versionByte = 0x17) {
    Bytes b = {'M', 'P', '+', versionByte};
    Le32(b, frames);
    Fill(b, 2, 0);
    // Two half-bytes share this byte: profile 10 with rate index 0 is 0xA0.
    b.push_back(static_cast<uint8_t>(profile << 4 | rateIndex));
    Fill(b, 13, 0);
    b.push_back(encoder);
    return b;
}

// Seven bits a byte, highest group first, with the top bit set on those that have a successor.
// 480000 splits into 29, 38 and 0 and is written 9D A6 00.
void VarUInt(Bytes& b, uint64_t v) {
    Bytes groups;
    // The body runs once even for 0, so zero takes one byte and not none.
    do {
        groups.insert(groups.begin(), static_cast<uint8_t>(v & 0x7F));
        v >>= 7;
    } while (v != 0);
    // Written as i + 1 < size, so the last group keeps its top bit clear, which is how a reader
    // finds the end.
    for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
    b.insert(b.end(), groups.begin(), groups.end());
}

// key must be two characters. The 3 added to the size is right for bodies of up to 124 bytes; from
// 128 in total the size itself would need a second byte.
Bytes Sv8Packet(const char* key, const Bytes& body) {
    Bytes b;
    Text(b, key);
    // The size counts the key and itself (one byte for these small packets).
    VarUInt(b, body.size() + 3);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes Sv8(uint64_t samples, uint8_t rateIndex) {
    Bytes sh;
    Le32(sh, 0);
    sh.push_back(8);
    VarUInt(sh, samples);
    VarUInt(sh, 0);
    // The rate index goes into the three top bits: index 1 gives 0x3F together with the five low
    // bits.
    sh.push_back(static_cast<uint8_t>(rateIndex << 5 | 0x1F));
    sh.push_back(0x10);
    Bytes b;
    Text(b, "MPCK");
    // The stream header packet, then the gain packet, then one audio packet; the parser reads the
    // first for samples and rate.
    return Join({b, Sv8Packet("SH", sh), Sv8Packet("RG", Bytes(9, 0)), Sv8Packet("AP", Bytes(60, 0x33))});
}

// id is given without the flag bits; WvBlock adds those from the payload's length.
struct SubBlock {
    uint8_t id;
    Bytes payload;
};

// One WavPack block: flags carry bytes per sample - 1, mono, hybrid, the rate index and the
// initial and final bits.
Bytes WvBlock(uint16_t version, uint32_t total, uint32_t index, uint32_t samples, uint32_t flags,
              const std::vector<SubBlock>& subs) {
    Bytes body;
    for (const SubBlock& s : subs) {
        // Sizes are counted in 16-bit words, rounded up: 301 bytes make 151 words.
        const size_t words = (s.payload.size() + 1) / 2;
        const bool odd = s.payload.size() % 2 != 0;
        // 0x40 says that the last word holds just one real byte, 0x80 that the size takes three
        // bytes instead of one. A 301-byte payload under id 0x0A starts with 4A 97 and ends with
        // one zero byte.
        body.push_back(static_cast<uint8_t>(s.id | (odd ? 0x40 : 0) | (words > 255 ? 0x80 : 0)));
        if (words > 255) Le24(body, static_cast<uint32_t>(words));
        else body.push_back(static_cast<uint8_t>(words));
        body.insert(body.end(), s.payload.begin(), s.payload.end());
        if (odd) body.push_back(0);
    }
    Bytes b;
    Text(b, "wvpk");
    // The size does not count the signature and itself. The header is 32 bytes, so 24 of them are
    // added to the body, and the next block starts at this value plus 8.
    Le32(b, static_cast<uint32_t>(24 + body.size()));
    Le16(b, version);
    b.insert(b.end(), {0, 0});
    Le32(b, total);
    Le32(b, index);
    Le32(b, samples);
    Le32(b, flags);
    Le32(b, 0);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The low bits hold bytes per sample less one, so 1 means 16-bit. 0x1800 marks the block as both
// first and last of its set, and 9 at bit 23 is the index for 44100 Hz.
constexpr uint32_t kWvStereo16At44100 = 1 | 0x1800 | 9u << 23;

// A WavPack stream of `blocks` blocks of 22050 samples: the first with channel information
// and encoder configuration.
Bytes WvStream(size_t blocks, uint32_t flags, const Bytes& channelInfo, const Bytes& config, uint32_t firstIndex = 0,
               uint16_t version = 0x0407) {
    Bytes out;
    for (size_t i = 0; i < blocks; ++i) {
        std::vector<SubBlock> subs;
        // The channel information and the configuration go into the first block alone; the parser
        // has to keep them for the whole stream.
        if (i == 0 && !channelInfo.empty()) subs.push_back({0x0D, channelInfo});
        if (i == 0 && !config.empty()) subs.push_back({0x25, config});
        // An odd length, so these audio sub-blocks also go through the padding byte and its flag.
        subs.push_back({0x0A, Bytes(301, static_cast<uint8_t>(i))});
        // The total counts the blocks written here and ignores firstIndex. A stream can thus start
        // at sample 441000 and still state a total of 88200.
        const Bytes block = WvBlock(version, static_cast<uint32_t>(blocks * 22050), firstIndex + static_cast<uint32_t>(i * 22050),
                                    22050, flags, subs);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// ---- Feeding ----

// Feeds the bytes as the reader does: in chunks, each jump served from the bytes (what is
// held from before a jump is dropped).
template <class Parser>
Description Feed(const Bytes& data, size_t chunk = 0, float speed = 1.0f, bool* accepted = nullptr) {
    // The parse speed is global to the library. It is set before the parser starts and put back to
    // 1 once the input is finalized, so that later tests do not inherit it.
    LibraryConfig::Instance().SetParseSpeed(speed);
    // Declared before the parser that is attached to it, so it is destroyed after it.
    FileConfig config;
    Parser parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.StartInput(data.size());
    // Chunk 0 feeds the whole file as one piece, and the loop ends after that single call.
    if (chunk == 0) chunk = data.size();
    uint64_t position = 0;
    // The guard bounds the number of rounds: a parser that kept asking for the same place would
    // otherwise never let the test end.
    for (int guard = 0; position < data.size() && !parser.StatusBits[IsFinished] && guard < 100000; ++guard) {
        // A jump is served before the next piece is fed, since the bytes at the old position are
        // no longer wanted.
        if (parser.SeekTarget != File__Base::kNone) {
            const uint64_t target = parser.SeekTarget;
            // Nothing can be read at or past the end; the parser gets its final call with what it
            // has.
            if (target >= data.size()) break;
            // The held bytes go first, because they belong to the old offset. The new offset has
            // to be set before the next feed, and the cleared target keeps the next round from
            // jumping again.
            parser.ReleaseBuffer();
            parser.BufferFileOffset = target;
            parser.SeekTarget = File__Base::kNone;
            position = target;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, data.size() - position));
        parser.FeedBuffer(data.data() + position, n);
        position += n;
    }
    // Called whether the parser finished, ran out of data or hit the guard, so that fields settled
    // at the end of input are filled.
    parser.FinalizeInput();
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    if (accepted != nullptr) *accepted = parser.StatusBits[IsAccepted];
    return DescribeParser(parser);
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// An empty expected value demands that the field be empty, so a pair can also state that something
// is not reported.
void ExpectFields(const Description& d, const Fields& fields) {
    for (const auto& [name, value] : fields) EXPECT_EQ(d.Audio(name), value) << name << "\n" << d.Text();
}

// Runs every chunking and both speeds over one file.
template <class Parser>
void CheckAllFeeds(const Bytes& file, const Fields& fields, const std::string& generalTitle = "") {
    // Whole, 7 and 1000: small pieces cut through header fields, larger ones through the audio.
    // With the two speeds that makes six runs with the same expected fields.
    for (size_t chunk : {size_t{0}, size_t{7}, size_t{1000}}) {
        for (float speed : {1.0f, 0.5f}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + " speed " + std::to_string(speed));
            const Description d = Feed<Parser>(file, chunk, speed);
            // ASSERT returns from this helper, not from the test that called it, so the caller
            // goes on with its next check after a failure here.
            ASSERT_EQ(d.Count(Stream_Audio), 1u) << d.Text();
            ExpectFields(d, fields);
            if (!generalTitle.empty()) {
                EXPECT_EQ(d.General("Title"), generalTitle);
            }
        }
    }
}

// Leading ID3v2, trailing APE tag and ID3v1 around a stream: the header's fields stay, the
// tags' are merged in file order, and the audio's size is the file's without the tags.
template <class Parser>
void CheckTagsAround(const Bytes& stream, const Fields& fields) {
    // The three tags carry different titles, so the result shows where each one went: the leading
    // title ends up as Track, the APE one as Title, and "V1" in neither.
    const Bytes lead = Id3v2Title("Lead");
    const Bytes ape = ApeTag({{"Title", "Trail"}, {"Album", "Alb"}});
    const Bytes v1 = Id3v1("V1", "Artist1");
    const Bytes file = Join({lead, stream, ape, v1});
    // Summed from the built tags, so the expected stream size stays right if their text changes.
    const uint64_t tags = lead.size() + ape.size() + v1.size();
    for (size_t chunk : {size_t{0}, size_t{5}, size_t{64}}) {
        SCOPED_TRACE("tagged, chunk " + std::to_string(chunk));
        const Description d = Feed<Parser>(file, chunk);
        ASSERT_EQ(d.Count(Stream_Audio), 1u) << d.Text();
        ExpectFields(d, fields);
        EXPECT_EQ(d.General("Track"), "Lead") << d.Text();  // the leading tag, held and merged first
        EXPECT_EQ(d.General("Title"), "Trail");
        EXPECT_EQ(d.General("Album"), "Alb");
        // The ID3v1 tag is the only one with an artist, so this field shows that the tag at the
        // very end of the file was read too.
        EXPECT_EQ(d.General("Performer"), "Artist1");
        EXPECT_EQ(d.Audio("StreamSize"), std::to_string(file.size() - tags));
    }
}

}  // namespace

// ---- ALS, LA, RK Audio, TTA ----

TEST(LosslessHeaders, FieldsRatioAndSizes) {
    {
        Bytes file = Als(44100, 441000, 1, 1);
        Fill(file, 5000);
        // Decoded size over file size: 441000 samples * 2 channels * 2 bytes = 1764000. The
        // library's own formatter makes the text, so both sides round alike.
        const std::string ratio = WoxLib::FormatFloat32(1764000.0f / static_cast<float>(file.size()), 3).EncodeUtf8();
        CheckAllFeeds<File_Als>(file, {{"Format", "ALS"}, {"BitDepth", "16"}, {"Channel(s)", "2"}, {"SamplingRate", "44100"},
                                       {"Duration", "10000"}, {"StreamSize", std::to_string(file.size())},
                                       {"Compression_Ratio", ratio}});
        CheckTagsAround<File_Als>(file, {{"Format", "ALS"}, {"Duration", "10000"}});
    }
    {
        // Both fields at 0 mean one channel of 8 bits, so one second at 8000 Hz decodes to 8000
        // bytes.
        Bytes mono8 = Als(8000, 8000, 0, 0);
        Fill(mono8, 1000);
        const Description d = Feed<File_Als>(mono8);
        EXPECT_EQ(d.Audio("BitDepth"), "8");
        EXPECT_EQ(d.Audio("Compression_Ratio"), WoxLib::FormatFloat32(8000.0f / static_cast<float>(mono8.size()), 3).EncodeUtf8());
    }
    {
        Bytes file = La("04", 2, 44100, 16, 882000);
        Fill(file, 3000);
        CheckAllFeeds<File_La>(file, {{"Format", "LA"}, {"Format_Version", "0.4"}, {"BitDepth", "16"}, {"Channel(s)", "2"},
                                      {"Duration", "10000"},
                                      {"Compression_Ratio", WoxLib::FormatFloat32(3528000.0f / static_cast<float>(file.size()), 3).EncodeUtf8()}});
        EXPECT_EQ(Feed<File_La>(file).General("Format_Version"), "0.4");
        CheckTagsAround<File_La>(file, {{"Format", "LA"}});
    }
    {
        // A non-zero last argument marks the file as lossy, and the mode below must say so.
        Bytes file = Rkau('7', 1764000, 44100, 2, 16, 1);
        Fill(file, 4000);
        // The decoded size is the header's length: the ratio is a ratio, not near 0.
        CheckAllFeeds<File_Rkau>(file, {{"Format", "RK Audio"}, {"Codec", "Rkau"}, {"Encoded_Library", "1.07"},
                                        {"Compression_Mode", "Lossy"}, {"Duration", "10000"}, {"BitRate_Mode", "VBR"},
                                        {"Compression_Ratio", WoxLib::FormatFloat32(1764000.0f / static_cast<float>(file.size()), 3).EncodeUtf8()}});
        CheckTagsAround<File_Rkau>(file, {{"Compression_Mode", "Lossy"}});
    }
    {
        Bytes file = Tta(2, 16, 48000, 96000);
        Fill(file, 2500);
        CheckAllFeeds<File_Tta>(file, {{"Format", "TTA"}, {"Codec", "TTA "}, {"BitDepth", "16"}, {"Channel(s)", "2"},
                                       {"SamplingRate", "48000"}, {"Duration", "2000"}, {"BitRate_Mode", "VBR"}});
        CheckTagsAround<File_Tta>(file, {{"Format", "TTA"}});
    }
    // Headers that give no rate, duration or decoded size, and headers cut by the file end:
    // nothing is accepted.
    bool accepted = true;
    // Each header goes to all four parsers, so a parser must also refuse the signatures of the
    // others. Ten samples at 44100 Hz last less than a millisecond and round down to no duration;
    // 4 bits a sample is less than one byte and gives no decoded size.
    for (const Bytes& bad : {Als(0, 1000, 1, 1), Als(44100, 10, 1, 1), La("04", 0, 44100, 16, 1000), La("04", 2, 44100, 4, 1000),
                             Rkau('7', 1000, 0, 2, 16, 0), Rkau('7', 1000, 44100, 2, 4, 0), Tta(2, 16, 48000, 0),
                             Bytes{'T', 'T', 'A', '1', 1, 0}, Bytes{'A', 'L', 'S', 0, 1}, Bytes{'T', 'T', 'A', '2', 0, 0, 0, 0}}) {
        Feed<File_Als>(bad, 0, 1.0f, &accepted);
        EXPECT_FALSE(accepted);
        Feed<File_La>(bad, 0, 1.0f, &accepted);
        EXPECT_FALSE(accepted);
        Feed<File_Rkau>(bad, 0, 1.0f, &accepted);
        EXPECT_FALSE(accepted);
        Feed<File_Tta>(bad, 0, 1.0f, &accepted);
        EXPECT_FALSE(accepted);
    }
}

// ---- Monkey's Audio ----

TEST(MonkeysAudio, BothHeaderLayouts) {
    struct Case {
        const char* name;
        Bytes header;
        Fields fields;
    };
    // Total samples are (frames - 1) * blocks per frame + final blocks: 9 * 73728 + 1000 = 664552,
    // or 15069 ms at 44100 Hz. The old headers yield 294912 blocks a frame for version 3960, and
    // for 3850 either 73728 at level 4000 or 9216 at level 3000. Level 6000 has no name, so its
    // settings stay empty.
    const Case cases[] = {
        {"3990 normal", ApeNew(3990, 2000, 73728, 1000, 10, 16, 2, 44100),
         {{"Format", "Monkey's Audio"}, {"Encoded_Library_Settings", "Normal"}, {"BitDepth", "16"}, {"Channel(s)", "2"},
          {"SamplingRate", "44100"}, {"Duration", std::to_string((1000 + 73728ull * 9) * 1000 / 44100)}}},
        {"3960 24-bit", ApeOld(3960, 3000, 0x0008, 2, 48000, 2, 100, 3),
         {{"BitDepth", "24"}, {"Encoded_Library_Settings", "High"}, {"Duration", std::to_string((100 + 294912ull) * 1000 / 48000)}}},
        {"3850 extra high", ApeOld(3850, 4000, 0x0020, 1, 44100, 2, 0, 0),
         {{"BitDepth", "16"}, {"Duration", std::to_string(73728ull * 1000 / 44100)}, {"Encoded_Library_Settings", "Extra-high"}}},
        {"3850 high", ApeOld(3850, 3000, 0x0001, 1, 44100, 2, 0, 0),
         {{"BitDepth", "8"}, {"Duration", std::to_string(9216ull * 1000 / 44100)}}},
        {"one frame, level 6000", ApeNew(3990, 6000, 73728, 4410, 1, 16, 2, 44100),
         {{"Duration", "100"}, {"Encoded_Library_Settings", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.header;
        Fill(file, 3000);
        CheckAllFeeds<File_Ape>(file, c.fields);
        CheckTagsAround<File_Ape>(file, c.fields);
    }
    // The ratio and the bit rate from the file less its tags.
    Bytes file = ApeNew(3990, 2000, 44100, 44100, 2, 16, 2, 44100);
    // Two full frames of 44100 blocks make 88200 samples: 2000 ms, and 88200 * 4 = 352800 decoded
    // bytes, the two numbers used in the checks below.
    Fill(file, 10000);
    const Bytes tagged = Join({file, ApeTag({{"Title", "T"}})});
    const Description d = Feed<File_Ape>(tagged);
    EXPECT_EQ(d.Audio("Compression_Ratio"), WoxLib::FormatFloat32(352800.0f / static_cast<float>(file.size()), 3).EncodeUtf8());
    // Bytes * 8 bits * 1000 over 2000 ms. The size is that of the file before the tag was added;
    // counting the tag would raise the rate.
    EXPECT_EQ(d.Audio("BitRate"), std::to_string(file.size() * 8000 / 2000));
    EXPECT_EQ(d.Audio("StreamSize"), std::to_string(file.size()));
    EXPECT_EQ(d.General("Title"), "T");
}

TEST(MonkeysAudio, NoFramesIsNoStream) {
    // Zero frames once wrapped to four thousand million frames less one and gave a file of
    // days; a header without samples is rejected.
    EXPECT_EQ(ApeTotalSamples(0, 73728, 1000), 0u);
    // With one frame the blocks per frame do not count; the final blocks are the whole length.
    EXPECT_EQ(ApeTotalSamples(1, 73728, 1000), 1000u);
    bool accepted = true;
    // In turn: no frames, no rate, no bit depth, no channels, and a header that ends inside the
    // version number.
    for (const Bytes& bad : {ApeNew(3990, 2000, 73728, 1000, 0, 16, 2, 44100), ApeNew(3990, 2000, 73728, 1000, 5, 16, 2, 0),
                             ApeNew(3990, 2000, 73728, 1000, 5, 0, 2, 44100), ApeOld(3960, 2000, 0, 0, 44100, 5, 10, 0),
                             Bytes{'M', 'A', 'C', ' ', 0xA6}}) {
        Bytes file = bad;
        if (file.size() > 8) Fill(file, 100);  // the last one ends inside its header
        Feed<File_Ape>(file, 0, 1.0f, &accepted);
        EXPECT_FALSE(accepted);
    }
}

// ---- TAK ----

TEST(TakParser, StreamAndEncoderInformation) {
    // The encoder bytes are the version, lowest part first, then the preset: 2, 1, 0 reads as
    // 0.1.2. In 0x13 the low half is the preset number 3 and the high half the evaluation level, 1
    // for e.
    Bytes file = Tak(609600, 441000, true, 1, {2, 1, 0, 0x13});
    const size_t metadata = file.size();
    Fill(file, 4000);
    const Fields fields = {{"Format", "TAK"}, {"SamplingRate", "44100"}, {"Channel(s)", "2"}, {"BitDepth", "16"},
                           {"Duration", "10000"}, {"Encoded_Library", "TAK"}, {"Encoded_Library/String", "TAK 0.1.2"},
                           {"Encoded_Library/Version", "0.1.2"}, {"Encoded_Library_Settings", "-p3e"},
                           {"StreamSize", std::to_string(4000)}};
    CheckAllFeeds<File_Tak>(file, fields);
    // With tags: the audio runs from the end of the metadata to the trailing tags.
    const Bytes lead = Id3v2Title("Lead");
    // No title in this tag, so the title of the leading tag has to come through by itself.
    const Bytes tail = ApeTag({{"Album", "Alb"}});
    // Pieces of 9 bytes cut the leading tag's 10-byte header as well as the metadata blocks.
    const Description d = Feed<File_Tak>(Join({lead, file, tail}), 9);
    EXPECT_EQ(d.Audio("StreamSize"), "4000") << d.Text();
    EXPECT_EQ(d.General("Title"), "Lead");
    EXPECT_EQ(d.General("Album"), "Alb");
    (void)metadata;

    struct Case {
        uint32_t rateField;
        uint8_t bitIndex, preset;
        const char* rate;
        const char* bits;
        const char* settings;
    };
    // Field values 15 and 1 are less than a whole hertz, 16 sixteenths, so both give 6000; 42000 *
    // 16 gives 48000. In the preset the high half 3 is written -3, 2 is m and 0 adds nothing.
    // Depth index 3 has no depth.
    for (const Case& c : {Case{15, 3, 0x35, "6000", "", "-p5-3"}, Case{1, 0, 0x20, "6000", "8", "-p0m"},
                          Case{(48000 - 6000) * 16, 2, 0x04, "48000", "24", "-p4"}}) {
        Bytes f = Tak(c.rateField, 100000, false, c.bitIndex, {0, 0, 2, c.preset});
        Fill(f, 100);
        const Description e = Feed<File_Tak>(f);
        EXPECT_EQ(e.Audio("SamplingRate"), c.rate);
        EXPECT_EQ(e.Audio("BitDepth"), c.bits);
        EXPECT_EQ(e.Audio("Channel(s)"), "1");
        EXPECT_EQ(e.Audio("Encoded_Library_Settings"), c.settings);
    }
    bool accepted = true;
    // A field of 0 counts as no rate and the file is refused, although 1 is read as 6000 Hz.
    Bytes zero = Tak(0, 1000, true, 1, {});
    Fill(zero, 100);
    Feed<File_Tak>(zero, 0, 1.0f, &accepted);
    EXPECT_FALSE(accepted);
}

// ---- Musepack ----

TEST(MusepackParser, Sv7Header) {
    struct Case {
        uint32_t frames;
        uint8_t profile, rateIndex, encoder;
        Fields fields;
    };
    // A frame holds 1152 samples, so 1000 frames make 1152000 samples, or 26122 ms at 44100 Hz.
    // Encoder numbers are hundredths: 115 is 1.15 Alpha, 116 is 1.16 Beta and 110 is plain 1.10.
    // Zero frames give a duration of 0 but no bit rate.
    const Case cases[] = {
        {1000, 10, 0, 115, {{"Format", "Musepack SV7"}, {"Codec_Settings", "Standard (q=5)"}, {"SamplingRate", "44100"},
                             {"Encoded_Library", "1.15 Alpha"}, {"SamplingCount", "1152000"}, {"Duration", "26122"}}},
        {10, 3, 1, 116, {{"Codec_Settings", ""}, {"SamplingRate", "48000"}, {"Encoded_Library", "1.16 Beta"}}},
        {0, 0, 3, 110, {{"Duration", "0"}, {"SamplingCount", "0"}, {"BitRate", ""}, {"Encoded_Library", "1.10"}}},
    };
    for (const Case& c : cases) {
        Bytes file = Sv7(c.frames, c.profile, c.rateIndex, c.encoder);
        Fill(file, 2000);
        CheckAllFeeds<File_Mpc>(file, c.fields);
        // The formula below divides by the frame count; the row with none expects an empty bit
        // rate instead.
        if (c.frames != 0) {
            // The rows with frames use index 0 or 1, so these two rates are enough.
            const uint64_t rate = c.rateIndex == 0 ? 44100 : 48000;
            // 25 is the length of the header. For the first row 2000 * 44100 * 8 / 1000 / 1152
            // gives 612, with the integer divisions taken in this order.
            EXPECT_EQ(Feed<File_Mpc>(file).Audio("BitRate"), std::to_string((file.size() - 25) * rate * 8 / c.frames / 1152));
        }
    }
    Bytes file = Sv7(1000, 10, 0, 115);
    Fill(file, 2000);
    CheckTagsAround<File_Mpc>(file, {{"Format", "Musepack SV7"}});
    bool accepted = true;
    // The same header but for the version byte: 8 in its low half is not a stream of version 7.
    Feed<File_Mpc>(Sv7(1000, 10, 0, 115, 0x08), 0, 1.0f, &accepted);
    EXPECT_FALSE(accepted);
}

TEST(MusepackParser, Sv8Packets) {
    // 480000 samples at index 1, 48000 Hz, last 10000 ms.
    Bytes file = Sv8(480000, 1);
    const Bytes ape = ApeTag({{"Title", "T8"}});
    const Bytes tagged = Join({file, ape});
    // Pieces of 3 split the 4-byte signature and the packets' keys and sizes.
    for (size_t chunk : {size_t{0}, size_t{3}}) {
        const Description d = Feed<File_MpcSv8>(tagged, chunk);
        ExpectFields(d, {{"Format", "Musepack SV8"}, {"SamplingRate", "48000"}, {"Duration", "10000"},
                         {"SamplingCount", "480000"}, {"StreamSize", std::to_string(file.size())},
                         {"BitRate", std::to_string(48000ull * tagged.size() * 8 / 480000)}});
        EXPECT_EQ(d.General("Title"), "T8");
    }
    // The stream behind an ID3v2 tag, as taggers write it: the tag is read, the stream is
    // the bytes after it.
    for (size_t chunk : {size_t{0}, size_t{3}}) {
        const Description d = Feed<File_MpcSv8>(Join({Id3v2Title("x"), file}), chunk);
        ExpectFields(d, {{"Format", "Musepack SV8"}, {"SamplingRate", "48000"}, {"Duration", "10000"},
                         {"StreamSize", std::to_string(file.size())}});
        EXPECT_EQ(d.General("Track"), "x");
    }
    // A rate index without a rate; a tag before bytes of no stream.
    EXPECT_EQ(Feed<File_MpcSv8>(Sv8(480000, 5)).Audio("SamplingRate"), "");
    // The sample count is known here, but without a rate it cannot be turned into time.
    EXPECT_EQ(Feed<File_MpcSv8>(Sv8(480000, 5)).Audio("Duration"), "");
    bool accepted = true;
    // 0x4D is 'M', the first letter of the stream's signature: the bytes after the tag begin like
    // a stream and do not go on as one. The tag alone must not make the file count as Musepack.
    Feed<File_MpcSv8>(Join({Id3v2Title("x"), Bytes(64, 0x4D)}), 0, 1.0f, &accepted);
    EXPECT_FALSE(accepted);
    // A packet whose size does not hold its own header.
    Bytes bad = {'M', 'P', 'C', 'K', 'S', 'H', 1};
    // The key and the size byte alone take 3 bytes, so a packet of size 1 cannot be stepped over.
    // The signature has been seen by then, and the format is still reported.
    Fill(bad, 40);
    EXPECT_EQ(Feed<File_MpcSv8>(bad).Audio("Format"), "Musepack SV8");
}

// ---- WavPack ----

TEST(WavPackParser, BlocksDescribeTheStream) {
    // Three flag bytes, low byte first, then the extra level: 0x020008 has bit 3 for -h and bit 17
    // for -x, and the 4 completes it to -x4.
    const Bytes config = {0x08, 0x00, 0x02, 4};  // -h -x4
    Bytes file = WvStream(20, kWvStereo16At44100, {}, config);
    // Each block of 22050 samples is half a second at 44100 Hz, so 20 of them last 10000 ms.
    const uint64_t duration = 20 * 22050 * 1000ull / 44100;
    const Fields fields = {{"Format", "WavPack"}, {"Format_Profile", "4.07"}, {"BitDepth", "16"}, {"Channel(s)", "2"},
                           {"SamplingRate", "44100"}, {"Format_Settings", "Lossless"}, {"BitRate_Mode", "VBR"},
                           {"Encoded_Library_Settings", "-h -x4"}, {"Duration", std::to_string(duration)},
                           {"StreamSize", std::to_string(file.size())},
                           {"Compression_Ratio", WoxLib::FormatFloat32(static_cast<float>(16 * 2 * 44100 * duration / 8 / 1000) /
                                                                       static_cast<float>(file.size()), 3).EncodeUtf8()}};
    CheckAllFeeds<File_Wvpk>(file, fields);
    CheckTagsAround<File_Wvpk>(file, {{"Format", "WavPack"}, {"Duration", std::to_string(duration)}});
    // A cut file: the duration runs from the first block present.
    const Description cut = Feed<File_Wvpk>(WvStream(4, kWvStereo16At44100, {}, {}, 441000, 0x0410));
    // The first block present starts at sample 441000, ten seconds in. Four blocks follow from
    // there, and the time before them must not be counted.
    EXPECT_EQ(cut.Audio("Duration"), "2000");
    // The high byte of the version is the major number and the low byte is printed in decimal:
    // 0x0410 is 4.16, as 0x0407 above is 4.07.
    EXPECT_EQ(cut.Audio("Format_Profile"), "4.16");
    // 0x08 turns the hybrid mode on and 0x04 makes the blocks mono. The level byte is 0, so the
    // option is a plain -x without a number.
    const Description hybrid = Feed<File_Wvpk>(WvStream(3, kWvStereo16At44100 | 0x08 | 0x04, {}, {0x00, 0x00, 0x02, 0x00}));
    ExpectFields(hybrid, {{"Format_Settings", "Hybrid lossy"}, {"Codec_Settings", "hybrid lossy"}, {"Channel(s)", "1"},
                          {"Encoded_Library_Settings", "-x"}});
}

TEST(WavPackParser, ChannelLayoutsAndTheRatioOfAllChannels) {
    struct Case {
        // The channel count, then the speaker mask with its low byte first. 3F 06 is 0x063F: the
        // six speakers of 5.1 plus the two side ones.
        Bytes info;
        const char* channels;
        const char* positions;
        const char* counts;
    };
    const Case cases[] = {
        {{6, 0x3F}, "6", "Front: L C R, Back: L R, LFE", "3/0/2.1"},
        {{8, 0x3F, 0x06}, "8", "Front: L C R, Side: L R, Back: L R, LFE", "3/2/2.1"},
        {{1, 0x40}, "1", "Front: C", "1/0/0"},
        {{6, 0x3F, 0, 0, 0, 0}, "6", "", ""},  // 6 bytes: the count only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.positions);
        // 5.1 as WavPack stores it: a stereo block with the channel information, then mono
        // blocks; the last block of the file is stereo again.
        Bytes file = WvStream(6, kWvStereo16At44100 | 0x04, c.info, {});
        // The blocks carry the mono flag, so a count of 6 or 8 can come only from the channel
        // information in the first block.
        const Description d = Feed<File_Wvpk>(file);
        EXPECT_EQ(d.Audio("Channel(s)"), c.channels);
        EXPECT_EQ(d.Audio("ChannelPositions"), c.positions);
        EXPECT_EQ(d.Audio("ChannelPositions/String2"), c.counts);
        // The decoded size counts every channel of the stream, not one block's.
        const uint64_t duration = 6 * 22050 * 1000ull / 44100;
        // Taken from the expected count, so the decoded size grows with the row: 8 channels decode
        // to eight times what one mono block suggests.
        const uint64_t channels = std::stoull(c.channels);
        EXPECT_EQ(d.Audio("Compression_Ratio"),
                  WoxLib::FormatFloat32(static_cast<float>(16 * channels * 44100 * duration / 8 / 1000) / static_cast<float>(file.size()), 3)
                      .EncodeUtf8());
    }
    EXPECT_EQ(WavPackEncoderSettings(1u << 17, 0).EncodeUtf8(), "-x");
    // Bit 17 is clear, so the level of 1 passed here does not show; a level counts only together
    // with -x.
    EXPECT_EQ(WavPackEncoderSettings(0x100002, 1).EncodeUtf8(), "-f --merge-blocks");
}

TEST(WavPackParser, SyncDamageAndUnknownRates) {
    // A false signature with a size that points beyond the file is passed over at once, and a
    // plausible one whose next block is not there is passed over when the data shows it.
    Bytes junk = {'x', 'w', 'v', 'p', 'k', 0xF0, 0xFF, 0xFF, 0x7F};
    // The size field reads 0x7FFFFFF0, far beyond the end of the file. The signature starts at the
    // second byte, after a stray one.
    Fill(junk, 100, 0x11);
    // A size of 200 puts the next block at byte 208 of this piece. The filler runs to byte 308, so
    // the bytes there are present and are no signature.
    Bytes near = {'w', 'v', 'p', 'k', 200, 0, 0, 0};
    Fill(near, 300, 0x22);
    const Bytes stream = WvStream(5, kWvStereo16At44100, {}, {});
    // Pieces of 4 bytes spread the signature and the size over several feeds, so the search must
    // keep what it has seen so far.
    for (size_t chunk : {size_t{0}, size_t{4}, size_t{333}}) {
        const Description d = Feed<File_Wvpk>(Join({junk, near, stream}), chunk);
        // Five blocks of 500 ms: neither of the false ones may add to the duration.
        EXPECT_EQ(d.Audio("Duration"), "2500") << chunk << d.Text();
    }
    // A signature at the end of a small file never holds the parse.
    bool accepted = true;
    // The signature is in the last 8 bytes and its block would run past the end, so no further
    // data can confirm it.
    Feed<File_Wvpk>(Join({Bytes(500, 0x33), Bytes{'w', 'v', 'p', 'k', 8, 0, 0, 0}}), 0, 1.0f, &accepted);
    EXPECT_FALSE(accepted);
    Feed<File_Wvpk>(Bytes{'M', 'Z', 0, 0}, 0, 1.0f, &accepted);
    EXPECT_FALSE(accepted);
    // Rate index 15: no rate, no duration, no ratio; the size from the tags' correction.
    const Bytes unknown = WvStream(3, 1 | 0x1800 | 15u << 23, {}, {});
    // 15 is the highest value of the four index bits, for a rate that is not in the table. The
    // rate would need a sub-block of its own, which these blocks do not have.
    const Description d = Feed<File_Wvpk>(Join({unknown, ApeTag({{"Title", "x"}})}));
    ExpectFields(d, {{"SamplingRate", ""}, {"Duration", ""}, {"Compression_Ratio", ""}, {"StreamSize", std::to_string(unknown.size())}});
    // Blocks of another version are counted, not read.
    const Description v5 = Feed<File_Wvpk>(WvStream(3, kWvStereo16At44100, {}, {}, 0, 0x0500));
    // The flags in these blocks say 16 bits at 44100 Hz. The expected 8 bits, two channels and
    // missing rate are what flags of zero would mean, so the flags were not taken over.
    ExpectFields(v5, {{"Format", "WavPack"}, {"BitDepth", "8"}, {"Channel(s)", "2"}, {"SamplingRate", ""}});
}

// ---- Against the tools ----

// The engine's description of a file at a ParseSpeed below 1 (the jumps of a quick parse).
Description DescribeQuick(const std::string& path) {
    // The speed is global, so it is lowered just for the opening of the file and restored before
    // the fields are copied.
    LibraryConfig::Instance().SetParseSpeed(0.5f);
    Lumora_Internal file;
    file.OpenByName(WoxLib::WideText::FromUtf8(path));
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    Description d;
    for (int k = 0; k < 7; ++k) {
        // With one argument the call counts the streams of a kind, with two the fields of one
        // stream.
        for (uint64_t p = 0; p < file.CountStreamsOrFields(k); ++p) {
            std::map<std::string, std::string> fields;
            for (uint64_t i = 0; i < file.CountStreamsOrFields(k, p); ++i) {
                const std::string value = U8(file.GetField(k, p, i, FieldInfoKind::Value));
                // Fields without a value are left out, so a missing and an empty field look the
                // same to the comparisons. A name that occurs twice keeps its last value.
                if (!value.empty()) fields[U8(file.GetField(k, p, i, FieldInfoKind::Name))] = value;
            }
            // Added even when the map is empty, so that the position in the vector stays the
            // stream's number.
            d.Streams[k].push_back(std::move(fields));
        }
    }
    return d;
}

TEST(LosslessTools, FilesAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("lossless_tools");
    const std::string wav = dir.Path("in.wav");
    const std::string wav6 = dir.Path("in6.wav");
    // These inputs are made first, as the commands in the table read them. Their lengths differ,
    // 3.3, 2.2 and 12 seconds, so a mix-up would show in the duration.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=f=440:d=3.3 -ar 44100 -ac 2 " + Quote(wav)).c_str()), 0);
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=f=330:d=2.2 -ar 48000 -ac 6 -sample_fmt s16 " + Quote(wav6)).c_str()), 0);
    struct Case {
        const char* name;
        // The command up to its last argument, with a closing space or option: the loop appends
        // the quoted output path.
        std::string make;
        const char* format;
        // nullptr means that the field is not compared, which differs from an empty string
        // expecting an empty field.
        const char* settings;  // Encoded_Library_Settings, when the tool sets options
        const char* title;
    };
    // Noise does not compress: a file long enough for the jump to its last blocks.
    const std::string noise = dir.Path("noise.wav");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i anoisesrc=d=12:c=pink -ar 44100 -ac 2 " + Quote(noise)).c_str()), 0);
    std::vector<Case> cases = {
        {"long.wv", "ffmpeg -v error -y -i " + Quote(noise) + " -c:a wavpack -metadata title=Long ", "WavPack", nullptr, "Long"},
        {"long.tta", "ffmpeg -v error -y -i " + Quote(noise) + " -c:a tta -metadata title=Long ", "TTA", nullptr, "Long"},
        {"ff.tta", "ffmpeg -v error -y -i " + Quote(wav) + " -c:a tta -metadata title=TtaTitle ", "TTA", nullptr, "TtaTitle"},
        {"ff.wv", "ffmpeg -v error -y -i " + Quote(wav) + " -c:a wavpack -metadata title=WvTitle ", "WavPack", nullptr, "WvTitle"},
        {"ff6.wv", "ffmpeg -v error -y -i " + Quote(wav6) + " -c:a wavpack ", "WavPack", nullptr, nullptr},
        // A rate no index names (its own sub-block), in a stream of one block.
        {"rate22000.wv", "ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.8:r=22000 -c:a wavpack ", "WavPack", nullptr, nullptr},
        {"ff.mka", "ffmpeg -v error -y -i " + Quote(wav) + " -c:a wavpack ", "WavPack", nullptr, nullptr},
    };
    // wavpack is optional, unlike ffmpeg and ffprobe. It adds what the ffmpeg rows lack: encoder
    // options and the hybrid mode.
    if (HaveTool("wavpack")) {
        cases.push_back({"hx4.wv", "wavpack -q -y -h -x4 -w Title=HxTitle " + Quote(wav) + " -o ", "WavPack", "-h -x4", "HxTitle"});
        cases.push_back({"hybrid.wv", "wavpack -q -y -b320 " + Quote(wav) + " -o ", "WavPack", nullptr, nullptr});
        cases.push_back({"six.wv", "wavpack -q -y " + Quote(wav6) + " -o ", "WavPack", nullptr, nullptr});
    } else {
        std::printf("wavpack not installed: its own files are not checked\n");
    }
    if (HaveTool("mpcenc")) {
        cases.push_back({"sv8.mpc", "mpcenc --silent --overwrite " + Quote(wav) + " ", "Musepack SV8", nullptr, nullptr});
    } else {
        std::printf("mpcenc not installed: Musepack SV8 files are not checked\n");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        // The exit code is checked and the tool's output dropped; on a failure the message shows
        // the command without its output path.
        ASSERT_EQ(std::system((c.make + Quote(path) + " >/dev/null 2>&1").c_str()), 0) << c.make;
        auto probe = Probe(path);
        const Description d = Describe(path);
        ASSERT_EQ(d.Count(Stream_Audio), 1u) << d.Text();
        EXPECT_EQ(d.Audio("Format"), c.format) << d.Text();
        EXPECT_EQ(d.Audio("SamplingRate"), probe["0.sample_rate"]);
        EXPECT_EQ(d.Audio("Channel(s)"), probe["0.channels"]);
        const std::string bits = probe["0.bits_per_raw_sample"];
        // Musepack is lossy and stores no sample depth to compare with what ffprobe reports.
        if (!bits.empty() && bits != "0" && std::string(c.format) != "Musepack SV8") {
            EXPECT_EQ(d.Audio("BitDepth"), bits);
        }
        // ffprobe estimates the duration of a Musepack SV8 file from its first packets: the
        // encoder's input says how long it is.
        const double duration = std::string(c.format) == "Musepack SV8"
                                    ? std::stod(Probe(wav)["format.duration"]) * 1000
                                    : std::stod(probe["format.duration"]) * 1000;
        // Both sides are in milliseconds; 30 leaves room for rounding and for samples that an
        // encoder adds.
        EXPECT_NEAR(std::stod(d.Audio("Duration")), duration, 30) << d.Text();
        if (std::string(c.name) == "ff6.wv" || std::string(c.name) == "six.wv") {
            const std::string layout = probe["0.channel_layout"];
            // ffprobe tells the two 5.1 layouts apart by name, and the expected text follows it,
            // since the pair behind the listener may be stored as side or back speakers.
            EXPECT_EQ(d.Audio("ChannelPositions"), layout == "5.1(side)" ? "Front: L C R, Side: L R, LFE" : "Front: L C R, Back: L R, LFE")
                << layout;
        }
        if (c.settings != nullptr) {
            EXPECT_EQ(d.Audio("Encoded_Library_Settings"), c.settings);
        }
        if (c.title != nullptr) {
            EXPECT_EQ(d.General("Title"), c.title) << d.Text();
        }
        if (std::string(c.name) == "hybrid.wv") {
            EXPECT_EQ(d.Audio("Format_Settings"), "Hybrid lossy");
        }
        // Without an extension the probe finds the format.
        const std::string plain = dir.Path(std::string(c.name) + ".bin");
        // The copy has the same bytes under a name ending in .bin, so the format can be found from
        // the content alone.
        std::filesystem::copy_file(path, plain, std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(Describe(plain).Audio("Format"), d.Audio("Format"));
        // A quick parse jumps over the audio and says the same.
        const Description quick = DescribeQuick(path);
        // Values that depend on the end of the stream as well as on its header: a jump to the
        // wrong place would change the duration or the stream size.
        for (const char* field : {"Duration", "StreamSize", "Compression_Ratio", "SamplingRate", "Channel(s)", "BitDepth"})
            EXPECT_EQ(quick.Audio(field), d.Audio(field)) << field;
        EXPECT_EQ(quick.General("Title"), d.General("Title"));
        if (std::string(c.name).find(".mka") != std::string::npos) {
            // The track's frames reach the WavPack parser as headerless blocks.
            EXPECT_EQ(d.Audio("Format_Settings"), "Lossless") << d.Text();
            // Just the major version is compared, as the minor one depends on the ffmpeg that is
            // installed.
            EXPECT_EQ(d.Audio("Format_Profile").substr(0, 2), "4.");
            // The file also holds the container's bytes, so the checks against its size below do
            // not apply to Matroska.
            continue;
        }
        // The ratio of the decoded size to the stream's bytes, and the stream's bytes are the
        // file's less its tags.
        const uint64_t size = std::filesystem::file_size(path);
        // stoull throws on an empty string, so a missing stream size fails the test here.
        const uint64_t streamSize = std::stoull(d.Audio("StreamSize"));
        EXPECT_LE(streamSize, size);
        const std::string ratio = d.Audio("Compression_Ratio");
        if (std::string(c.format) != "Musepack SV8") {
            ASSERT_FALSE(ratio.empty()) << d.Text();
            // Two bytes a sample, for 16-bit sources: 3.3 s of stereo at 44100 Hz decode to 582120
            // bytes. The duration is in milliseconds, hence the division by 1000.
            const double decoded = duration / 1000 * std::stod(probe["0.sample_rate"]) * std::stod(probe["0.channels"]) * 2;
            EXPECT_NEAR(std::stod(ratio), decoded / static_cast<double>(streamSize), 0.05) << d.Text();
        }
    }
}
