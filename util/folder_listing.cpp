#include "util/folder_listing.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/platform/file_system.h"

namespace WoxLib {

namespace {

// Units of the character that starts at i: a surrogate pair counts as one.
size_t CharUnits(const WideText& s, size_t i) {
    if (i + 1 < s.size() && s[i] >= 0xD800 && s[i] <= 0xDBFF && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF)
        return 2;
    return 1;
}

WideText DecodeName(const std::string& bytes) {
    WideText text;
    text.AssignLocalCounted(bytes.data(), bytes.size());
    return text;
}

// One folder being walked: its path in both forms, its names, and the next one to look at.
struct Frame {
    WideText folder;
    std::string folder_bytes;
    std::vector<std::string> names;
    size_t next = 0;
};

// folder + "/" + name, without doubling a separator the folder already ends with.
template <typename Text, typename Char>
Text JoinPath(const Text& folder, const Text& name, Char slash) {
    Text full = folder;
    if (full.empty() || full.back() != slash) full.push_back(slash);
    full += name;
    return full;
}

}  // namespace

bool MatchesWildcard(const WideText& pattern, const WideText& name) {
    const size_t none = WideText::npos;
    size_t p = 0, s = 0, star = none, resume = 0;
    // Greedy walk; on a mismatch the last "*" takes one more character.
    // Linear in pattern x name, never recursive.
    while (s < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = s;
        } else if (p < pattern.size() && pattern[p] == u'?') {
            ++p;
            s += CharUnits(name, s);
        } else if (p < pattern.size() && pattern[p] == name[s]) {
            ++p;
            ++s;
        } else if (star != none) {
            p = star + 1;
            resume += CharUnits(name, resume);
            s = resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

WideTextList ListFolderFiles(const WideText& path, uint8_t flags) {
    WideTextList list;
    if (path.find(u'\0') != WideText::npos) return list;  // names no file or folder
    const bool include_hidden = (flags & kListIncludeHidden) != 0;
    const bool recurse = (flags & kListRecurse) != 0;

    WideText pattern = path;
    if (Platform::GetPathKind(path.EncodeLocal()) == Platform::PathKind::Folder)
        pattern += (!pattern.empty() && pattern.back() == u'/') ? u"*" : u"/*";

    Frame top;
    WideText name_pattern;
    size_t slash = pattern.rfind(u'/');
    if (slash == WideText::npos) {
        top.folder = DecodeName(Platform::GetCurrentFolder());
        if (top.folder.empty()) top.folder = u".";
        name_pattern = pattern;
    } else {
        top.folder = slash == 0 ? WideText(u"/") : WideText(pattern.substr(0, slash));
        name_pattern = pattern.substr(slash + 1);
    }
    top.folder_bytes = top.folder.EncodeLocal();

    std::vector<std::string> names;
    if (name_pattern.empty() || !Platform::ListFolderNames(top.folder_bytes, names)) return list;
    for (std::string& name : names)
        if (MatchesWildcard(name_pattern, DecodeName(name))) top.names.push_back(std::move(name));

    // Folders already entered; a symbolic link back to one of them (or to any
    // folder met before) is skipped, so cycles end and nothing is listed twice.
    std::set<std::pair<uint64_t, uint64_t>> entered;
    Platform::FolderIdentity identity;
    if (Platform::GetFolderIdentity(top.folder_bytes, identity))
        entered.emplace(identity.device, identity.inode);

    // An explicit stack instead of recursion: nesting depth comes from the disk.
    std::vector<Frame> stack;
    stack.push_back(std::move(top));
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.names.size()) {
            stack.pop_back();
            continue;
        }
        const std::string& name = frame.names[frame.next++];
        std::string full_bytes = JoinPath(frame.folder_bytes, name, '/');
        WideText full = JoinPath(frame.folder, DecodeName(name), u'/');

        if (Platform::GetPathKind(full_bytes) != Platform::PathKind::Folder) {
            if (include_hidden || name[0] != '.') list.push_back(std::move(full));
            continue;
        }
        if (!recurse) continue;
        if (!Platform::GetFolderIdentity(full_bytes, identity)) continue;
        if (!entered.emplace(identity.device, identity.inode).second) continue;

        Frame sub;
        sub.folder = std::move(full);
        sub.folder_bytes = std::move(full_bytes);
        if (!Platform::ListFolderNames(sub.folder_bytes, sub.names)) continue;
        stack.push_back(std::move(sub));  // `frame` is not used past this point
    }
    return list;
}

}  // namespace WoxLib
