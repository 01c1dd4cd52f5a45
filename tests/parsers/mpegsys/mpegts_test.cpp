// Transport stream recognition and the packet layer: the three packet layouts, refusal of
// everything else within the first 64 KiB, lost sync, PCRs, and which packets the walk
// hands on for parsing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/library_config.h"
#include "parsers/mpegsys/file_mpegts.h"
#include "parsers/mpegsys/mpegts_multiplex.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/ts_writer.h"

using namespace LumoraLib;
using namespace QuillonFixtures;

namespace {

// All 64 bits set, the largest uint64_t. MultiplexRecords uses it as the extreme input for the
// decimal and hexadecimal text.
constexpr uint64_t kNone = ~static_cast<uint64_t>(0);
// Number of 27 MHz ticks after which a PCR starts again at zero: the 33-bit base times 300, so
// 2^33 * 300 = 2576980377600, about 26.5 hours.
constexpr uint64_t kPcrWrap = 0x25800000000ULL;

// Prefix and Suffix are the bytes around a 188-byte packet, so the distance between two sync bytes
// is 188 + Prefix + Suffix: 188, 192 or 204. Format is the text expected in the General stream
// once the input is accepted.
struct Layout {
    const char* Name;
    size_t Prefix;
    size_t Suffix;
    const char16_t* Format;
};
// The order matters: the constructor function test and the ffmpeg test pick entries by index. The
// entries are also told apart by address, so loops that compare them must take them by reference.
const Layout kLayouts[] = {
    {"188", 0, 0, u"MPEG-TS"},
    {"192 BDAV", 4, 0, u"BDAV"},
    {"204", 0, 16, u"MPEG-TS 188+16"},
};

// A transport stream parser that follows the PCRs of some PIDs and the payload of others,
// as the table parser will ask it to, and records the PIDs of the packets it parses.
class WatchedTs : public File_MpegTs {
public:
    // The three request lists are read once, when sync is first found, so a test has to fill them
    // before it calls Feed. PIDs added later would have no effect.
    std::vector<uint16_t> FollowPcrOf;
    std::vector<uint16_t> FollowPayloadOf;
    std::vector<uint16_t> TablePids;  // table PIDs with a filter for table_id 0x02
    std::vector<uint16_t> Parsed;

