// The element loop and buffer feeding: results must not depend on how the input is cut
// into chunks; waits, skips, distrust, nesting, jumps and the sync routines.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/file_analyze.h"

using namespace LumoraLib;

namespace {

constexpr uint64_t kNone = ~static_cast<uint64_t>(0);

struct Seen {
    uint64_t Offset;
    uint64_t Depth;
    uint64_t Code;
    uint64_t Length;
    uint64_t Checksum;
    bool operator==(const Seen&) const = default;
};

uint64_t Checksum(const uint8_t* p, uint64_t n) {
    uint64_t sum = 1469598103934665603ull;
    for (uint64_t i = 0; i < n; ++i) sum = (sum ^ p[i]) * 1099511628211ull;
    return sum;
}

// 80-byte elements: 1F, a code byte, 78 payload bytes. Sync is the 1F byte.
class SyncParser : public File__Analyze {
public:
    std::vector<Seen> Elements;
    SyncParser() { NeedsSync = true; }

    bool FindSync() override {
        while (BufferCursor < BufferLength && BufferData[BufferCursor] != 0x1F) ++BufferCursor;
        if (BufferCursor >= BufferLength) return false;
        SyncFound = true;
        return true;
    }
    bool ConfirmSync() override {
        if (BufferCursor >= BufferLength) return false;
        if (BufferData[BufferCursor] != 0x1F) SyncFound = false;
        return true;
    }
    void ReadElementHeader() override {
        if (ElementLength < 2) {
            DistrustElement();
            return;
        }
        ElementStack[ElementDepth - 1].Code = BufferData[BufferCursor + 1];
        ElementCursor = 2;
        SetElementLength(80);
    }
    void ReadElementBody() override {
        Elements.push_back({BufferFileOffset + BufferCursor - HeaderLength, ElementDepth, CurrentElementCode,
                            ElementLength, Checksum(BufferData + BufferCursor, ElementLength)});
        ElementCursor = ElementLength;
        if (Elements.size() == 3) MarkAccepted();
    }
    void FinalizeStreamFields() override {
        FillNamedUInt64(Stream_General, 0, "Elements", Elements.size());
        uint64_t sum = 0;
        for (const Seen& s : Elements) sum ^= s.Checksum + s.Offset;
        FillNamedUInt64(Stream_General, 0, "Checksum", sum);
    }
};

// "TLV1", then elements of code (1 byte), body length (2 bytes big-endian), body.
// 'C' holds child elements, 'L' is a leaf of which only 2 bytes are read, 'S' carries
// bytes for a SyncParser sub-parser.
class TlvParser : public File__Analyze {
public:
    std::vector<Seen> Elements;
    std::unique_ptr<SyncParser> Sub;

    bool CheckLeadingSignature() override {
        if (BufferLength - BufferCursor < 4) return false;
        if (std::memcmp(BufferData + BufferCursor, "TLV1", 4) != 0) {
            Reject();
            return false;
        }
        MarkAccepted();
        return true;
    }
    void ReadLeadingHeader() override { ElementCursor = 4; }
    void ReadElementHeader() override {
        if (ElementLength < 3) {
            DistrustElement();
            return;
        }
        const uint8_t* p = BufferData + BufferCursor;
        ElementStack[ElementDepth - 1].Code = p[0];
        ElementCursor = 3;
        SetElementLength(3 + (static_cast<uint64_t>(p[1]) << 8 | p[2]));
    }
    void ReadElementBody() override {
        const uint64_t start = BufferFileOffset + BufferCursor - HeaderLength;
        switch (CurrentElementCode) {
            case 'C':
                DescendIntoElement = true;
                Elements.push_back({start, ElementDepth, 'C', ElementLength, 0});
                break;
            case 'L': {
                const uint64_t read = ElementLength < 2 ? ElementLength : 2;
                Elements.push_back({start, ElementDepth, 'L', ElementLength, Checksum(BufferData + BufferCursor, read)});
                ElementCursor = read;
                break;
            }
            case 'S':
                if (!Sub) {
                    Sub = std::make_unique<SyncParser>();
                    StartSubParser(Sub.get(), TotalFileSize);
                }
                Elements.push_back({start, ElementDepth, 'S', ElementLength, 0});
                FeedElementToSubParser(Sub.get());
                break;
            default:
                break;
        }
    }
    void FinalizeStreamFields() override {
        uint64_t sum = 0;
        for (const Seen& s : Elements) sum ^= (s.Checksum + s.Offset) * (s.Depth + 1) + s.Length;
        FillNamedUInt64(Stream_General, 0, "Checksum", sum);
        FillNamedUInt64(Stream_General, 0, "Elements", Elements.size());
        if (Sub) {
            Sub->FinalizeInput();
            FillNamedUInt64(Stream_General, 0, "SubElements", Sub->Elements.size());
        }
    }
};

// Feeds the input as the per-file object does: chunk by chunk (each chunk a fresh
// copy, so a parser that kept a pointer into one would be caught), following jumps.
void Run(File__Analyze& parser, const std::vector<uint8_t>& data, const std::vector<size_t>& chunks,
         bool knownSize) {
    parser.AttachStreamStore(nullptr, nullptr, nullptr);
    parser.StartInput(knownSize ? data.size() : kNone);
    size_t pos = 0;
    size_t k = 0;
    while (pos < data.size() && !parser.StatusBits[IsFinished]) {
        const size_t n = std::min(chunks[k++ % chunks.size()], data.size() - pos);
        std::vector<uint8_t> chunk(data.begin() + pos, data.begin() + pos + n);
        parser.FeedBuffer(chunk.data(), chunk.size());
        pos += n;
        if (parser.SeekTarget != kNone) {
            pos = std::min<uint64_t>(parser.SeekTarget, data.size());
            parser.BufferFileOffset = pos - parser.HeldBytes;
            parser.SeekTarget = kNone;
        }
    }
    parser.FinalizeInput();
}

std::vector<uint8_t> MakeSyncStream(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    auto junk = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = static_cast<uint8_t>(rng());
            out.push_back(b == 0x1F ? 0x20 : b);
        }
    };
    junk(37);
    for (int e = 0; e < 60; ++e) {
        if (e == 30) junk(13);  // damage after acceptance: resync, nothing lost
        out.push_back(0x1F);
        out.push_back(static_cast<uint8_t>(e));
        for (int i = 0; i < 78; ++i) out.push_back(static_cast<uint8_t>(rng()));
    }
    out.push_back(0x1F);  // a cut element at the very end
    out.push_back(0x77);
    junk(10);
    return out;
}

