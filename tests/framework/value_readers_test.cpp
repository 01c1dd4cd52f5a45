// Element value readers of File__Analyze: byte, text, variable-length and bit readers,
// and what happens when the data runs short.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/file_analyze.h"
#include "util/unsigned128.h"

namespace {

using LumoraLib::File__Analyze;
using LumoraLib::VlcCode;
using LumoraLib::VlcTable;
using WoxLib::Unsigned128;
using WoxLib::WideText;

// The tests use this value in three roles: "whole buffer" as the default element length, "no
// limit" for a level's end offset, and "distrusted" in the consumed column of the case tables.
// That works because no position or count expected here comes near 2^64 - 1.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

// A parser whose current element is set up by hand.
class Harness : public File__Analyze {
public:
    // The element is `elementLength` bytes (all of the buffer by default); the buffer
    // holds exactly `bytes`, so a read past it is caught by the address sanitizer.
    void Load(std::vector<uint8_t> bytes, uint64_t elementLength = kAll, bool completeInBuffer = true) {
        // The harness has to own the bytes before BufferData is taken, since that pointer goes
        // into data_. It holds until the next Load replaces the vector.
        data_ = std::move(bytes);
        BufferData = data_.empty() ? nullptr : data_.data();
        BufferLength = data_.size();
        BufferCursor = 0;
        ElementCursor = 0;
        // The element may be shorter or longer than the buffer. Shorter leaves real bytes after
        // the element that a reader must not pick up; longer makes the element run past the data
        // that has arrived.
        ElementLength = elementLength == kAll ? data_.size() : elementLength;
        ElementDepth = 0;
        // A fresh record drops the Distrusted and CutByBufferEnd marks of an earlier load, so a
        // test can give up one element and go on with the same harness.
        ElementStack[0] = LumoraLib::ElementLevelRecord();
        // With no level end in the way, the element length and the buffer are what limit a read.
        // Tests of the level end lower this after Load.
        ElementStack[0].EndOffset = kAll;
        ElementStack[0].CompleteInBuffer = completeInBuffer;
        // A reader left attached from an earlier load would still refer to the bytes that were
        // just replaced.
        BitReader.Detach();
    }
    // The bits of a "0101..." text, then zero bits up to a whole byte, with the reader
    // attached and standing on the first of them... or, with `exact`, the text is
    // placed at the end of its bytes so that exactly its bits remain.
    void LoadBits(const std::string& bits, bool exact = false) {
        // The outer remainder turns a pad of 8 into 0 when the text already fills whole bytes. For
        // "0001" the pad is 4, so the byte is 0000 0001 and four bits are left once the pad is
        // skipped.
        const size_t pad = exact ? (8 - bits.size() % 8) % 8 : 0;
        const std::string all = std::string(pad, '0') + bits;
        // Rounding up leaves zero bits behind a text that is not exact: "010" becomes the byte
        // 0x40, and a code reader that goes too far finds five zeros there instead of the end.
        std::vector<uint8_t> bytes((all.size() + 7) / 8, 0);
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        // Load comes first because it detaches the bit reader and resets the cursor from which
        // attaching starts. The pad can be skipped only once the reader is attached.
        Load(bytes);
        AttachFastBitReader();
        BitReader.SkipBits(pad);
    }
    bool Distrusted() const { return ElementStack[ElementDepth].Distrusted; }
    bool Waiting() const { return ElementStack[ElementDepth].CutByBufferEnd; }
    // An element that was read to its last byte looks the same, so the tests check this together
    // with Distrusted or Waiting.
    bool GivenUp() const { return ElementCursor == ElementLength; }

private:
    std::vector<uint8_t> data_;
};

// One integer reader with its input. The lambdas pass an uninitialized variable, so the result
// rests on the reader storing a value even when it fails. A consumed count of 0 marks the peeking
// forms, which leave the cursor where it was.
struct IntegerCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::function<uint64_t(Harness&)> read;
    uint64_t expected;
    uint64_t consumed;
};

