// ListFolderFiles: a folder or a wildcard pattern turned into the list of file
// paths it stands for.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "util/wide_text.h"
#include "util/wide_text_list.h"

namespace WoxLib {

// Flags of ListFolderFiles; other bits have no effect.
inline constexpr uint8_t kListIncludeHidden = 0x04;  // names that begin with "."
inline constexpr uint8_t kListRecurse = 0x10;        // descend into sub-folders

// The paths of the files that the path stands for: every file of a folder, or
// the files whose names match the last part of a pattern ("*" any run, "?" one
// character; matched with case, as the file system stores names). Entries come
// in bytewise name order; with kListRecurse a sub-folder's files take its place
// in that order. Folders themselves are never listed, a folder reached a second
// time (through a symbolic link) is not entered again, and a pattern that
// matches nothing gives an empty list. A pattern without a folder part is taken
// in the current folder and gives full paths.
WideTextList ListFolderFiles(const WideText& path, uint8_t flags);

// A walk over what a folder or a pattern stands for, one entry at a time, in the
// order ListFolderFiles lists them: only the names of the folders on the way
// down are held, never the whole tree.
class FolderWalk {
public:
    enum class Step {
        File,        // a file to take
        Special,     // a pipe, socket or device, passed over (strict walks)
        Missing,     // an entry that cannot be reached (a dangling link), passed over (strict walks)
        Outside,     // a link to a folder outside the walked folder, not followed (strict walks)
        Batch,       // a folder the batch test chose: its tree is the caller's
        End,
    };
    struct Options {
        uint8_t flags = 0;  // kListIncludeHidden, kListRecurse
        // Regular files only, and links to folders followed only while they stay
        // inside the walked folder.
        bool strict = false;
        // Asked of every sub-folder before it is entered, with its names: true hands
        // the folder back as a Batch step instead of walking into it.
        std::function<bool(const WideText& folder, const std::vector<std::string>& names)> batch;
    };

    FolderWalk(const WideText& path, Options options);
    // The next entry; path receives its full path (End: unchanged).
    Step Next(WideText& path);

private:
    struct Frame {
        WideText folder;
        std::string folderBytes;
        std::vector<std::string> names;
        size_t next = 0;
    };
    Options options_;
    std::string top_;  // the walked folder, links resolved (strict walks)
    std::vector<Frame> stack_;
    std::set<std::pair<uint64_t, uint64_t>> entered_;  // folders entered, by identity
};

// True when the name matches the pattern, "*" standing for any run of
// characters and "?" for exactly one.
bool MatchesWildcard(const WideText& pattern, const WideText& name);

}  // namespace WoxLib
