// The MXF parser's structure: label names, KLV framing and the metadata records, on small
// files of our own (a KLV writer below) for the damaged forms no tool writes.
#include <gtest/gtest.h>

#include <cstdio>

#include <memory>
#include <random>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/dv/dv_frame_event.h"
#include "parsers/mxf/file_mxf.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/parsers/mxf/mxf_test_support.h"

using namespace LumoraLib;

namespace {

// Parse speed is process-wide state in LibraryConfig, so it is set once before the first test
// runs. The expectations below count every frame and every padding byte, which needs files read
// from end to end.
class ReadWholeFiles : public ::testing::Environment {
public:
    void SetUp() override { LibraryConfig::Instance().SetParseSpeed(1.0f); }
};
// Registered while static objects are initialised, before the tests are run. googletest takes
// ownership of the object and deletes it, so nothing here may free it.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

using Bytes = std::vector<uint8_t>;

// Packs the bytes big-endian, the first eight into the high half and the rest into the low half.
// It expects exactly 16: a shorter list leaves the last half it reached right-aligned, and with
// more than 16 the oldest bytes are shifted out of the low half.
Unsigned128 Label(std::initializer_list<uint8_t> bytes) {
    uint64_t hi = 0, lo = 0;
    int k = 0;
    for (uint8_t b : bytes) {
        if (k < 8) hi = hi << 8 | b;
        else lo = lo << 8 | b;
        ++k;
    }
    return Unsigned128(hi, lo);
}

// MXF numbers are big-endian, so the high byte goes first: 0x3C0A is written as 3C 0A.
void Put16(Bytes& out, uint16_t v) { out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void Put32(Bytes& out, uint32_t v) {
    for (int k = 3; k >= 0; --k) out.push_back(uint8_t(v >> (8 * k)));
}
void Put64(Bytes& out, uint64_t v) {
    for (int k = 7; k >= 0; --k) out.push_back(uint8_t(v >> (8 * k)));
}
// Sixteen rising bytes starting at the tag: 0x40 gives 40 41 ... 4F. Two different tags differ in
// every byte, so 0x44 and 0x46 are distinct identifiers although their ranges overlap.
void PutUid(Bytes& out, uint8_t tag) {
    for (int k = 0; k < 16; ++k) out.push_back(uint8_t(tag + k));
}
// The number the parser should read from PutUid's bytes, for looking records up. It goes through
// PutUid so that the written form and the lookup key cannot drift apart.
Unsigned128 Uid(uint8_t tag) {
    Bytes b;
    PutUid(b, tag);
    uint64_t hi = 0, lo = 0;
    for (int k = 0; k < 8; ++k) hi = hi << 8 | b[k];
    for (int k = 8; k < 16; ++k) lo = lo << 8 | b[k];
    return Unsigned128(hi, lo);
}

// One KLV element with a 4-byte BER length.
Bytes Klv(const Bytes& key, const Bytes& value) {
    // 0x83 announces three length bytes, so a value of 300 bytes is framed as 83 00 01 2C. Values
    // must stay below 16 MiB, because higher bits of the size would be dropped.
    Bytes out = key;
    out.push_back(0x83);
    out.insert(out.end(), {uint8_t(value.size() >> 16), uint8_t(value.size() >> 8), uint8_t(value.size())});
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// The 0x53 in the sixth byte marks a local set whose items carry 2-byte tags and 2-byte lengths,
// which is the layout Item writes. The kind byte selects the sort of metadata set.
Bytes SetKey(uint8_t kind) { return {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, kind, 0x00}; }
// Kind is 02 for a header, 03 for a body and 04 for a footer partition. Status tells open from
// closed and incomplete from complete; 04 is closed and complete.
Bytes PartitionKey(uint8_t kind, uint8_t status) {
    return {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, kind, status, 0x00};
}

// The length field has 16 bits, so a value may hold at most 65535 bytes. Damaged items, whose
// length disagrees with their value, have to be put together by hand with Put16.
Bytes Item(uint16_t tag, const Bytes& value) {
    Bytes out;
    Put16(out, tag);
    Put16(out, uint16_t(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}
Bytes U32Value(uint32_t v) {
    Bytes b;
    Put32(b, v);
    return b;
}
Bytes UidValue(uint8_t tag) {
    Bytes b;
    PutUid(b, tag);
    return b;
}
// Puts a zero high byte before each character, which is correct UTF-16BE for ASCII text. No
// terminator is added, so "Maker" takes 10 bytes.
Bytes Utf16Value(const std::string& s) {
    Bytes b;
    for (char c : s) b.insert(b.end(), {0, uint8_t(c)});
    return b;
}
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The value is 88 bytes long, which makes the whole element 108 with its 16-byte key and 4 length
// bytes. SystemItemsWhereverTheReadsEnd patches a byte by its offset in this layout, so a field
// added or resized here must be followed there.
Bytes PartitionPack(uint8_t kind, uint8_t status, uint64_t thisOffset, uint64_t footer) {
    Bytes v;
    Put16(v, 1);
    Put16(v, 3);
    Put32(v, 1);
    Put64(v, thisOffset);
    Put64(v, 0);
    Put64(v, footer);
    Put64(v, 0);
    Put64(v, 0);
    Put32(v, 0);
    Put64(v, 0);
    Put32(v, 1);
    // This label is the one the name table turns into "OP-1a". HostileCountsAndCycles expects that
    // profile although its preface holds no operational pattern.
    const Bytes op = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00};
    v.insert(v.end(), op.begin(), op.end());
    // An empty batch of essence containers: zero entries, but still with the entry size of 16.
    Put32(v, 0);
    Put32(v, 16);
    return Klv(PartitionKey(kind, status), v);
}

// The parser is handed a raw pointer to config. Members are destroyed in reverse order, so config
// is declared first to outlive the parser.
struct MxfRun {
    std::unique_ptr<FileConfig> config = std::make_unique<FileConfig>();
    std::unique_ptr<File_Mxf> parser = std::make_unique<File_Mxf>();
    std::string General(const char* name) const { return parser->GetFieldByName(Stream_General, 0, name).EncodeUtf8(); }
};

// Feeds the bytes as a whole file in chunks (a jump request is served by reading on).
std::unique_ptr<MxfRun> Parse(const Bytes& data, size_t chunk = 0) {
    auto run = std::make_unique<MxfRun>();
    run->parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    // The total size is announced before any data, so the parser knows the file's length even when
    // the reads are single bytes.
    run->parser->StartInput(data.size());
    size_t pos = 0;
    // Feeding ends early once the parser reports that it is finished, so data behind that point
    // may stay unread.
    while (pos < data.size() && !run->parser->StatusBits[IsFinished]) {
        // A chunk of 0 means the whole file in one read. Otherwise the last read is cut to what is
        // left.
        size_t n = chunk == 0 ? data.size() - pos : std::min(chunk, data.size() - pos);
        run->parser->FeedBuffer(data.data() + pos, n);
        pos += n;
    }
    // Runs after an early finish and for empty data too, so the tests look at results after the
    // end-of-input handling.
    run->parser->FinalizeInput();
    return run;
}

}  // namespace

TEST(MxfNames, LabelTables) {
    struct Case {
        const char* (*fn)(const Unsigned128&);
        Unsigned128 label;
        const char* expected;
    };
    // Rows vary the eighth byte, the registry version (1, 2 and 0x0A), without changing the
    // expected name. Unknown labels, and one with 0x35 where the fixed prefix has 0x34, must give
    // an empty name.
    const Case cases[] = {
        {NameOperationalPattern, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 0xD, 1, 2, 1, 1, 1, 9, 0}), "OP-1a"},
        {NameOperationalPattern, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 0xD, 1, 2, 1, 3, 3, 0, 0}), "OP-3c"},
        {NameOperationalPattern, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 2, 0xD, 1, 2, 1, 0x10, 0x77, 0, 0}), "OP-Atom"},
        {NameOperationalPattern, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 0xD, 1, 2, 1, 1, 0x10, 0, 0}), ""},
        {NameEssenceContainer, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 0xA, 0xD, 1, 3, 1, 2, 2, 0x41, 1}), "DV"},
        {NameEssenceContainer, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 0xD, 1, 3, 1, 2, 6, 1, 0}), "PCM"},
        {NameEssenceContainer, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 0xD, 1, 3, 1, 2, 0x7F, 1, 0}), ""},
        {NameEssenceContainer, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 0xE, 4, 3, 1, 2, 6, 0, 0}), "VC-3"},
        {NameEssenceContainer, Label({6, 0xE, 0x2B, 0x35, 4, 1, 1, 1, 0xD, 1, 3, 1, 2, 2, 0, 0}), ""},
        {NameEssenceCompression, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 4, 1, 2, 2, 1, 0x32, 0, 0}), "AVC"},
        {NameEssenceCompression, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 0xA, 4, 1, 2, 2, 1, 0x31, 0x40, 1}), "AVC"},
        {NameEssenceContainer, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 0xA, 0xD, 1, 3, 1, 2, 0x10, 0x60, 1}), "AVC"},
        {NameEssenceCompression, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 4, 1, 2, 2, 1, 0x05, 0, 0}), ""},
        {NameEssenceCompression, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 4, 1, 2, 2, 2, 0x41, 2, 0}), "DV"},
        {NameEssenceCompression, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 4, 2, 2, 1, 0x7F, 0, 0, 0}), "PCM"},
        {NameEssenceCompression, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 4, 2, 2, 2, 3, 2, 5, 0}), "MPEG-1 Audio Layer 2 or 3"},
        {NameEssenceCompression, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 4, 2, 2, 2, 3, 4, 8, 0}),
         "MPEG-4 Mobile Audio Internetworking Profile"},
        {NameEssenceCompression, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 0xE, 4, 2, 1, 2, 4, 0, 0}), "VC-3"},
        {NameEssenceCompressionVersion, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 4, 1, 2, 2, 1, 0x11, 0, 0}), "Version 1"},
        {NameEssenceCompressionVersion, Label({6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 4, 2, 2, 2, 3, 2, 6, 0}), "Version 2"},
    };
    // EXPECT_STREQ tells a null pointer from an empty string, so an unknown label has to return ""
    // and not null.
    for (const Case& c : cases) EXPECT_STREQ(c.fn(c.label), c.expected);

    // b13 to b15 are the last three bytes of a container label, counted from zero. In the DV
    // container label above they are 02 41 01, which is also the first row here.
    struct Wrap {
        uint8_t b13, b14, b15;
        const char* expected;
    };
    // The first byte decides where the wrapping is looked up: for 02 the last byte tells frame
    // from clip, for 06 and 0A the middle byte does, and 04 gives "Custom" whatever follows.
    const Wrap wraps[] = {{0x02, 0x41, 0x01, "Frame"}, {0x02, 0x41, 0x02, "Clip"},   {0x06, 0x03, 0x7F, "Frame (AES)"},
                          {0x01, 0x00, 0x00, "Frame (D-10)"}, {0x04, 0, 0x7F, "Custom"}, {0x05, 0, 0x03, "Line"},
                          {0x0A, 0x07, 0, "Custom"}, {0x11, 0x02, 0, "Clip"}, {0x03, 0x01, 0x01, ""}, {0x06, 0x05, 0, ""}};
    for (const Wrap& w : wraps) EXPECT_STREQ(NameEssenceWrapping(w.b13, w.b14, w.b15), w.expected);
    // The last argument counts steps of 4 ms, so 2 is printed as .008.
    EXPECT_EQ(MxfTimestampText(2012, 3, 18, 14, 5, 9, 2).EncodeUtf8(), "2012-03-18 14:05:09.008");
}