// The list is built on the first call and shared by the tests that walk it, so they must copy a
// case's bytes rather than change them. The short-data test also needs at least one byte per case.
const std::vector<IntegerCase>& IntegerCases() {
    static const std::vector<uint8_t> k8 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    static const std::vector<IntegerCase> cases = {
        {"UInt8", {0xFE}, [](Harness& h) { uint8_t v; h.ReadUInt8(v); return uint64_t{v}; }, 0xFE, 1},
        {"UInt16BE", {0x12, 0x34}, [](Harness& h) { uint16_t v; h.ReadUInt16BE(v); return uint64_t{v}; }, 0x1234, 2},
        {"UInt16LE", {0x12, 0x34}, [](Harness& h) { uint16_t v; h.ReadUInt16LE(v); return uint64_t{v}; }, 0x3412, 2},
        {"UInt24LE", {0x01, 0x02, 0x03}, [](Harness& h) { uint32_t v; h.ReadUInt24LE(v); return uint64_t{v}; }, 0x030201, 3},
        {"UInt32BE", {0x81, 0x02, 0x03, 0x04}, [](Harness& h) { uint32_t v; h.ReadUInt32BE(v); return uint64_t{v}; }, 0x81020304, 4},
        {"UInt32LE", {0x81, 0x02, 0x03, 0x04}, [](Harness& h) { uint32_t v; h.ReadUInt32LE(v); return uint64_t{v}; }, 0x04030281, 4},
        {"UInt40BE", {0x01, 0x02, 0x03, 0x04, 0x05}, [](Harness& h) { uint64_t v; h.ReadUInt40BE(v); return v; }, 0x0102030405, 5},
        {"UInt48BE", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, [](Harness& h) { uint64_t v; h.ReadUInt48BE(v); return v; }, 0x010203040506, 6},
        {"UInt56BE", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, [](Harness& h) { uint64_t v; h.ReadUInt56BE(v); return v; }, 0x01020304050607, 7},
        {"UInt64BE", k8, [](Harness& h) { uint64_t v; h.ReadUInt64BE(v); return v; }, 0x0102030405060708, 8},
        {"UInt64LE", k8, [](Harness& h) { uint64_t v; h.ReadUInt64LE(v); return v; }, 0x0807060504030201, 8},
        {"PeekUInt40BE", {0x01, 0x02, 0x03, 0x04, 0x05}, [](Harness& h) { uint64_t v; h.PeekUInt40BE(v); return v; }, 0x0102030405, 0},
        {"PeekUInt48BE", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, [](Harness& h) { uint64_t v; h.PeekUInt48BE(v); return v; }, 0x010203040506, 0},
        {"PeekUInt56BE", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, [](Harness& h) { uint64_t v; h.PeekUInt56BE(v); return v; }, 0x01020304050607, 0},
        {"PeekUInt64BE", k8, [](Harness& h) { uint64_t v; h.PeekUInt64BE(v); return v; }, 0x0102030405060708, 0},
    };
    return cases;
}

TEST(ValueReadersTest, IntegersOfEveryWidthAndOrder) {
    for (const IntegerCase& c : IntegerCases()) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.Load(c.bytes);
        EXPECT_EQ(c.read(h), c.expected);
        EXPECT_EQ(h.ElementCursor, c.consumed);
        EXPECT_FALSE(h.Distrusted());
    }
}

// Peeks are held to the same rule as reads here: when the value does not fit, they too give 0,
// distrust the element and move the cursor to its end.
TEST(ValueReadersTest, IntegerOneByteShortDistrustsAndStaysEmpty) {
    for (const IntegerCase& c : IntegerCases()) {
        SCOPED_TRACE(c.name);
        Harness h;
        // The element lacks its last byte; the buffer holds one more byte after it.
        std::vector<uint8_t> bytes = c.bytes;
        // For the one-byte case this makes an element of length 0. A case without bytes would wrap
        // to kAll, which Load takes as "whole buffer", and nothing would be short.
        h.Load(bytes, bytes.size() - 1);
        EXPECT_EQ(c.read(h), 0u);
        EXPECT_TRUE(h.Distrusted());
        EXPECT_TRUE(h.GivenUp());
        // Later reads of the element give 0 as well, even of one byte.
        uint8_t next = 0xAA;
        h.ReadUInt8(next);
        EXPECT_EQ(next, 0);
        EXPECT_TRUE(h.GivenUp());
    }
}

TEST(ValueReadersTest, ElementBeyondTheBufferWaitsWithoutReadingPastIt) {
    // The element is 8 bytes but only 3 of them are in the buffer.
    for (const IntegerCase& c : IntegerCases()) {
        // Three bytes are loaded below, enough for the narrower readers to succeed, so just the
        // forms of four bytes or more can run short.
        if (c.bytes.size() < 4) continue;
        SCOPED_TRACE(c.name);
        Harness h;
        // The last argument says that more of the element is still to come. That alone turns the
        // outcome from distrusted into waiting, as the second half of the test shows with the same
        // lengths and the flag set to true.
        h.Load({c.bytes[0], c.bytes[1], c.bytes[2]}, 8, false);
        EXPECT_EQ(c.read(h), 0u);
        EXPECT_TRUE(h.Waiting());
        EXPECT_FALSE(h.Distrusted());
    }
    // The same with the element's bytes all expected here: the element is wrong.
    Harness h;
    h.Load({1, 2, 3}, 8, true);
    uint32_t v = 7;
    h.ReadUInt32BE(v);
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(h.Distrusted());
}

