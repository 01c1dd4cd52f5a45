// The text report: per file an optional header, one TAB-separated row per
// reported frame, an optional summary, a frame-count warning and a separator
// between files. The rows are also the input of the XML writers, which split
// them into cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/report_context.h"
#include "util/wide_text.h"

namespace Quillon {

// The row of one frame (without line end), trailing TABs and blanks trimmed.
// frameRate (the frame's own, positive) times the recording time's frame number;
// absoluteMs is the frame's time from the start of the file (position x 1000 /
// frameRate when left out).
WoxLib::WideText BuildTextRow(const LumoraLib::DvFrameEvent& record, uint64_t position, double frameRate);
WoxLib::WideText BuildTextRow(const LumoraLib::DvFrameEvent& record, uint64_t position, double frameRate,
                              uint64_t absoluteMs);

// The absolute times of a file's frames, in frame order. A frame lasts the time
// of its own system (625/50 or 525/60, as the version-1 frame event says) at the
// stream's rate scaled to that system, half of it for a 720-line frame in a
// stream of other frames and twice it for another frame in a 720-line stream; a
// frame whose system is not known lasts the stream's frame. Within one system
// frame n starts at n x 1000 / rate.
class FrameClock {
public:
    explicit FrameClock(double streamRate);
    // The rate of the frame and the time it starts at; call for every frame in order.
    // system: LumoraLib::kDvSystemUnknown, kDvSystem525 or kDvSystem625;
    // framesPerSystemFrame: 2 for a 720-line frame, 1 for another, 0 not known.
    double RateOf(uint8_t system, uint8_t framesPerSystemFrame = 0) const;
    uint64_t Next(uint8_t system, uint8_t framesPerSystemFrame, uint64_t position);

private:
    double streamRate_;
    double segmentMs_ = 0;
    uint64_t segmentFrame_ = 0;
    double segmentRate_ = 0;
};

// The frame rate the rows of a file use: "FrameRate_Original", else
// "FrameRate", else 29.97.
double ReportFrameRate(const ReportContext& ctx, size_t file);
// The highest report level shown: verbosity x 10 rounded, halves up.
int64_t ReportThreshold(float verbosity);
// Verbosity x 10 with no decimals, as the headers print it.
WoxLib::WideText VerbosityText(float verbosity);

// Calls visit(row, position) for every reported frame of the list, in frame order.
template <class Visit>
void ForEachReportedRow(const ReportContext& ctx, size_t file, const FileEventList* events, Visit visit);
// The number of frames of the list that the verbosity reports.
size_t CountReportedRows(const ReportContext& ctx, const FileEventList* events);
// Appends the rows of one file, each followed by "\n".
void AppendTextRows(ReportStream& target, const ReportContext& ctx, size_t file, const FileEventList* events);
void AppendTextRows(std::string& target, const ReportContext& ctx, size_t file);

// A row split at TAB, every cell stripped of blanks at both ends.
using FrameCells = std::vector<WoxLib::WideText>;
void SplitRowIntoCells(const WoxLib::WideText& row, FrameCells& cells);
// Cell c of a row; empty when the row is shorter.
const WoxLib::WideText& CellOf(const FrameCells& row, size_t c);

void AppendTextHeader(ReportStream& report, const ReportContext& ctx, size_t file);
void AppendTextFooter(ReportStream& report, const ReportContext& ctx, size_t file);

// The text report: files are separated by a line of asterisks, written before
// every file but the first.
class TextReportForm : public ReportForm {
public:
    void File(ReportStream& out, const ReportContext& ctx, size_t file, const FileEventList* events) override;

private:
    bool first_ = true;
};
std::string BuildTextReport(const ReportContext& ctx);

// The frame-count warning sentence (without line end), empty when the counts agree.
WoxLib::WideText FrameCountWarning(const ReportContext& ctx, size_t file);

// A file name as the text report prints it: control characters (C0, DEL, C1)
// written as visible escapes ("\x1B", "\u009B"), so that a name cannot drive
// the terminal that shows the report.
std::string VisibleNameBytes(const WoxLib::WideText& name);

// Bytes of a text for the reports. Lossless: a unit that stands for an
// undecodable byte of a file name becomes that byte again.
std::string ReportBytes(const WoxLib::WideText& text);

template <class Visit>
void ForEachReportedRow(const ReportContext& ctx, size_t file, const FileEventList* events, Visit visit) {
    if (events == nullptr || events->empty()) return;
    FrameClock clock(ReportFrameRate(ctx, file));
    const int64_t threshold = ReportThreshold(ctx.Verbosity);
    for (size_t n = 0; n < events->size(); ++n) {
        const LumoraLib::DvFrameEvent& e = (*events)[n];
        const uint8_t system = events->SystemOf(n);
        const uint8_t per = events->FramesPerSystemFrameOf(n);
        const uint64_t absoluteMs = clock.Next(system, per, n);
        if (threshold < e.Level) continue;
        visit(BuildTextRow(e, n, clock.RateOf(system, per), absoluteMs), n);
    }
}

}  // namespace Quillon
