#include "cli/report_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/text_report.h"

namespace Quillon {

namespace Platform = WoxLib::Platform;

namespace {
// Standard output failed and it has been said.
bool outputFailureSaid = false;
// The error the first failed write or flush of standard output returned (0: none seen). The
// stream keeps only its error flag: a later flush or close finds nothing left to write and
// sets no errno, so the cause is taken where the write failed.
int outputFailureCode = 0;

void NoteOutputFailure(int code) {
    if (outputFailureCode == 0) outputFailureCode = code;
}

void SayOutputFailure(int code) {
    if (outputFailureSaid) return;
    outputFailureSaid = true;
    if (code == 0) code = outputFailureCode;
    WriteToStandardError(std::string("quillon: standard output: ") + Platform::ErrorText(code != 0 ? code : EIO));
}
}  // namespace

bool WriteToStandardOutput(std::string_view bytes) {
    errno = 0;
    if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) ||
        std::fflush(stdout) != 0) {
        NoteOutputFailure(errno);
        return false;
    }
    return true;
}

int FinishStandardOutput(int status) {
    errno = 0;
    bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
    int code = ok ? 0 : errno;
    if (std::fclose(stdout) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && !outputFailureSaid) return status;
    SayOutputFailure(code);
    return status == 0 ? 1 : status;
}

void WriteToStandardError(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void ReportProblem(const WoxLib::WideText& name, std::string_view what) {
    std::string line = "quillon: ";
    line += VisibleNameBytes(name);
    line += ": ";
    line += what;
    WriteToStandardError(line);
}

std::string ConsoleFormOfReport(std::string_view report) {
    std::string out;
    out.reserve(report.size() + 1);
    for (size_t i = 0; i < report.size(); ++i) {
        if (report[i] == '\r' && i + 1 < report.size() && report[i + 1] == '\n') continue;
        out.push_back(report[i]);
    }
    out.push_back('\n');
    return out;
}

ReportOutput::~ReportOutput() { DropLogFile(); }

void ReportOutput::DropLogFile() {
    Platform::RemoveFileOnTermination(std::string());
    if (log_ != Platform::kInvalidFileHandle) Platform::CloseFile(log_);
    log_ = Platform::kInvalidFileHandle;
    if (!logPath_.empty()) Platform::RemoveFile(logPath_);
    logPath_.clear();
}

bool ReportOutput::OpenLogFile(const WoxLib::WideText& name, const std::vector<Platform::EntryInfo>& inputs) {
    if (name.empty()) return true;
    const WoxLib::WideText shown = name;
    const std::string path = name.EncodeLocal();
    // A name holding a zero unit names no file (the encoding would cut it short).
    if (name.find(u'\0') != WoxLib::WideText::npos || path.empty()) {
        ReportProblem(shown, "the log file name names no file");
        return false;
    }
    const Platform::EntryInfo before = Platform::GetEntryInfo(path);
    if (before.type != Platform::EntryType::Missing && before.type != Platform::EntryType::Regular) {
        ReportProblem(shown, "the log file is not a regular file");
        return false;
    }
    for (const Platform::EntryInfo& input : inputs) {
        if (before.SameFile(input)) {
            ReportProblem(shown, "the log file is one of the files to analyse");
            return false;
        }
    }
    // The report goes to a new file beside the log file, which takes its place only at the
    // end, once every file analysed is known: an existing file (an input reached through a
    // folder or a package) is never emptied while it may still be read. A link is followed,
    // so that the file it leads to is the one replaced.
    std::string target = path;
    if (before.type == Platform::EntryType::Regular) {
        const std::string resolved = Platform::ResolvePath(path);
        if (!resolved.empty()) target = resolved;
    }
    std::string created;
    errno = 0;
    const Platform::FileHandle handle = Platform::CreateFileBeside(target, created);
    if (handle == Platform::kInvalidFileHandle) {
        const int code = errno;
        ReportProblem(shown, std::string("cannot open the log file: ") +
                                 (code != 0 ? Platform::ErrorText(code) : std::string("refused")));
        return false;
    }
    log_ = handle;
    logPath_ = created;
    // A run ended by a signal leaves neither the file being written nor a partial log: the
    // log file is replaced only by a finished report.
    Platform::RemoveFileOnTermination(created);
    logInfo_ = Platform::GetHandleInfo(handle);
    targetPath_ = target;
    targetInfo_ = before;
    logName_ = VisibleNameBytes(shown);
    return true;
}

void ReportOutput::WriteConsole(std::string_view bytes) {
    if (consoleFailed_ || bytes.empty()) return;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
        consoleFailed_ = true;
        SayOutputFailure(errno);
    }
}

void ReportOutput::WriteLog(std::string_view bytes) {
    if (log_ == Platform::kInvalidFileHandle || logFailed_) return;
    while (!bytes.empty()) {
        const int64_t done = Platform::WriteFile(log_, bytes.data(), bytes.size());
        if (done <= 0) {
            logFailed_ = true;
            const int code = done < 0 ? Platform::LastErrorCode() : ENOSPC;
            WriteToStandardError("quillon: " + logName_ + ": cannot write the log file: " + Platform::ErrorText(code));
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(done));
    }
}

void ReportOutput::Emit(std::string_view bytes) {
    WriteLog(bytes);
    // The console receives every "\r\n" as "\n"; a "\r" that ends this piece waits
    // for the first byte of the next.
    console_.clear();
    size_t i = 0;
    if (pendingReturn_) {
        pendingReturn_ = false;
        if (bytes.empty() || bytes[0] != '\n') console_.push_back('\r');
    }
    for (; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            if (i + 1 == bytes.size()) {
                pendingReturn_ = true;
                continue;
            }
            if (bytes[i + 1] == '\n') continue;
        }
        console_.push_back(bytes[i]);
    }
    WriteConsole(console_);
}

bool ReportOutput::Finish() {
    Flush();
    WriteConsole(pendingReturn_ ? "\r\n" : "\n");
    pendingReturn_ = false;
    if (log_ != Platform::kInvalidFileHandle) {
        const bool closed = Platform::CloseFileChecked(log_);
        log_ = Platform::kInvalidFileHandle;
        if (!closed && !logFailed_) {
            logFailed_ = true;
            WriteToStandardError("quillon: " + logName_ + ": cannot write the log file: " +
                                 Platform::ErrorText(Platform::LastErrorCode()));
        }
        if (!logFailed_ && targetIsInput_) {
            logFailed_ = true;
            WriteToStandardError("quillon: " + logName_ +
                                 ": the log file is one of the files analysed: not written, the file is left as it was");
        }
        // A signal during the rename finds either the file still to remove or its name gone.
        if (!logFailed_ && !Platform::RenameFile(logPath_, targetPath_)) {
            logFailed_ = true;
            WriteToStandardError("quillon: " + logName_ + ": cannot write the log file: " +
                                 Platform::ErrorText(Platform::LastErrorCode()));
        }
        if (!logFailed_) {
            // In place: nothing left to remove, on a signal either.
            Platform::RemoveFileOnTermination(std::string());
            logPath_.clear();
        }
        DropLogFile();
    }
    return !Failed();
}

void ReportOutput::NoteInput(const Platform::EntryInfo& input) {
    if (targetInfo_.SameFile(input)) targetIsInput_ = true;
}

}  // namespace Quillon