TEST(ValueReadersTest, HundredTwentyEightBitForms) {
    std::vector<uint8_t> bytes(16);
    // Each byte holds its own index, so the expected numbers show directly where every byte ended
    // up. The GUID form reverses the first eight bytes as one block and keeps the last eight in
    // order.
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i);
    struct Case {
        const char* name;
        void (File__Analyze::*read)(Unsigned128&);
        Unsigned128 expected;
    };
    const Case cases[] = {
        {"BE", &File__Analyze::ReadUInt128BE, Unsigned128(0x0001020304050607, 0x08090A0B0C0D0E0F)},
        {"LE", &File__Analyze::ReadUInt128LE, Unsigned128(0x0F0E0D0C0B0A0908, 0x0706050403020100)},
        {"GUID", &File__Analyze::ReadGuid, Unsigned128(0x0706050403020100, 0x08090A0B0C0D0E0F)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.Load(bytes);
        Unsigned128 v;
        (h.*c.read)(v);
        EXPECT_EQ(v.hi, c.expected.hi);
        EXPECT_EQ(v.lo, c.expected.lo);
        EXPECT_EQ(h.ElementCursor, 16u);
        // One byte short of the 16. The nonzero start value set next makes it visible that the
        // failed read really stores zero.
        h.Load(bytes, 15);
        v = Unsigned128(1, 1);
        (h.*c.read)(v);
        EXPECT_EQ(v, Unsigned128());
        EXPECT_TRUE(h.Distrusted());
    }
}

TEST(ValueReadersTest, FloatingAndFixedPoint) {
    Harness h;
    // As an IEEE double, 0x3FF8 followed by zeros has the exponent field 1023, meaning 2^0, and a
    // fraction of one half, which gives 1.5.
    h.Load({0x3F, 0xF8, 0, 0, 0, 0, 0, 0});
    double d = 0;
    h.ReadFloat64BE(d);
    EXPECT_EQ(d, 1.5);

    struct Case {
        std::vector<uint8_t> bytes;
        // How many of the 32 bits stand before the binary point, sign included. With 16,
        // 0xFFFF8000 is -32768 as a signed number, and divided by 2^16 it gives -0.5. With 0 there
        // is no sign bit left, so 0x80000000 is 2^31 / 2^32 = 0.5.
        uint8_t integerBits;
        float expected;
    };
    const Case cases[] = {
        {{0x00, 0x01, 0x80, 0x00}, 16, 1.5f},
        {{0xFF, 0xFF, 0x80, 0x00}, 16, -0.5f},   // -1 + 0.5
        {{0x80, 0x00, 0x00, 0x00}, 16, -32768.0f},
        {{0x40, 0x00, 0x00, 0x00}, 2, 1.0f},     // 2.30
        {{0xC0, 0x00, 0x00, 0x00}, 2, -1.0f},
        {{0x20, 0x00, 0x00, 0x00}, 2, 0.5f},
        {{0x80, 0x00, 0x00, 0x00}, 0, 0.5f},     // all fraction
        {{0xFF, 0xFF, 0xFF, 0xFF}, 32, -1.0f},   // all integer
    };
    for (const Case& c : cases) {
        // Without the cast the uint8_t would be printed as a character instead of a number.
        SCOPED_TRACE(static_cast<int>(c.integerBits));
        h.Load(c.bytes);
        float f = 99;
        h.ReadFixedPoint32BE(c.integerBits, f);
        EXPECT_FLOAT_EQ(f, c.expected);
        EXPECT_EQ(h.ElementCursor, 4u);
    }
    h.Load({0x00, 0x01, 0x80}, 3);
    float f = 99;
    h.ReadFixedPoint32BE(16, f);
    EXPECT_EQ(f, 0.0f);
    EXPECT_TRUE(h.Distrusted());
}