void Tlv(std::vector<uint8_t>& out, uint8_t code, const std::vector<uint8_t>& body, int declared = -1) {
    const size_t n = declared < 0 ? body.size() : static_cast<size_t>(declared);
    out.push_back(code);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), body.begin(), body.end());
}

std::vector<uint8_t> MakeTlvStream(uint32_t seed) {
    std::mt19937 rng(seed);
    auto bytes = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        return v;
    };
    std::vector<uint8_t> out = {'T', 'L', 'V', '1'};
    for (int round = 0; round < 6; ++round) {
        Tlv(out, 'L', bytes(1 + rng() % 40));
        std::vector<uint8_t> inner;
        Tlv(inner, 'L', bytes(5));
        Tlv(inner, 'L', bytes(9), 200);  // longer than its parent: cut at the parent's end
        std::vector<uint8_t> middle;
        Tlv(middle, 'L', bytes(3));
        Tlv(middle, 'C', inner);
        middle.push_back('L');  // a header cut by its parent's end: distrusted
        middle.push_back(0);
        Tlv(out, 'C', middle);
        // DIF-like data for the sub-parser, cut at arbitrary places between elements.
        std::vector<uint8_t> sync;
        for (int e = 0; e < 3; ++e) {
            sync.push_back(0x1F);
            sync.push_back(static_cast<uint8_t>(round * 3 + e));
            for (int i = 0; i < 78; ++i) sync.push_back(static_cast<uint8_t>(rng() & 0x0F));
        }
        const size_t cut = 1 + rng() % (sync.size() - 1);
        Tlv(out, 'S', std::vector<uint8_t>(sync.begin(), sync.begin() + cut));
        Tlv(out, 'S', std::vector<uint8_t>(sync.begin() + cut, sync.end()));
        Tlv(out, 'X', bytes(rng() % 7));  // unknown: skipped
    }
    return out;
}

struct Outcome {
    std::vector<Seen> Elements;
    std::vector<Seen> SubElements;
    uint64_t BytesParsed;
    bool Accepted;
    bool Finished;
    std::u16string Checksum, Count;
    bool operator==(const Outcome&) const = default;
};

template <class Parser>
Outcome Parse(const std::vector<uint8_t>& data, const std::vector<size_t>& chunks, bool knownSize) {
    Parser parser;
    Run(parser, data, chunks, knownSize);
    Outcome o{parser.Elements, {}, parser.BytesParsedTotal, static_cast<bool>(parser.StatusBits[IsAccepted]),
              static_cast<bool>(parser.StatusBits[IsFinished]),
              parser.GetFieldByName(Stream_General, 0, "Checksum"), parser.GetFieldByName(Stream_General, 0, "Elements")};
    if constexpr (std::is_same_v<Parser, TlvParser>) {
        if (parser.Sub) o.SubElements = parser.Sub->Elements;
    }
    return o;
}

std::vector<std::vector<size_t>> ChunkPlans() {
    std::vector<std::vector<size_t>> plans = {{1}, {2}, {3}, {79}, {80}, {81}, {4096}};
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        std::vector<size_t> plan;
        for (int i = 0; i < 64; ++i) plan.push_back(1 + rng() % (seed % 3 == 0 ? 7 : 250));
        plans.push_back(plan);
    }
    return plans;
}

class ElementLoop : public ::testing::Test {
protected:
    void SetUp() override { LibraryConfig::Instance().SetParseSpeed(0.5f); }
};

TEST_F(ElementLoop, SyncParserGivesTheSameResultForEveryChunking) {
    for (uint32_t seed : {7u, 8u}) {
        const std::vector<uint8_t> data = MakeSyncStream(seed);
        for (bool knownSize : {true, false}) {
            const Outcome whole = Parse<SyncParser>(data, {data.size()}, knownSize);
            // With the size known the cut last element ends with the input and is read.
            const size_t expected = knownSize ? 61 : 60;
            ASSERT_EQ(whole.Elements.size(), expected);
            // Sync is confirmed before every element: the junk after element 29 is
            // found and passed over, so every element starts at its own marker.
            for (uint64_t e = 0; e < 60; ++e) EXPECT_EQ(whole.Elements[e].Code, e) << e;
            EXPECT_TRUE(whole.Accepted);
            EXPECT_TRUE(whole.Finished);
            EXPECT_EQ(whole.Count, knownSize ? u"61" : u"60");
            EXPECT_EQ(whole.BytesParsed, data.size());
            for (const auto& plan : ChunkPlans()) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " known " << knownSize << " first chunk " << plan[0]);
                EXPECT_EQ(Parse<SyncParser>(data, plan, knownSize), whole);
            }
        }
    }
}

TEST_F(ElementLoop, NestedLengthPrefixedParserGivesTheSameResultForEveryChunking) {
    for (uint32_t seed : {3u, 4u}) {
        const std::vector<uint8_t> data = MakeTlvStream(seed);
        for (bool knownSize : {true, false}) {
            const Outcome whole = Parse<TlvParser>(data, {data.size()}, knownSize);
            EXPECT_TRUE(whole.Accepted);
            EXPECT_TRUE(whole.Finished);
            EXPECT_EQ(whole.SubElements.size(), 18u);  // every sub-parser element, across the cuts
            EXPECT_EQ(whole.Elements.size(), 6u * 8u);
            for (const auto& plan : ChunkPlans()) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " known " << knownSize << " first chunk " << plan[0]);
                EXPECT_EQ(Parse<TlvParser>(data, plan, knownSize), whole);
            }
        }
    }
}

