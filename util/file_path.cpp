/*
 * Cuts path text at its last "/" and last dot, and makes relative paths absolute. The folder, stem
 * and extension queries work on the text alone. MakeAbsolute also asks the platform layer for the
 * current folder and, when a step is "..", for the real location of the folder part.
 */
#include "util/file_path.h"

#include <vector>

#include "util/platform/file_system.h"

namespace WoxLib {

namespace {

// Where the last part of the path begins: just after the last separator.
size_t LastPartStart(const WideText& path) {
    size_t slash = path.rfind(u'/');
    return slash == WideText::npos ? 0 : slash + 1;
}

// The position of the extension's dot inside the last part, or npos.
size_t ExtensionDot(const WideText& path) {
    size_t dot = path.rfind(u'.');
    // A dot before the last part belongs to a folder name: in "a.b/c" the dot is at 1 and the last
    // part starts at 4, so there is no extension.
    if (dot == WideText::npos || dot < LastPartStart(path)) return WideText::npos;
    return dot;
}

}  // namespace

WideText FilePathText::GetFolderOf(const WideText& path) {
    size_t slash = path.rfind(u'/');
    if (slash == WideText::npos) return WideText();
    return WideText(path.substr(0, slash));
}

WideText FilePathText::MakeAbsolute(const WideText& path) {
    if (path.empty() || path[0] == u'/' || path.find(u"://") != WideText::npos) return path;
    const std::string current = Platform::GetCurrentFolder();
    if (current.empty()) return path;
    std::vector<WideText> steps;
    bool climbs = false;
    for (size_t start = 0; start <= path.size();) {
        size_t slash = path.find(u'/', start);
        if (slash == WideText::npos) slash = path.size();
        const WideText step(path.substr(start, slash - start));
        if (!step.empty() && step != u".") {
            if (step == u"..") climbs = true;
            steps.push_back(step);
        }
        start = slash + 1;
    }
    WideText out;
    out.AssignLocalCounted(current.data(), current.size());
    if (climbs) {
        // ".." goes up from where a link leads, not from the link's own folder.
        const WideText leaf = steps.empty() || steps.back() == u".." ? WideText() : steps.back();
        // The leaf stays out of the resolution, which fails on missing entries: "a/../new.dv"
        // works before new.dv exists, and a leaf that is a link keeps its own name.
        if (!leaf.empty()) steps.pop_back();
        WideText folder = out;
        for (const WideText& step : steps) folder += u"/" + step;
        const std::string real = Platform::ResolvePath(folder.EncodeLocal());
        // A folder part that cannot be resolved gives the path back unchanged, still relative.
        if (real.empty()) return path;
        out.AssignLocalCounted(real.data(), real.size());
        if (!leaf.empty()) out += (out == u"/" ? WideText() : WideText(u"/")) + leaf;
        return out;
    }
    for (const WideText& step : steps) {
        if (out != u"/") out += u"/";
        out += step;
    }
    return out;
}

WideText FilePathText::GetStemOf(const WideText& path) {
    size_t start = LastPartStart(path);
    size_t dot = ExtensionDot(path);
    // For "d/.rc" start and dot are both 2, so the stem is empty and the extension is "rc".
    size_t end = dot == WideText::npos ? path.size() : dot;
    return WideText(path.substr(start, end - start));
}

WideText FilePathText::GetExtensionOf(const WideText& path) {
    size_t dot = ExtensionDot(path);
    if (dot == WideText::npos) return WideText();
    return WideText(path.substr(dot + 1));
}

}  // namespace WoxLib
