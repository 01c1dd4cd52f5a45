// Bit readers over a byte buffer they do not own: BitStream reads most
// significant bit first, BitStream_LE least significant bit first. Neither reads
// outside the attached buffer, whatever counts it is asked for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace WoxLib {

class BitStream {
public:
    BitStream() = default;
    virtual ~BitStream() = default;
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    // Attaches a buffer. Attaching the buffer already attached keeps the
    // reader as it is (position and size), unless the new size is smaller:
    // then the reader starts over so that it never reads beyond it.
    virtual void SetBuffer(const uint8_t* bytes, size_t size);

    // n from 1 to 32 bits; 0 for n outside that range (nothing changes). When
    // fewer than n bits remain the reader is emptied, the underrun is noted and
    // the answer is 0, as for every later read.
    virtual uint32_t ReadBits(uint32_t n);
    // Any count; more than remains empties the reader as ReadBits does.
    virtual void SkipBits(uint64_t n);
    virtual uint64_t CountRemainingBits() const;
    // Drops the unread bits of the current byte.
    virtual void SkipToByteBoundary();
    // Bytes loaded so far, a partly read byte included; 0 after an underrun.
    virtual uint64_t GetByteOffset() const;
    // Bits still unread in the current byte; 0 after an underrun.
    virtual uint64_t GetSubByteBits() const;
    // The byte offset at the start of the last read or skip; 0 after an underrun.
    virtual uint64_t GetPreviousByteOffset() const;

    // True after a read or skip asked for more bits than remained, and while no
    // buffer is attached.
    bool HasUnderrun() const { return underrun_; }

private:
    // Takes k bits (k <= what remains) from the top of the unread bits; the
    // value is returned for k up to 32, and is meaningless for larger k.
    uint64_t Take(uint64_t k);

    const uint8_t* attached_ = nullptr;
    const uint8_t* next_byte_ = nullptr;
    uint64_t unloaded_bits_ = 0;
    uint64_t bits_at_attach_ = 0;
    uint64_t bits_before_last_ = 0;
    uint64_t current_byte_ = 0;
    uint64_t current_bits_ = 0;
    bool underrun_ = true;
};

// Reads least significant bit first: the first field of a byte is in its low
// bits. Running past the end answers 4294967295 once and detaches the reader.
class BitStream_LE : public BitStream {
public:
    // Buffers are limited to 2^31 - 1 bytes; a larger size is cut to that.
    static constexpr size_t kMaxBytes = 0x7FFFFFFF;

    BitStream_LE() = default;

    void SetBuffer(const uint8_t* bytes, size_t size) override;
    // n up to 32; 0 for n above 32 (nothing changes).
    uint32_t ReadBits(uint32_t n) override;
    void SkipBits(uint64_t n) override;
    uint64_t CountRemainingBits() const override;
    // Does nothing: the reader keeps its bit index.
    void SkipToByteBoundary() override {}
    // Whole bytes passed.
    uint64_t GetByteOffset() const override;
    // Bits already consumed of the current byte.
    uint64_t GetSubByteBits() const override;
    // Whole bytes passed when the last read began.
    uint64_t GetPreviousByteOffset() const override;

    static constexpr uint32_t kPastEnd = 0xFFFFFFFF;

private:
    uint32_t byte_index_ = 0;
    uint32_t bit_index_ = 0;
    const uint8_t* start_ = nullptr;
    const uint8_t* current_ = nullptr;
    const uint8_t* previous_ = nullptr;
    uint32_t size_ = 0;
};

}  // namespace WoxLib