TEST_F(ElementLoop, NestedElementsAreCutAndSkippedAtTheirParentsEnd) {
    const std::vector<uint8_t> data = MakeTlvStream(3);
    const Outcome o = Parse<TlvParser>(data, {data.size()}, true);
    // Round 0: L, C(middle) at depth 1, L and C(inner) at depth 2, two L at depth 3.
    ASSERT_GE(o.Elements.size(), 8u);
    EXPECT_EQ(o.Elements[1].Code, 'C');
    EXPECT_EQ(o.Elements[1].Depth, 1u);
    EXPECT_EQ(o.Elements[2].Depth, 2u);
    EXPECT_EQ(o.Elements[3].Code, 'C');
    EXPECT_EQ(o.Elements[4].Depth, 3u);
    EXPECT_EQ(o.Elements[5].Depth, 3u);
    // The second inner leaf declared 200 bytes and got the 9 its parent had left.
    EXPECT_EQ(o.Elements[5].Length, 9u);
    // After the container comes the top-level S element, not the cut header.
    EXPECT_EQ(o.Elements[6].Code, 'S');
    EXPECT_EQ(o.Elements[6].Depth, 1u);
}

// A parser whose behaviour each case sets: header size, declared length, bytes read.
class ProbeParser : public File__Analyze {
public:
    uint64_t HeaderBytes = 2;
    uint64_t Declared = 10;  // body length after the header
    uint64_t ChildDeclared = 11;  // the same for elements below the top level
    uint64_t BodyRead = kNone;
    bool Descend = false;
    uint64_t BodyCalls = 0;
    std::vector<Seen> Bodies;

    void ReadElementHeader() override {
        if (ElementLength < HeaderBytes) {
            DistrustElement();
            return;
        }
        ElementStack[ElementDepth - 1].Code = BufferData[BufferCursor];
        ElementCursor = HeaderBytes;
        const uint64_t declared = ElementDepth > 2 ? ChildDeclared : Declared;
        SetElementLength(declared == 0 ? 0 : HeaderBytes + declared);
    }
    void ReadElementBody() override {
        ++BodyCalls;
        Bodies.push_back({BufferFileOffset + BufferCursor, ElementDepth, CurrentElementCode, ElementLength,
                          ElementStack[ElementDepth].CompleteInBuffer});
        if (BodyRead != kNone) ElementCursor = std::min(BodyRead, ElementLength);
        if (Descend && ElementDepth == 1) DescendIntoElement = true;
    }
};

TEST_F(ElementLoop, AHeaderCutByTheBufferWaitsAndOneCutByItsParentIsDistrusted) {
    ProbeParser p;
    p.HeaderBytes = 8;
    p.AttachStreamStore(nullptr, nullptr, nullptr);
    p.StartInput(kNone);
    const uint8_t first[5] = {1, 2, 3, 4, 5};
    p.FeedBuffer(first, 5);
    EXPECT_EQ(p.BodyCalls, 0u);
    EXPECT_EQ(p.HeldBytes, 5u);
    EXPECT_EQ(p.BufferFileOffset, 0u);
    std::vector<uint8_t> more(3 + 10, 0);
    p.FeedBuffer(more.data(), more.size());
    ASSERT_EQ(p.BodyCalls, 1u);
    EXPECT_EQ(p.Bodies[0].Offset, 8u);
    EXPECT_EQ(p.Bodies[0].Code, 1u);

    // The same 5 bytes as the whole of an element that ends with them.
    ProbeParser q;
    q.HeaderBytes = 8;
    q.AttachStreamStore(nullptr, nullptr, nullptr);
    q.StartInput(5);
    q.FeedBuffer(first, 5);
    EXPECT_EQ(q.BodyCalls, 0u);
    EXPECT_TRUE(q.StatusBits[IsFinished]);
    EXPECT_EQ(q.BytesParsedTotal, 5u);
}

// "TLV2", a 2-byte length and that many bytes of file header, then the elements of
// TlvParser. The signature check looks at 4 bytes only, so the header itself may be cut
// by any chunk end and must be read again when the rest has come.
class LongHeaderTlvParser : public TlvParser {
public:
    uint16_t HeaderBodyLength = 0;
    uint64_t HeaderChecksum = 0;
    bool CheckLeadingSignature() override {
        if (BufferLength - BufferCursor < 4) return false;
        if (std::memcmp(BufferData + BufferCursor, "TLV2", 4) != 0) {
            Reject();
            return false;
        }
        return true;
    }
    void ReadLeadingHeader() override {
        uint32_t signature = 0;
        ReadUInt32BE(signature);
        ReadUInt16BE(HeaderBodyLength);
        const uint64_t start = BufferCursor + ElementCursor;
        SkipBytes(HeaderBodyLength);
        if (!IsElementIntact()) return;
        HeaderChecksum = Checksum(BufferData + start, HeaderBodyLength);
        MarkAccepted();
    }
};

TEST_F(ElementLoop, AFileHeaderCutByAChunkEndIsReadWhenTheRestArrives) {
    std::vector<uint8_t> data = {'T', 'L', 'V', '2', 0, 150};
    for (int i = 0; i < 150; ++i) data.push_back(static_cast<uint8_t>(i * 7));
    const std::vector<uint8_t> body = MakeTlvStream(5);
    data.insert(data.end(), body.begin() + 4, body.end());
    for (bool knownSize : {true, false}) {
        LongHeaderTlvParser whole;
        ::Run(whole, data, {data.size()}, knownSize);
        ASSERT_TRUE(whole.StatusBits[IsAccepted]);
        ASSERT_EQ(whole.HeaderBodyLength, 150u);
        ASSERT_EQ(whole.Elements.size(), 6u * 8u);
        for (size_t first : {1u, 4u, 5u, 6u, 7u, 100u, 155u}) {
            SCOPED_TRACE(testing::Message() << "known " << knownSize << " first chunk " << first);
            LongHeaderTlvParser cut;
            ::Run(cut, data, {first, 3, 61}, knownSize);
            EXPECT_TRUE(cut.StatusBits[IsAccepted]);
            EXPECT_EQ(cut.HeaderChecksum, whole.HeaderChecksum);
            EXPECT_EQ(cut.Elements, whole.Elements);
            EXPECT_EQ(cut.BytesParsedTotal, whole.BytesParsedTotal);
        }
    }
    // A file that ends inside its header describes nothing and is not taken as one.
    LongHeaderTlvParser shortFile;
    std::vector<uint8_t> head(data.begin(), data.begin() + 40);
    ::Run(shortFile, head, {7}, true);
    EXPECT_FALSE(shortFile.StatusBits[IsAccepted]);
    EXPECT_TRUE(shortFile.Elements.empty());
}

