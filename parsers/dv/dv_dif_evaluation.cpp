// DvDifAnalysis, the evaluation of each frame: continuity of time code, recording date/time and
// arbitrary bits, REC marks, the error columns, and the frame's event or report line.
#include <algorithm>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/file_config.h"
#include "parsers/dv/dv_dif_analysis.h"
#include "parsers/dv/dv_dif_shared.h"
#include "util/section_lock.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

// Two digits, tens first; values above 99 keep all their digits.
void AppendTwoDigits(WideText& t, unsigned v) {
    if (v >= 100) {
        AppendDecimal(t, v);
        return;
    }
    t.push_back(static_cast<char16_t>(u'0' + v / 10));
    t.push_back(static_cast<char16_t>(u'0' + v % 10));
}

// hours ":" minutes ":" seconds, each on two digits: the head of time-code and recording-time texts.
void AppendClock(WideText& t, const DvTimeValue& v) {
    AppendTwoDigits(t, v.Hours);
    t.push_back(u':');
    AppendTwoDigits(t, v.Minutes);
    t.push_back(u':');
    AppendTwoDigits(t, v.Seconds);
}

bool SameClock(const DvTimeValue& a, const DvTimeValue& b) {
    return a.Seconds == b.Seconds && a.Minutes == b.Minutes && a.Hours == b.Hours;
}

bool SameTime(const DvTimeValue& a, const DvTimeValue& b) {
    return a.Frames == b.Frames && SameClock(a, b);
}

void AdvanceOneSecond(DvTimeValue& t) {
    if (++t.Seconds < 60) return;
    t.Seconds = 0;
    if (++t.Minutes < 60) return;
    t.Minutes = 0;
    if (++t.Hours >= 24) t.Hours = 0;
}

}  // namespace

// What the evaluation of one frame decided, for the event, the texts and the line.
struct DvDifAnalysis::FrameMarks {
    uint64_t AbsoluteMs = 0;
    bool TimeCodeRepeated = false;
    bool TimeCodeNonConsecutive = false;
    bool DateJump = false;
    bool ArbitraryRepeated = false;
    bool ArbitraryNonConsecutive = false;
    bool RecStart = false;
    bool RecEnd = false;
    std::array<bool, 10> Fired{};
    // Column 1.
    uint64_t VideoBlocks = 0;
    uint64_t VideoErrorTotal = 0;
    // Column 2, per channel 0-3.
    std::array<uint64_t, 8> AudioErrorTotal{};
    std::array<bool, 8> AudioNoValidBlock{};
    std::array<uint8_t, 8> AudioFirstSeq{};
    std::array<uint8_t, 8> AudioSeqCount{};
    uint64_t AudioBlocks = 0;
    // Column 4: blocks beyond the frame's and positions not met.
    uint64_t ExtraBlocks = 0;
    uint64_t MissingBlocks = 0;
};

void DvDifAnalysis::AnalyseFrame(FileConfig& config, bool parserFinished, const uint8_t* next,
                                 size_t nextSize) {
    if (!AnalysisOn) {
        if (!config.GetDvDifAnalysis()) return;
        AnalysisOn = true;
    }
    if (parserFinished) JoinUnpackedToHeld();
    if (parserFinished && HeldLength != 0) {
        // What waited for more bytes is read with what there is.
        const size_t held = HeldLength;
        HeldLength = 0;
        size_t at = 0;
        ScanSpan(Held.get(), held, at, config, true);
    }
    if (AnalysedFrameCount == 0 && LeadingBlocksAreFrame()) AnalysedFrameCount = 1;
    // Less than half a frame of damaged blocks alone after a frame (bytes behind the last frame
    // or a container's frame), or nothing at all, is no frame: passed over.
    if (AnalysedFrameCount != 0 && (DamagedBlockCount != 0 || FrameBlockCount == 0) &&
        DamagedBlockCount + NullBlockCount == FrameBlockCount &&
        !FrameHeaderSeen && (FrameVideoChannels | FrameAudioChannels) == 0 &&
        2 * FrameBlockCount < FrameBlocksExpected()) {
        FrameBlockCount = DamagedBlockCount = NullBlockCount = 0;
        FrameSkippedBytes = SkippedPastFrame = 0;
        FrameHasData = !(next == nullptr || nextSize < 3 || IsNullBlock(next));
        return;
    }
    if (AnalysedFrameCount != 0) EvaluateFrame(config, parserFinished);
    PrimeNextFrame(next, nextSize);
    FrameSkippedBytes = SkippedPastFrame;
    SkippedPastFrame = 0;
}

