// Fill-time rules of picture geometry and rates: pixel and display aspect ratios and
// their names, nominal and maximum bit rates close to the measured one, frame rate
// clean-up, bits per pixel and frame, and the channel count of AMR audio.
//
// The arithmetic is 32-bit floating point, as the stored values are compared to three
// decimals; a 32-bit value is widened to 64 bits to be compared with a constant.
#include <cmath>

#include "engine/library_config.h"
#include "framework/file_analyze.h"
#include "framework/fill_rules.h"
#include "framework/fill_rules_internal.h"
#include "framework/nominal_rates.h"

namespace LumoraLib::FillRules {

namespace {

// The bounds are doubles and the nominal is a float: a candidate is widened before it is compared,
// but what replaces it stays a 32-bit value like the other ratios here.
struct SnapWindow {
    double Lower;
    double Upper;
    float Nominal;
};

// Pixel aspect ratios of the usual DV, MPEG and HD geometries; tried in this order,
// each on what the ones before left. A value strictly inside a window takes its value.
const SnapWindow kPixelAspectWindows[] = {
    {1.0898182, 1.0920000, 12.0f / 11.0f},   {0.9081818, 0.9100000, 10.0f / 11.0f},
    {1.4530910, 1.4560000, 16.0f / 11.0f},   {1.2109091, 1.2133334, 40.0f / 33.0f},
    {2.1796364, 2.1840001, 24.0f / 11.0f},   {1.8163637, 1.8200001, 20.0f / 11.0f},
    {2.9061819, 2.9120001, 32.0f / 11.0f},   {2.4218183, 2.4266667, 80.0f / 33.0f},
    {1.6347273, 1.6380000, 18.0f / 11.0f},   {1.3622727, 1.3650000, 15.0f / 11.0f},
    {1.9374546, 1.9413334, 64.0f / 33.0f},   {1.6145454, 1.6177777, 160.0f / 99.0f},
    {1.3320000, 1.3466667, 4.0f / 3.0f},     {1.4985000, 1.5015000, 3.0f / 2.0f},
    {1.9980000, 2.0020000, 2.0f},            {1.0915000, 1.0936852, 59.0f / 54.0f},
};

// Both bounds are exclusive, as in SnapWindow, but the search stops at the first window that
// matches.
struct RatioName {
    double Lower;
    double Upper;
    const char16_t* Text;
};

// The windows leave gaps: 1.6 lies between 1.55 and 1.7, has no name and is written as a number.
// Where two windows share a bound, 32-bit rounding decides: 2.3 read as a float is slightly below
// 2.3, so it is named 2.25:1.
const RatioName kRatioNames[] = {
    {1.23, 1.27, u"5:4"},   {1.3, 1.37, u"4:3"},       {1.45, 1.55, u"3:2"},
    {1.7, 1.85, u"16:9"},   {2.1, 2.22, u"2.2:1"},     {2.23, 2.3, u"2.25:1"},
    {2.3, 2.37, u"2.35:1"}, {2.37, 2.45, u"2.40:1"},
};

float SnapPixelAspectRatio(float ratio) {
    for (const SnapWindow& w : kPixelAspectWindows) {
        // Widened anew on each turn, because an earlier window may have replaced the ratio.
        const double v = ratio;
        if (v > w.Lower && v < w.Upper)
            ratio = w.Nominal;
    }
    return ratio;
}

float ReadFloat(File__Analyze& parser, StreamKind kind, uint64_t position, RuleField field) {
    return Stored(parser, kind, position, field).ParseFloat32();
}

WideText NameAspectRatio(float ratio) {
    const double v = ratio;
    WideText text;
    for (const RatioName& name : kRatioNames) {
        if (v > name.Lower && v < name.Upper) {
            text = name.Text;
            break;
        }
    }
    if (text.empty())
        text = WoxLib::FormatFloat32(ratio, 3);
    // Applies to names and plain numbers alike: the dot of "2.35:1" is replaced too, while "16:9"
    // has none.
    const size_t dot = text.find(u'.');
    if (dot != WideText::npos)
        text.replace(dot, 1, TranslateTerm(WideText(u"  Config_Text_FloatSeparator")));
    // In French "16:9" becomes "16/9", but a ratio to one such as "2.35:1" keeps its colon.
    if (TranslateTerm(WideText(u"  Language_ISO639")) == u"fr" && text.find(u":1") == WideText::npos) {
        const size_t colon = text.find(u':');
        if (colon != WideText::npos)
            text.replace(colon, 1, u"/");
    }
    return text;
}

// The pixel ratio is snapped first, so that a rounded text does not carry its error into the
// result. For 720 x 576 and a stored 1.091, the ratio becomes 12/11 and 12/11 x 1.25 gives 1.364.
// The stored pixel ratio itself is left as it was.
void DisplayAspectRatioFromPixel(File__Analyze& parser, StreamKind kind, uint64_t position) {
    const float ratio = SnapPixelAspectRatio(ReadFloat(parser, kind, position, R_PixelAspectRatio));
    const float width = ReadFloat(parser, kind, position, R_Width);
    const float height = ReadFloat(parser, kind, position, R_Height);
    // Zero means that nothing usable is stored; this also keeps the height out of the division
    // below when it is 0.
    if (ratio == 0 || height == 0 || width == 0)
        return;
    const float display = ratio * (width / height);
    if (!std::isfinite(display))
        return;  // damaged values give no ratio
    parser.FillFloat32(kind, position, RowOf(kind, R_DisplayAspectRatio), display, 3, false);
}

// The reverse of DisplayAspectRatioFromPixel: display ratio divided by width / height. The result
// is not snapped to the usual pixel ratios.
void PixelAspectRatioFromDisplay(File__Analyze& parser, StreamKind kind, uint64_t position) {
    const WideText text = Stored(parser, kind, position, R_DisplayAspectRatio);
    float ratio = text.ParseFloat32();
    const float width = ReadFloat(parser, kind, position, R_Width);
    const float height = ReadFloat(parser, kind, position, R_Height);
    if (ratio == 0 || width == 0 || height == 0)
        return;
    // The rounded texts of the two common ratios stand for the exact ones.
    if (text == u"1.778")
        ratio = 16.0f / 9.0f;
    // For 720 x 576, 1.333 / 1.25 is 1.0664 and would be stored as 1.066; the exact 4/3 gives
    // 1.0667, stored as 1.067.
    if (text == u"1.333")
        ratio = 4.0f / 3.0f;
    const float pixel = ratio / (width / height);
    if (!std::isfinite(pixel))
        return;  // damaged values give no ratio
    parser.FillFloat32(kind, position, RowOf(kind, R_PixelAspectRatio), pixel, 3, false);
}

// The ratio is read from the very field that was filled, so the original display ratio gets its
// own name, independent of the current one. Other fields are ignored.
void NameRatioField(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index) {
    RuleField nameField;
    if (IsField(kind, index, R_DisplayAspectRatio))
        nameField = R_DisplayAspectRatioString;
    else if (IsField(kind, index, R_DisplayAspectRatioOriginal))
        nameField = R_DisplayAspectRatioOriginalString;
    else
        return;
    const float ratio = StoredAt(parser, kind, position, index).ParseFloat32();
    parser.FillField(kind, position, RowOf(kind, nameField), NameAspectRatio(ratio), true);
}

// The match is exact, including case.
bool IsAmrCodecId(const WideText& id) {
    return id == u"samr" || id == u"sawb" || id == u"7A21" || id == u"7A22";
}

// Works in two stages: a nominal rate within 0.5 % of the frame rate is dropped, then the rate is
// snapped and texts that now repeat it are cleared. With 24.975 stored and a nominal of 25.000, a
// fill of the frame rate ends the first stage with 25.000 as the rate and no nominal.
void ApplyFrameRateRules(File__Analyze& parser, uint64_t position, uint64_t index) {
    const StreamKind kind = Stream_Video;
    const bool byRate = IsField(kind, index, R_FrameRate);
    const bool byNominal = IsField(kind, index, R_FrameRateNominal);
    const bool byOriginal = IsField(kind, index, R_FrameRateOriginal);

    if (byRate || byNominal) {
        const float rate = ReadFloat(parser, kind, position, R_FrameRate);
        // A copy, since the field is cleared before its text is written to the frame rate.
        const WideText nominalText = Stored(parser, kind, position, R_FrameRateNominal);
        const double nominal = nominalText.ParseFloat32();
        // With no frame rate both bounds are 0, and the strict comparisons cannot both hold, so
        // the nominal rate is kept.
        if (nominal > 0.995 * rate && nominal < 1.005 * rate) {
            parser.ClearField(kind, position, RowOf(kind, R_FrameRateNominal));
            // When the nominal rate was the field filled, it is only dropped and the stored frame
            // rate stays.
            if (byRate)
                parser.FillField(kind, position, RowOf(kind, R_FrameRate), nominalText, true);
        }
    }
    if (byRate || byNominal || byOriginal) {
        SnapFrameRateToNominal(parser, position, index);
        // Read after the snapping, which may have changed the rate; the comparisons below are of
        // texts, not numbers.
        const WideText rate = Stored(parser, kind, position, R_FrameRate);
        if (rate == Stored(parser, kind, position, R_FrameRateNominal))
            parser.ClearField(kind, position, RowOf(kind, R_FrameRateNominal));
        // An original rate that was itself just filled is kept even when it equals the frame rate.
        if (!byOriginal && Stored(parser, kind, position, R_FrameRateOriginal) == rate)
            parser.ClearField(kind, position, RowOf(kind, R_FrameRateOriginal));
    }
}

// Runs when one of its inputs is filled, so the result follows later changes. 5,000,000 bit/s at
// 1920 x 1080 and 25 frames per second gives 5,000,000 / 51,840,000 = 0.096.
void ApplyBitsPerPixelRule(File__Analyze& parser, uint64_t position, uint64_t index) {
    const StreamKind kind = Stream_Video;
    if (!IsField(kind, index, R_BitRate) && !IsField(kind, index, R_BitRateNominal) &&
        !IsField(kind, index, R_Width) && !IsField(kind, index, R_Height) &&
        !IsField(kind, index, R_FrameRate))
        return;
    float bitRate = ReadFloat(parser, kind, position, R_BitRate);
    // The nominal bit rate stands in only while no measured one is known.
    if (bitRate == 0)
        bitRate = ReadFloat(parser, kind, position, R_BitRateNominal);
    const int32_t width = Stored(parser, kind, position, R_Width).ParseInt32();
    const int32_t height = Stored(parser, kind, position, R_Height).ParseInt32();
    const float frameRate = ReadFloat(parser, kind, position, R_FrameRate);
    // In floating point: a damaged width times height must not overflow an integer.
    const float product = static_cast<float>(width) * static_cast<float>(height) * frameRate;
    if (bitRate == 0 || product == 0)
        return;
    const float bits = bitRate / product;
    if (!std::isfinite(bits))
        return;
    parser.FillFloat32(kind, position, RowOf(kind, R_BitsPixelFrame), bits, 3, true);
}

}  // namespace

// Each ratio is derived only while it is empty, so a stored one is not recomputed, and the two
// derivations cannot keep triggering each other. Width and height must already be stored: filling
// them derives nothing here.
void ApplyAspectRatioRules(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index,
                           const WideText&, bool) {
    if (kind != Stream_Video && kind != Stream_Image)
        return;
    if (IsField(kind, index, R_DisplayAspectRatio) && Stored(parser, kind, position, R_PixelAspectRatio).empty())
        PixelAspectRatioFromDisplay(parser, kind, position);
    if (IsField(kind, index, R_PixelAspectRatio) && Stored(parser, kind, position, R_DisplayAspectRatio).empty())
        DisplayAspectRatioFromPixel(parser, kind, position);
}

// The nominal or maximum text replaces a bit rate close to it, and its own field is cleared. A
// rate of 127,800 with a nominal of 128,000 lies within the 5 % window (121,410 to 134,190) and
// becomes 128,000. The maximum has a tighter window of 1 %.
void ApplyBitRateRules(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index,
                       const WideText&, bool) {
    const bool byRate = IsField(kind, index, R_BitRate);
    const bool byNominal = IsField(kind, index, R_BitRateNominal);
    const bool byMaximum = IsField(kind, index, R_BitRateMaximum);
    if (!byRate && !byNominal && !byMaximum)
        return;
    if (byRate || byNominal) {
        const double rate = parser.GetFieldByName(kind, position, "BitRate").ParseFloat32();
        // Copied before the clear, as the text is then stored as the bit rate.
        const WideText nominalText = parser.GetFieldByName(kind, position, "BitRate_Nominal");
        const double nominal = nominalText.ParseFloat32();
        if (nominal > 0.95 * rate && nominal < 1.05 * rate) {
            parser.ClearFieldByName(kind, position, "BitRate_Nominal");
            parser.FillFieldByName(kind, position, "BitRate", nominalText, true);
        }
    }
    if (byRate || byMaximum) {
        // Read again: the nominal rule may just have changed the bit rate.
        const double rate = parser.GetFieldByName(kind, position, "BitRate").ParseFloat32();
        const WideText maximumText = parser.GetFieldByName(kind, position, "BitRate_Maximum");
        const double maximum = maximumText.ParseFloat32();
        // Here the window is built around the maximum, not the rate; a maximum of 0 gives an empty
        // window.
        if (rate > 0.99 * maximum && rate < 1.01 * maximum) {
            parser.ClearFieldByName(kind, position, "BitRate_Maximum");
            parser.FillFieldByName(kind, position, "BitRate", maximumText, true);
        }
    }
}

void ApplyVideoAudioRules(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index,
                          const WideText& value, bool) {
    if (kind == Stream_Video) {
        // Goes before the bits per pixel rule, which divides by the frame rate and should see the
        // cleaned one.
        ApplyFrameRateRules(parser, position, index);
        NameRatioField(parser, kind, position, index);
        ApplyBitsPerPixelRule(parser, position, index);
    } else if (kind == Stream_Image) {
        NameRatioField(parser, kind, position, index);
    } else if (kind == Stream_Audio) {
        // The codec is tested on the text passed in, and a channel count already stored is left
        // alone.
        if (IsField(kind, index, R_CodecID) && Stored(parser, kind, position, R_Channels).empty() &&
            IsAmrCodecId(value))
            parser.FillInt32(kind, position, RowOf(kind, R_Channels), 1, 10, true);
        // Always the last rule of a fill.
        if (IsField(kind, index, R_BitRate) || IsField(kind, index, R_BitRateNominal))
            SnapAudioBitRateToNominal(parser, position, index);
    }
}

}  // namespace LumoraLib::FillRules