TEST_F(ElementLoop, WholeElementsWaitUnlessTheParserTakesPartialBodies) {
    std::vector<uint8_t> data(102 + 60, 7);
    for (bool whole : {true, false}) {
        ProbeParser p;
        p.Declared = 100;
        p.NeedWholeElement = whole;
        p.AttachStreamStore(nullptr, nullptr, nullptr);
        p.StartInput(kNone);
        p.FeedBuffer(data.data(), 52);
        if (whole) {
            EXPECT_EQ(p.BodyCalls, 0u);
            EXPECT_EQ(p.HeldBytes, 52u);
        } else {
            ASSERT_EQ(p.BodyCalls, 1u);
            EXPECT_EQ(p.Bodies[0].Length, 50u);
            EXPECT_FALSE(p.Bodies[0].Checksum);  // CompleteInBuffer
        }
    }
}

TEST_F(ElementLoop, UnreadBodyBytesAreSkippedAndZeroLengthsDistrusted) {
    struct Case {
        uint64_t declared;
        uint64_t read;
        uint64_t size;        // total input size given to StartInput
        uint64_t bodyCalls;   // after one chunk of 24 bytes
        uint64_t secondBodyAt;
    } cases[] = {
        {10, 2, 24, 2, 14},     // 2 of 10 read: the next element starts 10 after the header
        {10, kNone, 24, 2, 14}, // nothing read: the same
        {0, kNone, 24, 0, 0},   // zero length inside a complete parent: distrusted, rest skipped
    };
    for (const Case& c : cases) {
        ProbeParser p;
        p.Declared = c.declared;
        p.BodyRead = c.read;
        p.AttachStreamStore(nullptr, nullptr, nullptr);
        p.StartInput(c.size);
        std::vector<uint8_t> data(24, 9);
        p.FeedBuffer(data.data(), data.size());
        EXPECT_EQ(p.BodyCalls, c.bodyCalls) << c.declared;
        if (c.bodyCalls >= 2) {
            EXPECT_EQ(p.Bodies[1].Offset, c.secondBodyAt);
        }
        if (c.declared == 0) {
            EXPECT_TRUE(p.StatusBits[IsFinished]);
            EXPECT_EQ(p.TrustCounter, 1u);  // one unit of the chunk's budget of 2
        }
    }
    // A zero length whose parent goes on past the buffer waits instead.
    ProbeParser w;
    w.Declared = 0;
    w.AttachStreamStore(nullptr, nullptr, nullptr);
    w.StartInput(kNone);
    std::vector<uint8_t> data(24, 9);
    w.FeedBuffer(data.data(), data.size());
    EXPECT_EQ(w.BodyCalls, 0u);
    EXPECT_EQ(w.HeldBytes, 24u);
    EXPECT_EQ(w.TrustCounter, 2u);
}

TEST_F(ElementLoop, AWrongHeaderSkipsWhatIsHereWithoutWaitingForTheParentsEnd) {
    // 80-byte blocks behind a 1F marker; a 'B' code is a header found wrong.
    class Checked : public SyncParser {
    public:
        uint64_t Good = 0;
        void ReadElementHeader() override {
            uint8_t marker, code;
            ReadUInt8(marker);
            ReadUInt8(code);
            if (code == 'B') {
                DistrustCompleteElement();
                return;
            }
            ElementStack[ElementDepth - 1].Code = code;
            SetElementLength(80);
        }
        void ReadElementBody() override {
            if (++Good == 1) MarkAccepted();
        }
    };
    std::vector<uint8_t> data;
    for (int b = 0; b < 1000; ++b) {
        data.push_back(0x1F);
        data.push_back(b == 1 ? 'B' : 'G');
        data.insert(data.end(), 78, 0x55);
    }
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        Checked p;
        p.NeedWholeElement = whole;
        p.AttachStreamStore(nullptr, nullptr, nullptr);
        p.StartInput(data.size());
        for (size_t pos = 0; pos < data.size() && !p.StatusBits[IsFinished]; pos += 4000) {
            p.FeedBuffer(data.data() + pos, 4000);
            EXPECT_EQ(p.SeekTarget, kNone);
            EXPECT_LE(p.HeldBytes, 80u);
        }
        p.FinalizeInput();
        // The wrong header costs the rest of its 50-block chunk; sync is found again
        // in the next one and every later block is read.
        EXPECT_EQ(p.Good, 1u + 950u);
        EXPECT_TRUE(p.StatusBits[IsAccepted]);
        EXPECT_FALSE(p.HeldLimitReached);
        EXPECT_EQ(p.BytesParsedTotal, data.size());
    }
}

TEST_F(ElementLoop, DescendingParsesChildrenUntilTheParentEnds) {
    ProbeParser p;
    p.Declared = 48;  // a 50-byte parent
    p.Descend = true;
    p.AttachStreamStore(nullptr, nullptr, nullptr);
    p.StartInput(kNone);
    std::vector<uint8_t> data(50 + 50, 0);
    data[0] = 'P';
    p.FeedBuffer(data.data(), data.size());
    // Children of 13 bytes: at 2, 15, 28 and 41, the last one cut to the 9 bytes left.
    ASSERT_GE(p.Bodies.size(), 5u);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(p.Bodies[i].Depth, 2u) << i;
    EXPECT_EQ(p.Bodies[4].Offset, 43u);
    EXPECT_EQ(p.Bodies[4].Length, 7u);
    // Then a top-level element again.
    ASSERT_GE(p.Bodies.size(), 6u);
    EXPECT_EQ(p.Bodies[5].Depth, 1u);
    EXPECT_EQ(p.Bodies[5].Offset, 52u);
}