TEST(ValueReadersTest, EbmlVariableIntegers) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool isSigned;
        int64_t expected;
        uint64_t consumed;  // kAll: the element is distrusted
    };
    // The zeros before the first 1 bit give the number of extra bytes, and that 1 bit is not part
    // of the value: 0x40 0x02 is two bytes with the value 2. The signed form then subtracts
    // 2^(7n-1) - 1 for n bytes, so 0x80 is 0 - 63 = -63, 0xBF is 63 - 63 = 0 and 0xFF is 127 - 63
    // = 64.
    const Case cases[] = {
        {{0x81}, false, 1, 1},
        {{0x40, 0x02}, false, 2, 2},
        {{0x7F, 0xFF}, false, 16383, 2},  // all ones of 2 bytes is a plain value
        {{0x01, 0, 0, 0, 0, 0, 0x01, 0x02}, false, 0x0102, 8},
        {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, 0xFFFFFFFFFFFFFF, 8},
        {{0x00, 0x81}, false, 0, kAll},   // no length marker in the first byte
        {{0x20, 0x01}, false, 0, kAll},   // 3 bytes announced, 2 present
        {{}, false, 0, kAll},
        {{0x80}, true, -63, 1},
        {{0x20, 0x00, 0x00}, true, -1048575, 3},
        {{0xBF}, true, 0, 1},
        {{0x40, 0x00}, true, -8191, 2},
        {{0xFF}, true, 64, 1},            // no special form for the signed integer
        {{0x40}, true, 0, kAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Harness h;
        h.Load(c.bytes);
        // The start value differs from every expected one, so a reader that left its output alone
        // on failure would be noticed; distrusted cases must yield 0.
        int64_t value = 12345;
        if (c.isSigned) {
            h.ReadEbmlVarInt(value);
        } else {
            uint64_t u = 12345;
            h.ReadEbmlVarUInt(u);
            value = static_cast<int64_t>(u);
        }
        EXPECT_EQ(value, c.expected);
        if (c.consumed == kAll) {
            EXPECT_TRUE(h.Distrusted());
        } else {
            EXPECT_EQ(h.ElementCursor, c.consumed);
            EXPECT_FALSE(h.Distrusted());
        }
    }
}

TEST(ValueReadersTest, EbmlUnknownSizeRunsToTheEndOfTheInput) {
    Harness h;
    h.Load({0x00, 0x00, 0xFF, 0x00});
    h.TotalFileSize = 1000;
    h.BufferFileOffset = 100;
    // Set after Load, which puts the cursor back to 0. The 0xFF now stands at file offset 100 + 2
    // = 102.
    h.ElementCursor = 2;
    uint64_t size = 0;
    h.ReadEbmlVarUInt(size);
    // A single 0xFF stands for an unknown size and is answered with the distance to the end of the
    // file. It is measured from the size byte itself, not from the byte after it: 898, not 897.
    EXPECT_EQ(size, 1000u - 102u);
    EXPECT_EQ(h.ElementCursor, 3u);
    // A file size already behind the position gives 0, not a wrapped number.
    h.ElementCursor = 2;
    h.TotalFileSize = 50;
    h.ReadEbmlVarUInt(size);
    EXPECT_EQ(size, 0u);
}

TEST(ValueReadersTest, EbmlAtTheLevelEndIsWrong) {
    Harness h;
    h.Load({0x81, 0x81});
    h.BufferFileOffset = 10;
    // The end offset counts from the start of the file, not of the buffer. The first byte is at 10
    // and the second at 11, so the second read is refused although its byte is in both the element
    // and the buffer.
    h.ElementStack[0].EndOffset = 11;
    uint64_t v = 0;
    h.ReadEbmlVarUInt(v);
    EXPECT_EQ(v, 1u);
    h.ReadEbmlVarUInt(v);  // starts at offset 11, the level's end
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(h.Distrusted());
}

TEST(ValueReadersTest, SevenBitGroups) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint64_t expected;
        uint64_t consumed;  // kAll: distrusted
    };
    // The high bit of a byte says that another follows, and the low seven bits are appended: 0x81
    // 0x00 is 1 * 128 + 0 = 128. Eight bytes are the limit. There the leading 1 is shifted by
    // seven groups, giving 2^49, and a ninth byte makes the number wrong even though it is
    // complete.
    const Case cases[] = {
        {{0x05, 0xAA}, 5, 1},
        {{0x81, 0x00}, 128, 2},
        {{0xFF, 0x7F}, 16383, 2},
        {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 1ull << 49, 8},
        {{0x81, 0x80}, 0, kAll},  // cut inside the code
        {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, kAll},  // 9 bytes
        {{}, 0, kAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // The skip has to accept, refuse and consume exactly what the read does, so both run over
        // the same cases; a skip has no value to compare.
        for (bool skip : {false, true}) {
            Harness h;
            h.Load(c.bytes);
            uint64_t v = 77;
            if (skip)
                h.SkipSevenBitVarUInt();
            else
                h.ReadSevenBitVarUInt(v);
            if (!skip) {
                EXPECT_EQ(v, c.expected);
            }
            if (c.consumed == kAll) {
                EXPECT_TRUE(h.Distrusted());
            } else {
                EXPECT_EQ(h.ElementCursor, c.consumed);
            }
        }
    }
    // A number that is the last thing of its level is whole; one that would run past
    // the level's end is not.
    Harness h;
    h.Load({0x81, 0x00, 0x00});
    h.ElementStack[0].EndOffset = 2;
    uint64_t v = 0;
    h.ReadSevenBitVarUInt(v);
    EXPECT_EQ(v, 128u);
    EXPECT_FALSE(h.Distrusted());
    h.Load({0x81, 0x00});
    // The first byte announces a second one, which is present in the buffer but lies at offset 1,
    // where the level has already ended.
    h.ElementStack[0].EndOffset = 1;
    h.ReadSevenBitVarUInt(v);
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(h.Distrusted());
}

