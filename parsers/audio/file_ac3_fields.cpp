// File_Ac3: the stream description and the loudness statistics.
#include <cmath>

#include "parsers/audio/file_ac3.h"

namespace LumoraLib {

using WoxLib::FormatFloat32;
using WoxLib::FormatFloat64;
using WoxLib::FormatInt32;
using WoxLib::FormatUInt32;
using WoxLib::FormatUInt64;

namespace {

constexpr const char16_t* kBsmodTexts[8] = {u"CM (complete main)", u"ME (music and effects)", u"VI (visually impaired)",
                                            u"HI (hearing impaired)", u"D (dialogue)", u"C (commentary)",
                                            u"E (emergency)", u"VO (voice over)"};
// Indexed by acmod. Entry 0, two independent channels, shares its text with stereo;
// CompleteStreamFields marks it as Dual Mono separately.
constexpr const char16_t* kAcmodPositions[8] = {u"Front: L R",   u"Front: C",
                                                u"Front: L R",   u"Front: L C R",
                                                u"Front: L R,   Side: C", u"Front: L C R, Side: C",
                                                u"Front: L R,   Side: L R", u"Front: L C R, Side: L R"};
constexpr const char16_t* kAcmodLayouts[8] = {u"2/0/0", u"1/0/0", u"2/0/0", u"3/0/0",
                                              u"2/1/0", u"3/1/0", u"2/2/0", u"3/2/0"};
constexpr const char16_t* kDsurmodTexts[4] = {u"", u"Not Dolby Surround encoded", u"Dolby Surround encoded", u""};
// Full-range channels by acmod, without the LFE channel: acmod 7 has 5, and lfeon makes it 6.
constexpr uint8_t kAcmodChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr uint32_t kRates[4] = {48000, 44100, 32000, 0};

// An E-AC-3 frame of (frmsiz + 1) 16-bit words carries blocks x 256 samples: its bit rate
// follows the sampling rate (3000 x words / blocks at 48 kHz).
uint64_t EnhancedBitRate(uint16_t frmsiz, uint32_t blocks, uint32_t rate) {
    // 768 words in 6 blocks at 48 kHz are 768 * 16 * 48000 / 1536 = 384000 bit/s. The block count
    // must not be 0; the callers pass 1, 2, 3 or 6.
    return static_cast<uint64_t>(frmsiz + 1u) * 16u * rate / (blocks * 256u);
}
constexpr uint32_t kHalfRates[4] = {24000, 22050, 16000, 0};
// Indexed by frmsizecod / 2, since an even code and the odd one after it share a rate. The 19
// entries end at code 37, hence the checks for codes below 38.
constexpr uint32_t kNominalKbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
// One entry per assignment bit: 2 where the bit stands for a pair, 1 for a single channel. It has
// to agree with the weights in DescribeTrueHdChannelLayout, or the channel count and the layout
// text would differ.
constexpr uint8_t kTrueHdChannelsPerBit[13] = {2, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 1, 1};
constexpr uint8_t kMlpChannels[21] = {1, 2, 3, 4, 3, 4, 5, 3, 4, 5, 4, 5, 6, 4, 5, 4, 5, 6, 5, 5, 6};
constexpr uint8_t kMlpBitDepths[3] = {16, 20, 24};

// Bit 3 selects the 44.1 kHz family and the low three bits double the base: code 2 is 192000, code
// 9 is 88200. Code 15 yields 0, which callers treat as no rate.
uint32_t TrueHdRate(uint8_t code) {
    if (code == 15) return 0;
    const uint32_t base = (code & 8) != 0 ? 44100 : 48000;
    return base << (code & 7);
}

// The signed high nibble counts steps of 6.02 dB and the low nibble is a fraction with an implied
// leading one. 0x00 gives about 0 dB, 0x7F about 47.88 and 0x80 about -48.16.
float ComprDb(uint8_t k) {
    const int x = static_cast<int8_t>(k) >> 4;  // high 4 bits, signed
    return static_cast<float>((x + 1) * 6.02f + 20.0f * std::log10(static_cast<float>((k & 15) | 16) / 32.0f));
}

// Like ComprDb, but with 3 bits of exponent and 5 of fraction: 0x20 gives about 6.02 dB and 0xE0
// about -6.02.
float DynrngDb(uint8_t k) {
    // The formula would give a tiny negative number for 0, because 6.02 is rounded; the early
    // return makes it exactly 0.
    if (k == 0) return 0;
    const int x = static_cast<int8_t>(k) >> 5;  // high 3 bits, signed
    return static_cast<float>((x + 1) * 6.02f + 20.0f * std::log10(static_cast<float>((k & 31) | 32) / 64.0f));
}

// Code 0 is read as 31, so it gives -31 dB; the others are the negated code, 27 being -27 dB.
int DialnormDb(uint8_t d) { return d == 0 ? -31 : -static_cast<int>(d); }

}  // namespace

WideText DescribeTrueHdChannelPositions(uint16_t a) {
    auto bit = [a](int n) { return ((a >> n) & 1) != 0; };
    WideText text;
    // Left, right and centre together get one combined text; the branch below handles either of
    // them alone. Bits 0 to 3 set give "Front: L C R, Side: L R, LFE".
    if (bit(0) && bit(1)) {
        text = u"Front: L C R";
    } else {
        if (bit(0)) text = u"Front: L, R";
        if (bit(1)) text += u"Front: C";
    }
    if (bit(3)) text += u", Side: L R";
    if (bit(7)) text += u", Back: C";
    if (bit(4) && bit(11)) {
        text += u", vh: L C R";
    } else {
        if (bit(4)) text += u", vh: L R";
        if (bit(11)) text += u", vh: C";
    }
    if (bit(5)) text += u", c: L R";
    if (bit(6)) text += u", Back: L R";
    if (bit(8)) text += u", s: T";
    if (bit(9)) text += u", sd: L R";
    if (bit(10)) text += u", w: L R";
    // The LFE bits are tested last so that they end the text, although bit 2 comes before most of
    // the others.
    if (bit(2)) text += u", LFE";
    if (bit(12)) text += u", LFE2";
    return text;
}

WideText DescribeTrueHdChannelLayout(uint16_t a) {
    auto bit = [a](int n) { return static_cast<uint32_t>((a >> n) & 1); };
    // Pairs weigh 2 and single channels 1. Bits 0 to 3 set give 3 front, 2 side, 0 other and 1
    // LFE: "3/2/0.1".
    const uint32_t front = 2 * bit(0) + bit(1);
    // Bit 7, the back centre, is counted in the second group here, while the back pair of bit 6
    // goes into the third.
    const uint32_t side = 2 * bit(3) + bit(7);
    const uint32_t other = 2 * bit(4) + bit(11) + 2 * bit(5) + 2 * bit(6) + bit(8) + 2 * bit(9) + 2 * bit(10);
    const uint32_t lfe = bit(2) + bit(12);
    return FormatUInt32(front) + u"/" + FormatUInt32(side) + u"/" + FormatUInt32(other) + u"." + FormatUInt32(lfe);
}

void File_Ac3::FillExtra(const char* name, const WideText& value) {
    // The value is filled first because the row looked up below may exist only after this call.
    FillFieldByName(Stream_Audio, 0, name, value, true);
    // Statistics and raw codes are not for the human-readable report.
    if (StreamExtras == nullptr || (*StreamExtras)[Stream_Audio].empty()) return;
    StreamExtraFields& extras = (*StreamExtras)[Stream_Audio][0];
    const size_t row = extras.FindRow(WideText::FromUtf8(name), 0);
    // The options cell is changed only if the row was found, so a name that has no row among the
    // extras is left alone.
    if (row != StreamExtraFields::npos) extras.AccessCell(row, static_cast<size_t>(FieldInfoKind::Options)) = u"N NT";
}

void File_Ac3::CompleteStreamFields() {
    // TrueHD is described first, then AC-3 or E-AC-3 adds to the same audio stream. The later part
    // therefore checks whether a stream exists before it adds one.
    if (TrueHdSeen) {
        AddStream(Stream_Audio);
        if (PeakDataRate != 0) {
            // The peak is a count of sixteenths of a bit per sample; adding 8 rounds to nearest.
            // 3000 at 48 kHz gives 9000000 bit/s.
            const uint64_t maximum = (static_cast<uint64_t>(PeakDataRate) * TrueHdRate(SamplingRateCode2) + 8) / 16;
            FillNamedUInt64(Stream_Audio, 0, "BitRate_Maximum", maximum);
        }
        if (FormatSync == 0xBA) {
            if (Ac3Seen) {
                FillFieldByName(Stream_General, 0, "Format_Profile", u"TrueHD / Core");
                FillFieldByName(Stream_Audio, 0, "Format_Profile", u"TrueHD / Core");
                FillFieldByName(Stream_Audio, 0, "Compression_Mode", u"Lossless / Lossy", true);
            } else {
                FillFieldByName(Stream_General, 0, "Format", u"TrueHD");
                FillFieldByName(Stream_Audio, 0, "Format", u"TrueHD");
                FillFieldByName(Stream_Audio, 0, "Compression_Mode", u"Lossless", true);
            }
            FillFieldByName(Stream_Audio, 0, "Codec", u"TrueHD");
            FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"VBR");
            FillNamedUInt32(Stream_Audio, 0, "SamplingRate", TrueHdRate(SamplingRateCode1));
            uint32_t channels = 0;
            for (int i = 0; i < 13; ++i) {
                // Bits 0 to 3 set add 2 + 1 + 1 + 2 = 6 channels.
                if ((Channels8Assignment >> i) & 1) channels += kTrueHdChannelsPerBit[i];
            }
            FillNamedUInt32(Stream_Audio, 0, "Channel(s)", channels);
            FillFieldByName(Stream_Audio, 0, "ChannelPositions", DescribeTrueHdChannelPositions(Channels8Assignment));
            FillFieldByName(Stream_Audio, 0, "ChannelPositions/String2", DescribeTrueHdChannelLayout(Channels8Assignment));
            if (Ac3Seen && !IsNestedParser) FillFieldByName(Stream_Audio, 0, "MuxingMode", u"After core data");
        } else if (FormatSync == 0xBB) {
            FillFieldByName(Stream_General, 0, "Format", u"MLP");
            if (!Ac3Seen) {
                FillFieldByName(Stream_Audio, 0, "Format", u"MLP");
                FillFieldByName(Stream_Audio, 0, "Codec", u"MLP");
            }
            FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"VBR");
            FillNamedUInt32(Stream_Audio, 0, "SamplingRate", TrueHdRate(SamplingRateCode2));
            if (SamplingRateCode1 != SamplingRateCode2) FillNamedUInt32(Stream_Audio, 0, "SamplingRate", TrueHdRate(SamplingRateCode1));
            // The bound protects the 21-entry table; a larger assignment is reported as 0
            // channels.
            FillNamedUInt32(Stream_Audio, 0, "Channel(s)", Channels6Assignment < 21 ? kMlpChannels[Channels6Assignment] : 0);
            FillNamedUInt32(Stream_Audio, 0, "BitDepth", Quantization2 < 3 ? kMlpBitDepths[Quantization2] : 0);
            // The other quantization is filled only when it differs, as with the sampling rates
            // above, so equal values are not given twice.
            if (Quantization1 != Quantization2) {
                FillNamedUInt32(Stream_Audio, 0, "BitDepth", Quantization1 < 3 ? kMlpBitDepths[Quantization1] : 0);
            }
        }
    }

    if (Ac3Seen && bsid <= 8) {
        // A stream made by the TrueHD part is reused, and its codec text is then left as it is.
        if (CountStreamsOrFields(Stream_Audio, kNone) == 0) {
            AddStream(Stream_Audio);
            FillFieldByName(Stream_Audio, 0, "Codec", u"AC3");
        }
        FillFieldByName(Stream_Audio, 0, "Format", u"AC-3");
        FillNamedUInt32(Stream_Audio, 0, "BitDepth", 16);
        const uint32_t rate = kRates[fscod & 3];
        // The TrueHD part may have filled the same rate already. Here, as for channels, positions
        // and layout, the field is filled only if its current text differs.
        if (GetFieldByName(Stream_Audio, 0, "SamplingRate") != FormatUInt32(rate)) {
            FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
        }
        if (frmsizecod < 38) {
            if (TrueHdAccessUnits != 0) FillFieldByName(Stream_Audio, 0, "BitRate", u"Unknown");
            const uint32_t bitRate = kNominalKbps[frmsizecod / 2] * 1000;
            FillNamedUInt32(Stream_Audio, 0, "BitRate", bitRate);
            if (DelayFromLeadingBytes && BytesBeforeFirstSync > 100 && bitRate != 0) {
                // The time the leading bytes would take at the nominal rate, in milliseconds:
                // 56000 bytes at 448000 bit/s are 1000 ms. Offsets of 100 bytes or less give no
                // delay.
                const float delay = static_cast<float>(BytesBeforeFirstSync) * 8 * 1000 / static_cast<float>(bitRate);
                FillFieldByName(Stream_Audio, 0, "Delay", FormatFloat32(delay, 0), true);
                FillFieldByName(Stream_Audio, 0, "Delay_Source", u"Stream", true);
            }
        }
        if (acmod == 0) FillFieldByName(Stream_Audio, 0, "Format_Settings_Mode", u"Dual Mono");
        FillFieldByName(Stream_Audio, 0, "Format_Settings_ModeExtension", kBsmodTexts[bsmod & 7]);
        const WideText channels = FormatUInt32(kAcmodChannels[acmod & 7] + (lfeon ? 1 : 0));
        if (GetFieldByName(Stream_Audio, 0, "Channel(s)") != channels) FillFieldByName(Stream_Audio, 0, "Channel(s)", channels);
        WideText positions = kAcmodPositions[acmod & 7];
        if (lfeon) positions += u", LFE";
        if (GetFieldByName(Stream_Audio, 0, "ChannelPositions") != positions) {
            FillFieldByName(Stream_Audio, 0, "ChannelPositions", positions);
        }
        WideText layout = kAcmodLayouts[acmod & 7];
        if (lfeon) layout += u".1";
        if (GetFieldByName(Stream_Audio, 0, "ChannelPositions/String2") != layout) {
            FillFieldByName(Stream_Audio, 0, "ChannelPositions/String2", layout);
        }
        if (dsurmod == 2) {
            FillFieldByName(Stream_Audio, 0, "Format_Profile", u"Dolby Digital");
            FillFieldByName(Stream_Audio, 0, "Codec_Profile", u"Dolby Digital");
        }
        if (GetFieldByName(Stream_Audio, 0, "BitRate_Mode") != u"CBR") FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"CBR");
    } else if (Ac3Seen && bsid <= 16) {
        if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
        FillFieldByName(Stream_Audio, 0, "Format", u"E-AC-3");
        FillFieldByName(Stream_Audio, 0, "Codec", u"AC3+");
        FillFieldByName(Stream_Audio, 0, "BitRate_Mode", u"CBR");
        // Code 3 means six blocks; codes 0 to 2 mean one to three.
        const uint32_t blocks = numblkscod == 3 ? 6 : numblkscod + 1u;
        // When fscod is 3 the rate comes from fscod2 and is half of a normal one.
        const uint32_t rate = fscod == 3 ? kHalfRates[fscod2 & 3] : kRates[fscod & 3];
        FillNamedUInt64(Stream_Audio, 0, "BitRate", EnhancedBitRate(frmsiz, blocks, rate));
        FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
        // acmod describes the channels here only when no channel map was read; with a map, this
        // method fills no E-AC-3 channel fields.
        if (chanmap == 0) {
            if (acmod == 0) {
                FillFieldByName(Stream_Audio, 0, "Format_Profile", u"Dual Mono");
                FillFieldByName(Stream_Audio, 0, "Codec_Profile", u"Dual Mono");
            }
            FillNamedUInt32(Stream_Audio, 0, "Channel(s)", kAcmodChannels[acmod & 7] + (lfeon ? 1 : 0));
            WideText positions = kAcmodPositions[acmod & 7];
            if (lfeon) positions += u", LFE";
            FillFieldByName(Stream_Audio, 0, "ChannelPositions", positions);
        }
    }

    if (TrueHdSeen) {
        const WideText rate = GetFieldByName(Stream_Audio, 0, "BitRate");
        // From "a / b / c" this takes b. Without a second separator the length is npos, so the
        // text runs to the end.
        const size_t separator = rate.find(u" / ");
        if (separator != WideText::npos) {
            const size_t next = rate.find(u" / ", separator + 3);
            FillFieldByName(Stream_Audio, 0, "BitRate_Maximum",
                            rate.substr(separator + 3, next == WideText::npos ? WideText::npos : next - separator - 3));
        }
    }

    if (Ac3Seen) {
        FillFieldByName(Stream_Audio, 0, "Format_Settings_Endianness", BigEndian ? u"Big" : u"Little", true);
        // The surround flag is reported only for two-channel stereo, acmod 2.
        if (acmod == 2) {
            FillExtra("dsurmod", FormatUInt32(dsurmod));
            FillExtra("dsurmod/String", kDsurmodTexts[dsurmod & 3]);
        }
        // The mask keeps the five bits of the code. The absent marker 0xFF becomes 31 and so reads
        // as -31 dB.
        const int dialnorm = DialnormDb(FirstFrameLevels.Dialnorm & 0x1F);
        FillExtra("dialnorm", FormatInt32(dialnorm));
        FillExtra("dialnorm/String", FormatInt32(dialnorm) + u" dB");
        // The flag decides, not the value, because 0xFF is also a possible compression word.
        if (FirstFrameLevels.ComprPresent) {
            const float v = ComprDb(FirstFrameLevels.Compr);
            FillExtra("compr", FormatFloat32(v, 2));
            FillExtra("compr/String", FormatFloat32(v, 2) + u" dB");
        }
        if (FirstFrameLevels.DynrngPresent) {
            const float v = DynrngDb(FirstFrameLevels.Dynrng);
            FillExtra("dynrng", FormatFloat32(v, 2));
            FillExtra("dynrng/String", FormatFloat32(v, 2) + u" dB");
        }
        FillExtra("bsid", FormatUInt32(bsid));
    }

    if (TimeStampPresent) {
        // The time stamp is kept in seconds, while the field takes milliseconds.
        FillFieldByName(Stream_Audio, 0, "Delay", FormatFloat64(TimeStampSeconds * 1000, 0), true);
        FillFieldByName(Stream_Audio, 0, "Delay_Source", u"Stream", true);
        if (DropFrameKnown) {
            FillFieldByName(Stream_Audio, 0, "Delay_Settings", DropFrame ? u"drop_frame_flag=1" : u"drop_frame_flag=0", true);
        }
    }
}

