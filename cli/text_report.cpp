/*
 * Turns frame events into the rows, headers and footers of the text report. A FrameClock walks the
 * frames in order and gives each its start time and rate; BuildTextRow lays these out with the
 * event's fields as TAB-separated columns, and the reported rows go to a ReportStream.
 * SplitRowIntoCells reads a row back into cells, so the order of the columns is shared between the
 * two. TextReportForm joins header, rows, statistics and warning for each file, and
 * BuildWholeReport runs any ReportForm from Begin to End into one string.
 */
#include "cli/text_report.h"

#include <cmath>

#include "cli/help_texts.h"

namespace Quillon {

using LumoraLib::DvFrameEvent;
using WoxLib::WideText;

namespace {

// The step through unsigned char keeps a byte of 0x80 or more from being sign-extended: 0xE9
// becomes 0x00E9, not 0xFFE9.
void AppendAscii(WideText& out, std::string_view s) {
    for (char c : s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

// Decimal, at least `width` digits, zeros in front.
void AppendZeroPadded(WideText& out, uint64_t v, size_t width) {
    char digits[24];
    size_t n = 0;
    // Digits are gathered last first, then written in reverse. The loop runs at least once, so
    // zero still gives a digit; the largest 64-bit value has 20 digits and fits the array.
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (size_t i = n; i < width; ++i) out.push_back(u'0');
    while (n) out.push_back(static_cast<char16_t>(digits[--n]));
}

// A non-negative real as an integer count, saturated; not-a-number gives 0.
uint64_t ClampToCount(double v) {
    // Written as a negated comparison because every comparison with not-a-number is false; "v <=
    // 0" would let it through to the cast.
    if (!(v > 0)) return 0;
    // Casting a double beyond the 64-bit range is undefined, so values are cut off a little below
    // 2^64 (about 1.845e19).
    if (v >= 1.8e19) return UINT64_MAX;
    return static_cast<uint64_t>(v);
}

void AppendTimeCode(WideText& row, uint32_t timeCode) {
    const uint32_t sod = LumoraLib::DecodeTimeCodeSecondsOfDay(timeCode);
    // This value means there is no time to show. It is tested before the divisions, which would
    // otherwise print it as a clock time.
    if (sod == 0x7FFFF) {
        AppendAscii(row, "XX:XX:XX:XX");
        return;
    }
    // Seconds of the day split into fields: 3723 gives 01, 02 and 03. The last separator is ";"
    // for drop-frame and ":" otherwise.
    AppendZeroPadded(row, sod / 3600, 2);
    row.push_back(u':');
    AppendZeroPadded(row, (sod / 60) % 60, 2);
    row.push_back(u':');
    AppendZeroPadded(row, sod % 60, 2);
    row.push_back(LumoraLib::DecodeTimeCodeDropFrame(timeCode) ? u';' : u':');
    AppendZeroPadded(row, LumoraLib::DecodeTimeCodeFrames(timeCode), 2);
}

void AppendRecDateTime(WideText& row, const DvFrameEvent& e, double frameRate) {
    const uint8_t year = LumoraLib::DecodeRecDateYear(e.RecDateTime);
    // A year without a month and day (or the reverse) is no date either.
    if (year == LumoraLib::kDvRecYearNone || !LumoraLib::DvEventHasRecDate(e.RecDateFrames)) {
        AppendAscii(row, "XXXX-XX-XX");
    } else {
        // Two-digit years pivot at 75: 74 prints as 2074 and 75 as 1975.
        AppendAscii(row, year < 75 ? "20" : "19");
        AppendZeroPadded(row, year, 2);
        row.push_back(u'-');
        AppendZeroPadded(row, LumoraLib::DecodeRecDateMonth(e.RecDateFrames), 2);
        row.push_back(u'-');
        AppendZeroPadded(row, LumoraLib::DecodeRecDateDay(e.RecDateFrames), 2);
    }
    row.push_back(u' ');
    const uint32_t sod = LumoraLib::DecodeRecTimeSecondsOfDay(e.RecDateTime);
    // Date and time are judged separately, so a row may show a date with a masked time or the
    // reverse.
    if (sod == LumoraLib::kDvRecTimeNone) {
        AppendAscii(row, "XX:XX:XX.XXX");
        return;
    }
    AppendZeroPadded(row, sod / 3600, 2);
    row.push_back(u':');
    AppendZeroPadded(row, (sod / 60) % 60, 2);
    row.push_back(u':');
    AppendZeroPadded(row, sod % 60, 2);
    const uint8_t frames = LumoraLib::DecodeRecTimeFrames(e.RecDateFrames);
    if (frames == LumoraLib::kDvRecFramesNone) {
        // Four blanks take the place of ".XXX", so the field keeps its width when only the frame
        // number is absent.
        AppendAscii(row, "    ");
        return;
    }
    row.push_back(u'.');
    // The frame number within the second becomes milliseconds at this frame's own rate: frame 12
    // at 25 per second gives 480.
    const int64_t ms = WoxLib::RoundToInt64(static_cast<double>(frames) * 1000.0 / frameRate);
    AppendZeroPadded(row, ms > 0 ? static_cast<uint64_t>(ms) : 0, 3);
}

// Each pass strips TABs and then blanks. A row without errors that ends in "X" and three blank
// flags needs four passes; the search stops at the arbitrary-bits column, which is never blank.
// After five passes whatever remains is kept.
void TrimRowEnd(WideText& row) {
    for (int pass = 0; pass < 5 && !row.empty(); ++pass) {
        while (!row.empty() && row.back() == u'\t') row.pop_back();
        while (!row.empty() && row.back() == u' ') row.pop_back();
    }
}

// Statistics texts separate their lines with "&".
std::string StatisticsBytes(const WideText& text) {
    std::string bytes = ReportBytes(text);
    for (char& c : bytes)
        if (c == '&') c = '\n';
    return bytes;
}

}  // namespace

std::string ReportBytes(const WideText& text) { return text.EncodeLocal(); }

// Takes one constant rate from frame 0 on: position 30 at 25 per second starts at 1200 ms. For
// files that mix systems the caller passes the time from FrameClock instead.
WideText BuildTextRow(const DvFrameEvent& e, uint64_t position, double frameRate) {
    return BuildTextRow(e, position, frameRate, ClampToCount(static_cast<double>(position) * 1000.0 / frameRate));
}

FrameClock::FrameClock(double streamRate) : streamRate_(streamRate) {}

// Depends only on the arguments and the stream's rate, so equal frames give bit-identical results;
// Next relies on this when it compares rates exactly.
double FrameClock::RateOf(uint8_t system, uint8_t framesPerSystemFrame) const {
    // The stream's rate is of its first system; 720-line streams run at twice the rate of
    // theirs, and keep that factor in the other system.
    const bool stream625 = std::fabs(streamRate_ - 25.0) < 0.5 || std::fabs(streamRate_ - 50.0) < 0.5;
    const bool stream525 = std::fabs(streamRate_ - 29.97) < 0.5 || std::fabs(streamRate_ - 59.94) < 0.5;
    double rate = streamRate_;
    // A 525 frame in a 25 stream gets 29.97, and in a 50 stream 59.94. The next line does the
    // reverse: 29.97 becomes 25.
    if (system == LumoraLib::kDvSystem525 && stream625) rate = streamRate_ * 30000.0 / 1001.0 / 25.0;
    if (system == LumoraLib::kDvSystem625 && stream525) rate = streamRate_ * 25.0 / 29.97;
    // A frame of the other kind than the stream's rate (a 720-line frame among frames of its
    // system, or one of those among 720-line frames) lasts half or twice as long. Only a DV
    // rate says which kind it is; any other rate a container gives is kept.
    if (system == LumoraLib::kDvSystemUnknown || framesPerSystemFrame == 0 || !(stream625 || stream525)) return rate;
    const bool stream720 = std::fabs(streamRate_ - 50.0) < 0.5 || std::fabs(streamRate_ - 59.94) < 0.5;
    const bool frame720 = framesPerSystemFrame == 2;
    if (frame720 == stream720) return rate;
    return frame720 ? rate * 2 : rate / 2;
}

// Time is kept as segments of constant rate, each computed from its first frame, so rounding does
// not add up from frame to frame. Positions must not decrease, since the differences are unsigned.
uint64_t FrameClock::Next(uint8_t system, uint8_t framesPerSystemFrame, uint64_t position) {
    const double rate = RateOf(system, framesPerSystemFrame);
    if (segmentRate_ == 0) {
        segmentRate_ = rate;
    } else if (rate != segmentRate_) {
        // Closes the old segment at its own rate before the new one starts. With frames 0 to 9 at
        // 25 and 29.97 from frame 10, the segment adds 400 ms: frame 10 starts at 400 and frame 11
        // at 433.
        segmentMs_ += static_cast<double>(position - segmentFrame_) * 1000.0 / segmentRate_;
        segmentFrame_ = position;
        segmentRate_ = rate;
    }
    return ClampToCount(segmentMs_ + static_cast<double>(position - segmentFrame_) * 1000.0 / rate);
}

WideText BuildTextRow(const DvFrameEvent& e, uint64_t position, double frameRate, uint64_t absoluteMs) {
    WideText row;
    // Column 0: frame number, blanks in front to 8 characters.
    {
        WideText n = WoxLib::FormatUInt64(position);
        for (size_t i = n.size(); i < 8; ++i) row.push_back(u' ');
        row += n;
        row.push_back(u'\t');
    }
    // Column 1: absolute time.
    row += WideText().AssignDurationMs(absoluteMs);
    row.push_back(u'\t');
    // Columns 2 and 3: time code and its continuity.
    AppendTimeCode(row, e.TimeCode);
    row.push_back(u'\t');
    // Repeated wins when both flags are set. An unset flag writes a blank, not nothing, so later
    // columns keep their places.
    row.push_back((e.TimeCode & LumoraLib::kDvTimeCodeRepeated)        ? u'R'
                  : (e.TimeCode & LumoraLib::kDvTimeCodeNonConsecutive) ? u'N'
                                                                        : u' ');
    row.push_back(u'\t');
    // Columns 4 and 5: recording date and time and its continuity.
    AppendRecDateTime(row, e, frameRate);
    row.push_back(u'\t');
    row.push_back((e.RecDateTime & LumoraLib::kDvRecDateTimeJump) ? u'N' : u' ');
    row.push_back(u'\t');
    // Columns 6 and 7: arbitrary bits and their continuity.
    if (LumoraLib::DvEventHasArbitraryBits(e.ArbitraryBits))
        row.push_back(u"0123456789ABCDEF"[LumoraLib::DecodeArbitraryBitsValue(e.ArbitraryBits)]);
    else
        row.push_back(u'X');
    row.push_back(u'\t');
    row.push_back((e.ArbitraryBits & LumoraLib::kDvArbitraryRepeated)        ? u'R'
                  : (e.ArbitraryBits & LumoraLib::kDvArbitraryNonConsecutive) ? u'N'
                                                                              : u' ');
    row.push_back(u'\t');
    // Columns 8 and 9: REC marks.
    row.push_back((e.RecDateTime & LumoraLib::kDvRecStart) ? u'S' : u' ');
    row.push_back(u'\t');
    row.push_back((e.RecDateTime & LumoraLib::kDvRecEnd) ? u'E' : u' ');
    row.push_back(u'\t');
    // Columns 10 to 19: which error items are filled; then the items themselves.
    if (e.Errors) {
        WideText errors;
        errors.AssignLocal(e.Errors);
        size_t start = 0;
        // Walks the TAB-separated items in step with the ten columns. An item in place k prints
        // the digit k + 1, the tenth prints 0. For a text of TAB and "abc", column 10 is blank and
        // column 11 shows 2.
        for (int k = 0; k < 10; ++k) {
            bool filled = false;
            if (start <= errors.size()) {
                size_t end = errors.find(u'\t', start);
                if (end == WideText::npos) end = errors.size();
                filled = end > start;
                // After the last item this lies one past the end, so the remaining columns fail
                // the test above and stay blank.
                start = end + 1;
            }
            row.push_back(filled ? static_cast<char16_t>(u'0' + (k + 1) % 10) : u' ');
            row.push_back(u'\t');
        }
        row += errors;
    }
    TrimRowEnd(row);
    return row;
}

// Only a zero in the first field leads to the second; a negative one goes straight to 29.97. The
// result is positive and finite, so callers may divide by it.
double ReportFrameRate(const ReportContext& ctx, size_t file) {
    double rate = ctx.Video(file, u"FrameRate_Original").ParseFloat32();
    if (rate == 0) rate = ctx.Video(file, u"FrameRate").ParseFloat32();
    // A rate that cannot time frames (negative, infinite, not a number) counts as none.
    if (!(rate > 0) || !std::isfinite(rate)) rate = 29.97;
    return rate;
}

// Rounding absorbs the float's error: 0.7f times 10 is slightly under 7, and truncation would hide
// the rows of level 7.
int64_t ReportThreshold(float verbosity) { return WoxLib::RoundToInt64(static_cast<double>(verbosity) * 10.0); }

WideText VerbosityText(float verbosity) { return WoxLib::FormatFloat32(verbosity * 10.0f, 0); }

// Must use the same test as ForEachReportedRow, or the count will differ from the rows written.
size_t CountReportedRows(const ReportContext& ctx, const FileEventList* events) {
    if (events == nullptr) return 0;
    const int64_t threshold = ReportThreshold(ctx.Verbosity);
    size_t count = 0;
    for (size_t n = 0; n < events->size(); ++n)
        if (threshold >= (*events)[n].Level) ++count;
    return count;
}

// Each row is passed on as soon as it is built, so the rows of a file are not collected here.
void AppendTextRows(ReportStream& target, const ReportContext& ctx, size_t file, const FileEventList* events) {
    ForEachReportedRow(ctx, file, events, [&target](const WideText& row, size_t) {
        target += ReportBytes(row);
        target.push_back('\n');
    });
}

void AppendTextRows(std::string& target, const ReportContext& ctx, size_t file) {
    StringReportStream out;
    AppendTextRows(out, ctx, file, ctx.EventsOf(file));
    target += out.Result();
}

// A row with n TABs gives n + 1 cells, and an empty row gives one empty cell. Empty cells in the
// middle are kept, so an index still means the same column.
void SplitRowIntoCells(const WideText& row, FrameCells& cells) {
    cells.clear();
    size_t start = 0;
    for (;;) {
        const size_t end = row.find(u'\t', start);
        WideText cell = row.substr(start, end == WideText::npos ? WideText::npos : end - start);
        cells.push_back(cell.StripBoth());
        if (end == WideText::npos) break;
        start = end + 1;
    }
}

// Trimmed rows can have fewer cells than there are columns, so a short row is normal. The static
// text keeps the returned reference valid; otherwise it lives only as long as the row's cells.
const WideText& CellOf(const FrameCells& row, size_t c) {
    static const WideText empty;
    return c < row.size() ? row[c] : empty;
}

std::string VisibleNameBytes(const WideText& name) {
    static const char kHex[] = "0123456789ABCDEF";
    WideText visible;
    visible.reserve(name.size());
    for (const char16_t c : name) {
        // Both escape branches see values of at most 0x9F, so two hex digits are enough. A
        // backslash in the name passes unchanged.
        if (c < 0x20 || c == 0x7F) {
            visible += u"\\x";
            visible.push_back(static_cast<char16_t>(kHex[c >> 4]));
            visible.push_back(static_cast<char16_t>(kHex[c & 0xF]));
        } else if (c >= 0x80 && c <= 0x9F) {
            visible += u"\\u00";
            visible.push_back(static_cast<char16_t>(kHex[c >> 4]));
            visible.push_back(static_cast<char16_t>(kHex[c & 0xF]));
        } else {
            visible.push_back(c);
        }
    }
    return ReportBytes(visible);
}

void AppendTextHeader(ReportStream& report, const ReportContext& ctx, size_t file) {
    report += VisibleNameBytes(ctx.General(file, u"CompleteName"));
    report += "\n\n";
    report += StatisticsBytes(ctx.Video(file, u"Errors_Stats_Begin"));
    report += "\n";
}

// An empty frame count gives no warning, but a filled one against an empty "FrameCount_Speed"
// does, since the two texts differ.
WideText FrameCountWarning(const ReportContext& ctx, size_t file) {
    if (ctx.Video(file, u"Format") != u"DV") return WideText();
    const WideText count = ctx.Video(file, u"FrameCount");
    if (count.empty() || count == ctx.Video(file, u"FrameCount_Speed")) return WideText();
    return WideText(u"Warning, frame count is maybe incoherant (reported by Lumora: ") + count + u")";
}

void AppendTextFooter(ReportStream& report, const ReportContext& ctx, size_t file) {
    const WideText warning = FrameCountWarning(ctx, file);
    if (!warning.empty()) {
        report += "\n";
        report += ReportBytes(warning);
        report += "\n";
    }
}

void TextReportForm::File(ReportStream& report, const ReportContext& ctx, size_t i, const FileEventList* events) {
    // The flag lives in the form and is not reset, so each report needs a new form; a reused one
    // would open with a separator.
    if (!first_) {
        // The separator between two files.
        report += "\n";
        report.append(75, '*');
        report += "\n\n";
    }
    first_ = false;
    if (ctx.Header) {
        report += VersionBanner();
        report += ", verbosity is ";
        report += ReportBytes(VerbosityText(ctx.Verbosity));
        report += "\n\n";
        AppendTextHeader(report, ctx, i);
    }
    AppendTextRows(report, ctx, i, events);
    // The statistics follow the verbosity: from 0.5 the first text, from 0.3 the second, below
    // that only the blank line.
    if (ctx.Footer) {
        report += "\n";
        if (ctx.Verbosity >= 0.5f)
            report += StatisticsBytes(ctx.Video(i, u"Errors_Stats_End_05"));
        else if (ctx.Verbosity >= 0.3f)
            report += StatisticsBytes(ctx.Video(i, u"Errors_Stats_End_03"));
    }
    // Not tied to the Footer option: the frame-count warning appears even when the summary is off.
    AppendTextFooter(report, ctx, i);
}

// Holds the complete report in memory. Result flushes the stream's buffer, so it must come after
// End.
std::string BuildWholeReport(ReportForm& form, const ReportContext& ctx) {
    StringReportStream out;
    form.Begin(out, ctx);
    const size_t count = ctx.Fields.CountFiles();
    for (size_t i = 0; i < count; ++i) form.File(out, ctx, i, ctx.EventsOf(i));
    form.End(out, ctx);
    return out.Result();
}

std::string BuildTextReport(const ReportContext& ctx) {
    TextReportForm form;
    return BuildWholeReport(form, ctx);
}

}  // namespace Quillon