TEST(ValueReadersTest, Texts) {
    using Reader = void (File__Analyze::*)(uint64_t, WideText&);
    struct Case {
        const char* name;
        Reader read;
        std::vector<uint8_t> bytes;
        std::u16string expected;
    };
    // A byte order mark selects the order and is left out of the text; without one, ReadTextUtf16
    // takes the low byte first. Text stops at a zero, so two leading zero bytes give an empty
    // string, and so does a lone byte that is half a unit.
    const Case cases[] = {
        {"UTF-16 LE mark", &File__Analyze::ReadTextUtf16, {0xFF, 0xFE, 0x41, 0x00}, u"A"},
        {"UTF-16 BE mark", &File__Analyze::ReadTextUtf16, {0xFE, 0xFF, 0x00, 0x41, 0x04, 0x10}, u"A\u0410"},
        {"UTF-16 no mark", &File__Analyze::ReadTextUtf16, {0x41, 0x00, 0x42, 0x00}, u"AB"},
        {"UTF-16 zeros first", &File__Analyze::ReadTextUtf16, {0x00, 0x00, 0x41, 0x00}, u""},
        {"UTF-16 mark only", &File__Analyze::ReadTextUtf16, {0xFF, 0xFE}, u""},
        {"UTF-16 one byte", &File__Analyze::ReadTextUtf16, {0x41}, u""},
        {"UTF-16 BE", &File__Analyze::ReadTextUtf16BE, {0x00, 0x41, 0x00, 0xE9}, u"A\u00E9"},
        {"Latin-1", &File__Analyze::ReadTextLatin1, {0x41, 0xE9}, u"A\u00E9"},
        {"Latin-2", &File__Analyze::ReadTextLatin2, {0x41, 0xA1}, u"A\u0104"},
        {"UTF-8", &File__Analyze::ReadTextUtf8, {0x41, 0xC3, 0xA9}, u"A\u00E9"},
        {"local up to zero", &File__Analyze::ReadTextLocal, {0x61, 0x62, 0x00, 0x63}, u"ab"},
        {"empty", &File__Analyze::ReadTextUtf8, {}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.Load(c.bytes);
        // Old content shows that a reader replaces the text instead of appending to it, also when
        // the result is empty.
        WideText text(u"old");
        (h.*c.read)(c.bytes.size(), text);
        EXPECT_EQ(static_cast<const std::u16string&>(text), c.expected);
        // The cursor moves by the requested count, not by what became text: "ab" followed by a
        // zero and one more byte still consumes four bytes.
        EXPECT_EQ(h.ElementCursor, c.bytes.size());
        EXPECT_FALSE(h.Distrusted());

        // One byte more than the element has: nothing is read, the text is emptied.
        h.Load(c.bytes);
        text.assign(u"old");
        (h.*c.read)(c.bytes.size() + 1, text);
        EXPECT_TRUE(text.empty());
        EXPECT_TRUE(h.Distrusted());
    }
}

TEST(ValueReadersTest, ByteStringKeepsEveryByte) {
    Harness h;
    h.Load({'a', 0x00, 0xFF, 'b'});
    std::string s = "old";
    h.ReadByteString(4, s);
    // The explicit length keeps the zero byte, at which the string constructor would otherwise
    // stop. The literal is split because "\xFFb" would be read as one longer hex escape.
    EXPECT_EQ(s, std::string("a\0\xFF" "b", 4));
    h.Load({'a', 'b'});
    // The string still holds the four bytes of the first read, so finding it empty shows that a
    // refused read clears it.
    h.ReadByteString(~0ull, s);  // a count far past the element
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(h.Distrusted());
}

TEST(ValueReadersTest, Skips) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint64_t consumed;  // kAll: distrusted
    };
    // The length byte counts towards the even size. A length of 4 takes 1 + 4 = 5 bytes and a pad
    // byte, so 6; a length of 3 takes 4 and no pad; a length of 0 still takes 2.
    const Case cases[] = {
        {{4, 'a', 'b', 'c', 'd', 0, 9}, 6},
        {{3, 'a', 'b', 'c', 9}, 4},
        {{0, 0}, 2},
        {{4, 'a', 'b', 'c', 'd'}, kAll},  // the pad byte is missing
        {{200, 'a'}, kAll},
        {{}, kAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Harness h;
        h.Load(c.bytes);
        h.SkipPascalStringEven();
        if (c.consumed == kAll) {
            EXPECT_TRUE(h.Distrusted());
        } else {
            EXPECT_EQ(h.ElementCursor, c.consumed);
        }
    }

    Harness h;
    h.Load({'a', 'b', 'c'});
    h.SkipElementAsLocalText();
    EXPECT_EQ(h.ElementCursor, 3u);
    EXPECT_FALSE(h.Distrusted());
    h.Load({'a', 'b', 'c'});
    uint8_t first;
    // Moving the cursor by one byte is enough to make the skip refuse, although the two bytes left
    // would fit.
    h.ReadUInt8(first);
    h.SkipElementAsLocalText();  // only a whole element is text
    EXPECT_TRUE(h.Distrusted());
}