    // The base runs first because the lines below need Multiplex and its stream records to be in
    // place.
    void InitAfterFirstSync() override {
        File_MpegTs::InitAfterFirstSync();
        // The packet layer alone: the records set up here are not replaced by the restart
        // that a stream without tables gets.
        Multiplex->NoPatMode = true;
        for (uint16_t pid : FollowPcrOf) Multiplex->Streams[pid]->SetSearchingFirstPcr(true);
        for (uint16_t pid : FollowPayloadOf) Multiplex->Streams[pid]->SetSearchingPayload(true);
        for (uint16_t pid : TablePids) {
            MpegTsStream& stream = *Multiplex->Streams[pid];
            // The same state the last loop of TheWalkParsesOnlyPacketsSomeoneWaitsFor expects on
            // the service-information PIDs: Kind 2, waiting for a payload start, and a filter for
            // the table_id.
            stream.Kind = 2;
            stream.SetSearchingPayloadStart(true);
            stream.AddTableFilter(0x02);
        }
    }
    // Replaces the parsing of the packet instead of adding to it, so a PAT seen here opens no
    // program map PID; that is why TablePids has to name such PIDs by hand. The order of Parsed is
    // the order of the walk.
    void ReadElementBody() override { Parsed.push_back(CurrentPid); }
};

// Has to run before Feed, since the sizes decide where the scan looks for the next sync byte.
void SetLayout(File_MpegTs& parser, const Layout& layout) {
    parser.PacketPrefixSize = layout.Prefix;
    parser.PacketSuffixSize = layout.Suffix;
}

// Feeds the input as the per-file object does, chunk by chunk (each a fresh copy), until
// the parser finishes; returns the number of bytes handed over.
uint64_t Feed(File__Analyze& parser, const std::vector<uint8_t>& data, size_t chunk, bool finalize = true) {
    parser.AttachStreamStore(nullptr, nullptr, nullptr);
    // The parser is told the full size up front, even though the bytes arrive in pieces.
    parser.StartInput(data.size());
    size_t pos = 0;
    while (pos < data.size() && !parser.StatusBits[IsFinished]) {
        const size_t n = std::min(chunk, data.size() - pos);
        // The copy dies at the end of each turn, so a parser that kept a pointer into an earlier
        // chunk instead of buffering the bytes would read freed memory, which a memory checker can
        // catch.
        std::vector<uint8_t> piece(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                   data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        parser.FeedBuffer(piece.data(), piece.size());
        pos += n;
    }
    // The loop does not run for empty input; this one call lets the parser see an empty buffer
    // before it is finalized.
    if (data.empty()) parser.FeedBuffer(nullptr, 0);
    if (finalize) parser.FinalizeInput();
    return pos;
}

bool Accepted(const File__Analyze& parser) { return parser.StatusBits[IsAccepted]; }

// The first argument is taken by value and extended, so the caller's vector stays as it was.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A file that cannot be opened gives an empty vector and no error, so callers assert a minimum
// size before they use the bytes. The whole file is read before it is cut to the limit.
std::vector<uint8_t> ReadFileBytes(const std::string& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

// A plain stream long enough (more than 64 KiB) that a parser of another layout refuses it.
std::vector<std::vector<uint8_t>> LongStream() {
    std::vector<std::vector<uint8_t>> packets;
    TsPacketDesc pat;
    pat.pid = 0;
    pat.payloadStart = true;
    // The first three arguments are the transport_stream_id, the version and the section number;
    // the list pairs a program number with its program map PID.
    pat.payload = MakePatPayload(1, 0, 0, {{1, 0x1000}});
    packets.push_back(MakeTsPacket(pat));
    // One PAT and 400 PCR packets make 401 * 188 = 75388 bytes, above the 65536 needed. The step
    // of 270000 ticks is 10 ms, so the PCRs span about 4 s, well below the 16 s scan limit.
    for (auto& p : MakePcrPackets(400, 0x100, 27000000, 270000)) packets.push_back(p);
    return packets;
}

class MpegTs : public ::testing::Test {
protected:
    // The configuration is one shared instance, and PacketsWithRandomHeadersAreWalkedSafely raises
    // the parse speed to 1.0. Setting 0.5 before each test keeps the results independent of the
    // order in which tests run.
    void SetUp() override {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(0.5f);
    }
};

// ---- Recognition ----

TEST_F(MpegTs, EachPacketLayoutIsAcceptedOnlyByItsOwnParser) {
    const auto packets = LongStream();
    for (const Layout& file : kLayouts) {
        const std::vector<uint8_t> data = LayOutTsPackets(packets, file.Prefix, file.Suffix);
        for (const Layout& parserLayout : kLayouts) {
            // 191 is neither a packet size nor a divisor of one, so the chunk borders drift
            // through the packets and cut them at ever different places.
            for (size_t chunk : {data.size(), size_t{4096}, size_t{191}}) {
                SCOPED_TRACE(testing::Message() << "file " << file.Name << " parser " << parserLayout.Name
                                                << " chunk " << chunk);
                File_MpegTs parser;
                SetLayout(parser, parserLayout);
                Feed(parser, data, chunk);
                // Compares addresses, which works because both loops walk kLayouts by reference.
                const bool same = &file == &parserLayout;
                EXPECT_EQ(Accepted(parser), same);
                EXPECT_TRUE(parser.StatusBits[IsFinished]);
                if (same) {
                    EXPECT_EQ(parser.GetFieldByName(Stream_General, 0, "Format"), parserLayout.Format);
                    // Zero for BDAV too, although its first sync byte is at offset 4: the offset
                    // names the start of the packet, prefix included.
                    EXPECT_EQ(parser.FirstSyncOffset, 0u);
                    EXPECT_EQ(parser.PacketSize, 188 + file.Prefix + file.Suffix);
                }
            }
        }
    }
}

TEST_F(MpegTs, TheConstructorFunctionsMakeTheThreeVariants) {
    const auto packets = LongStream();
    // An array of function pointers, in the order of kLayouts so that one index serves both. The
    // functions return a raw pointer, which the unique_ptr in the loop takes over and deletes.
    File__Analyze* (*const creators[])() = {CreateFileMpegTs, CreateFileMpegTsBdav, CreateFileMpegTs188Plus16};
    for (size_t k = 0; k < 3; ++k) {
        std::unique_ptr<File__Analyze> parser(creators[k]());
        Feed(*parser, LayOutTsPackets(packets, kLayouts[k].Prefix, kLayouts[k].Suffix), 65536);
        EXPECT_TRUE(Accepted(*parser)) << kLayouts[k].Name;
        EXPECT_EQ(parser->GetFieldByName(Stream_General, 0, "Format"), kLayouts[k].Format);
    }
}

TEST_F(MpegTs, AcceptanceNeedsTheSyncByteOfTheEighthPacket) {
    const auto packets = LongStream();
    for (const Layout& layout : kLayouts) {
        const std::vector<uint8_t> full = LayOutTsPackets(packets, layout.Prefix, layout.Suffix);
        // For BDAV p is 192, so the eighth sync byte is at 7 * 192 + 4 = 1348: an input of 1349
        // bytes is accepted and one of 1348 is refused.
        const size_t p = 188 + layout.Prefix + layout.Suffix;
        struct Case {
            size_t Size;
            bool Accepted;
        };
        const Case cases[] = {
            {7 * p + layout.Prefix + 1, true},   // seven packets and the eighth's sync byte
            {7 * p + layout.Prefix, false},      // the eighth sync byte missing
            {7 * p, false},                      // seven whole packets
            {p, false},
        };
        for (const Case& c : cases) {
            for (size_t chunk : {c.Size, size_t{1}, size_t{200}}) {
                SCOPED_TRACE(testing::Message() << layout.Name << " size " << c.Size << " chunk " << chunk);
                File_MpegTs parser;
                SetLayout(parser, layout);
                // The cut input is passed as a complete file, so StartInput announces the short
                // size and the parser cannot count on more bytes to come.
                Feed(parser, std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.Size)),
                    chunk);
                EXPECT_EQ(Accepted(parser), c.Accepted);
                EXPECT_TRUE(parser.StatusBits[IsFinished]);
            }
        }
    }
}

TEST_F(MpegTs, LeadingJunkIsSkippedUntilTheGiveUpOffset) {
    // The fixed seed makes the junk the same on every run. The generator is shared by the cases,
    // so each gets different bytes. About one byte in 256 is 0x47, some 270 false candidates in
    // 70000 bytes.
    std::mt19937 rng(5);
    auto junk = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (auto& b : v) b = static_cast<uint8_t>(rng());  // 0x47 included: false candidates
        return v;
    };
    const auto packets = LongStream();
    struct Case {
        size_t Junk;
        size_t Chunk;
        bool Accepted;
    };
    // The last two cases differ in the chunk size alone. With 4096 the scan crosses 65536 while it
    // has seen nothing but junk; with 200000 the whole input, about 145000 to 152000 bytes, is in
    // the first buffer and the packets at 70000 are still found.
    const Case cases[] = {
        {1000, 4096, true},
        {1000, 1, true},
        {70000, 4096, false},  // the scan passes 64 KiB before the packets come
        {70000, 200000, true},  // found within the buffer in which the scan passes 64 KiB
    };
    for (const Layout& layout : kLayouts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << layout.Name << " junk " << c.Junk << " chunk " << c.Chunk);
            File_MpegTs parser;
            SetLayout(parser, layout);
            Feed(parser, Concat(junk(c.Junk), LayOutTsPackets(packets, layout.Prefix, layout.Suffix)), c.Chunk);
            EXPECT_EQ(Accepted(parser), c.Accepted);
            if (c.Accepted) {
                // The junk length is where the first packet starts, counted from its prefix and
                // not from its sync byte.
                EXPECT_EQ(parser.FirstSyncOffset, c.Junk);
            }
        }
    }
}

