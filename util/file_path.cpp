#include "util/file_path.h"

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
    if (dot == WideText::npos || dot < LastPartStart(path)) return WideText::npos;
    return dot;
}

}  // namespace

WideText FilePathText::GetFolderOf(const WideText& path) {
    size_t slash = path.rfind(u'/');
    if (slash == WideText::npos) return WideText();
    return WideText(path.substr(0, slash));
}

WideText FilePathText::GetStemOf(const WideText& path) {
    size_t start = LastPartStart(path);
    size_t dot = ExtensionDot(path);
    size_t end = dot == WideText::npos ? path.size() : dot;
    return WideText(path.substr(start, end - start));
}

WideText FilePathText::GetExtensionOf(const WideText& path) {
    size_t dot = ExtensionDot(path);
    if (dot == WideText::npos) return WideText();
    return WideText(path.substr(dot + 1));
}

}  // namespace WoxLib
