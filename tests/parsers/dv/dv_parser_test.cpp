// The DV parser: recognition, block order, packs and the stream description, fed as a file in
// one piece or in chunks, and as a container's sub-parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "engine/events.h"
#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "parsers/captions/file_eia608.h"
#include "parsers/dv/file_dvdif.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/temp_folder.h"

using namespace LumoraLib;
using namespace QuillonFixtures;

namespace {

// GoogleTest runs SetUp once, before the first test. The parse speed belongs to the library as a
// whole, so this one call holds for the parsers that the tests create, until a test sets the
// option again.
class ReadWholeFiles : public ::testing::Environment {
public:
    // As the program runs: every file is read to its end.
    void SetUp() override { LibraryConfig::Instance().SetParseSpeed(1.0f); }
};
// The initialiser runs during static initialisation, so the environment is registered before the
// tests start. GoogleTest takes ownership of the object and deletes it; deleting it through this
// pointer as well would free it twice.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

// Stands for "no value" in three roles here: as a stream position it makes CountStreamsOrFields
// count the streams, as a file size it means unknown, and in the damage helper it means that no
// block is to be removed.
constexpr uint64_t kNone = File__Base::kNone;

std::string U8(const WideText& text) { return text.EncodeUtf8(); }

// The user value carries the address of a uint64_t counter, which has to live as long as events
// can arrive. The size is compared before record[3] is read, so that a shorter record is not read
// past its end. A record counts when its size and its fourth byte both match.
void CountEvent(const uint8_t* record, uint64_t size, uint64_t user) {
    if (size == sizeof(DvFrameEvent) && record[3] == 0x03) ++*reinterpret_cast<uint64_t*>(user);
}

// One parser with what it depends on. The config is declared before the parser, so it is destroyed
// after it. WithAnalysis hands out the address of events, so a DvRun must stay where it was built;
// Parse therefore creates it on the heap and returns the pointer.
struct DvRun {
    std::unique_ptr<FileConfig> config = std::make_unique<FileConfig>();
    std::unique_ptr<File_DvDif> parser = std::make_unique<File_DvDif>();
    uint64_t events = 0;

    std::string Field(StreamKind kind, uint64_t pos, const char* name) const {
        return U8(parser->GetFieldByName(kind, pos, name));
    }
    std::string General(const char* name) const { return Field(Stream_General, 0, name); }
    std::string Video(const char* name) const { return Field(Stream_Video, 0, name); }
    // With kNone as position the call returns the number of streams of the kind, not the number of
    // fields in one stream.
    uint64_t Count(StreamKind kind) const { return parser->CountStreamsOrFields(kind, kNone); }
    bool Accepted() const { return parser->StatusBits[IsAccepted]; }
};

using RunSetup = std::function<void(DvRun&)>;

// Has to run before the first bytes are fed, or the events of the first frames are missed. Parse
// calls it before it attaches the config. The callback takes a plain integer as user data, hence
// the cast of the counter's address.
void WithAnalysis(DvRun& run) {
    run.config->SetDvDifAnalysis(true);
    run.config->SetEventCallback(CountEvent, reinterpret_cast<uint64_t>(&run.events));
}

// Feeds the bytes as a whole file, in chunks of the given sizes (repeated), then ends the input.
std::unique_ptr<DvRun> Parse(const std::vector<uint8_t>& data, const std::vector<size_t>& chunks = {},
                             const RunSetup& setup = nullptr) {
    auto run = std::make_unique<DvRun>();
    // An empty std::function must not be called, it would throw; the default setup is therefore
    // skipped.
    if (setup) setup(*run);
    // The order matters: the config is attached, then the total size is announced, and only then
    // do bytes follow.
    run->parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    run->parser->StartInput(data.size());
    size_t pos = 0;
    // A parser that refuses its input sets IsFinished early, and feeding stops there. The events
    // and fields the tests read then come from the part fed so far.
    for (size_t k = 0; pos < data.size() && !run->parser->StatusBits[IsFinished]; ++k) {
        // No chunk list means one piece. The modulo is evaluated for a non-empty list only, so it
        // cannot divide by zero.
        size_t n = chunks.empty() ? data.size() : chunks[k % chunks.size()];
        // A chunk size of 0 would leave pos where it is, and a list made of zeros would loop for
        // ever.
        if (n == 0) n = 1;
        // Cuts the last chunk to what is left: 288000 bytes in chunks of 32768 make eight full
        // ones and a last one of 25856.
        n = std::min(n, data.size() - pos);
        run->parser->FeedBuffer(data.data() + pos, n);
        pos += n;
    }
    // Reached after an early finish and for empty data too, so the caller gets a parser whose
    // input has been ended.
    run->parser->FinalizeInput();
    return run;
}

// The seed fixes the engine's sequence, so a failing run can be repeated with the same standard
// library; another library may map the numbers to other sizes. The lower bound of 1 excludes empty
// chunks, and Parse starts the list again after count entries.
std::vector<size_t> RandomChunks(uint32_t seed, size_t maxSize, size_t count = 257) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> size(1, maxSize);
    std::vector<size_t> chunks(count);
    for (auto& c : chunks) c = size(rng);
    return chunks;
}

// Every stored field of every stream, for comparing two descriptions.
std::string Describe(File__Analyze& p) {
    // Writes one line per field, "kind/position/name=value", in the order of kind, stream and
    // field. Two descriptions are equal when the texts are equal, so a changed order of extra
    // fields counts as a difference too.
    std::string out;
    for (int kind = Stream_General; kind < Stream_Max; ++kind) {
        const auto k = static_cast<StreamKind>(kind);
        const uint64_t streams = p.CountStreamsOrFields(k, kNone);
        for (uint64_t pos = 0; pos < streams; ++pos) {
            const StreamFieldValues& values = (*p.StreamValues)[kind][pos];
            for (size_t i = 0; i < values.size(); ++i) {
                // The fixed fields exist for each stream whether set or not; the empty ones are
                // left out to keep a failure message readable.
                if (values[i].empty()) continue;
                out += std::to_string(kind) + "/" + std::to_string(pos) + "/" +
                       U8(p.GetField(k, pos, i, FieldInfoKind::Name)) + "=" + U8(values[i]) + "\n";
            }
            const StreamExtraFields& extras = (*p.StreamExtras)[kind][pos];
            for (size_t r = 0; r < extras.size(); ++r) {
                // An extra field is a row of columns, the name first and the value second. A row
                // with a name alone is written with an empty value, which keeps its presence in
                // the comparison.
                out += std::to_string(kind) + "/" + std::to_string(pos) + "/" + U8(extras[r][0]) + "=" +
                       U8(extras[r].size() > 1 ? extras[r][1] : WideText()) + "\n";
            }
        }
    }
    return out;
}

// The offsets in the tests rest on the frame size: a DIF block has 80 bytes and a sequence 150
// blocks, or 12000 bytes. A 625/50 frame has 12 sequences, 144000 bytes, and a 525/60 frame 10,
// 120000 bytes, for each DIF channel.
std::vector<uint8_t> Stream(const DvFrameDesc& first, size_t frames) {
    return MakeDvStream(ConsecutiveDvFrames(first, frames));
}

// A 525/60 frame with drop-frame time code and a full recording date. The frame value 0x3F in
// recTime means that no frame number was recorded, so the expected time text ends in ".000".
DvFrameDesc Ntsc() {
    DvFrameDesc s;
    s.timeCode = DvTime{0, 0, 2, 17};
    s.dropFrame = true;
    s.recDate = DvDate{2024, 7, 8};
    s.recTime = DvTime{19, 55, 58, 0x3F};
    return s;
}

// A 625/50 frame without a recording date. Its time code is 3723 seconds and 10 frames of 40 ms,
// which gives the delay 3723400 ms that the tests expect.
DvFrameDesc Pal() {
    DvFrameDesc s;
    s.pal = true;
    s.timeCode = DvTime{1, 2, 3, 10};
    return s;
}

