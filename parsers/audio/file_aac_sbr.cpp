// File_Aac: SBR extension data and the PS data inside it, walked far enough to know that
// they are there (implicit HE-AAC and HE-AACv2 signalling); and the SBR frequency band counts
// that the walk needs, derived from the SBR header.
#include "parsers/audio/file_aac_sbr.h"

#include <algorithm>
#include <cmath>

#include "parsers/audio/file_aac.h"
#include "parsers/audio/file_aac_huffman.h"

namespace LumoraLib {

namespace {

using WoxLib::WideText;

struct StartRow {
    uint8_t StartMin;
    uint8_t StopMin;
    int8_t StartOffsets[16];
};

// Signed offsets selected by bs_start_freq and added to the kStartMin entry of the same sampling
// frequency index. Several indexes share a row through kStartOffsets.
constexpr int8_t kStart01[16] = {-2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, 24};
constexpr int8_t kStart234[16] = {-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20};
constexpr int8_t kStart5[16] = {-6, -4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16};
constexpr int8_t kStart6[16] = {-5, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16};
constexpr int8_t kStart7[16] = {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13};
constexpr int8_t kStart8[16] = {-8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr const int8_t* kStartOffsets[9] = {kStart01, kStart01, kStart234, kStart234, kStart234,
                                            kStart5,  kStart6,  kStart7,   kStart8};
// Both tables have nine entries, for extension sampling frequency indexes 0 to 8;
// DeriveSbrFrequencyTables refuses larger indexes before any lookup.
constexpr uint8_t kStartMin[9] = {7, 7, 10, 11, 12, 16, 16, 17, 24};
constexpr uint8_t kStopMin[9] = {13, 15, 20, 21, 23, 32, 32, 35, 48};

// There are 14 columns because bs_stop_freq values 14 and 15 do not use the table; they make the
// stop band a multiple of the start band.
constexpr uint8_t kStopOffsets[9][14] = {
    {0, 2, 4, 6, 8, 11, 14, 18, 22, 26, 31, 37, 44, 51},
    {0, 2, 4, 6, 8, 11, 14, 18, 22, 26, 31, 36, 42, 49},
    {0, 2, 4, 6, 8, 11, 14, 17, 21, 25, 29, 34, 39, 44},
    {0, 2, 4, 6, 8, 11, 14, 17, 20, 24, 28, 33, 38, 43},
    {0, 2, 4, 6, 8, 11, 14, 17, 20, 24, 28, 32, 36, 41},
    {0, 2, 4, 6, 8, 10, 12, 14, 17, 20, 23, 26, 29, 32},
    {0, 2, 4, 6, 8, 10, 12, 14, 17, 20, 23, 26, 29, 32},
    {0, 1, 3, 5, 7, 9, 11, 13, 15, 17, 20, 23, 26, 29},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16},
};

// Band widths of one region of the logarithmic master table: false when a width is 0.
bool LogWidths(uint8_t lower, uint8_t upper, uint8_t bands, uint8_t* widths) {
    // The edges grow by the constant factor q, so that after all the steps x reaches upper. The
    // caller must pass nonzero lower and bands.
    const float q = std::pow(static_cast<float>(upper) / static_cast<float>(lower), 1.0f / static_cast<float>(bands));
    float x = static_cast<float>(lower);
    int32_t previous = static_cast<int32_t>(std::lround(static_cast<float>(lower)));
    for (uint8_t k = 0; k < bands; ++k) {
        // Each edge is rounded separately while x keeps its fraction, so rounding errors do not
        // add up. From 24 to 29 in 2 bands, x becomes about 26.4 and then 29, which gives the
        // widths 2 and 3.
        x = x * q;
        const int32_t current = static_cast<int32_t>(static_cast<double>(x) + 0.5);
        const int32_t width = current - previous;
        previous = current;
        // Two edges can round to the same number when many bands share a small range: from 5 to 10
        // in 10 bands, the first step reaches only 5.36, so the width is 0 and the layout is
        // refused.
        if (width <= 0 || width > 255) return false;
        widths[k] = static_cast<uint8_t>(width);
    }
    // Rounding can put a wider band before a narrower one. Sorting makes the widths rise with
    // frequency, and callers rely on it: they take the first entry as the smallest and the last as
    // the largest.
    std::sort(widths, widths + bands);
    return true;
}

}  // namespace

// Computes bands * log2(upper / lower), divided by 1.3 when warp is set, rounded to the nearest
// integer. With 5 bands from 12 to 24 the result is 5; from 24 to 29 with warp it is 1.05, so 1. A
// result of 0 also stands for input that cannot be used, and a value that would not fit in 8 bits
// is turned into 0.
uint8_t CountSbrBands(bool warp, uint8_t bands, uint8_t lower, uint8_t upper) {
    if (lower == 0) return 0;
    const float ratio = static_cast<float>(upper) / static_cast<float>(lower);
    const float logRatio = std::log(ratio);
    const float ln2 = static_cast<float>(std::log(2.0));
    const float divisor = warp ? ln2 * 1.3f : ln2;
    const double value = static_cast<double>(static_cast<float>(bands) * logRatio / divisor) + 0.5;
    if (value <= 0 || value >= 256) return 0;
    return static_cast<uint8_t>(value);
}

// Fills master with the band edges and returns the number of bands, or -1 when the header gives no
// valid layout. One more edge than bands is written. For k0 12, k2 29, bs_freq_scale 2 and
// bs_alter_scale 1, the result is 10 bands up to 24 and 2 above, 12 in total.
int32_t BuildSbrMasterBandsLog(uint8_t k0, uint8_t k2, const SbrHeaderState& header, uint8_t* master) {
    static constexpr uint8_t kBandsPerHalfOctave[4] = {0, 6, 5, 4};
    const uint8_t bands = kBandsPerHalfOctave[header.bs_freq_scale & 3];
    // A bs_freq_scale of 0 has no entry here; the caller builds that linear layout itself.
    if (bands == 0 || k0 == 0) return -1;
    // A wide range is split at twice k0, so the lower region is exactly one octave. In the example
    // 29 / 12 is about 2.42, and the split falls at 24. When the range is not split, k1 equals k2
    // and the first region is the whole table.
    const bool twoRegions = static_cast<float>(k2) / static_cast<float>(k0) > 2.2449f;
    const uint8_t k1 = twoRegions ? static_cast<uint8_t>(2 * k0) : k2;
    const uint32_t numBands0 = 2u * CountSbrBands(false, bands, k0, k1);
    if (numBands0 == 0 || numBands0 >= 64) return -1;
    uint8_t widths0[64] = {};
    if (!LogWidths(k0, k1, static_cast<uint8_t>(numBands0), widths0)) return -1;
    master[0] = k0;
    for (uint32_t k = 0; k < numBands0; ++k) master[k + 1] = static_cast<uint8_t>(master[k] + widths0[k]);
    if (!twoRegions) return static_cast<int32_t>(numBands0);

    const uint32_t numBands1 = 2u * CountSbrBands(header.bs_alter_scale != 0, bands, k1, k2);
    // The sum must stay below 64 so that the edges of both regions fit in the 65 entries the
    // caller provides.
    if (numBands1 == 0 || numBands0 + numBands1 >= 64) return -1;
    uint8_t widths1[64] = {};
    if (!LogWidths(k1, k2, static_cast<uint8_t>(numBands1), widths1)) return -1;
    // Widths must not shrink from the first region to the second. If the first ends with 4 and the
    // second is 2 to 7, the difference of 2 moves from the widest band to the narrowest, giving 4
    // and 5. The sum is unchanged, so the last edge stays at k2; sorting then restores the order.
    if (widths1[0] < widths0[numBands0 - 1]) {
        const uint8_t change = static_cast<uint8_t>(widths0[numBands0 - 1] - widths1[0]);
        // Taking the difference from a band no wider than it would leave zero or wrap around in 8
        // bits.
        if (widths1[numBands1 - 1] <= change) return -1;
        widths1[numBands1 - 1] = static_cast<uint8_t>(widths1[numBands1 - 1] - change);
        widths1[0] = widths0[numBands0 - 1];
        std::sort(widths1, widths1 + numBands1);
    }
    for (uint32_t k = 0; k < numBands1; ++k) {
        if (widths1[k] == 0) return -1;
        master[numBands0 + k + 1] = static_cast<uint8_t>(master[numBands0 + k] + widths1[k]);
    }
    return static_cast<int32_t>(numBands0 + numBands1);
}

// Turns the header fields into the band counts N_high, N_low and N_Q, which set how many codes and
// bits the SBR walk consumes. On false the counts may be partly written, so the caller keeps the
// result in SbrUsable and reads no SBR data without it.
bool DeriveSbrFrequencyTables(SbrHeaderState& h, uint8_t index) {
    if (index > 8) return false;
    // With index 3 and bs_start_freq 5, this is 11 + 1 = 12. The sum is signed because many
    // offsets are negative.
    const int32_t k0i = kStartMin[index] + kStartOffsets[index][h.bs_start_freq & 15];
    if (k0i <= 0 || k0i > 63) return false;
    const uint8_t k0 = static_cast<uint8_t>(k0i);
    uint32_t k2 = 0;
    if (h.bs_stop_freq == 14) {
        k2 = 2u * k0;
    } else if (h.bs_stop_freq == 15) {
        k2 = 3u * k0;
    } else {
        // With index 3 and bs_stop_freq 4 the stop band is 21 + 8 = 29.
        k2 = kStopMin[index] + kStopOffsets[index][h.bs_stop_freq < 14 ? h.bs_stop_freq : 13];
    }
    // The multiples can exceed the 64 available bands: a start of 24 tripled is 72, cut to 64. The
    // width limit below is tested against the cut value.
    if (k2 > 64) k2 = 64;
    if (k2 <= k0) return false;
    const uint32_t limit = index <= 3 ? 32 : (index == 4 ? 35 : 48);
    if (k2 - k0 > limit) return false;

    uint8_t master[65] = {};
    uint32_t nMaster = 0;
    if (h.bs_freq_scale == 0) {
        const uint32_t width = h.bs_alter_scale ? 2 : 1;
        // The band count is even in both cases. A range of 17 gives 16 bands of width 1, or 8
        // bands of width 2 when bs_alter_scale is set.
        const uint32_t numBands = h.bs_alter_scale ? 2 * ((k2 - k0 + 2) / 4) : 2 * ((k2 - k0) / 2);
        if (numBands == 0 || numBands > 64) return false;
        uint8_t widths[64];
        for (uint32_t k = 0; k < numBands; ++k) widths[k] = static_cast<uint8_t>(width);
        int32_t diff = static_cast<int32_t>(k2 - k0) - static_cast<int32_t>(numBands * width);
        uint32_t first = 0, last = numBands;
        // Spreads the remainder so that the widths add up to exactly k2 - k0. A range of 17 with
        // 16 single bands leaves 1, which widens the last band to 2. A range of 18 with 10 bands
        // of width 2 is 2 too wide, so the first two bands shrink to 1. Narrow bands thus stay at
        // the low end.
        while (diff != 0) {
            if (diff < 0) {
                if (first >= numBands || widths[first] == 0) return false;
                --widths[first++];
                ++diff;
            } else {
                if (last == 0) return false;
                ++widths[--last];
                --diff;
            }
        }
        master[0] = k0;
        for (uint32_t k = 0; k < numBands; ++k) master[k + 1] = static_cast<uint8_t>(master[k] + widths[k]);
        nMaster = numBands;
    } else {
        const int32_t n = BuildSbrMasterBandsLog(k0, static_cast<uint8_t>(k2), h, master);
        if (n <= 0) return false;
        nMaster = static_cast<uint32_t>(n);
    }
    // Keeps at least one band above the crossover, and keeps the lookup of kx inside the filled
    // part of master.
    if (h.bs_xover_band >= nMaster) return false;
    h.N_high = static_cast<uint8_t>(nMaster - h.bs_xover_band);
    // The low resolution count is half the high one, rounded up. With 12 master bands and
    // bs_xover_band 1, N_high is 11, N_low is 6 and kx is 13.
    h.N_low = static_cast<uint8_t>(h.N_high - h.N_high / 2);
    const uint8_t kx = master[h.bs_xover_band];
    if (kx > 32) return false;
    if (h.bs_noise_bands == 0) {
        h.N_Q = 1;
    } else {
        // For bs_noise_bands 2, kx 13 and k2 29, 2 * log2(29 / 13) is about 2.3, so N_Q is 2.
        h.N_Q = CountSbrBands(false, h.bs_noise_bands, kx, static_cast<uint8_t>(k2));
        if (h.N_Q < 1 || h.N_Q > 5) return false;
    }
    return true;
}

// ---- The SBR walk ----

void File_Aac::ReadSbrExtensionData(uint64_t bitsToRemain, uint8_t previousElement, bool crc) {
    if (IsElementIntact() && AudioInfos.find("Format_Settings_SBR") == AudioInfos.end()) ApplySbrTexts();
    PushElementLevel();
    if (crc) SkipBitsSmall(10);
    bool headerFlag = false;
    ReadBitFlag(headerFlag);
    if (headerFlag) {
        // An index of 0xFF means that no extension rate has been set yet. The rate is then taken
        // as twice the core rate, for example 48000 for a core of 24000, and its index selects the
        // band tables.
        if (ExtensionSamplingFrequencyIndex == 0xFF && SamplingFrequency != 0xFFFFFFFF) {
            ExtensionSamplingFrequency = 2 * SamplingFrequency;
            ExtensionSamplingFrequencyIndex = MapAacSamplingRateToIndex(ExtensionSamplingFrequency);
        }
        // One record for the stream, reset by every header.
        if (!Sbr) Sbr = std::make_unique<SbrHeaderState>();
        *Sbr = SbrHeaderState();
        ReadSbrHeader();
        // The flag outlives this call: payloads without a header go on using the last header and
        // its counts, and after a header that fails they are skipped until a later one succeeds.
        SbrUsable = IsElementIntact() && DeriveSbrFrequencyTables(*Sbr, ExtensionSamplingFrequencyIndex);
    }
    if (Sbr && SbrUsable) {
        // Reset for every payload, because ReadSbrGrid may have cleared the resolution of a
        // channel for one payload without changing what the header says.
        Sbr->amp_res[0] = Sbr->amp_res[1] = Sbr->bs_amp_res;
        ReadSbrData(previousElement);
    }
    SkipBitsDownTo(bitsToRemain);
    PopElementLevel();
}

void File_Aac::ReadSbrHeader() {
    SbrHeaderState& h = *Sbr;
    ReadBitsToUInt8(1, h.bs_amp_res);
    ReadBitsToUInt8(4, h.bs_start_freq);
    ReadBitsToUInt8(4, h.bs_stop_freq);
    ReadBitsToUInt8(3, h.bs_xover_band);
    SkipBitsSmall(2);
    bool extra1 = false, extra2 = false;
    ReadBitFlag(extra1);
    ReadBitFlag(extra2);
    // Without the first extra block the fields take default values, and these count as much as
    // transmitted ones: the band layout and N_Q are derived from them.
    if (extra1) {
        ReadBitsToUInt8(2, h.bs_freq_scale);
        ReadBitsToUInt8(1, h.bs_alter_scale);
        ReadBitsToUInt8(2, h.bs_noise_bands);
    } else {
        h.bs_freq_scale = 2;
        h.bs_alter_scale = 1;
        h.bs_noise_bands = 2;
    }
    if (extra2) SkipBitsSmall(6);
}

// The element before the fill element decides the layout. After any other element nothing is
// parsed here, and the caller skips the payload.
void File_Aac::ReadSbrData(uint8_t previousElement) {
    if (previousElement == 0) {
        ReadSbrSingleChannelElement();
    } else if (previousElement == 1) {
        ReadSbrChannelPairElement();
    }
}

// The steps follow stream order, and later ones use what earlier ones stored: the grid sets the
// envelope and noise counts, ReadSbrDtdf the coding direction of each, and the envelope and noise
// readers loop over both.
void File_Aac::ReadSbrSingleChannelElement() {
    bool extra = false;
    ReadBitFlag(extra);
    if (extra) SkipBitsSmall(4);
    ReadSbrGrid(0);
    ReadSbrDtdf(0);
    ReadSbrInvf();
    ReadSbrEnvelope(0, false);
    ReadSbrNoise(0, false);
    bool harmonic = false;
    ReadBitFlag(harmonic);
    if (harmonic) ReadSbrSinusoidalCoding();
    ReadSbrExtendedData();
}

void File_Aac::ReadSbrChannelPairElement() {
    SbrHeaderState& h = *Sbr;
    bool extra = false, coupling = false;
    ReadBitFlag(extra);
    if (extra) SkipBitsSmall(8);
    ReadBitFlag(coupling);
    ReadSbrGrid(0);
    if (coupling) {
        h.num_env[1] = h.num_env[0];
        h.num_noise[1] = h.num_noise[0];
        for (int k = 0; k < 8; ++k) h.freq_res[1][k] = h.freq_res[0][k];
    } else {
        ReadSbrGrid(1);
    }
    // The envelope and noise counts of both channels must be set by now, because they decide how
    // many direction flags are read.
    ReadSbrDtdf(0);
    ReadSbrDtdf(1);
    ReadSbrInvf();
    // Coupled channels share one set of inverse filtering modes; separate channels send two.
    if (!coupling) ReadSbrInvf();
    // The order of the data differs: coupled channels send envelope and noise of the first
    // channel, then of the second, while separate channels send both envelopes before both noise
    // parts.
    if (coupling) {
        ReadSbrEnvelope(0, true);
        ReadSbrNoise(0, true);
        ReadSbrEnvelope(1, true);
        ReadSbrNoise(1, true);
    } else {
        ReadSbrEnvelope(0, false);
        ReadSbrEnvelope(1, false);
        ReadSbrNoise(0, false);
        ReadSbrNoise(1, false);
    }
    for (int ch = 0; ch < 2; ++ch) {
        bool harmonic = false;
        ReadBitFlag(harmonic);
        if (harmonic) ReadSbrSinusoidalCoding();
    }
    ReadSbrExtendedData();
}

// Reads how the frame is divided in time and stores, per channel, the number of envelopes, their
// frequency resolution and the number of noise floors. These decide how many codes the later
// readers consume, so the grid has to come before them.
void File_Aac::ReadSbrGrid(uint8_t ch) {
    SbrHeaderState& h = *Sbr;
    uint8_t frameClass = 0;
    ReadBitsToUInt8(2, frameClass);
    uint8_t numEnv = 1;
    // The smallest number of bits that can hold the values 0 to envelopes: 1 envelope needs 1 bit,
    // 2 or 3 need 2, and 4 need 3.
    auto pointerBits = [](uint8_t envelopes) {
        uint8_t bits = 0;
        while ((1u << bits) < static_cast<uint32_t>(envelopes) + 1) ++bits;
        return bits;
    };
    switch (frameClass) {
        case 0: {
            uint8_t t = 0;
            ReadBitsToUInt8(2, t);
            // The count is a power of two, from 1 to 8, and one resolution bit applies to all
            // envelopes. A single envelope forces the fine amplitude resolution, which changes the
            // codebooks and start width in ReadSbrEnvelope.
            numEnv = static_cast<uint8_t>(1u << t);
            if (numEnv == 1) h.amp_res[ch] = 0;
            uint8_t res = 0;
            ReadBitsToUInt8(1, res);
            for (uint8_t e = 0; e < numEnv; ++e) h.freq_res[ch][e] = res;
            break;
        }
        case 1:
        case 2: {
            SkipBitsSmall(2);  // bs_var_bord
            uint8_t rel = 0;
            ReadBitsToUInt8(2, rel);
            numEnv = static_cast<uint8_t>(rel + 1);
            SkipBitsSmall(static_cast<uint8_t>(2 * rel));
            SkipBitsSmall(pointerBits(numEnv));
            for (uint8_t e = 0; e < numEnv; ++e) {
                uint8_t res = 0;
                ReadBitsToUInt8(1, res);
                // Class 1 sends the resolution flags from the last envelope to the first, so they
                // are stored in reverse; with 3 envelopes the first flag goes to entry 2.
                h.freq_res[ch][frameClass == 1 ? numEnv - 1 - e : e] = res;
            }
            break;
        }
        default: {
            SkipBitsSmall(4);  // bs_var_bord_0, bs_var_bord_1
            uint8_t rel0 = 0, rel1 = 0;
            ReadBitsToUInt8(2, rel0);
            ReadBitsToUInt8(2, rel1);
            // Borders are given relative to both ends of the frame: rel0 2 and rel1 1 make 4
            // envelopes, with 2 * 3 = 6 bits of border distances.
            numEnv = static_cast<uint8_t>(rel0 + rel1 + 1);
            SkipBitsSmall(static_cast<uint8_t>(2 * (rel0 + rel1)));
            SkipBitsSmall(pointerBits(numEnv));
            for (uint8_t e = 0; e < numEnv; ++e) ReadBitsToUInt8(1, h.freq_res[ch][e]);
            break;
        }
    }
    h.num_env[ch] = numEnv;
    // One envelope has one noise floor; two or more envelopes share two.
    h.num_noise[ch] = numEnv < 2 ? 1 : 2;
}

void File_Aac::ReadSbrDtdf(uint8_t ch) {
    SbrHeaderState& h = *Sbr;
    for (uint8_t e = 0; e < h.num_env[ch]; ++e) ReadBitsToUInt8(1, h.bs_df_env[ch][e]);
    for (uint8_t n = 0; n < h.num_noise[ch]; ++n) ReadBitsToUInt8(1, h.bs_df_noise[ch][n]);
}

// Two bits of filtering mode for each noise band.
void File_Aac::ReadSbrInvf() { SkipBits(2u * Sbr->N_Q); }

// One flag for each high resolution band, whatever resolution the envelopes use.
void File_Aac::ReadSbrSinusoidalCoding() { SkipBits(Sbr->N_high); }

void File_Aac::ReadSbrHuffman(uint8_t codebook) {
    if (SbrCodebookDecoder(codebook).Decode(BitReader) < 0) DistrustElement();
}

// An envelope coded against the previous one in time has a Huffman code for every band. One coded
// along frequency starts with a plain value, and codes follow from the second band on. The second
// channel of a coupled pair carries balance values, with their own books and a start value one bit
// shorter.
void File_Aac::ReadSbrEnvelope(uint8_t ch, bool coupling) {
    SbrHeaderState& h = *Sbr;
    const bool balance = coupling && ch == 1;
    const bool coarse = h.amp_res[ch] != 0;
    uint8_t timeBook, freqBook, startBits;
    if (coarse) {
        timeBook = balance ? SbrEnvBalTime30 : SbrEnvTime30;
        freqBook = balance ? SbrEnvBalFreq30 : SbrEnvFreq30;
        startBits = balance ? 5 : 6;
    } else {
        timeBook = balance ? SbrEnvBalTime15 : SbrEnvTime15;
        freqBook = balance ? SbrEnvBalFreq15 : SbrEnvFreq15;
        startBits = balance ? 6 : 7;
    }
    for (uint8_t e = 0; e < h.num_env[ch] && IsElementIntact(); ++e) {
        // The resolution flag from the grid picks the band count: with N_high 11 and N_low 6, an
        // envelope coded along frequency has 10 or 5 codes after its start value.
        const uint8_t bands = h.freq_res[ch][e] ? h.N_high : h.N_low;
        if (h.bs_df_env[ch][e]) {
            for (uint8_t b = 0; b < bands && IsElementIntact(); ++b) ReadSbrHuffman(timeBook);
        } else {
            SkipBitsSmall(startBits);
            for (uint8_t b = 1; b < bands && IsElementIntact(); ++b) ReadSbrHuffman(freqBook);
        }
    }
}

// Works like ReadSbrEnvelope but over the N_Q noise bands and with one fixed resolution. The start
// value has 5 bits in all cases, and the frequency direction borrows the coarse envelope books.
void File_Aac::ReadSbrNoise(uint8_t ch, bool coupling) {
    SbrHeaderState& h = *Sbr;
    const bool balance = coupling && ch == 1;
    const uint8_t timeBook = balance ? SbrNoiseBalTime30 : SbrNoiseTime30;
    const uint8_t freqBook = balance ? SbrEnvBalFreq30 : SbrEnvFreq30;
    for (uint8_t n = 0; n < h.num_noise[ch] && IsElementIntact(); ++n) {
        if (h.bs_df_noise[ch][n]) {
            for (uint8_t b = 0; b < h.N_Q && IsElementIntact(); ++b) ReadSbrHuffman(timeBook);
        } else {
            SkipBitsSmall(5);
            for (uint8_t b = 1; b < h.N_Q && IsElementIntact(); ++b) ReadSbrHuffman(freqBook);
        }
    }
}

void File_Aac::ReadSbrExtendedData() {
    bool extended = false;
    ReadBitFlag(extended);
    if (!extended) return;
    uint8_t size4 = 0;
    ReadBitsToUInt8(4, size4);
    uint32_t size = size4;
    if (size4 == 15) {
        uint8_t esc = 0;
        ReadBitsToUInt8(8, esc);
        // The escape byte is added to the full 15: an escape of 3 gives 18 bytes, or 144 bits.
        size += esc;
    }
    const uint64_t bits = 8ull * size;
    if (BitReader.BitsRemaining < bits) {
        SkipBits(BitReader.BitsRemaining);
        return;
    }
    const uint64_t end = BitReader.BitsRemaining - bits;
    // Fewer than 8 bits before the end are treated as padding, not as another extension.
    // ReadPsData skips to the end itself, so the loop stops after it.
    while (BitReader.BitsRemaining > end + 7 && IsElementIntact()) {
        uint8_t id = 0;
        ReadBitsToUInt8(2, id);
        if (id == 2) ReadPsData(end);
    }
    SkipBitsDownTo(end);
}

// As with SBR, the presence of the data is enough to apply the texts, and they are applied while
// the PS entry is still absent. Only the header fields are read; the parameters after them are
// skipped down to bitsToRemain.
void File_Aac::ReadPsData(uint64_t bitsToRemain) {
    if (IsElementIntact() && AudioInfos.find("Format_Settings_PS") == AudioInfos.end()) {
        ApplyPsTexts(true);
    }
    PushElementLevel();
    bool header = false;
    ReadBitFlag(header);
    if (header) {
        if (!Ps) Ps = std::make_unique<PsHeaderState>();
        *Ps = PsHeaderState();
        // The mode fields are present only when their enable flag is set. Since the record was
        // just reset, a mode that is not sent keeps its initial value instead of one from an
        // earlier header.
        ReadBitFlag(Ps->enable_iid);
        if (Ps->enable_iid) ReadBitsToUInt8(3, Ps->iid_mode);
        ReadBitFlag(Ps->enable_icc);
        if (Ps->enable_icc) ReadBitsToUInt8(3, Ps->icc_mode);
        ReadBitFlag(Ps->enable_ext);
    }
    SkipBitsDownTo(bitsToRemain);
    PopElementLevel();
}

}  // namespace LumoraLib
