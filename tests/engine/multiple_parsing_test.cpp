// Trying every parser at once: the right candidate wins on chunked DV and transport
// streams, input nobody knows ends in File_Unknown without being held, and the rules of
// the trial (list order, end of input, status and seek hand-over, ownership) on scripted
// candidates.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "engine/multiple_parsing.h"
#include "engine/parser_factory.h"
#include "framework/file_unknown.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/mpegsys/file_mpegts.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/ts_writer.h"

using namespace LumoraLib;
using namespace QuillonFixtures;
using WoxLib::WideText;

namespace {

constexpr uint64_t kNone = ~static_cast<uint64_t>(0);

// The description and configuration a per-file object lends its parser.
struct Description {
    FileConfig Config;
    StreamValueStore Values;
    StreamExtraStore Extras;

    WideText GeneralFormat() const {
        const size_t row = LibraryConfig::Instance().FindFieldIndex(Stream_General, WideText(u"Format"));
        if (Values[Stream_General].empty() || row >= Values[Stream_General][0].size()) return WideText();
        return Values[Stream_General][0][row];
    }
};

// Drives a multi-parser as the per-file object does: feed a chunk (a fresh copy each
// time), hand the winner over once the multi-parser is accepted, and go on feeding the
// winner; at the end finish whichever parser is left.
struct Drive {
    std::unique_ptr<File__Analyze> Parser;
    File__MultipleParsing* Multi = nullptr;
    size_t TakenAfterChunk = 0;  // 0: never handed over
    uint64_t MostHeld = 0;       // the most bytes any candidate held between chunks

    Drive(Description& d, uint64_t size) {
        auto multi = std::make_unique<File__MultipleParsing>();
        Multi = multi.get();
        Parser = std::move(multi);
        Parser->AttachStreamStore(&d.Config, &d.Values, &d.Extras);
        Parser->StartInput(size);
    }

    void Run(const std::vector<uint8_t>& data, size_t chunk, bool finalize = true) {
        size_t pos = 0;
        size_t chunks = 0;
        while (pos < data.size() && !Parser->StatusBits[IsFinished]) {
            const size_t n = std::min(chunk, data.size() - pos);
            std::vector<uint8_t> piece(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                       data.begin() + static_cast<std::ptrdiff_t>(pos + n));
            Parser->FeedBuffer(piece.data(), piece.size());
            pos += n;
            ++chunks;
            if (Multi != nullptr) {
                for (const auto& candidate : Multi->Candidates)
                    MostHeld = std::max(MostHeld, candidate->HeldBytes);
                MostHeld = std::max(MostHeld, Multi->HeldBytes);
                if (Multi->StatusBits[IsAccepted]) {
                    std::unique_ptr<File__Analyze> winner = Multi->TakeSoleCandidate();
                    ASSERT_NE(winner, nullptr);
                    Parser = std::move(winner);
                    Multi = nullptr;
                    TakenAfterChunk = chunks;
                }
            }
        }
        if (finalize) Parser->FinalizeInput();
    }
};

class MultipleParsing : public ::testing::Test {
protected:
    void SetUp() override {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(0.5f);
    }
};

std::vector<uint8_t> DvStream(size_t frames) {
    return MakeDvStream(ConsecutiveDvFrames(DvFrameDesc{}, frames));
}

std::vector<std::vector<uint8_t>> TsPackets() {
    std::vector<std::vector<uint8_t>> packets;
    TsPacketDesc pat;
    pat.pid = 0;
    pat.payloadStart = true;
    pat.payload = MakePatPayload(1, 0, 0, {{1, 0x1000}});
    packets.push_back(MakeTsPacket(pat));
    for (auto& p : MakePcrPackets(400, 0x100, 27000000, 270000)) packets.push_back(p);
    return packets;
}

// ---- Real candidates ----

TEST_F(MultipleParsing, TheCandidateOfTheFormatWinsOnChunkedInput) {
    const auto packets = TsPackets();
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
        const char16_t* Format;
        uint64_t Prefix;  // transport streams: the packet layout of the winner
        uint64_t Suffix;
        bool Dv;
    };
    const Case cases[] = {
        {"DV", DvStream(4), u"DV", 0, 0, true},
        {"TS 188", LayOutTsPackets(packets, 0, 0), u"MPEG-TS", 0, 0, false},
        {"TS 192", LayOutTsPackets(packets, 4, 0), u"BDAV", 4, 0, false},
        {"TS 204", LayOutTsPackets(packets, 0, 16), u"MPEG-TS 188+16", 0, 16, false},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t{1000}, size_t{65536}, c.Data.size()}) {
            for (bool sizeKnown : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.Name << " chunk " << chunk << " size known " << sizeKnown);
                Description d;
                Drive drive(d, sizeKnown ? c.Data.size() : kNone);
                drive.Run(c.Data, chunk);
                ASSERT_NE(drive.TakenAfterChunk, 0u) << "no candidate was handed over";
                EXPECT_EQ(drive.Multi, nullptr);
                EXPECT_EQ(d.GeneralFormat(), WideText(c.Format));
                if (c.Dv) {
                    EXPECT_NE(dynamic_cast<File_DvDif*>(drive.Parser.get()), nullptr);
                } else {
                    auto* ts = dynamic_cast<File_MpegTs*>(drive.Parser.get());
                    ASSERT_NE(ts, nullptr);
                    EXPECT_EQ(ts->PacketPrefixSize, c.Prefix);
                    EXPECT_EQ(ts->PacketSuffixSize, c.Suffix);
                }
                EXPECT_TRUE(drive.Parser->StatusBits[IsFinished]);
            }
        }
    }
}

