// CommandLineCore: the program's core object. It owns the analysis of all
// named files, sorts the command-line arguments into its own options, library
// options and names, collects the frame events of every file and builds the
// report asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/event_collection.h"
#include "cli/report_context.h"
#include "util/wide_text.h"

namespace LumoraLib {
class LumoraListHandle;
}

namespace Quillon {

// The log file named by "--logfile=..."; empty: no log file.
extern WoxLib::WideText LogFileName;

// Results of CommandLineCore::ParseArgument besides an exit status (0 or more).
inline constexpr int kArgumentIsName = -1;
inline constexpr int kArgumentConsumed = -2;

class CommandLineCore : public EventCollector {
public:
    CommandLineCore();
    ~CommandLineCore();
    CommandLineCore(const CommandLineCore&) = delete;
    CommandLineCore& operator=(const CommandLineCore&) = delete;

    bool Header = false;
    bool Footer = false;
    bool Xml = false;
    bool AppleXmlIfV3 = false;
    bool AppleXmlIfV4 = false;
    bool AppleXmlIfV5 = false;
    std::unique_ptr<LumoraLib::LumoraListHandle> List;
    std::string Report;
    float Verbosity = 0.5f;
    // FileEvents: inherited from EventCollector.

    // The argument lower-cased up to its first "=". Answers an exit status (0 or
    // more: stop now), kArgumentIsName or kArgumentConsumed.
    int ParseArgument(const WoxLib::WideText& lowered);
    int ParseVerbosity(const WoxLib::WideText& argument);
    int PassLibraryOption(const WoxLib::WideText& argument);

    // Forgets the events and files of an earlier run.
    void PrepareRun();
    // Expands and analyses one name; answers the number of files held afterwards.
    uint64_t OpenNames(const WoxLib::WideText& name);
    // The number of files held that could be opened and read.
    uint64_t CountAnalysedFiles() const;

    const std::string& BuildReport();
    std::string BuildXmlReport() const;
    std::string BuildXmemlReport(int version) const;
    void AppendTextRows(std::string& target, size_t fileIndex) const;

    ReportContext Context() const;

private:
    class ListFields;
    std::unique_ptr<ListFields> fields_;
};

// The lower-cased copy ParseArgument takes: ASCII letters before the first "="
// lower-cased, the rest kept.
WoxLib::WideText LowerArgumentName(const WoxLib::WideText& argument);

// The program without its process set-up: the arguments after the program
// name, decoded. Answers the exit status.
int RunCommandLine(const std::vector<WoxLib::WideText>& arguments);

}  // namespace Quillon