TEST(ValueReadersTest, BitReadingAdvancesTheElementByTheBytesTouched) {
    Harness h;
    h.Load({0xFF, 0xA5, 0x0F, 0x33, 0x44});
    uint8_t first;
    h.ReadUInt8(first);
    h.AttachFastBitReader();
    EXPECT_EQ(h.ElementCursor, 1u);  // the cursor waits while bits are read
    uint8_t a;
    uint16_t b;
    bool flag;
    // The bits after the first byte are 10100101 00001111, taken from the high end. Three bits are
    // 101 = 5, the next seven are 0010100 = 20 across the byte border, and the flag is the 0 that
    // follows.
    h.ReadBitsToUInt8(3, a);
    h.ReadBitsToUInt16(7, b);
    h.ReadBitFlag(flag);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 20);
    EXPECT_FALSE(flag);
    h.EndBitReading();  // 11 bits: two bytes, the rest of the second dropped
    EXPECT_EQ(h.ElementCursor, 3u);
    EXPECT_EQ(h.BitReader.BitsRemaining, 0u);
    uint16_t rest;
    h.ReadUInt16BE(rest);
    EXPECT_EQ(rest, 0x3344);

    // The reader covers only the bytes in the buffer when the element goes beyond it.
    h.Load({0x12, 0x34}, 100, false);
    h.AttachFastBitReader();
    EXPECT_EQ(h.BitReader.BitsRemaining, 16u);
    uint32_t v;
    // One bit more than the 16 present. No partial value comes back, and the element waits because
    // Load said that more of it will arrive.
    h.ReadBitsToUInt32(17, v);
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(h.Waiting());
    EXPECT_TRUE(h.GivenUp());
}