TEST_F(MpegTs, TheDlgSignatureIsRefusedEvenWithPacketsBehindIt) {
    // Eight bytes of plain junk would be skipped, as the test above shows with 1000, so a refusal
    // here can come from the signature alone.
    const std::vector<uint8_t> dlg = {'D', 'L', 'G', ' ', 'V', '1', '.', '0'};
    for (const Layout& layout : kLayouts) {
        File_MpegTs parser;
        SetLayout(parser, layout);
        const uint64_t fed = Feed(parser, Concat(dlg, LayOutTsPackets(LongStream(), layout.Prefix, layout.Suffix)),
                                 4096, false);
        EXPECT_FALSE(Accepted(parser)) << layout.Name;
        EXPECT_TRUE(parser.StatusBits[IsFinished]);
        EXPECT_EQ(fed, 4096u);  // refused on the first chunk
    }
}

TEST_F(MpegTs, AnExecutableIsRefusedEvenWithPacketsBehindItsHeader) {
    const std::vector<uint8_t> elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
    for (const Layout& layout : kLayouts) {
        File_MpegTs parser;
        SetLayout(parser, layout);
        // Not finalized, so the finished flag checked below is the parser's own refusal and not
        // the result of reaching the end.
        Feed(parser, Concat(elf, LayOutTsPackets(LongStream(), layout.Prefix, layout.Suffix)), 4096, false);
        EXPECT_FALSE(Accepted(parser)) << layout.Name;
        EXPECT_TRUE(parser.StatusBits[IsFinished]);
    }
}

