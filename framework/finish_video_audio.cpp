// Finishing of Video and Audio streams: frame and sample counts, durations, the default
// pixel aspect ratio, the television standard, the scan type of frame-based picture
// formats, the nominal rates of MXF video, the size of constant-rate audio and the bit
// rate mode known for an audio codec.
#include "engine/library_config.h"
#include "framework/file_analyze.h"
#include "framework/finish_rules.h"

namespace LumoraLib {

using FinishRules::FieldIndex;
using FinishRules::NamedField;
using FinishRules::Read;
using WoxLib::WideText;

namespace {

const NamedField kFrameRate(u"FrameRate");
const NamedField kSamplingCount(u"SamplingCount");
const NamedField kSamplingRate(u"SamplingRate");

// The nominal rates of the two common MXF intra video profiles, and how far a measured
// rate may lie from them (2 %, both bounds included).
struct NominalRateWindow {
    uint32_t Low;
    uint32_t High;
    uint32_t Exact;
};
constexpr NominalRateWindow kMxfVideoRates[] = {
    {54942720u, 57185280u, 56064000u},
    {111390720u, 115937280u, 113664000u},
};

// A duration in milliseconds of the stream, or of the file when the stream has none.
int64_t StreamOrFileDuration(File__Analyze& parser, StreamKind kind, uint64_t position) {
    int64_t duration = FinishRules::ReadInt64(Read(parser, kind, position, Generic_Duration));
    if (duration == 0)
        duration = FinishRules::ReadInt64(Read(parser, Stream_General, 0, Generic_Duration));
    return duration;
}

// The bit rate mode the codec table gives an audio codec. The table is built in and never
// changes: the answer for the last codec asked is kept (per thread), as the streams of a
// file mostly share their codec and the finishing asks again at each pass that reaches them.
const WideText& BitRateModeOfCodec(const WideText& codec) {
    thread_local WideText lastCodec;
    thread_local WideText lastMode;
    thread_local bool known = false;
    if (!known || codec != lastCodec) {
        lastMode = LibraryConfig::Instance().LookupCodecOfKind(codec, 5, Stream_Audio);
        lastCodec = codec;
        known = true;
    }
    return lastMode;
}

}  // namespace

void File__Analyze::FinishVideoStream(uint64_t position) {
    if (position >= StreamCountOf(Stream_Video))
        return;
    const StreamKind kind = Stream_Video;

    // 1. The frame counter of a lone video stream, for parsers that finish directly.
    FillFrameCountFromCounter(Stream_Video);

    // 2. FrameCount from Duration and FrameRate. A negative duration or rate says nothing
    // about the number of frames.
    const uint64_t frameCountIndex = FieldIndex(kind, Generic_FrameCount);
    if (GetFieldRef(kind, position, frameCountIndex).empty()) {
        const int64_t duration = StreamOrFileDuration(*this, kind, position);
        const double rate = kFrameRate.In(*this, kind, position).ParseFloat64();
        if (duration > 0 && rate > 0)
            FillFloat64(kind, position, frameCountIndex, static_cast<double>(duration) * rate / 1000, 0);
    }

    // 3. Duration from FrameCount and FrameRate.
    const uint64_t durationIndex = FieldIndex(kind, Generic_Duration);
    if (GetFieldRef(kind, position, durationIndex).empty()) {
        const uint64_t count = FinishRules::ReadAmount(GetFieldRef(kind, position, frameCountIndex));
        const double rate = kFrameRate.In(*this, kind, position).ParseFloat64();
        if (count != 0 && rate > 0)
            FillFloat64(kind, position, durationIndex, static_cast<double>(count) / rate * 1000, 0);
    }

    // 4. Square pixels unless a parser said otherwise.
    if (GetFieldByName(kind, position, "PixelAspectRatio").empty())
        FillFieldByName(kind, position, "PixelAspectRatio", WoxLib::FormatFloat64(1.0, 3));

    // 5, 6. The television standard of the usual SD picture sizes.
    const WideText width = GetFieldByName(kind, position, "Width");
    const WideText height = GetFieldByName(kind, position, "Height");
    if (GetFieldByName(kind, position, "Standard").empty() && (width == u"720" || width == u"704")) {
        if (height == u"576")
            FillFieldByName(kind, position, "Standard", WideText(u"PAL"));
        else if (height == u"486" || height == u"480")
            FillFieldByName(kind, position, "Standard", WideText(u"NTSC"));
    }
    if (GetFieldByName(kind, position, "Standard").empty() && width == u"352") {
        if (height == u"576" || height == u"288")
            FillFieldByName(kind, position, "Standard", WideText(u"PAL"));
        else if (height == u"486" || height == u"480" || height == u"243" || height == u"240")
            FillFieldByName(kind, position, "Standard", WideText(u"NTSC"));
    }

    // 7. Picture formats that store whole frames.
    if (GetFieldByName(kind, position, "ScanType").empty()) {
        const WideText format = Read(*this, kind, position, Generic_Format);
        if (format == u"RED" || format == u"CineForm" || format == u"DPX" || format == u"EXR")
            FillFieldByName(kind, position, "ScanType", WideText(u"PPF"));
    }

    // 8. A lone MXF video stream measured near a nominal rate has that rate.
    if (StreamCountOf(Stream_Video) == 1 && StreamCountOf(Stream_Audio) == 0 &&
        Read(*this, Stream_General, 0, Generic_Format) == u"MXF") {
        const uint64_t rateIndex = FieldIndex(kind, Generic_BitRate);
        const uint32_t measured = GetField(kind, 0, rateIndex).ParseUInt32();
        for (const NominalRateWindow& window : kMxfVideoRates) {
            if (measured < window.Low || measured > window.High)
                continue;
            if (measured != window.Exact)
                FillUInt32(kind, 0, rateIndex, window.Exact, 10, true);
            break;
        }
    }
}

void File__Analyze::FinishAudioStream(uint64_t position) {
    if (position >= StreamCountOf(Stream_Audio))
        return;
    const StreamKind kind = Stream_Audio;
    const FinishRules::StreamFinishRows& rows = FinishRules::FinishRowsOf(kind);
    // The rows read in the stream's list, found again at each read (a fill may move the texts).
    const auto at = [&](uint64_t row) -> const WideText& {
        if (rows.InPlace)
            return FinishRules::InPlace(*this, kind, position, row);
        return row == kNone ? WoxLib::SharedEmptyText() : GetFieldRef(kind, position, row);
    };
    const auto samplingCount = [&]() -> const WideText& {
        return rows.InPlace && rows.SamplingCount != kNone ? at(rows.SamplingCount)
                                                           : kSamplingCount.In(*this, kind, position);
    };
    const auto samplingRate = [&]() -> const WideText& {
        return rows.InPlace && rows.SamplingRate != kNone ? at(rows.SamplingRate)
                                                          : kSamplingRate.In(*this, kind, position);
    };

    // 1. SamplingCount from Duration and SamplingRate.
    if (samplingCount().empty()) {
        int64_t duration = FinishRules::ReadInt64(at(rows.Duration));
        if (duration == 0)
            duration = FinishRules::ReadInt64(Read(*this, Stream_General, 0, Generic_Duration));
        const float rate = duration > 0 ? samplingRate().ParseFloat32() : 0;
        if (duration > 0 && rate > 0)
            FillFieldByName(kind, position, "SamplingCount",
                            WoxLib::FormatFloat64(static_cast<double>(duration) / 1000 * static_cast<double>(rate), 0));
    }

    // 2. The frame counter of a lone audio stream.
    FillFrameCountFromCounter(Stream_Audio);

    // 3. Duration from SamplingCount and SamplingRate.
    const uint64_t durationIndex = rows.Duration;
    if (at(durationIndex).empty()) {
        const uint64_t rate = FinishRules::ReadAmount(samplingRate());
        if (rate != 0) {
            const uint64_t samples = FinishRules::ReadAmount(samplingCount());
            uint64_t duration = 0;
            if (FinishRules::ScaledQuotient(samples, 1000, rate, duration) && duration != 0)
                FillUInt64(kind, position, durationIndex, duration);
        }
    }

    // 4. StreamSize of a constant-rate stream, when the input can hold it.
    const uint64_t sizeIndex = rows.StreamSize;
    if (at(sizeIndex).empty()) {
        const WideText& rate = at(rows.BitRate);
        const WideText& duration = at(durationIndex);
        if (!rate.empty() && !duration.empty() && at(rows.BitRateMode) == u"CBR") {
            const uint64_t dm = FinishRules::ReadAmount(duration);
            const uint64_t b = FinishRules::ReadAmount(rate);
            uint64_t size = 0;
            if (dm != 0 && b != 0 && FinishRules::ScaledQuotient(dm, b, 8000, size) &&
                FinishRules::SizeFitsInput(size, TotalFileSize))
                FillUInt64(kind, position, sizeIndex, size);
        }
    }

    // 5. The bit rate mode the codec always has.
    const uint64_t modeIndex = rows.BitRateMode;
    if (at(modeIndex).empty()) {
        const WideText& codec = at(rows.Codec);
        if (!codec.empty()) {
            const WideText& mode = BitRateModeOfCodec(codec);
            if (!mode.empty())
                FillField(kind, position, modeIndex, mode);
        }
    }
}

}  // namespace LumoraLib
