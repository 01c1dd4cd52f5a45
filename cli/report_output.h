// Where the report goes: standard output and the optional log file.
#pragma once

#include <string>
#include <string_view>

#include "util/wide_text.h"

namespace Quillon {

// Writes the bytes as they are to standard output and flushes.
void WriteToStandardOutput(std::string_view bytes);
// Writes a line to standard error.
void WriteToStandardError(std::string_view line);

// The console form of a report: the UTF-8 bytes with every "\r\n" reduced to
// "\n", followed by one "\n".
std::string ConsoleFormOfReport(std::string_view report);
void WriteReportToConsole(std::string_view report);

// Writes the report's bytes unchanged (no line end added) to the named file,
// created or truncated. Nothing happens for an empty name. Answers false when
// the file could not be created or completely written; then a message naming
// the file has been written to standard error.
bool WriteReportToLogFile(std::string_view report, const WoxLib::WideText& logFileName);

}  // namespace Quillon
