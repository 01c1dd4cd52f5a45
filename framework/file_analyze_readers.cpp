// File__Analyze: element value readers, bit readers and variable-length codes.
#include <algorithm>
#include <bit>
#include <cstring>

#include "framework/file_analyze.h"
#include "util/byte_decoders.h"
#include "util/unsigned128.h"

namespace LumoraLib {

namespace {

uint64_t BigEndian(const uint8_t* p, uint64_t count) {
    // Eight bytes (each half of a 16-byte key, read for every element of some containers)
    // in one load.
    if (count == 8 && std::endian::native == std::endian::little) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return __builtin_bswap64(word);
    }
    uint64_t value = 0;
    for (uint64_t i = 0; i < count; ++i) value = (value << 8) | p[i];
    return value;
}

uint64_t LittleEndian(const uint8_t* p, uint64_t count) {
    uint64_t value = 0;
    for (uint64_t i = count; i > 0; --i) value = (value << 8) | p[i - 1];
    return value;
}

}  // namespace

// ---- Attaching and detaching the bit readers ----

uint64_t File__Analyze::ElementBytesInBuffer() const {
    if (!BufferData || BufferCursor > BufferLength || ElementCursor > ElementLength) return 0;
    const uint64_t end = std::min(ElementLength, BufferLength - BufferCursor);
    return end > ElementCursor ? end - ElementCursor : 0;
}

void File__Analyze::AttachFastBitReader() {
    if (ElementCursor > ElementLength) return;
    const uint64_t count = ElementBytesInBuffer();
    BitReader.Attach(count ? BufferData + BufferCursor + ElementCursor : nullptr, count);
}

void File__Analyze::EndBitReading() {
    if (BitReader.BitsAtAttach) {
        const uint64_t consumed = BitReader.BytesConsumed();
        const uint64_t left = ElementCursor <= ElementLength ? ElementLength - ElementCursor : 0;
        ElementCursor += std::min(consumed, left);
    }
    BitReader.Detach();
}

void File__Analyze::AttachBitStream() {
    if (ElementCursor > ElementLength) return;
    const uint64_t count = ElementBytesInBuffer();
    BitStreamLE.SetBuffer(count ? BufferData + BufferCursor + ElementCursor : nullptr,
                          static_cast<size_t>(count));
}

void File__Analyze::DetachBitStream() {
    BitStreamLE.SkipToByteBoundary();
    const uint64_t consumed = BitStreamLE.GetByteOffset();
    const uint64_t left = ElementCursor <= ElementLength ? ElementLength - ElementCursor : 0;
    ElementCursor += std::min(consumed, left);
    BitStreamLE.SetBuffer(nullptr, 0);
}

// ---- Byte readers ----

uint64_t File__Analyze::ReadBigEndian(uint64_t count, bool consume) {
    const uint8_t* p = consume ? TakeElementBytes(count) : ElementBytes(count);
    if (!p) {
        if (!consume) DistrustElement();
        return 0;
    }
    return BigEndian(p, count);
}

void File__Analyze::ReadUInt16LE(uint16_t& out) {
    const uint8_t* p = TakeElementBytes(2);
    out = p ? static_cast<uint16_t>(LittleEndian(p, 2)) : 0;
}

void File__Analyze::ReadUInt24LE(uint32_t& out) {
    const uint8_t* p = TakeElementBytes(3);
    out = p ? static_cast<uint32_t>(LittleEndian(p, 3)) : 0;
}

void File__Analyze::ReadUInt32LE(uint32_t& out) {
    const uint8_t* p = TakeElementBytes(4);
    out = p ? static_cast<uint32_t>(LittleEndian(p, 4)) : 0;
}

void File__Analyze::ReadUInt40BE(uint64_t& out) { out = ReadBigEndian(5, true); }
void File__Analyze::ReadUInt48BE(uint64_t& out) { out = ReadBigEndian(6, true); }
void File__Analyze::ReadUInt56BE(uint64_t& out) { out = ReadBigEndian(7, true); }
void File__Analyze::ReadUInt64BE(uint64_t& out) { out = ReadBigEndian(8, true); }

void File__Analyze::ReadUInt64LE(uint64_t& out) {
    const uint8_t* p = TakeElementBytes(8);
    out = p ? LittleEndian(p, 8) : 0;
}

void File__Analyze::PeekUInt40BE(uint64_t& out) { out = ReadBigEndian(5, false); }
void File__Analyze::PeekUInt48BE(uint64_t& out) { out = ReadBigEndian(6, false); }
void File__Analyze::PeekUInt56BE(uint64_t& out) { out = ReadBigEndian(7, false); }
void File__Analyze::PeekUInt64BE(uint64_t& out) { out = ReadBigEndian(8, false); }

