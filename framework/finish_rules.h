// Helpers shared by the stream-finishing, container-total and merge rules.
//
// The finishing rules name fields that several stream kinds share (Duration, StreamSize,
// BitRate ...) by their generic number, so one rule reaches the same field in every kind
// that has it; a kind without the field reads it as empty and is never written.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include "engine/tables/generic_fields.h"
#include "framework/file_analyze.h"
#include "util/wide_text.h"

namespace LumoraLib::FinishRules {

using WoxLib::WideText;

inline constexpr uint64_t kNone = File__Base::kNone;

// The kind's parameter index of a generic field, kNone when the kind has none.
inline uint64_t FieldIndex(StreamKind kind, GenericField field) {
    const int64_t index = FindGenericFieldIndex(static_cast<size_t>(kind), field);
    return index < 0 ? kNone : static_cast<uint64_t>(index);
}

// The stored text of a generic field; empty when the kind or the stream has no such field.
// A reference into the store, valid until the stream store changes: a caller that fills or
// clears a field before it is done with the text keeps a copy.
inline const WideText& Read(File__Analyze& parser, StreamKind kind, uint64_t position, GenericField field) {
    const uint64_t index = FieldIndex(kind, field);
    return index == kNone ? WoxLib::SharedEmptyText() : parser.GetFieldRef(kind, position, index);
}

// A field the finishing reads by name, read as GetFieldByName reads it but by reference (valid
// until the stream store changes). Its row in each kind's table is looked up once for the
// process, as the rows of the built-in tables never move; a kind whose table has no such row
// reads the stream's extra field of that name.
class NamedField {
public:
    explicit NamedField(const char16_t* name) : name_(name) {}
    const WideText& In(File__Analyze& parser, StreamKind kind, uint64_t position) const {
        const size_t k = static_cast<size_t>(kind);
        if (k >= File__Base::kKindCount)
            return WoxLib::SharedEmptyText();
        const uint64_t known = rows_[k].load(std::memory_order_relaxed);
        if (known == 0) {
            const uint64_t found = LookUp(k);
            return found != kNone ? parser.GetFieldRef(k, position, found - 1)
                                  : parser.GetFieldRefByName(k, position, name_);
        }
        // A name the kind's table lacks (its rows never change) can only be an extra field.
        return known != kNone ? parser.GetFieldRef(k, position, known - 1)
                              : parser.GetExtraFieldRefByName(k, position, name_);
    }