// ---- Refusal of everything else ----

TEST_F(MpegTs, OtherInputIsTurnedAwayOnceTheScanPasses64KiB) {
    DvFrameDesc ntsc;
    ntsc.timeCode = DvTime{1, 2, 3, 4};
    ntsc.recDate = DvDate{2004, 5, 6};
    ntsc.recTime = DvTime{7, 8, 9, 0};
    DvFrameDesc pal = ntsc;
    pal.pal = true;
    pal.sta = 0x7;
    pal.staSequenceMask = 0x5;
    std::mt19937 rng(11);
    std::vector<uint8_t> noise(400000);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> syncBytes(400000, 0x00);
    for (size_t i = 0; i < syncBytes.size(); i += 188) syncBytes[i] = 0x47;  // seven in a row, then a gap
    // Clears the sync bytes at 7 * 188 = 1316, 15 * 188 = 2820 and so on. No run is longer than
    // seven, one short of the eight that acceptance needs, so the scan keeps meeting candidates
    // that fail at the last check.
    for (size_t i = 7 * 188; i < syncBytes.size(); i += 8 * 188) syncBytes[i] = 0x00;

    struct Input {
        const char* Name;
        std::vector<uint8_t> Data;
    };
    std::vector<Input> inputs = {
        {"DV 525/60", MakeDvStream(ConsecutiveDvFrames(ntsc, 6))},
        {"DV 625/50", MakeDvStream(ConsecutiveDvFrames(pal, 6))},
        {"noise", noise},
        {"zeros", std::vector<uint8_t>(400000, 0)},
        {"seven packets at a time", syncBytes},
    };
    // Real captures next to the generated frames, cut to 1 MiB. The size check also catches a file
    // that could not be opened, which reads as empty.
    for (const char* name : {"sony_good_quality.dv", "sony_head_clog.dv"}) {
        std::vector<uint8_t> real = ReadFileBytes(std::string(QUILLON_CAPTURES_DIR) + "/" + name, 1 << 20);
        ASSERT_GT(real.size(), 70000u) << name;
        inputs.push_back({name, std::move(real)});
    }

    for (const Input& input : inputs) {
        // Input that ended before the give-up offset would prove nothing here: the parser would
        // still be waiting for bytes, as Feed does not finalize it.
        ASSERT_GT(input.Data.size(), 70000u) << input.Name;
        for (const Layout& layout : kLayouts) {
            for (size_t chunk : {size_t{4096}, size_t{1000}, input.Data.size()}) {
                SCOPED_TRACE(testing::Message() << input.Name << " parser " << layout.Name << " chunk " << chunk);
                File_MpegTs parser;
                SetLayout(parser, layout);
                // With 4096-byte chunks the bound checked below is 65536 + 8 * 204 + 4096 = 71264
                // bytes. The largest packet size is used for all three layouts.
                const uint64_t fed = Feed(parser, input.Data, chunk, false);
                EXPECT_FALSE(Accepted(parser));
                EXPECT_TRUE(parser.StatusBits[IsFinished]);
                // Refused in the chunk in which the scan passes 64 KiB (the scan holds back
                // less than eight packets' worth of bytes at the end of each chunk).
                EXPECT_LE(fed, std::max<uint64_t>(65536 + 8 * 204 + chunk, chunk));
                // A refused parser must leave nothing behind, neither a General stream nor
                // multiplex state.
                EXPECT_EQ(parser.CountStreamsOrFields(Stream_General), 0u);
                EXPECT_FALSE(parser.Multiplex);
            }
        }
    }
}