TEST(MxfFraming, SyncPaddingAndLengths) {
    // Garbage before the first key, zero bytes between elements, an indefinite length.
    Bytes file = {0x00, 0x47, 0x06, 0x0E, 0x99, 0x06};
    // The pack begins at byte 6 and states that offset itself. The garbage before it holds the
    // false start 06 0E 99 and ends in a lone 06, so the search must give up a partial match and
    // still catch the real key straight after it.
    const Bytes header = PartitionPack(0x02, 0x04, 6, 0);
    file.insert(file.end(), header.begin(), header.end());
    // These bytes are bare zeros without key or length, unlike the fill items of the next test, so
    // the parser has to search for the next key again.
    file.insert(file.end(), 40, 0x00);
    Bytes odd = SetKey(0x7E);
    odd.push_back(0x80);  // indefinite: empty body
    file.insert(file.end(), odd.begin(), odd.end());
    const Bytes ident = Klv(SetKey(0x30), Concat({Item(0x3C0A, UidValue(0x40)), Item(0x3C02, Utf16Value("Maker"))}));
    file.insert(file.end(), ident.begin(), ident.end());
    // Reads of one byte put a cut at every position in the file. The results must not depend on
    // the chunk size.
    for (size_t chunk : {size_t(0), size_t(1), size_t(7), size_t(61)}) {
        SCOPED_TRACE(chunk);
        auto run = Parse(file, chunk);
        EXPECT_EQ(run->General("Format"), "MXF");
        EXPECT_EQ(run->General("Format_Settings"), "Closed / Complete");
        // A fatal check, because the next line dereferences begin(), which an empty map does not
        // allow.
        ASSERT_EQ(run->parser->Partitions.size(), 1u);
        EXPECT_EQ(run->parser->Partitions.begin()->second.StreamOffset, 6u);
        // Checked with count first, since operator[] would quietly create an empty record for a
        // missing key.
        ASSERT_EQ(run->parser->Identifications.count(Uid(0x40)), 1u);
        EXPECT_EQ(run->parser->Identifications[Uid(0x40)].ProductName.EncodeUtf8(), "Maker");
    }
}