double DvDifAnalysis::AbsoluteFrameRate(const DvTimeValue& timeCode, bool is50, uint8_t stype) const {
    if (stype == 24) return is50 ? 50.0 : 60000.0 / 1001.0;
    if (is50) return 25.0;
    return timeCode.Valid && !timeCode.DropFrame ? 30.0 : 29.97;
}

uint64_t DvDifAnalysis::AbsoluteMsOf(uint64_t n, double rate) {
    if (RateSegmentRate == 0) {
        RateSegmentRate = rate;
    } else if (rate != RateSegmentRate) {
        RateSegmentMs += static_cast<double>(n - RateSegmentFrame) * 1000.0 / RateSegmentRate;
        RateSegmentFrame = n;
        RateSegmentRate = rate;
    }
    return static_cast<uint64_t>(RateSegmentMs + static_cast<double>(n - RateSegmentFrame) * 1000.0 / rate);
}

uint64_t DvDifAnalysis::FrameBlocksExpected() const {
    const uint64_t sequences = IsFrame50() ? 12 : 10;
    // The DIF channels of the system (DVCPRO 50 and 720-line DVCPRO HD two, 1080-line DVCPRO HD
    // four), so that a frame met only up to its second channel is not taken for a whole one.
    const uint8_t stype = FrameStype();
    const uint64_t ofSystem = stype == 20 || stype == 21 ? 4 : stype == 4 || stype == 24 ? 2 : 1;
    const uint64_t channels =
        std::max({StreamDifChannels, ChannelCount(FrameVideoChannels | FrameAudioChannels), ofSystem});
    return sequences * kSequenceBlocks * channels;
}

void DvDifAnalysis::Show(ShownPair& shown, const DvTimeValue& time, const DvRecDate& date, bool is50) {
    shown.Latest ^= 1;
    shown[0].Time = time;
    shown[0].Date = date;
    shown[0].Is50 = is50;
    shown[0].Pending = true;
}

const WideText& DvDifAnalysis::TextOf(ShownText& shown, ShownKind kind) {
    if (!shown.Pending) return shown.Text;
    shown.Pending = false;
    WideText& t = shown.Text;
    t.clear();
    const DvTimeValue& v = shown.Time;
    switch (kind) {
        case ShownKind::TimeCode:
            AppendClock(t, v);
            t.push_back(v.DropFrame && !shown.Is50 ? u';' : u':');
            AppendTwoDigits(t, v.Frames);
            break;
        case ShownKind::RecDate:
            AppendAscii(t, shown.Date.Year < 75 ? "20" : "19");
            AppendTwoDigits(t, shown.Date.Year);
            t.push_back(u'-');
            AppendTwoDigits(t, shown.Date.Month);
            t.push_back(u'-');
            AppendTwoDigits(t, shown.Date.Day);
            break;
        case ShownKind::RecTime:
            AppendClock(t, v);
            if (v.Frames == 45) {
                AppendAscii(t, "    ");
            } else {
                const unsigned ms = v.Frames * (shown.Is50 ? 40u : 33u);
                t.push_back(u'.');
                t.push_back(static_cast<char16_t>(u'0' + ms / 100));
                t.push_back(static_cast<char16_t>(u'0' + (ms % 100) / 10));
                t.push_back(static_cast<char16_t>(u'0' + ms % 10));
            }
            break;
    }
    return t;
}

AnalysisRange& DvDifAnalysis::FirstRangeFor(uint64_t n, const WideText& absoluteTimeText) {
    if (AnalysisRanges.empty()) {
        AnalysisRange r;
        r.StartFrame = n;  // the table starts it at frame 0, time 0
        r.StartRecTimeText = absoluteTimeText;
        AnalysisRanges.push_back(std::move(r));
    }
    return AnalysisRanges.front();
}

