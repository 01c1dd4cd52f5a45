// Nominal frame rates and audio bit rates.
#include "framework/nominal_rates.h"

#include "engine/library_config.h"
#include "framework/file_analyze.h"
#include "framework/fill_rules_internal.h"

namespace LumoraLib {

using FillRules::R_BitRate;
using FillRules::R_BitRateNominal;
using FillRules::R_Codec;
using FillRules::R_CodecString;
using FillRules::R_Format;
using FillRules::R_FrameRate;
using FillRules::R_FrameRateNominal;
using FillRules::R_FrameRateOriginal;
using WoxLib::WideText;

namespace {

// Each window is open below and closed above, so neighbours can share a bound without both
// matching: 23.988 belongs to 23.976, and anything just above it to 24.
struct FrameRateWindow {
    double Above;   // excluded
    double UpTo;    // included
    double Nominal;
};

// The windows touch at most and never overlap, so the order of the rows does not affect the
// result. Keep that when adding a rate. A rate in a gap between them, such as 12.5, has no nominal
// value.
const FrameRateWindow kFrameRateWindows[] = {
    {9.99, 10.01, 10},         {14.99, 15.01, 15},        {23.964, 23.988, 23.976},
    {23.988, 24.012, 24},      {24.988, 25.012, 25},      {29.955, 29.985, 29.97},
    {29.985, 30.015, 30},      {47.928, 47.976, 47.952},  {47.976, 48.024, 48},
    {49.976, 50.024, 50},      {59.91, 59.97, 59.94},     {59.97, 60.03, 60},
};

// A nominal bit rate; Low and High 0: the window is 0.98 to 1.02 times the rate.
struct BitRateWindow {
    uint32_t Nominal;
    // Both bounds are included. The proportional window applies only when Low and High are both 0;
    // a row with just one of them set is taken literally.
    uint32_t Low;
    uint32_t High;
};

// The lowest rates carry explicit windows wider than 2 %: 8000 accepts 7500 to 8500, where the
// proportional rule would stop at 7840 and 8160.
const BitRateWindow kMpegAudio[] = {
    {8000, 7500, 8500},    {16000, 15000, 17000}, {24000, 23000, 25000}, {32000, 31000, 33000},
    {40000, 38000, 42000}, {48000, 46000, 50000}, {56000, 54000, 58000}, {64000, 0, 0},
    {80000, 0, 0},         {96000, 0, 0},         {112000, 0, 0},        {128000, 0, 0},
    {160000, 0, 0},        {192000, 0, 0},        {224000, 0, 0},        {256000, 0, 0},
    {288000, 0, 0},        {320000, 0, 0},        {352000, 0, 0},        {384000, 0, 0},
    {416000, 0, 0},        {448000, 0, 0},
};

const BitRateWindow kAc3[] = {
    {32000, 31000, 33000}, {40000, 39000, 41000}, {48000, 46000, 50000}, {56000, 54000, 58000},
    {64000, 0, 0},         {80000, 0, 0},         {96000, 0, 0},         {112000, 0, 0},
    {128000, 0, 0},        {160000, 0, 0},        {192000, 0, 0},        {224000, 0, 0},
    {256000, 0, 0},        {320000, 0, 0},        {384000, 0, 0},        {448000, 0, 0},
    {512000, 0, 0},        {576000, 0, 0},        {640000, 0, 0},
};

// The explicit window of 1411200 ends at the usual 1.02 times the rate but starts a little below
// 0.98 times it (1382976), so 1380000 still becomes 1411200. It stays clear of its neighbours,
// whose windows end at 1370880 and start at 1442560.
const BitRateWindow kDts[] = {
    {32000, 31000, 33000},       {56000, 54000, 58000}, {64000, 0, 0},   {96000, 0, 0},
    {112000, 0, 0},              {128000, 0, 0},        {192000, 0, 0},  {224000, 0, 0},
    {256000, 0, 0},              {320000, 0, 0},        {384000, 0, 0},  {448000, 0, 0},
    {512000, 0, 0},              {576000, 0, 0},        {640000, 0, 0},  {768000, 0, 0},
    {960000, 0, 0},              {1024000, 0, 0},       {1152000, 0, 0}, {1280000, 0, 0},
    {1344000, 0, 0},             {1411200, 1379840, 1439424},            {1472000, 0, 0},
    {1536000, 0, 0},             {1920000, 0, 0},       {2048000, 0, 0}, {3072000, 0, 0},
    {3840000, 0, 0},
};

// Rates between the windows are left as measured: 128000 lies above the window of 96000 (up to
// 97920) and below that of 132300 (from 129654).
const BitRateWindow kAac[] = {
    {48000, 46000, 50000}, {66150, 0, 0},  {72000, 0, 0},  {96000, 0, 0},  {132300, 0, 0},
    {144000, 0, 0},        {192000, 0, 0}, {264600, 0, 0}, {288000, 0, 0}, {352800, 0, 0},
    {384000, 0, 0},        {529200, 0, 0}, {576000, 0, 0}, {661500, 0, 0},
};

const BitRateWindow kPcm[] = {
    {64000, 0, 0},   {88200, 0, 0},   {128000, 0, 0},  {176400, 0, 0},  {192000, 0, 0},
    {256000, 0, 0},  {352800, 0, 0},  {384000, 0, 0},  {512000, 0, 0},  {705600, 0, 0},
    {768000, 0, 0},  {1024000, 0, 0}, {1152000, 0, 0}, {1411200, 0, 0}, {1536000, 0, 0},
    {4608000, 0, 0}, {6144000, 0, 0},
};

const BitRateWindow kAdpcm[] = {
    {44100, 42000, 46000}, {64000, 0, 0},  {88200, 0, 0},  {128000, 0, 0}, {176400, 0, 0},
    {192000, 0, 0},        {256000, 0, 0}, {352800, 0, 0}, {384000, 0, 0},
};

// Returns the nominal rate of the first row whose window holds the rate, or 0. No row has a
// nominal rate of 0, so 0 can only mean "no match"; a rate of 0 matches nothing either. The array
// is taken by reference so that its length is deduced from the table.
template <size_t N>
uint32_t FindInWindows(const BitRateWindow (&windows)[N], uint32_t rate) {
    // Widened before multiplying: in 32 bits, rate * 50 would wrap from about 85.9 million on.
    const uint64_t r = rate;
    for (const BitRateWindow& w : windows) {
        bool inside;
        // For 128000 the window is 125440 to 130560: a rate of 130000 gives 6500000, which lies
        // between 6272000 and 6528000.
        if (w.Low == 0 && w.High == 0)  // 0.98 v .. 1.02 v, exactly, in integers
            inside = r * 50 >= uint64_t{w.Nominal} * 49 && r * 50 <= uint64_t{w.Nominal} * 51;
        else
            inside = r >= w.Low && r <= w.High;
        if (inside)
            return w.Nominal;
    }
    return 0;
}

bool StartsWith(const WideText& text, const char16_t* prefix) { return FillRules::StartsWith(text, prefix); }

}  // namespace

double FindNominalFrameRate(double rate) {
    for (const FrameRateWindow& w : kFrameRateWindows)
        if (rate > w.Above && rate <= w.UpTo)
            return w.Nominal;
    return 0;
}

uint32_t FindNominalAudioBitRate(AudioBitRateFamily family, uint32_t rate) {
    switch (family) {
        case AudioBitRateFamily::MpegAudio: return FindInWindows(kMpegAudio, rate);
        case AudioBitRateFamily::Ac3: return FindInWindows(kAc3, rate);
        case AudioBitRateFamily::Dts: return FindInWindows(kDts, rate);
        case AudioBitRateFamily::Aac: return FindInWindows(kAac, rate);
        case AudioBitRateFamily::Pcm: return FindInWindows(kPcm, rate);
        case AudioBitRateFamily::Adpcm: return FindInWindows(kAdpcm, rate);
        case AudioBitRateFamily::None: break;
    }
    // Reached for None, and for a value that is no enumerator.
    return 0;
}

// Replaces a stored frame rate by its nominal value, in the same field. Other fields are ignored,
// so a caller may pass whichever index it has just filled.
void SnapFrameRateToNominal(File__Analyze& parser, uint64_t position, uint64_t index) {
    if (!FillRules::IsField(Stream_Video, index, R_FrameRate) &&
        !FillRules::IsField(Stream_Video, index, R_FrameRateOriginal) &&
        !FillRules::IsField(Stream_Video, index, R_FrameRateNominal))
        return;
    const WideText text = FillRules::StoredAt(parser, Stream_Video, position, index);
    // A field of several rates is left whole: rewriting it from its first item would
    // lose the others.
    if (text.find(u" / ") != WideText::npos)
        return;
    const double rate = text.ParseFloat64();
    const double nominal = FindNominalFrameRate(rate);
    // A value that is already nominal keeps its text as stored.
    if (nominal == 0 || nominal == rate)
        return;
    // Three decimals are enough to write every nominal rate of the table, 23.976 included.
    parser.FillFloat64(Stream_Video, position, index, nominal, 3, true);
}

// The order of the tests decides when several could match: a codec whose table family starts with
// "MPEG-" is MpegAudio even if its table format starts with "AAC". The stream's own Format is
// consulted only in the last test.
AudioBitRateFamily FindAudioBitRateFamily(File__Analyze& parser, uint64_t position) {
    const StreamKind kind = Stream_Audio;
    LibraryConfig& config = LibraryConfig::Instance();
    const WideText codec = FillRules::Stored(parser, kind, position, R_Codec);
    const WideText format = FillRules::Stored(parser, kind, position, R_Format);
    const WideText tableFamily = config.LookupCodecOfKind(codec, 4, kind);
    const WideText tableFormat = config.LookupCodecOfKind(codec, 1, kind);
    if (StartsWith(tableFamily, u"MPEG-") ||
        StartsWith(FillRules::Stored(parser, kind, position, R_CodecString), u"MPEG-"))
        return AudioBitRateFamily::MpegAudio;
    if (StartsWith(tableFormat, u"AC3"))
        return AudioBitRateFamily::Ac3;
    if (StartsWith(tableFormat, u"DTS"))
        return AudioBitRateFamily::Dts;
    if (StartsWith(codec, u"AAC") || StartsWith(tableFormat, u"AAC"))
        return AudioBitRateFamily::Aac;
    // The prefix test does not catch "ADPCM", which starts differently and is left to the next
    // test.
    if (codec == u"PCM" || codec == u"QDM2" || StartsWith(tableFormat, u"PCM"))
        return AudioBitRateFamily::Pcm;
    if (StartsWith(tableFormat, u"ADPCM") || StartsWith(tableFormat, u"U-Law") || tableFamily == u"ADPCM" ||
        tableFamily == u"U-Law" || format == u"ADPCM")
        return AudioBitRateFamily::Adpcm;
    return AudioBitRateFamily::None;
}

// Replaces a measured audio bit rate by the nominal rate of its codec family. The field stays
// unchanged when the family is unknown or no window holds the rate.
void SnapAudioBitRateToNominal(File__Analyze& parser, uint64_t position, uint64_t index) {
    const StreamKind kind = Stream_Audio;
    if (!FillRules::IsField(kind, index, R_BitRate) && !FillRules::IsField(kind, index, R_BitRateNominal))
        return;
    const WideText text = FillRules::StoredAt(parser, kind, position, index);
    if (text.empty() || text.find(u" / ") != WideText::npos)
        return;  // nothing, or several rates that one nominal value must not replace
    const uint32_t rate = text.ParseUInt32();
    const AudioBitRateFamily family = FindAudioBitRateFamily(parser, position);
    if (family == AudioBitRateFamily::None)
        return;
    const uint32_t nominal = FindNominalAudioBitRate(family, rate);
    if (nominal == 0)
        return;
    // The average of a variable-rate stream can fall near a nominal rate by chance, so 127000
    // stays 127000 here instead of becoming 128000. Only MpegAudio is exempted, and the mode must
    // already be stored when this runs.
    if (family == AudioBitRateFamily::MpegAudio && parser.GetFieldByName(kind, position, "BitRate_Mode") == u"VBR")
        return;
    if (nominal == rate)
        return;
    parser.FillUInt32(kind, position, index, nominal, 10, true);
}

}  // namespace LumoraLib