// A file that cannot be opened gives an empty vector, not an error, so the caller has to check for
// that. Binary mode keeps the bytes as they are on disk.
std::vector<uint8_t> ReadSample(const char* name) {
    std::ifstream in(std::string(QUILLON_CAPTURES_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A container that hands whole frames (or any pieces) to a DV sub-parser.
class FrameFeeder : public File__Analyze {
public:
    // Public, so that a test can switch on the analysis or set the callback after construction;
    // this has to happen before the sub-parser is started and fed.
    FileConfig config;
    // Brings the container itself into a running, accepted state without feeding it a byte, since
    // the tests exercise the sub-parser alone. The size may be kNone when the length is unknown.
    FrameFeeder(uint64_t fileSize) {
        AttachStreamStore(&config, nullptr, nullptr);
        StartInput(fileSize);
        MarkAccepted();
    }
    // Has to come before the first Feed. Members such as AuxPackCode or BitRateHint are set on the
    // sub-parser before this call.
    void Start(File_DvDif& dv) { StartSubParser(&dv, TotalFileSize); }
    void Feed(File_DvDif& dv, const uint8_t* data, size_t size) {
        FeedSubParser(&dv, data, size);
        BufferFileOffset += size;  // the container's position moves past what it handed on
    }
};

}  // namespace

// ---- Recognition ----

TEST(DvParserRecognition, RefusesContainersAndAcceptsDvWithJunkBefore) {
    const std::vector<uint8_t> dv = Stream(Pal(), 2);
    // Takes the head by value and appends the complete DV stream to that copy. The refusals below
    // therefore happen although valid DV follows the foreign header.
    auto prefixed = [&dv](std::vector<uint8_t> head) {
        head.insert(head.end(), dv.begin(), dv.end());
        return head;
    };
    // Builds a QuickTime-style box of 16 bytes: a big-endian size of 16, the four letters of the
    // type, and eight zero bytes. The size agrees with the length, so the DV starts right behind
    // the box.
    auto box = [&](const char* name) {
        std::vector<uint8_t> head = {0, 0, 0, 16};
        head.insert(head.end(), name, name + 4);
        head.resize(16, 0);
        return prefixed(head);
    };
    std::vector<uint8_t> junkFirst = dv;
    InsertJunk(junkFirst, 0, 5000);
    // Longer than the 65536-byte chunk used below, so the search for the pattern runs on into a
    // second piece before the input ends.
    std::vector<uint8_t> junkOnly(70000, 0x55);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"raw DV", dv, true},
        {"junk before DV", junkFirst, true},
        {"RIFF", prefixed({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}), false},
        {"MXF key", prefixed({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01}), false},
        {"ftyp", box("ftyp"), false},
        {"moov", box("moov"), false},
        {"mdat", box("mdat"), false},
        {"free", box("free"), false},
        {"skip", box("skip"), false},
        {"wide", box("wide"), false},
        {"no DIF pattern", junkOnly, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Parse(c.bytes, {65536});
        EXPECT_EQ(run->Accepted(), c.accepted);
        // Holds for both outcomes: a refused file is finished as well as one read to its end.
        EXPECT_TRUE(run->parser->StatusBits[IsFinished]);
        if (c.accepted) {
            EXPECT_EQ(run->Video("Width"), "720");
        }
    }
}

// Eight blocks of 80 bytes make 640: the header block, two subcode blocks, three VAUX blocks, the
// first audio block and the first video block. With 639 bytes the last block is one byte short,
// and the stream must stay unrecognised.
TEST(DvParserRecognition, NeedsTheWholeEightBlockPattern) {
    const std::vector<uint8_t> frame = MakeDvFrame(Pal());
    for (size_t size : {size_t{639}, size_t{640}}) {
        SCOPED_TRACE(size);
        auto run = Parse(std::vector<uint8_t>(frame.begin(), frame.begin() + size));
        EXPECT_EQ(run->Accepted(), size == 640);
    }
    // The pattern is the start of any DIF sequence: a stream cut inside one synchronises on the
    // next, so that a tape whose first sequence lost two IDs is recognised at its second.
    const std::vector<uint8_t> two = Stream(Pal(), 2);
    // The cuts fall inside the first block (40), inside a later sequence (74000) and exactly on a
    // sequence boundary (84000 is 7 times 12000).
    for (size_t cut : {size_t{40}, size_t{74000}, size_t{84000}}) {
        SCOPED_TRACE(cut);
        auto run = Parse(std::vector<uint8_t>(two.begin() + cut, two.end()), {32768});
        ASSERT_TRUE(run->Accepted());
        // Distance from the cut to the next sequence start. Cut 40 gives 11960 and cut 74000 gives
        // 10000. Cut 84000 gives 12000 in the brackets, which the outer modulo turns into 0,
        // because the stream already starts on a sequence.
        EXPECT_EQ(run->parser->FirstSyncOffset, (12000 - cut % 12000) % 12000);
    }
}

// ---- Block order ----

TEST(DvParserBlockOrder, ResynchronisesAfterMisplacedAndLostBytes) {
    // Frame 2: its header blocks follow VAUX blocks (the audio and video blocks of the last
    // sequence of frame 1 are gone); 7 bytes of junk inside frame 3 lose the rest of it.
    std::vector<uint8_t> s = Stream(Pal(), 4);
    const size_t frame = DvFrameSize(true);
    // The first 6 blocks of a sequence are header, subcode and VAUX; the other 144 hold audio and
    // video. Removing these 11520 bytes puts the header of frame 2 right behind the VAUX blocks of
    // the last sequence of frame 1.
    s.erase(s.begin() + frame - 144 * 80, s.begin() + frame);
    // The erased 11520 bytes have moved the start of frame 3, so they are subtracted again. The
    // junk lands 5 bytes into block 100 of its first sequence, past the VAUX blocks, and 7 bytes
    // shift what follows off the block grid.
    InsertJunk(s, 2 * frame - 144 * 80 + 100 * 80 + 5, 7);
    auto run = Parse(s, {32768});
    EXPECT_TRUE(run->Accepted());
    EXPECT_EQ(run->Video("Height"), "576");
    // All four frames still count, because the VAUX blocks of their first sequences come before
    // the damage.
    EXPECT_EQ(run->parser->FramesParsed, 4u);
}

// ---- Geometries ----

TEST(DvParserDescription, EachGeometry) {
    struct Case {
        const char* name;
        DvFrameDesc spec;
        const char* standard;
        const char* width;
        const char* height;
        const char* frameRate;
        const char* colorimetry;
        const char* overallBitRate;
        const char* bitRate;
        const char* bitRateMaximum;
        const char* commercial;
        const char* bitDepth;
        const char* scanType;
    };
    // Gives the fields in which the geometries differ: the 50 or 60 Hz system, the number of DIF
    // channels, the STYPE of the video source pack and the APT of the header.
    auto spec = [](bool pal, uint8_t channels, uint8_t stype, uint8_t apt = 0) {
        DvFrameDesc s;
        s.pal = pal;
        s.difChannels = channels;
        s.videoStype = stype;
        s.apt = apt;
        s.audioLf = 1;  // camcorders lock their audio too: only the APT says DVCPRO
        return s;
    };
    // Clearing frameChange marks the picture as progressive. The last case leaves the flag set and
    // expects the same result for 720 lines.
    DvFrameDesc hd720 = spec(false, 2, 24);
    hd720.frameChange = false;
    // The rates follow from the frame size: 120000 bytes times 8 times 30000/1001 is 28771229
    // bit/s after rounding, and two or four channels multiply the unrounded value. The 720-line
    // frames carry half the data of the 1080-line ones at 59.940 frames per second, which gives
    // the same 115084915. The video rate is 10184/12000 of the overall rate: 28800000 becomes
    // 24441600.
    const Case cases[] = {
        {"DV25 525/60", spec(false, 1, 0), "NTSC", "720", "480", "29.970", "4:1:1", "28771229", "24417183", "", "",
         "8", "Interlaced"},
        {"DV25 625/50 4:2:0", spec(true, 1, 0), "PAL", "720", "576", "25.000", "4:2:0", "28800000", "24441600", "", "",
         "8", "Interlaced"},
        {"DVCPRO 625/50 4:1:1", spec(true, 1, 0, 1), "PAL", "720", "576", "25.000", "4:1:1", "28800000", "24441600",
         "", "DVCPRO", "8", "Interlaced"},
        {"DVCPRO 50 525/60", spec(false, 2, 4), "NTSC", "720", "480", "29.970", "4:2:2", "57542458", "48834366", "",
         "DVCPRO 50", "8", "Interlaced"},
        {"DVCPRO 50 625/50", spec(true, 2, 4), "PAL", "720", "576", "25.000", "4:2:2", "57600000", "48883200", "",
         "DVCPRO 50", "8", "Interlaced"},
        // DVCPRO HD: 115.2 Mbit/s, 1000/1001 of it in 60 Hz systems.
        {"DVCPRO HD 1080/60", spec(false, 4, 20), "NTSC", "1280", "1080", "29.970", "4:2:2", "115084915", "97668731",
         "", "DVCPRO HD", "10", "Interlaced"},
        {"DVCPRO HD 1080/50", spec(true, 4, 20), "PAL", "1440", "1080", "25.000", "4:2:2", "115200000", "97766400",
         "", "DVCPRO HD", "10", "Interlaced"},
        {"DVCPRO HD 720", hd720, "NTSC", "960", "720", "59.940", "4:2:2", "115084915", "97668731", "", "DVCPRO HD",
         "10", "Progressive"},
        // 720 lines are progressive whatever the field flags say.
        {"DVCPRO HD 720, interlace flags", spec(false, 2, 24), "NTSC", "960", "720", "59.940", "4:2:2", "115084915",
         "97668731", "", "DVCPRO HD", "10", "Progressive"},
    };
    for (const Case& c : cases)
    for (bool repeated : {false, true}) {
        SCOPED_TRACE(c.name);
        // Decks write the VAUX source pack once per sequence, ffmpeg six times in Dseq 0.
        SCOPED_TRACE(repeated ? "VAUX packs repeated" : "VAUX packs once");
        // The case is const and is run twice, so the repetition is set on a copy.
        DvFrameDesc spec = c.spec;
        spec.repeatVauxPacks = repeated;
        // Chunks of 100000 bytes match none of the frame sizes, so frames are split at changing
        // places.
        auto run = Parse(Stream(spec, 3), {100000});
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Format"), "DV");
        EXPECT_EQ(run->Video("Format"), "DV");
        EXPECT_EQ(run->Video("Standard"), c.standard);
        EXPECT_EQ(run->Video("Width"), c.width);
        EXPECT_EQ(run->Video("Height"), c.height);
        EXPECT_EQ(run->Video("FrameRate"), c.frameRate);
        EXPECT_EQ(run->Video("Colorimetry"), c.colorimetry);
        EXPECT_EQ(run->General("OverallBitRate"), c.overallBitRate);
        EXPECT_EQ(run->Video("BitRate"), c.bitRate);
        EXPECT_EQ(run->Video("BitRate_Maximum"), c.bitRateMaximum);
        EXPECT_EQ(run->Video("Format_Commercial_IfAny"), c.commercial);
        EXPECT_EQ(run->General("Format_Commercial_IfAny"), c.commercial);
        EXPECT_EQ(run->Video("BitDepth"), c.bitDepth);
        EXPECT_EQ(run->Video("ScanType"), c.scanType);
        // One frame counted per frame, whatever the number of DIF channels or repeated packs,
        // so the first frame's audio source pack describes the audio.
        EXPECT_EQ(run->parser->FramesParsed, 3u);
        EXPECT_EQ(run->Count(Stream_Video), 1u);
        // Stops the test when there is no audio stream, as the next two lines read stream 0.
        ASSERT_EQ(run->Count(Stream_Audio), 1u);
        EXPECT_EQ(run->Field(Stream_Audio, 0, "Channel(s)"), "2");
        EXPECT_EQ(run->Field(Stream_Audio, 0, "SamplingRate"), "48000");
    }
}

// Five 525/60 frames of four DIF channels hold 40 sequences each. The analysis has to report 5
// events, one per frame, and not one for each channel, which would be 20.
TEST(DvParserDescription, HighDefinitionFramesAreAnalysedOnce) {
    DvFrameDesc s;
    s.difChannels = 4;
    s.videoStype = 20;
    s.timeCode = DvTime{0, 0, 1, 0};
    auto run = Parse(Stream(s, 5), {65536}, WithAnalysis);
    EXPECT_EQ(run->events, 5u);
    EXPECT_EQ(run->parser->GetFieldByName(Stream_Video, 0, "FrameCount_Speed"), u"5");
}

// ---- Packs ----

TEST(DvParserPacks, TimeCodeGivesTheDelay) {
    struct Case {
        const char* name;
        DvFrameDesc spec;
        const char* delay;
    };
    DvFrameDesc allOnes = Pal();
    allOnes.timeCodeAllOnes = true;
    DvFrameDesc zero = Pal();
    zero.timeCodeZero = true;
    // Sequence 3 says 05:00:00:00 while the sequences before it say 01:02:03:10. The value found
    // first stays, so the delay is unchanged.
    DvFrameDesc otherLater = Pal();
    otherLater.differentTimeCodeSequence = 3;
    otherLater.differentTimeCode = DvTime{5, 0, 0, 0};
    DvFrameDesc otherFirst = otherLater;
    // Now the differing value stands in the first sequence and wins: 5 hours are 18000000 ms, and
    // the other time code in the later sequences does not replace it.
    otherFirst.differentTimeCodeSequence = 0;
    DvFrameDesc outOfRange = Pal();
    outOfRange.timeCode = DvTime{0, 61, 0, 0};
    DvFrameDesc none = Pal();
    none.timeCode.reset();
    // Seconds are taken whole and the frames are added at the frame rate: 2 s and 17 frames at
    // 29.97 fps are 2000 + 567 = 2567 ms. A pack of zeros gives no delay at all, not a delay of 0,
    // and one field out of range discards the complete time code.
    const Case cases[] = {
        {"625/50 01:02:03:10", Pal(), "3723400"},
        {"525/60 drop frame 00:00:02;17", Ntsc(), "2567"},
        {"all ones", allOnes, ""},
        {"all zero", zero, ""},
        {"another value in sequence 3", otherLater, "3723400"},
        {"another value in sequence 0", otherFirst, "18000000"},
        {"minute 61", outOfRange, ""},
        {"no time code pack", none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Parse(Stream(c.spec, 2));
        EXPECT_EQ(run->Video("Delay"), c.delay);
        // The source is named only together with a delay. Dereferencing the text tests its first
        // character, which is the terminating zero for an empty expectation.
        EXPECT_EQ(run->Video("Delay_Source"), *c.delay ? "Stream" : "");
        ASSERT_GE(run->Count(Stream_Audio), 1u);
        EXPECT_EQ(run->Field(Stream_Audio, 0, "Delay"), c.delay);
    }
}

// The date and the time come from separate packs and are judged separately. A bad date leaves the
// field empty even with a good time, whereas a bad time costs only the time and leaves the date.
TEST(DvParserPacks, RecordingDateAndTime) {
    struct Case {
        const char* name;
        std::optional<DvDate> date;
        std::optional<DvTime> time;
        // Raw bytes allow BCD digits above 9, which a DvDate or DvTime value is not meant to
        // express. The same holds for rawTime.
        std::optional<std::array<uint8_t, 4>> rawDate;
        std::optional<std::array<uint8_t, 4>> rawTime;
        const char* recorded;
    };
    // The year has two digits, and 24 and 25 mark the border: 24 is read as 2024, 25 as 1925. In
    // the raw date 0xCA the low digit of the day is 10, in 0x2B that of the year is 11, and in the
    // raw time 0x8C that of the seconds is 12. Frame 12 at 25 fps adds 480 ms.
    const Case cases[] = {
        {"date and time", DvDate{2024, 7, 8}, DvTime{19, 55, 58, 0x3F}, {}, {}, "2024-07-08 19:55:58.000"},
        {"time with frames", DvDate{2024, 7, 8}, DvTime{19, 55, 58, 12}, {}, {}, "2024-07-08 19:55:58.480"},
        {"year 24", DvDate{2024, 1, 31}, {}, {}, {}, "2024-01-31"},
        {"year 25", DvDate{1925, 12, 1}, {}, {}, {}, "1925-12-01"},
        {"month 13", DvDate{2024, 13, 1}, DvTime{1, 2, 3, 0x3F}, {}, {}, ""},
        {"day 0", DvDate{2024, 1, 0}, {}, {}, {}, ""},
        {"BCD digit above 9 in the day", {}, {}, std::array<uint8_t, 4>{0xFF, 0xCA, 0xE1, 0x24}, {}, ""},
        {"BCD digit above 9 in the year", {}, {}, std::array<uint8_t, 4>{0xFF, 0xC1, 0xE1, 0x2B}, {}, ""},
        {"hour 24", DvDate{2024, 7, 8}, DvTime{24, 0, 0, 0x3F}, {}, {}, "2024-07-08"},
        {"seconds digit above 9", DvDate{2024, 7, 8}, {}, {}, std::array<uint8_t, 4>{0xFF, 0x8C, 0x80, 0xC1},
         "2024-07-08"},
        {"time all ones", DvDate{2024, 7, 8}, {}, {}, std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}, "2024-07-08"},
        {"no packs", {}, {}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvFrameDesc s = Pal();
        s.recDate = c.date;
        s.recTime = c.time;
        s.recDateRaw = c.rawDate;
        s.recTimeRaw = c.rawTime;
        auto run = Parse(Stream(s, 2));
        EXPECT_EQ(run->General("Recorded_Date"), c.recorded);
    }
}

// Frames 1 and 2 carry month 13, frames 3 and 4 a valid date. Storing the failure as a final
// result would lose the good date, so a rejected date must leave the field open for a later pack.
TEST(DvParserPacks, AnInvalidDateLeavesRoomForALaterOne) {
    DvFrameDesc bad = Pal();
    bad.recDate = DvDate{2024, 13, 1};
    DvFrameDesc good = Pal();
    good.recDate = DvDate{2003, 4, 5};
    auto run = Parse(MakeDvStream({bad, bad, good, good}));
    EXPECT_EQ(run->General("Recorded_Date"), "2003-04-05");
}

// RecTimeText needs no parser object, so the bytes can be tested directly. They stand in the order
// frames, seconds, minutes, hours, as BCD with flag bits above the digits.
TEST(DvParserPacks, RecordingTimeTextsFromPackBytes) {
    struct Case {
        std::array<uint8_t, 4> pc;
        // Selects the frame rate for the first byte: true is 25 fps, false is 29.97 fps.
        bool dsf;
        const char* text;
    };
    // Traced for D2 95 B4 D3: without the upper flag bits this is frame 12, second 15, minute 34,
    // hour 13, and 12/25 s is 480 ms. Frame 29 at 29.97 fps is 967.6 ms, cut to 967. An impossible
    // frame number drops only the fraction, an impossible hour, minute or second the whole text.
    // Four zero bytes mean no recording, while C0 80 80 C0 is midnight.
    const Case cases[] = {
        {{0xC0, 0x80, 0x80, 0xC0}, true, "00:00:00.000"},
        {{0x00, 0x00, 0x00, 0x00}, true, ""},               // nothing recorded
        {{0xD2, 0x95, 0xB4, 0xD3}, true, "13:34:15.480"},   // frame 12 at 25 fps
        {{0xE9, 0x95, 0xB4, 0xD3}, false, "13:34:15.967"},  // frame 29 at 29.97 fps
        {{0xE9, 0x95, 0xB4, 0xD3}, true, "13:34:15.000"},   // frame 29 does not exist at 25 fps
        {{0xCF, 0x95, 0xB4, 0xD3}, true, "13:34:15.000"},   // frames unit 15: no frame number
        {{0xC0, 0x95, 0xB4, 0xE4}, true, ""},               // hour 24
        {{0xC0, 0xE0, 0x80, 0xC0}, true, ""},               // second 60
        {{0xC0, 0x80, 0x8A, 0xC0}, true, ""},               // minutes unit 10
        {{0xFF, 0xFF, 0xFF, 0xFF}, true, ""},
    };
    for (const Case& c : cases) {
        // The cases have no names, so the bytes themselves identify a failure.
        SCOPED_TRACE(::testing::PrintToString(c.pc));
        EXPECT_EQ(U8(File_DvDif::RecTimeText(c.pc.data(), c.dsf)), c.text);
    }
}

// Feeds the body of a single audio source pack to a sub-parser, without any DIF blocks around it,
// so that the tables behind the pack can be checked one value at a time.
TEST(DvParserPacks, AudioSourcePackDescribesTheAudioStreams) {
    struct Case {
        const char* name;
        std::array<uint8_t, 4> pc;
        size_t streams;
        const char* channels;
        const char* rate;
        const char* depth;
        const char* bitRate;
    };
    // In the last byte bits 3 to 5 are SMP and bits 0 to 2 are QU: 0xC8 has SMP 1 for 44100 Hz,
    // 0xD1 has SMP 2 and QU 1 for 32000 Hz and 12 bits. The low bits of the third byte are the
    // STYPE. The bit rate is per stream: 2 channels times 48000 times 16 is 1536000. Values
    // without a meaning are expected as "0".
    const Case cases[] = {
        {"48 kHz 16 bit", {0xCF, 0x20, 0xC0, 0xC0}, 1, "2", "48000", "16", "1536000"},
        {"44.1 kHz 16 bit", {0xCF, 0x20, 0xC0, 0xC8}, 1, "2", "44100", "16", "1411200"},
        {"32 kHz 12 bit", {0xCF, 0x30, 0xC0, 0xD1}, 2, "2", "32000", "12", "768000"},
        {"STYPE 2", {0xCF, 0x20, 0xC2, 0xC0}, 2, "2", "48000", "16", "1536000"},
        // DVCPRO HD 1080: eight channels, a stereo pair per half of each DIF channel.
        {"STYPE 3: four stereo pairs", {0xCF, 0x20, 0xC3, 0xC0}, 4, "2", "48000", "16", "1536000"},
        {"SMP 3 and QU 2", {0xCF, 0x20, 0xC0, 0xDA}, 1, "2", "0", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameFeeder container(1000);
        File_DvDif dv;
        // Tells the parser that the bytes to come are the body of this pack and not DIF blocks. It
        // is set before Start, and the four bytes that follow are just the part after the pack's
        // own code.
        dv.AuxPackCode = 0x50;
        container.Start(dv);
        container.Feed(dv, c.pc.data(), 4);
        EXPECT_TRUE(dv.StatusBits[IsAccepted]);
        // Ends the stream, so that the description is complete before the streams are counted.
        dv.MarkFinished();
        ASSERT_EQ(dv.CountStreamsOrFields(Stream_Audio, kNone), c.streams);
        for (uint64_t a = 0; a < c.streams; ++a) {
            // Streams are numbered from 0, so the ID equals the position.
            EXPECT_EQ(U8(dv.GetFieldByName(Stream_Audio, a, "ID")), std::to_string(a));
            EXPECT_EQ(U8(dv.GetFieldByName(Stream_Audio, a, "Format")), "PCM");
            EXPECT_EQ(U8(dv.GetFieldByName(Stream_Audio, a, "Channel(s)")), c.channels);
            EXPECT_EQ(U8(dv.GetFieldByName(Stream_Audio, a, "SamplingRate")), c.rate);
            EXPECT_EQ(U8(dv.GetFieldByName(Stream_Audio, a, "BitDepth")), c.depth);
            EXPECT_EQ(U8(dv.GetFieldByName(Stream_Audio, a, "BitRate")), c.bitRate);
        }
    }
}

// Covers the two ways to suppress the audio description: an option in the config for a stand-alone
// file, and a member that the container sets on the sub-parser. Without either, the same bytes
// give four streams.
TEST(DvParserPacks, AudioStreamsFromTheStreamAndTheirSwitches) {
    DvFrameDesc four = Ntsc();
    four.samplingRate = 32000;
    four.bitDepth = 12;
    four.fourChannels = true;
    auto run = Parse(Stream(four, 2));
    EXPECT_EQ(run->Count(Stream_Audio), 4u);
    EXPECT_EQ(run->Field(Stream_Audio, 3, "Channel(s)"), "2");  // STYPE 3: stereo pairs
    EXPECT_EQ(run->Field(Stream_Audio, 3, "BitRate_Encoded"), "0");

    auto disabled = Parse(Stream(four, 2), {}, [](DvRun& r) { r.config->SetDvDifDisableAudioIfIsInContainer(true); });
    EXPECT_EQ(disabled->Count(Stream_Audio), 0u);

    auto apart = std::make_unique<File_DvDif>();
    // Set before Start, so that it applies from the first audio pack on.
    apart->AudioInContainer = true;
    FrameFeeder container(kNone);
    container.Start(*apart);
    const std::vector<uint8_t> bytes = Stream(four, 2);
    container.Feed(*apart, bytes.data(), bytes.size());
    apart->MarkFinished();
    EXPECT_EQ(apart->CountStreamsOrFields(Stream_Audio, kNone), 0u);
    // The switch concerns the audio alone; the picture is still described.
    EXPECT_EQ(U8(apart->GetFieldByName(Stream_Video, 0, "Width")), "720");
}

// DISP selects the aspect ratio: 0 and 4 give 4:3, and 1, 2 and 7 give 16:9. With ff set both
// fields are present and fs tells which comes first: set is BFF, clear is TFF. With ff clear a
// single field is repeated and fs tells which one.
TEST(DvParserPacks, VideoSourceControlGivesAspectAndScan) {
    struct Case {
        const char* name;
        uint8_t disp;
        bool ff, fs, fc;
        const char* dar;
        const char* scanType;
        const char* scanOrder;
    };
    const Case cases[] = {
        {"4:3 bottom field first", 0, true, true, true, "1.333", "Interlaced", "BFF"},
        {"16:9 top field first", 2, true, false, true, "1.778", "Interlaced", "TFF"},
        {"DISP 1", 1, false, false, true, "1.778", "Interlaced", "Top field only"},
        {"DISP 4", 4, false, true, true, "1.333", "Interlaced", "Bottom field only"},
        {"DISP 7 with application id 0", 7, true, true, false, "1.778", "Progressive", ""},
        {"DISP 3", 3, true, true, true, nullptr, "Interlaced", "BFF"},  // no aspect from the stream
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvFrameDesc s = Pal();
        s.displayMode = c.disp;
        s.frameField = c.ff;
        s.firstSecond = c.fs;
        s.frameChange = c.fc;
        auto run = Parse(Stream(s, 2));
        // A null expectation means that the stream states no aspect ratio. The test then rules out
        // the two values that DISP could have given and leaves open what else the field holds.
        if (c.dar != nullptr) {
            EXPECT_EQ(run->Video("DisplayAspectRatio"), c.dar);
        } else {
            EXPECT_NE(run->Video("DisplayAspectRatio"), "1.333");
            EXPECT_NE(run->Video("DisplayAspectRatio"), "1.778");
        }
        EXPECT_EQ(run->Video("ScanType"), c.scanType);
        EXPECT_EQ(run->Video("ScanOrder"), c.scanOrder);
        // Follows fc alone: a clear flag gives "PFF" and, in the case with DISP 7, a progressive
        // picture without a scan order.
        EXPECT_EQ(run->Video("Interlacement"), c.fc ? "Interlaced" : "PFF");
    }
}

// The frames are laid out as 625/50 throughout, and only the flag and STYPE in the source pack
// change. The 60 Hz cases show that the pack decides on size and standard, not the number of
// sequences. The unknown STYPE 1 leaves the size empty but still gives the standard.
TEST(DvParserPacks, VideoSourceStypeAndSystemFlag) {
    struct Case {
        uint8_t stype;
        bool fifty;
        const char* width;
        const char* height;
        const char* standard;
    };
    const Case cases[] = {
        {0, false, "720", "480", "NTSC"}, {4, true, "720", "576", "PAL"}, {21, false, "1280", "1035", "NTSC"},
        {21, true, "1440", "1035", "PAL"}, {24, true, "960", "720", "PAL"}, {1, true, "", "", "PAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stype) + (c.fifty ? " 50" : " 60"));
        DvFrameDesc s = Pal();
        s.videoStype = c.stype;
        s.video50 = c.fifty;
        auto run = Parse(Stream(s, 2));
        EXPECT_EQ(run->Video("Width"), c.width);
        EXPECT_EQ(run->Video("Height"), c.height);
        EXPECT_EQ(run->Video("Standard"), c.standard);
    }
}

// The text is built from bit fields of the last three bytes. The upper four bits of the third byte
// give the ae mode. The fourth byte holds the wb mode in its upper three bits and the white
// balance in the lower five. The top bit of the last byte means manual focus.
TEST(DvParserPacks, CameraSettings) {
    struct Case {
        std::array<uint8_t, 5> pack;
        const char* text;
    };
    // Traced for 4F 62 FF: 4 is manual, 0x62 splits into 3 (pre-set) and 2 (low color
    // temperature), and the set top bit gives manual focus. In the third case the values 15 and 31
    // have all bits set, which drops their entries. In the last case 9, 7 and 16 have no text, and
    // their entries stay with an empty value.
    const Case cases[] = {
        {{0x70, 0xFF, 0x0F, 0x04, 0x7F},
         "ae mode=full automatic / wb mode=automatic / white balance=sunlight / fcm=auto focus"},
        {{0x70, 0xFF, 0x4F, 0x62, 0xFF},
         "ae mode=manual / wb mode=pre-set / white balance=low color temperature; florescent lamp / fcm=manual focus"},
        {{0x70, 0xFF, 0xFF, 0x5F, 0x00}, "wb mode=one push / fcm=auto focus"},
        {{0x70, 0xFF, 0x9F, 0xF0, 0x00}, "ae mode= / wb mode= / white balance= / fcm=auto focus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DvFrameDesc s = Pal();
        // The second pack differs from the first ones in its white balance bits, so taking the
        // last pack instead of the first would change the text.
        s.extraVauxPacks = {c.pack, {0x70, 0xFF, 0x00, 0x00, 0x00}};  // the first one counts
        auto run = Parse(Stream(s, 2));
        EXPECT_EQ(run->Video("Encoded_Library_Settings"), c.text);
    }
}

// The four caption bytes are two for field 1 and two for field 2. Without the parity bit 0x94 is
// 0x14, a control code of the first data channel, so field 1 gives CC1. In field 2 the second data
// channel is CC4.
TEST(DvParserPacks, ClosedCaptionsOfBothFields) {
    DvFrameDesc s = Ntsc();
    // RU2 on data channel 1 of field 1 (parity bit set), RU2 on data channel 2 of field 2.
    s.closedCaption = std::array<uint8_t, 4>{0x94, 0x25, 0x1D, 0x25};
    auto run = Parse(Stream(s, 3));
    ASSERT_EQ(run->Count(Stream_Text), 2u);
    EXPECT_EQ(run->Field(Stream_Text, 0, "ID"), "CC1");
    EXPECT_EQ(run->Field(Stream_Text, 1, "ID"), "CC4");
    EXPECT_EQ(run->Field(Stream_Text, 0, "Format"), "EIA-608");
    EXPECT_EQ(run->parser->FramesBeforeFill, 20u);

    // Outside Dseq 0 the pack is passed over, and the packs after it are read in place.
    DvFrameDesc later = Pal();
    later.closedCaption = std::array<uint8_t, 4>{0x94, 0x25, 0x94, 0x25};
    later.extraVauxPacks = {{0x70, 0xFF, 0x0F, 0x04, 0x7F}};
    // Bit 3 puts the packs into sequence 3. If the caption pack were not skipped by its full
    // length, the camera pack behind it would be read from the wrong place and its text would be
    // wrong.
    later.extraVauxSequenceMask = 1u << 3;
    auto other = Parse(Stream(later, 2));
    EXPECT_EQ(other->Count(Stream_Text), 0u);
    EXPECT_EQ(other->Video("Encoded_Library_Settings"),
              "ae mode=full automatic / wb mode=automatic / white balance=sunlight / fcm=auto focus");
}

// The flags are bits: 1 is TF1, 2 is TF2 and 4 is TF3. A set flag declares its blocks invalid. The
// width stands for the VAUX blocks and the delay for the subcode blocks, as that is where these
// values come from.
TEST(DvParserPacks, TransmittingFlagsHideBlocks) {
    struct Case {
        const char* name;
        uint8_t flags;
        bool ignore;
        bool audio;
        bool width;
        bool delay;
    };
    const Case cases[] = {
        {"none", 0, false, true, true, true},
        {"TF1: audio blocks", 1, false, false, true, true},
        // Without the VAUX source pack no frame is counted, so the audio is not described either.
        {"TF2: VAUX blocks", 2, false, false, false, true},
        {"TF3: subcode blocks", 4, false, true, true, false},
        {"TF1 and TF2 together mean valid", 3, false, true, true, true},
        {"option ignores them", 4, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvFrameDesc s = Pal();
        s.transmittingFlags = c.flags;
        // Copied to a local so that the lambda captures a plain bool by value and not the loop's
        // case.
        const bool ignore = c.ignore;
        auto run = Parse(Stream(s, 2), {}, [ignore](DvRun& r) { r.config->SetDvDifIgnoreTransmittingFlags(ignore); });
        EXPECT_EQ(run->Count(Stream_Audio) != 0, c.audio);
        EXPECT_EQ(!run->Video("Width").empty(), c.width);
        EXPECT_EQ(!run->Video("Delay").empty(), c.delay);
    }
}

// ---- Feeding ----

TEST(DvParserFeeding, OnePieceAndRandomChunksGiveTheSameDescription) {
    DvFrameDesc ntsc = Ntsc();
    ntsc.closedCaption = std::array<uint8_t, 4>{0x94, 0x2A, 0x80, 0x80};
    ntsc.extraVauxPacks = {{0x70, 0xFF, 0x0F, 0x04, 0x7F}};
    DvFrameDesc hd;
    hd.difChannels = 4;
    hd.videoStype = 20;
    hd.pal = true;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> damaged = Stream(Pal(), 6);
    // Offset 200000 lies in the second frame, at the start of block 100 of its sequence 4. The 333
    // bytes are no multiple of 80, so the rest of the file is off the original block grid.
    InsertJunk(damaged, 200000, 333);
    // 1234 bytes are 15 blocks and a part of one, so the file ends inside a block.
    Truncate(damaged, damaged.size() - 1234);
    // Runs of video blocks broken in the middle, in the frames read before the description is
    // filled (a break loses the rest of its frame): a block of the second DIF channel with FSP
    // clear, a lost block, a skipped block number, a block of another sequence, a null block,
    // an early block number 134 and a block of another section. The camera pack stands only in
    // the frames' last sequences, so a break that went unseen would add it.
    const size_t frame = DvFrameSize(true);
    DvFrameDesc camera = Pal();
    camera.extraVauxPacks = {{0x70, 0xFF, 0x0F, 0x04, 0x7F}};
    // Bits 6 to 11 are the last six of the twelve sequences. The damages below lie in sequences 0
    // to 5, ahead of the pack in the same frame.
    camera.extraVauxSequenceMask = 0xFC0;
    struct Damage {
        // Frame and sequence count from 0; the position is the block's place within its sequence
        // of 150, so it includes the header, subcode, VAUX and audio blocks.
        size_t frame, sequence, position;
        int kind;  // 0 FSC set and FSP clear, 1 lost, 2 number + 2, 3 Dseq 5, 4 null, 5 number 134, 6 audio
    };
    const auto broken = [&](std::initializer_list<Damage> damages) {
        std::vector<uint8_t> bytes = Stream(camera, 5);
        // Removal waits until the other damages are done. It moves the later bytes by 80, and the
        // damage in frame 1 of the same list would then hit the neighbouring block. There is room
        // for one lost block per list.
        size_t lost = kNone;
        for (const Damage& d : damages) {
            uint8_t* b = bytes.data() + d.frame * frame + (d.sequence * 150 + d.position) * 80;
            // The three ID bytes of a block are changed here. The upper three bits of b[0] are the
            // section, the upper four bits of b[1] the sequence with FSC (0x08) and FSP (0x04)
            // below it, and b[2] is the block number. The payload stays intact, so the break can
            // be seen in the IDs alone.
            switch (d.kind) {
                case 0: b[1] = static_cast<uint8_t>((b[1] | 0x08) & ~0x04); break;
                case 1: lost = static_cast<size_t>(b - bytes.data()); break;
                case 2: b[2] = static_cast<uint8_t>(b[2] + 2); break;
                case 3: b[1] = static_cast<uint8_t>((b[1] & 0x0F) | 0x50); break;
                case 4: std::fill(b, b + 3, uint8_t{0}); break;
                // 134 is the last video block number of a sequence. At position 148 it comes one
                // block early, in place of 133.
                case 5: b[2] = 134; break;
                default: b[0] = static_cast<uint8_t>((b[0] & 0x1F) | 0x60); break;
            }
        }
        if (lost != kNone) bytes.erase(bytes.begin() + lost, bytes.begin() + lost + 80);
        return bytes;
    };
    const Case cases[] = {
        {"NTSC with captions", Stream(ntsc, 6)},
        {"PAL damaged and cut", damaged},
        {"HD", Stream(hd, 3)},
        {"PAL video runs broken (FSC, lost, number)", broken({{0, 1, 100, 0}, {0, 4, 12, 1}, {1, 0, 60, 2}})},
        {"PAL video runs broken (Dseq, null)", broken({{0, 2, 30, 3}, {1, 0, 9, 4}})},
        {"PAL video runs broken (134, section)", broken({{0, 5, 148, 5}, {1, 0, 40, 6}})},
    };
    for (bool analysis : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (analysis ? " analysed" : ""));
            // Both branches have to be of type RunSetup for the conditional; the empty one makes
            // Parse skip the setup.
            const RunSetup setup = analysis ? RunSetup(WithAnalysis) : RunSetup();
            auto whole = Parse(c.bytes, {}, setup);
            const std::string expected = Describe(*whole->parser);
            // Two empty descriptions would compare equal and prove nothing.
            ASSERT_FALSE(expected.empty());
            for (uint32_t seed : {1u, 2u, 3u}) {
                // Three ranges: parts of a sequence, up to more than a 144000-byte frame, and
                // pieces of about one block, which often split the block itself.
                const size_t largest = seed == 1 ? 9000 : seed == 2 ? 150000 : 100;
                auto chunked = Parse(c.bytes, RandomChunks(seed, largest), setup);
                EXPECT_EQ(Describe(*chunked->parser), expected);
                EXPECT_EQ(chunked->events, whole->events);
            }
            // One block at a time: every block is an element of its own.
            auto blockwise = Parse(c.bytes, {80}, setup);
            EXPECT_EQ(Describe(*blockwise->parser), expected);
            EXPECT_EQ(blockwise->events, whole->events);
        }
    }
}

// Within a container the DV rate is reported as BitRate_Encoded of the video stream, and the
// overall rate of the file stays empty, because the file holds more than the DV data. The
// announced size is twice the DV size for that reason.
TEST(DvParserFeeding, AsASubParserOfAContainer) {
    const std::vector<uint8_t> bytes = Stream(Pal(), 4);
    const size_t frame = DvFrameSize(true);
    FrameFeeder container(bytes.size() * 2);
    File_DvDif dv;
    container.Start(dv);
    for (size_t pos = 0; pos < bytes.size(); pos += frame) container.Feed(dv, bytes.data() + pos, frame);
    EXPECT_TRUE(dv.StatusBits[IsAccepted]);
    EXPECT_TRUE(dv.IsNestedParser);
    dv.MarkFinished();
    EXPECT_EQ(U8(dv.GetFieldByName(Stream_Video, 0, "BitRate_Encoded")), "28800000");
    EXPECT_EQ(U8(dv.GetFieldByName(Stream_Video, 0, "BitRate")), "24441600");
    EXPECT_EQ(U8(dv.GetFieldByName(Stream_General, 0, "OverallBitRate")), "");
    EXPECT_EQ(U8(dv.GetFieldByName(Stream_Video, 0, "Height")), "576");
    EXPECT_EQ(dv.FramesParsed, 4u);
}

// Without a header block the size of the DIF frame is unknown, so the rate comes from the
// container's hint. A hint is used when it equals one of the three DV rates: 57600000 gives
// 57600000 × 10184/12000 = 48883200 for the video. 40000000 matches none, and 0 is no hint; both
// leave the fields empty.
TEST(DvParserFeeding, ContainerBitRateWhenNoHeaderBlockCame) {
    struct Case {
        double hint;
        const char* bitRate;
        const char* encoded;
    };
    const Case cases[] = {
        {28800000, "24441600", "28800000"}, {57600000, "48883200", "57600000"}, {115200000, "97766400", "115200000"},
        {40000000, "", ""},                 {0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        FrameFeeder container(1000);
        File_DvDif dv;
        dv.AuxPackCode = 0x60;
        dv.BitRateHint = c.hint;
        container.Start(dv);
        // The body of a video source pack. In the third byte 0x20 is the 50 Hz flag with STYPE 0,
        // which is why PAL is expected whatever the hint says.
        const uint8_t vauxSource[4] = {0xFF, 0xFF, 0x20, 0xFF};
        container.Feed(dv, vauxSource, 4);
        dv.MarkFinished();
        EXPECT_EQ(U8(dv.GetFieldByName(Stream_Video, 0, "BitRate")), c.bitRate);
        EXPECT_EQ(U8(dv.GetFieldByName(Stream_Video, 0, "BitRate_Encoded")), c.encoded);
        EXPECT_EQ(U8(dv.GetFieldByName(Stream_Video, 0, "Standard")), "PAL");
    }
}

// Finishing writes the summary and sends the last frame's event. A second pass must not send that
// event again or add to the fields, so the values are taken after the first finish and compared
// after the second.
TEST(DvParserFeeding, FinishedOnceWhenTheContainerFinishesAgain) {
    const std::vector<uint8_t> bytes = Stream(Ntsc(), 3);
    FrameFeeder container(kNone);
    container.config.SetDvDifAnalysis(true);
    uint64_t events = 0;
    container.config.SetEventCallback(CountEvent, reinterpret_cast<uint64_t>(&events));
    File_DvDif dv;
    container.Start(dv);
    container.Feed(dv, bytes.data(), bytes.size());
    dv.MarkFinished();
    const uint64_t afterFirst = events;
    const std::string summary = U8(dv.GetFieldByName(Stream_Video, 0, "FrameCount_Speed"));
    const std::string recorded = U8(dv.GetFieldByName(Stream_General, 0, "Recorded_Date"));
    EXPECT_EQ(afterFirst, 3u);
    EXPECT_FALSE(summary.empty());
    // A jump reopens the parser; the container then finishes it a second time.
    dv.DropSyncAfterSeek();
    dv.MarkFinished();
    // Clears the flag and calls the final step directly, which puts the parser through its closing
    // work again even though it had already finished.
    dv.StatusBits[IsFinished] = false;
    dv.FinalizeStreamFields();
    EXPECT_EQ(events, afterFirst);
    EXPECT_EQ(U8(dv.GetFieldByName(Stream_Video, 0, "FrameCount_Speed")), summary);
    EXPECT_EQ(U8(dv.GetFieldByName(Stream_General, 0, "Recorded_Date")), recorded);
}

// The position is computed from the byte offset: 288000 divided by the frame size of 144000 is
// frame 2, and 2 frames of 40 ms are 80 ms, or 80000000 ns.
TEST(DvParserFeeding, SeekSetsTheFramePosition) {
    auto run = std::make_unique<DvRun>();
    const std::vector<uint8_t> bytes = Stream(Pal(), 2);
    run->parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    // Announces ten times the bytes that are fed, so the input is still open when the jump comes.
    run->parser->StartInput(10 * bytes.size());
    run->parser->FeedBuffer(bytes.data(), bytes.size());
    // The frame size is known only after a frame was read; without it the offset could not be
    // turned into a frame number.
    ASSERT_GE(run->parser->FramesParsed, 1u);
    // Must be set before ResetAfterSeek, which takes the new position from it. Synchronisation is
    // dropped as well, since the bytes after a jump need not start on a block.
    run->parser->SeekTarget = 288000;
    run->parser->ResetAfterSeek();
    EXPECT_EQ(run->parser->FramesTotal, 2u);
    EXPECT_EQ(run->parser->CurrentTiming.PresentationTime, 80000000u);
    EXPECT_EQ(run->parser->CurrentTiming.DecodeTime, 80000000u);
    EXPECT_FALSE(run->parser->SyncFound);
}

// Overwrites 200 random bytes in each of 40 rounds, with some rounds also cut or filled with junk.
// No field values are compared, as they depend on the damage; what counts is that the parser comes
// to its end. The fixed seeds make a failing round repeatable.
TEST(DvParserFeeding, DamagedInputNeverBreaksTheParser) {
    std::mt19937 rng(7);
    const std::vector<uint8_t> clean = Stream(Ntsc(), 3);
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> bytes = clean;
        std::uniform_int_distribution<size_t> at(0, bytes.size() - 1);
        for (int k = 0; k < 200; ++k) bytes[at(rng)] = static_cast<uint8_t>(rng());
        if (round % 3 == 0) Truncate(bytes, at(rng));
        if (round % 4 == 1) InsertJunk(bytes, at(rng), at(rng) % 5000, round);
        // Odd rounds run with the analysis and even ones without it, so both paths meet damaged
        // data. A file cut to nothing goes straight to the end of input.
        auto run = Parse(bytes, RandomChunks(round, 40000, 31), round % 2 ? RunSetup(WithAnalysis) : RunSetup());
        EXPECT_TRUE(run->parser->StatusBits[IsFinished]);
    }
}

// ---- Real captures ----

TEST(DvParserSamples, RealCapturesAreDescribed) {
    struct Case {
        const char* file;
        uint64_t countedFrames;  // frames whose first VAUX block holds the source pack
        uint64_t analysedFrames;
        size_t audioStreams;
        const char* recorded;
        const char* delay;
    };
    const Case cases[] = {
        {"sony_good_quality.dv", 5, 5, 2, "2024-07-08 19:55:58.000", "2567"},
        // The clogged head lost the packs of the even DIF sequences, Dseq 0 among them.
        {"sony_head_clog.dv", 0, 1, 0, "2000-12-03 10:15:57.000", "400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = ReadSample(c.file);
        // A missing capture would otherwise look like a parser failure further down.
        ASSERT_FALSE(bytes.empty()) << c.file;
        auto run = Parse(bytes, {65536});
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Video("Standard"), "NTSC");
        EXPECT_EQ(run->Video("Width"), "720");
        EXPECT_EQ(run->Video("Height"), "480");
        EXPECT_EQ(run->Video("FrameRate"), "29.970");
        EXPECT_EQ(run->Video("Colorimetry"), "4:1:1");
        EXPECT_EQ(run->Video("ScanOrder"), "BFF");
        EXPECT_EQ(run->Video("DisplayAspectRatio"), "1.333");
        EXPECT_EQ(run->General("OverallBitRate"), "28771229");
        // A consumer camcorder (APT 0) writes plain DV, though it locks its audio (LF set).
        EXPECT_EQ(run->General("Format_Commercial_IfAny"), "");
        EXPECT_EQ(run->Video("Format_Commercial_IfAny"), "");
        EXPECT_EQ(run->General("Recorded_Date"), c.recorded);
        EXPECT_EQ(run->Video("Delay"), c.delay);
        EXPECT_EQ(run->parser->FramesParsed, c.countedFrames);
        // With no frame counted the audio is not described, so the clogged capture has no audio
        // stream although the picture is described.
        ASSERT_EQ(run->Count(Stream_Audio), c.audioStreams);
        for (uint64_t a = 0; a < c.audioStreams; ++a) {
            EXPECT_EQ(run->Field(Stream_Audio, a, "SamplingRate"), "32000");
            EXPECT_EQ(run->Field(Stream_Audio, a, "BitDepth"), "12");
        }

        // The second run adds the analysis to the same bytes. It counts frames on its own: the
        // clogged capture has no counted frame but one analysed frame.
        auto analysed = Parse(bytes, {65536}, WithAnalysis);
        EXPECT_EQ(analysed->events, c.analysedFrames);
        EXPECT_EQ(Describe(*analysed->parser).find("Recorded_Date=" + std::string(c.recorded)) != std::string::npos,
                  true);
    }
}

// ---- Against ffmpeg ----

namespace {

// Asks the shell whether the command exists and discards the output; the exit status 0 means
// found. The name goes into the command line unquoted, so it has to be a plain word.
bool HaveTool(const char* tool) {
    const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// Returns what the command writes to its standard output, without the final line ends. The exit
// status is not passed on: a command that cannot be started gives an empty text, and so does one
// that prints nothing.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    // The buffer does not limit the line length; a longer line arrives in several pieces that are
    // joined again.
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// One line per stream of ffprobe's compact output: "key=value|key=value...".
std::vector<std::map<std::string, std::string>> ProbeStreams(const std::string& path) {
    // Counting the packets makes ffprobe read the file to its end, which gives a frame count
    // independent of the header. The option p=0 leaves out the section name, so a line starts with
    // its first key.
    const std::string out = RunCommand("ffprobe -v error -count_packets -show_entries "
                                       "stream=codec_type,width,height,r_frame_rate,nb_read_packets,"
                                       "sample_rate,channels,duration -of compact=p=0 '" + path + "'");
    std::vector<std::map<std::string, std::string>> streams;
    size_t lineStart = 0;
    while (lineStart < out.size()) {
        size_t lineEnd = out.find('\n', lineStart);
        // The last line has no line end, because RunCommand has removed it.
        if (lineEnd == std::string::npos) lineEnd = out.size();
        std::map<std::string, std::string> fields;
        const std::string line = out.substr(lineStart, lineEnd - lineStart);
        size_t at = 0;
        while (at < line.size()) {
            size_t bar = line.find('|', at);
            if (bar == std::string::npos) bar = line.size();
            const std::string item = line.substr(at, bar - at);
            const size_t eq = item.find('=');
            // Splits at the first "=", so "width=720" becomes the key width with the value 720. An
            // item without "=" is passed over.
            if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
            at = bar + 1;
        }
        if (!fields.empty()) streams.push_back(fields);
        lineStart = lineEnd + 1;
    }
    return streams;
}

// Turns "30000/1001" into 29.97 and also takes a plain number such as "25". A denominator of 0, as
// in "0/0", gives 0 and avoids the division.
double Rational(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return std::atof(text.c_str());
    const double den = std::atof(text.c_str() + slash + 1);
    return den != 0 ? std::atof(text.substr(0, slash).c_str()) / den : 0;
}

}  // namespace

// Raw DV of every geometry written by ffmpeg, described through the engine as the program reads
// it, against ffprobe's reading of the same file.
TEST(DvParserFfmpeg, GeometriesMatchFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    // The texts size, rate and pixels go into the ffmpeg command as they stand; together they make
    // ffmpeg choose the DV profile.
    struct Case {
        const char* name;
        const char* size;
        const char* rate;
        const char* pixels;
        bool audio;  // ffmpeg cannot write audio into 720-line DV
        const char* commercial;  // "APT" for the 25 Mbit/s forms: DVCPRO only when the header says so
    };
    const Case cases[] = {
        {"pal", "720x576", "25", "yuv420p", true, "APT"},
        {"ntsc", "720x480", "30000/1001", "yuv411p", true, "APT"},
        {"dv50", "720x480", "30000/1001", "yuv422p", true, "DVCPRO 50"},
        {"dv50-pal", "720x576", "25", "yuv422p", true, "DVCPRO 50"},
        {"hd1080", "1280x1080", "30000/1001", "yuv422p", true, "DVCPRO HD"},
        {"hd1080-50", "1440x1080", "25", "yuv422p", true, "DVCPRO HD"},
        {"hd720", "960x720", "60000/1001", "yuv422p", false, "DVCPRO HD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder scratch("dv_ffmpeg");
        const std::string path = scratch.Path(std::string(c.name) + ".dv");
        std::string make = std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=") +
                           c.size + ":rate=" + c.rate;
        // The second input has to be added before the output options, because ffmpeg applies an
        // option to the next file named on the command line.
        if (c.audio) make += " -f lavfi -i sine=sample_rate=48000 -ac 2 -c:a pcm_s16le";
        make += std::string(" -t 0.6 -c:v dvvideo -pix_fmt ") + c.pixels + " -f dv '" + path + "'";
        // Records the failure and goes on, so that one geometry ffmpeg cannot write does not hide
        // the results of the others.
        if (std::system(make.c_str()) != 0) {
            ADD_FAILURE() << "ffmpeg could not write " << c.name;
            continue;
        }
        const auto probed = ProbeStreams(path);
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> head((std::istreambuf_iterator<char>(in)), {});
        // The expected commercial name is read from byte 4 further down.
        ASSERT_GT(head.size(), 8u);

        for (const char* speed : {"0.5", "1"}) {  // a library option: 1 (the program's) stays set
            SCOPED_TRACE(std::string("ParseSpeed ") + speed);
            Lumora_Internal file;
            file.SetOption(u"ParseSpeed", WideText::FromUtf8(speed));
            ASSERT_EQ(file.OpenByName(WideText::FromUtf8(path)), 1u);
            // Hides the conversion from the engine's wide text, so that the values compare
            // directly with ffprobe's strings.
            auto field = [&file](StreamKind kind, uint64_t pos, const char16_t* name) {
                return U8(file.GetFieldByName(kind, pos, WideText(name)));
            };
            // Counts the audio streams in ffprobe's order, which pairs its first audio stream with
            // the engine's stream 0, and is compared with the engine's total after the loop.
            size_t audio = 0;
            for (const auto& stream : probed) {
                const auto value = [&stream](const char* key) {
                    // Looks the key up without inserting it; a key that ffprobe did not report
                    // gives an empty text.
                    const auto it = stream.find(key);
                    return it == stream.end() ? std::string() : it->second;
                };
                if (value("codec_type") == "video") {
                    EXPECT_EQ(field(Stream_Video, 0, u"Width"), value("width"));
                    EXPECT_EQ(field(Stream_Video, 0, u"Height"), value("height"));
                    const double fps = Rational(value("r_frame_rate"));
                    // The field has three decimals: 29.970 against 29.97003 differs by 0.00003,
                    // well within the tolerance.
                    EXPECT_NEAR(std::atof(field(Stream_Video, 0, u"FrameRate").c_str()), fps, 0.0005);
                    EXPECT_EQ(field(Stream_Video, 0, u"FrameCount"), value("nb_read_packets"));
                    // ffprobe reports seconds and the engine milliseconds. The comparison allows
                    // one frame duration, which is 40 ms at 25 fps.
                    const double duration = std::atof(value("duration").c_str()) * 1000;
                    EXPECT_NEAR(std::atof(field(Stream_General, 0, u"Duration").c_str()), duration, 1000 / fps);
                    EXPECT_NEAR(std::atof(field(Stream_Video, 0, u"Duration").c_str()), duration, 1000 / fps);
                } else if (value("codec_type") == "audio") {
                    EXPECT_EQ(field(Stream_Audio, audio, u"Format"), "PCM");
                    EXPECT_EQ(field(Stream_Audio, audio, u"SamplingRate"), value("sample_rate"));
                    EXPECT_EQ(field(Stream_Audio, audio, u"Channel(s)"), value("channels"));
                    ++audio;
                }
            }
            EXPECT_EQ(file.CountStreamsOrFields(Stream_Audio), audio);
            EXPECT_EQ(audio != 0, c.audio);
            EXPECT_EQ(field(Stream_General, 0, u"IsTruncated"), "");
            // The low three bits of header byte 4 are the APT, and 1 means DVCPRO. For the 25
            // Mbit/s forms the expectation comes from the file just written, so it does not depend
            // on which APT ffmpeg chooses.
            const std::string commercial =
                std::string(c.commercial) == "APT" ? ((head[4] & 7) == 1 ? "DVCPRO" : "") : c.commercial;
            EXPECT_EQ(field(Stream_General, 0, u"Format_Commercial_IfAny"), commercial);
            EXPECT_EQ(field(Stream_Video, 0, u"Format_Commercial_IfAny"), commercial);
        }

#ifdef QUILLON_BINARY
        // The program's frame count agrees with the description's: no warning.
        const std::string report = RunCommand("'" QUILLON_BINARY "' --footer '" + path + "'");
        EXPECT_EQ(report.find("frame count is maybe"), std::string::npos) << report;
        EXPECT_NE(report.find("No identified errors"), std::string::npos) << report;
#endif
    }
}

// A clogged head that wipes the VAUX blocks of Dseq 0 leaves no frame counted: the description
// is filled after a few frame starts all the same, so that the analysis alone reads the rest.
TEST(DvParserFeeding, DamagedSourcePacksStillFillTheDescription) {
    // Bit 0 damages the VAUX blocks of sequence 0 in all 12 frames. The source packs of the other
    // sequences survive, and the width is taken from them.
    DvFrameDesc damaged = Pal();
    damaged.damagedVauxSequenceMask = 0x1;
    const std::vector<uint8_t> bytes = Stream(damaged, 12);
    auto run = std::make_unique<DvRun>();
    WithAnalysis(*run);
    run->parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    run->parser->StartInput(bytes.size());
    const size_t frame = DvFrameSize(true);
    // Fed by hand and not through Parse, because the state has to be looked at midway. After 8
    // frames the description must be filled although FramesParsed is still 0.
    for (size_t at = 0; at < 8 * frame; at += frame) run->parser->FeedBuffer(bytes.data() + at, frame);
    EXPECT_TRUE(run->parser->StatusBits[IsFilled]);
    EXPECT_EQ(run->parser->FramesParsed, 0u);
    run->parser->FeedBuffer(bytes.data() + 8 * frame, bytes.size() - 8 * frame);
    run->parser->FinalizeInput();
    // The 4 frames fed after the description was filled must reach the analysis as well.
    EXPECT_EQ(run->events, 12u);
    EXPECT_EQ(run->Video("Width"), "720");
    EXPECT_EQ(run->Video("FrameCount_Speed"), "12");
}

// A complete file longer than one read is not "truncated", whether the parser reads it to its
// end or stops once it has seen enough; the description of DV50 counts its frames once.
TEST(DvParserFeeding, CompleteFilesThroughTheEngine) {
    // Two DIF channels with repeated source packs offer several chances to count one frame more
    // than once; the expected count stays at 20.
    DvFrameDesc dv50 = Pal();
    dv50.difChannels = 2;
    dv50.videoStype = 4;
    dv50.repeatVauxPacks = true;
    struct Case {
        const char* name;
        DvFrameDesc spec;
        const char* frameCount;
        const char* duration;
        const char* overallBitRate;
    };
    // 20 frames of 40 ms last 800 ms. The PAL file has 20 times 144000 bytes, and 2880000 times 8
    // over 0.8 s is 28800000 bit/s; two channels double this.
    const Case cases[] = {
        {"PAL", Pal(), "20", "800", "28800000"},
        {"DVCPRO 50 with repeated packs", dv50, "20", "800", "57600000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder scratch("dv_engine");
        const std::string path = scratch.Path("stream.dv");
        const std::vector<uint8_t> bytes = Stream(c.spec, 20);
        // The stream is a temporary that is closed at the end of the statement, so the file is
        // complete on disk before the engine opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        for (const char* speed : {"0.5", "1"}) {  // a library option: 1 (the program's) stays set
            SCOPED_TRACE(std::string("ParseSpeed ") + speed);
            Lumora_Internal file;
            file.SetOption(u"ParseSpeed", WideText::FromUtf8(speed));
            ASSERT_EQ(file.OpenByName(WideText::FromUtf8(path)), 1u);
            EXPECT_EQ(file.GetFieldByName(Stream_General, 0, u"IsTruncated"), u"");
            EXPECT_EQ(U8(file.GetFieldByName(Stream_Video, 0, u"FrameCount")), c.frameCount);
            EXPECT_EQ(U8(file.GetFieldByName(Stream_General, 0, u"Duration")), c.duration);
            EXPECT_EQ(U8(file.GetFieldByName(Stream_General, 0, u"OverallBitRate")), c.overallBitRate);
        }
    }
}

// ---- The analysis judges only what was recognised as DV ----

TEST(DvParserAnalysis, EventsOnlyForAcceptedDvFromItsFirstFrame) {
    const std::vector<uint8_t> dv = Stream(Pal(), 3);
    auto prefixed = [&dv](std::vector<uint8_t> head) {
        head.insert(head.end(), dv.begin(), dv.end());
        return head;
    };
    std::vector<uint8_t> junkFirst = dv;
    InsertJunk(junkFirst, 0, 5000);
    // Frame 0 cut in its middle: the first whole frame is the stream's frame 0.
    const std::vector<uint8_t> cutFirst(dv.begin() + 100000, dv.end());
    std::vector<uint8_t> ftyp = {0, 0, 0, 16, 'f', 't', 'y', 'p'};
    ftyp.resize(16, 0);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t events;
    };
    // Events and acceptance go together: the refused inputs hold three good DV frames behind their
    // headers and still must not produce an event.
    const Case cases[] = {
        {"raw DV", dv, 3},
        {"junk before DV", junkFirst, 3},
        {"first frame cut", cutFirst, 2},
        {"RIFF around DV", prefixed({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}), 0},
        {"MXF key before DV", prefixed({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01}), 0},
        {"QuickTime box before DV", prefixed(ftyp), 0},
        {"no DIF pattern", std::vector<uint8_t>(200000, 0x1F), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0 stands for one piece. 4099 is 51 blocks and 19 bytes, so the splits move through the
        // blocks from chunk to chunk.
        for (size_t chunk : {size_t{0}, size_t{4099}}) {
            auto run = Parse(c.bytes, chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{}, WithAnalysis);
            EXPECT_EQ(run->events, c.events);
            EXPECT_EQ(run->Accepted(), c.events != 0);
            // The summary field stays empty when nothing was analysed; it does not read "0".
            EXPECT_EQ(run->Video("FrameCount_Speed"), c.events ? std::to_string(c.events) : "");
        }
    }
}
