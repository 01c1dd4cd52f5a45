// The Vorbis, Speex and CELT header parsers: hand-built headers fed as Ogg feeds them (one
// packet per buffer), and Ogg files from ffmpeg against ffprobe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "parsers/audio_other/file_speex.h"
#include "parsers/audio_other/file_vorbis.h"
#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;

namespace {

void Le32(std::vector<uint8_t>& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Feeds each packet as one buffer of a nested parser, at the given ParseSpeed.
template <class Parser>
Description Feed(const std::vector<std::vector<uint8_t>>& packets, float speed = 1.0f, bool* finished = nullptr) {
    LibraryConfig::Instance().SetParseSpeed(speed);
    FileConfig config;
    Parser parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.IsNestedParser = true;
    parser.StartInput(File__Base::kNone);
    for (const auto& p : packets) parser.FeedBuffer(p.data(), p.size());
    if (finished != nullptr) *finished = parser.StatusBits[IsFinished];
    parser.FinalizeInput();
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    Description d = DescribeParser(parser);
    // "Comment" is no standard Audio field: the description does not list it.
    const std::string comment = U8(parser.GetFieldByName(Stream_Audio, 0, "Comment"));
    if (!comment.empty()) d.Streams[Stream_Audio].at(0)["Comment"] = comment;
    return d;
}

std::vector<uint8_t> VorbisId(uint32_t version, uint8_t channels, uint32_t rate, int32_t max, int32_t nom, int32_t min) {
    std::vector<uint8_t> b = {1, 'v', 'o', 'r', 'b', 'i', 's'};
    Le32(b, version);
    b.push_back(channels);
    Le32(b, rate);
    Le32(b, static_cast<uint32_t>(max));
    Le32(b, static_cast<uint32_t>(nom));
    Le32(b, static_cast<uint32_t>(min));
    b.push_back(0xB8);
    b.push_back(1);
    return b;
}

// Writes bits least significant first.
struct LeBits {
    std::vector<uint8_t> bytes;
    int used = 8;
    void Put(uint64_t value, int count) {
        for (int k = 0; k < count; ++k) {
            if (used == 8) bytes.push_back(0), used = 0;
            if ((value >> k) & 1) bytes.back() |= static_cast<uint8_t>(1 << used);
            ++used;
        }
    }
};

// A setup header (type byte removed) with the given codebooks and a first floor type.
// lookup: 0, 1 or 2; ordered codebooks cover their entries in one run, after an empty one
// when asked. With modes, the floors (types 0 and 1), a residue, a mapping of two submaps and
// three modes (short, long, long) follow whole, cut short of the given bits at the end.
struct Codebook {
    uint32_t dimensions, entries;
    bool ordered;
    uint32_t lookup;
    uint32_t sync = 0x564342;
    bool emptyRun = false;
};
void PutModes(LeBits& bits, uint32_t mappingReserved, bool floorOfNoPartitions) {
    bits.Put(8, 8), bits.Put(44100, 16), bits.Put(100, 16), bits.Put(6, 6), bits.Put(5, 8);  // floor 0
    bits.Put(0, 4), bits.Put(1, 8);                                                          // one book
    if (floorOfNoPartitions) {
        bits.Put(1, 16), bits.Put(0, 5), bits.Put(1, 2), bits.Put(7, 4);  // floor 1: no class follows
    } else {
        bits.Put(1, 16), bits.Put(2, 5), bits.Put(0, 4), bits.Put(1, 4);  // floor 1: partitions of classes 0 and 1
        bits.Put(1, 3), bits.Put(1, 2), bits.Put(0, 8), bits.Put(0, 8), bits.Put(1, 8);  // class 0: 2 dimensions
        bits.Put(0, 3), bits.Put(0, 2), bits.Put(0, 8);                                  // class 1: 1 dimension
        bits.Put(1, 2), bits.Put(7, 4);
        for (int k = 0; k < 3; ++k) bits.Put(100, 7);  // the partitions' x values
    }
    bits.Put(0, 6), bits.Put(2, 16), bits.Put(0, 24), bits.Put(256, 24), bits.Put(31, 24);  // one residue
    bits.Put(1, 6), bits.Put(0, 8);                           // two classifications
    bits.Put(5, 3), bits.Put(1, 1), bits.Put(1, 5), bits.Put(0, 3), bits.Put(0, 1);  // cascades 13 and 0
    for (int k = 0; k < 3; ++k) bits.Put(0, 8);
    bits.Put(0, 6), bits.Put(0, 16), bits.Put(1, 1), bits.Put(1, 4);  // one mapping, two submaps
    bits.Put(1, 1), bits.Put(0, 8), bits.Put(0, 1), bits.Put(1, 1);   // one coupling step
    bits.Put(mappingReserved, 2), bits.Put(0, 4), bits.Put(1, 4);
    for (int k = 0; k < 2; ++k) bits.Put(0, 8), bits.Put(k, 8), bits.Put(0, 8);
    bits.Put(2, 6);  // three modes
    for (uint32_t flag : {0u, 1u, 1u}) bits.Put(flag, 1), bits.Put(0, 16), bits.Put(0, 16), bits.Put(0, 8);
    bits.Put(1, 1);  // framing
}
std::vector<uint8_t> VorbisSetup(const std::vector<Codebook>& books, uint32_t floorType, size_t storedCount = 0,
                                 bool modes = false, uint32_t mappingReserved = 0, bool floorOfNoPartitions = false) {
    std::vector<uint8_t> b = {'v', 'o', 'r', 'b', 'i', 's'};
    b.push_back(static_cast<uint8_t>(storedCount ? storedCount : books.size() - 1));
    LeBits bits;
    const size_t count = storedCount ? storedCount + 1 : books.size();
    for (size_t i = 0; i < count; ++i) {
        const Codebook& c = books[i % books.size()];
        bits.Put(c.sync, 24);
        bits.Put(c.dimensions, 16);
        bits.Put(c.entries, 24);
        bits.Put(c.ordered, 1);
        if (!c.ordered) {
            bits.Put(0, 1);  // not sparse
            for (uint32_t e = 0; e < c.entries; ++e) bits.Put(3, 5);
        } else {
            bits.Put(2, 5);
            uint32_t need = 0;
            for (uint32_t v = c.entries; v; v >>= 1) ++need;
            if (c.emptyRun) bits.Put(0, static_cast<int>(need));
            bits.Put(c.entries, static_cast<int>(need));
        }
        bits.Put(c.lookup, 4);
        if (c.lookup == 1 || c.lookup == 2) {
            bits.Put(0, 32);
            bits.Put(0, 32);
            bits.Put(3, 4);  // 4 bits per value
            bits.Put(0, 1);
            const uint64_t values = c.lookup == 1 ? VorbisLookup1Values(c.entries, c.dimensions)
                                                  : static_cast<uint64_t>(c.entries) * c.dimensions;
            for (uint64_t v = 0; v < values; ++v) bits.Put(5, 4);
        }
    }
    bits.Put(0, 6);  // one time-domain transform
    bits.Put(0, 16);
    bits.Put(1, 6);  // two floors
    bits.Put(modes ? 0 : floorType, 16);
    if (modes) PutModes(bits, mappingReserved, floorOfNoPartitions);
    b.insert(b.end(), bits.bytes.begin(), bits.bytes.end());
    if (!modes) b.resize(b.size() + 4, 0);
    return b;
}

std::vector<uint8_t> SpeexHeader(const char* version, uint32_t versionId, uint32_t rate, uint32_t channels,
                                 int32_t bitRate, uint32_t vbr) {
    std::vector<uint8_t> b = {'S', 'p', 'e', 'e', 'x', ' ', ' ', ' '};
    std::vector<uint8_t> text(20, 0);
    std::memcpy(text.data(), version, std::min<size_t>(20, std::strlen(version)));
    b.insert(b.end(), text.begin(), text.end());
    Le32(b, versionId);
    Le32(b, 80);
    Le32(b, rate);
    Le32(b, 1), Le32(b, 4);
    Le32(b, channels);
    Le32(b, static_cast<uint32_t>(bitRate));
    Le32(b, 320);
    Le32(b, vbr);
    Le32(b, 1), Le32(b, 0), Le32(b, 0), Le32(b, 0);
    return b;
}

std::vector<uint8_t> CeltHeader(const char* version, uint32_t rate, uint32_t channels) {
    std::vector<uint8_t> b = {'C', 'E', 'L', 'T', ' ', ' ', ' ', ' '};
    std::vector<uint8_t> text(20, 0);
    std::memcpy(text.data(), version, std::min<size_t>(20, std::strlen(version)));
    b.insert(b.end(), text.begin(), text.end());
    Le32(b, 0x80000009), Le32(b, 60);
    Le32(b, rate);
    Le32(b, channels);
    Le32(b, 256), Le32(b, 128), Le32(b, 0), Le32(b, 0);
    return b;
}

// A Vorbis comment structure: vendor string, comment count, comments.
std::vector<uint8_t> VorbisComments(const std::string& vendor, const std::vector<std::string>& texts) {
    std::vector<uint8_t> b;
    Le32(b, static_cast<uint32_t>(vendor.size()));
    b.insert(b.end(), vendor.begin(), vendor.end());
    Le32(b, static_cast<uint32_t>(texts.size()));
    for (const std::string& t : texts) {
        Le32(b, static_cast<uint32_t>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

// CELT's comment packet: a plain list of texts, each behind its length.
std::vector<uint8_t> Comments(const std::vector<std::string>& texts) {
    std::vector<uint8_t> b;
    for (const std::string& t : texts) {
        Le32(b, static_cast<uint32_t>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

}  // namespace

TEST(VorbisParser, IdentificationHeader) {
    {
        const Description d = Feed<File_Vorbis>({VorbisId(0, 2, 44100, 0, 128000, 0)});
        ASSERT_EQ(d.Count(Stream_Audio), 1u);
        EXPECT_EQ(d.Audio("Format"), "Vorbis");
        EXPECT_EQ(d.Audio("Channel(s)"), "2");
        EXPECT_EQ(d.Audio("SamplingRate"), "44100");
        EXPECT_EQ(d.Audio("BitRate_Nominal").empty() ? d.Audio("BitRate") : "", "128000") << d.Text();
        EXPECT_EQ(d.Audio("BitRate_Mode"), "VBR");
        EXPECT_EQ(d.Audio("BitRate_Maximum"), "");
        EXPECT_EQ(d.Audio("BitRate_Minimum"), "");
    }
    {
        const Description d = Feed<File_Vorbis>({VorbisId(0, 1, 48000, 192000, 192000, 192000)});
        EXPECT_EQ(d.Audio("BitRate_Mode"), "CBR");
        EXPECT_EQ(d.Audio("BitRate_Maximum"), "192000");
    }
    // A version other than 0, and a header cut short: no stream.
    std::vector<uint8_t> cut = VorbisId(0, 2, 44100, 0, 1, 0);
    cut.resize(20);
    for (const auto& bad : {VorbisId(1, 2, 44100, 0, 1, 0), cut}) {
        EXPECT_EQ(Feed<File_Vorbis>({bad}).Count(Stream_Audio), 0u);
    }
}

TEST(VorbisParser, SetupHeaderWalk) {
    const std::vector<uint8_t> id = VorbisId(0, 2, 44100, 0, 128000, 0);
    const Codebook plain{2, 16, false, 0};
    const Codebook ordered{1, 40, true, 2};
    const Codebook lookup1{3, 30, false, 1};  // 3 values per dimension: 27 <= 30 < 64
    struct Case {
        const char* name;
        std::vector<uint8_t> setup;
        const char* floor;  // "" when the walk ends without the floor
        bool floor0;
    };
    std::vector<uint8_t> badSync = VorbisSetup({Codebook{2, 16, false, 0, 0x123456}}, 1);
    std::vector<uint8_t> lookup3 = VorbisSetup({Codebook{2, 16, false, 3}}, 1);
    std::vector<uint8_t> zeroDims = VorbisSetup({Codebook{0, 16, false, 1}}, 1);
    std::vector<uint8_t> cut = VorbisSetup({plain, lookup1}, 1);
    cut.resize(cut.size() - 20);
    const Case cases[] = {
        {"floor 1", VorbisSetup({plain, ordered, lookup1}, 1), "1", false},
        {"floor 0", VorbisSetup({plain}, 0), "0", true},
        {"ordered with an empty run", VorbisSetup({plain, Codebook{1, 40, true, 0, 0x564342, true}}, 1), "1", false},
        {"256 codebooks", VorbisSetup({plain}, 1, 255), "1", false},
        {"wrong sync", badSync, "", false},
        {"lookup type 3", lookup3, "", false},
        {"lookup 1 without dimensions", zeroDims, "", false},
        {"cut", cut, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool finished = false;
        const Description d = Feed<File_Vorbis>({id, c.setup, std::vector<uint8_t>(50, 0x55)}, 0.5f, &finished);
        EXPECT_EQ(d.Audio("Format_Settings_Floor"), c.floor) << d.Text();
        EXPECT_EQ(d.Audio("Format_Settings"), c.floor0 ? "Floor0" : "");
        EXPECT_EQ(finished, *c.floor != 0);
        EXPECT_EQ(d.Audio("SamplingRate"), "44100");
    }
}

// The modes give each audio packet its block size, from the mode number after the packet type
// bit; a setup header that does not read whole to its framing bit gives none, and keeps its
// floor fields.
TEST(VorbisParser, PacketBlockSizesFromTheModes) {
    const std::vector<uint8_t> id = VorbisId(0, 2, 44100, 0, 128000, 0);  // blocks of 256 and 2048
    const Codebook plain{2, 16, false, 0};
    std::vector<uint8_t> cut = VorbisSetup({plain}, 0, 0, true);
    cut.pop_back();
    const struct {
        const char* name;
        std::vector<uint8_t> setup;
        uint32_t modes;
    } cases[] = {
        {"whole", VorbisSetup({plain}, 0, 0, true), 3},
        {"a floor of no partitions", VorbisSetup({plain}, 0, 0, true, 0, true), 3},
        {"cut before the framing bit", cut, 0},
        {"mapping with reserved bits", VorbisSetup({plain}, 0, 0, true, 2), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileConfig config;
        File_Vorbis parser;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        parser.IsNestedParser = true;
        parser.StartInput(File__Base::kNone);
        parser.FeedBuffer(id.data(), id.size());
        parser.FeedBuffer(c.setup.data(), c.setup.size());
        EXPECT_EQ(U8(parser.GetFieldByName(Stream_Audio, 0, "Format_Settings_Floor")), "0");
        EXPECT_EQ(parser.ModeCount, c.modes);
        // Packet type bit, then two bits of mode: 0 short, 1 and 2 long, 3 beyond the table.
        const std::tuple<uint8_t, uint32_t> packets[] = {{0x00, 256}, {0x02, 2048}, {0x04, 2048},
                                                         {0x06, 0},   {0xF8, 256},  {0x01, 0}};
        for (const auto& [first, block] : packets)
            EXPECT_EQ(parser.PacketBlockSize(first), c.modes ? block : 0u) << int(first);
    }
}

TEST(VorbisParser, Lookup1Values) {
    EXPECT_EQ(VorbisLookup1Values(30, 3), 3u);
    EXPECT_EQ(VorbisLookup1Values(27, 3), 3u);
    EXPECT_EQ(VorbisLookup1Values(26, 3), 2u);
    EXPECT_EQ(VorbisLookup1Values(16777215, 1), 16777215u);
    EXPECT_EQ(VorbisLookup1Values(16777215, 2), 4095u);
    EXPECT_EQ(VorbisLookup1Values(16777215, 65535), 1u);  // no overflow on large powers
    EXPECT_EQ(VorbisLookup1Values(0, 4), 0u);
    EXPECT_EQ(VorbisLookup1Values(5, 0), 0u);
}

TEST(SpeexParser, HeaderAndComments) {
    {
        const Description d = Feed<File_Speex>(
            {SpeexHeader("speex-1.2", 1, 16000, 1, -1, 0),
             VorbisComments("Encoded with Speex speex-1.2", {"TITLE=Song", "no key", "COMMENT=first", "ARTIST=Band"})});
        ASSERT_EQ(d.Count(Stream_Audio), 1u);
        EXPECT_EQ(d.Audio("Format"), "Speex");
        EXPECT_EQ(d.Audio("Encoded_Library"), "speex-1.2");  // the header's, not the vendor string
        EXPECT_EQ(d.Audio("SamplingRate"), "16000");
        EXPECT_EQ(d.Audio("Channel(s)"), "1");
        EXPECT_EQ(d.Audio("BitRate"), "");
        EXPECT_EQ(d.Audio("BitRate_Mode"), "CBR");
        EXPECT_EQ(d.General("Title"), "Song") << d.Text();
        EXPECT_EQ(d.General("Performer"), "Band");
        EXPECT_EQ(d.General("Comment"), "first");
        // The vendor string and the comment count are no comments.
        EXPECT_EQ(d.Audio("Comment"), "");
    }
    {
        // At ParseSpeed 1.0 the audio packets after the comments are not read as comments,
        // even when their bytes would make a comment structure.
        const std::vector<uint8_t> audio = VorbisComments("x", {"TITLE=NOT A COMMENT"});
        const Description d = Feed<File_Speex>(
            {SpeexHeader("v", 1, 8000, 2, 24600, 1), VorbisComments("v", {"TITLE=c"}), audio, audio});
        EXPECT_EQ(d.General("Title"), "c") << d.Text();
        EXPECT_EQ(d.Audio("BitRate"), "24600");
        EXPECT_EQ(d.Audio("BitRate_Mode"), "VBR");
    }
    // Version id 0: never accepted, and its comments describe nothing.
    const Description none = Feed<File_Speex>({SpeexHeader("v", 0, 8000, 1, -1, 0), VorbisComments("v", {"TITLE=c"})});
    EXPECT_EQ(none.Count(Stream_Audio), 0u);
    EXPECT_EQ(none.General("Title"), "");
    // A vendor length past the packet: a damaged structure adds nothing; a comment count
    // beyond the comments keeps those present.
    std::vector<uint8_t> past;
    Le32(past, 1000);
    past.resize(40, 'a');
    std::vector<uint8_t> short_count = VorbisComments("v", {"TITLE=ok"});
    short_count[5] = 9;  // the count says 9 comments, one is there
    for (const auto& [packet, title] : {std::pair{past, ""}, std::pair{short_count, "ok"}}) {
        const Description d = Feed<File_Speex>({SpeexHeader("v", 1, 8000, 1, -1, 0), packet});
        EXPECT_EQ(d.Count(Stream_Audio), 1u);
        EXPECT_EQ(d.General("Title"), title);
    }
}

TEST(CeltParser, HeaderAndEncoder) {
    {
        const Description d = Feed<File_Celt>(
            {CeltHeader("0.7.1", 48000, 2), Comments({"CELT 0.7.1 (build 3)", "other"})});
        EXPECT_EQ(d.Audio("Format"), "CELT");
        EXPECT_EQ(d.Audio("SamplingRate"), "48000");
        EXPECT_EQ(d.Audio("Channel(s)"), "2");
        EXPECT_EQ(d.Audio("Encoded_Library"), "CELT 0.7.1") << d.Text();
        EXPECT_EQ(d.Audio("Encoded_Library/Name"), "CELT");
        EXPECT_EQ(d.Audio("Encoded_Library/Version"), "0.7.1");
        EXPECT_EQ(d.Audio("Comment"), "other") << d.Text();
    }
    {
        const Description d = Feed<File_Celt>({CeltHeader("", 48000, 2), Comments({"by CELT 0.5"})});
        EXPECT_EQ(d.Audio("Format"), "CELT");
        EXPECT_EQ(d.Audio("SamplingRate"), "");
        EXPECT_EQ(d.Audio("Channel(s)"), "");
        EXPECT_EQ(d.Audio("Encoded_Library"), "CELT ");  // the version missing
        EXPECT_EQ(d.Audio("Encoded_Library/Version"), "");
    }
}

TEST(OggCodecHeaders, FfmpegFilesAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("ogg_codecs");
    struct Case {
        const char* name;
        const char* args;
        const char* format;
    };
    const Case cases[] = {
        {"vorbis.ogg", "-ar 44100 -ac 2 -c:a libvorbis -b:a 128k", "Vorbis"},
        {"vorbis_q.ogg", "-ar 22050 -ac 1 -c:a libvorbis -q:a 2", "Vorbis"},
        {"speex.spx", "-ar 16000 -ac 1 -c:a libspeex -metadata title=Hello -metadata artist=Band", "Speex"},
        {"speex_vbr.spx", "-ar 32000 -ac 2 -c:a libspeex -vbr on", "Speex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        const std::string make = std::string("ffmpeg -v error -y -f lavfi -i sine=f=440:d=2 ") + c.args + " " + Quote(path);
        if (std::system(make.c_str()) != 0) {
            std::printf("skipped %s: this ffmpeg cannot write it\n", c.name);
            continue;
        }
        auto probe = Probe(path);
        const Description d = Describe(path);
        ASSERT_EQ(d.Count(Stream_Audio), 1u) << d.Text();
        EXPECT_EQ(d.Audio("Format"), c.format) << d.Text();
        EXPECT_EQ(d.Audio("SamplingRate"), probe["0.sample_rate"]);
        EXPECT_EQ(d.Audio("Channel(s)"), probe["0.channels"]);
        if (std::string(c.format) == "Vorbis") {
            EXPECT_EQ(d.Audio("Format_Settings_Floor"), "1");
        }
        // The comment packet's tags reach the file, as ffprobe reads them.
        for (const auto& [tag, upper, field] : {std::tuple{"title", "TITLE", "Title"}, std::tuple{"artist", "ARTIST", "Performer"}}) {
            std::string value;
            for (const std::string& key : {std::string("0.tags.") + tag, std::string("0.tags.") + upper, std::string("format.tags.") + tag})
                if (value.empty()) value = probe[key];
            if (value.empty()) continue;
            EXPECT_EQ(d.General(field), value) << d.Text();
        }
    }
}
