// NestedOpen: every analysis that one file starts of another goes through here: a package's
// essence, a playlist's clip files, a reference movie's media, an MXF file's external
// essence, the content of a CD-XA track. The nested object carries the chain of files above
// it and the reach of the top-level open, so that loops, chains deeper than
// kMaxReferenceDepth and packages naming packages without end are cut; a file is opened only
// when it is a regular file inside the package's folder once every link is followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "util/wide_text.h"

namespace LumoraLib {

class FileConfig;
class Lumora_Internal;

// Shared by all the objects one top-level open starts through references.
struct ReferenceReach {
    // Distinct files that one top-level open may try through references, however they
    // nest and however often they are named.
    static constexpr size_t kMaxFiles = 1024;
    std::set<std::string> FilesTried;
    // The files whose DV frames were handed to the analysis: each is analysed once, however
    // many streams or files name it.
    std::set<std::string> DvAnalysed;
};

enum class NestedOpenResult {
    Opened,         // parsed, a format recognised
    NotRecognised,  // parsed, nothing recognised
    Missing,        // not there
    Refused,        // not a regular file, or outside the package's folder
    Circular,       // the owner or a file above it, or deeper than the limit
    OverLimit,      // the top-level open has tried as many files as it may
};

// The "Source_Info" word of a result that is not Opened.
const char* NestedOpenVerdict(NestedOpenResult result);

class NestedOpen {
public:
    // Levels of files reached through references below the file the user named.
    static constexpr size_t kMaxReferenceDepth = 4;

    // The owner: the file whose parser starts the nested analysis (its configuration may be
    // null for a parser driven without one).
    NestedOpen(FileConfig* ownerConfig, const WoxLib::WideText& ownerName);

    // A nested object fed from the owner's own data (no file of its own) gets the chain and
    // the reach; false when that goes deeper than the limit.
    bool Enter(Lumora_Internal& nested);

    // The files of one input (several for an image sequence; the first is the one parsed):
    // each must be a regular file inside `folder` (the owner's folder when empty), links
    // followed; the first neither the owner nor a file above it. Their real paths are kept
    // for Open. Opened when they pass.
    NestedOpenResult Check(const std::vector<WoxLib::WideText>& names, const WoxLib::WideText& folder = {});
    // Counts the file (a real path, or the name of a file that is not there) in the reach of
    // the top-level open: false when it is new and the reach is used up.
    bool TakeFromReach(const std::string& file);
    // The DV frame analysis of the top-level open may go to the file (a real path): true the
    // first time the file is asked for, so that its frames are listed once.
    bool TakeDvAnalysis(const std::string& file);
    // Parses the checked files in `nested` (as a comma-separated list when its file name
    // format is "CSV"). On Opened, Covered holds every file whose bytes the result counts.
    NestedOpenResult Open(Lumora_Internal& nested);
    // Check, TakeFromReach and Open of one file.
    NestedOpenResult OpenFile(Lumora_Internal& nested, const WoxLib::WideText& name,
                              const WoxLib::WideText& folder = {});

    // The real paths of the checked files.
    std::vector<WoxLib::WideText> RealNames;
    // Real path and size of the opened files and of every file below them.
    std::map<std::string, uint64_t> Covered;

    // The canonical form of a path (the path itself when it cannot be resolved).
    static std::string Canonical(const WoxLib::WideText& path);

private:
    void Hand(Lumora_Internal& nested);

    FileConfig* ownerConfig_;
    std::vector<std::string> chain_;
    std::string ownerFolder_;
    std::shared_ptr<ReferenceReach> reach_;
};

}  // namespace LumoraLib
