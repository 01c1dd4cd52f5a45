// The windows of nominal frame rates and audio bit rates, at their edges.
#include <gtest/gtest.h>

#include "framework/nominal_rates.h"

using namespace LumoraLib;

namespace {

// Checks the lookups that map a measured rate to the nominal one, with values at and just beyond
// the edges of the windows. A frame rate must lie above the lower bound and may equal the upper
// one, so where two windows meet, the shared value goes to the lower: 23.988 gives 23.976 and
// 23.9881 gives 24. Bit rates are looked up by family, and both edges belong to the window. A
// result of 0 means that no nominal rate fits.
TEST(NominalRatesTest, FrameRateWindowsExcludeTheLowerAndIncludeTheUpperBound) {
    struct Case {
        double rate;
        double nominal;  // 0: none
    };
    const Case cases[] = {
        {9.99, 0},       {9.9901, 10},    {10.01, 10},     {10.0101, 0},   {14.99, 0},      {15.01, 15},
        {23.964, 0},     {23.97, 23.976}, {23.988, 23.976}, {23.9881, 24}, {24.012, 24},    {24.0121, 0},
        {24.988, 0},     {25.0002, 25},   {25.012, 25},    {29.955, 0},    {29.985, 29.97}, {29.9851, 30},
        {30.015, 30},    {47.928, 0},     {47.976, 47.952}, {48.024, 48},  {49.976, 0},     {50.024, 50},
        {59.91, 0},      {59.97, 59.94},  {59.98, 60},     {60.03, 60},    {60.0301, 0},    {0, 0},
        {-25, 0},        {1e300, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindNominalFrameRate(c.rate), c.nominal) << c.rate;
}

TEST(NominalRatesTest, AudioBitRateWindows) {
    using F = AudioBitRateFamily;
    struct Case {
        // The family selects the windows: 1379840 is 1411200 for Dts but nothing for Pcm, whose
        // window starts at 1382976.
        F family;
        uint32_t rate;
        uint32_t nominal;  // 0: none
    };
    // For 64000 the factors give 62720 and 65280, both accepted, while 62719 and 65281 are not.
    // The largest 32-bit value is there to show that it does not wrap round into a window.
    const Case cases[] = {
        // MPEG audio: the small rates have their own windows, the others 0.98 .. 1.02.
        {F::MpegAudio, 7499, 0},      {F::MpegAudio, 7500, 8000},   {F::MpegAudio, 8500, 8000},
        {F::MpegAudio, 37999, 0},     {F::MpegAudio, 38000, 40000}, {F::MpegAudio, 62719, 0},
        {F::MpegAudio, 62720, 64000}, {F::MpegAudio, 65280, 64000}, {F::MpegAudio, 65281, 0},
        {F::MpegAudio, 125440, 128000}, {F::MpegAudio, 448000, 448000},
        {F::Ac3, 376320, 384000},     {F::Ac3, 350000, 0},          {F::Ac3, 39000, 40000},
        {F::Ac3, 38999, 0},           {F::Ac3, 652800, 640000},
        {F::Dts, 1379839, 0},         {F::Dts, 1379840, 1411200},   {F::Dts, 1439424, 1411200},
        {F::Dts, 1439425, 0},         {F::Dts, 3916800, 3840000},
        {F::Aac, 259308, 264600},     {F::Aac, 45999, 0},           {F::Aac, 46000, 48000},
        {F::Pcm, 1382976, 1411200},   {F::Pcm, 1379840, 0},         {F::Pcm, 6266880, 6144000},
        {F::Adpcm, 41999, 0},         {F::Adpcm, 42000, 44100},     {F::Adpcm, 46000, 44100},
        {F::None, 128000, 0},         {F::MpegAudio, 0, 0},         {F::Pcm, 4294967295u, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindNominalAudioBitRate(c.family, c.rate), c.nominal)
            << static_cast<int>(c.family) << " " << c.rate;
}

}  // namespace
