// File_Dts: the description of the stream, and the texts of a DTS-HD speaker mask.
#include <cmath>

#include "parsers/audio/file_dts.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

// Turns the values the header and extension readers left in the members into named fields of the
// General and Audio streams. CompleteStreamFields fills extension values first and core values
// after them; FinalizeStreamFields adds what is known only at the end, the duration and the frame
// count. When the input had to be converted, both leave the description to the nested parser,
// whose audio stream is merged in at the end. The two mask functions render a DTS-HD speaker mask
// as a list of positions and as a compact layout.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

// The rows leave out the LFE channel in the count and in both texts; CompleteStreamFields adds it
// from Lff.
struct AmodeRow {
    uint8_t Channels;
    const char16_t* Positions;
    const char16_t* Layout;
};

constexpr AmodeRow kAmodes[16] = {
    {1, u"Front: C", u"1/0/0"},
    {2, u"Front: C C", u"2/0/0"},
    {2, u"Front: L R", u"2/0/0"},
    {2, u"Front: L R", u"2/0/0"},
    {2, u"Front: L R", u"2/0/0"},
    {3, u"Front: L C R", u"3/0/0"},
    {3, u"Front: L R, Side: C", u"2/1/0"},
    {4, u"Front: L C R, Side: C", u"3/1/0"},
    {4, u"Front: L R, Side: L R", u"2/2/0"},
    {5, u"Front: L C R, Side: L R", u"3/2/0"},
    {6, u"Front: L R, Side: L R, Back: L R", u"2/2/2"},
    {6, u"Front: L C R, Side: L R", u"3/2/0"},
    {6, u"Front: L R, Side: L R, Back: L R", u"2/2/2"},
    {7, u"Front: L C R, Side: L R, Back: L R", u"3/2/2"},
    {8, u"Front: L R, Side: L R, Back: L C C R", u"2/2/4"},
    {8, u"Front: L C R, Side: L R, Back: L C R", u"3/2/3"},
};

// Indexed by BitDepthCode. Codes 2 and 3 both mean 24 bits; the caller checks for a code below 4
// first, because 0xFF stands for none.
constexpr uint8_t kBitDepths[4] = {16, 20, 24, 24};

bool StartsWith(const WideText& text, const char16_t* prefix) {
    const WideText p(prefix);
    return text.size() >= p.size() && text.compare(0, p.size(), p) == 0;
}

WideText Decimal(uint64_t value) { return WoxLib::FormatUInt64(value); }

}  // namespace

// Bits are tested in the order of the text, not in numeric order, so the LFE bits 3 and 12 come
// last. A centre and its left/right pair merge into one group when both are set. Mask 0x000F gives
// "Front: L C R, Side: L R, LFE".
WideText DescribeDtsSpeakerPositions(uint16_t mask) {
    auto has = [mask](int bit) { return ((mask >> bit) & 1) != 0; };
    WideText text;
    if (has(0) && has(1)) {
        text += u"Front: L C R";
    } else {
        if (has(0)) text += u"Front: C";
        if (has(1)) text += u"Front: L R";
    }
    if (has(2)) text += u", Side: L R";
    if (has(4)) text += u", Back: C";
    if (has(5) && has(7)) {
        text += u", High: L C R";
    } else {
        if (has(5)) text += u", High: L R";
        if (has(7)) text += u", High: C";
    }
    if (has(11)) text += u", Side: L R";
    if (has(6)) text += u", Back: L R";
    if (has(8)) text += u", TopCtrSrrd";
    if (has(9)) text += u", Ctr: L R";
    if (has(10)) text += u", Wide: L R";
    if (has(13)) text += u", HiSide: L R";
    if (has(14) && has(15)) {
        text += u", HiRear: L C R";
    } else {
        if (has(14)) text += u", HiRear: C";
        if (has(15)) text += u", HiRear: L R";
    }
    if (has(3)) text += u", LFE";
    if (has(12)) text += u", LFE2";
    return text;
}

// Builds front/side/back counts, then dotted counts for height, wide and LFE speakers. Mask 0x000F
// gives "3/2/0.1" and mask 0x004F, which adds bit 6, gives "3/2/2.1".
WideText DescribeDtsSpeakerLayout(uint16_t mask) {
    auto has = [mask](int bit) { return ((mask >> bit) & 1) != 0; };
    // Bits 6 and 11 append their own "/2" further down, so the "/0" placeholders are written only
    // when neither is set.
    const bool noBack = !has(6) && !has(11);
    WideText text;
    if (has(0) && has(1)) text += u"3";
    else if (has(0)) text += u"1";
    else if (has(1)) text += u"2";
    else text += u"0";
    if (has(2)) text += u"/2";
    else if (noBack) text += u"/0";
    if (has(4)) text += u"/1";
    else if (noBack) text += u"/0";
    if (has(5) && has(7)) text += u".3";
    else {
        if (has(5)) text += u".2";
        if (has(7)) text += u".1";
    }
    if (has(11)) text += u"/2";
    if (has(6)) text += u"/2";
    if (has(8)) text += u".1";
    if (has(9)) text += u".2";
    if (has(10)) text += u".2";
    if (has(13)) text += u".2";
    if (has(14) && has(15)) text += u".3";
    else {
        if (has(14)) text += u".1";
        if (has(15)) text += u".2";
    }
    if (has(3)) text += u".1";
    if (has(12)) text += u".1";
    return text;
}