TEST(MxfFraming, FillItemsWhereverTheReadsEnd) {
    // Fill items of both key versions, with short and long lengths, after the partition pack,
    // between sets and last in the file: whichever of them a read cuts, each counts as
    // padding once and the sets around them are read.
    auto fill = [](uint8_t version, size_t size, bool shortLength) {
        // The version sits in the key's eighth byte. The key must be recognised as fill whichever
        // of the two values it has.
        Bytes out = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, version, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
        // The short form is a single byte and works up to 127, since a set top bit would announce
        // the long form. The callers pass 0, 5 and 20 with it.
        if (shortLength) {
            out.push_back(uint8_t(size));
        } else {
            out.insert(out.end(), {0x83, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
        }
        out.insert(out.end(), size, 0x00);
        return out;
    };
    const Bytes header = PartitionPack(0x02, 0x04, 0, 0);
    const Bytes fills = Concat({fill(0x02, 20, true), fill(0x01, 300, false)});
    const Bytes file = Concat({header, fills,
                               Klv(SetKey(0x30), Concat({Item(0x3C0A, UidValue(0x40)), Item(0x3C02, Utf16Value("Maker"))})),
                               fill(0x02, 0, true), fill(0x02, 5, true),
                               Klv(SetKey(0x30), Concat({Item(0x3C0A, UidValue(0x60)), Item(0x3C02, Utf16Value("Other"))})),
                               fill(0x02, 70, false)});
    // 16 is the length of a key, and 17 that of a key with its short length byte. The last size
    // ends the first read 20 bytes into the first fill item: after key, length and 3 of its 20
    // value bytes.
    for (size_t chunk : {size_t(0), size_t(1), size_t(16), size_t(17), size_t(61), size_t(header.size() + 20)}) {
        SCOPED_TRACE(chunk);
        auto run = Parse(file, chunk);
        // Value bytes alone are counted, not keys or lengths. The empty fill item adds nothing,
        // which gives 395 in all.
        EXPECT_EQ(run->parser->PaddingBytes, 20u + 300u + 5u + 70u);
        ASSERT_EQ(run->parser->Partitions.size(), 1u);
        // Fill directly behind a partition pack belongs to the pack's byte count: 108 for the
        // pack, 37 for the short item and 320 for the long one make 465. The fill items further on
        // are not part of it.
        EXPECT_EQ(run->parser->Partitions.at(0).PartitionPackByteCount, header.size() + fills.size());
        ASSERT_EQ(run->parser->Identifications.count(Uid(0x40)), 1u);
        EXPECT_EQ(run->parser->Identifications[Uid(0x40)].ProductName.EncodeUtf8(), "Maker");
        ASSERT_EQ(run->parser->Identifications.count(Uid(0x60)), 1u);
        EXPECT_EQ(run->parser->Identifications[Uid(0x60)].ProductName.EncodeUtf8(), "Other");
    }
}

TEST(MxfFraming, SystemItemsWhereverTheReadsEnd) {
    // Edit units of a system item (its metadata pack, with a time code, and its package set)
    // and fill items, then a set: whichever of them a read cuts, the first pack gives the time
    // code, the item's size is taken once, the fills count as padding and the set is read.
    const Bytes packKey = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};
    const Bytes setKey = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x43, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x01};
    const Bytes fillKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
    // Builds a 57-byte value with the time code at offset 41. The frame number is passed in
    // because it is all that tells one pack from the next.
    auto pack = [&](uint8_t frames) {
        Bytes v = {0x10, 2 << 1};  // a time code follows; 25 frames a second
        v.insert(v.end(), 5 + 16 + 17 + 1, 0x00);
        // Binary-coded decimal with the smallest unit first: frames, seconds, minutes, hours. The
        // callers' frame numbers 0 to 5 read the same in decimal and BCD.
        v.insert(v.end(), {frames, 0x01, 0x00, 0x10});  // 10:00:01:ff
        v.insert(v.end(), 12, 0x00);
        return Klv(packKey, v);
    };
    const Bytes packageSet = Klv(setKey, {0x83, 0x00, 0x02, 0xAB, 0xCD, 0x01, 0x00, 0x00});
    Bytes units;
    // Each unit is one byte longer than the one before, so a fixed read size cuts them at
    // different places. The pack takes 77 bytes, the package set 28 and the fill item 50 + i,
    // which makes 945 bytes for the six units.
    for (uint8_t i = 0; i < 6; ++i) units = Concat({units, pack(i), packageSet, Klv(fillKey, Bytes(30 + i, 0))});
    // Two body partitions, the first one's body starting past the items: their size is
    // measured there; the second one's pack is followed at once by a system item.
    Bytes header = PartitionPack(0x03, 0x04, 0, 0);
    // The pack's value is the last 88 bytes of the element, and offset 52 in it is the top byte of
    // the 8-byte body offset. Setting it to 1 makes that offset 2^56.
    header[header.size() - 88 + 52] = 0x01;
    // The pack states its real position, 108 + 945 = 1053, the key under which its entry is looked
    // up below.
    const Bytes second = PartitionPack(0x03, 0x04, header.size() + units.size(), 0);
    const Bytes file = Concat({header, units, second, units,
                               Klv(SetKey(0x30), Concat({Item(0x3C0A, UidValue(0x40)), Item(0x3C02, Utf16Value("Maker"))}))});
    auto whole = Parse(file);
    // Ten hours and one second are 36,001,000 ms. The first pack has frame 0; a later one would
    // add 40 ms for each frame, so 36,001,040 would mean that the second pack had replaced it.
    EXPECT_EQ(whole->parser->SystemItemTimecodeMs, 36001000u);
    // The file holds the units twice, yet the size stays at one run of them, 945 bytes: the second
    // run must not be added.
    EXPECT_EQ(whole->parser->SystemItemSize, units.size());
    // The last size cuts the first metadata pack 70 bytes in, after its time code but before its
    // end at 77. A parser that read the pack again from its start must not count anything twice.
    for (size_t chunk : {size_t(1), size_t(16), size_t(17), size_t(61), size_t(header.size() + 70)}) {
        SCOPED_TRACE(chunk);
        auto run = Parse(file, chunk);
        EXPECT_EQ(run->parser->SystemItemTimecodeMs, 36001000u);
        EXPECT_EQ(run->parser->SystemItemSize, units.size());
        // Unlike the item's size, padding adds up over both runs: 2 * 195 = 390 bytes.
        EXPECT_EQ(run->parser->PaddingBytes, 2 * (30u + 31u + 32u + 33u + 34u + 35u));
        ASSERT_EQ(run->parser->Partitions.size(), 2u);
        // A system item and not fill follows the pack, so the count is the pack's own 108 bytes.
        EXPECT_EQ(run->parser->Partitions.at(0).PartitionPackByteCount, header.size());
        EXPECT_EQ(run->parser->Partitions.at(header.size() + units.size()).PartitionPackByteCount, second.size());
        ASSERT_EQ(run->parser->Identifications.count(Uid(0x40)), 1u);
        EXPECT_EQ(run->parser->Identifications[Uid(0x40)].ProductName.EncodeUtf8(), "Maker");
    }
}