// These inputs end before the parser can decide by itself, so the refusal has to come from
// FinalizeInput. The empty one goes through the single empty FeedBuffer call in Feed.
TEST_F(MpegTs, InputsShorterThanEightPacketsAreNeverAccepted) {
    const std::vector<uint8_t> packet = MakeTsPacket({});
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {0x47, 0x1F, 0xFF, 0x10, 0x47},                                // shorter than the header test
        std::vector<uint8_t>(packet.begin(), packet.begin() + 100),    // a cut packet
        packet,                                                        // one packet
        {'D', 'L', 'G', ' ', 'V', '1', '.'},                           // a cut signature
    };
    for (const auto& input : inputs) {
        for (const Layout& layout : kLayouts) {
            File_MpegTs parser;
            SetLayout(parser, layout);
            // Chunks of 64 split even the single packet, into 64 + 64 + 60 bytes.
            Feed(parser, input, 64);
            EXPECT_FALSE(Accepted(parser)) << input.size() << " bytes, " << layout.Name;
            EXPECT_TRUE(parser.StatusBits[IsFinished]);
        }
    }
}

// ---- Sync loss and PCRs ----

TEST_F(MpegTs, AStreamThatLosesSyncMidWayIsWalkedToItsEnd) {
    // A PCR whose base uses the 33rd bit and whose extension is nonzero.
    const uint64_t firstPcr = 0x1ABCDEF01ULL * 300 + 0x123;
    // 10 ms, or 900 units of the PCR base, so the extension of 0x123 stays the same in all
    // packets. The 299 steps span 2.99 s, below the 16 s at which the scan duration counts as
    // reached.
    const uint64_t step = 270000;
    const size_t count = 300;
    const size_t brokenAfter = 150;
    const auto packets = MakePcrPackets(count, 0x100, firstPcr, step);
    // 57 bytes of a damaged packet, its own sync byte in front.
    std::vector<uint8_t> damage(57, 0x5A);
    // For the layouts without a prefix this byte sits where the next packet is due, so the damage
    // passes for a packet of PID 0x1A5A and sync fails one packet later. With the BDAV prefix the
    // parser looks at the fifth byte, 0x5A, and loses sync at once.
    damage[0] = 0x47;

    for (const Layout& layout : kLayouts) {
        const size_t p = 188 + layout.Prefix + layout.Suffix;
        std::vector<uint8_t> data = LayOutTsPackets({packets.begin(), packets.begin() + brokenAfter}, layout.Prefix,
                                                    layout.Suffix);
        data = Concat(data, damage);
        data = Concat(data, LayOutTsPackets({packets.begin() + brokenAfter, packets.end()}, layout.Prefix,
                                            layout.Suffix));
        // The last packet starts 299 packets and 57 bytes into the data, for 188-byte packets at
        // 299 * 188 + 57 = 56269. A parser that lost count of the bytes skipped while
        // resynchronizing would report another offset.
        const uint64_t lastOffset = (count - 1) * p + damage.size();

        // A chunk of p matches the packets up to the damage and is 57 bytes off after it. A chunk
        // of 7 makes the parser gather packets, and the search for the new sync, from many small
        // pieces.
        for (size_t chunk : {data.size(), size_t{4096}, p, size_t{7}}) {
            SCOPED_TRACE(testing::Message() << layout.Name << " chunk " << chunk);
            WatchedTs parser;
            SetLayout(parser, layout);
            parser.FollowPcrOf = {0x100};
            Feed(parser, data, chunk);
            ASSERT_TRUE(Accepted(parser));
            ASSERT_TRUE(parser.Multiplex);
            const MpegTsStream& s = *parser.Multiplex->Streams[0x100];
            EXPECT_EQ(s.FirstPcr, firstPcr);
            EXPECT_EQ(s.FirstPcrOffset, 0u);
            EXPECT_EQ(s.LastPcr, firstPcr + (count - 1) * step);
            EXPECT_EQ(s.LastPcrOffset, lastOffset);
            // Finding the first PCR ends that search and starts the one for the last PCR, which
            // stays on so that later PCRs keep replacing LastPcr.
            EXPECT_FALSE(s.SearchingFirstPcr);
            EXPECT_TRUE(s.SearchingLastPcr);
            EXPECT_EQ(parser.Multiplex->PcrPidCount, 1u);
            EXPECT_TRUE(parser.Parsed.empty());  // PCRs are taken inside the walk
        }
    }
}