// Extension values go in before core values, and the core part fills through fillIfDiffers, so a
// core value equal to the one already held is not filled again.
void File_Dts::CompleteStreamFields() {
    FillFieldByName(Stream_General, 0, "Format", WideText(u"DTS"));
    AddStream(Stream_Audio);
    FillFieldByName(Stream_Audio, 0, "Format", WideText(u"DTS"));
    if (NestedParser) return;  // the nested parser describes the converted stream

    // A fill made only when it differs from what the stream holds already.
    auto fillIfDiffers = [this](const char* name, const WideText& value) {
        if (GetFieldByName(Stream_Audio, 0, name) != value) FillFieldByName(Stream_Audio, 0, name, value);
    };

    if (!Profile.empty()) {
        WideText profile = Profile;
        // Tells an extension that accompanies a core from one that stands alone: "MA" becomes "MA
        // / Core".
        if (CoreSeen) profile += u" / Core";
        FillFieldByName(Stream_Audio, 0, "Format_Profile", profile);
    } else if (EsFlag) {
        FillFieldByName(Stream_Audio, 0, "Format_Profile", WideText(u"ES"));
    }
    // Read back from the audio stream so that one copy to General serves both the extension
    // profile and "ES".
    const WideText audioProfile = GetFieldByName(Stream_Audio, 0, "Format_Profile");
    if (!audioProfile.empty()) FillFieldByName(Stream_General, 0, "Format_Profile", audioProfile);
    const bool lossless = StartsWith(Profile, u"MA");
    const bool express = Profile == u"Express";
    FillFieldByName(Stream_Audio, 0, "Codec",
                    WideText(lossless || StartsWith(Profile, u"HRA") ? u"DTS-HD" : u"DTS"));

    // Lff is 0 when the core has no LFE and 0xFF when no core header gave a value; neither counts
    // as LFE.
    const bool lfe = Lff != 0 && Lff != 0xFF;
    // A channel extension in the core frame decides the channel fields here. The DTS-HD asset
    // values are used only in the other branch.
    if (ExtAudio && (ExtAudioId == 0 || ExtAudioId == 3 || ExtAudioId == 6)) {
        if (EsChannels == 1 || EsChannels == 2) {
            const bool one = EsChannels == 1;
            FillFieldByName(Stream_Audio, 0, "Channel(s)", Decimal(one ? 7 : 8));
            WideText positions(one ? u"Front: L C R, Side: L R, Back: C" : u"Front: L C R, Side: L R, Back: L R");
            if (lfe) positions += u", LFE";
            FillFieldByName(Stream_Audio, 0, "ChannelPositions", positions);
            WideText layout(one ? u"3/2/1" : u"3/2/2");
            layout += lfe ? u".1" : u".0";
            FillFieldByName(Stream_Audio, 0, "ChannelPositions/String2", layout);
        }
    } else {
        if (SpeakerMask != 0xFFFF) {
            FillFieldByName(Stream_Audio, 0, "ChannelPositions", DescribeDtsSpeakerPositions(SpeakerMask));
            FillFieldByName(Stream_Audio, 0, "ChannelPositions/String2", DescribeDtsSpeakerLayout(SpeakerMask));
        }
        if (HdBitResolution != 0xFF) FillFieldByName(Stream_Audio, 0, "BitDepth", Decimal(HdBitResolution));
        // The rate from the asset descriptor wins; the 96 kHz of the X96 extension is the fallback
        // when no descriptor gave one.
        if (HdMaxSampleRate != 0xFF) {
            FillFieldByName(Stream_Audio, 0, "SamplingRate", Decimal(DtsHdSamplingRate(HdMaxSampleRate)));
        } else if (X96RateIndex != 0xFF) {
            FillFieldByName(Stream_Audio, 0, "SamplingRate", Decimal(96000));
        }
        if (HdTotalChannels != 0xFF) FillFieldByName(Stream_Audio, 0, "Channel(s)", Decimal(HdTotalChannels));
        // Codes from 29 up carry no nominal rate, so no total is computed for them. Express is let
        // through without a core. A result of 0 means unknown and is not filled.
        if ((CoreSeen && Rate < 29) || express) {
            const double rate = ComputeBitRate(true);
            if (rate > 0) FillFieldByName(Stream_Audio, 0, "BitRate", Decimal(WoxLib::SatFloatTo<uint64_t>(rate + 0.5)));
        }
        if (express) FillFieldByName(Stream_Audio, 0, "BitRate_Mode", WideText(u"CBR"));
    }

    // What follows describes the core, so a stream made only of extension substreams ends here.
    if (!CoreSeen) return;
    fillIfDiffers("BitRate_Mode", WideText(lossless ? u"VBR" : u"CBR"));
    const uint32_t samplingRate = DtsCoreSamplingRate(Sfreq);
    if (samplingRate != 0) fillIfDiffers("SamplingRate", Decimal(samplingRate));
    WideText bitRate;
    // Codes 29, 30 and 31 are reported as words in place of a number. Express takes the numeric
    // path whatever the core code is.
    if (Rate >= 29 && !express) {
        bitRate = Rate == 29 ? u"Open" : Rate == 30 ? u"Variable" : u"LossLess";
    } else {
        const double rate = ComputeBitRate(false);
        if (rate > 0) bitRate = Decimal(WoxLib::SatFloatTo<uint64_t>(rate + 0.5));
    }
    if (!bitRate.empty()) fillIfDiffers("BitRate", bitRate);
    if (lossless || Rate == 31) FillFieldByName(Stream_Audio, 0, "Compression_Mode", WideText(u"Lossless / Lossy"), true);
    // Amode 9 with LFE gives 5 + 1 = 6 channels, "Front: L C R, Side: L R, LFE" and "3/2/0.1".
    if (Amode < 16) {
        const AmodeRow& row = kAmodes[Amode];
        fillIfDiffers("Channel(s)", Decimal(row.Channels + (lfe ? 1 : 0)));
        WideText positions(row.Positions);
        if (lfe) positions += u", LFE";
        fillIfDiffers("ChannelPositions", positions);
        WideText layout(row.Layout);
        if (lfe) layout += u".1";
        fillIfDiffers("ChannelPositions/String2", layout);
    } else if (Amode != 0xFF) {
        // Codes from 16 up have no row in kAmodes; 0xFF is excluded because it means that no core
        // header was read.
        fillIfDiffers("Channel(s)", Decimal(8));
        fillIfDiffers("ChannelPositions", WideText(u"User defined"));
    }
    if (BitDepthCode < 4) fillIfDiffers("BitDepth", Decimal(kBitDepths[BitDepthCode]));
}

