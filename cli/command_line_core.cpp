#include "cli/command_line_core.h"

#include "cli/help_texts.h"
#include "cli/report_output.h"
#include "cli/text_report.h"
#include "cli/xml_report.h"
#include "cli/xmeml_report.h"
#include "engine/lumora_list.h"
#include "engine/reader_file.h"
#include "util/file_path.h"
#include "util/platform/file_system.h"

#include <cerrno>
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
        WideText value = list_.GetFieldOfFile(fileIndex, kind, 0, name);
        // The description writes a line break of a value as " / "; a file name is kept
        // as it is, so that the reports name the file that was read.
        if (fileIndex == currentIndex && kind == LumoraLib::Stream_General && !value.empty() &&
            currentName.find_first_of(u"\r\n") != WideText::npos && !LumoraLib::IsNetworkName(currentName)) {
            if (name == u"CompleteName") return currentName;
            if (name == u"FileName") return WoxLib::FilePathText::GetStemOf(currentName);
        }
        return value;
    }

    uint64_t currentIndex = ~static_cast<uint64_t>(0);
    WideText currentName;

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
    List->List->SetFileObserver(this);
}

CommandLineCore::~CommandLineCore() {
    List->List->SetFileObserver(nullptr);
    List.reset();
    fields_.reset();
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
    const WideText answer = List->SetOption(name, value);
    // A copy that will not be made is said at once, not found missing after the run.
    if (ContainsAsciiNoCase(name, u"file_duplicate") && answer.find_first_not_of(u"0123456789;") != WideText::npos)
        ReportProblem(argument, answer.EncodeUtf8());
    return kArgumentConsumed;
}

void CommandLineCore::PrepareRun() {
    ClearEvents();
    List->List->CloseAll();
    analysed_ = 0;
}

uint64_t CommandLineCore::OpenNames(const WideText& name) {
    const uint64_t before = List->CountFiles();
    const uint64_t after = List->List->OpenNames(name);
    if (after == before && !LumoraLib::IsNetworkName(name)) {
        const WoxLib::Platform::EntryInfo info = WoxLib::Platform::GetEntryInfo(name.EncodeLocal());
        if (info.type == WoxLib::Platform::EntryType::Missing)
            ReportProblem(name, WoxLib::Platform::ErrorText(info.error != 0 ? info.error : ENOENT));
    }
    return after;
}

std::unique_ptr<ReportForm> CommandLineCore::MakeReportForm() const {
    if (Xml) return std::make_unique<XmlReportForm>();
    if (AppleXmlIfV3) return std::make_unique<XmemlReportForm>(3);
    if (AppleXmlIfV4) return std::make_unique<XmemlReportForm>(4);
    if (AppleXmlIfV5) return std::make_unique<XmemlReportForm>(5);
    return std::make_unique<TextReportForm>();
}

void CommandLineCore::SetReportTarget(ReportForm* form, ReportOutput* output) {
    form_ = form;
    output_ = output;
}

ReportContext CommandLineCore::Context() const {
    static const std::vector<FileEventList> kNone;
    return ReportContext{*fields_, kNone, Verbosity, Header, Footer};
}

bool CommandLineCore::OnFileStart(uint64_t index, const WideText& name) {
    // Once the report cannot be written, nothing more is analysed.
    if (output_ != nullptr && output_->Failed()) return false;
    if (output_ != nullptr && output_->LogIdentity().type != WoxLib::Platform::EntryType::Missing) {
        const WoxLib::Platform::EntryInfo info = WoxLib::Platform::GetEntryInfo(name.EncodeLocal());
        // The report being written, met in a folder walk: it is no input.
        if (output_->LogIdentity().SameFile(info)) return false;
        output_->NoteInput(info);
    }
    fields_->currentIndex = index;
    fields_->currentName = name;
    BeginFile();
    return true;
}