TEST(MxfFraming, AKeyFoundOnlyFarIntoTheFileIsNoMxfFile) {
    // Past the first MiB, where no run-in reaches: some other file holding the key's bytes,
    // whatever the size of the reads that bring it.
    Bytes file(1536 * 1024, 0x11);
    // The same pack is accepted at byte 6 in SyncPaddingAndLengths, so its distance from the start
    // of the file is what must rule it out here.
    const Bytes header = PartitionPack(0x02, 0x04, 6, 0);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), 4096, 0x00);
    // With 0 the key already lies in the first buffer, while the other sizes bring it in a later
    // read. Both ways must end in refusal.
    for (size_t chunk : {size_t(0), size_t(65536), size_t(1 << 20)}) {
        SCOPED_TRACE(chunk);
        auto run = Parse(file, chunk);
        EXPECT_EQ(run->General("Format"), "");
        EXPECT_FALSE(run->parser->StatusBits[IsAccepted]);
    }
}

TEST(MxfRecords, ZeroKeyMovesAndBoundedItems) {
    Bytes file = PartitionPack(0x02, 0x02, 0, 0);
    // Items before the InstanceUID land under the zero key and move with it.
    const Bytes track = Klv(SetKey(0x3B), Concat({Item(0x4801, U32Value(7)), Item(0x4804, U32Value(0x15010500)),
                                                 Item(0x3C0A, UidValue(0x10)), Item(0x4801, U32Value(9))}));
    // An InstanceUID of zero must not make the zero-key records vanish.
    const Bytes zeroUid = Klv(SetKey(0x3B), Concat({Item(0x4802, Utf16Value("Kept")), Item(0x3C0A, Bytes(16, 0))}));
    // An item of the wrong size is not stored; an item running past its set ends the set.
    Bytes shortTrack = Concat({Item(0x3C0A, UidValue(0x20)), Item(0x4801, {0, 5}), Item(0x4804, U32Value(3))});
    // A track name item that claims 0x7000 (28672) bytes when 2 remain in its set. The set's own
    // KLV length is correct, so the next set can still be found.
    Put16(shortTrack, 0x4802);
    Put16(shortTrack, 0x7000);
    shortTrack.insert(shortTrack.end(), {0, 'X'});
    const Bytes bounded = Klv(SetKey(0x3B), shortTrack);
    // Shows that the overrunning item did not swallow anything behind its set: this track must
    // arrive complete.
    const Bytes after = Klv(SetKey(0x3B), Concat({Item(0x3C0A, UidValue(0x30)), Item(0x4801, U32Value(42))}));
    file = Concat({file, track, zeroUid, bounded, after});
    auto run = Parse(file);
    auto& tracks = run->parser->Tracks;
    ASSERT_EQ(tracks.count(Uid(0x10)), 1u);
    EXPECT_EQ(tracks[Uid(0x10)].TrackID, 7u);  // the first TrackID is kept
    EXPECT_EQ(tracks[Uid(0x10)].TrackNumber, 0x15010500u);
    // The zero InstanceUID left the record where it was; the next InstanceUID moved it.
    EXPECT_EQ(tracks.count(Unsigned128()), 0u);
    ASSERT_EQ(tracks.count(Uid(0x20)), 1u);
    // The name comes from the set before, whose record stayed under the zero key until this
    // InstanceUID claimed it. The oversized name item contributed nothing.
    EXPECT_EQ(tracks[Uid(0x20)].TrackName.EncodeUtf8(), "Kept");
    // The 2-byte TrackID was dropped because the field takes 4 bytes, so the value is still the
    // unset marker and not 5.
    EXPECT_EQ(tracks[Uid(0x20)].TrackID, kMxfUnset32);
    EXPECT_EQ(tracks[Uid(0x20)].TrackNumber, 3u);
    ASSERT_EQ(tracks.count(Uid(0x30)), 1u);
    EXPECT_EQ(tracks[Uid(0x30)].TrackID, 42u);
}