TEST_F(MpegTs, ThePcrSpanIsMeasuredAcrossTheClockWrap) {
    struct Case {
        const char* Name;
        uint64_t First;
        uint64_t Step;
        bool Reached;
    };
    // Twenty PCRs make 19 steps: 19 * 2700000 is 1.9 s, 19 * 27000000 is 19 s and 19 * 13500000 is
    // 9.5 s, against a limit of 16 s. Across the wrap the last PCR is smaller than the first, and
    // a plain unsigned subtraction would give a huge span, so the 2 s case would wrongly count as
    // reached.
    const Case cases[] = {
        {"2 s across the wrap", kPcrWrap - 27000000, 2700000, false},
        {"19 s across the wrap", kPcrWrap - 27000000 * 5, 27000000, true},
        {"19 s without a wrap", 0, 27000000, true},
        {"10 s", 1000, 13500000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto packets = MakePcrPackets(20, 0x100, c.First, c.Step);
        // The PCRs lie in the first half of the file.
        for (auto& p : MakePcrPackets(40, 0x1FFF, 0, 0)) packets.push_back(p);
        WatchedTs parser;
        parser.FollowPcrOf = {0x100};
        // 16 * 27000000 ticks. The value is checked before any input is fed, so the parse speed
        // has to be set before the parser is constructed, as SetUp does.
        EXPECT_EQ(parser.MaxScanDurationTicks, 432000000u);  // 16 s at ParseSpeed 0.5
        Feed(parser, LayOutTsPackets(packets, 0, 0), 4096);
        ASSERT_TRUE(parser.Multiplex);
        EXPECT_EQ(parser.Multiplex->Streams[0x100]->ScanDurationReached, c.Reached);
        EXPECT_EQ(parser.Multiplex->PcrPidsAtDurationCount, c.Reached ? 1u : 0u);
    }
}

// ---- What the walk hands on ----

TEST_F(MpegTs, TheWalkParsesOnlyPacketsSomeoneWaitsFor) {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint16_t> expected;
    // Builds the packets and the expected list side by side, so the order of the calls below is
    // the order of the stream. The description is copied, which lets one be changed and added
    // again.
    auto add = [&](TsPacketDesc spec, bool parsed) {
        packets.push_back(MakeTsPacket(spec));
        if (parsed) expected.push_back(spec.pid);
    };
    auto section = [](uint16_t pid, std::vector<uint8_t> payload) {
        TsPacketDesc spec;
        spec.pid = pid;
        spec.payloadStart = true;
        spec.payload = std::move(payload);
        return spec;
    };
    // WatchedTs parses no tables, so recognizing a repeat has to happen in the walk itself. The
    // PAT packets below change one of section number, version and transport_stream_id at a time;
    // each change makes the section new.
    add(section(0, MakePatPayload(1, 0, 0, {{1, 0x1000}})), true);  // first PAT
    TsPacketDesc other;
    other.pid = 0x200;
    other.payloadStart = true;
    add(other, false);                                                // nobody asked for PID 0x200
    add(section(0, MakePatPayload(1, 0, 0, {{1, 0x1000}})), false);  // the same section again
    add(section(0, MakePatPayload(1, 0, 1, {{1, 0x1000}})), true);   // another section number
    add(section(0, MakePatPayload(1, 1, 0, {{1, 0x1000}})), true);   // a new version
    add(section(0, MakePatPayload(1, 1, 0, {{1, 0x1000}})), false);
    add(section(0, MakePatPayload(2, 1, 0, {{1, 0x1000}})), true);   // another transport_stream_id
    add(section(0, {200}), true);                                     // pointer_field past the packet
    add(section(0, {0x00, 0x42, 0xF0, 0x10}), false);                // a table PID 0 does not carry
    add(section(0, {0x00, 0x00, 0x30, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0}), true);  // short form: the table parser decides
    add(section(0, {0x00, 0x00, 0xB0, 0x0D}), true);                 // long header cut by the packet end
    // Version 5 has not been seen before, so this section would be parsed if the packet were
    // marked as a payload start. Clearing the flag shows that the walk looks for sections only
    // where one is announced.
    TsPacketDesc continuation = section(0, MakePatPayload(1, 5, 0, {}));
    continuation.payloadStart = false;
    add(continuation, false);                                         // no section starts here
    TsPacketDesc scrambled;
    scrambled.pid = 0x300;
    scrambled.scrambling = 2;
    scrambled.payload.assign(50, 0x11);
    add(scrambled, true);
    // A packet has 183 bytes left after the header and the length byte, so a length of 255 runs
    // past its end. The packet still counts as scrambled and is still handed on.
    scrambled.adaptationLengthOverride = 255;                        // clamped to the packet
    add(scrambled, true);
    add(section(0x1000, MakeSectionPayload(0x02, 1, 0, 0)), true);   // program map section
    add(section(0x1000, MakeSectionPayload(0x02, 1, 0, 0)), false);  // repeated
    for (int k = 0; k < 8; ++k) add(TsPacketDesc{}, false);           // null packets

    const std::vector<uint8_t> data = LayOutTsPackets(packets, 0, 0);
    // The same PIDs must come out whatever the chunk size, down to single bytes where no packet
    // arrives whole.
    for (size_t chunk : {data.size(), size_t{188}, size_t{100}, size_t{1}}) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk);
        WatchedTs parser;
        parser.FollowPayloadOf = {0x300};
        parser.TablePids = {0x1000};
        Feed(parser, data, chunk);
        ASSERT_TRUE(Accepted(parser));
        EXPECT_EQ(parser.Parsed, expected);
        const MpegTsMultiplexState& mux = *parser.Multiplex;
        // Both packets of PID 0x300 are marked scrambled, the one with the overlong adaptation
        // field included; PID 0x200 carried a clear one.
        EXPECT_EQ(mux.Streams[0x300]->ScrambledBalance, 2u);
        EXPECT_EQ(mux.Streams[0x200]->ScrambledBalance, 0u);

        // The repeated program map section started the service-information PIDs.
        struct Watched {
            uint16_t Pid;
            std::vector<uint8_t> Tables;
        };
        const Watched watched[] = {
            {0x0010, {0x40}}, {0x0011, {0x42}}, {0x0012, {0x4E, 0x50, 0x5F}}, {0x0014, {0x70, 0x73}},
            {0x1FFB, {0xC7, 0xCD}},
        };
        for (const Watched& w : watched) {
            const MpegTsStream& s = *mux.Streams[w.Pid];
            EXPECT_EQ(s.Kind, 2) << w.Pid;
            EXPECT_TRUE(s.Searching && s.SearchingPayloadStart) << w.Pid;
            for (uint8_t table : w.Tables) EXPECT_NE(s.FindTableFilter(table), nullptr) << w.Pid << " " << int(table);
        }
        // Filters are per table_id and not a range: 0x4F lies between the filtered 0x4E and 0x50
        // and must have none. In the same way PID 0x0013, between watched PIDs, stays untouched.
        EXPECT_EQ(mux.Streams[0x0012]->FindTableFilter(0x4F), nullptr);
        EXPECT_EQ(mux.Streams[0x0013]->Kind, 0);
    }
}