void File_Ac3::FinalizeStreamFields() {
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) return;
    if (DialnormUsed) {
        uint64_t count = 0;
        double power = 0;
        // The two start at opposite ends of the range, so the first counted level sets them
        // correctly, even when it is 1 or 31 and no other level occurs.
        int largest = 1, smallest = 31;
        for (int d = 0; d < 32; ++d) {
            const uint64_t c = DialnormCounts[d];
            if (c == 0) continue;
            // Matches DialnormDb, where code 0 also stands for 31.
            const int level = d == 0 ? 31 : d;
            count += c;
            // The average is taken over power, not over decibels, so louder frames weigh more. One
            // frame at -31 dB and one at -21 dB average to about -23.6 dB, not -26.
            power += static_cast<double>(c) * std::pow(10.0, -level / 10.0);
            if (level > largest) largest = level;
            if (level < smallest) smallest = level;
        }
        if (count != 0) {
            const double average = 10 * std::log10(power / static_cast<double>(count));
            FillExtra("dialnorm_Average", FormatFloat64(average, 0));
            FillExtra("dialnorm_Average/String", FormatFloat64(average, 0) + u" dB");
            // Levels are stored without their sign, so the largest one is the quietest value and
            // becomes the minimum.
            FillExtra("dialnorm_Minimum", FormatInt32(-largest));
            FillExtra("dialnorm_Minimum/String", FormatInt32(-largest) + u" dB");
            FillExtra("dialnorm_Maximum", FormatInt32(-smallest));
            FillExtra("dialnorm_Maximum/String", FormatInt32(-smallest) + u" dB");
            FillExtra("dialnorm_Count", FormatUInt64(count));
        }
    }
    // Shared by both gain words; value turns a code into decibels. The starting limits lie at
    // opposite ends of that curve, so the first code counted replaces them or already equals them
    // after rounding to two decimals.
    auto statistics = [this](const char* name, const std::array<uint64_t, 256>& counts, float (*value)(uint8_t),
                             float minimumStart, float maximumStart) {
        uint64_t count = 0;
        double power = 0;
        float minimum = minimumStart, maximum = maximumStart;
        for (int k = 0; k < 256; ++k) {
            const uint64_t c = counts[k];
            if (c == 0) continue;
            const float v = value(static_cast<uint8_t>(k));
            count += c;
            power += static_cast<double>(c) * std::pow(10.0, v / 10.0);
            if (v < minimum) minimum = v;
            if (v > maximum) maximum = v;
        }
        // Leaving here avoids a division by zero and writes no fields when the histogram is empty.
        if (count == 0) return;
        const double average = 10 * std::log10(power / static_cast<double>(count));
        const std::string base(name);
        FillExtra((base + "_Average").c_str(), FormatFloat64(average, 2));
        FillExtra((base + "_Average/String").c_str(), FormatFloat64(average, 2) + u" dB");
        FillExtra((base + "_Minimum").c_str(), FormatFloat32(minimum, 2));
        FillExtra((base + "_Minimum/String").c_str(), FormatFloat32(minimum, 2) + u" dB");
        FillExtra((base + "_Maximum").c_str(), FormatFloat32(maximum, 2));
        FillExtra((base + "_Maximum/String").c_str(), FormatFloat32(maximum, 2) + u" dB");
        FillExtra((base + "_Count").c_str(), FormatUInt64(count));
    };
    if (ComprUsed) statistics("compr", ComprCounts, ComprDb, 47.89f, -48.16f);
    if (DynrngSeen && DynrngUsed) statistics("dynrng", DynrngCounts, DynrngDb, 23.95f, -24.08f);

    uint64_t frames = 0;
    const uint64_t firstSync = FirstSyncOffset != kNone ? FirstSyncOffset : 0;
    // Inside a container the length comes from the timing that CountFrame advanced, not from file
    // size. The return below also leaves the bit rate from CompleteStreamFields in place.
    if (IsNestedParser) {
        const uint64_t now = CurrentTiming.PresentationTime;
        if (now != FrameTiming::kNoValue && FirstPresentationTime != kNone && now > FirstPresentationTime) {
            const uint64_t span = now - FirstPresentationTime;
            // Nanoseconds to milliseconds, rounded to nearest.
            FillNamedUInt64(Stream_Audio, 0, "Duration", (span + 500000) / 1000000, true);
            // Frames of the last one's length (1536 samples, or fewer blocks of E-AC-3).
            const uint64_t frame = CurrentTiming.Duration != 0 && CurrentTiming.Duration != FrameTiming::kNoValue
                                       ? CurrentTiming.Duration
                                       : 32000000;
            // Adding half a frame rounds to nearest, so small timing errors do not lose a frame:
            // 319.9 ms of 32 ms frames count as 10.
            FillNamedUInt64(Stream_Audio, 0, "FrameCount", (span + frame / 2) / frame, true);
        }
        return;
    }
    // At full speed the frames have been counted one by one; otherwise the count is worked out
    // from the file size.
    if (ParseSpeedSetting == 1.0f) {
        frames = FramesParsed;
        const uint64_t end = BufferFileOffset + BufferCursor + ElementLength;
        if (end > firstSync) FillNamedUInt64(Stream_Audio, 0, "StreamSize", end - firstSync, true);
    } else {
        int rates = 0, sizes = 0;
        uint8_t rate = 0, sizeCode = 0;
        for (int i = 0; i < 4; ++i) {
            if (FscodCounts[i] != 0) ++rates, rate = static_cast<uint8_t>(i);
        }
        for (int i = 0; i < 64; ++i) {
            if (FrmsizecodCounts[i] != 0) ++sizes, sizeCode = static_cast<uint8_t>(i);
        }
        // The estimate holds only for a constant frame size, so it needs AC-3 with one rate code,
        // one size code and no TrueHD units. A 44.1 kHz stream mixing even and odd codes shows two
        // size codes and stops here.
        if (!(bsid <= 8 && rates == 1 && sizes == 1 && TrueHdAccessUnits == 0)) return;
        // A time-stamp block stands before each frame, so it is part of the repeating unit.
        const uint64_t size = ComputeAc3FrameSize(sizeCode, rate) + (TimeStampPresent ? 16 : 0);
        if (size == 0 || TotalFileSize == kNone || TotalFileSize <= firstSync) return;
        // The division drops an incomplete last frame: 17925000 bytes of 1792-byte frames give
        // 10002 frames, and StreamSize becomes 17923584.
        frames = (TotalFileSize - firstSync) / size;
        FillNamedUInt64(Stream_Audio, 0, "StreamSize", frames * size, true);
    }
    if (frames == 0) return;

    // The value from CompleteStreamFields is removed so that the rates computed below take its
    // place.
    ClearFieldByName(Stream_Audio, 0, "BitRate");
    if (TrueHdAccessUnits != 0 && SamplingRateCode1 != 15) {
        const uint32_t rate = TrueHdRate(SamplingRateCode1);
        uint64_t perUnit = 0;
        // An access unit covers 40 samples at 44.1 or 48 kHz, and twice as many for each doubling
        // of the rate. 1200 units at 48 kHz are 48000 samples, or 1000 ms. Rates above 192 kHz
        // leave perUnit at 0 and skip the fields based on it.
        if (rate >= 44100 && rate <= 48000) perUnit = 40;
        else if (rate > 48000 && rate <= 96000) perUnit = 80;
        else if (rate > 96000 && rate <= 192000) perUnit = 160;
        if (perUnit != 0) {
            const uint64_t samples = TrueHdAccessUnits * perUnit;
            FillNamedUInt64(Stream_Audio, 0, "SamplingCount", samples, true);
            const double ms = static_cast<double>(samples) / (rate / 1000.0);
            FillNamedFloat64(Stream_Audio, 0, "Duration", ms, 0);
            // The average rate covers the bytes from the first sync to the end of the file; the
            // tests prevent a division by zero and an unsigned wrap.
            if (ms > 0 && TotalFileSize != kNone && TotalFileSize > firstSync) {
                FillNamedFloat64(Stream_Audio, 0, "BitRate",
                                 static_cast<double>(TotalFileSize - firstSync) * 8 * 1000 / ms, 0);
            }
        }
        FillNamedUInt64(Stream_Audio, 0, "FrameCount", TrueHdAccessUnits, true);
    }
    if (Ac3Seen) {
        FillNamedUInt64(Stream_Audio, 0, "FrameCount", frames, true);
        // Code 3 selects the half rates only for ids above 8; for AC-3 it reads 0, and the fields
        // that divide by the rate are skipped.
        const uint32_t rate = fscod == 3 && bsid > 8 ? kHalfRates[fscod2 & 3] : kRates[fscod & 3];
        if (rate != 0) {
            // An E-AC-3 frame may carry fewer than six blocks of 256 samples.
            const uint32_t blocks = bsid > 8 && numblkscod != 3 ? numblkscod + 1u : 6;
            const uint64_t samples = static_cast<uint64_t>(blocks) * 256;
            FillNamedUInt64(Stream_Audio, 0, "SamplingCount", frames * samples, true);
            // 10000 frames of 1536 samples at 48 kHz last 320000 ms.
            FillNamedFloat64(Stream_Audio, 0, "Duration", static_cast<double>(frames) * samples * 1000.0 / rate, 0);
            // AC-3 has a nominal rate per size code, while E-AC-3 has none and its rate is worked
            // out from the last frame's length and block count.
            if (bsid <= 8) {
                if (frmsizecod < 38) FillNamedUInt32(Stream_Audio, 0, "BitRate", kNominalKbps[frmsizecod / 2] * 1000);
            } else {
                FillNamedUInt64(Stream_Audio, 0, "BitRate", EnhancedBitRate(frmsiz, blocks, rate));
            }
        }
    }
}

}  // namespace LumoraLib
