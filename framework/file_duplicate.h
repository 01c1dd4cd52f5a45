// File__Duplicate and DuplicateSink: copying the bytes of a parsed stream out while it
// is parsed, into a memory area of the embedding program or into a file.
//
// The requests live in the per-file configuration's duplicate list. A parser that can
// copy streams derives from File__Duplicate, calls ApplyDuplicateRequests when it starts
// and whenever new requests may have come, and decides in HandleDuplicateRequest which of
// its streams a request concerns; for each it sets up a DuplicateSink and writes the
// stream's bytes into it while parsing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/file_analyze.h"
#include "util/disk_file.h"
#include "util/wide_text.h"

namespace LumoraLib {

// One output. Owned by the parser that made it and used only on its parsing thread.
class DuplicateSink {
public:
    static constexpr int32_t kModeNone = 0;
    static constexpr int32_t kModeMemory = 1;
    static constexpr int32_t kModeFile = 2;

    DuplicateSink() = default;
    ~DuplicateSink() { Destruct(); }
    DuplicateSink(const DuplicateSink&) = delete;
    DuplicateSink& operator=(const DuplicateSink&) = delete;

    // "memory://ADDRESS:SIZE" (decimal numbers) makes a memory sink, "file://PATH" or
    // "file:PATH" a file sink; any other text leaves the sink as it was. A memory target names memory
    // of the embedding program: only the program's own code may make one (the per-file
    // option entry refuses them in option text). A null area, an empty one or one that
    // would wrap around the address space leaves the sink as it was.
    void ParseTarget(const WoxLib::WideText& target);

    // Memory: bytes that do not fit behind the write offset go to the start of the
    // area; more bytes than the area holds are dropped. File: the file is opened for
    // appending on the first write; a path that cannot be opened as a plain seekable
    // file drops this and every later write.
    void WriteBytes(const uint8_t* bytes, uint64_t count);

    // Closes the file when it was opened and forgets the path.
    void Destruct();

    int32_t Mode = kModeNone;
    uint64_t MemoryAddress = 0;
    uint64_t MemorySize = 0;
    // Bytes written into the area since the consumer last took them.
    uint64_t WriteOffset = 0;
    WoxLib::WideText FilePath;
    std::unique_ptr<WoxLib::DiskFile> File;
    // The file could not be opened: later writes are dropped without trying again.
    bool FileFailed = false;
};

// The path of a file target: "file://PATH" and "file:PATH" name the same file. False for
// a text that is not a file target.
bool DuplicateFilePath(const WoxLib::WideText& target, WoxLib::WideText& path);

// Empty when a copy can be written to the path: a plain file there already, or nothing
// yet in a folder that exists. Otherwise why the copy would not be written.
WoxLib::WideText DuplicateFileProblem(const WoxLib::WideText& path);

// One item of a duplicate request (items are separated by ";"): its text without the leading
// "-" that marks a removal.
struct DuplicateRequestItem {
    WoxLib::WideText Text;
    bool Removal = false;
    // "file:..." or "memory:...": a target rather than an option or filter.
    bool IsTarget() const;
    bool StartsWith(std::u16string_view prefix) const;
};
std::vector<DuplicateRequestItem> SplitDuplicateRequest(const WoxLib::WideText& request);

class File__Duplicate : public File__Analyze {
public:
    File__Duplicate() = default;
    ~File__Duplicate() override = default;

    // Hands every request of the duplicate list that this parser has not seen yet to
    // HandleDuplicateRequest, in list order, each once. True when at least one of them
    // set up an output since the previous call.
    bool ApplyDuplicateRequests();

    // True when the parser set up an output for the request.
    virtual bool HandleDuplicateRequest(const WoxLib::WideText& request) = 0;

    // The next request of the list not handed over yet.
    uint64_t NextDuplicateRequest = 0;
    // An output was set up since the last ApplyDuplicateRequests.
    bool DuplicateRequestApplied = false;
};

}  // namespace LumoraLib