TEST(ValueReadersTest, BitReadsPastTheEndDistrustAndStayEmpty) {
    struct Case {
        const char* name;
        std::function<uint64_t(Harness&)> read;
    };
    // Each read wants at least one bit more than the element has: 9 of 8, or anything once the 8
    // bits are skipped. Start values are nonzero where there is an output, so the 0 must come from
    // the reader.
    const Case cases[] = {
        {"flag", [](Harness& h) { bool v = true; h.ReadBitFlag(v); return uint64_t{v}; }},
        {"peek flag", [](Harness& h) { bool v = true; h.PeekBitFlag(v); return uint64_t{v}; }},
        {"8 bits", [](Harness& h) { uint8_t v = 1; h.ReadBitsToUInt8(9, v); return uint64_t{v}; }},
        {"16 bits", [](Harness& h) { uint16_t v = 1; h.ReadBitsToUInt16(9, v); return uint64_t{v}; }},
        {"32 bits", [](Harness& h) { uint32_t v = 1; h.ReadBitsToUInt32(9, v); return uint64_t{v}; }},
        {"ue", [](Harness& h) { uint32_t v = 1; h.SkipBits(8); h.ReadExpGolombUnsigned(v); return uint64_t{v}; }},
        {"interleaved", [](Harness& h) { uint32_t v = 1; h.SkipBits(8); h.ReadInterleavedExpGolomb(v); return uint64_t{v}; }},
        {"expect one", [](Harness& h) { h.SkipBits(8); h.ExpectOneBit(); return uint64_t{0}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // The zero byte after the element would satisfy these reads if the reader were attached to
        // the whole buffer; the 8 remaining bits checked below show that it is not.
        h.Load({0xFF, 0x00}, 1);  // one byte of element, one more in the buffer
        h.AttachFastBitReader();
        EXPECT_EQ(h.BitReader.BitsRemaining, 8u);
        // The two flag readers take a single bit, so the element has to be drained before they can
        // run short. The other cases drain it themselves or ask for 9 bits.
        if (std::string(c.name).find("flag") != std::string::npos) h.SkipBits(8);
        EXPECT_EQ(c.read(h), 0u);
        EXPECT_TRUE(h.Distrusted());
        EXPECT_TRUE(h.GivenUp());
        bool later = true;
        h.ReadBitFlag(later);
        EXPECT_FALSE(later);
        h.EndBitReading();
        EXPECT_EQ(h.ElementCursor, 1u);  // never past the element
    }
}

TEST(ValueReadersTest, MarkerBitsAndQuietReads) {
    // A wrong marker makes the element wrong even while its bytes are still arriving.
    Harness h;
    // The byte 0x40 is 01000000, so the first bit passes as zero and the second does not. Missing
    // data would merely make the element wait, but a wrong bit is final whatever arrives later.
    h.Load({0x40}, 10, false);
    h.AttachFastBitReader();
    h.ExpectZeroBit();
    EXPECT_FALSE(h.Distrusted());
    h.ExpectZeroBit();  // the bit is 1
    EXPECT_TRUE(h.Distrusted());

    h.Load({0x00}, 10, false);
    h.AttachFastBitReader();
    h.ExpectOneBit();
    EXPECT_TRUE(h.Distrusted());

    // Peeking and skipping past the end only empty the reader.
    h.Load({0x80});
    h.AttachFastBitReader();
    bool bit = false;
    // This peek differs from PeekBitFlag, which distrusts the element at the end of the bits. Here
    // the end is reported through the reader's Overrun alone, and the caller has to look at that.
    h.PeekOneBit(bit);
    EXPECT_TRUE(bit);
    EXPECT_EQ(h.BitReader.BitsRemaining, 8u);
    h.SkipOneBit();
    // One bit and then seven use up the byte exactly, so it is the next peek that overruns, not
    // this skip.
    h.SkipBitsSmall(7);
    h.PeekOneBit(bit);
    EXPECT_FALSE(bit);
    EXPECT_TRUE(h.BitReader.Overrun);
    h.SkipBits(1000);
    EXPECT_FALSE(h.Distrusted());
    h.EndBitReading();
    EXPECT_EQ(h.ElementCursor, 1u);
}

TEST(ValueReadersTest, ExpGolombCodes) {
    struct Case {
        std::string bits;
        bool exact;  // only these bits remain
        bool isSigned;
        int64_t expected;
        bool distrusted;
        bool overrun;
    };
    const std::string zeros32(32, '0');
    // With n zeros before the 1, the value is 2^n - 1 plus the n bits after it: 00111 is 3 + 3 =
    // 6. Signed codes alternate, so 1, 2, 3, 4 become 1, -1, 2, -2. Missing suffix bits count as
    // zeros, which makes "0001" 7 with an overrun. Thirty-two zeros and an empty suffix give 2^32
    // - 1, the largest unsigned result; as a signed code it would be 2^31, which int32_t cannot
    // hold.
    const Case cases[] = {
        {"1", false, false, 0, false, false},
        {"010", false, false, 1, false, false},
        {"011", false, false, 2, false, false},
        {"00111", false, false, 6, false, false},
        {"010", false, true, 1, false, false},
        {"011", false, true, -1, false, false},
        {"00100", false, true, 2, false, false},
        {"00101", false, true, -2, false, false},
        {"0001", true, false, 7, false, true},  // the suffix bits are missing
        {"000", true, false, 7, false, true},   // no 1 bit at all
        {zeros32 + "1" + zeros32, false, false, 4294967295, false, false},
        {zeros32 + "1" + std::string(31, '0') + "1", false, false, 0, true, false},  // too big
        {zeros32 + "1" + zeros32, false, true, 0, true, false},
        {"0" + zeros32 + "1", false, false, 0, true, false},  // 33 zeros
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits + (c.isSigned ? " signed" : " unsigned"));
        Harness h;
        h.LoadBits(c.bits, c.exact);
        int64_t value;
        if (c.isSigned) {
            int32_t v = 99;
            h.ReadExpGolombSigned(v);
            value = v;
        } else {
            uint32_t v = 99;
            h.ReadExpGolombUnsigned(v);
            value = v;
        }
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(h.Distrusted(), c.distrusted);
        // For a refused code the overrun state is left open, so callers should go by the distrust
        // mark there.
        if (!c.distrusted) {
            EXPECT_EQ(h.BitReader.Overrun, c.overrun);
        }

        // The skip consumes as many bits as the read.
        if (c.distrusted) continue;
        Harness s;
        s.LoadBits(c.bits, c.exact);
        s.SkipExpGolomb();
        EXPECT_EQ(s.BitReader.BitsRemaining, h.BitReader.BitsRemaining);
    }
    // No bit at all.
    Harness h;
    // Having no bit at all distrusts the element, unlike "000" above, where the code had begun and
    // the reader merely overran.
    h.Load({});
    h.AttachFastBitReader();
    h.SkipExpGolomb();
    EXPECT_TRUE(h.Distrusted());
}

TEST(ValueReadersTest, InterleavedExpGolomb) {
    struct Case {
        std::string bits;
        bool exact;
        uint32_t expected;
        bool distrusted;
    };
    std::string big;
    // Thirty-three pairs of a 0 and a data bit, one more data bit than the 32 the value may have.
    for (int i = 0; i < 33; ++i) big += "01";
    // A 0 announces one data bit and a 1 ends the code. The data bits are appended to a leading 1
    // and 1 is subtracted: "00001" has the data bits 0 and 0, so binary 100 - 1 = 3. If the bits
    // end where the closing 1 should be, the value so far stands, and "01" gives 11 - 1 = 2.
    const Case cases[] = {
        {"1", false, 0, false},
        {"001", false, 1, false},
        {"011", false, 2, false},
        {"00001", false, 3, false},
        {"0", true, 0, true},     // a 0 without its data bit
        {"01", true, 2, false},   // the bits end right after a data bit
        {big + "1", false, 0, true},  // more than 32 bits of value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Harness h;
        h.LoadBits(c.bits, c.exact);
        uint32_t v = 99;
        h.ReadInterleavedExpGolomb(v);
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(h.Distrusted(), c.distrusted);
    }
}

TEST(ValueReadersTest, VariableLengthCodes) {
    // The second number is added to the code length reached so far, so two equal entries describe
    // different codes: the value 1 in one bit, then the value 1 in two bits. The last entry ends
    // the list, which ReadVlcBitwise gets without a size.
    static const VlcCode codes[] = {{1, 1}, {1, 1}, {0, VlcCode::kEnd}};  // 1, 01; no 00
    VlcTable table(codes, 3);
    // The table is unusable for the cases below if its lookup cannot be built, so a failure ends
    // the test here.
    ASSERT_TRUE(table.BuildLookup());
    struct Case {
        const char* bits;
        bool useTable;
        uint64_t index;
        bool distrusted;
    };
    const Case cases[] = {
        {"1011", true, 0, false},
        {"0111", true, 1, false},
        {"0011", true, 2, true},
        {"1011", false, 0, false},
        {"0111", false, 1, false},
        {"0011", false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bits) + (c.useTable ? " table" : " bitwise"));
        Harness h;
        h.LoadBits(c.bits, true);
        uint64_t index = 99;
        if (c.useTable)
            h.ReadVlc(table, index);
        else
            h.ReadVlcBitwise(codes, index);
        // When no code matches, the index is that of the end entry, 2, and not 0, which would look
        // like the first code.
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(h.Distrusted(), c.distrusted);
        if (c.distrusted) continue;
        // The skip forms consume the same code.
        const uint64_t left = h.BitReader.BitsRemaining;
        // Loading again puts all four bits back. After "1011" the skip must leave 3 of them and
        // after "0111" 2, just as the read did.
        h.LoadBits(c.bits, true);
        if (c.useTable)
            h.SkipVlc(table);
        else
            h.SkipVlcBitwise(codes);
        EXPECT_EQ(h.BitReader.BitsRemaining, left);
    }
}