TEST_F(MultipleParsing, InputNobodyKnowsEndsInFileUnknownWithoutBeingHeld) {
    std::vector<uint8_t> noise(3 * 1048576);
    std::mt19937 random(7);
    for (uint8_t& b : noise) {
        b = static_cast<uint8_t>(random());
        if (b == 0x47 || b == 0x1F) b = 0x55;  // no transport sync byte, no DIF header block
    }
    for (bool sizeKnown : {true, false}) {
        SCOPED_TRACE(testing::Message() << "size known " << sizeKnown);
        Description d;
        Drive drive(d, sizeKnown ? noise.size() : kNone);
        drive.Run(noise, 65536);
        ASSERT_NE(drive.TakenAfterChunk, 0u);
        EXPECT_NE(dynamic_cast<File_Unknown*>(drive.Parser.get()), nullptr);
        // Every real candidate gave up long before the end, so the fallback took over
        // while the input was still coming.
        EXPECT_LT(drive.TakenAfterChunk * 65536, noise.size());
        EXPECT_LE(drive.MostHeld, 1048576u);
        EXPECT_EQ(d.Values[Stream_General].size(), 1u);
        EXPECT_TRUE(drive.Parser->StatusBits[IsAccepted]);
    }
}

TEST_F(MultipleParsing, ShortInputThatEndsBeforeAnyDecisionEndsInFileUnknown) {
    const std::vector<uint8_t> tiny = {0x00, 0x01, 0x02};
    for (bool sizeKnown : {true, false}) {
        Description d;
        Drive drive(d, sizeKnown ? tiny.size() : kNone);
        drive.Run(tiny, 1, false);
        if (drive.Multi != nullptr) {
            // Size unknown: the end comes with the finish, which settles the trial.
            drive.Parser->FinalizeInput();
            ASSERT_EQ(drive.Multi->Candidates.size(), 1u);
            EXPECT_NE(dynamic_cast<File_Unknown*>(drive.Multi->Candidates[0].get()), nullptr);
            EXPECT_TRUE(drive.Multi->StatusBits[IsAccepted]);
        } else {
            EXPECT_NE(dynamic_cast<File_Unknown*>(drive.Parser.get()), nullptr);
        }
    }
}