void DvDifAnalysis::SplitContinuity(uint64_t n, uint64_t absoluteMs) {
    if (!AnalysisRanges.empty()) {
        AnalysisRange& last = AnalysisRanges.back();
        last.EndFrame = n;
        last.EndTimeCodeText = TextOf(TimeCodeShown[1], ShownKind::TimeCode);
        last.EndRecDateText = TextOf(RecDateShown[1], ShownKind::RecDate);
        last.EndRecTimeText = TextOf(RecTimeShown[1], ShownKind::RecTime);
    }
    AnalysisRange r;
    r.StartFrame = n;
    r.StartAbsoluteMs = absoluteMs;
    r.StartRecTimeText = TextOf(RecTimeShown[0], ShownKind::RecTime);
    r.StartTimeCodeText = TextOf(TimeCodeShown[0], ShownKind::TimeCode);
    r.StartRecDateText = TextOf(RecDateShown[0], ShownKind::RecDate);
    AnalysisRanges.push_back(std::move(r));
}

void DvDifAnalysis::EvaluateFrame(FileConfig& config, bool parserFinished) {
    const uint64_t n = AnalysedFrameCount - 1;
    const bool is50 = IsFrame50();
    FrameMarks m;
    DvFrameEvent ev;
    bool errorFlag = false, markFlag = false, arbitraryFlag = false, split = false;

    // Values the packs cannot express as a date or a time of day read as absent, so that they
    // neither print as nonsense nor spill into the neighbouring bits of the record. A frame
    // number past the frame rate reads as "no frame number".
    if (RecDate.Valid && (RecDate.Year > 99 || RecDate.Month < 1 || RecDate.Month > 12 || RecDate.Day < 1 ||
                          RecDate.Day > 31))
        RecDate.Valid = false;
    if (RecTime.Valid && (RecTime.Hours > 23 || RecTime.Minutes > 59 || RecTime.Seconds > 60))
        RecTime.Valid = false;
    if (RecTime.Valid && RecTime.Frames != 45 && RecTime.Frames >= (is50 ? 25 : 30)) RecTime.Frames = 45;

    // Absolute time.
    m.AbsoluteMs = AbsoluteMsOf(n, AbsoluteFrameRate(TimeCode, is50, FrameStype()));
    WideText absoluteText;
    const bool anyValue = TimeCode.Valid || RecDate.Valid || RecTime.Valid;
    if (anyValue && AnalysisRanges.empty()) absoluteText.AssignDurationMs(m.AbsoluteMs);

    // Time code.
    if (TimeCode.Valid) {
        Show(TimeCodeShown, TimeCode, DvRecDate(), is50);
        const uint32_t secondsOfDay =
            (static_cast<uint32_t>(TimeCode.Hours) * 60 + TimeCode.Minutes) * 60 + TimeCode.Seconds;
        ev.TimeCode = ((secondsOfDay & 0x7FFFF) << 8) | (TimeCode.Frames & 0x3F) |
                      (TimeCode.DropFrame && !is50 ? kDvTimeCodeDropFrame : 0);
        AnalysisRange& first = FirstRangeFor(n, absoluteText);
        if (first.StartFrame == n) first.StartTimeCodeText = TextOf(TimeCodeShown[0], ShownKind::TimeCode);
        if (TimeCode.Hours || TimeCode.Minutes || TimeCode.Seconds || TimeCode.Frames) TimeCodeNonZeroSeen = true;
    } else {
        ev.TimeCode = kDvTimeCodeNone;
    }
    const bool timeCodeRepeated = TimeCode.Valid && TimeCodePrevious.Valid && SameTime(TimeCode, TimeCodePrevious);
    // The next frame follows on from a repeated value, not from the one expected here (720-line
    // streams carry every time code on two frames, from 00:00:00:00 on too).
    if (timeCodeRepeated) TimeCodeExpected = TimeCode;
    if (TimeCodeNonZeroSeen) {
        if (timeCodeRepeated) {
            m.TimeCodeRepeated = true;
            ev.TimeCode |= kDvTimeCodeRepeated;
            if (TimeCode.Hours || TimeCode.Minutes || TimeCode.Seconds) errorFlag = true;
        } else if (TimeCode.Valid && TimeCodeExpected.Valid && !SameTime(TimeCode, TimeCodeExpected)) {
            m.TimeCodeNonConsecutive = true;
            ev.TimeCode |= kDvTimeCodeNonConsecutive;
            errorFlag = true;
            split = true;
            TimeCodeExpected = TimeCode;
        }
    }

    const uint8_t system = FrameVauxSourceSeen || FrameHeaderSeen || LastFrameSystemKnown
                               ? (is50 ? kDvSystem625 : kDvSystem525)
                               : kDvSystemUnknown;

    // Recording date.
    if (RecDate.Valid) {
        Show(RecDateShown, DvTimeValue(), RecDate, is50);
        ev.RecDateTime |= static_cast<uint32_t>(RecDate.Year & 0x7F) << 17;
        ev.RecDateFrames |= EncodeRecDateMonthDay(RecDate.Month, RecDate.Day);
        AnalysisRange& first = FirstRangeFor(n, absoluteText);
        if (first.StartFrame == n) first.StartRecDateText = TextOf(RecDateShown[0], ShownKind::RecDate);
    } else {
        ev.RecDateTime |= kDvRecYearNone << 17;
        ev.RecDateFrames |= kDvRecDateNone;
    }

    // Recording time.
    if (RecTime.Valid) {
        Show(RecTimeShown, RecTime, DvRecDate(), is50);
        const uint32_t secondsOfDay =
            (static_cast<uint32_t>(RecTime.Hours) * 60 + RecTime.Minutes) * 60 + RecTime.Seconds;
        ev.RecDateTime |= secondsOfDay & 0x1FFFF;
        ev.RecDateFrames |= RecTime.Frames == 45 ? kDvRecFramesNone : (RecTime.Frames & 0x7F);
        AnalysisRange& first = FirstRangeFor(n, absoluteText);
        if (first.StartFrame == n) first.StartRecTimeText = TextOf(RecTimeShown[0], ShownKind::RecTime);
    } else {
        ev.RecDateTime |= kDvRecTimeNone;
        ev.RecDateFrames |= kDvRecFramesNone;
    }

    // Recording date/time jump.
    if (RecTime.Valid && RecTimeNext.Valid && !SameClock(RecTime, RecTimeNext) &&
        !SameClock(RecTime, RecTimePrevious)) {
        m.DateJump = true;
        ev.RecDateTime |= kDvRecDateTimeJump;
        if (!(SourceControlSeen && !RecStartBit)) {
            errorFlag = true;
            split = true;
        }
    }
    if (split) SplitContinuity(n, m.AbsoluteMs);

    // Arbitrary bits: valid once the frame had a video block; inconsistent when it carried two
    // different values (15, "no information", aside).
    // The value is the one most blocks carry (the lowest of equals).
    uint8_t value = 15;
    {
        ArbitraryBitRecord& a = ArbitraryBits;
        unsigned carried = 0;  // bit per value some block carries
#if defined(__SSE2__)
        // Two counts at a time: a count is 0 when both its halves are.
        for (unsigned v = 0; v < 16; v += 2) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a.Counts[v]));
            const __m128i zero = _mm_cmpeq_epi32(_mm_or_si128(c, _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 3, 0, 1))),
                                                 _mm_setzero_si128());
            carried |= (~static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(zero))) & 3u) << v;
        }