TEST_F(MpegTs, PacketsWithRandomHeadersAreWalkedSafely) {
    // Sync bytes in place, everything else random: adaptation lengths, pointer fields,
    // section headers and PCR flags take every value. Read whole: a quick parse would take
    // the random PCR spans as a long stream and jump to its end.
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    std::mt19937 rng(23);
    const uint16_t pids[] = {0x0000, 0x0100, 0x0300, 0x1000};
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> p(188);
        for (auto& b : p) b = static_cast<uint8_t>(rng());
        p[0] = 0x47;
        const uint16_t pid = pids[rng() % 4];
        // Keeps the three random flag bits at the top, payload start among them, and replaces the
        // low five bits with the high part of the PID.
        p[1] = static_cast<uint8_t>((p[1] & 0xE0) | (pid >> 8));
        p[2] = static_cast<uint8_t>(pid);
        // Finds where a section would start. After the 4 header bytes comes the adaptation field,
        // if flagged, with its length byte: a length of 10 gives 4 + 11 = 15. A pointer_field of 3
        // there moves the position to 15 + 4 = 19. Either step can leave the packet, hence the two
        // range checks.
        size_t at = 4 + ((p[3] & 0x20) ? p[4] + 1u : 0u);
        if (at < 188) at += p[at] + 1u;
        // A random table_id would match its PID about once in 256 packets. Setting it in about
        // half of them lets enough packets get past that check and reach the tests of the section
        // header.
        if (at < 188 && (rng() & 1)) p[at] = (pid == 0x1000) ? 0x02 : 0x00;
        packets.push_back(std::move(p));
    }
    for (const Layout& layout : kLayouts) {
        const std::vector<uint8_t> data = LayOutTsPackets(packets, layout.Prefix, layout.Suffix);
        for (size_t chunk : {data.size(), size_t{1000}}) {
            SCOPED_TRACE(testing::Message() << layout.Name << " chunk " << chunk);
            WatchedTs parser;
            SetLayout(parser, layout);
            parser.FollowPcrOf = {0x100};
            parser.FollowPayloadOf = {0x300};
            parser.TablePids = {0x1000};
            Feed(parser, data, chunk);
            EXPECT_TRUE(Accepted(parser));
            EXPECT_TRUE(parser.StatusBits[IsFinished]);
            // A quarter of the 3000 packets, about 750, fall on PID 0x300. The fixed seed keeps
            // the number the same on every run, so the limits cannot fail by chance.
            EXPECT_GT(parser.Parsed.size(), 700u);  // every 0x300 packet and the new sections
            EXPECT_LT(parser.Parsed.size(), 3000u);
        }
    }
}

