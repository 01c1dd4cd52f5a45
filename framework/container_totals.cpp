// Container totals: the General stream's duration, size, overall bit rate and its mode
// from the streams, and the bit rate and size of a lone video stream estimated from the
// overall rate minus what the other streams and the container take.
#include <cmath>
#include <cstdint>

#include "engine/library_config.h"
#include "framework/file_analyze.h"
#include "framework/finish_rules.h"
#include "util/saturating.h"

namespace LumoraLib {

using FinishRules::FieldIndex;
using FinishRules::Read;
using WoxLib::WideText;

namespace FinishRules {

ContainerOverhead ChooseContainerOverhead(bool elementaryInput, const WideText& generalFormat) {
    ContainerOverhead model;
    if (elementaryInput)
        model = {1.0, 0, 1.0, 0, 1.0, 0, 1.0, 0};
    if (generalFormat == u"MPEG-TS")
        model = {0.98, 0, 0.97, 0, 0.96, 0, 0.96, 0};
    if (generalFormat == u"MPEG-PS")
        model = {0.99, 0, 0.99, 0, 0.99, 0, 0.99, 0};
    if (generalFormat == u"Matroska")
        model = {0.99, 0, 0.99, 0, 0.99, 0, 0.99, 0};
    return model;
}

uint64_t NamedField::LookUp(size_t kind) const {
    const FieldDefinitionTableRef table = LibraryConfig::Instance().GetFieldDefinitionTable(kind);
    const size_t row = table->FindRow(name_, 0);
    // A table that could not be loaded is asked again next time.
    if (table->RowCount() == 0)
        return kNone;
    const uint64_t known = row == FieldDefinitionTable::npos || row >= table->RowCount() ? kNone : row + 1;
    rows_[kind].store(known, std::memory_order_relaxed);
    return known;
}

}  // namespace FinishRules

namespace {


using WoxLib::SatAdd;

// A rate text usable as a number: present and starting with a character not above "9".
bool IsRateText(const WideText& text) { return !text.empty() && text[0] <= u'9'; }

}  // namespace

void File__Analyze::FinishContainerTotals() {
    if (StreamCountOf(Stream_General) == 0)
        return;
    const StreamKind G = Stream_General;
    const uint64_t durationIndex = FieldIndex(G, Generic_Duration);
    const uint64_t sizeIndex = FieldIndex(G, Generic_StreamSize);
    const uint64_t videoCount = StreamCountOf(Stream_Video);
    const uint64_t audioCount = StreamCountOf(Stream_Audio);
    // A row of each stream the sums below read, as Read reads it: in the stream's list when
    // the kind's finishing rows read in place (they are found once per kind), the checked way
    // otherwise. The walks reach every stream of files of thousands.
    const auto stored = [&](StreamKind kind, uint64_t pos, const FinishRules::StreamFinishRows& rows,
                            uint64_t row) -> const WideText& {
        if (rows.InPlace)
            return FinishRules::InPlace(*this, kind, pos, row);
        return row == kNone ? WoxLib::SharedEmptyText() : GetFieldRef(kind, pos, row);
    };

    // 1. The General duration is the longest stream's.
    if (GetField(G, 0, durationIndex).empty()) {
        uint64_t longest = 0;
        for (int k = Stream_Video; k < Stream_Max; ++k) {
            const StreamKind kind = static_cast<StreamKind>(k);
            if (StreamCountOf(kind) == 0)
                continue;  // (a kind without streams has its rows found only when it has some)
            const FinishRules::StreamFinishRows& rows = FinishRules::FinishRowsOf(kind);
            for (uint64_t pos = 0; pos < StreamCountOf(kind); ++pos) {
                // A negative duration (a damaged one) is no playing time at all.
                const uint64_t duration = FinishRules::ReadAmount(stored(kind, pos, rows, rows.Duration));
                if (duration > longest)
                    longest = duration;
            }
        }
        if (longest != 0)
            FillUInt64(G, 0, durationIndex, longest);
    }

    // 2. The General size is what the streams do not take. Only with a known file size:
    // an unknown one would leave a meaningless difference.
    if (GetField(G, 0, sizeIndex).empty() && TotalFileSize != kNone) {
        uint64_t sum = 0;
        bool complete = true;
        // Once a stream has no size there is no sum: the other streams need no look.
        for (const StreamKind kind : {Stream_Video, Stream_Audio, Stream_Text, Stream_Image}) {
            if (StreamCountOf(kind) == 0)
                continue;  // (a kind without streams has its rows found only when it has some)
            const FinishRules::StreamFinishRows& rows = FinishRules::FinishRowsOf(kind);
            for (uint64_t pos = 0; complete && pos < StreamCountOf(kind); ++pos) {
                const WideText& encoded = stored(kind, pos, rows, rows.StreamSizeEncoded);
                const WideText& size = encoded.empty() ? stored(kind, pos, rows, rows.StreamSize) : encoded;
                if (size.empty())
                    complete = false;
                else
                    sum = SatAdd(sum, size.ParseUInt64());
            }
        }
        if (complete && sum != 0 && sum < TotalFileSize)
            FillUInt64(G, 0, sizeIndex, TotalFileSize - sum);
    }

    // 3. The overall rate of a bare audio file (or one with only a header around it) is
    // its stream's rate.
    if (GetField(G, 0, durationIndex).empty() && GetFieldByName(G, 0, "OverallBitRate").empty() &&
        videoCount == 0 && audioCount == 1) {
        const WideText rate = Read(*this, Stream_Audio, 0, Generic_BitRate);
        if (FinishRules::ReadAmount(rate) != 0 &&
            (Read(*this, G, 0, Generic_Format) == Read(*this, Stream_Audio, 0, Generic_Format) ||
             !GetFieldByName(G, 0, "HeaderSize").empty()))
            FillFieldByName(G, 0, "OverallBitRate", rate);
    }

    // 4. The overall rate from the file size and the duration; a lone video stream's
    // frames give the exact playing time when they are what the duration came from.
    if (GetFieldByName(G, 0, "OverallBitRate").empty() && GetField(G, 0, durationIndex).ParseUInt64() != 0 &&
        !GetFieldByName(G, 0, "FileSize").empty()) {
        const WideText generalDuration = GetField(G, 0, durationIndex);
        double d = 0;
        if (videoCount == 1 && generalDuration == Read(*this, Stream_Video, 0, Generic_Duration))
            d = FinishRules::DurationFromFramesNear(Read(*this, Stream_Video, 0, Generic_FrameCount),
                                                    GetFieldByName(Stream_Video, 0, "FrameRate"), generalDuration);
        if (d == 0)
            d = generalDuration.ParseFloat64();
        const WideText fileSizeText = GetFieldByName(G, 0, "FileSize");
        const uint64_t fileSize = FinishRules::ReadAmount(fileSizeText);
        if (d > 0 && fileSizeText.ParseInt64() >= 0)
            FillFieldByName(G, 0, "OverallBitRate",
                            WoxLib::FormatFloat64(static_cast<double>(fileSize) * 8000 / d, 0));
    }

    // 5. The duration from the file size and the overall rate. Without a file size there
    // is no duration to give (not a duration of 0).
    const uint64_t overallRate = GetFieldByName(G, 0, "OverallBitRate").ParseUInt64();
    if (GetField(G, 0, durationIndex).empty() && overallRate != 0) {
        const double fileSize = GetFieldByName(G, 0, "FileSize").ParseFloat64();
        const double duration = fileSize * 8 * 1000 / GetFieldByName(G, 0, "OverallBitRate").ParseFloat64();
        // Less than half a millisecond would be written "0": no duration either.
        if (duration >= 0.5)
            FillFloat64(G, 0, durationIndex, duration, 0);
    }

    const uint64_t videoRateIndex = FieldIndex(Stream_Video, Generic_BitRate);
    const uint64_t videoEncodedIndex = FieldIndex(Stream_Video, Generic_BitRate_Encoded);

    // 6. A short lone video is taken at its nominal rate.
    if (videoCount == 1 && GetField(Stream_Video, 0, videoRateIndex).empty() &&
        GetField(G, 0, durationIndex).ParseUInt64() < 4000) {
        const uint64_t nominalIndex = FieldIndex(Stream_Video, Generic_BitRate_Nominal);
        FillField(Stream_Video, 0, videoRateIndex, GetField(Stream_Video, 0, nominalIndex));
        ClearField(Stream_Video, 0, nominalIndex);
    }

    // 7. A lone video stream without a rate of its own gets what the overall rate leaves
    // after the container, the audio and the text streams.
    const WideText overallText = GetFieldByName(G, 0, "OverallBitRate");
    if (videoCount == 1 && overallText.size() > 4 && GetField(Stream_Video, 0, videoRateIndex).empty() &&
        GetField(Stream_Video, 0, videoEncodedIndex).empty() &&
        GetField(G, 0, durationIndex).ParseUInt64() >= 1000) {
        const FinishRules::ContainerOverhead model =
            FinishRules::ChooseContainerOverhead(IsElementaryInput, Read(*this, G, 0, Generic_Format));
        double remaining = overallText.ParseFloat64() * model.ContainerRatio - model.ContainerBits;
        bool audioComplete = true;
        for (uint64_t pos = 0; pos < audioCount; ++pos) {
            WideText rate = Read(*this, Stream_Audio, pos, Generic_BitRate);
            if (!IsRateText(rate))
                rate = Read(*this, Stream_Audio, pos, Generic_BitRate_Encoded);
            if (!IsRateText(rate)) {
                audioComplete = false;
                break;
            }
            remaining -= rate.ParseFloat64() / model.AudioRatio + model.AudioBits;
        }
        for (uint64_t pos = 0; pos < StreamCountOf(Stream_Text); ++pos) {
            const WideText encoded = Read(*this, Stream_Text, pos, Generic_BitRate_Encoded);
            const WideText rate = encoded.empty() ? Read(*this, Stream_Text, pos, Generic_BitRate) : encoded;
            remaining -= rate.ParseFloat64() / model.TextRatio + model.TextBits;
        }
        if (audioComplete && remaining >= 10000) {
            const double videoRate = remaining * model.VideoRatio - model.VideoBits;
            FillFloat64(Stream_Video, 0, videoRateIndex, videoRate, 0);

            const uint64_t videoSizeIndex = FieldIndex(Stream_Video, Generic_StreamSize);
            const WideText videoDuration = Read(*this, Stream_Video, 0, Generic_Duration);
            if (GetField(Stream_Video, 0, videoSizeIndex).empty() && !videoDuration.empty()) {
                double dv = FinishRules::DurationFromFramesNear(Read(*this, Stream_Video, 0, Generic_FrameCount),
                                                                GetFieldByName(Stream_Video, 0, "FrameRate"), videoDuration);
                if (dv == 0)
                    dv = videoDuration.ParseFloat64();
                if (dv > 0) {
                    double size = std::floor(videoRate * 0.125 * dv / 1000 + 0.5);
                    if (IsElementaryInput && TotalFileSize != kNone &&
                        size >= 0.99 * static_cast<double>(TotalFileSize))
                        size = static_cast<double>(TotalFileSize);
                    // A size beyond what 64 bits hold comes only from a damaged rate.
                    if (size > 0 && size < 18446744073709551616.0)
                        FillUInt64(Stream_Video, 0, videoSizeIndex, static_cast<uint64_t>(size));
                }
            }
        }
    }

    // 8. The General size from the streams' sizes, when every stream has one.
    if (TotalFileSize != kNone && GetField(G, 0, sizeIndex).empty()) {
        uint64_t taken = 0;
        bool usable = true;
        // Once a stream makes the sizes unusable, the other streams need no look.
        for (const StreamKind kind : {Stream_Video, Stream_Audio, Stream_Text, Stream_Chapters, Stream_Image}) {
            if (StreamCountOf(kind) == 0)
                continue;  // (a kind without streams has its rows found only when it has some)
            const FinishRules::StreamFinishRows& rows = FinishRules::FinishRowsOf(kind);
            for (uint64_t pos = 0; usable && pos < StreamCountOf(kind); ++pos) {
                const uint64_t size = stored(kind, pos, rows, rows.StreamSize).ParseUInt64();
                if (size == 0 && kind != Stream_Text)
                    usable = false;
                taken = SatAdd(taken, size);
            }
        }
        if (usable && taken <= TotalFileSize && TotalFileSize - taken <= static_cast<uint64_t>(INT64_MAX))
            FillInt64(G, 0, sizeIndex, static_cast<int64_t>(TotalFileSize - taken));
    }

    // 9. The overall rate mode: constant only when every stream is.
    if (GetFieldByName(G, 0, "OverallBitRate_Mode").empty()) {
        uint64_t streams = 0;
        bool allConstant = true;
        bool anyVariable = false;
        for (int k = Stream_Video; k < Stream_Max; ++k) {
            const StreamKind kind = static_cast<StreamKind>(k);
            if (StreamCountOf(kind) == 0)
                continue;  // (a kind without streams has its rows found only when it has some)
            const FinishRules::StreamFinishRows& rows = FinishRules::FinishRowsOf(kind);
            for (uint64_t pos = 0; pos < StreamCountOf(kind); ++pos) {
                const WideText& mode = stored(kind, pos, rows, rows.BitRateMode);
                ++streams;
                if (mode != u"CBR")
                    allConstant = false;
                if (mode == u"VBR")
                    anyVariable = true;
            }
        }
        if (streams != 0 && allConstant)
            FillFieldByName(G, 0, "OverallBitRate_Mode", WideText(u"CBR"));
        else if (anyVariable)
            FillFieldByName(G, 0, "OverallBitRate_Mode", WideText(u"VBR"));
    }

    // 10.
    UnifyGeneralTags();
}

}  // namespace LumoraLib