TEST_F(ElementLoop, EndlessNestingStaysInsideTheLevelStack) {
    // Every element descends and declares more than its parent holds.
    class Deep : public File__Analyze {
    public:
        uint64_t MaxDepth = 0;
        void ReadElementHeader() override {
            ElementCursor = 1;
            SetElementLength(1000000);
        }
        void ReadElementBody() override {
            MaxDepth = std::max(MaxDepth, ElementDepth);
            DescendIntoElement = true;
        }
    } p;
    p.AttachStreamStore(nullptr, nullptr, nullptr);
    p.StartInput(5000);
    std::vector<uint8_t> data(5000, 1);
    p.FeedBuffer(data.data(), data.size());
    EXPECT_LT(p.MaxDepth, File__Analyze::kElementLevels);
    EXPECT_LT(p.ElementDepth, File__Analyze::kElementLevels);
    EXPECT_TRUE(p.StatusBits[IsFinished]);

    // Levels a parser opens itself beyond the stack are counted, not written.
    class Pusher : public File__Analyze {
    public:
        uint64_t Bodies = 0;
        void ParseBufferChunk() override {
            if (BufferFileOffset == 0) {
                for (int i = 0; i < 100; ++i) PushElementLevel();
            }
        }
        void ReadElementBody() override { ++Bodies; }
    } q;
    q.AttachStreamStore(nullptr, nullptr, nullptr);
    q.StartInput(5000);
    q.FeedBuffer(data.data(), data.size());
    EXPECT_LT(q.ElementDepth, File__Analyze::kElementLevels);
    EXPECT_EQ(q.Bodies, 0u);  // nothing fits below the last level: passed over
    EXPECT_TRUE(q.StatusBits[IsFinished]);
}

TEST(ElementLevelStack, EveryLevelHoldsItsOwnRecordAndNoneMovesWhenDeeperOnesAreReached) {
    ElementLevelStack stack;
    const ElementLevelStack& read = stack;
    // A level never written reads as a fresh one, held in place or not.
    for (size_t depth : {size_t{0}, ElementLevelStack::kInlineLevels, ElementLevelStack::kLevels - 1}) {
        EXPECT_EQ(read[depth].Code, 0u);
        EXPECT_EQ(read[depth].EndOffset, kNone);
        EXPECT_FALSE(read[depth].CutByBufferEnd || read[depth].Distrusted || read[depth].CompleteInBuffer);
    }
    // A parser holds a reference to its level while it opens the next ones.
    ElementLevelRecord& held = stack[ElementLevelStack::kInlineLevels - 1];
    held.Code = 77;
    for (size_t depth = 0; depth < ElementLevelStack::kLevels; ++depth) {
        if (depth != ElementLevelStack::kInlineLevels - 1) stack[depth].Code = 1000 + depth;
        stack[depth].EndOffset = depth * 10;
    }
    held.Distrusted = true;
    for (size_t depth = 0; depth < ElementLevelStack::kLevels; ++depth) {
        EXPECT_EQ(read[depth].Code, depth == ElementLevelStack::kInlineLevels - 1 ? 77u : 1000 + depth) << depth;
        EXPECT_EQ(read[depth].EndOffset, depth * 10) << depth;
        EXPECT_EQ(read[depth].Distrusted, depth == ElementLevelStack::kInlineLevels - 1) << depth;
    }
}

TEST_F(ElementLoop, TailsAreKeptAndParsedWithTheNextChunk) {
    // Consumes 4 of 10 bytes, then everything.
    class Four : public File__Analyze {
    public:
        std::vector<uint64_t> Offsets, Lengths;
        void ParseBufferChunk() override {
            Offsets.push_back(BufferFileOffset);
            Lengths.push_back(ElementLength);
            ElementCursor = Offsets.size() == 1 ? 4 : ElementLength;
        }
        bool CanReadElementHeader() override { return false; }
    } p;
    p.AttachStreamStore(nullptr, nullptr, nullptr);
    p.StartInput(kNone);
    std::vector<uint8_t> ten(10, 1), five(5, 2);
    p.FeedBuffer(ten.data(), 10);
    EXPECT_EQ(p.HeldBytes, 6u);
    // A tail of a few bytes holds what it needs: the many sub-parsers of a file of many
    // tracks, each waiting with a few bytes, hold no large buffer each.
    EXPECT_LT(p.HeldCapacity, 64u);
    EXPECT_EQ(p.BufferFileOffset, 4u);
    p.FeedBuffer(five.data(), 5);
    ASSERT_EQ(p.Offsets.size(), 2u);
    EXPECT_EQ(p.Offsets[1], 4u);
    EXPECT_EQ(p.Lengths[1], 11u);
    EXPECT_EQ(p.HeldBytes, 0u);
}

TEST_F(ElementLoop, AnEmptyChunkParsesTheHeldBytesAgain) {
    class Counting : public File__Analyze {
    public:
        std::vector<uint64_t> Lengths;
        void ParseBufferChunk() override { Lengths.push_back(ElementLength); }
        bool CanReadElementHeader() override { return false; }
    } p;
    p.AttachStreamStore(nullptr, nullptr, nullptr);
    p.StartInput(kNone);
    const uint8_t three[3] = {1, 2, 3};
    p.FeedBuffer(three, 3);
    EXPECT_EQ(p.HeldBytes, 3u);
    p.FeedBuffer(nullptr, 0);
    ASSERT_EQ(p.Lengths.size(), 2u);
    EXPECT_EQ(p.Lengths[1], 3u);
}

TEST_F(ElementLoop, TrustBudgetFollowsTheChunkSize) {
    struct Case {
        uint64_t size, scale, expected;
    } cases[] = {{16384, 1, 2}, {16385, 1, 2}, {81920, 1, 10}, {4096, 2, 4}, {81920, 2, 20}};
    for (const Case& c : cases) {
        class Idle : public File__Analyze {
        public:
            void ParseBufferChunk() override { ElementCursor = ElementLength; }
        } p;
        p.TrustScale = c.scale;
        p.AttachStreamStore(nullptr, nullptr, nullptr);
        p.StartInput(kNone);
        std::vector<uint8_t> data(c.size, 0);
        p.FeedBuffer(data.data(), data.size());
        EXPECT_EQ(p.TrustCounter, c.expected) << c.size;
    }
}

TEST_F(ElementLoop, SkippingPastTheBufferBecomesAJump) {
    class Skipper : public File__Analyze {
    public:
        void ParseBufferChunk() override { ElementCursor = ElementLength + 100; }
    } p;
    p.AttachStreamStore(nullptr, nullptr, nullptr);
    p.StartInput(100000);
    p.BufferFileOffset = 1000;
    std::vector<uint8_t> data(50, 0);
    p.FeedBuffer(data.data(), data.size());
    EXPECT_EQ(p.SeekTarget, 1000u + 50u + 100u);
    EXPECT_EQ(p.BufferLength, 0u);
    EXPECT_EQ(p.HeldBytes, 0u);
}

