// LumoraList_Internal: what the embedding program works with. It takes names of files,
// folders or patterns, expands them into file names (folders recursively), prunes the
// expansion of recorded folder structures, creates one per-file object per name and
// runs them one after another, keeps the "file_" options to hand them to every new
// per-file object, and answers field queries by file index.
//
// LumoraListHandle is the holder through which the program owns and calls it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/events.h"
#include "engine/lumora_internal.h"
#include "util/folder_listing.h"
#include "util/section_lock.h"
#include "util/thread.h"
#include "util/wide_text.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

// Told of every file the list analyses, on the thread that analyses it, with the
// list's lock held (queries on the list may be made from inside).
class FileObserver {
public:
    virtual ~FileObserver() = default;
    // Before the file that will be held at this index is opened; false passes the
    // name over (nothing is held for it).
    virtual bool OnFileStart(uint64_t index, const WoxLib::WideText& name) = 0;
    // After the analysis of the file held at this index has ended; true lets the
    // list forget the file's description at once (its index stays, empty).
    virtual bool OnFileEnd(uint64_t index, Lumora_Internal& file) = 0;
    // An entry of a walked folder that is not analysed: a pipe, socket or device, a
    // link that leads nowhere, or a link to a folder outside the walked one.
    virtual void OnEntrySkipped(const WoxLib::WideText& /*name*/, WoxLib::FolderWalk::Step /*why*/) {}
};

class LumoraList_Internal : public WoxLib::Thread {
public:
    static constexpr uint64_t kNone = ~static_cast<uint64_t>(0);
    static constexpr uint64_t kProgressDone = 10000;

    LumoraList_Internal();
    ~LumoraList_Internal() override;
    LumoraList_Internal(const LumoraList_Internal&) = delete;
    LumoraList_Internal& operator=(const LumoraList_Internal&) = delete;
    void DeleteSelf() { delete this; }

    // Expands the name and analyses every file of it. Without thread mode the result is
    // the number of files held afterwards; in thread mode the worker is started and the
    // result is 0.
    uint64_t OpenNames(const WoxLib::WideText& name);
    // "thread", "create_dummy", "language_update"; "file_" options are stored for the
    // files opened later; every other option goes to the library (SetLibraryOption).
    WoxLib::WideText SetOption(const WoxLib::WideText& name, const WoxLib::WideText& value);
    // Program code only: the event receiver every file opened later delivers to (null
    // clears it). Option text cannot register one.
    void SetEventCallback(EventCallback receiver, uint64_t userHandle);
    // Program code only: told of every file analysed later (null: nobody).
    void SetFileObserver(FileObserver* observer);
    // The value of a field of a file's description; empty for an index out of range, a
    // file with no General stream, or a stream or field that does not exist.
    WoxLib::WideText GetFieldOfFile(uint64_t fileIndex, int32_t kind, uint64_t streamNumber,
                                    const WoxLib::WideText& fieldName);
    uint64_t CountAudioStreams(uint64_t fileIndex);
    uint64_t CountFiles();
    // 0 to 10000 (hundredths of a per cent).
    uint64_t GetProgress();
    // Stops the work and forgets every file and every name still waiting.
    void CloseAll();

    // The names one name stands for: itself for an existing file or a network address;
    // the files of a folder or a pattern, recursively, without names beginning with
    // "."; then pruned by the structure recognisers.
    // Entries a folder walk passes over go to skipped(name, why) when one is given.
    static WoxLib::WideTextList ExpandName(
        const WoxLib::WideText& name,
        const std::function<void(const WoxLib::WideText&, WoxLib::FolderWalk::Step)>& skipped = nullptr);
    // As ExpandName, one name at a time: take(name) is called for each file as the
    // walk finds it, so a folder's files are analysed while it is walked. Entries a
    // folder walk passes over go to skipped(name, why).
    static void WalkName(const WoxLib::WideText& name, const std::function<void(const WoxLib::WideText&)>& take,
                         const std::function<void(const WoxLib::WideText&, WoxLib::FolderWalk::Step)>& skipped);

    // Members, guarded by Lock.
    std::vector<std::unique_ptr<Lumora_Internal>> Files;
    std::deque<WoxLib::WideText> PendingNames;
    std::map<WoxLib::WideText, WoxLib::WideText> StoredOptions;
    uint64_t OpenedCount = 0;
    uint64_t TotalCount = 0;
    uint64_t ThreadMode = 0;
    uint64_t Progress = 0;
    EventCallback Receiver = nullptr;
    uint64_t ReceiverHandle = 0;
    FileObserver* Observer = nullptr;
    WoxLib::SectionLock Lock;

protected:
    void DoWork() override;

private:
    // Lock held.
    void UpdateProgressLocked(uint64_t fileShare);

    // Set (under Lock) once the worker has decided to end: names queued after that
    // need a new worker.
    bool workerFinishing_ = false;
};

// The library's option entry for options that are neither the list's own nor per file.
WoxLib::WideText SetLibraryOption(const WoxLib::WideText& name, const WoxLib::WideText& value);

class LumoraListHandle {
public:
    LumoraListHandle() : List(std::make_unique<LumoraList_Internal>()) {}

    WoxLib::WideText GetFieldOfFile(uint64_t fileIndex, int32_t kind, uint64_t streamNumber,
                                    const WoxLib::WideText& fieldName) {
        return List->GetFieldOfFile(fileIndex, kind, streamNumber, fieldName);
    }
    WoxLib::WideText SetOption(const WoxLib::WideText& name, const WoxLib::WideText& value) {
        return List->SetOption(name, value);
    }
    void SetEventCallback(EventCallback receiver, uint64_t userHandle) {
        List->SetEventCallback(receiver, userHandle);
    }
    uint64_t CountFiles() { return List->CountFiles(); }

    std::unique_ptr<LumoraList_Internal> List;
};

}  // namespace LumoraLib