#else
        for (unsigned v = 0; v < 16; ++v) carried |= static_cast<unsigned>(a.Counts[v] != 0) << v;
#endif
        a.Valid = carried != 0;
        const unsigned informative = carried & 0x7FFFu;  // 15 is "no information"
        a.Inconsistent = (informative & (informative - 1)) != 0;
        if ((carried & (carried - 1)) == 0) {
            if (carried) value = static_cast<uint8_t>(__builtin_ctz(carried));
        } else {
            uint64_t best = 0;
            for (uint8_t v = 0; v < 16; ++v) {
                if (a.Counts[v] > best) {
                    best = a.Counts[v];
                    value = v;
                }
            }
        }
    }
    if (ArbitraryBits.Valid) {
        ev.ArbitraryBits = static_cast<uint8_t>(value + kDvArbitraryValid);
        ArbitraryBits.Value = value;
        if (value != 0) ArbitraryBitsNonZeroSeen = true;
        const bool repeated = ArbitraryBitsPrevious.Valid && ArbitraryBitsPrevious.Value == value && value != 15;
        // After a repeat the next value follows on from the repeated one, from 0 on too.
        if (repeated) ArbitraryBitsExpected.Valid = false;
        if (ArbitraryBitsNonZeroSeen) {
            if (repeated) {
                m.ArbitraryRepeated = true;
                ev.ArbitraryBits |= kDvArbitraryRepeated;
                arbitraryFlag = true;
            } else if (ArbitraryBitsExpected.Valid && ArbitraryBitsExpected.Value != value) {
                m.ArbitraryNonConsecutive = true;
                ev.ArbitraryBits |= kDvArbitraryNonConsecutive;
                arbitraryFlag = true;
                ArbitraryBitsExpected = ArbitraryBits;
            }
        }
    }

    // REC marks (the bits are 0 at the marked point).
    if (SourceControlSeen && !RecStartBit) {
        m.RecStart = true;
        ev.RecDateTime |= kDvRecStart;
        markFlag = true;
    }
    if (SourceControlSeen && !RecEndBit) {
        m.RecEnd = true;
        ev.RecDateTime |= kDvRecEnd;
        markFlag = true;
    }

    // Audio channels: which sequences carry each, and whether it holds any valid block. This runs
    // on every frame, clean ones included, so that a channel that had clean audio is known to
    // have had valid data when it later drops out entirely.
    // The counts are kept per DIF channel, so each audio channel is judged on its own blocks.
    const uint8_t seqPerChannel = Audio50 ? 6 : 5;
    const uint64_t blocksPerChannel = Audio50 ? 54 : 45;
    static constexpr std::array<uint8_t, 8> kFirstSeq50 = {0, 6, 0, 6, 0, 6, 0, 6};
    static constexpr std::array<uint8_t, 8> kFirstSeq60 = {0, 5, 0, 5, 0, 5, 0, 5};
    m.AudioFirstSeq = Audio50 ? kFirstSeq50 : kFirstSeq60;
    m.AudioSeqCount.fill(seqPerChannel);
    if (!NoAudioCountsHasEntries && !AudioErrorCountsHasEntries) {
        // No block without audio or in error: every channel present holds valid data.
        ChannelHasValidData |= ChannelsPresent;
    } else {
        for (size_t c = 0; c < 8; ++c) {
            if (!(ChannelsPresent & (1u << c))) continue;
            uint64_t sum = 0;
            for (size_t d = m.AudioFirstSeq[c]; d < size_t(m.AudioFirstSeq[c]) + m.AudioSeqCount[c]; ++d)
                sum += NoAudioCounts[c][d] + AudioErrorCounts[c / 2][d];
            if (sum < blocksPerChannel) ChannelHasValidData |= static_cast<uint8_t>(1u << c);
            else ChannelsPresent &= static_cast<uint8_t>(~(1u << c));
        }
    }

    // Error columns.
    bool anyFired = false;
    // countsAsError false: the column is shown and counted on its own line, but the frame is
    // not counted among the frames with errors.
    const auto fire = [&](size_t column, bool countsAsError = true) {
        m.Fired[column - 1] = true;
        anyFired = true;
        ++ColumnFrameCounts[column - 1];
        if (!countsAsError) return;
        if (!FrameErrorLatch) {
            FrameErrorLatch = true;
            ++FramesWithError;
        }
        // Counted apart: a frame whose arbitrary bits fired first still counts here when a later
        // column fires too.
        if (column != 5 && !FrameErrorNoArbitraryBitsLatch) {
            FrameErrorNoArbitraryBitsLatch = true;
            ++FramesWithErrorNoArbitraryBits;
        }
    };

    if (StaCountsHasEntries) {
        for (size_t v = 0; v < 16; ++v) {
            m.VideoErrorTotal += StaCounts[v];
            StaTotals[v] += StaCounts[v];
        }
        m.VideoBlocks = (is50 ? 1620 : 1350) * ChannelCount(FrameVideoChannels);
        ++FramesWithVideoError;
        errorFlag = true;
        fire(1);
    }

    if (AudioQuantization != 0xFF && (NoAudioCountsHasEntries || AudioErrorCountsHasEntries)) {
        bool any = false;
        m.AudioBlocks = is50 ? 54 : 45;
        for (size_t c = 0; c < 8; ++c) {
            if (!(ChannelHasValidData & (1u << c))) continue;
            uint64_t t = 0;
            for (size_t d = m.AudioFirstSeq[c]; d < size_t(m.AudioFirstSeq[c]) + m.AudioSeqCount[c]; ++d) {
                t += AudioErrorCounts[c / 2][d];
                AudioErrorTotals[c][d] += AudioErrorCounts[c / 2][d];
            }
            AudioErrorTotalsHasEntries = true;
            if (t == 0) continue;
            m.AudioErrorTotal[c] = t;
            m.AudioNoValidBlock[c] = t >= blocksPerChannel;
            ++FramesWithAudioError[c];
            any = true;
        }
        if (any) {
            errorFlag = true;
            fire(2);
        }
    }

    if (TimeCode.Incoherent) {
        ++FramesWithTimeCodeIncoherency;
        errorFlag = true;
        fire(3);
    }

    // Blocks of the frame's positions not met: lost, or passed over while a sequence start was
    // searched (bytes slipped in or out).
    {
        const uint64_t expected = FrameBlocksExpected();
        const uint64_t present = FrameBlockCount - ExcessBlockCount - std::min(CompletedBlockCount, FrameBlockCount - ExcessBlockCount);
        m.MissingBlocks = present < expected ? expected - present : 0;
        m.ExtraBlocks = ExcessBlockCount;
    }
    if (NullBlockCount > 0 || m.ExtraBlocks > 0 || m.MissingBlocks > 0 || DamagedBlockCount > 0) {
        ++FramesWithNullBlocks;
        errorFlag = true;
        fire(4);
    }

    if (ArbitraryBits.Inconsistent) {
        ++FramesWithArbitraryBitInconsistency;
        arbitraryFlag = true;
        fire(5);
    }

    if (SttsRanges) {
        const SttsRangeList& ranges = *SttsRanges;
        while (SttsRangeCursor < ranges.size() && ranges[SttsRangeCursor].EndFrame <= n) ++SttsRangeCursor;
        if (SttsRangeCursor < ranges.size() && ranges[SttsRangeCursor].FirstFrame <= n) {
            ++FramesWithSttsFluctuation;
            errorFlag = true;
            fire(6);
        }
    }

    // Recording date or time packs that disagree within the frame (a frame that mixes two
    // recordings) go in column 7 and on a summary line of their own: the time-code column, its
    // summary lines and the error percentages count what they always have. The frame is still
    // listed with the frames in error.
    if (RecDate.Incoherent || RecTime.Incoherent) {
        ++FramesWithRecDateTimeIncoherency;
        errorFlag = true;
        fire(7, false);
    }

    // Level.
    const bool always = n == 0 || parserFinished;
    uint8_t level = 10;
    if (always || errorFlag || markFlag || arbitraryFlag) level = 9;
    if (always || errorFlag || markFlag) level = 5;
    if (always || errorFlag) level = 3;
    ev.Level = level;

    // Report line or delivery, under one hold of the per-file lock: the receiver (if any) is read
    // and called in the same hold.
    WoxLib::SectionLockScope lock(config.Lock);
    const EventCallback receiver = config.EventCallbackFn;
    if (!receiver) {
        BuildColumnTexts(m, ErrorColumnsText);
        BuildReportLine(n, m);
        ReportLevel10 += LineText;
        if (level <= 9) ReportLevel9 += LineText;
        if (level <= 5) ReportLevel5 += LineText;
        if (level <= 3) ReportLevel3 += LineText;
        return;
    }
    if (anyFired) {
        // (written into the text kept from the frames before, which needs no new memory)
        BuildColumnTexts(m, ErrorsLocal);
        if (ErrorsLocal.size() > 10) ev.Errors = ErrorsLocal.c_str();
    }
    receiver(reinterpret_cast<const uint8_t*>(&ev), kDvFrameEventSize, config.EventUserHandle);
    // The frame's system goes in version 1 of the record, which a receiver of version 0 passes
    // over: version 0 keeps every bit its layout leaves at 0 (no time code stays 0x07FFFF3F).
    DvFrameEventV1 v1;
    v1.Frame = ev;
    v1.Frame.Code = EventHeaderCode::DvFrameV1;
    v1.System = system;
    if (system != kDvSystemUnknown) v1.FramesPerSystemFrame = FrameStype() == 24 ? 2 : 1;
    receiver(reinterpret_cast<const uint8_t*>(&v1), kDvFrameEventV1Size, config.EventUserHandle);
}