// ---- Multiplex records ----

TEST_F(MpegTs, MultiplexRecords) {
    const std::pair<uint64_t, const char16_t*> texts[] = {
        {0, u"0 (0x0)"}, {8191, u"8191 (0x1FFF)"}, {4113, u"4113 (0x1011)"},
        {kNone, u"18446744073709551615 (0xFFFFFFFFFFFFFFFF)"},
    };
    for (const auto& [value, text] : texts) EXPECT_EQ(FormatDecimalAndHex(value), text);

    // Searching sums up the separate search flags, so the walk can pass over a stream by looking
    // at one value. A new record waits for nothing.
    MpegTsStream s;
    EXPECT_FALSE(s.Searching);
    EXPECT_EQ(s.Kind, 0);
    using Setter = void (MpegTsStream::*)(bool);
    const Setter setters[] = {&MpegTsStream::SetSearchingPayloadStart, &MpegTsStream::SetSearchingPayload,
                              &MpegTsStream::SetSearchingFirstPcr,     &MpegTsStream::SetSearchingLastPcr,
                              &MpegTsStream::SetSearchingStartTimeStamp, &MpegTsStream::SetSearchingEndTimeStamp};
    // Each flag is held on while the others go on and off in turn. A setter that simply copied its
    // argument into Searching would fail here. Each turn ends with all flags off, so the next
    // starts from a clean record.
    for (Setter a : setters) {
        (s.*a)(true);
        EXPECT_TRUE(s.Searching);
        for (Setter b : setters) {
            if (b == a) continue;
            (s.*b)(true);
            (s.*b)(false);
            EXPECT_TRUE(s.Searching);  // another flag going off leaves this one searching
        }
        (s.*a)(false);
        EXPECT_FALSE(s.Searching);
    }
}

// ---- Streams written by ffmpeg ----

TEST_F(MpegTs, StreamsWrittenByFfmpegAreRecognised) {
    // Relies on a POSIX shell. Without a usable ffmpeg the test is skipped and not failed, as the
    // tool is no part of the build.
    if (std::system("ffmpeg -hide_banner -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
    const TempFolder dir("mpegts");
    struct Case {
        const char* File;
        const char* Options;
        size_t Layout;  // index into kLayouts
    };
    const Case cases[] = {{"plain.ts", "", 0}, {"bdav.m2ts", "-mpegts_m2ts_mode 1", 1}};
    for (const Case& c : cases) {
        const std::string path = (dir / c.File).string();
        // One second of a 64x48 test picture. The case's options stand before the output path
        // because ffmpeg applies them to the file that follows.
        const std::string command =
            std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 1 "
                        "-c:v mpeg2video -f mpegts ") +
            c.Options + " '" + path + "' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "ffmpeg cannot write MPEG-2 transport streams";
        const std::vector<uint8_t> data = ReadFileBytes(path, 1 << 24);
        // More than eight packets of the larger size in use, so a refusal cannot be blamed on a
        // file too short to recognize.
        ASSERT_GT(data.size(), 8 * 192u);
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << c.File << " parser " << kLayouts[k].Name);
            File_MpegTs parser;
            SetLayout(parser, kLayouts[k]);
            Feed(parser, data, 65536);
            // A file this small can end before the 64 KiB give-up offset; the two parsers of other
            // layouts are then refused when Feed finalizes them.
            EXPECT_EQ(Accepted(parser), k == c.Layout);
            if (k == c.Layout) {
                EXPECT_EQ(parser.GetFieldByName(Stream_General, 0, "Format"), kLayouts[k].Format);
                EXPECT_EQ(parser.FirstSyncOffset, 0u);
            }
        }
    }
}

}  // namespace
