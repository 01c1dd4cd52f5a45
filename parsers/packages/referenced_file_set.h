// ReferencedFileSet: the files a container or package names as part of its own content
// (QuickTime reference movies, MXF external essence, package clips). The owner appends one
// record per file while it reads its header; at its finish every record is parsed by a nested
// engine instance whose description is merged into the owner's stream for it.
//
// Names come from the file being parsed and are treated as hostile: a referenced file is
// opened only when its name is relative to the owner's folder (no absolute path, no "." or
// ".." step), the result is a regular file (never a device or FIFO) and is not the owner
// itself; and a file that was itself reached as a referenced file opens no further ones, so
// references cannot recurse.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/stream_kind.h"
#include "util/wide_text.h"

namespace LumoraLib {

class File__Analyze;
class FileConfig;
class Lumora_Internal;

struct ReferencedFile {
    ReferencedFile();
    ~ReferencedFile();
    ReferencedFile(ReferencedFile&&) noexcept;
    ReferencedFile& operator=(ReferencedFile&&) noexcept;

    // The names as the owner wrote them (several for an image sequence); replaced by the
    // resolved name once found, emptied when missing.
    std::vector<WoxLib::WideText> FileNames;
    StreamKind Kind = Stream_None;
    uint64_t StreamPos = ~static_cast<uint64_t>(0);
    WoxLib::WideText StreamId;
    double FrameRate = 0;
    std::unique_ptr<Lumora_Internal> Instance;
};

class ReferencedFileSet {
public:
    ReferencedFileSet(File__Analyze* owner, FileConfig* ownerConfig, uint64_t ownerFileSize);
    ~ReferencedFileSet();
    ReferencedFileSet(const ReferencedFileSet&) = delete;
    ReferencedFileSet& operator=(const ReferencedFileSet&) = delete;

    void Append(ReferencedFile& file);
    // Parses every record not parsed yet, then sets General "FileSize" (the owner and every
    // file that opened) and "StreamSize" (the owner alone) when they differ.
    void ParseRemainingFiles();

    // The path a written name stands for beside the owner, or empty when the name may not
    // be opened (absolute, a "." or ".." step, empty). Exposed for the tests.
    static WoxLib::WideText ResolveName(const WoxLib::WideText& ownerFileName, const WoxLib::WideText& written);

    std::vector<ReferencedFile> Files;
    File__Analyze* Owner = nullptr;
    FileConfig* OwnerConfig = nullptr;
    uint64_t NextIndex = 0;
    uint64_t TotalSize = 0;
    uint64_t OwnerSize = 0;
    bool Started = false;

private:
    void ParseCurrentFile();
};

}  // namespace LumoraLib