TEST(ValueReadersTest, LittleEndianBitStream) {
    Harness h;
    h.Load({0xFF, 0xA5, 0x0F}, 2);
    uint8_t skip;
    h.ReadUInt8(skip);
    h.AttachBitStream();
    uint8_t a, b;
    // This stream takes bits from the low end of a byte, so 0xA5 gives 5 first and then 0xA; the
    // reader used in the tests above would give them the other way round.
    h.ReadBitStreamToUInt8(4, a);  // low bits first
    h.ReadBitStreamToUInt8(4, b);
    EXPECT_EQ(a, 0x5);
    EXPECT_EQ(b, 0xA);
    h.DetachBitStream();
    EXPECT_EQ(h.ElementCursor, 2u);

    // Past the element's end (the buffer still has a byte): distrust, and 0 from then on.
    h.Load({0xFF, 0xA5, 0x0F}, 2);
    h.AttachBitStream();
    h.ReadBitStreamToUInt8(8, a);
    EXPECT_EQ(a, 0xFF);
    // Eight bits of the element are left and twelve are asked for. The third byte could supply
    // them but belongs to what follows the element.
    h.ReadBitStreamToUInt8(12, a);
    EXPECT_EQ(a, 0);
    EXPECT_TRUE(h.Distrusted());
    // Even one bit, which the eight unread ones could have covered, is refused after the failure,
    // and detaching leaves the cursor at the element's end rather than beyond it.
    h.ReadBitStreamToUInt8(1, a);
    EXPECT_EQ(a, 0);
    h.DetachBitStream();
    EXPECT_EQ(h.ElementCursor, 2u);
}

}  // namespace