template <class Text>
void DvDifAnalysis::BuildColumnTexts(const FrameMarks& m, Text& out) {
    out.clear();
    // Each column is written in place, then its TAB.
    if (m.Fired[0]) {
        AppendRightAligned(out, Percent(m.VideoErrorTotal, m.VideoBlocks), 5);
        AppendAscii(out, "% (");
        // The list is written in place; its last two characters (", ") go.
        const size_t list = out.size();
        for (unsigned v = 0; v < 16; ++v) {
            if (!StaCounts[v]) continue;
            AppendRightAligned(out, StaCounts[v], 8);
            AppendAscii(out, " \"");
            AppendHexDigit(out, v);
            AppendAscii(out, "\" errors, ");
        }
        if (out.size() - list >= 2) out.resize(out.size() - 2);
        out.push_back(')');
    }
    out.push_back('\t');

    if (m.Fired[1]) {
        const size_t column = out.size();
        for (size_t c = 0; c < 8; ++c) {
            if (!m.AudioErrorTotal[c]) continue;
            if (out.size() != column) AppendAscii(out, ", ");
            AppendAscii(out, "CH");
            AppendDecimal(out, c + 1);
            if (m.AudioNoValidBlock[c]) {
                AppendAscii(out, ": no valid DIF");
                continue;
            }
            AppendAscii(out, ": ");
            AppendRightAligned(out, Percent(m.AudioErrorTotal[c], m.AudioBlocks), 0);
            AppendAscii(out, "% (");
            const size_t list = out.size();
            for (size_t d = m.AudioFirstSeq[c]; d < size_t(m.AudioFirstSeq[c]) + m.AudioSeqCount[c]; ++d) {
                if (!AudioErrorCounts[c / 2][d]) continue;
                AppendRightAligned(out, AudioErrorCounts[c / 2][d], 2);
                AppendAscii(out, " Dseq=");
                AppendHexDigit(out, static_cast<unsigned>(d));
                AppendAscii(out, ", ");
            }
            if (out.size() - list >= 2) out.resize(out.size() - 2);
            out.push_back(')');
        }
    }
    out.push_back('\t');

    if (m.Fired[2]) AppendAscii(out, "Timecode incoherency, first detected value is used");
    out.push_back('\t');

    if (m.Fired[3]) {
        const size_t column = out.size();
        if (NullBlockCount > 0) {
            AppendDecimal(out, NullBlockCount);
            AppendAscii(out, " NULL DIFs");
        }
        if (m.ExtraBlocks > 0) {
            if (out.size() != column) AppendAscii(out, ", ");
            AppendDecimal(out, m.ExtraBlocks);
            AppendAscii(out, " extra DIFs");
        }
        if (m.MissingBlocks > 0) {
            if (out.size() != column) AppendAscii(out, ", ");
            AppendDecimal(out, m.MissingBlocks);
            AppendAscii(out, " missing DIFs");
        }
        if (DamagedBlockCount > 0) {
            if (out.size() != column) AppendAscii(out, ", ");
            AppendDecimal(out, DamagedBlockCount);
            AppendAscii(out, " DIFs with a damaged ID");
        }
    }
    out.push_back('\t');

    if (m.Fired[4]) {
        const size_t column = out.size();
        for (unsigned v = 0; v < 16; ++v) {
            if (!ArbitraryBits.Counts[v]) continue;
            AppendDecimal(out, ArbitraryBits.Counts[v]);
            AppendAscii(out, " Arb bit=\"");
            AppendHexDigit(out, v);
            AppendAscii(out, "\", ");
        }
        if (out.size() - column >= 2) out.resize(out.size() - 2);
    }
    out.push_back('\t');

    if (m.Fired[5]) AppendAscii(out, "stts flucuation");
    out.push_back('\t');

    if (m.Fired[6]) AppendAscii(out, "Recorded date/time incoherency, first detected value is used");
    out.push_back('\t');
    // Columns 8 to 10 never hold anything.
    for (size_t k = 7; k < 10; ++k) out.push_back('\t');
}

