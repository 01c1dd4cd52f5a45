// Where the report goes: standard output and the optional log file, written as
// the report is built. Every write is checked; a failure is said once on
// standard error and makes the run fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/report_stream.h"
#include "util/platform/file_system.h"
#include "util/wide_text.h"

namespace Quillon {

// Writes the bytes as they are to standard output and flushes. False on failure.
bool WriteToStandardOutput(std::string_view bytes);
// Flushes and closes standard output at the end of the program: on a failure not
// said before, a message on standard error; the status becomes 1 when it was 0.
int FinishStandardOutput(int status);
// Writes a line to standard error.
void WriteToStandardError(std::string_view line);
// "quillon: NAME: WHAT" on standard error, the name with its control characters
// made visible.
void ReportProblem(const WoxLib::WideText& name, std::string_view what);

// The console form of a report: the UTF-8 bytes with every "\r\n" reduced to
// "\n", followed by one "\n".
std::string ConsoleFormOfReport(std::string_view report);

// The report's destination: standard output receives the console form, the log
// file (when one is named) the report's bytes unchanged.
class ReportOutput : public ReportStream {
public:
    ReportOutput() = default;
    ~ReportOutput() override;

    // Opens the log file before anything is analysed. Refused, with a message: a
    // name that holds no file name, a target that exists and is not a regular file
    // (a pipe, a device, a folder), a target that is one of the named inputs (same
    // device and inode), a file that cannot be made beside it. The report is written to
    // a new file in the log file's folder, which replaces the log file at the end
    // (Finish): an existing file is never emptied while the run may still read it. An
    // empty name: no log file, true.
    bool OpenLogFile(const WoxLib::WideText& name, const std::vector<WoxLib::Platform::EntryInfo>& inputs);
    // The identity of the file being written (type Missing when there is none), and of
    // the file it is to replace (Missing when it does not exist).
    const WoxLib::Platform::EntryInfo& LogIdentity() const { return logInfo_; }
    const WoxLib::Platform::EntryInfo& LogTargetIdentity() const { return targetInfo_; }
    // A file the run read: when it is the log file's target, the log is not put in its place.
    void NoteInput(const WoxLib::Platform::EntryInfo& input);

    // Writes what is buffered and the console's closing line end, closes the log and
    // puts it in place unless its target was one of the files read (then it is dropped,
    // with a message). False when any write failed (the message has been written).
    bool Finish();
    bool Failed() const { return consoleFailed_ || logFailed_; }

protected:
    void Emit(std::string_view bytes) override;

private:
    void WriteConsole(std::string_view bytes);
    void WriteLog(std::string_view bytes);

    // Closes and removes the file being written, when there is one.
    void DropLogFile();

    WoxLib::Platform::FileHandle log_ = WoxLib::Platform::kInvalidFileHandle;
    WoxLib::Platform::EntryInfo logInfo_;
    std::string logPath_;     // the file being written, until it is in place
    std::string targetPath_;  // the log file it replaces at the end
    WoxLib::Platform::EntryInfo targetInfo_;
    bool targetIsInput_ = false;
    std::string logName_;
    bool pendingReturn_ = false;  // a "\r" at the end of the last piece, held back
    bool consoleFailed_ = false;
    bool logFailed_ = false;
    std::string console_;
};

}  // namespace Quillon
