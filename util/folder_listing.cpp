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

FolderWalk::FolderWalk(const WideText& path, Options options) : options_(std::move(options)) {
    if (path.find(u'\0') != WideText::npos) return;  // names no file or folder

    WideText pattern = path;
    if (Platform::GetPathKind(path.EncodeLocal()) == Platform::PathKind::Folder)
        pattern += (!pattern.empty() && pattern.back() == u'/') ? u"*" : u"/*";

    Frame top;
    WideText namePattern;
    const size_t slash = pattern.rfind(u'/');
    if (slash == WideText::npos) {
        top.folder = DecodeName(Platform::GetCurrentFolder());
        if (top.folder.empty()) top.folder = u".";
        namePattern = pattern;
    } else {
        top.folder = slash == 0 ? WideText(u"/") : WideText(pattern.substr(0, slash));
        namePattern = pattern.substr(slash + 1);
    }
    top.folderBytes = top.folder.EncodeLocal();

    std::vector<std::string> names;
    if (namePattern.empty() || !Platform::ListFolderNames(top.folderBytes, names)) return;
    for (std::string& name : names)
        if (MatchesWildcard(namePattern, DecodeName(name))) top.names.push_back(std::move(name));

    if (options_.strict) {
        top_ = Platform::ResolvePath(top.folderBytes);
        if (top_.empty()) return;
    }
    Platform::FolderIdentity identity;
    if (Platform::GetFolderIdentity(top.folderBytes, identity)) entered_.emplace(identity.device, identity.inode);
    stack_.push_back(std::move(top));
}

FolderWalk::Step FolderWalk::Next(WideText& path) {
    const bool includeHidden = (options_.flags & kListIncludeHidden) != 0;
    const bool recurse = (options_.flags & kListRecurse) != 0;
    // An explicit stack instead of recursion: nesting depth comes from the disk.
    while (!stack_.empty()) {
        Frame& frame = stack_.back();
        if (frame.next >= frame.names.size()) {
            stack_.pop_back();
            continue;
        }
        const std::string& name = frame.names[frame.next++];
        std::string fullBytes = JoinPath(frame.folderBytes, name, '/');
        WideText full = JoinPath(frame.folder, DecodeName(name), u'/');

        const Platform::EntryInfo info = Platform::GetEntryInfo(fullBytes);
        if (info.type != Platform::EntryType::Folder) {
            if (!includeHidden && name[0] == '.') continue;
            path = std::move(full);
            if (!options_.strict || info.type == Platform::EntryType::Regular) return Step::File;
            return info.type == Platform::EntryType::Special ? Step::Special : Step::Missing;
        }
        if (!recurse) continue;
        if (options_.strict && Platform::IsSymbolicLink(fullBytes)) {
            // A link may lead anywhere (to "/", to /proc): only one that stays inside
            // the walked folder is followed.
            const std::string target = Platform::ResolvePath(fullBytes);
            const bool inside = !target.empty() && (top_ == "/" || target == top_ ||
                                                    target.compare(0, top_.size() + 1, top_ + "/") == 0);
            if (!inside) {
                path = std::move(full);
                return Step::Outside;
            }
        }
        // A folder met before (reached again through a link) is not entered again, so
        // cycles end and nothing is listed twice.
        if (entered_.count({info.device, info.inode}) != 0) continue;

        Frame sub;
        sub.folder = std::move(full);
        sub.folderBytes = std::move(fullBytes);
        if (!Platform::ListFolderNames(sub.folderBytes, sub.names)) continue;
        if (options_.batch && options_.batch(sub.folder, sub.names)) {
            path = std::move(sub.folder);
            return Step::Batch;
        }
        entered_.emplace(info.device, info.inode);
        stack_.push_back(std::move(sub));  // `frame` is not used past this point
    }
    return Step::End;
}

WideTextList ListFolderFiles(const WideText& path, uint8_t flags) {
    WideTextList list;
    FolderWalk::Options options;
    options.flags = flags;
    FolderWalk walk(path, options);
    WideText entry;
    while (walk.Next(entry) == FolderWalk::Step::File) list.push_back(entry);
    return list;
}

}  // namespace WoxLib
