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
#include "engine/lumora_list.h"
#include "util/wide_text.h"

namespace Quillon {

// The log file named by "--logfile=..."; empty: no log file.
extern WoxLib::WideText LogFileName;

// Results of CommandLineCore::ParseArgument besides an exit status (0 or more).
inline constexpr int kArgumentIsName = -1;
inline constexpr int kArgumentConsumed = -2;

class ReportOutput;

// Each file's report is written as soon as that file's analysis has ended, and
// the file's events and description are released then: memory does not grow
// with the number of files, and a long tape's report is not held whole.
class CommandLineCore : public EventCollector, public LumoraLib::FileObserver {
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
    float Verbosity = 0.5f;
    // The frames of the file being analysed: inherited from EventCollector.

    // The argument lower-cased up to its first "=". Answers an exit status (0 or
    // more: stop now), kArgumentIsName or kArgumentConsumed.
    int ParseArgument(const WoxLib::WideText& lowered);
    int ParseVerbosity(const WoxLib::WideText& argument);
    int PassLibraryOption(const WoxLib::WideText& argument);

    // Forgets the events and files of an earlier run.
    void PrepareRun();
    // Expands and analyses one name, writing each file's report to the output as
    // the file ends; answers the number of files held afterwards. A name that
    // gives no file is said on standard error when it names nothing.
    uint64_t OpenNames(const WoxLib::WideText& name);
    // The number of files that could be opened and read.
    uint64_t CountAnalysedFiles() const { return analysed_; }

    // The form of report the flags ask for: XML first, then xmeml version 3, 4, 5,
    // else text.
    std::unique_ptr<ReportForm> MakeReportForm() const;
    // Where the reports of the files analysed from now on are written (null: nowhere).
    void SetReportTarget(ReportForm* form, ReportOutput* output);
    ReportContext Context() const;

    // FileObserver.
    bool OnFileStart(uint64_t index, const WoxLib::WideText& name) override;
    bool OnFileEnd(uint64_t index, LumoraLib::Lumora_Internal& file) override;
    void OnEntrySkipped(const WoxLib::WideText& name, WoxLib::FolderWalk::Step why) override;

private:
    class ListFields;
    std::unique_ptr<ListFields> fields_;
    ReportForm* form_ = nullptr;
    ReportOutput* output_ = nullptr;
    uint64_t analysed_ = 0;
};

// The lower-cased copy ParseArgument takes: ASCII letters before the first "="
// lower-cased, the rest kept.
WoxLib::WideText LowerArgumentName(const WoxLib::WideText& argument);

// The program without its process set-up: the arguments after the program
// name, decoded. Answers the exit status.
int RunCommandLine(const std::vector<WoxLib::WideText>& arguments);

}  // namespace Quillon