TEST_F(MultipleParsing, APerFileObjectFedInChunksTakesTheWinnerOver) {
    const auto packets = TsPackets();
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
        const char16_t* Format;
    };
    const Case cases[] = {
        {"DV", DvStream(3), u"DV"},
        {"TS 188", LayOutTsPackets(packets, 0, 0), u"MPEG-TS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Lumora_Internal file;
        ASSERT_EQ(file.PrepareParser(c.Data.size(), WideText()), 1u);
        ASSERT_TRUE(file.ParserIsMultiple);
        size_t pos = 0;
        while (pos < c.Data.size() && file.ParserIsMultiple) {
            const size_t n = std::min<size_t>(4096, c.Data.size() - pos);
            std::vector<uint8_t> piece(c.Data.begin() + static_cast<std::ptrdiff_t>(pos),
                                       c.Data.begin() + static_cast<std::ptrdiff_t>(pos + n));
            file.FeedInputChunk(piece.data(), piece.size());
            pos += n;
        }
        // Handed over while the input was still coming; the other candidates are gone
        // with the multi-parser, and the winner goes on in the same description.
        EXPECT_FALSE(file.ParserIsMultiple);
        EXPECT_LT(pos, c.Data.size());
        ASSERT_NE(file.Parser, nullptr);
        EXPECT_EQ(dynamic_cast<File__MultipleParsing*>(file.Parser.get()), nullptr);
        while (pos < c.Data.size() && !file.Parser->StatusBits[IsFinished]) {
            const size_t n = std::min<size_t>(4096, c.Data.size() - pos);
            file.FeedInputChunk(c.Data.data() + pos, n);
            pos += n;
        }
        EXPECT_EQ(file.GetFieldByName(Stream_General, 0, WideText(u"Format")), WideText(c.Format));
        EXPECT_EQ(file.CountStreamsOrFields(Stream_General), 1u);
    }
}

// ---- Scripted candidates ----

struct Script {
    uint64_t AcceptAt = kNone;  // accepts once it has seen this many bytes
    uint64_t RejectAt = kNone;  // rejects once it has seen this many bytes
    uint64_t FillAt = kNone;
    uint64_t SeekTo = kNone;    // asks for this offset after its first chunk (not accepted yet)
};

struct Journal {
    int Destroyed = 0;
    std::vector<int> Fed;  // candidate ids in feeding order
    std::vector<uint64_t> ChunkOffsets;
};

class ScriptedParser : public File__Analyze {
public:
    ScriptedParser(int id, Script script, Journal& journal) : Id(id), script_(script), journal_(journal) {}
    ~ScriptedParser() override { ++journal_.Destroyed; }
    const int Id;
    uint64_t SeenBytes = 0;

protected:
    void ParseBufferChunk() override {
        journal_.Fed.push_back(Id);
        journal_.ChunkOffsets.push_back(BufferFileOffset + BufferCursor);
        SeenBytes += ElementLength;
        ElementCursor = ElementLength;
        if (SeenBytes >= script_.RejectAt) {
            Reject();
            return;
        }
        if (SeenBytes >= script_.AcceptAt) MarkAccepted();
        if (SeenBytes >= script_.FillAt) MarkFilled();
        if (script_.SeekTo != kNone && !asked_) {
            asked_ = true;
            SeekTarget = script_.SeekTo;
        }
    }

private:
    Script script_;
    Journal& journal_;
    bool asked_ = false;
};

// A multi-parser whose candidates are the scripted ones, prepared on the description.
std::unique_ptr<File__MultipleParsing> MakeScripted(Description& d, Journal& journal,
                                                    const std::vector<Script>& scripts, uint64_t size) {
    auto multi = std::make_unique<File__MultipleParsing>();
    multi->Candidates.clear();
    for (size_t i = 0; i < scripts.size(); ++i)
        multi->Candidates.emplace_back(new ScriptedParser(static_cast<int>(i), scripts[i], journal));
    multi->AttachStreamStore(&d.Config, &d.Values, &d.Extras);
    multi->StartInput(size);
    return multi;
}

int IdOf(const File__Analyze& parser) { return dynamic_cast<const ScriptedParser&>(parser).Id; }