namespace {

// Whether the file was analysed, and when not (or not wholly), why: one line on
// standard error naming the file.
bool CheckAnalysis(const WideText& name, LumoraLib::Lumora_Internal& file) {
    namespace Platform = WoxLib::Platform;
    WoxLib::SectionLockScope scope(file.Lock);
    const LumoraLib::Reader_File* reader = file.Reader.get();
    if (reader == nullptr) {
        const bool described = file.CountStreamsOrFields(LumoraLib::Stream_General) != 0;
        if (!described && LumoraLib::IsNetworkName(name)) ReportProblem(name, "network addresses cannot be read");
        return described;
    }
    if (reader->OpenFailed) {
        if (Platform::GetEntryInfo(name.EncodeLocal()).type == Platform::EntryType::Special) {
            ReportProblem(name, "nothing could be read (not a regular file)");
            return false;
        }
        int code = reader->ErrorCode;
        if (code == 0) code = Platform::GetEntryInfo(name.EncodeLocal()).error;
        ReportProblem(name, code != 0 ? Platform::ErrorText(code) : std::string("cannot be opened"));
        return false;
    }
    if (reader->ReadFailed) {
        ReportProblem(name, "read error: " + Platform::ErrorText(reader->ErrorCode != 0 ? reader->ErrorCode : EIO));
        return false;
    }
    if (reader->Shrunk) ReportProblem(name, "the file became shorter while it was read");
    // A device that gave nothing failed as a pipe that cannot be opened does.
    if (reader->BytesRead == 0 &&
        Platform::GetEntryInfo(name.EncodeLocal()).type == Platform::EntryType::Special) {
        ReportProblem(name, "nothing could be read (not a regular file)");
        return false;
    }
    return true;
}

}  // namespace

bool CommandLineCore::OnFileEnd(uint64_t index, LumoraLib::Lumora_Internal& file) {
    EndFile();
    if (CheckAnalysis(fields_->currentName, file)) ++analysed_;
    if (form_ != nullptr && output_ != nullptr) form_->File(*output_, Context(), static_cast<size_t>(index), &Current);
    Current.clear();
    fields_->currentIndex = ~static_cast<uint64_t>(0);
    fields_->currentName.clear();
    // Written: the description is not needed any more.
    return form_ != nullptr;
}

void CommandLineCore::OnEntrySkipped(const WideText& name, WoxLib::FolderWalk::Step why) {
    switch (why) {
        case WoxLib::FolderWalk::Step::Special: ReportProblem(name, "not a regular file, skipped"); break;
        case WoxLib::FolderWalk::Step::Missing: ReportProblem(name, "cannot be reached, skipped"); break;
        case WoxLib::FolderWalk::Step::Outside:
            ReportProblem(name, "leads outside the folder, not followed");
            break;
        default: break;
    }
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
    bool optionsEnded = false;
    for (const WideText& argument : arguments) {
        // "--" ends the options: every argument after it is a name, also one that looks
        // like an option.
        if (optionsEnded) {
            names.push_back(argument);
            continue;
        }
        if (argument == u"--") {
            optionsEnded = true;
            continue;
        }
        const int result = core.ParseArgument(LowerArgumentName(argument));
        if (result >= 0) return result;
        if (result == kArgumentIsName) names.push_back(argument);
    }
    if (names.empty()) return PrintUsage();

    // The log file is opened, and checked against the named inputs, before anything
    // is analysed.
    std::vector<WoxLib::Platform::EntryInfo> inputs;
    if (!LogFileName.empty()) {
        for (const WideText& name : names) {
            if (name.find(u'\0') != WideText::npos) continue;
            const WoxLib::Platform::EntryInfo info = WoxLib::Platform::GetEntryInfo(name.EncodeLocal());
            if (info.type != WoxLib::Platform::EntryType::Missing) inputs.push_back(info);
        }
    }
    ReportOutput output;
    if (!output.OpenLogFile(LogFileName, inputs)) return 1;
    // The files a package references are opened by the library: it says whether the log
    // file was one of them.
    LumoraLib::WatchFileReads(output.LogTargetIdentity());

    core.PrepareRun();
    const std::unique_ptr<ReportForm> form = core.MakeReportForm();
    const ReportContext context = core.Context();
    form->Begin(output, context);
    core.SetReportTarget(form.get(), &output);
    for (const WideText& name : names) {
        if (output.Failed()) break;
        core.OpenNames(name);
    }
    core.SetReportTarget(nullptr, nullptr);
    form->End(output, context);
    if (LumoraLib::WatchedFileWasRead()) output.NoteInput(output.LogTargetIdentity());
    LumoraLib::WatchFileReads(WoxLib::Platform::EntryInfo());
    if (!output.Finish()) return 1;
    // A file that could not be opened or read was not analysed.
    return core.CountAnalysedFiles() == 0 ? 1 : 0;
}

}  // namespace Quillon
