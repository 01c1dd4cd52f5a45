#include "util/bit_stream.h"

namespace WoxLib {

namespace {

constexpr uint64_t LowMask(uint64_t bits) {
    return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
}

// Start of the last step when a skip of n bits is made of 32-bit steps and a
// final shorter one: what the "previous offset" of either reader reports.
constexpr uint64_t LastStepStart(uint64_t n) {
    uint64_t last = n % 32 == 0 ? 32 : n % 32;
    return n - last;
}

// Sizes beyond this would overflow the bit counts.
constexpr size_t kMaxBigEndianBytes = size_t{1} << 60;

}  // namespace

// --- most significant bit first ---

void BitStream::SetBuffer(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr) size = 0;
    if (size > kMaxBigEndianBytes) size = kMaxBigEndianBytes;
    // The same buffer again continues where the reader stands; a smaller size
    // for it must be honoured, or reads would run past its new end.
    if (bytes == attached_ && uint64_t{size} * 8 >= bits_at_attach_) return;
    attached_ = bytes;
    next_byte_ = bytes;
    current_byte_ = 0;
    current_bits_ = 0;
    unloaded_bits_ = bits_at_attach_ = bits_before_last_ = uint64_t{size} * 8;
    underrun_ = size == 0;
}

uint64_t BitStream::Take(uint64_t k) {
    if (k <= current_bits_) {
        current_bits_ -= k;
        return (current_byte_ >> current_bits_) & LowMask(k);
    }
    uint64_t value = current_byte_ & LowMask(current_bits_);
    k -= current_bits_;
    current_bits_ = 0;
    if (k > 32) {
        // Only skips come here; whole bytes are passed without being read.
        uint64_t whole = k / 8;
        next_byte_ += whole;
        unloaded_bits_ -= whole * 8;
        k %= 8;
    }
    while (k >= 8) {
        value = (value << 8) | *next_byte_++;
        unloaded_bits_ -= 8;
        k -= 8;
    }
    if (k > 0) {
        current_byte_ = *next_byte_++;
        unloaded_bits_ -= 8;
        current_bits_ = 8 - k;
        value = (value << k) | (current_byte_ >> current_bits_);
    }
    return value;
}

uint32_t BitStream::ReadBits(uint32_t n) {
    if (n == 0 || n > 32) return 0;
    uint64_t available = current_bits_ + unloaded_bits_;
    if (available < n) {
        underrun_ = true;
        current_bits_ = 0;
        unloaded_bits_ = 0;
        return 0;
    }
    bits_before_last_ = available;
    return static_cast<uint32_t>(Take(n));
}

void BitStream::SkipBits(uint64_t n) {
    if (n == 0) return;
    uint64_t available = current_bits_ + unloaded_bits_;
    if (available < n) {
        underrun_ = true;
        current_bits_ = 0;
        unloaded_bits_ = 0;
        return;
    }
    bits_before_last_ = available - LastStepStart(n);
    Take(n);
}

uint64_t BitStream::CountRemainingBits() const { return current_bits_ + unloaded_bits_; }

void BitStream::SkipToByteBoundary() {
    if (current_bits_ > 0) ReadBits(static_cast<uint32_t>(current_bits_));
}

uint64_t BitStream::GetByteOffset() const {
    return underrun_ ? 0 : (bits_at_attach_ - unloaded_bits_) / 8;
}

uint64_t BitStream::GetSubByteBits() const { return underrun_ ? 0 : current_bits_; }

uint64_t BitStream::GetPreviousByteOffset() const {
    return underrun_ ? 0 : (bits_at_attach_ - bits_before_last_) / 8;
}

// --- least significant bit first ---

void BitStream_LE::SetBuffer(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr) size = 0;
    if (size > kMaxBytes) size = kMaxBytes;
    start_ = current_ = previous_ = bytes;
    byte_index_ = 0;
    bit_index_ = 0;
    size_ = static_cast<uint32_t>(size);
}

uint32_t BitStream_LE::ReadBits(uint32_t n) {
    if (n > 32) return 0;
    previous_ = current_;
    uint64_t t = uint64_t{bit_index_} + n;
    if (uint64_t{byte_index_} * 8 + t > uint64_t{size_} * 8) {
        SetBuffer(nullptr, 0);
        return kPastEnd;
    }
    // Only the bytes that hold the field are touched: at most five.
    uint64_t value = 0;
    uint64_t bytes = (t + 7) / 8;
    for (uint64_t i = 0; i < bytes; ++i) value |= uint64_t{current_[i]} << (8 * i);
    value = (value >> bit_index_) & LowMask(n);
    current_ += t / 8;
    byte_index_ += static_cast<uint32_t>(t / 8);
    bit_index_ = static_cast<uint32_t>(t % 8);
    return static_cast<uint32_t>(value);
}

void BitStream_LE::SkipBits(uint64_t n) {
    if (n <= 32) {
        ReadBits(static_cast<uint32_t>(n));
        return;
    }
    if (n > CountRemainingBits()) {
        SetBuffer(nullptr, 0);
        return;
    }
    uint64_t from = uint64_t{byte_index_} * 8 + bit_index_;
    previous_ = start_ + (from + LastStepStart(n)) / 8;
    uint64_t to = from + n;
    byte_index_ = static_cast<uint32_t>(to / 8);
    bit_index_ = static_cast<uint32_t>(to % 8);
    current_ = start_ + byte_index_;
}

uint64_t BitStream_LE::CountRemainingBits() const {
    return (uint64_t{size_} - byte_index_) * 8 - bit_index_;
}

uint64_t BitStream_LE::GetByteOffset() const { return static_cast<uint64_t>(current_ - start_); }

uint64_t BitStream_LE::GetSubByteBits() const { return bit_index_; }

uint64_t BitStream_LE::GetPreviousByteOffset() const {
    return static_cast<uint64_t>(previous_ - start_);
}

}  // namespace WoxLib