void DvDifAnalysis::BuildReportLine(uint64_t n, const FrameMarks& m) {
    WideText& l = LineText;
    l.clear();
    AppendRightAligned(l, n, 8);
    l.push_back(u'\t');
    AbsoluteText.AssignDurationMs(m.AbsoluteMs);
    l += AbsoluteText;
    l.push_back(u'\t');
    if (TimeCode.Valid) l += TextOf(TimeCodeShown[0], ShownKind::TimeCode);
    else l += kNoTimeCodeText;
    l.push_back(u'\t');
    l.push_back(m.TimeCodeRepeated ? u'R' : m.TimeCodeNonConsecutive ? u'N' : u' ');
    l.push_back(u'\t');
    if (RecDate.Valid) l += TextOf(RecDateShown[0], ShownKind::RecDate);
    else l += kNoDateText;
    l.push_back(u' ');
    if (RecTime.Valid) l += TextOf(RecTimeShown[0], ShownKind::RecTime);
    else l += kNoRecTimeText;
    l.push_back(u'\t');
    l.push_back(m.DateJump ? u'N' : u' ');
    l.push_back(u'\t');
    if (ArbitraryBits.Valid) AppendHexDigit(l, ArbitraryBits.Value);
    else l.push_back(u'X');
    l.push_back(u'\t');
    l.push_back(m.ArbitraryRepeated ? u'R' : m.ArbitraryNonConsecutive ? u'N' : u' ');
    l.push_back(u'\t');
    l.push_back(m.RecStart ? u'S' : u' ');
    l.push_back(u'\t');
    l.push_back(m.RecEnd ? u'E' : u' ');
    l.push_back(u'\t');
    for (size_t k = 0; k < 10; ++k) {
        l.push_back(m.Fired[k] ? static_cast<char16_t>(u'1' + k) : u' ');
        l.push_back(u'\t');
    }
    l += ErrorColumnsText;
    l.push_back(u'&');
}

