// File_Aac: the raw_data_block walk of AAC LC, syntax element by syntax element, as a decoder
// consumes the bits (Huffman codewords included), without reconstructing audio.
#include "parsers/audio/file_aac.h"
#include "parsers/audio/file_aac_huffman.h"

namespace LumoraLib {

namespace {

#include "parsers/audio/file_aac_bands.inc"

// The window_sequence value for eight short windows; the other three values, 0, 1 and 3, share the
// single-window band layout built in ReadIcsInfo.
constexpr uint8_t kEightShort = 2;

}  // namespace

// A row starts with its band count and continues with the band offsets, which is how ReadIcsInfo
// reads it: table[0] is the count, table[1 + i] the start of band i. An index of 12 or more gives
// nullptr, so a caller has to test the result before reading the count.
const uint16_t* AacScaleFactorBands(uint8_t samplingIndex, bool shortWindow) {
    if (samplingIndex >= 12) return nullptr;
    return shortWindow ? kSwbShort[samplingIndex] : kSwbLong[samplingIndex];
}

// Walks one element per loop turn until id 7, the end of the data or damage. No element carries a
// general length, so the start of the next one is known only by consuming the current one exactly;
// one wrong bit count makes the following id meaningless. Object types other than 2 are skipped
// whole.
void File_Aac::ReadRawDataBlock() {
    if (AudioObjectType != 2) {
        SkipBits(BitReader.BitsRemaining);
        return;
    }
    // Scale factor bands are known for indexes 0-11 only: 7350 Hz and the reserved
    // indexes cannot be walked, and such a frame is not trusted.
    if (SamplingFrequencyIndex >= 12 || AacSamplingFrequency(SamplingFrequencyIndex) == 0) {
        DistrustElement();
        SkipBits(BitReader.BitsRemaining);
        return;
    }
    PushElementLevel();
    uint8_t previous = 0;
    uint8_t id = 7;
    do {
        PushElementLevel();
        ReadBitsToUInt8(3, id);
        switch (id) {
            case 0:
            case 3:
                SkipBitsSmall(4);
                ReadIndividualChannelStream(false);
                break;
            case 1: ReadChannelPairElement(); break;
            case 2: ReadCouplingChannelElement(); break;
            case 4: ReadDataStreamElement(); break;
            case 5: ReadProgramConfigElement(!ConfigGaveChannels); break;
            case 6: ReadFillElement(previous); break;
            default: break;
        }
        PopElementLevel();
        // A fill element does not say which channel element its SBR payload belongs to, so the id
        // just walked is kept. For the ids 0, 6 the fill element receives 0 and the payload is
        // read as single channel SBR.
        previous = id;
    } while (IsElementIntact() && BitReader.BitsRemaining != 0 && id != 7);
    // Alignment is counted from the end of the data: with 13 bits left, 13 & 7 = 5 bits are
    // skipped and one whole byte remains. After damage the position means nothing, so no alignment
    // is attempted.
    if (IsElementIntact()) SkipBitsSmall(static_cast<uint8_t>(BitReader.BitsRemaining & 7));
    PopElementLevel();
    AdvanceFrameTime();
}

// With a common window, one ICS header is read here and both channel streams reuse it from Raw;
// otherwise each stream reads its own and overwrites the previous one. Section data is stored in
// the same Raw fields for both channels, so the first channel must be walked to its end before the
// second begins.
void File_Aac::ReadChannelPairElement() {
    SkipBitsSmall(4);
    bool common = false;
    ReadBitFlag(common);
    Raw.common_window = common ? 1 : 0;
    if (common) {
        ReadIcsInfo(true);
        uint8_t msMaskPresent = 0;
        ReadBitsToUInt8(2, msMaskPresent);
        // Only mask mode 1 sends flags, one bit per band and window group: 3 groups with max_sfb
        // 12 take 36 bits. The other modes add nothing to the stream.
        if (msMaskPresent == 1) {
            for (uint8_t g = 0; g < Raw.num_window_groups; ++g) SkipBitsSmall(Raw.max_sfb);
        }
    }
    if (!IsElementIntact()) return;
    ReadIndividualChannelStream(common);
    if (IsElementIntact()) ReadIndividualChannelStream(common);
}

// The order is fixed by the stream and by the data the steps share: the ICS header sets groups and
// max_sfb, section data uses them to assign codebooks, and scale factors and spectral data need
// those codebooks. With commonWindow true, the caller must already have run ReadIcsInfo for this
// pair.
void File_Aac::ReadIndividualChannelStream(bool commonWindow) {
    PushElementLevel();
    SkipBitsSmall(8);  // global_gain
    if (!commonWindow) ReadIcsInfo(false);
    if (IsElementIntact()) ReadSectionData();
    if (IsElementIntact()) ReadScaleFactorData();
    if (IsElementIntact()) {
        bool present = false;
        ReadBitFlag(present);
        if (present) ReadPulseData();
        ReadBitFlag(present);
        if (present) ReadTnsData();
        ReadBitFlag(present);
        if (present) ReadGainControlData();
        if (IsElementIntact()) ReadSpectralData();
    }
    PopElementLevel();
}

// Reads the window header, then derives the band and group layout in Raw that the later steps
// index by. A max_sfb above the band count distrusts the element before any layout is built, so
// callers check IsElementIntact before using the layout.
void File_Aac::ReadIcsInfo(bool commonWindow) {
    SkipBitsSmall(1);  // ics_reserved_bit
    ReadBitsToUInt8(2, Raw.window_sequence);
    SkipBitsSmall(1);  // window_shape
    const bool isShort = Raw.window_sequence == kEightShort;
    if (isShort) {
        ReadBitsToUInt8(4, Raw.max_sfb);
        ReadBitsToUInt8(7, Raw.scale_factor_grouping);
    } else {
        ReadBitsToUInt8(6, Raw.max_sfb);
        bool predictor = false;
        ReadBitFlag(predictor);
        if (predictor) {
            if (AudioObjectType == 1) {
                static constexpr uint8_t kPredictionLimit[16] = {33, 33, 38, 40, 40, 40, 41, 41,
                                                                 37, 37, 37, 34, 64, 64, 64, 64};
                bool reset = false;
                ReadBitFlag(reset);
                if (reset) SkipBitsSmall(5);
                const uint8_t limit = kPredictionLimit[SamplingFrequencyIndex & 15];
                SkipBitsSmall(Raw.max_sfb < limit ? Raw.max_sfb : limit);
            } else {
                bool ltp = false;
                ReadBitFlag(ltp);
                if (ltp) ReadLtpData();
                // A shared header serves two channels, so a second LTP flag, with its own data if
                // set, follows for the other channel.
                if (commonWindow) {
                    ReadBitFlag(ltp);
                    if (ltp) ReadLtpData();
                }
            }
        }
    }
    if (!IsElementIntact()) return;

    // Keeps the table lookup inside the 12 rows whatever the index holds.
    const uint8_t index = SamplingFrequencyIndex < 12 ? SamplingFrequencyIndex : 11;
    const uint16_t* table = isShort ? kSwbShort[index] : kSwbLong[index];
    Raw.num_swb = static_cast<uint8_t>(table[0]);
    // More bands than the window has would run past the band tables.
    if (Raw.max_sfb > Raw.num_swb) {
        DistrustElement();
        return;
    }
    if (!isShort) {
        Raw.num_windows = 1;
        Raw.num_window_groups = 1;
        Raw.window_group_length[0] = 1;
        // The loop runs to num_swb inclusive because n bands need n + 1 offsets: the end of a band
        // is read as the start of the next. Offsets are capped at FrameLength, so with a
        // FrameLength of 960 an offset of 1024 becomes 960.
        for (uint8_t i = 0; i <= Raw.num_swb; ++i) {
            const uint16_t v = table[1 + i] < FrameLength ? table[1 + i] : FrameLength;
            Raw.swb_offset[i] = v;
            Raw.sect_sfb_offset[0][i] = v;
        }
        return;
    }
    Raw.num_windows = 8;
    Raw.num_window_groups = 1;
    Raw.window_group_length[0] = 1;
    for (uint8_t i = 0; i <= Raw.num_swb; ++i) Raw.swb_offset[i] = table[1 + i];
    Raw.swb_offset[Raw.num_swb] = static_cast<uint16_t>(FrameLength / 8);
    // The seven bits, highest first, describe windows 1 to 7: a 1 joins the window to the current
    // group, a 0 opens a new group. Grouping 1011001 gives groups of 2, 3, 1 and 2 windows, and
    // the lengths always add up to 8.
    for (int bit = 6; bit >= 0; --bit) {
        if ((Raw.scale_factor_grouping >> bit) & 1) {
            ++Raw.window_group_length[Raw.num_window_groups - 1];
        } else {
            Raw.window_group_length[Raw.num_window_groups++] = 1;
        }
    }
    // Within a group, the coefficients of one band are stored together for all its windows, so
    // band widths are multiplied by the group length. A band 4 wide in a group of 3 windows covers
    // 12 coefficients.
    for (uint8_t g = 0; g < Raw.num_window_groups; ++g) {
        uint16_t offset = 0;
        Raw.sect_sfb_offset[g][0] = 0;
        for (uint8_t i = 0; i < Raw.num_swb; ++i) {
            offset = static_cast<uint16_t>(offset + (table[2 + i] - table[1 + i]) * Raw.window_group_length[g]);
            Raw.sect_sfb_offset[g][i + 1] = offset;
        }
    }
}

// Splits the bands of each group into runs that share a codebook. The runs must cover 0 to max_sfb
// without gap or excess. The result is kept in two forms: by section for ReadSpectralData, and by
// band in sfb_cb for the scale factor and coupling gain loops. With max_sfb 0 a group simply has
// no sections.
void File_Aac::ReadSectionData() {
    const bool isShort = Raw.window_sequence == kEightShort;
    const uint8_t bits = isShort ? 3 : 5;
    const uint32_t escape = (1u << bits) - 1;
    for (uint8_t g = 0; g < Raw.num_window_groups; ++g) {
        uint32_t k = 0;
        uint8_t i = 0;
        while (k < Raw.max_sfb) {
            // A section never has zero bands, and a group holds at most 64 sections: data
            // that says otherwise is damaged (and would never advance or would overrun).
            if (i >= 64) {
                DistrustElement();
                return;
            }
            uint8_t cb = 0;
            ReadBitsToUInt8(4, cb);
            uint32_t length = 0;
            uint32_t increment = 0;
            // An increment with all bits set means that another one follows. For long windows 31
            // then 4 gives 35 bands, and a length of exactly 31 is sent as 31 then 0. The
            // remaining bits are checked on each turn because the bit reader is called directly
            // here.
            do {
                if (BitReader.BitsRemaining < bits) {
                    DistrustElement();
                    return;
                }
                increment = BitReader.ReadUpTo8Bits(bits);
                length += increment;
            } while (increment == escape);
            // This test comes before the writes below, since it is what keeps sfb below max_sfb
            // when sfb_cb is filled.
            if (length == 0 || k + length > Raw.max_sfb) {
                DistrustElement();
                return;
            }
            Raw.sect_cb[g][i] = cb;
            Raw.sect_start[g][i] = static_cast<uint16_t>(k);
            Raw.sect_end[g][i] = static_cast<uint16_t>(k + length);
            for (uint32_t sfb = k; sfb < k + length; ++sfb) Raw.sfb_cb[g][sfb] = cb;
            k += length;
            ++i;
        }
        Raw.num_sec[g] = i;
    }
}

// Codebook 0 is the scale factor book. The decoded value is dropped; only the bits consumed and
// the negative failure result matter.
void File_Aac::ReadScaleFactorCode() {
    if (AacCodebook(0).Decode(BitReader) < 0) DistrustElement();
}

// Bands with codebook 0 are silent and send nothing. The first band with codebook 13 in the whole
// channel stream carries a plain 9-bit start value, and later ones carry a Huffman code, so
// noiseSeen must not be reset between groups.
void File_Aac::ReadScaleFactorData() {
    bool noiseSeen = false;
    for (uint8_t g = 0; g < Raw.num_window_groups && IsElementIntact(); ++g) {
        for (uint8_t sfb = 0; sfb < Raw.max_sfb && IsElementIntact(); ++sfb) {
            const uint8_t cb = Raw.sfb_cb[g][sfb];
            if (cb == 0) continue;
            if (cb == 13 && !noiseSeen) {
                noiseSeen = true;
                SkipBitsSmall(9);
                continue;
            }
            ReadScaleFactorCode();
        }
    }
}

void File_Aac::ReadPulseData() {
    uint8_t count = 0;
    ReadBitsToUInt8(2, count);
    SkipBitsSmall(6);
    // The count is stored minus one and each pulse takes 9 bits: a stored 2 means 3 pulses, or 27
    // bits.
    SkipBits((count + 1u) * 9u);
}

// Field widths depend on the window type, and coefRes is sent once per window for all its filters.
// A filter of order 0 ends right after its order field, without direction, compression flag or
// coefficients.
void File_Aac::ReadTnsData() {
    const bool isShort = Raw.window_sequence == kEightShort;
    for (uint8_t w = 0; w < Raw.num_windows && IsElementIntact(); ++w) {
        uint8_t filters = 0;
        ReadBitsToUInt8(isShort ? 1 : 2, filters);
        if (filters == 0) continue;
        uint8_t coefRes = 0;
        ReadBitsToUInt8(1, coefRes);
        for (uint8_t f = 0; f < filters; ++f) {
            SkipBitsSmall(isShort ? 4 : 6);
            uint8_t order = 0;
            ReadBitsToUInt8(isShort ? 3 : 5, order);
            if (order == 0) continue;
            SkipBitsSmall(1);  // direction
            uint8_t compress = 0;
            ReadBitsToUInt8(1, compress);
            // A coefficient takes 3 or 4 bits, less one when compressed. Order 12 with coefRes 1
            // and compress 1 skips 12 * 3 = 36 bits.
            SkipBits(static_cast<uint64_t>(order) * (coefRes + 3u - compress));
        }
    }
}

// Each adjustment is a 4-bit level plus a location whose width depends on the window sequence and
// the window. For sequence 1 with 3 adjustments in both windows, the first takes 3 * 8 = 24 bits
// and the second 3 * 6 = 18.
void File_Aac::ReadGainControlData() {
    uint8_t maxBand = 0;
    ReadBitsToUInt8(2, maxBand);
    const uint8_t ws = Raw.window_sequence;
    const uint8_t windows = ws == 0 ? 1 : (ws == kEightShort ? 8 : 2);
    for (uint8_t band = 0; band < maxBand && IsElementIntact(); ++band) {
        for (uint8_t wd = 0; wd < windows; ++wd) {
            uint8_t adjust = 0;
            ReadBitsToUInt8(3, adjust);
            uint8_t locBits = 5;
            if (ws == 1) locBits = wd == 0 ? 4 : 2;
            if (ws == kEightShort) locBits = 2;
            if (ws == 3) locBits = wd == 0 ? 4 : 5;
            SkipBits(static_cast<uint64_t>(adjust) * (4u + locBits));
        }
    }
}

void File_Aac::ReadLtpData() {
    ReadBitsToUInt16(11, Raw.ltp_lag);
    SkipBitsSmall(3);
    if (Raw.window_sequence != kEightShort) SkipBitsSmall(Raw.max_sfb < 40 ? Raw.max_sfb : 40);
}

// One codeword is followed by the sign bits of its nonzero values and then by its escape
// sequences, in that order. The decoded index is needed to learn how many of each there are.
// Codebooks outside 1 to 11 have no spectral table and distrust the element.
void File_Aac::ReadSpectralCodeword(uint8_t codebook) {
    if (codebook < 1 || codebook > 11) {
        DistrustElement();
        return;
    }
    const int32_t index = AacCodebook(codebook).Decode(BitReader);
    if (index < 0) {
        DistrustElement();
        return;
    }
    const uint8_t signs = AacSpectralSignBits(codebook, static_cast<uint16_t>(index));
    if (signs != 0) {
        if (BitReader.BitsRemaining < signs) {
            DistrustElement();
            return;
        }
        SkipBitsSmall(signs);
    }
    const uint8_t escapes = AacSpectralEscapes(codebook, static_cast<uint16_t>(index));
    for (uint8_t e = 0; e < escapes; ++e) {
        // An escape is a run of ones, a zero, and then 4 bits plus one more for each one in the
        // run. The bits 110 are therefore followed by 6 further bits, 9 in total.
        uint32_t ones = 0;
        for (;;) {
            if (BitReader.BitsRemaining == 0) {
                DistrustElement();
                return;
            }
            if (BitReader.ReadUpTo8Bits(1) == 0) break;
            ++ones;
        }
        const uint64_t n = 4ull + ones;
        if (BitReader.BitsRemaining < n) {
            DistrustElement();
            return;
        }
        SkipBits(n);
    }
}

void File_Aac::ReadSpectralData() {
    for (uint8_t g = 0; g < Raw.num_window_groups; ++g) {
        for (uint8_t i = 0; i < Raw.num_sec[g]; ++i) {
            const uint8_t cb = Raw.sect_cb[g][i];
            // Codebook 0 and codebooks from 13 up have no coefficients in the stream. Codebook 12
            // is let through on purpose of the range check in ReadSpectralCodeword, which then
            // distrusts the element.
            if (cb == 0 || cb >= 13) continue;
            if (Raw.sect_end[g][i] > Raw.num_swb) {
                DistrustElement();
                return;
            }
            const uint16_t end = Raw.sect_sfb_offset[g][Raw.sect_end[g][i]];
            // Codebooks 1 to 4 code four coefficients per codeword, the others two. A section
            // spanning 36 coefficients thus takes 9 codewords with codebook 3 and 18 with codebook
            // 7.
            const uint16_t step = cb < 5 ? 4 : 2;
            for (uint32_t k = Raw.sect_sfb_offset[g][Raw.sect_start[g][i]]; k < end; k += step) {
                ReadSpectralCodeword(cb);
                if (!IsElementIntact()) return;
            }
        }
    }
}

// Counts the gain lists from the coupled targets, walks the embedded channel stream, then walks
// the gains. The gains come last because they depend on the groups, max_sfb and codebooks which
// that stream leaves in Raw.
void File_Aac::ReadCouplingChannelElement() {
    SkipBitsSmall(4);
    bool individual = false;
    ReadBitFlag(individual);
    uint8_t coupled = 0;
    ReadBitsToUInt8(3, coupled);
    uint32_t gainLists = 0;
    for (uint8_t c = 0; c <= coupled; ++c) {
        ++gainLists;
        bool cpe = false;
        ReadBitFlag(cpe);
        SkipBitsSmall(4);
        if (cpe) {
            bool left = false, right = false;
            ReadBitFlag(left);
            ReadBitFlag(right);
            // A pair coupled on both sides with separate gains needs two lists. One single channel
            // plus one such pair makes 3 lists.
            if (left && right) ++gainLists;
        }
    }
    SkipBitsSmall(4);  // cc_domain, gain_element_sign, gain_element_scale
    ReadIndividualChannelStream(false);
    if (!IsElementIntact()) return;
    // The first list has no gain data in the stream, so counting starts at 1: 3 lists mean 2 to
    // read. When individual is set, a list is one code without a preceding flag.
    for (uint32_t c = 1; c < gainLists && IsElementIntact(); ++c) {
        if (individual) {
            ReadScaleFactorCode();
            continue;
        }
        bool common = false;
        ReadBitFlag(common);
        if (common) {
            ReadScaleFactorCode();
            continue;
        }
        for (uint8_t g = 0; g < Raw.num_window_groups && IsElementIntact(); ++g) {
            for (uint8_t sfb = 0; sfb < Raw.max_sfb && IsElementIntact(); ++sfb) {
                if (Raw.sfb_cb[g][sfb] != 0) ReadScaleFactorCode();
            }
        }
    }
}

void File_Aac::ReadDataStreamElement() {
    SkipBitsSmall(4);
    bool align = false;
    ReadBitFlag(align);
    uint32_t count = 0;
    uint8_t byte = 0;
    ReadBitsToUInt8(8, byte);
    count = byte;
    // A count byte of 255 is extended by a second byte: 255 then 10 gives 265 bytes. Alignment has
    // to wait until the full count is read.
    if (byte == 255) {
        ReadBitsToUInt8(8, byte);
        count += byte;
    }
    if (align) SkipBitsSmall(static_cast<uint8_t>(BitReader.BitsRemaining & 7));
    PushElementLevel();
    SkipBits(8ull * count);
    PopElementLevel();
}

void File_Aac::ReadFillElement(uint8_t previousElement) {
    uint8_t count4 = 0;
    ReadBitsToUInt8(4, count4);
    uint32_t count = count4;
    if (count4 == 15) {
        uint8_t esc = 0;
        ReadBitsToUInt8(8, esc);
        // The escape byte counts from 14, not 15: an escape of 20 gives 34 bytes, and an escape of
        // 0 gives 14.
        count = 15u + esc - 1u;
    }
    if (count == 0) return;
    if (BitReader.BitsRemaining >= 8ull * count) {
        // The payload end is passed on as the number of bits that must be left after it, so nested
        // readers can skip to it however much they have consumed. A count larger than the data
        // uses up the rest without parsing.
        ReadExtensionPayload(BitReader.BitsRemaining - 8ull * count, previousElement);
    } else {
        SkipBits(BitReader.BitsRemaining);
    }
}

void File_Aac::ReadExtensionPayload(uint64_t bitsToRemain, uint8_t previousElement) {
    PushElementLevel();
    uint8_t type = 0;
    ReadBitsToUInt8(4, type);
    switch (type) {
        case 1:
            SkipBitsSmall(4);
            SkipBitsDownTo(bitsToRemain);
            break;
        case 2: {
            uint8_t version = 0;
            ReadBitsToUInt8(4, version);
            if (version == 0) {
                uint64_t length = 0;
                uint8_t part = 255;
                // Length bytes are summed until one is below 255: 255, 255, 10 gives 520 bytes.
                while (part == 255 && IsElementIntact()) {
                    ReadBitsToUInt8(8, part);
                    length += part;
                }
                SkipBits(8 * length);
            } else {
                SkipBitsDownTo(bitsToRemain);
            }
            break;
        }
        case 11: ReadDynamicRangeInfo(); break;
        case 12: ReadSacExtensionData(bitsToRemain); break;
        case 13:
        case 14: ReadSbrExtensionData(bitsToRemain, previousElement, type == 14); break;
        default: SkipBitsDownTo(bitsToRemain); break;
    }
    PopElementLevel();
    // Brings the position to the end of the fill element whatever a branch left unread, so that
    // the next id is read from the right bit. A remainder that still differs means a branch
    // consumed too much.
    SkipBitsDownTo(bitsToRemain);
    if (BitReader.BitsRemaining != bitsToRemain) {
        // The payload ran past its fill element.
        SkipBits(BitReader.BitsRemaining);
        DistrustElement();
    }
}

void File_Aac::ReadDynamicRangeInfo() {
    // Without a band list there is still one gain byte, hence the start value 1. With a list, a
    // stored increment of 2 means 3 bands: 24 bits of band limits here and 24 bits of gains at the
    // end.
    uint8_t bands = 1;
    bool present = false;
    ReadBitFlag(present);  // pce_tag_present
    if (present) SkipBitsSmall(8);
    SkipBitsSmall(1);  // excluded_chns_present
    ReadBitFlag(present);  // drc_bands_present
    if (present) {
        uint8_t increment = 0;
        ReadBitsToUInt8(4, increment);
        SkipBitsSmall(4);
        bands = static_cast<uint8_t>(increment + 1);
        SkipBits(8u * bands);
    }
    ReadBitFlag(present);  // prog_ref_level_present
    if (present) SkipBitsSmall(8);
    SkipBits(8u * bands);
}

void File_Aac::ReadSacExtensionData(uint64_t bitsToRemain) {
    SkipBitsSmall(4);  // ancType, ancStart, ancStop
    SkipBitsDownTo(bitsToRemain);
}

}  // namespace LumoraLib