void File__Analyze::ReadUInt128BE(WoxLib::Unsigned128& out) {
    const uint8_t* p = TakeElementBytes(16);
    out = p ? WoxLib::Unsigned128(BigEndian(p, 8), BigEndian(p + 8, 8)) : WoxLib::Unsigned128();
}

void File__Analyze::ReadUInt128LE(WoxLib::Unsigned128& out) {
    const uint8_t* p = TakeElementBytes(16);
    out = p ? WoxLib::Unsigned128(LittleEndian(p + 8, 8), LittleEndian(p, 8)) : WoxLib::Unsigned128();
}

void File__Analyze::ReadGuid(WoxLib::Unsigned128& out) {
    const uint8_t* p = TakeElementBytes(16);
    out = p ? WoxLib::Unsigned128(LittleEndian(p, 8), BigEndian(p + 8, 8)) : WoxLib::Unsigned128();
}

void File__Analyze::ReadFloat64BE(double& out) {
    const uint8_t* p = TakeElementBytes(8);
    out = p ? WoxLib::DecodeFloat64BE(p) : 0.0;
}

void File__Analyze::ReadFixedPoint32BE(uint8_t integerBits, float& out) {
    const uint8_t* p = TakeElementBytes(4);
    if (!p) {
        out = 0;
        return;
    }
    const uint32_t k = std::min<uint32_t>(integerBits, 32);
    const uint64_t raw = BigEndian(p, 4);
    const uint32_t fractionBits = 32 - k;
    const uint64_t fraction = raw & ((static_cast<uint64_t>(1) << fractionBits) - 1);
    const uint64_t integer = raw >> fractionBits;
    double value = static_cast<double>(fraction) / static_cast<double>(static_cast<uint64_t>(1) << fractionBits);
    if (k) {
        // Two's complement over k bits.
        const uint64_t half = static_cast<uint64_t>(1) << (k - 1);
        value += integer < half ? static_cast<double>(integer)
                                : static_cast<double>(integer) - static_cast<double>(half) * 2.0;
    }
    out = static_cast<float>(value);
}

// ---- Variable-length integers ----

bool File__Analyze::ReadPositionBeforeLevelEnd() const {
    const uint64_t position = BufferFileOffset + BufferCursor + ElementCursor;
    return position < ElementStack[ElementDepth].EndOffset;
}

void File__Analyze::ReadEbmlVarUInt(uint64_t& out) {
    out = 0;
    const uint8_t* first = ElementBytes(1);
    if (!first) {
        DistrustElement();
        return;
    }
    if (*first == 0xFF) {
        // The size is not given: the element runs to the end of the input.
        const uint64_t position = BufferFileOffset + BufferCursor + ElementCursor;
        out = TotalFileSize >= position ? TotalFileSize - position : 0;
        ++ElementCursor;
        return;
    }
    if (*first == 0 || !ReadPositionBeforeLevelEnd()) {
        DistrustElement();
        return;
    }
    const uint64_t length = static_cast<uint64_t>(std::countl_zero(*first)) + 1;
    const uint8_t* p = TakeElementBytes(length);
    if (!p) return;
    out = BigEndian(p, length) & ((static_cast<uint64_t>(1) << (7 * length)) - 1);
}

void File__Analyze::ReadEbmlVarInt(int64_t& out) {
    out = 0;
    const uint8_t* first = ElementBytes(1);
    if (!first || *first == 0 || !ReadPositionBeforeLevelEnd()) {
        DistrustElement();
        return;
    }
    const uint64_t length = static_cast<uint64_t>(std::countl_zero(*first)) + 1;
    const uint8_t* p = TakeElementBytes(length);
    if (!p) return;
    const uint64_t value = BigEndian(p, length) & ((static_cast<uint64_t>(1) << (7 * length)) - 1);
    const uint64_t bias = (static_cast<uint64_t>(1) << (7 * length - 1)) - 1;
    out = static_cast<int64_t>(value) - static_cast<int64_t>(bias);
}

bool File__Analyze::SkipSevenBitGroups(uint64_t* value) {
    if (value) *value = 0;
    const uint64_t available = ElementBytesInBuffer();
    const uint8_t* p = available ? BufferData + BufferCursor + ElementCursor : nullptr;
    uint64_t result = 0;
    uint64_t count = 0;
    bool more = true;
    while (more) {
        // A code cut by the end of the data, or longer than 8 bytes, is not a number.
        if (count >= available || count >= 8) {
            DistrustElement();
            return false;
        }
        const uint8_t byte = p[count++];
        result = (result << 7) | (byte & 0x7F);
        more = (byte & 0x80) != 0;
    }
    // The last byte read must lie inside the current level.
    const uint64_t end = BufferFileOffset + BufferCursor + ElementCursor + count;
    if (end > ElementStack[ElementDepth].EndOffset) {
        DistrustElement();
        return false;
    }
    ElementCursor += count;
    if (value) *value = result;
    return true;
}