TEST(MxfRecords, DescriptorItemsAndTimecode) {
    const Bytes picture = Klv(
        SetKey(0x28), Concat({Item(0x3C0A, UidValue(0x50)), Item(0x3202, U32Value(288)), Item(0x320C, {1}),
                              Item(0x3203, U32Value(720)), Item(0x3203, U32Value(1)), Item(0x3302, U32Value(2)),
                              Item(0x3308, U32Value(2)), Item(0x3001, Concat({U32Value(25), U32Value(1)})),
                              Item(0x3002, Concat({U32Value(0), U32Value(250)}))}));
    Bytes tc;
    Put64(tc, 90000);
    // The start comes before the rate it depends on, so the seconds can be worked out only when
    // both are known. With the drop flag, base 30 means 30000/1001 frames a second: 90000 * 1001 /
    // 30000 = 3003 seconds, where a plain 30 would give 3000.
    const Bytes timecode = Klv(SetKey(0x14), Concat({Item(0x1503, {1}), Item(0x1501, tc), Item(0x1502, {0, 30})}));
    Bytes audioValue = Concat({Item(0x3C0A, UidValue(0x60)), Item(0x3D01, U32Value(24)), Item(0x3D09, U32Value(288000)),
                               Item(0x3D06, {6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 4, 2, 2, 1, 0x7E, 0, 0, 0})});
    const Bytes audio = Klv(SetKey(0x47), audioValue);
    auto run = Parse(Concat({PartitionPack(0x02, 0x04, 0, 0), picture, timecode, audio}));
    MxfDescriptor& d = run->parser->Descriptors[Uid(0x50)];
    // Layout 1 stores the two fields separately, so the stored height of 288 is that of one field
    // and is doubled.
    EXPECT_EQ(d.Height, 576u);
    // The second width item, with value 1, does not replace the first.
    EXPECT_EQ(d.Width, 720u);
    EXPECT_EQ(d.Info("ScanType").EncodeUtf8(), "Interlaced");
    EXPECT_EQ(d.Info("ChromaSubsampling").EncodeUtf8(), "4:2:0");
    EXPECT_EQ(d.Info("FrameRate").EncodeUtf8(), "25.000");
    // The length is 250 edit units at 25 a second, which is 10 seconds, given in milliseconds.
    EXPECT_EQ(d.Info("Duration").EncodeUtf8(), "10000");
    EXPECT_EQ(d.Kind, Stream_Video);
    EXPECT_DOUBLE_EQ(run->parser->TimecodeStartSeconds, 3003.0);
    MxfDescriptor& a = run->parser->Descriptors[Uid(0x60)];
    EXPECT_EQ(a.Kind, Stream_Audio);
    EXPECT_EQ(a.Info("BitDepth").EncodeUtf8(), "24");
    // The item holds bytes per second: 288000 * 8 = 2304000 bits.
    EXPECT_EQ(a.Info("BitRate").EncodeUtf8(), "2304000");
    EXPECT_EQ(a.Info("Format_Settings_Endianness").EncodeUtf8(), "Big");
    EXPECT_EQ(run->parser->PendingStreamCount, 2u);
}

