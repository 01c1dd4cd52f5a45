/*
 * Walks one packet per buffer, from an optional atom header through the packet header to its
 * sections, with a reader limited to the bytes at hand. The header decides acceptance, the caption
 * section feeds its pairs to Decoders, and the other known sections are stepped over.
 * ElementCursor is shared with the base class and ends at the element's end on every way out, so
 * an early exit still consumes the packet. The parser counts as filled once each decoder slot has
 * a filled decoder.
 */
#include "parsers/captions/file_cdp.h"

#include <algorithm>

namespace LumoraLib {

namespace {

constexpr uint8_t kTimeCodeSection = 0x71;
constexpr uint8_t kCcDataSection = 0x72;
constexpr uint8_t kServiceInfoSection = 0x73;
constexpr uint8_t kFooterSection = 0x74;
constexpr uint8_t kFirstFutureSection = 0x75;
constexpr uint8_t kLastFutureSection = 0xEF;
constexpr uint8_t kPaddingByte = 0xFF;

}  // namespace

File_Cdp::File_Cdp() {
    ParserLabel = u"CDP";
    StreamIdPath.ParserIds[0] = 0xF3;
    WantsFeederTiming = true;
}

File_Cdp::~File_Cdp() = default;

File__Analyze* CreateFileCdp() { return new File_Cdp(); }

void File_Cdp::ResetAfterSeek() { Decoders.DropSyncAfterSeek(); }

void File_Cdp::SetUpAcceptedStreams() {
    FillFieldByName(Stream_General, 0, "Format", WithAppleHeader ? u"Final Cut CDP" : u"CDP");
}

void File_Cdp::ParseBufferChunk() {
    const uint64_t start = BufferCursor + ElementCursor;
    const uint64_t inBuffer = start < BufferLength ? BufferLength - start : 0;
    // The smaller of what the element and the buffer still hold: 20 bytes of element with 10 left
    // in the buffer give 10.
    const uint64_t size = std::min(ElementLength > ElementCursor ? ElementLength - ElementCursor : 0, inBuffer);
    const uint64_t cursorAtStart = ElementCursor;
    CaptionByteReader r(BufferData != nullptr ? BufferData + start : nullptr, size);
    ElementCursor = ElementLength;
    if (r.Size == 0) return;

    if (WithAppleHeader) {
        r.Skip(4);  // atom size
        uint32_t type = 0;
        for (int k = 0; k < 4; ++k) type = type << 8 | r.U8();
        if (r.Overrun) return;
        if (type != 0x63636470u) {  // "ccdp"
            Reject();
            return;
        }
    }
    if (!ReadCdpHeader(r)) return;

    while (r.Left() != 0 && !StatusBits[IsFinished]) {
        // Peek leaves the section id unread, so the lengths skipped below include it: the 5 bytes
        // for time code are the id and 4 more.
        const uint8_t section = r.Peek();
        if (section == kTimeCodeSection) {
            r.Skip(5);
        } else if (section == kCcDataSection) {
            ReadCcDataSection(r, cursorAtStart);
        } else if (section == kServiceInfoSection) {
            r.Skip(1);
            const uint8_t svcCount = r.U8() & 0x0F;
            r.Skip(7ull * svcCount);
        } else if (section == kFooterSection) {
            r.Skip(4);  // identifier, sequence counter, checksum (not verified)
        } else if (section >= kFirstFutureSection && section <= kLastFutureSection) {
            r.Skip(1);
            const uint8_t length = r.U8();
            // A length beyond the packet is cut to what is left, which ends the loop without an
            // overrun.
            r.Skip(std::min<uint64_t>(length, r.Left()));
        } else if (section == kPaddingByte) {
            r.Skip(1);
        } else {
            break;  // not a section: the rest of the packet is not read
        }
        if (r.Overrun) break;
    }
    ElementCursor = ElementLength;
}

bool File_Cdp::ReadCdpHeader(CaptionByteReader& r) {
    // cdp_identifier (16), cdp_length (8), cdp_frame_rate (4) and reserved (4), the flags
    // byte, cdp_hdr_sequence_cntr (16): none but the identifier is used.
    if (r.Left() < 7) {
        r.Skip(r.Left());
        return false;
    }
    const uint16_t identifier = static_cast<uint16_t>(r.U8() << 8 | r.U8());
    r.Skip(5);
    // Acceptance is decided by the first complete header; once accepted, the identifier is no
    // longer compared.
    if (!StatusBits[IsAccepted]) {
        if (identifier != kCdpIdentifier) {
            Reject();
            return false;
        }
        MarkAccepted();
    }
    return true;
}

void File_Cdp::ReadCcDataSection(CaptionByteReader& r, uint64_t cursorAtStart) {
    r.Skip(1);
    const uint8_t ccCount = r.U8() & 0x1F;  // after three marker bits
    for (uint8_t k = 0; k < ccCount; ++k) {
        if (r.Left() < 3) {
            // Asking for one byte more than is left trips the reader's Overrun, on which the
            // calling loop stops.
            r.Skip(r.Left() + 1);  // cut short: nothing after it can be read
            return;
        }
        const uint8_t marker = r.U8();
        const bool valid = (marker & 0x04) != 0;
        const uint8_t ccType = marker & 0x03;
        const uint8_t* pair = r.Data + r.Position;
        if (valid) {
            // Points the shared cursor at the pair while it is fed. For a caption section right
            // after the 7-byte header, the first pair lies at 7 + 2 + 1 = 10.
            ElementCursor = cursorAtStart + r.Position;
            const size_t slot = CaptionDecoders::SlotOfType(ccType);
            if (Decoders.FeedPair(*this, ccType, pair, AspectRatio, false)) {
                File__Analyze* decoder = Decoders.Decoder(slot);
                // CountedAsFilled keeps a slot from being counted twice when further pairs reach a
                // decoder that is already filled.
                if (!Decoders.CountedAsFilled[slot] && decoder != nullptr && decoder->StatusBits[IsFilled]) {
                    if (!StatusBits[IsAccepted]) MarkAccepted();
                    Decoders.CountedAsFilled[slot] = true;
                    if (++FilledDecoderCount == CaptionDecoders::kSlots) MarkFilled();
                }
            }
        }
        r.Skip(2);
    }
}

void File_Cdp::RefreshStreamFields() { Decoders.RefreshStreams(*this, AppleMuxingMode(), u"CDP"); }

void File_Cdp::FinalizeStreamFields() { Decoders.FinalizeStreams(*this, AppleMuxingMode(), u"CDP"); }

}  // namespace LumoraLib
