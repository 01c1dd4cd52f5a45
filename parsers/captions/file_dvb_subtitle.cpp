/*
 * Splits subtitle data fields into segments and collects the position and size of the regions they
 * name. FindSync and ConfirmSync place the cursor on a segment or end marker, ReadElementHeader
 * sizes it, and ReadElementBody reads the two composition types and steps over the others.
 * ExpectDataFieldHeader ties these steps together: an end marker sets it, and ConfirmSync clears
 * it after taking the next field's two header bytes. Regions gathers the results under the current
 * stream and page id until CompleteStreamFields writes them out.
 */
#include "parsers/captions/file_dvb_subtitle.h"

#include "engine/library_config.h"

namespace LumoraLib {

using WoxLib::WideText;

File__Analyze* CreateFileDvbSubtitle() { return new File_DvbSubtitle(); }

File_DvbSubtitle::File_DvbSubtitle() {
    ParserLabel = u"DVB Subtitle";
    StreamIdPath.ParserIds[0] = 0xF6;
    WantsFeederTiming = true;
    IsElementaryInput = true;
    NeedsSync = true;
    // The comparison with EndMarkers is "greater than", so filling comes with the 33rd end marker,
    // or with the 3rd at low parse speed.
    FillAfterDataFields = LibraryConfig::Instance().GetParseSpeed() >= 0.3f ? 32 : 2;
}

namespace {

uint64_t Available(const File__Analyze& p) {
    // A cursor beyond the buffer counts as nothing available; the unsigned subtraction would
    // otherwise wrap to a huge length.
    return p.BufferData != nullptr && p.BufferCursor <= p.BufferLength ? p.BufferLength - p.BufferCursor : 0;
}

}  // namespace

bool File_DvbSubtitle::FindSync() {
    if (BufferData == nullptr) return false;
    if (ExpectDataFieldHeader) {
        // Scans for the two header bytes and the first segment's sync byte. It stops with up to
        // two bytes unscanned, because a pattern cut by the buffer's end may begin there. On a
        // match the cursor stays on 0x20, as ConfirmSync takes the header.
        while (Available(*this) >= 3) {
            const uint8_t* p = BufferData + BufferCursor;
            if (p[0] == 0x20 && p[1] == 0x00 && p[2] == 0x0F) {
                MarkAccepted();
                SyncFound = true;
                return true;
            }
            ++BufferCursor;
        }
        return false;
    }
    // Inside a data field one byte is enough: 0x0F begins a segment, 0xFF ends the field.
    while (Available(*this) >= 1) {
        const uint8_t b = BufferData[BufferCursor];
        if (b == 0x0F || b == 0xFF) {
            SyncFound = true;
            return true;
        }
        ++BufferCursor;
    }
    return false;
}

bool File_DvbSubtitle::ConfirmSync() {
    if (ExpectDataFieldHeader) {
        // False asks for more data. Lost sync is reported differently, by returning true with
        // SyncFound cleared.
        if (Available(*this) < 2) return false;
        const uint8_t* p = BufferData + BufferCursor;
        if (p[0] != 0x20 || p[1] != 0x00) {
            SyncFound = false;
            return true;
        }
        SubtitleStreamId = p[1];
        BufferCursor += 2;
        // Cleared together with the two consumed bytes, so that a return for lack of data just
        // below does not look for the header again.
        ExpectDataFieldHeader = false;
    }
    if (Available(*this) < 1) return false;
    const uint8_t b = BufferData[BufferCursor];
    if (b != 0x0F && b != 0xFF) SyncFound = false;
    return true;
}

void File_DvbSubtitle::ResetAfterSeek() {
    AwaitingLeadingHeader = true;
    SyncFound = false;
}

void File_DvbSubtitle::ReadElementHeader() {
    uint8_t first = 0;
    ReadUInt8(first);
    if (first == 0xFF) {
        ExpectDataFieldHeader = true;
        // The code set here selects the branch in ReadElementBody. At depth zero there is no stack
        // entry to write to.
        if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = 0xFF;
        SetElementLength(1);
        return;
    }
    uint8_t segmentType = 0;
    uint16_t segmentLength = 0;
    ReadUInt8(segmentType);
    ReadUInt16BE(PageId);
    ReadUInt16BE(segmentLength);
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = segmentType;
    // The 6 bytes are sync, type, page id (2) and length (2): a segment length of 10 makes an
    // element of 16 bytes.
    SetElementLength(6 + static_cast<uint64_t>(segmentLength));
}

void File_DvbSubtitle::ReadElementBody() {
    switch (CurrentElementCode) {
        case 0x10: ReadPageComposition(); break;
        case 0x11: ReadRegionComposition(); break;
        case 0xFF:
            ++EndMarkers;
            ++FramesParsed;
            // The IsFilled test lets this happen once; later end markers are still counted.
            if (!StatusBits[IsFilled] && EndMarkers > FillAfterDataFields) {
                MarkFilled();
                FinishEarlyIfQuick();
            }
            break;
        default: ElementCursor = ElementLength; break;
    }
}

DvbSubtitleRegion* File_DvbSubtitle::AccessRegion(uint8_t regionId) {
    auto& page = Regions[SubtitleStreamId][PageId];
    auto found = page.find(regionId);
    if (found != page.end()) return &found->second;
    // Once reported, or once full, the map takes no new region.
    if (StatusBits[IsFilled] || RegionCount >= kMaxRegions) {
        // The lookups above created empty maps for an unknown stream or page. They are removed
        // again, inner before outer, or refused ids would still make the map grow past its limit.
        if (page.empty()) Regions[SubtitleStreamId].erase(PageId);
        if (Regions[SubtitleStreamId].empty()) Regions.erase(SubtitleStreamId);
        return nullptr;
    }
    ++RegionCount;
    return &page[regionId];
}

void File_DvbSubtitle::ReadPageComposition() {
    SkipBytes(1);  // page_time_out
    SkipBytes(1);  // page_version_number, page_state, reserved
    while (ElementCursor < ElementLength) {
        uint8_t regionId = 0;
        uint16_t horizontal = 0, vertical = 0;
        ReadUInt8(regionId);
        SkipBytes(1);
        ReadUInt16BE(horizontal);
        ReadUInt16BE(vertical);
        // Tested before storing, so an entry cut short is dropped while the ones before it stay.
        // Entries take 6 bytes: a segment length of 14 holds 2 + 2 x 6, two regions.
        if (!IsElementIntact()) return;
        if (DvbSubtitleRegion* r = AccessRegion(regionId)) {
            r->region_horizontal_address = horizontal;
            r->region_vertical_address = vertical;
            r->AddressesKnown = true;
        }
    }
}

void File_DvbSubtitle::ReadRegionComposition() {
    uint8_t regionId = 0, depthByte = 0, flags = 0;
    uint16_t width = 0, height = 0;
    ReadUInt8(regionId);
    SkipBytes(1);  // region_version_number, region_fill_flag, reserved
    ReadUInt16BE(width);
    ReadUInt16BE(height);
    ReadUInt8(depthByte);  // level of compatibility (3), depth (3), reserved (2)
    SkipBytes(2);          // CLUT_id, region_8-bit_pixel_code
    SkipBytes(1);          // 4-bit and 2-bit pixel codes, reserved
    while (ElementCursor < ElementLength && IsElementIntact()) {
        SkipBytes(2);  // object_id
        ReadUInt8(flags);
        SkipBytes(3);  // rest of the horizontal position, reserved, vertical position
        // The top two bits tell whether two more bytes follow: flags of 0x40 give type 1 and an
        // entry of 8 bytes instead of 6.
        const uint8_t objectType = static_cast<uint8_t>(flags >> 6);
        if (objectType == 1 || objectType == 2) SkipBytes(2);  // foreground, background pixel codes
    }
    // The object list is walked just to prove the segment whole; a damaged one leaves the region's
    // earlier size untouched.
    if (!IsElementIntact()) return;
    if (DvbSubtitleRegion* r = AccessRegion(regionId)) {
        r->region_width = width;
        r->region_height = height;
        // Keeps the coded depth, not bits: 0x68 gives (0x68 >> 2) & 7 = 2, which is later reported
        // as 4 bits.
        r->region_depth = static_cast<uint8_t>((depthByte >> 2) & 0x07);
        r->SizeKnown = true;
    }
}

void File_DvbSubtitle::CompleteStreamFields() {
    const uint64_t pos = AddStream(Stream_Text);
    if (pos == kNone) return;
    FillFieldByName(Stream_Text, pos, "Format", u"DVB Subtitle");
    auto number = [](uint64_t v) { return WideText().AssignUInt64(v); };
    // The maps are ordered, so regions come out by ascending stream, page and region id.
    for (const auto& [streamId, pages] : Regions) {
        for (const auto& [pageId, regions] : pages) {
            for (const auto& [regionId, r] : regions) {
                FillFieldByName(Stream_Text, pos, "subtitle_stream_id", number(streamId));
                FillFieldByName(Stream_Text, pos, "page_id", number(pageId));
                FillFieldByName(Stream_Text, pos, "region_id", number(regionId));
                // A region may be known from a page segment alone or from a region segment alone.
                // The missing half is filled with empty text, so every region makes the same eight
                // calls, and a real 0 stays distinct from an unknown value.
                FillFieldByName(Stream_Text, pos, "region_horizontal_address",
                                r.AddressesKnown ? number(r.region_horizontal_address) : WideText());
                FillFieldByName(Stream_Text, pos, "region_vertical_address",
                                r.AddressesKnown ? number(r.region_vertical_address) : WideText());
                const uint8_t bits = r.region_depth == 1 ? 2 : r.region_depth == 2 ? 4 : r.region_depth == 3 ? 8 : 0;
                FillFieldByName(Stream_Text, pos, "region_width", r.SizeKnown ? number(r.region_width) : WideText());
                FillFieldByName(Stream_Text, pos, "region_height", r.SizeKnown ? number(r.region_height) : WideText());
                FillFieldByName(Stream_Text, pos, "region_depth", r.SizeKnown ? number(bits) : WideText());
            }
        }
    }
}

}  // namespace LumoraLib
