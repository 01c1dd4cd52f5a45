/*
 * Reads one cc_data() per buffer and feeds its valid pairs in order to Decoders. Carriage picks
 * the byte layout, so it has to be set before the first buffer is parsed. The parser is accepted
 * on the first pair that FeedPair takes, not on the header bytes.
 */
#include "parsers/captions/file_dtvcc_transport.h"

#include <algorithm>

namespace LumoraLib {

File_DtvccTransport::File_DtvccTransport() {
    ParserLabel = u"DTVCC Transport";
    StreamIdPath.ParserIds[0] = 0xF1;
    WantsFeederTiming = true;
}

File_DtvccTransport::~File_DtvccTransport() = default;

File__Analyze* CreateFileDtvccTransport() { return new File_DtvccTransport(); }

void File_DtvccTransport::ResetAfterSeek() { Decoders.DropSyncAfterSeek(); }

void File_DtvccTransport::ParseBufferChunk() {
    const uint64_t start = BufferCursor + ElementCursor;
    const uint64_t inBuffer = start < BufferLength ? BufferLength - start : 0;
    const uint64_t size = std::min(ElementLength > ElementCursor ? ElementLength - ElementCursor : 0, inBuffer);
    CaptionByteReader r(BufferData != nullptr ? BufferData + start : nullptr, size);
    const uint64_t cursorAtStart = ElementCursor;

    bool processCcData;
    uint8_t ccCount;
    // Any value but kCarriageDvd takes the A/53 layout. A flag byte of 0xD4 has 0x40 set and gives
    // 0xD4 & 0x1F = 20 entries.
    if (Carriage != kCarriageDvd) {
        const uint8_t flags = r.U8();
        processCcData = (flags & 0x40) != 0;
        ccCount = flags & 0x1F;
        r.Skip(1);  // em_data
    } else {
        ccCount = r.U8() & 0x7F;
        processCcData = true;
    }

    if (processCcData && !r.Overrun) {
        // The count is not relied on alone: 20 announced entries with 30 bytes left give 10 pairs.
        for (uint8_t k = 0; k < ccCount && r.Left() >= 3; ++k) {
            const uint8_t marker = r.U8();
            bool valid;
            uint8_t ccType;
            if (Carriage != kCarriageDvd) {
                valid = (marker & 0x04) != 0;
                ccType = marker & 0x03;
            } else {
                // Bit 0 set (0xFF) marks the odd field, the first one (CC1/CC2); 0xFE the
                // second (CC3/CC4). Every entry carries a pair.
                valid = true;
                ccType = (marker & 0x01) != 0 ? 0 : 1;
            }
            const uint8_t* pair = r.Data + r.Position;
            if (valid) {
                // FeedPair gets this parser as an argument, so the shared cursor is moved to the
                // pair first.
                ElementCursor = cursorAtStart + r.Position;
                const bool fed = Decoders.FeedPair(*this, ccType, pair, AspectRatio, true);
                if (fed && !StatusBits[IsAccepted]) MarkAccepted();
            }
            r.Skip(2);
        }
    }
    // The A/53 form ends with a marker byte, then data this parser does not read.
    ElementCursor = Carriage == kCarriageDvd ? cursorAtStart + r.Position : ElementLength;
    // In the DVD form the cursor stops behind the last entry read: a count of 2 gives 1 + 2 x 3 =
    // 7. It must not pass the element's end.
    if (ElementCursor > ElementLength) ElementCursor = ElementLength;
}

void File_DtvccTransport::RefreshStreamFields() { Decoders.RefreshStreams(*this, MuxingMode(), nullptr); }

void File_DtvccTransport::FinalizeStreamFields() { Decoders.FinalizeStreams(*this, MuxingMode(), nullptr); }

}  // namespace LumoraLib
