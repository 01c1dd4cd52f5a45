// File_SequenceInfo: an XML sidecar (root SEQUENCEINFO) beside an image sequence split over
// numbered sub-folders: <folder>/<name>_0000/<name>_000000.dpx, <folder>/<name>_0001/....
// The frames are found by probing the file system with that pattern, never from the XML.
#include "parsers/packages/file_package_xml.h"

#include "util/disk_file.h"
#include "util/file_path.h"
#include "util/folder_listing.h"
#include "util/platform/file_system.h"

namespace LumoraLib {

using tinyxml2::XMLElement;
using WoxLib::WideText;

namespace {

constexpr uint64_t kNumberLimit = 1000000000;

bool IsFolder(const WideText& path) {
    return WoxLib::Platform::GetPathKind(path.EncodeLocal()) == WoxLib::Platform::PathKind::Folder;
}

bool IsFile(const WideText& path) {
    if (path.find_first_of(u"*?") != WideText::npos) return false;
    const WoxLib::Platform::PathKind kind = WoxLib::Platform::GetPathKind(path.EncodeLocal());
    return kind != WoxLib::Platform::PathKind::Folder && kind != WoxLib::Platform::PathKind::Missing;
}

WideText Padded(uint64_t value, size_t digits) {
    WideText text = WoxLib::FormatUInt64(value);
    if (text.size() < digits) text.insert(0, digits - text.size(), u'0');
    return text;
}

}  // namespace

bool File_SequenceInfo::CheckLeadingSignature() {
    const Load load = LoadDocument(0, 1048576, false);
    if (load != Load::Loaded) return false;
    if (Document.FirstChildElement("SEQUENCEINFO") == nullptr) {
        Reject();
        return false;
    }
    AcceptPackage("SequenceInfo");
    ReferencedFile record;
    record.Kind = Stream_Video;
    // The frame names are built from this file's own path.
    record.NamesFromOwnerPath = true;
    CollectFrames(record);
    if (!record.FileNames.empty()) ReferencedFiles->Append(record);
    return true;
}

void File_SequenceInfo::CollectFrames(ReferencedFile& record) {
    const WideText folder = WoxLib::FilePathText::GetFolderOf(InputFileName);
    const size_t slash = folder.rfind(u'/');
    if (slash == WideText::npos) return;
    const WideText leaf = folder.substr(slash);  // "/" and the sequence's folder name
    const WideText base = folder + leaf + u"_";

    size_t digits = 0;
    for (size_t n = 1; n <= 8 && digits == 0; ++n) {
        if (IsFolder(base + WideText(n, u'0'))) digits = n;
    }
    if (digits == 0) return;

    WideText previous;  // the extension of the frames of the folders before
    for (uint64_t j = 0; j < kNumberLimit; ++j) {
        const WideText sub = base + Padded(j, digits);
        if (!IsFolder(sub)) break;
        WideText stem = sub + leaf + u"_";
        WideText extension;
        size_t width = 0;
        for (size_t w = 1; w <= 9; ++w) {
            const WoxLib::WideTextList found = WoxLib::ListFolderFiles(stem + WideText(w, u'0') + u".*", 0);
            if (found.size() > 1) break;
            if (found.size() == 1) {
                extension = WoxLib::FilePathText::GetExtensionOf(found.front());
                width = w;
                break;
            }
        }
        const auto frame = [&](uint64_t k, size_t w) { return stem + Padded(k, w) + u"." + extension; };
        uint64_t first = 0;
        if (width == 0 || width >= 9) {
            // The numbering does not start at zero here: it goes on from the frames so far,
            // with the extension of the frames before, else the one its first frame has.
            first = record.FileNames.size();
            width = 0;
            for (size_t w = WoxLib::FormatUInt64(first).size(); w < 9 && width == 0; ++w) {
                if (!previous.empty() && IsFile(stem + Padded(first, w) + u"." + previous)) {
                    extension = previous;
                    width = w;
                    break;
                }
                const WoxLib::WideTextList found = WoxLib::ListFolderFiles(stem + Padded(first, w) + u".*", 0);
                if (found.size() == 1) {
                    extension = WoxLib::FilePathText::GetExtensionOf(found.front());
                    width = w;
                }
            }
            if (width == 0) continue;
        }
        previous = extension;
        for (uint64_t k = first; k < kNumberLimit; ++k) {
            const WideText name = frame(k, width);
            if (!IsFile(name)) break;
            record.FileNames.push_back(name);
        }
    }
}

File__Analyze* CreateFileSequenceInfo() { return new File_SequenceInfo(); }

}  // namespace LumoraLib