TEST(MxfRecords, HostileCountsAndCycles) {
    // A primer and a batch claiming billions of entries, an index array with a huge count,
    // a descriptor listing itself, a content storage listing a package twice.
    Bytes primer;
    // The count claims nearly 2^32 entries of 18 bytes, a 2-byte tag and a 16-byte identifier, but
    // one entry follows. Reading must stop at the end of the value, which leaves one primer entry.
    Put32(primer, 0xFFFFFFF0u);
    Put32(primer, 18);
    primer.insert(primer.end(), {0x80, 0x01});
    PutUid(primer, 0x70);
    const Bytes primerPack = Klv({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00}, primer);
    Bytes batch;
    Put32(batch, 0x7FFFFFFF);
    Put32(batch, 16);
    PutUid(batch, 0x44);
    // Descriptor 0x44 names itself as its sub-descriptor, so a walk that followed references
    // without a guard would not come back.
    Bytes multiple = Concat({Item(0x3C0A, UidValue(0x44)), Item(0x3F01, batch)});
    const Bytes multi = Klv(SetKey(0x44), multiple);
    Bytes index;
    // Count and entry size are both 0xFFFFFFFF and no entry follows. Their product does not fit in
    // 32 bits, so a size check done in that width would be fooled.
    Put32(index, 0xFFFFFFFF);
    Put32(index, 0xFFFFFFFF);
    const Bytes indexSegment = Klv({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00},
                                   Concat({Item(0x3F0A, index), Item(0x3C0A, UidValue(0x45))}));
    Bytes packages;
    Put32(packages, 2);
    Put32(packages, 16);
    PutUid(packages, 0x46);
    PutUid(packages, 0x46);
    const Bytes storage = Klv(SetKey(0x18), Concat({Item(0x3C0A, UidValue(0x47)), Item(0x1901, packages)}));
    Bytes descriptorRef;
    Put32(descriptorRef, 1);
    Put32(descriptorRef, 16);
    PutUid(descriptorRef, 0x44);
    Bytes tracks;
    Put32(tracks, 0);
    Put32(tracks, 16);
    const Bytes package = Klv(SetKey(0x37), Concat({Item(0x3C0A, UidValue(0x46)), Item(0x4701, UidValue(0x44)), Item(0x4403, tracks)}));
    Bytes storageRef = UidValue(0x47);
    // Completes the chain that makes the damage reachable: the preface names storage 0x47, which
    // lists package 0x46 twice, whose descriptor 0x44 lists itself.
    const Bytes preface = Klv(SetKey(0x2F), Concat({Item(0x3C0A, UidValue(0x48)), Item(0x3B03, storageRef)}));
    const Bytes file = Concat({PartitionPack(0x02, 0x04, 0, 0), primerPack, multi, indexSegment, storage, package, preface});
    auto run = Parse(file);
    EXPECT_EQ(run->parser->Primer.size(), 1u);
    EXPECT_EQ(run->parser->Descriptors[Uid(0x44)].SubDescriptors.size(), 1u);
    EXPECT_EQ(run->General("Format_Profile"), "OP-1a");
    // Every cut of the file is described as far as it goes.
    for (size_t cut = 1; cut < file.size(); cut += 13) {
        Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        auto cutRun = Parse(part, 5);
        // 20 bytes are the partition pack's key and length, enough to name the format. The shorter
        // cuts, 1 and 14 bytes, only have to be parsed without harm.
        if (cut >= 20) {
            EXPECT_EQ(cutRun->General("Format"), "MXF") << cut;
        }
    }
}

