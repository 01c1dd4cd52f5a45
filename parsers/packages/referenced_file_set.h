// ReferencedFileSet: the files a container or package names as part of its own content
// (QuickTime reference movies, MXF external essence, P2 clips, DCP asset maps, DXW wrappers,
// Smooth Streaming manifests, image sequences). The owner appends one record per file while it
// reads its header; at its finish every record is parsed by a nested engine instance whose
// description is merged into the owner's stream for it, and the owner's General "FileSize"
// grows to cover every file that opened.
//
// Names read from a file are hostile: such a name is looked for only when it is relative to
// the owner's folder and every step of it is a plain name (no absolute path, drive letter,
// URL, "." or ".." step). Every name, also one the owner builds from its own path (a P2
// clip's essence files beside its CLIP folder), is then opened through NestedOpen: only a
// regular file inside the package's folder once links are followed, neither the owner nor
// any file above it, at most kMaxReferenceDepth levels deep and within the reach of the
// top-level open. The same file named again for the same stream is the same record; each
// file's bytes count once in "FileSize". A file that is not opened is reported on its stream
// ("Source", and "Source_Info" "Missing", "Refused", "Circular" or why it was left out), on
// a stream of its own (kind Other when the owner does not know it) when it has none.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/nested_open.h"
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

    // The names as the owner wrote them (several for an image sequence, in frame order);
    // replaced by the resolved names once found, emptied when missing or circular.
    std::vector<WoxLib::WideText> FileNames;
    StreamKind Kind = Stream_None;
    uint64_t StreamPos = ~static_cast<uint64_t>(0);
    // The ID the receiving stream gets; empty: it keeps its own.
    WoxLib::WideText StreamId;
    double FrameRate = 0;
    // The names were built by the owner from its own path, not read from its content.
    bool NamesFromOwnerPath = false;
    std::unique_ptr<Lumora_Internal> Instance;
};

class ReferencedFileSet {
public:
    // Levels of files reached through references below the file the user named.
    static constexpr size_t kMaxReferenceDepth = NestedOpen::kMaxReferenceDepth;

    ReferencedFileSet(File__Analyze* owner, FileConfig* ownerConfig, uint64_t ownerFileSize);
    ~ReferencedFileSet();
    ReferencedFileSet(const ReferencedFileSet&) = delete;
    ReferencedFileSet& operator=(const ReferencedFileSet&) = delete;

    void Append(ReferencedFile& file);
    // Parses every record not parsed yet, then sets General "FileSize" (the owner and every
    // file that opened) and "StreamSize" (the owner alone) when they differ.
    void ParseRemainingFiles();

    // The path a written name stands for beside the owner, or empty when the name may not
    // be opened (absolute, a drive letter, a URL, a "." or ".." step, an empty step).
    static WoxLib::WideText ResolveName(const WoxLib::WideText& ownerFileName, const WoxLib::WideText& written);
    // The resolved names of a record (one attempt after the other, as the writers of
    // packages spell them); empty when none is found.
    static std::vector<WoxLib::WideText> ResolveNames(const WoxLib::WideText& ownerFileName,
                                                      const std::vector<WoxLib::WideText>& written);

    std::vector<ReferencedFile> Files;
    File__Analyze* Owner = nullptr;
    FileConfig* OwnerConfig = nullptr;
    uint64_t NextIndex = 0;
    uint64_t TotalSize = 0;
    uint64_t OwnerSize = 0;
    bool Started = false;
    // The folder the files must lie in; empty: the owner's own folder.
    WoxLib::WideText PackageFolder;

    void ParseCurrentFile();
    void MergeCurrentFile();
    // Adds a stream of the kind to the owner (inserted before `position` when that is below
    // the kind's count), keeping every record pointing at its own stream.
    uint64_t AddStreamAndShift(StreamKind kind, uint64_t position);

private:
    void InsertNestedStream(StreamKind kind, uint64_t nestedPos, bool fromMxf, const WoxLib::WideText& idText,
                            uint64_t videoPos);
    // The record's stream, or one of its own, says why its file is not described.
    void ReportNotOpened(ReferencedFile& r, const WoxLib::WideText& verdict);
    WoxLib::WideText WrittenSource;
    // Real path and size of every file below the owner whose bytes "FileSize" counts.
    std::map<std::string, uint64_t> Covered;
    // The sizes of the files of the record being merged.
    std::map<std::string, uint64_t> FrameSizes;
    // The records already handled (kind, stream and the files they name), and what became of
    // their files.
    std::map<std::string, NestedOpenResult> Handled;
    // The nested description's streams that report a file it did not use become streams of
    // the owner (all of them but those of kinds `skipped` already inserted).
    void HoistNestedReports(const WoxLib::WideText& idText, bool skipAudioAndText);
    // Records left out because the top-level open reached its bound, since the last report.
    uint64_t LeftOut = 0;
    WoxLib::WideText FirstLeftOut;
};

}  // namespace LumoraLib