    // The kind's row of the field; kNone when its table has none (In then reads the extra
    // field of that name) or could not be loaded.
    uint64_t RowIn(size_t kind) const {
        if (kind >= File__Base::kKindCount)
            return kNone;
        uint64_t known = rows_[kind].load(std::memory_order_relaxed);
        if (known == 0)
            known = LookUp(kind);
        return known == kNone || known == 0 ? kNone : known - 1;
    }

private:
    // 1 + the row, or kNone when the kind's table has none.
    uint64_t LookUp(size_t kind) const;
    WideText name_;
    mutable std::array<std::atomic<uint64_t>, File__Base::kKindCount> rows_{};  // 0: not looked up yet
};

// The rows of one kind that the finishing of its streams reads, found once for the process
// (the built-in tables' rows never move); kNone for a field the kind's table lacks. When
// InPlace, every row found is one of the table that the store never writes late (no
// numbering, count or list row): it reads in the stream's list as GetFieldRef reads it.
struct StreamFinishRows {
    bool InPlace = false;
    uint64_t Duration = kNone;
    uint64_t StreamSize = kNone;
    uint64_t StreamSizeEncoded = kNone;
    uint64_t BitRate = kNone;         // the generic BitRate (OverallBitRate for General)
    uint64_t BitRateNamed = kNone;    // the row named "BitRate"
    uint64_t BitRateEncoded = kNone;
    uint64_t BitRateMaximum = kNone;
    uint64_t BitRateMode = kNone;
    uint64_t FrameCount = kNone;
    uint64_t FrameRateNamed = kNone;  // the row named "FrameRate"
    uint64_t SamplingCount = kNone;   // the rows named "SamplingCount", "SamplingRate"
    uint64_t SamplingRate = kNone;
    uint64_t Codec = kNone;
};
// kind must be below Stream_Max.
const StreamFinishRows& FinishRowsOf(StreamKind kind);
// A row of FinishRowsOf(kind) while InPlace: the stream's text, the shared empty text for a
// row the stream has not set or kNone.
inline const WideText& InPlace(const File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t row) {
    return std::as_const((*parser.StreamValues)[kind][position])[row];
}

// A size, duration, count or rate to derive from, as an unsigned 64-bit number. A text
// that reads negative (a damaged value) reads 0, so that no rule derives anything from
// it: read unsigned it would be a number near 2^64.
inline uint64_t ReadAmount(const WideText& text) {
    uint64_t value = 0;
    if (WoxLib::ReadPlainDigits(text, 18, value))
        return value;
    return text.ParseInt64() < 0 ? 0 : text.ParseUInt64();
}

// text.ParseInt64(), with plain digits read in place.
inline int64_t ReadInt64(const WideText& text) {
    uint64_t value = 0;
    if (WoxLib::ReadPlainDigits(text, 18, value))
        return static_cast<int64_t>(value);
    return text.ParseInt64();
}

// (a x b) / divisor with a product that cannot wrap; false when the quotient does not
// fit in 64 bits (only damaged values get there).
inline bool ScaledQuotient(uint64_t a, uint64_t b, uint64_t divisor, uint64_t& out) {
    if (divisor == 0)
        return false;
    const unsigned __int128 quotient = static_cast<unsigned __int128>(a) * b / divisor;
    if (quotient > static_cast<unsigned __int128>(UINT64_MAX))
        return false;
    out = static_cast<uint64_t>(quotient);
    return true;
}

// Whether a stream size worked out from a rate can be true: no stream holds more bytes
// than the whole input (a nominal rate, such as an encoder's target for a variable-rate
// stream, may promise more than a short file has). An unknown input size bounds nothing.
inline bool SizeFitsInput(uint64_t size, uint64_t totalFileSize) {
    return totalFileSize == kNone || size <= totalFileSize;
}

// The playing time in milliseconds given by a frame count and a frame rate:
// (count x 1000) / rate. 0 when either text is empty or reads 0 or less, or the
// quotient is not a positive number.
inline double DurationFromFrames(const WideText& frameCount, const WideText& frameRate) {
    if (frameCount.empty() || frameRate.empty())
        return 0;
    const uint64_t count = ReadAmount(frameCount);
    const double rate = frameRate.ParseFloat64();
    if (count == 0 || rate == 0)
        return 0;
    const double duration = static_cast<double>(count) * 1000 / rate;
    return duration > 0 ? duration : 0;
}

// The frames' own time (DurationFromFrames) where it is what the stated duration came from:
// within one frame of it, or with no duration stated; else 0. Frames that do not all last one
// period of the rate (a variable rate, a first frame held longer), or frames of a track that
// an edit or a delay spreads over more time, give a time that is not the stream's.
inline double DurationFromFramesNear(const WideText& frameCount, const WideText& frameRate, const WideText& duration) {
    const double frames = DurationFromFrames(frameCount, frameRate);
    if (frames == 0 || duration.empty())
        return frames;
    const double stated = duration.ParseFloat64();
    const double period = 1000 / frameRate.ParseFloat64();
    return frames - stated <= period && stated - frames <= period ? frames : 0;
}

// How much of an overall bit rate the container and each kind of stream leave to the
// payload: rate = payload x ratio + overhead (bits per second).
struct ContainerOverhead {
    double ContainerRatio = 0.98;
    double ContainerBits = 5000;
    double VideoRatio = 0.98;
    double VideoBits = 2000;
    double AudioRatio = 0.98;
    double AudioBits = 2000;
    double TextRatio = 0.98;
    double TextBits = 2000;
};

// The overhead model of a container format (General Format, exact text); a bare
// elementary stream has none.
ContainerOverhead ChooseContainerOverhead(bool elementaryInput, const WideText& generalFormat);

}  // namespace LumoraLib::FinishRules