TEST_F(MultipleParsing, TheFirstCandidateFoundAcceptedWins) {
    const std::vector<uint8_t> chunk(100, 0xAA);
    Description d;
    Journal journal;
    // 0 rejects, 1 and 2 accept on the same chunk, 3 would too.
    auto multi = MakeScripted(d, journal, {{kNone, 100}, {100}, {100}, {100}, {kNone}}, kNone);
    multi->FeedBuffer(chunk.data(), chunk.size());
    ASSERT_EQ(multi->Candidates.size(), 1u);
    EXPECT_EQ(IdOf(*multi->Candidates[0]), 1);
    EXPECT_EQ(journal.Destroyed, 4);
    // Those behind the winner never saw the chunk.
    EXPECT_EQ(journal.Fed, (std::vector<int>{0, 1}));
    EXPECT_TRUE(multi->StatusBits[IsAccepted]);
    EXPECT_EQ(d.Values[Stream_General].size(), 1u);  // the winner wrote into the lent tables

    std::unique_ptr<File__Analyze> winner = multi->TakeSoleCandidate();
    ASSERT_NE(winner, nullptr);
    EXPECT_TRUE(multi->Candidates.empty());
    multi.reset();
    EXPECT_EQ(journal.Destroyed, 4);  // handed over, so not destroyed with the multi-parser
    winner.reset();
    EXPECT_EQ(journal.Destroyed, 5);
}

TEST_F(MultipleParsing, TakingWithSeveralCandidatesLeftChangesNothing) {
    const std::vector<uint8_t> chunk(10, 0);
    Description d;
    Journal journal;
    auto multi = MakeScripted(d, journal, {{kNone}, {kNone}, {kNone}}, kNone);
    multi->FeedBuffer(chunk.data(), chunk.size());
    EXPECT_EQ(multi->TakeSoleCandidate(), nullptr);
    EXPECT_EQ(multi->Candidates.size(), 3u);
    EXPECT_FALSE(multi->StatusBits[IsAccepted]);
    multi.reset();
    EXPECT_EQ(journal.Destroyed, 3);
}

TEST_F(MultipleParsing, TheChunkAtTheEndFinishesEveryoneAndTheFallbackSeesIt) {
    const std::vector<uint8_t> data(50, 0x11);
    Description d;
    Journal journal;
    auto multi = MakeScripted(d, journal, {{kNone}, {kNone}}, data.size());
    multi->FeedBuffer(data.data(), data.size());
    // Both were finished by the end of the input without accepting it: removed, and the
    // fallback took their place in the same call.
    EXPECT_EQ(journal.Destroyed, 2);
    ASSERT_EQ(multi->Candidates.size(), 1u);
    File__Analyze& fallback = *multi->Candidates[0];
    EXPECT_NE(dynamic_cast<File_Unknown*>(&fallback), nullptr);
    EXPECT_TRUE(fallback.StatusBits[IsAccepted]);
    EXPECT_TRUE(fallback.StatusBits[IsFinished]);
    EXPECT_TRUE(multi->StatusBits[IsAccepted]);
    EXPECT_TRUE(multi->StatusBits[IsFinished]);
    EXPECT_EQ(d.Values[Stream_General].size(), 1u);
}

