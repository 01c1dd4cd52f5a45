#include "cli/command_line_core.h"

#include "cli/help_texts.h"
#include "cli/report_output.h"
#include "cli/text_report.h"
#include "cli/xml_report.h"
#include "cli/xmeml_report.h"
#include "engine/lumora_list.h"
#include "engine/reader_file.h"
#include "util/platform/text_platform.h"

namespace Quillon {

using WoxLib::WideText;

WideText LogFileName;

namespace {

bool ContainsAsciiNoCase(const WideText& text, std::u16string_view lowerNeedle) {
    WideText lowered = text;
    lowered.LowercaseAll();
    return lowered.find(lowerNeedle) != WideText::npos;
}

// Options whose values are addresses inside this process (event receivers,
// pointers, memory targets) are for the program's own code; an argument must
// not reach them under any spelling. "thread" would let the list analyse on a
// worker while the report is built, so it is kept away too.
bool IsRefusedLibraryOption(const WideText& name, const WideText& value) {
    return ContainsAsciiNoCase(name, u"callback") || ContainsAsciiNoCase(name, u"pointer") ||
           ContainsAsciiNoCase(value, u"memory:") || name == u"thread";
}

}  // namespace

// The list object's fields as the report writers read them.
class CommandLineCore::ListFields : public ReportFieldSource {
public:
    explicit ListFields(LumoraLib::LumoraListHandle& list) : list_(list) {}
    size_t CountFiles() const override { return static_cast<size_t>(list_.CountFiles()); }
    WideText GetFieldOfFile(size_t fileIndex, LumoraLib::StreamKind kind, const WideText& name) const override {
        return list_.GetFieldOfFile(fileIndex, kind, 0, name);
    }

private:
    LumoraLib::LumoraListHandle& list_;
};

CommandLineCore::CommandLineCore()
    : List(std::make_unique<LumoraLib::LumoraListHandle>()), fields_(std::make_unique<ListFields>(*List)) {
    // The receiver is registered through the typed entry: the option text form
    // carries addresses and is refused by the library.
    List->SetEventCallback(&OnLibraryEvent,
                           static_cast<uint64_t>(reinterpret_cast<uintptr_t>(static_cast<EventCollector*>(this))));
    List->SetOption(WideText(u"ParseSpeed"), WideText(u"1.000"));
    List->SetOption(WideText(u"File_DvDif_Analysis"), WideText(u"1"));
}

CommandLineCore::~CommandLineCore() {
    fields_.reset();
    List.reset();
    ClearEvents();
}

int CommandLineCore::ParseArgument(const WideText& a) {
    if (a.starts_with(u"--help-")) return PrintSubHelp(a);
    if (a.starts_with(u"--help") || a.starts_with(u"-h")) return PrintHelp();
    if (a.starts_with(u"--header")) {
        Header = true;
        return kArgumentConsumed;
    }
    if (a.starts_with(u"--footer")) {
        Footer = true;
        return kArgumentConsumed;
    }
    if (a.starts_with(u"--xml")) {
        Xml = true;
        return kArgumentConsumed;
    }
    if (a.starts_with(u"--applexmlifv3")) {
        AppleXmlIfV3 = true;
        return kArgumentConsumed;
    }
    if (a.starts_with(u"--applexmlifv4")) {
        AppleXmlIfV4 = true;
        return kArgumentConsumed;
    }
    if (a.starts_with(u"--applexmlifv5")) {
        AppleXmlIfV5 = true;
        return kArgumentConsumed;
    }
    if (a.starts_with(u"--verbosity")) return ParseVerbosity(a);
    if (a.starts_with(u"--logfile")) {
        LogFileName = a.size() > 10 ? WideText(a.substr(10)) : WideText();
        return kArgumentConsumed;
    }
    if (a.starts_with(u"--version")) return PrintVersion();
    if (a.starts_with(u"--")) return PassLibraryOption(a);
    return kArgumentIsName;
}

int CommandLineCore::ParseVerbosity(const WideText& argument) {
    WideText value;
    if (argument.size() < 12) {
        value = u"1";
    } else {
        value = argument.substr(12);
        if (value.size() < 2) value.insert(0, u"0.");
    }
    Verbosity = value.ParseFloat32();
    return kArgumentConsumed;
}

int CommandLineCore::PassLibraryOption(const WideText& argument) {
    const size_t equal = argument.find(u'=');
    const WideText name = argument.substr(2, equal == WideText::npos ? WideText::npos : equal - 2);
    const WideText value = equal == WideText::npos ? WideText(u"1") : WideText(argument.substr(equal + 1));
    if (IsRefusedLibraryOption(name, value)) return kArgumentConsumed;
    List->SetOption(name, value);
    return kArgumentConsumed;
}

void CommandLineCore::PrepareRun() {
    ClearEvents();
    List->List->CloseAll();
}

uint64_t CommandLineCore::OpenNames(const WideText& name) { return List->List->OpenNames(name); }

uint64_t CommandLineCore::CountAnalysedFiles() const {
    LumoraLib::LumoraList_Internal& list = *List->List;
    WoxLib::SectionLockScope listScope(list.Lock);
    uint64_t count = 0;
    for (const auto& file : list.Files) {
        if (!file) continue;
        WoxLib::SectionLockScope fileScope(file->Lock);
        bool analysed;
        if (file->Reader)
            analysed = !file->Reader->OpenFailed && !file->Reader->ReadFailed;
        else
            analysed = file->CountStreamsOrFields(LumoraLib::Stream_General) != 0;
        if (analysed) ++count;
    }
    return count;
}

ReportContext CommandLineCore::Context() const {
    return ReportContext{*fields_, FileEvents, Verbosity, Header, Footer};
}

const std::string& CommandLineCore::BuildReport() {
    Report.clear();
    if (Xml)
        Report = BuildXmlReport();
    else if (AppleXmlIfV3)
        Report = BuildXmemlReport(3);
    else if (AppleXmlIfV4)
        Report = BuildXmemlReport(4);
    else if (AppleXmlIfV5)
        Report = BuildXmemlReport(5);
    else
        Report = BuildTextReport(Context());
    return Report;
}

std::string CommandLineCore::BuildXmlReport() const { return Quillon::BuildXmlReport(Context()); }

std::string CommandLineCore::BuildXmemlReport(int version) const { return Quillon::BuildXmemlReport(Context(), version); }

void CommandLineCore::AppendTextRows(std::string& target, size_t fileIndex) const {
    Quillon::AppendTextRows(target, Context(), fileIndex);
}

WideText LowerArgumentName(const WideText& argument) {
    WideText lowered = argument;
    for (char16_t& c : lowered) {
        if (c == u'=') break;
        c = WoxLib::Platform::AsciiLower(c);
    }
    return lowered;
}

int RunCommandLine(const std::vector<WideText>& arguments) {
    CommandLineCore core;
    std::vector<WideText> names;
    for (const WideText& argument : arguments) {
        const int result = core.ParseArgument(LowerArgumentName(argument));
        if (result >= 0) return result;
        if (result == kArgumentIsName) names.push_back(argument);
    }
    if (names.empty()) return PrintUsage();

    core.PrepareRun();
    for (const WideText& name : names) core.OpenNames(name);
    const std::string& report = core.BuildReport();
    WriteReportToConsole(report);
    WriteReportToLogFile(report, LogFileName);
    // A file that could not be opened or read was not analysed.
    return core.CountAnalysedFiles() == 0 ? 1 : 0;
}

}  // namespace Quillon