TEST_F(ElementLoop, ChunksBeforeAPendingTargetAreSkipped) {
    class Recorder : public File__Analyze {
    public:
        std::vector<uint64_t> Offsets;
        void ParseBufferChunk() override {
            Offsets.push_back(BufferFileOffset + BufferCursor);
            ElementCursor = ElementLength;
        }
    } p;
    p.AttachStreamStore(nullptr, nullptr, nullptr);
    p.StartInput(10000);
    std::vector<uint8_t> data(100, 0);
    p.SeekTarget = 250;
    p.FeedBuffer(data.data(), 100);  // 0..100: skipped
    EXPECT_EQ(p.BufferFileOffset, 100u);
    p.FeedBuffer(data.data(), 100);  // 100..200: skipped
    p.FeedBuffer(data.data(), 100);  // 200..300: parsed from 250
    ASSERT_EQ(p.Offsets.size(), 1u);
    EXPECT_EQ(p.Offsets[0], 250u);
    EXPECT_EQ(p.SeekTarget, kNone);

    // A target behind the input position: the chunk is dropped and nothing changes.
    p.SeekTarget = 10;
    const uint64_t offset = p.BufferFileOffset;
    p.FeedBuffer(data.data(), 100);
    EXPECT_EQ(p.BufferFileOffset, offset);
    EXPECT_EQ(p.Offsets.size(), 1u);
}

TEST_F(ElementLoop, AJumpOnAnInputThatCannotSeekKeepsOffsetsRight) {
    // Accepts, then asks for a jump to offset 500 from inside the first chunk.
    class Jumper : public File__Analyze {
    public:
        std::vector<uint64_t> Offsets;
        void ParseBufferChunk() override {
            MarkAccepted();
            Offsets.push_back(BufferFileOffset + BufferCursor);
            // The first time: 50 bytes read, then a jump; the rest of that chunk is dropped.
            if (Offsets.size() == 1) RequestSeek(500);
            ElementCursor = Offsets.size() == 1 ? 50 : ElementLength;
        }
    } p;
    FileConfig config;
    config.IsSeekable = false;
    p.AttachStreamStore(&config, nullptr, nullptr);
    p.StartInput(1000);
    std::vector<uint8_t> data(200, 0);
    for (uint64_t offset = 0; offset < 1000 && !p.StatusBits[IsFinished]; offset += 200) {
        p.FeedBuffer(data.data(), data.size());
    }
    ASSERT_EQ(p.Offsets.size(), 4u);  // 0, then 500 (inside 400..600), 600 and 800
    EXPECT_EQ(p.Offsets[1], 500u);
    EXPECT_EQ(p.Offsets[2], 600u);
    EXPECT_EQ(p.Offsets[3], 800u);
}

TEST_F(ElementLoop, AStraddlingElementCostsASmallCopyNotTheNextChunk) {
    // 80-byte elements in 64 KiB chunks: each chunk cuts one element.
    std::vector<uint8_t> data;
    for (int e = 0; e < 4000; ++e) {
        data.push_back(0x1F);
        data.push_back(static_cast<uint8_t>(e));
        data.insert(data.end(), 78, static_cast<uint8_t>(e * 7));
    }
    SyncParser p;
    p.AttachStreamStore(nullptr, nullptr, nullptr);
    p.StartInput(data.size());
    uint64_t largestCapacity = 0;
    for (size_t pos = 0; pos < data.size(); pos += 65536) {
        const size_t n = std::min<size_t>(65536, data.size() - pos);
        std::vector<uint8_t> chunk(data.begin() + pos, data.begin() + pos + n);
        p.FeedBuffer(chunk.data(), n);
        largestCapacity = std::max(largestCapacity, p.HeldCapacity);
        EXPECT_LT(p.HeldBytes, 80u);
    }
    p.FinalizeInput();
    EXPECT_EQ(p.Elements.size(), 4000u);
    EXPECT_LE(largestCapacity, 32768u);  // never grown to hold a whole chunk
}

TEST_F(ElementLoop, SyncOnStartCodePrefix) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool found;
        uint64_t cursor;
    } cases[] = {
        {{0x12, 0x00, 0x00, 0x01, 0xB3}, true, 1},
        {{0x12, 0x34, 0x00, 0x00}, false, 2},
        {{0x00, 0x00, 0x01}, true, 0},
        {{0x12, 0x34, 0x56, 0x78, 0x9A}, false, 5},
        {{0x12, 0x34, 0x56, 0x78, 0x00}, false, 4},
        {{0x12, 0x34, 0x56, 0x00, 0x00, 0x01}, true, 3},
        {{0x00}, false, 0},
        {{0xFF, 0xFF}, false, 2},
        {{}, false, 0},
    };
    for (const Case& c : cases) {
        File__Analyze p;
        p.BufferData = c.bytes.data();
        p.BufferLength = c.bytes.size();
        EXPECT_EQ(p.SyncOnStartCodePrefix(), c.found) << c.bytes.size();
        EXPECT_EQ(p.BufferCursor, c.cursor) << c.bytes.size();
    }
    // Never past the end, wherever the zeros fall.
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes(rng() % 12);
        for (auto& b : bytes) b = (rng() % 3 == 0) ? 0 : static_cast<uint8_t>(rng() % 3);
        File__Analyze p;
        p.BufferData = bytes.data();
        p.BufferLength = bytes.size();
        const bool found = p.SyncOnStartCodePrefix();
        ASSERT_LE(p.BufferCursor, bytes.size());
        if (found) {
            ASSERT_LE(p.BufferCursor + 3, bytes.size());
            EXPECT_TRUE(bytes[p.BufferCursor] == 0 && bytes[p.BufferCursor + 1] == 0 && bytes[p.BufferCursor + 2] == 1);
        }
        // The first prefix is not skipped.
        for (size_t i = 0; i + 3 <= bytes.size() && i < p.BufferCursor; ++i) {
            EXPECT_FALSE(bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1);
        }
    }
}

