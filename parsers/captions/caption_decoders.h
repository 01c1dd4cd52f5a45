// The caption decoders a carrier owns (cc_data, SCTE 20, caption distribution packets): fixed
// slots created on first use, 0 the CEA-608 decoder of field 1, 1 that of field 2, 2 the
// CEA-708 decoder. The carrier reports the decoders' Text streams as its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "framework/file_analyze.h"

namespace LumoraLib {

// Bounded reads over a carrier's buffer: a read past the end gives 0 and sets Overrun.
struct CaptionByteReader {
    const uint8_t* Data = nullptr;
    uint64_t Size = 0;
    uint64_t Position = 0;
    bool Overrun = false;

    CaptionByteReader(const uint8_t* data, uint64_t size) : Data(data), Size(data != nullptr ? size : 0) {}
    uint64_t Left() const { return Size - Position; }
    uint8_t U8() {
        if (Position >= Size) {
            Overrun = true;
            return 0;
        }
        return Data[Position++];
    }
    uint8_t Peek() const { return Position < Size ? Data[Position] : 0; }
    // Skips up to count bytes; fewer left sets Overrun and stops at the end.
    void Skip(uint64_t count) {
        if (count > Left()) {
            Position = Size;
            Overrun = true;
            return;
        }
        Position += count;
    }
};

class CaptionDecoders {
public:
    static constexpr size_t kSlots = 3;
    static constexpr size_t kCea708Slot = 2;

    // The slot of a cc_type (0 and 1: CEA-608 fields, 2 and 3: DTVCC).
    static size_t SlotOfType(uint8_t ccType) { return ccType == 3 ? kCea708Slot : ccType; }

    File__Analyze* Decoder(size_t slot) const { return slot < kSlots ? Slots[slot].get() : nullptr; }

    // Hands one pair to the decoder of its cc_type, creating and starting it on first use.
    // The owner's element cursor must point at the pair, so that the decoder's offsets are
    // those of the pair in the file. With syncBeforeStart, a packet start (cc_type 3) is
    // preceded by an empty feed at the synchronisation point. Returns false when the
    // decoder is finished and the pair was passed over.
    bool FeedPair(File__Analyze& owner, uint8_t ccType, const uint8_t pair[2], double aspectRatio,
                  bool syncBeforeStart);

    // Whether the slot was already counted as filled (for carriers that count them).
    std::array<bool, kSlots> CountedAsFilled{};

    // The owner's Text streams are rebuilt from the decoders: at an update from those
    // filled with streams, at the finish from every accepted one (finished first). Each
    // copied stream gets the muxing modes (filled by name in order, null entries skipped)
    // and the decoder's "ID".
    void RefreshStreams(File__Analyze& owner, const char16_t* muxingMode1, const char16_t* muxingMode2);
    void FinalizeStreams(File__Analyze& owner, const char16_t* muxingMode1, const char16_t* muxingMode2);
    // After a jump in the input.
    void DropSyncAfterSeek();

private:
    std::array<std::unique_ptr<File__Analyze>, kSlots> Slots;

    static void RemoveTextStreams(File__Analyze& owner);
    void CopyStreams(File__Analyze& owner, File__Analyze& decoder, const char16_t* muxingMode1,
                     const char16_t* muxingMode2);
};

}  // namespace LumoraLib
