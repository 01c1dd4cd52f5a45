// quillon: checks DV recordings frame by frame and reports what it finds.
#include <clocale>
#include <cstring>
#include <vector>

#include "cli/command_line_core.h"
#include "util/platform/text_platform.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::vector<WoxLib::WideText> arguments;
    for (int i = 1; i < argc; ++i) {
        WoxLib::WideText argument;
        WoxLib::Platform::DecodeLocalText(argv[i], std::strlen(argv[i]), argument);
        arguments.push_back(std::move(argument));
    }
    return Quillon::RunCommandLine(arguments);
}
