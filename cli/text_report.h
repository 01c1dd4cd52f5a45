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
// frameRate must be positive.
WoxLib::WideText BuildTextRow(const LumoraLib::DvFrameEvent& record, uint64_t position, double frameRate);

// The frame rate the rows of a file use: "FrameRate_Original", else
// "FrameRate", else 29.97.
double ReportFrameRate(const ReportContext& ctx, size_t file);
// The highest report level shown: verbosity x 10 rounded, halves up.
int64_t ReportThreshold(float verbosity);
// Verbosity x 10 with no decimals, as the headers print it.
WoxLib::WideText VerbosityText(float verbosity);

// The rows of one file, in frame order.
std::vector<WoxLib::WideText> BuildTextRowsOfFile(const ReportContext& ctx, size_t file);
// Appends the rows of one file, each followed by "\n".
void AppendTextRows(std::string& target, const ReportContext& ctx, size_t file);

// The rows of one file split at TAB, every cell stripped of blanks at both ends.
using FrameCells = std::vector<WoxLib::WideText>;
std::vector<FrameCells> BuildFrameTable(const ReportContext& ctx, size_t file);
// Cell c of a row; empty when the row is shorter.
const WoxLib::WideText& CellOf(const FrameCells& row, size_t c);

void AppendTextHeader(std::string& report, const ReportContext& ctx, size_t file);
void AppendTextFooter(std::string& report, const ReportContext& ctx, size_t file, size_t fileCount);
std::string BuildTextReport(const ReportContext& ctx);

// The frame-count warning sentence (without line end), empty when the counts agree.
WoxLib::WideText FrameCountWarning(const ReportContext& ctx, size_t file);

// Bytes of a text for the reports. Lossless: a unit that stands for an
// undecodable byte of a file name becomes that byte again.
std::string ReportBytes(const WoxLib::WideText& text);

}  // namespace Quillon
