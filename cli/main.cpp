// quillon: checks DV recordings frame by frame and reports what it finds.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/command_line_core.h"
#include "cli/report_output.h"
#include "util/platform/file_system.h"
#include "util/platform/text_platform.h"

int main(int argc, char** argv) {
    namespace Platform = WoxLib::Platform;
    // A standard handle that was closed is filled with the null device, so that no
    // file opened later (the log file) takes its number and receives what was meant
    // for it. A closed standard output cannot take the report: that run fails.
    const bool outputClosed = !Platform::IsHandleOpen(1);
    for (Platform::FileHandle handle = 0; handle <= 2; ++handle)
        if (!Platform::IsHandleOpen(handle)) Platform::AttachNullDevice(handle);
    if (outputClosed) {
        Quillon::WriteToStandardError("quillon: standard output: " + Platform::ErrorText(EBADF));
        return 1;
    }

    std::setlocale(LC_ALL, "");
    std::vector<WoxLib::WideText> arguments;
    for (int i = 1; i < argc; ++i) {
        WoxLib::WideText argument;
        WoxLib::Platform::DecodeLocalText(argv[i], std::strlen(argv[i]), argument);
        arguments.push_back(std::move(argument));
    }
    const int status = Quillon::RunCommandLine(arguments);
    // What the help and usage printers wrote is checked here too.
    return Quillon::FinishStandardOutput(status);
}