TEST_F(ElementLoop, RejectIfContainerData) {
    struct Case {
        size_t size;
        std::vector<std::pair<size_t, uint8_t>> bytes;
        bool answer, finished, accepted;
    } cases[] = {
        {767, {{0, 'R'}, {1, 'I'}, {2, 'F'}, {3, 'F'}}, true, false, true},
        {768, {{0, 'R'}, {1, 'I'}, {2, 'F'}, {3, 'F'}}, false, true, false},
        {768, {{4, 'f'}, {5, 't'}, {6, 'y'}, {7, 'p'}}, false, true, false},
        {768, {{0, 'M'}, {1, 'Z'}}, false, true, false},
        {768, {{5, 0x47}, {193, 0x47}, {381, 0x47}, {569, 0x47}}, false, true, true},
        {800, {{195, 0x47}, {387, 0x47}, {579, 0x47}, {771, 0x47}}, false, true, true},
        // The same 192-byte run in a buffer that ends before its last packet: no match,
        // and no byte past the buffer is read.
        {768, {{195, 0x47}, {387, 0x47}, {579, 0x47}}, true, false, true},
        {768, {{10, 0x47}, {100, 0x47}}, true, false, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.size, 0x11);
        for (auto [at, value] : c.bytes) data[at] = value;
        File__Analyze p;
        p.AttachStreamStore(nullptr, nullptr, nullptr);
        p.MarkAccepted();
        p.BufferData = data.data();
        p.BufferLength = data.size();
        EXPECT_EQ(p.RejectIfContainerData(), c.answer) << c.size;
        EXPECT_EQ(static_cast<bool>(p.StatusBits[IsFinished]), c.finished);
        EXPECT_EQ(static_cast<bool>(p.StatusBits[IsAccepted]), c.accepted);
    }
}

TEST_F(ElementLoop, SubParserPathTakesTheContainersElementCode) {
    File__Analyze container, sub;
    container.AttachStreamStore(nullptr, nullptr, nullptr);
    container.StreamIdPath.Widths[0] = 4;
    container.StreamIdPath.ParserIds[0] = 9;
    container.CurrentElementCode = 0x53;
    sub.StreamIdPath.Widths[0] = 2;
    sub.StreamIdPath.ParserIds[0] = 3;
    container.StartSubParser(&sub, 1000);
    ASSERT_EQ(sub.StreamIdPath.Count, 2u);
    EXPECT_EQ(sub.StreamIdPath.Ids[0], 0x53u);
    EXPECT_EQ(sub.StreamIdPath.Widths[0], 4u);
    EXPECT_EQ(sub.StreamIdPath.ParserIds[0], 9u);
    EXPECT_EQ(sub.StreamIdPath.Ids[1], 0u);
    EXPECT_EQ(sub.StreamIdPath.Widths[1], 2u);
    EXPECT_EQ(sub.StreamIdPath.ParserIds[1], 3u);
    EXPECT_TRUE(sub.IsNestedParser);
    EXPECT_NE(sub.StreamValues, nullptr);

    // Nesting deeper than the path holds keeps the path within its 16 entries.
    std::vector<std::unique_ptr<File__Analyze>> chain;
    chain.push_back(std::make_unique<File__Analyze>());
    for (int level = 0; level < 20; ++level) {
        chain.push_back(std::make_unique<File__Analyze>());
        chain[level]->StartSubParser(chain[level + 1].get(), 1000);
    }
    EXPECT_EQ(chain.back()->StreamIdPath.Count, File__Analyze::kStreamIdLevels);
}

}  // namespace

namespace {

// Packets of A5, a 2-byte length and a payload that the chunk step reads across chunks, as
// the program stream parser reads a PES packet fed to it piece by piece.
class PacketParser : public File__Analyze {
public:
    uint64_t Pending = 0;
    uint64_t Announced = 0;
    std::vector<uint8_t> Payload;
    std::vector<uint64_t> Headers;
    PacketParser() { NeedsSync = true; }

    bool FindSync() override {
        while (BufferCursor < BufferLength && BufferData[BufferCursor] != 0xA5) ++BufferCursor;
        if (BufferCursor >= BufferLength) return false;
        SyncFound = true;
        return true;
    }
    bool ConfirmSync() override {
        if (BufferCursor >= BufferLength) return false;
        if (BufferData[BufferCursor] != 0xA5) SyncFound = false;
        return true;
    }
    void ParseBufferChunk() override {
        if (Pending == 0 || BufferCursor >= BufferLength) return;
        const uint64_t n = std::min(Pending, BufferLength - BufferCursor);
        Payload.insert(Payload.end(), BufferData + BufferCursor, BufferData + BufferCursor + n);
        Pending -= n;
        ElementCursor = n;
    }
    void ReadElementHeader() override {
        if (ElementLength < 3) {
            DistrustElement();
            return;
        }
        const uint8_t* p = BufferData + BufferCursor;
        const uint64_t declared = static_cast<uint64_t>(p[1]) << 8 | p[2];
        const uint64_t here = std::min(declared, ElementLength - 3);
        Announced = declared - here;
        ElementCursor = 3;
        SetElementLength(3 + here);
    }
    void ReadElementBody() override {
        Headers.push_back(BufferFileOffset + BufferCursor - HeaderLength);
        Payload.insert(Payload.end(), BufferData + BufferCursor, BufferData + BufferCursor + ElementLength);
        ElementCursor = ElementLength;
        Pending = Announced;
        if (Headers.size() == 3) MarkAccepted();
    }
};

// Hands every chunk on to a PacketParser, inside a packet's payload by the whole-chunk feed
// when Fast is set.
class Carrier : public File__Analyze {
public:
    PacketParser Sub;
    bool Fast = false;
    uint64_t FastFeeds = 0;
    void ParseBufferChunk() override {
        if (BufferCursor == 0 && BufferFileOffset == 0 && !Sub.StatusBits[IsFinished] && Sub.TotalFileSize == kNone) {
            StartSubParser(&Sub, TotalFileSize);
        }
        const uint8_t* data = BufferData + BufferCursor;
        if (Fast && Sub.Pending != 0 && FeedWholeChunkToSubParser(&Sub, data, ElementLength)) {
            ++FastFeeds;
        } else {
            FeedSubParser(&Sub, data, ElementLength);
        }
        ElementCursor = ElementLength;
    }
};

}  // namespace

