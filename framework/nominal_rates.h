// Nominal frame rates and audio bit rates: a measured rate that lies close to a
// well-known value (25.0002 fps, 127 900 bps of an MPEG audio stream) is replaced by
// that value.
#pragma once

#include <cstdint>

namespace LumoraLib {

class File__Analyze;

// The audio codec families that have a list of nominal bit rates.
enum class AudioBitRateFamily : int {
    None = 0,
    MpegAudio,
    Ac3,
    Dts,
    Aac,
    Pcm,
    Adpcm,
};

// The nominal frame rate whose window holds `rate` (each window excludes its lower
// bound and includes its upper one), or 0 when none does.
double FindNominalFrameRate(double rate);

// The nominal bit rate of the family whose window holds `rate` (both ends included),
// or 0 when none does (and always for AudioBitRateFamily::None).
uint32_t FindNominalAudioBitRate(AudioBitRateFamily family, uint32_t rate);

// Rewrites the Video field `index` (FrameRate, FrameRate_Original or FrameRate_Nominal)
// of stream `position` with three decimals when it lies in a window and differs from
// its nominal rate. Nothing else happens.
void SnapFrameRateToNominal(File__Analyze& parser, uint64_t position, uint64_t index);

// The family of an Audio stream, from its Codec (through the generic codec table),
// Codec/String and Format texts.
AudioBitRateFamily FindAudioBitRateFamily(File__Analyze& parser, uint64_t position);

// Rewrites the Audio field `index` (BitRate or BitRate_Nominal) of stream `position`
// as a decimal number when it lies in a window of the stream's family and differs
// from the nominal rate; an MPEG audio stream whose BitRate_Mode is "VBR" is left
// alone.
void SnapAudioBitRateToNominal(File__Analyze& parser, uint64_t position, uint64_t index);

}  // namespace LumoraLib
