// FilePathText: a path text split into folder, stem and extension. The only
// separator is "/".
#pragma once

#include <utility>

#include "util/wide_text.h"

namespace WoxLib {

class FilePathText : public WideText {
public:
    using WideText::WideText;
    FilePathText() = default;
    FilePathText(const WideText& s) : WideText(s) {}
    FilePathText(WideText&& s) : WideText(std::move(s)) {}

    // The text before the last "/"; empty when there is none ("/a.dv" gives "").
    WideText GetFolder() const { return GetFolderOf(*this); }
    // The last part without its extension: "x.tar.gz" gives "x.tar".
    WideText GetStem() const { return GetStemOf(*this); }
    // The text after the last "." of the last part; empty when it has no dot.
    WideText GetExtension() const { return GetExtensionOf(*this); }

    static WideText GetFolderOf(const WideText& path);
    static WideText GetStemOf(const WideText& path);
    static WideText GetExtensionOf(const WideText& path);
    // A relative path as an absolute one: the current folder before it, "." and empty
    // steps dropped, a folder part with ".." resolved by the file system (links and all, as
    // an open would). An absolute path, an empty one or a URL is returned as it is.
    static WideText MakeAbsolute(const WideText& path);
};

}  // namespace WoxLib