void File__Analyze::ReadSevenBitVarUInt(uint64_t& out) { SkipSevenBitGroups(&out); }

void File__Analyze::SkipSevenBitVarUInt() { SkipSevenBitGroups(nullptr); }

// ---- Texts ----

namespace {

const char* AsChars(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

}  // namespace

// Empties the text and takes the bytes; null when there is nothing to decode (a
// count of 0, or the bytes are missing and the element was distrusted).
template <class Text>
bool File__Analyze::TakeText(uint64_t count, Text& out, const uint8_t*& bytes) {
    out.clear();
    bytes = nullptr;
    if (count == 0) return false;
    bytes = TakeElementBytes(count);
    return bytes != nullptr;
}

void File__Analyze::ReadTextLocal(uint64_t count, WoxLib::WideText& out) {
    const uint8_t* p;
    if (TakeText(count, out, p)) out.AssignLocalCounted(AsChars(p), count);
}

void File__Analyze::ReadTextLatin1(uint64_t count, WoxLib::WideText& out) {
    const uint8_t* p;
    if (TakeText(count, out, p)) out.AssignLatin1Counted(AsChars(p), count);
}

void File__Analyze::ReadTextLatin2(uint64_t count, WoxLib::WideText& out) {
    const uint8_t* p;
    if (TakeText(count, out, p)) out.AssignLatin2Counted(AsChars(p), count);
}

void File__Analyze::ReadTextUtf8(uint64_t count, WoxLib::WideText& out) {
    const uint8_t* p;
    if (TakeText(count, out, p)) out.AssignUtf8Counted(AsChars(p), count);
}

void File__Analyze::ReadTextUtf16BE(uint64_t count, WoxLib::WideText& out) {
    const uint8_t* p;
    if (TakeText(count, out, p)) out.AssignUtf16BE(p, count);
}

void File__Analyze::ReadTextUtf16(uint64_t count, WoxLib::WideText& out) {
    const uint8_t* p;
    // A single byte holds no character: the bytes are consumed, the text stays empty.
    if (!TakeText(count, out, p) || count < 2) return;
    if (p[0] == 0xFF && p[1] == 0xFE)
        out.AssignUtf16LE(p + 2, count - 2);
    else if (p[0] == 0xFE && p[1] == 0xFF)
        out.AssignUtf16BE(p + 2, count - 2);
    else if (p[0] != 0 || p[1] != 0)
        out.AssignUtf16LE(p, count);
}

void File__Analyze::ReadByteString(uint64_t count, std::string& out) {
    const uint8_t* p;
    if (TakeText(count, out, p)) out.assign(AsChars(p), count);
}

// ---- Skips ----

void File__Analyze::SkipElementAsLocalText() {
    if (ElementCursor != 0) {
        DistrustElement();
        return;
    }
    ElementCursor = ElementLength;
}

void File__Analyze::SkipPascalStringEven() {
    const uint8_t* p = ElementBytes(1);
    if (!p) {
        DistrustElement();
        return;
    }
    const uint64_t length = p[0];
    const uint64_t total = 1 + length + (length % 2 == 0 ? 1 : 0);
    if (ElementCursor > ElementLength || total > ElementLength - ElementCursor) {
        DistrustElement();
        return;
    }
    ElementCursor += total;
}

// ---- Bit readers ----

void File__Analyze::PeekBitFlag(bool& out) {
    if (BitReader.BitsRemaining == 0) {
        out = false;
        DistrustElement();
        return;
    }
    out = BitReader.PeekUpTo8Bits(1) != 0;
}

void File__Analyze::ReadBitsToUInt16(uint8_t count, uint16_t& out) {
    if (BitReader.BitsRemaining < count) {
        out = 0;
        DistrustElement();
        return;
    }
    out = BitReader.ReadUpTo16Bits(count);
}

void File__Analyze::ReadBitsToUInt32(uint8_t count, uint32_t& out) {
    if (BitReader.BitsRemaining < count) {
        out = 0;
        DistrustElement();
        return;
    }
    out = BitReader.ReadUpTo32Bits(count);
}

void File__Analyze::ExpectZeroBit() {
    if (BitReader.BitsRemaining == 0) {
        DistrustElement();
        return;
    }
    if (BitReader.ReadUpTo8Bits(1) != 0) DistrustCompleteElement();
}

void File__Analyze::ExpectOneBit() {
    if (BitReader.BitsRemaining == 0) {
        DistrustElement();
        return;
    }
    if (BitReader.ReadUpTo8Bits(1) == 0) DistrustCompleteElement();
}

// Reads the leading zeros and the 1 bit of an Exp-Golomb code and gives their count.
// False (the element distrusted) with no bit at the start or more than 32 zeros. When
// the bits run out among the zeros, the count is the zeros read.
static bool CountExpGolombZeros(FastBitReader& reader, uint32_t& zeros) {
    zeros = 0;
    if (reader.BitsRemaining >= 32) {
        const uint32_t look = reader.PeekUpTo32Bits(32);
        if (look) {
            zeros = static_cast<uint32_t>(std::countl_zero(look));
            reader.SkipBits(zeros + 1);
            return true;
        }
    }
    while (reader.BitsRemaining) {
        if (reader.ReadUpTo8Bits(1)) return true;
        if (++zeros > 32) return false;
    }
    return true;
}

bool File__Analyze::ReadExpGolombCode(uint64_t& code) {
    code = 0;
    uint32_t zeros = 0;
    if (BitReader.BitsRemaining == 0 || !CountExpGolombZeros(BitReader, zeros)) {
        DistrustElement();
        return false;
    }
    // Missing bits leave the reader's Overrun set and read as 0.
    const uint64_t bits = BitReader.ReadUpTo32Bits(zeros);
    code = (static_cast<uint64_t>(1) << zeros) - 1 + bits;
    return true;
}

void File__Analyze::ReadExpGolombUnsigned(uint32_t& out) {
    out = 0;
    uint64_t code;
    if (!ReadExpGolombCode(code)) return;
    if (code > 0xFFFFFFFFu) {
        // 32 zeros followed by non-zero bits: the value does not fit.
        DistrustElement();
        return;
    }
    out = static_cast<uint32_t>(code);
}

void File__Analyze::ReadExpGolombSigned(int32_t& out) {
    out = 0;
    uint64_t code;
    if (!ReadExpGolombCode(code)) return;
    if (code >= 0xFFFFFFFFu) {
        DistrustElement();
        return;
    }
    const int64_t magnitude = static_cast<int64_t>((code + 1) / 2);
    out = static_cast<int32_t>(code % 2 ? magnitude : -magnitude);
}

void File__Analyze::SkipExpGolomb() {
    uint32_t zeros = 0;
    if (BitReader.BitsRemaining == 0 || !CountExpGolombZeros(BitReader, zeros)) {
        DistrustElement();
        return;
    }
    BitReader.SkipBits(zeros);
}

void File__Analyze::ReadInterleavedExpGolomb(uint32_t& out) {
    out = 0;
    if (BitReader.BitsRemaining == 0) {
        DistrustElement();
        return;
    }
    uint64_t value = 1;
    while (BitReader.BitsRemaining) {
        if (BitReader.ReadUpTo8Bits(1)) break;
        if (BitReader.BitsRemaining == 0) {
            DistrustElement();
            return;
        }
        value = (value << 1) | BitReader.ReadUpTo8Bits(1);
        if (value > 0x100000000u) {
            // The result would not fit 32 bits.
            DistrustElement();
            return;
        }
    }
    out = static_cast<uint32_t>(value - 1);
}

void File__Analyze::PeekOneBit(bool& out) { out = BitReader.PeekBit() != 0; }

// ---- Variable-length codes ----

void File__Analyze::ReadVlc(const VlcTable& table, uint64_t& index) {
    if (!table.Decode(BitReader, index)) DistrustElement();
}

void File__Analyze::SkipVlc(const VlcTable& table) {
    uint64_t index;
    if (!table.Decode(BitReader, index)) DistrustElement();
}

void File__Analyze::ReadVlcBitwise(const VlcCode* codes, uint64_t& index) {
    if (!VlcDecodeBitwise(BitReader, codes, index)) DistrustElement();
}

void File__Analyze::SkipVlcBitwise(const VlcCode* codes) {
    uint64_t index;
    if (!VlcDecodeBitwise(BitReader, codes, index)) DistrustElement();
}

// ---- Reader on BitStreamLE ----

void File__Analyze::ReadBitStreamToUInt8(uint8_t count, uint8_t& out) {
    out = 0;
    // A given-up element (cursor at its end) reads nothing more, even while the
    // little-endian reader still holds bits.
    if (ElementCursor >= ElementLength || BitStreamLE.CountRemainingBits() < count) {
        DistrustElement();
        return;
    }
    out = static_cast<uint8_t>(BitStreamLE.ReadBits(count));
}

}  // namespace LumoraLib
