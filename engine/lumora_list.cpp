// LumoraList_Internal: name expansion, the work over the queued names, options and queries.
#include "engine/lumora_list.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/library_config.h"
#include "engine/reader_directory.h"
#include "util/disk_file.h"
#include "util/folder_listing.h"
#include "util/platform/file_system.h"

namespace LumoraLib {

using WoxLib::SectionLockScope;
using WoxLib::WideText;
using WoxLib::WideTextList;

namespace {

// How often a list waiting for a file in thread mode refreshes its progress.
constexpr std::chrono::milliseconds kProgressInterval(20);

WideText AsciiLower(WideText text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

bool StartsWithFile(const WideText& lower) { return lower.compare(0, 5, u"file_") == 0; }

}  // namespace

WideText SetLibraryOption(const WideText& name, const WideText& value) {
    LibraryConfig& library = LibraryConfig::Instance();
    if (name == u"Info_Capacities") return WideText(u"Option disactivated for this version, will come back soon!");
    if (name == u"Info_Version") return LibraryConfig::GetVersionText();
    return library.SetOption(name, value);
}

LumoraList_Internal::LumoraList_Internal() {
    SectionLockScope scope(Lock);
    Files.reserve(64);
}

LumoraList_Internal::~LumoraList_Internal() { CloseAll(); }

namespace {

// A name that exists and is not a folder is that file, whatever characters it holds:
// only a name that names nothing may be a pattern.
bool NamesExistingFile(const WideText& name) {
    if (name.empty() || name.find(u'\0') != WideText::npos) return false;
    const WoxLib::Platform::EntryInfo info = WoxLib::Platform::GetEntryInfo(name.EncodeLocal());
    return info.type == WoxLib::Platform::EntryType::Regular || info.type == WoxLib::Platform::EntryType::Special;
}

void PruneStructures(WideTextList& names) {
    Reader_Directory::PruneBdmvEntries(names);
    Reader_Directory::PruneP2Entries(names);
    Reader_Directory::PruneXdcamEntries(names);
}

// The folder names that make a folder the root of a recorded structure (a Blu-ray
// disc, a P2 card, an XDCAM disc): such a tree is listed whole, so that the
// structure's members give way to its entry.
bool HoldsStructure(const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (n == "BDMV" || n == "CONTENTS" || n == "Clip") return true;
    return false;
}

bool NamesInsideStructure(const WideText& name) {
    return name.find(u"BDMV") != WideText::npos || name.find(u"CONTENTS") != WideText::npos ||
           name.find(u"Clip") != WideText::npos;
}

}  // namespace

void LumoraList_Internal::WalkName(const WideText& name, const std::function<void(const WideText&)>& take,
                                   const std::function<void(const WideText&, WoxLib::FolderWalk::Step)>& skipped) {
    if (IsNetworkName(name) || NamesExistingFile(name)) {
        take(name);
        return;
    }
    std::vector<std::string> top;
    if (NamesInsideStructure(name) ||
        (IsFolderPath(name) && WoxLib::Platform::ListFolderNames(name.EncodeLocal(), top) && HoldsStructure(top))) {
        // The name itself lies in or holds a structure: listed whole and pruned.
        for (const WideText& n : ExpandName(name, skipped)) take(n);
        return;
    }
    WoxLib::FolderWalk::Options options;
    options.flags = WoxLib::kListRecurse;
    options.strict = true;
    options.batch = [](const WideText&, const std::vector<std::string>& names) { return HoldsStructure(names); };
    WoxLib::FolderWalk walk(name, options);
    WideText entry;
    for (;;) {
        const WoxLib::FolderWalk::Step step = walk.Next(entry);
        if (step == WoxLib::FolderWalk::Step::End) break;
        if (step == WoxLib::FolderWalk::Step::File) {
            take(entry);
        } else if (step == WoxLib::FolderWalk::Step::Batch) {
            for (const WideText& n : ExpandName(entry, skipped)) take(n);
        } else if (skipped) {
            skipped(entry, step);
        }
    }
}

WideTextList LumoraList_Internal::ExpandName(
    const WideText& name, const std::function<void(const WideText&, WoxLib::FolderWalk::Step)>& skipped) {
    WideTextList names;
    if (IsNetworkName(name) || NamesExistingFile(name)) {
        names.push_back(name);
    } else {
        // A folder, a pattern or a name that names nothing (which lists nothing).
        // Regular files only; links to folders outside the named one are not followed.
        WoxLib::FolderWalk::Options options;
        options.flags = WoxLib::kListRecurse;
        options.strict = true;
        WoxLib::FolderWalk walk(name, options);
        WideText entry;
        for (WoxLib::FolderWalk::Step step; (step = walk.Next(entry)) != WoxLib::FolderWalk::Step::End;) {
            if (step == WoxLib::FolderWalk::Step::File)
                names.push_back(entry);
            else if (skipped)
                skipped(entry, step);
        }
    }
    PruneStructures(names);
    return names;
}

void LumoraList_Internal::UpdateProgressLocked(uint64_t fileShare) {
    if (TotalCount == 0) {
        Progress = kProgressDone;
        return;
    }
    const uint64_t opened = std::min(OpenedCount, TotalCount);
    Progress = std::min<uint64_t>((opened * kProgressDone + fileShare) / TotalCount, kProgressDone);
}

uint64_t LumoraList_Internal::OpenNames(const WideText& name) {
    if (ThreadMode == 0) {
        // Each file is analysed as soon as the walk finds it.
        WalkName(
            name,
            [this](const WideText& file) {
                {
                    SectionLockScope scope(Lock);
                    PendingNames.push_back(file);
                    ++TotalCount;
                    UpdateProgressLocked(0);
                }
                DoWork();
            },
            [this](const WideText& entry, WoxLib::FolderWalk::Step why) {
                SectionLockScope scope(Lock);
                if (Observer != nullptr) Observer->OnEntrySkipped(entry, why);
            });
        return CountFiles();
    }
    const WideTextList names = ExpandName(name);
    {
        SectionLockScope scope(Lock);
        for (const WideText& n : names) PendingNames.push_back(n);
        TotalCount += names.size();
        UpdateProgressLocked(0);
    }

    if (ThreadMode != 0) {
        const WoxLib::ThreadState state = GetState();
        if (state == WoxLib::ThreadState::StopRequested) return 0;
        if (state == WoxLib::ThreadState::Running) {
            {
                SectionLockScope scope(Lock);
                // A worker still inside its loop takes the new names itself.
                if (!workerFinishing_) return 0;
            }
            // The worker decided to end before these names came: let it end first.
            RequestStopAndWait();
        }
        ResetToIdle();
        {
            SectionLockScope scope(Lock);
            workerFinishing_ = false;
        }
        if (Start() == Thread::kStarted) return 0;
        // No worker could be made: the work runs here rather than never.
        DoWork();
        return 0;
    }
    DoWork();
    return CountFiles();
}

void LumoraList_Internal::DoWork() {
    {
        SectionLockScope scope(Lock);
        if (TotalCount == 0 || PendingNames.empty()) {
            workerFinishing_ = true;
            return;
        }
    }
    for (;;) {
        Lock.Enter();
        if (!PendingNames.empty()) {
            const WideText name = PendingNames.front();
            const uint64_t index = Files.size();
            if (Observer != nullptr && !Observer->OnFileStart(index, name)) {
                PendingNames.pop_front();
                ++OpenedCount;
                UpdateProgressLocked(0);
                if (PendingNames.empty()) {
                    workerFinishing_ = true;
                    Lock.Leave();
                    return;
                }
                Lock.Leave();
                continue;
            }
            auto file = std::make_unique<Lumora_Internal>();
            for (const auto& [key, value] : StoredOptions) file->SetOption(key, value);
            if (Receiver != nullptr) file->Config.SetEventCallback(Receiver, ReceiverHandle);
            const bool threaded = ThreadMode != 0;
            if (threaded) file->SetOption(WideText(u"Thread"), WideText(u"1"));
            file->OpenByName(name);

            if (threaded) {
                // The list lock is left while the file works, so that queries answer.
                Lock.Leave();
                while (!file->WaitUntilWorkEnded(kProgressInterval)) {
                    if (IsStopRequested()) break;
                    float share = file->GetProgress();
                    if (!(share >= 0.0f)) share = 0.0f;
                    if (share > 1.0f) share = 1.0f;
                    SectionLockScope scope(Lock);
                    UpdateProgressLocked(static_cast<uint64_t>(share * kProgressDone));
                }
                Lock.Enter();
            }

            Files.push_back(std::move(file));
            if (Observer != nullptr && Observer->OnFileEnd(index, *Files[index])) Files[index].reset();
            if (!PendingNames.empty()) PendingNames.pop_front();
            ++OpenedCount;
            UpdateProgressLocked(0);
        }
        if (IsStopRequested() || PendingNames.empty() || Progress >= kProgressDone) {
            workerFinishing_ = true;
            Lock.Leave();
            return;
        }
        Lock.Leave();
        std::this_thread::yield();
    }
}

WideText LumoraList_Internal::SetOption(const WideText& name, const WideText& value) {
    SectionLockScope scope(Lock);
    if (name.empty()) return WideText();
    const WideText lower = AsciiLower(name);
    if (lower == u"language_update") {
        for (auto& file : Files) {
            if (file != nullptr) file->SetOption(WideText(u"language_update"), value);
        }
        return WideText();
    }
    if (lower == u"create_dummy") {
        auto file = std::make_unique<Lumora_Internal>();
        file->SetOption(name, value);
        Files.push_back(std::move(file));
        return WideText();
    }
    if (lower == u"thread") {
        ThreadMode = 1;
        return WideText();
    }
    if (!StartsWithFile(lower)) return SetLibraryOption(name, value);

    // Stored for the files opened later; the answer is what a file will say of it, so
    // that an unknown or refused option is not reported as taken. One that no file
    // knows is answered once here and not stored: it would be refused again by every
    // file, however many there are.
    FileConfig probe;
    const WideText answer = probe.SetOption(name, value);
    if (answer == u"Option not known") {
        StoredOptions.erase(name);
        return answer;
    }
    // A duplicate request the files refuse (a target that would never be written) is
    // not kept either: its answer says why, and no file would make the copy.
    if (lower == u"file_duplicate" && answer.find_first_not_of(u"0123456789;") != WideText::npos) return answer;
    StoredOptions[name] = value;
    return answer;
}

void LumoraList_Internal::SetEventCallback(EventCallback receiver, uint64_t userHandle) {
    SectionLockScope scope(Lock);
    Receiver = receiver;
    ReceiverHandle = receiver != nullptr ? userHandle : 0;
}

void LumoraList_Internal::SetFileObserver(FileObserver* observer) {
    SectionLockScope scope(Lock);
    Observer = observer;
}

WideText LumoraList_Internal::GetFieldOfFile(uint64_t fileIndex, int32_t kind, uint64_t streamNumber,
                                             const WideText& fieldName) {
    SectionLockScope scope(Lock);
    if (fileIndex == kNone || fileIndex >= Files.size() || Files[fileIndex] == nullptr) return WideText();
    Lumora_Internal& file = *Files[fileIndex];
    if (file.CountStreamsOrFields(Stream_General) == 0) return WideText();
    return file.GetFieldByName(kind, streamNumber, fieldName, FieldInfoKind::Value, FieldInfoKind::Name);
}

uint64_t LumoraList_Internal::CountAudioStreams(uint64_t fileIndex) {
    SectionLockScope scope(Lock);
    if (fileIndex >= Files.size() || Files[fileIndex] == nullptr) return 0;
    return Files[fileIndex]->CountStreamsOrFields(Stream_Audio);
}

uint64_t LumoraList_Internal::CountFiles() {
    SectionLockScope scope(Lock);
    return Files.size();
}

uint64_t LumoraList_Internal::GetProgress() {
    SectionLockScope scope(Lock);
    return Progress;
}

void LumoraList_Internal::CloseAll() {
    RequestStopAndWait();
    ResetToIdle();
    SectionLockScope scope(Lock);
    Files.clear();
    // Names not reached belong to the run that is closed: left queued they would be
    // counted in no total, and the next run's progress would never come to its end.
    PendingNames.clear();
    OpenedCount = 0;
    TotalCount = 0;
    Progress = 0;
    workerFinishing_ = false;
}

}  // namespace LumoraLib
