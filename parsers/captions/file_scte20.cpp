/*
 * Unpacks caption entries from a bit-packed payload and hands their byte pairs to the shared
 * caption decoders. Each entry read has its two data bytes bit-reversed and its field number
 * mapped by SlotOfField to decoder slot 0 or 1, using the picture state held in the parser. That
 * state must therefore describe the current picture before ParseBufferChunk runs. The first pair
 * the decoders take accepts the stream.
 */
#include "parsers/captions/file_scte20.h"

#include <algorithm>

namespace LumoraLib {

File_Scte20::File_Scte20() {
    ParserLabel = u"SCTE 20";
    StreamIdPath.ParserIds[0] = 0xF5;
    WantsFeederTiming = true;
}

File_Scte20::~File_Scte20() = default;

File__Analyze* CreateFileScte20() { return new File_Scte20(); }

// Mirrors the bit order: 0x29 (00101001) becomes 0x94 (10010100).
uint8_t File_Scte20::ReverseBits(uint8_t value) {
    uint8_t result = 0;
    for (int k = 0; k < 8; ++k) {
        result = static_cast<uint8_t>(result << 1 | (value & 1));
        value >>= 1;
    }
    return result;
}

// Returns -1 when the entry has no usable slot. For picture_structure 3, field 1 goes to slot 0 if
// top_field_first is set and to slot 1 if not; field 2 goes to the other one.
int File_Scte20::SlotOfField(uint8_t fieldNumber) const {
    if (fieldNumber == 0 || picture_structure == 0 || picture_structure == 255) return -1;
    if (progressive_sequence) return 0;
    if (picture_structure == 3) {
        const bool second = fieldNumber == 2;
        return second == top_field_first ? 1 : 0;
    }
    return picture_structure == 1 ? 0 : 1;
}

void File_Scte20::ResetAfterSeek() { Decoders.DropSyncAfterSeek(); }

void File_Scte20::ParseBufferChunk() {
    const uint64_t start = BufferCursor + ElementCursor;
    const uint64_t inBuffer = start < BufferLength ? BufferLength - start : 0;
    const uint64_t size = std::min(ElementLength > ElementCursor ? ElementLength - ElementCursor : 0, inBuffer);
    // Kept because the cursor jumps to the end at once, which leaves the element consumed on the
    // early returns too.
    const uint64_t cursorAtStart = ElementCursor;
    const uint8_t* data = BufferData != nullptr ? BufferData + start : nullptr;
    ElementCursor = ElementLength;  // what follows the captions is not read
    if (data == nullptr || size == 0) return;

    // 7 reserved bits and vbi_data_flag, then cc_count (5 bits) and cc_count entries of 26
    // bits: cc_priority (2), field_number (2), line_offset (5), cc_data_1, cc_data_2 (8 each),
    // marker_bit.
    FastBitReader bits;
    bits.Attach(data, size);
    bits.SkipBits(7);
    if (bits.ReadUpTo8Bits(1) == 0) return;
    const uint8_t ccCount = bits.ReadUpTo8Bits(5);
    for (uint8_t k = 0; k < ccCount; ++k) {
        // Stops at a cut entry whatever ccCount says: 5 bytes hold 40 bits, so after the 13
        // leading bits and one entry, 1 bit is left.
        if (bits.BitsRemaining < 26) break;
        bits.SkipBits(2);
        const uint8_t fieldNumber = bits.ReadUpTo8Bits(2);
        bits.SkipBits(5);
        const uint8_t first = bits.ReadUpTo8Bits(8);
        const uint8_t second = bits.ReadUpTo8Bits(8);
        const uint8_t pair[2] = {ReverseBits(first), ReverseBits(second)};
        bits.SkipBits(1);
        const int slot = SlotOfField(fieldNumber);
        // The entry's 26 bits are already consumed here, so skipping it leaves the reader at the
        // start of the next.
        if (slot < 0) continue;
        ElementCursor = cursorAtStart + bits.BytesConsumed();
        const bool fed = Decoders.FeedPair(*this, static_cast<uint8_t>(slot), pair, 0, false);
        if (fed && !StatusBits[IsAccepted]) MarkAccepted();
    }
    ElementCursor = ElementLength;
}

void File_Scte20::RefreshStreamFields() { Decoders.RefreshStreams(*this, u"SCTE 20", nullptr); }

void File_Scte20::FinalizeStreamFields() { Decoders.FinalizeStreams(*this, u"SCTE 20", nullptr); }

}  // namespace LumoraLib