TEST(MxfFraming, RandomBytesNeverHang) {
    // The fixed seed lets the same build repeat the same 300 files, so a failing round can be run
    // again.
    std::mt19937 random(7);
    const Bytes base = Concat({PartitionPack(0x02, 0x01, 0, 0), Klv(SetKey(0x30), Item(0x3C02, Utf16Value("abc")))});
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = base;
        for (int k = 0; k < 6; ++k) damaged[random() % damaged.size()] = uint8_t(random());
        // Adds 0 to 63 bytes of one random value, so the damaged elements are sometimes followed
        // by data that is no element at all.
        damaged.resize(damaged.size() + random() % 64, uint8_t(random()));
        // Adding 1 keeps the size between 1 and 50, because 0 would ask Parse for a single read.
        auto run = Parse(damaged, 1 + random() % 50);
        // What the parser makes of the damage is left open; the test asks that it returns and
        // reports itself finished.
        EXPECT_TRUE(run->parser->StatusBits[IsFinished]);
    }
}

namespace {

// The callback is a plain function with no state of its own, so the count lives here. It must be
// set to zero before each parse, or the runs would add up.
uint64_t g_frameEvents = 0;
void CountFrames(const uint8_t* record, uint64_t size, uint64_t) {
    // The size is compared first, so the fourth byte is read only from a record of the expected
    // length. Other events are ignored.
    if (size == sizeof(DvFrameEvent) && record[3] == 0x03) ++g_frameEvents;
}

}  // namespace

// One essence element holding every frame (clip wrapping), fed in small chunks: each frame
// reaches the DV analysis once, and the parser never holds the whole element.
TEST(MxfEssence, ClipWrappedDvIsStreamed) {
    using namespace QuillonFixtures;
    DvFrameDesc first;
    first.pal = true;
    first.timeCode = DvTime{1, 0, 0, 0};
    const Bytes dv = MakeDvStream(ConsecutiveDvFrames(first, 40));
    const Bytes key = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x18, 0x01, 0x02, 0x01};
    Bytes element = key;
    // Framed by hand because Klv writes three length bytes, while 0x84 announces four.
    element.push_back(0x84);
    Put32(element, uint32_t(dv.size()));
    element.insert(element.end(), dv.begin(), dv.end());
    // The footer behind the element shows that the parser finds the next key after streaming. Both
    // packs state offset 0, so the two entries expected below also mean that packs are kept by
    // where they were found.
    const Bytes file = Concat({PartitionPack(0x02, 0x04, 0, 0), element, PartitionPack(0x04, 0x04, 0, 0)});
    // 7777 bytes is an odd size that matches no block or frame size, so the reads cut frames at
    // changing places.
    for (size_t chunk : {size_t(65536), size_t(100000), size_t(7777)}) {
        SCOPED_TRACE(chunk);
        g_frameEvents = 0;
        // Parse is not used here, because the analysis and the callback have to be set on the
        // configuration before it is attached, and the buffer has to be measured after each read.
        auto run = std::make_unique<MxfRun>();
        run->config->SetDvDifAnalysis(true);
        run->config->SetEventCallback(CountFrames, 0);
        run->parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
        run->parser->StartInput(file.size());
        uint64_t largestHold = 0;
        for (size_t pos = 0; pos < file.size() && !run->parser->StatusBits[IsFinished]; pos += chunk) {
            run->parser->FeedBuffer(file.data() + pos, std::min(chunk, file.size() - pos));
            // Sampled after every read, so a peak in the middle of the element counts and not just
            // the state at the end.
            largestHold = std::max(largestHold, run->parser->HeldCapacity);
        }
        run->parser->FinalizeInput();
        EXPECT_EQ(g_frameEvents, 40u);
        EXPECT_LT(largestHold, 1048576u);
        EXPECT_EQ(run->parser->GetFieldByName(Stream_Video, 0, "Format").EncodeUtf8(), "DV");
        EXPECT_EQ(run->parser->Partitions.size(), 2u);
    }
}

// Locators are described, never opened: a relative name, a path climbing out of the folder
// and a URL all end up as text only.
TEST(MxfRecords, LocatorsAreDescribedOnly) {
    const Bytes a = Klv(SetKey(0x32), Concat({Item(0x3C0A, UidValue(0x81)), Item(0x4001, Utf16Value("../../etc/passwd"))}));
    const Bytes b = Klv(SetKey(0x32), Concat({Item(0x3C0A, UidValue(0x82)), Item(0x4001, Utf16Value("http://example.invalid/x.mxf"))}));
    const Bytes c = Klv(SetKey(0x33), Concat({Item(0x3C0A, UidValue(0x83)), Item(0x4101, Utf16Value("a note"))}));
    auto run = Parse(Concat({PartitionPack(0x02, 0x04, 0, 0), a, b, c}));
    ASSERT_EQ(run->parser->Locators.size(), 0u);  // listed by no descriptor: pruned
    EXPECT_EQ(run->General("Format"), "MXF");
}