void DvDifAnalysis::PrimeNextFrame(const uint8_t* next, size_t nextSize) {
    // The system of the frame that ended, for what follows on from it.
    const bool is50 = IsFrame50();
    if (FrameVauxSourceSeen || FrameHeaderSeen) {
        LastFrameSystemKnown = true;
        LastFrame50 = is50;
    }
    if (FrameVauxSourceSeen) LastFrameStype = FrameVideoStype;
    if (FrameVideoChannels | FrameAudioChannels)
        StreamDifChannels = std::max(StreamDifChannels, ChannelCount(FrameVideoChannels | FrameAudioChannels));

    // Time code expected next.
    if (!TimeCodeExpected.Valid) TimeCodeExpected = TimeCode;
    if (TimeCodeExpected.Valid) {
        DvTimeValue& e = TimeCodeExpected;
        const uint8_t rate = is50 ? 25 : 30;
        if (++e.Frames >= rate) {
            e.Frames = 0;
            if (++e.Seconds >= 60) {
                e.Seconds = 0;
                ++e.Minutes;
                if (!is50 && e.DropFrame && e.Minutes % 10 != 0) e.Frames = 2;
                if (e.Minutes >= 60) {
                    e.Minutes = 0;
                    if (++e.Hours >= 24) e.Hours = 0;
                }
            }
        }
    }

    // Recording time: the next second and the previous value.
    RecTimeNext = RecTime;
    RecTimePrevious = RecTime;
    if (RecTimeNext.Valid) AdvanceOneSecond(RecTimeNext);

    // Arbitrary bits count 0 to 11 and start again.
    if (!ArbitraryBitsExpected.Valid && ArbitraryBits.Value != 15) ArbitraryBitsExpected = ArbitraryBits;
    if (ArbitraryBitsExpected.Valid && ArbitraryBitsExpected.Value != 15) {
        if (++ArbitraryBitsExpected.Value >= 12) ArbitraryBitsExpected.Value = 0;
    }

    TimeCodePrevious = TimeCode;
    TimeCode.Incoherent = TimeCode.Valid = false;
    RecDate.Incoherent = RecDate.Valid = false;
    RecTime.Incoherent = RecTime.Valid = false;

    ArbitraryBitsPrevious = ArbitraryBits;
    ArbitraryBits.Reset();

    ++AnalysedFrameCount;
    SourceControlSeen = false;
    NullBlockCount = 0;
    if (StaCountsHasEntries) StaCounts.fill(0);
    StaCountsHasEntries = false;
    if (AudioErrorCountsHasEntries)
        for (auto& row : AudioErrorCounts) row.fill(0);
    AudioErrorCountsHasEntries = false;
    if (NoAudioCountsHasEntries)
        for (auto& row : NoAudioCounts) row.fill(0);
    NoAudioCountsHasEntries = false;
    FrameVideoChannels = FrameAudioChannels = 0;
    FrameBlockCount = 0;
    FrameSkippedBytes = 0;
    CompletedBlockCount = 0;
    FrameHeaderSeen = FrameVauxSourceSeen = false;
    FrameDsfVotes = 0;
    if (SequencesSeenInPart) BlockPositionsSeen.fill(0);
    SequenceHeadersSeen = SequencesSeenWhole = SequencesSeenInPart = 0;
    ExcessBlockCount = 0;
    DamagedBlockCount = 0;
    FrameErrorLatch = false;
    FrameErrorNoArbitraryBitsLatch = false;

    FrameHasData = !(next == nullptr || nextSize < 3 || IsNullBlock(next));
}

}  // namespace LumoraLib
