// ListFolderFiles: a folder or a wildcard pattern turned into the list of file
// paths it stands for.
#pragma once

#include <cstdint>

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

// True when the name matches the pattern, "*" standing for any run of
// characters and "?" for exactly one.
bool MatchesWildcard(const WideText& pattern, const WideText& name);

}  // namespace WoxLib