// A descriptor whose essence lies in other files: a name beside the MXF file is parsed into
// the descriptor's stream; a file outside its folder is not opened, whatever the path says; a
// URL is only described.
TEST(MxfRecords, NetworkLocatorsOpenOnlyFilesBeside) {
    using namespace QuillonFixtures;
    MxfTest::Folder folder("locators");
    DvFrameDesc first;
    first.pal = true;
    first.timeCode = DvTime{2, 0, 0, 0};
    std::filesystem::create_directories(folder.Path("inner"));
    // The two DV files differ in length, 5 frames beside the MXF file and 7 above it, so the frame
    // count tells which one was opened. The outer file really exists, so a missing file cannot be
    // the reason it is not read.
    MxfTest::WriteAll(folder.Path("inner/clip.dv"), MakeDvStream(ConsecutiveDvFrames(first, 5)));
    MxfTest::WriteAll(folder.Path("outer.dv"), MakeDvStream(ConsecutiveDvFrames(first, 7)));
    const std::string outside = folder.Path("outer.dv");
    struct Case {
        std::string name;
        bool opened;
    };
    for (const Case& c : {Case{"clip.dv", true}, Case{"../outer.dv", false}, Case{outside, false},
                          Case{"file://clip.dv", false}}) {
        SCOPED_TRACE(c.name);
        Bytes locators;
        // The descriptor lists two locators, the name under test (0x91) and a text note (0x92).
        // Being listed here keeps them from being pruned as in the test above.
        Put32(locators, 2);
        Put32(locators, 16);
        PutUid(locators, 0x91);
        PutUid(locators, 0x92);
        const Bytes dvLabel = {6, 0xE, 0x2B, 0x34, 4, 1, 1, 1, 4, 1, 2, 2, 2, 0x41, 1, 0};
        const Bytes descriptor = Klv(SetKey(0x28), Concat({Item(0x3C0A, UidValue(0x90)), Item(0x3006, U32Value(5)),
                                                           Item(0x3201, dvLabel), Item(0x2F01, locators)}));
        const Bytes locator1 = Klv(SetKey(0x32), Concat({Item(0x3C0A, UidValue(0x91)), Item(0x4001, Utf16Value(c.name))}));
        const Bytes locator2 = Klv(SetKey(0x33), Concat({Item(0x3C0A, UidValue(0x92)), Item(0x4101, Utf16Value("a note"))}));
        Bytes tracks;
        Put32(tracks, 0);
        Put32(tracks, 16);
        // The package has an empty track list, so the stream ID of 5 expected below can come only
        // from the descriptor's own item 0x3006.
        const Bytes package = Klv(SetKey(0x37), Concat({Item(0x3C0A, UidValue(0xA0)), Item(0x4701, UidValue(0x90)), Item(0x4403, tracks)}));
        Bytes packages;
        Put32(packages, 1);
        Put32(packages, 16);
        PutUid(packages, 0xA0);
        const Bytes storage = Klv(SetKey(0x18), Concat({Item(0x3C0A, UidValue(0xB0)), Item(0x1901, packages)}));
        const Bytes preface = Klv(SetKey(0x2F), Concat({Item(0x3C0A, UidValue(0xC0)), Item(0x3B03, UidValue(0xB0))}));
        const std::string mxf = folder.Path("inner/external.mxf");
        // Written to disk and not fed from memory, since a name beside the file has a meaning only
        // when the MXF file has a folder.
        MxfTest::WriteAll(mxf, Concat({PartitionPack(0x02, 0x04, 0, 0), descriptor, locator1, locator2, package, storage, preface}));
        const MxfTest::Description d = MxfTest::Describe(mxf);
        EXPECT_EQ(MxfTest::Get(d, "General 0 Format"), "MXF");
        EXPECT_EQ(MxfTest::Get(d, "Video 0 ID"), "5");
        if (c.opened) {
            EXPECT_EQ(MxfTest::Get(d, "Video 0 FrameCount"), "5") << MxfTest::Dump(d);
            EXPECT_EQ(MxfTest::Get(d, "Video 0 FrameRate"), "25.000");
#ifdef QUILLON_BINARY
            // The external essence's DV frames are analysed through the MXF file: its report
            // is the DV file's, every frame once.
            const auto report = [](const std::string& path) {
                std::string text;
                // The two paths are put in single quotes for the shell, so neither may contain
                // one. Error output is merged into the text, and if the pipe cannot be opened the
                // report stays empty.
                if (FILE* pipe = popen(("'" QUILLON_BINARY "' --verbosity=10 --footer '" + path + "' 2>&1").c_str(), "r")) {
                    char buffer[4096];
                    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) text.append(buffer, n);
                    pclose(pipe);
                }
                return text;
            };
            const std::string essence = report(folder.Path("inner/clip.dv"));
            // Checked before the comparison, because two empty or failed reports would also be
            // equal.
            EXPECT_NE(essence.find("Frame Count: 5"), std::string::npos) << essence;
            EXPECT_EQ(report(mxf), essence);
#endif
        } else {
            // Describe leaves out empty values and Get returns "" for a missing key, so this holds
            // when the field is absent.
            EXPECT_TRUE(MxfTest::Get(d, "Video 0 FrameCount").empty()) << MxfTest::Dump(d);
        }
        // rfind with start position 0 can match at the very beginning only, which makes it a
        // prefix test.
        if (c.name.rfind("file://", 0) == 0) {
            EXPECT_EQ(MxfTest::Get(d, "Video 0 Source"), c.name);
        }
    }
}