// A converted stream takes its description from the nested parser. Otherwise time stamps give the
// duration, and without them the frame count does, provided that the whole stream was read at full
// parse speed. ConvertedInput lets a nested parser count as having seen the whole stream.
void File_Dts::FinalizeStreamFields() {
    if (NestedParser) {
        File_Dts& nested = *NestedParser;
        // No more data comes: the nested parser ends here too.
        if (!nested.StatusBits[IsFinished]) {
            // A short stream can end before the frame budget was reached. The nested parser is
            // therefore filled first, so that its audio stream has its fields when it is merged
            // below.
            if (!nested.StatusBits[IsFilled]) nested.MarkFilled();
            nested.MarkFinished();
        }
        MergeStream(&nested, Stream_Audio, 0, 0, true);
        // Two fills describe the form the stream arrived in: byte order first, then the bits
        // carried per word, such as "LE" and "14".
        FillFieldByName(Stream_Audio, 0, "MuxingMode", WideText(IsBigEndian ? u"BE" : u"LE"));
        FillFieldByName(Stream_Audio, 0, "MuxingMode", WideText(Is16BitWords ? u"16" : u"14"));
        return;
    }
    if (CurrentTiming.PresentationTime != kAll && FirstPresentationTime != kAll &&
        CurrentTiming.PresentationTime > FirstPresentationTime) {
        // The test for a later time keeps this unsigned subtraction from wrapping. The span is in
        // nanoseconds and is rounded to milliseconds: 10666667 gives 11.
        const uint64_t span = CurrentTiming.PresentationTime - FirstPresentationTime;
        FillFieldByName(Stream_Audio, 0, "Duration", Decimal((span + 500000) / 1000000), true);
    } else if ((!IsNestedParser || ConvertedInput) && ParseSpeedSetting == 1.0f && CoreSeen && SamplesPerFrame != 0 &&
               DtsCoreSamplingRate(Sfreq) != 0 && FramesParsed != 0) {
        // Read to its end without time stamps: the duration of the frames counted, which the
        // nominal bit rate of some codes would only approach.
        const double ms = static_cast<double>(FramesParsed) * SamplesPerFrame * 1000.0 / DtsCoreSamplingRate(Sfreq);
        // For example, 1000 frames of 512 samples at 48000 Hz last 10666.67 ms, filled as 10667.
        FillFieldByName(Stream_Audio, 0, "Duration", Decimal(WoxLib::SatFloatTo<uint64_t>(ms + 0.5)), true);
    }
    // The frames counted: meaningful where this parser saw the whole stream.
    if ((!IsNestedParser || ConvertedInput) && FramesParsed != 0 && ParseSpeedSetting == 1.0f) {
        FillFieldByName(Stream_Audio, 0, "FrameCount", Decimal(FramesParsed), true);
    }
}

}  // namespace LumoraLib