TEST_F(MultipleParsing, TheSoleCandidatesStatusAndSeekAreHandedUp) {
    const std::vector<uint8_t> chunk(100, 0x22);
    Description d;
    Journal journal;
    // 0 rejects at once; 1 asks for offset 5000 before it has accepted, accepts at 300
    // bytes and is filled at 400.
    auto multi = MakeScripted(d, journal, {{kNone, 1}, {300, kNone, 400, 5000}}, 100000);
    multi->FeedBuffer(chunk.data(), chunk.size());
    ASSERT_EQ(multi->Candidates.size(), 1u);
    EXPECT_EQ(multi->SeekTarget, 5000u);
    EXPECT_FALSE(multi->StatusBits[IsAccepted]);

    // The per-file object jumps: the multi-parser's next chunk starts at 5000. The
    // candidate must see it there, not skip it as if the input had run on from 100.
    multi->BufferFileOffset = 5000;
    multi->SeekTarget = kNone;
    journal.ChunkOffsets.clear();
    multi->FeedBuffer(chunk.data(), chunk.size());
    ASSERT_EQ(journal.ChunkOffsets.size(), 1u);
    EXPECT_EQ(journal.ChunkOffsets[0], 5000u);
    EXPECT_FALSE(multi->StatusBits[IsAccepted]);

    multi->FeedBuffer(chunk.data(), chunk.size());  // 300 bytes seen: accepted
    EXPECT_TRUE(multi->StatusBits[IsAccepted]);
    EXPECT_FALSE(multi->StatusBits[IsFilled]);
    multi->FeedBuffer(chunk.data(), chunk.size());  // 400: filled
    EXPECT_TRUE(multi->StatusBits[IsFilled]);

    // Bits are only ever set here: a candidate that clears one leaves it set.
    multi->Candidates[0]->StatusBits[IsUpdated] = false;
    multi->FeedBuffer(chunk.data(), chunk.size());
    EXPECT_TRUE(multi->StatusBits[IsUpdated]);
}

TEST_F(MultipleParsing, FinishingTheAcceptedMultiParserFinishesItsCandidateOnce) {
    const std::vector<uint8_t> chunk(10, 0x33);
    Description d;
    Journal journal;
    int parseEnds = 0;
    d.Config.SetEventCallback(
        [](const uint8_t* record, uint64_t, uint64_t handle) {
            uint32_t code = 0;
            std::memcpy(&code, record, sizeof(code));
            if (code == EventHeaderCode::ParseEnd) ++*reinterpret_cast<int*>(handle);
        },
        reinterpret_cast<uint64_t>(&parseEnds));
    auto multi = MakeScripted(d, journal, {{10}}, kNone);
    multi->FeedBuffer(chunk.data(), chunk.size());
    ASSERT_TRUE(multi->StatusBits[IsAccepted]);
    multi->MarkFinished();
    EXPECT_TRUE(multi->Candidates[0]->StatusBits[IsFinished]);
    EXPECT_EQ(parseEnds, 1);

    // Not accepted: finishing the multi-parser leaves the candidates alone.
    Journal other;
    auto idle = MakeScripted(d, other, {{kNone}}, kNone);
    idle->MarkFinished();
    EXPECT_FALSE(idle->Candidates[0]->StatusBits[IsFinished]);
}

TEST_F(MultipleParsing, EveryCandidateIsPreparedOnTheLentDescription) {
    Description d;
    File__MultipleParsing multi;
    EXPECT_GE(multi.Candidates.size(), 4u);
    multi.InputFileName = WideText(u"tape.dv");
    multi.AttachStreamStore(&d.Config, &d.Values, &d.Extras);
    multi.StartInput(12345);
    for (const auto& candidate : multi.Candidates) {
        EXPECT_EQ(candidate->StreamValues, &d.Values);
        EXPECT_EQ(candidate->StreamExtras, &d.Extras);
        EXPECT_EQ(candidate->PerFileConfig, &d.Config);
        EXPECT_EQ(candidate->InputFileName, u"tape.dv");
        EXPECT_EQ(candidate->TotalFileSize, 12345u);
    }
    // The trial order starts with the 4-byte-prefix transport form; DV follows the rows
    // placed before it.
    auto* first = dynamic_cast<File_MpegTs*>(multi.Candidates[0].get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->PacketPrefixSize, 4u);
    size_t beforeDv = 0;
    for (const ParserRegistryRow& row : ParserRegistry::TrialOrder())
        if (row.TrialPosition < 5) ++beforeDv;
    ASSERT_LT(beforeDv, multi.Candidates.size());
    EXPECT_NE(dynamic_cast<File_DvDif*>(multi.Candidates[beforeDv].get()), nullptr);
}

}  // namespace