TEST_F(ElementLoop, AWholeChunkFeedGivesWhatTheOrdinaryFeedGives) {
    std::mt19937 rng(11);
    std::vector<uint8_t> data;
    for (int k = 0; k < 40; ++k) {
        if (k % 9 == 4) data.insert(data.end(), 5, 0x11);  // junk between packets: sync lost
        const uint64_t length = k % 7 == 0 ? 0 : rng() % 300;
        data.push_back(0xA5);
        data.push_back(static_cast<uint8_t>(length >> 8));
        data.push_back(static_cast<uint8_t>(length));
        for (uint64_t i = 0; i < length; ++i) data.push_back(static_cast<uint8_t>(rng() % 0xA5));
    }
    data.insert(data.end(), {0xA5, 0x01, 0x00, 0x42});  // cut by the end of the input
    for (bool knownSize : {true, false}) {
        for (const auto& plan : ChunkPlans()) {
            SCOPED_TRACE(testing::Message() << "known " << knownSize << " first chunk " << plan[0]);
            Carrier plain, fast;
            fast.Fast = true;
            ::Run(plain, data, plan, knownSize);
            ::Run(fast, data, plan, knownSize);
            EXPECT_EQ(fast.Sub.Headers, plain.Sub.Headers);
            EXPECT_EQ(fast.Sub.Headers.size(), 40u + 1u);
            EXPECT_EQ(fast.Sub.Payload, plain.Sub.Payload);
            EXPECT_EQ(fast.Sub.BytesParsedTotal, plain.Sub.BytesParsedTotal);
            EXPECT_EQ(fast.Sub.BufferFileOffset, plain.Sub.BufferFileOffset);
            EXPECT_EQ(fast.Sub.HeldBytes, plain.Sub.HeldBytes);
            EXPECT_EQ(static_cast<bool>(fast.Sub.StatusBits[IsAccepted]), true);
            if (plan[0] < 300) {
                EXPECT_GT(fast.FastFeeds, 0u);
            }
        }
    }
}

// The read after each DV frame of a container is sized to end where a later frame is expected
// to end: the frame end plus whole distances between the last two frame ends, at least half a
// distance past where that read starts.
TEST_F(ElementLoop, EssenceReadsEndWhereTheNextFrameIsExpectedToEnd) {
    class Container : public File__Analyze {
    public:
        void ParseBufferChunk() override { ElementCursor = ElementLength; }
    };
    constexpr uint64_t kPeriod = 151668;  // a PAL frame, its audio and three chunk headers
    struct Step {
        uint64_t bufferEnd;  // where the buffer in hand ends: the next read starts there
        uint64_t frameEnd;
        uint64_t wish;       // the read size asked for after the frame (0: not changed)
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const uint64_t e = 2000000;  // a first frame end
    const Case cases[] = {
        {"steady, each read ending at a frame end",
         {{e, e, File__Analyze::kEssenceReadSize}, {e + kPeriod, e + kPeriod, kPeriod},
          {e + 2 * kPeriod, e + 2 * kPeriod, kPeriod}}},
        {"the buffer ends inside the frame: the rest of it, then the next frame too when the rest is short",
         {{e, e, File__Analyze::kEssenceReadSize}, {e + kPeriod - 100000, e + kPeriod, 100000},
          {e + 2 * kPeriod - 1000, e + 2 * kPeriod, 1000 + kPeriod}}},
        {"several frames in one large buffer: the last one plans",
         {{e + 3 * kPeriod + 5000, e, File__Analyze::kEssenceReadSize},
          {e + 3 * kPeriod + 5000, e + kPeriod, kPeriod - 5000},
          {e + 3 * kPeriod + 5000, e + 2 * kPeriod, kPeriod - 5000},
          {e + 3 * kPeriod + 5000, e + 3 * kPeriod, kPeriod - 5000}}},
        {"a frame seen again changes nothing",
         {{e, e, File__Analyze::kEssenceReadSize}, {e + kPeriod, e + kPeriod, kPeriod}, {e + 9, e + kPeriod, 0}}},
        {"a distance shorter than a DV frame or of more than a few",
         {{e, e, File__Analyze::kEssenceReadSize}, {e + 1000, e + 1000, File__Analyze::kEssenceReadSize},
          {e + 9000000, e + 9000000, File__Analyze::kEssenceReadSize}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Container p;
        FileConfig config;
        config.SetBufferSizeHintPointer(&config.BufferSizeWish);
        p.AttachStreamStore(&config, nullptr, nullptr);
        p.StartInput(100000000);
        for (const Step& step : c.steps) {
            config.BufferSizeWish = 0;
            p.BufferFileOffset = step.bufferEnd - 1000;
            p.BufferLength = 1000;
            p.PlanEssenceRead(step.frameEnd);
            EXPECT_EQ(config.BufferSizeWish, step.wish) << step.frameEnd - e;
        }
        // A nested parser does not own the reads.
        Container nested;
        nested.AttachStreamStore(&config, nullptr, nullptr);
        nested.IsNestedParser = true;
        config.BufferSizeWish = 0;
        nested.PlanEssenceRead(e);
        EXPECT_EQ(config.BufferSizeWish, 0u);
    }
}

// The read-size hint pointer is kept at hand between wishes: a pointer set anew (another
// counter, none at all) or another configuration attached takes the next wish.
TEST_F(ElementLoop, AReadWishFollowsTheHintPointerSetAnew) {
    File__Analyze p;
    FileConfig config;
    uint64_t first = 0, second = 0;
    config.SetBufferSizeHintPointer(&first);
    p.AttachStreamStore(&config, nullptr, nullptr);
    p.WishReadSize(5);
    EXPECT_EQ(first, 5u);
    config.SetBufferSizeHintPointer(&second);
    p.WishReadSize(6);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(second, 6u);
    config.SetBufferSizeHintPointer(nullptr);
    p.WishReadSize(7);
    EXPECT_EQ(second, 6u);
    FileConfig other;
    other.SetBufferSizeHintPointer(&other.BufferSizeWish);
    p.PerFileConfig = &other;
    p.WishReadSize(8);
    EXPECT_EQ(other.BufferSizeWish, 8u);
    EXPECT_EQ(first + second, 11u);
}
