// File_Dts: the DTS-HD extension substream — its header with the asset descriptors, and the
// assets of its body, found by their sync words.
#include "parsers/audio/file_dts.h"

namespace LumoraLib {

namespace {

// Reads a DTS-HD extension substream in two steps. The header step checks the announced sizes,
// takes resolution, sampling rate, channels and speaker mask from the asset descriptors, and sets
// the element to span the substream. The body step then walks the assets from one sync word to the
// next, sets the profile and the added channels, and lets the stream be filled once the frame
// budget is reached. Sync words are compared as big-endian 32-bit values.
uint32_t Word(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

constexpr uint32_t kXch = 0x5A5A5A5A;
constexpr uint32_t kXxch = 0x47004A03;
constexpr uint32_t kX96 = 0x1D95F262;
constexpr uint32_t kXll = 0x41A29547;
constexpr uint32_t kXbr = 0x655E315E;
constexpr uint32_t kLbr = 0x0A801921;

// Must list the same words as the switch in ReadExtensionSubstream; a word missing here would be
// swallowed by the asset before it.
bool IsAssetSync(uint32_t word) {
    return word == kXch || word == kXxch || word == kX96 || word == kXll || word == kXbr || word == kLbr;
}

}  // namespace

// The sync word is skipped unread, so at least 4 bytes must be available. Missing data makes the
// element distrusted, while contradictory sizes or fields count as a false sync.
void File_Dts::ReadExtensionSubstreamHeader() {
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    const uint64_t inBuffer = BufferLength - BufferCursor;
    const uint64_t available = ElementLength < inBuffer ? ElementLength : inBuffer;
    const uint8_t* b = BufferData + BufferCursor;
    auto falseSync = [this, &element]() {
        // Not a substream header after all: search again from the next byte.
        SyncFound = false;
        element.Code = 2;
        ElementCursor = 0;
        SetElementLength(1);
    };

    FastBitReader r;
    r.Attach(b + 4, available - 4);
    r.SkipBits(8);  // UserDefinedBits
    const uint8_t index = r.ReadUpTo8Bits(2);
    const bool longSizes = r.ReadUpTo8Bits(1) != 0;
    // Sizes are stored minus one. The short form reaches 256 header bytes and 65536 substream
    // bytes, the long form 4096 and 1048576.
    const uint32_t headerSize = r.ReadUpTo32Bits(longSizes ? 12 : 8) + 1;
    const uint32_t substreamSize = r.ReadUpTo32Bits(longSizes ? 20 : 16) + 1;
    if (r.Overrun) {
        DistrustElement();
        return;
    }
    // The substream size includes the header, so it can't be the smaller of the two.
    if (headerSize < 8 || substreamSize < headerSize) {
        falseSync();
        return;
    }
    if (headerSize > available) {
        DistrustElement();  // waits for the rest of the header
        return;
    }

    // The rest of the header, read only within its announced size.
    const uint64_t consumedBits = r.BitsAtAttach - r.BitsRemaining;
    // Attaching again lowers the limit from the available bytes to the header size, so an overrun
    // now means that the header contradicts itself. The skip returns to the same position, 35 bits
    // in for short sizes and 43 for long.
    r.Attach(b + 4, headerSize - 4);
    r.SkipBits(consumedBits);
    const bool staticFields = r.ReadUpTo8Bits(1) != 0;
    uint32_t presentations = 1, assets = 1;
    uint8_t durationCode = 0xFF;
    if (staticFields) {
        r.SkipBits(2);  // nuRefClockCode
        durationCode = static_cast<uint8_t>(r.ReadUpTo8Bits(3) + 1);
        if (r.ReadUpTo8Bits(1) != 0) r.SkipBits(36);  // time stamp
        presentations = r.ReadUpTo8Bits(3) + 1u;
        assets = r.ReadUpTo8Bits(3) + 1u;
        // The 3-bit count plus one is at most 8, so the array holds every presentation.
        uint8_t masks[8] = {};
        for (uint32_t p = 0; p < presentations; ++p) masks[p] = r.ReadUpTo8Bits(index + 1u);
        for (uint32_t p = 0; p < presentations; ++p) {
            // One 8-bit mask follows for each set bit: with index 1 and a mask of binary 11, 16
            // bits are skipped.
            for (uint32_t s = 0; s <= index; ++s) {
                if ((masks[p] >> s) & 1) r.SkipBits(8);  // nuActiveAssetMask
            }
        }
        if (r.ReadUpTo8Bits(1) != 0) {  // bMixMetadataEnbl
            r.SkipBits(2);
            const uint32_t width = (r.ReadUpTo8Bits(2) + 1u) * 4;
            const uint32_t configs = r.ReadUpTo8Bits(2) + 1u;
            r.SkipBits(uint64_t(width) * configs);
        }
    }
    r.SkipBits(uint64_t(assets) * (longSizes ? 20 : 16));  // nuAssetFsize
    if (r.Overrun) {
        falseSync();
        return;
    }
    // Stored only after the overrun check, so a false sync leaves the earlier value in place.
    if (staticFields) HdFrameDurationCode = durationCode;

    for (uint32_t a = 0; a < assets; ++a) {
        const uint64_t start = r.BitsAtAttach - r.BitsRemaining;
        // Counted in bytes from the start of this size field, hence the position saved before it.
        const uint32_t descriptorSize = r.ReadUpTo16Bits(9) + 1u;
        r.SkipBits(3);  // nuAssetIndex
        if (staticFields) {
            if (r.ReadUpTo8Bits(1) != 0) r.SkipBits(4);    // asset type
            if (r.ReadUpTo8Bits(1) != 0) r.SkipBits(24);   // language
            if (r.ReadUpTo8Bits(1) != 0) {                 // info text
                const uint32_t size = r.ReadUpTo16Bits(10) + 1u;
                r.SkipBits(uint64_t(size) * 8);
            }
            const uint8_t resolution = static_cast<uint8_t>(r.ReadUpTo8Bits(5) + 1);
            const uint8_t maxRate = r.ReadUpTo8Bits(4);
            const uint16_t channels = static_cast<uint16_t>(r.ReadUpTo8Bits(8) + 1);
            uint16_t mask = 0xFFFF;
            if (r.ReadUpTo8Bits(1) != 0) {  // one-to-one mapping of channels to speakers
                // These flags are present only above 2 and above 6 channels; reading them
                // regardless would shift the mask.
                if (channels > 2) r.SkipBits(1);
                if (channels > 6) r.SkipBits(1);
                if (r.ReadUpTo8Bits(1) != 0) {
                    const uint32_t width = (r.ReadUpTo8Bits(2) + 1u) * 4;
                    mask = r.ReadUpTo16Bits(width);
                }
            }
            // Leaves before the members are written, so a cut descriptor keeps the earlier values.
            // With several assets the last complete one wins.
            if (r.Overrun) break;
            HdBitResolution = resolution;
            HdMaxSampleRate = maxRate;
            // The count can reach 256, which a plain cast would turn into 0.
            HdTotalChannels = static_cast<uint8_t>(channels > 255 ? 255 : channels);
            if (mask != 0xFFFF) SpeakerMask = mask;
        }
        if (r.Overrun) break;
        // The next descriptor starts where this one's size says.
        const uint64_t next = start + uint64_t(descriptorSize) * 8;
        const uint64_t now = r.BitsAtAttach - r.BitsRemaining;
        if (next > now) r.SkipBits(next - now);
    }

    SubstreamSize = substreamSize;
    element.Code = 1;
    ElementCursor = headerSize;
    SetElementLength(SubstreamSize);
}

void File_Dts::ReadExtensionSubstream() {
    const uint64_t inBuffer = BufferLength - BufferCursor;
    const uint64_t length = ElementLength < inBuffer ? ElementLength : inBuffer;
    const uint8_t* body = BufferData + BufferCursor;
    uint64_t cursor = 0;
    while (cursor < length) {
        // Reached only on the first round, since a later asset begins at a sync word with its 4
        // bytes present.
        if (length - cursor < 4) {
            DistrustElement();
            return;
        }
        uint64_t end = length;
        // Starts after the current sync word, so each round moves on by at least 4 bytes.
        for (uint64_t p = cursor + 4; p + 4 <= length; ++p) {
            if (IsAssetSync(Word(body + p))) {
                end = p;
                break;
            }
        }
        const uint32_t sync = Word(body + cursor);
        // The channel extensions and the default set the profile only when it is empty; the others
        // overwrite it. XXCH followed by XLL ends as "MA".
        switch (sync) {
            case kXch:
                EsChannels = 1;
                if (Profile.empty()) Profile = u"HRA";
                break;
            case kXxch:
                // The value is in the top 2 bits of the sixth byte, so a shorter asset is passed
                // over; 0x80 gives 2.
                if (end - cursor >= 6) {
                    EsChannels = static_cast<uint8_t>((body[cursor + 5] >> 6) & 3);
                    if (Profile.empty()) Profile = u"HRA";
                }
                break;
            case kX96:
                Sfreq = 14;
                Profile = u"HRA";
                break;
            case kXll: Profile = u"MA"; break;
            case kXbr: Profile = u"HRA"; break;
            case kLbr: Profile = u"Express"; break;
            default:
                if (Profile.empty()) Profile = u"HD";
                break;
        }
        cursor = end;
    }
    // Called after the last asset, so the fill sees the final profile.
    FillAfterBudget();
}

}  // namespace LumoraLib
