#include "cli/report_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Quillon {

void WriteToStandardOutput(std::string_view bytes) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

void WriteToStandardError(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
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

void WriteReportToConsole(std::string_view report) { WriteToStandardOutput(ConsoleFormOfReport(report)); }

bool WriteReportToLogFile(std::string_view report, const WoxLib::WideText& logFileName) {
    if (logFileName.empty()) return true;
    const std::string path = logFileName.EncodeLocal();
    // A name holding a zero unit names no file (the encoding would cut it short).
    bool ok = logFileName.find(u'\0') == WoxLib::WideText::npos && !path.empty();
    int error = 0;
    if (ok) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            ok = false;
            error = errno;
        } else {
            if (!report.empty() && std::fwrite(report.data(), 1, report.size(), f) != report.size()) {
                ok = false;
                error = errno;
            }
            if (std::fclose(f) != 0 && ok) {
                ok = false;
                error = errno;
            }
        }
    }
    if (!ok) {
        std::string message = "quillon: could not write the log file \"" + path + "\"";
        if (error) {
            message += ": ";
            message += std::strerror(error);
        }
        WriteToStandardError(message);
    }
    return ok;
}

}  // namespace Quillon
