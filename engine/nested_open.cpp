// NestedOpen: the one road from a file to the files it references.
#include "engine/nested_open.h"

#include <algorithm>

#include "engine/file_config.h"
#include "engine/lumora_internal.h"
#include "util/disk_file.h"
#include "util/platform/file_system.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

WideText FromLocal(const std::string& path) {
    WideText text;
    text.AssignLocalCounted(path.data(), path.size());
    return text;
}

// Strictly inside: the folder itself fails. The slash test after the prefix keeps siblings out:
// for "/pkg", "/pkg/a" passes because index 4 is a slash, while "/pkg2/a" has a '2' there. An
// empty folder, as left by a path that could not be resolved, contains nothing. "/" needs its own
// test because it already ends in the separator.
bool IsInside(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    if (folder == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

const char* NestedOpenVerdict(NestedOpenResult result) {
    switch (result) {
        case NestedOpenResult::Refused:
            return "Refused";
        case NestedOpenResult::Circular:
            return "Circular";
        case NestedOpenResult::OverLimit:
            return "Not opened (too many files)";
        default:
            return "Missing";
    }
}

std::string NestedOpen::Canonical(const WideText& path) {
    const std::string local = path.EncodeLocal();
    std::string resolved = WoxLib::Platform::ResolvePath(local);
    return resolved.empty() ? local : resolved;
}

NestedOpen::NestedOpen(FileConfig* ownerConfig, const WideText& ownerName) : ownerConfig_(ownerConfig) {
    if (ownerConfig_ != nullptr) {
        WoxLib::SectionLockScope lock(ownerConfig_->Lock);
        chain_ = ownerConfig_->ReferenceChain;
        // Created on first use and stored back in the owner's configuration, so that later
        // NestedOpen objects of the same owner count against the same reach.
        if (ownerConfig_->Reach == nullptr) ownerConfig_->Reach = std::make_shared<ReferenceReach>();
        reach_ = ownerConfig_->Reach;
    } else {
        reach_ = std::make_shared<ReferenceReach>();
    }
    // The owner joins this object's copy only; its configuration keeps the chain of the files
    // above it. An unnamed owner adds an empty string, which still counts as a level but equals no
    // real path.
    chain_.push_back(ownerName.empty() ? std::string() : Canonical(ownerName));
    // The folder the owner's names are read beside (the one it was named in, even when the
    // owner itself is a link), as the file system has it.
    const size_t slash = ownerName.rfind(u'/');
    // A name without a slash leaves ownerFolder_ empty, and Check then refuses any existing file
    // unless it is given a folder. For "/a.mxf" the slash is at 0 and the substring would be
    // empty, hence the explicit "/".
    if (slash != WideText::npos) {
        const WideText folder = slash == 0 ? WideText(u"/") : WideText(ownerName.substr(0, slash));
        ownerFolder_ = WoxLib::Platform::ResolvePath(folder.EncodeLocal());
    }
}

void NestedOpen::Hand(Lumora_Internal& nested) {
    WoxLib::SectionLockScope lock(nested.Config.Lock);
    nested.Config.ReferenceChain = chain_;
    nested.Config.Reach = reach_;
}

bool NestedOpen::Enter(Lumora_Internal& nested) {
    // The chain includes the owner, so a file named by the user has size 1 and may go on. Sizes 1
    // to 4 pass; the file four levels down has size 5 and starts nothing more.
    if (chain_.size() > kMaxReferenceDepth) return false;
    Hand(nested);
    return true;
}

NestedOpenResult NestedOpen::Check(const std::vector<WideText>& names, const WideText& folder) {
    RealNames.clear();
    if (names.empty()) return NestedOpenResult::Missing;
    // The package's folder as the file system has it, links followed.
    std::string root;
    if (!folder.empty()) {
        root = WoxLib::Platform::ResolvePath(folder.EncodeLocal());
    } else {
        root = ownerFolder_;
    }
    // Only noted here, so that a later name can still turn the result into Refused: a missing file
    // followed by one outside the folder gives Refused, not Missing.
    bool missing = false;
    for (const WideText& name : names) {
        const std::string local = name.EncodeLocal();
        // C file functions stop at a NUL, so a name holding one could be checked as a different,
        // shorter path.
        if (name.empty() || name.find(u'\0') != WideText::npos) return NestedOpenResult::Missing;
        const WoxLib::Platform::EntryType type = WoxLib::Platform::GetEntryInfo(local).type;
        // A link that leads nowhere is as missing as no file.
        const std::string real = type == WoxLib::Platform::EntryType::Missing ? std::string()
                                                                               : WoxLib::Platform::ResolvePath(local);
        if (real.empty()) {
            missing = true;
            continue;
        }
        // The resolved path is compared, not the name as given, so a link inside the folder that
        // points out of it is refused.
        if (type != WoxLib::Platform::EntryType::Regular || !IsInside(real, root)) return NestedOpenResult::Refused;
        RealNames.push_back(FromLocal(real));
    }
    if (missing) {
        RealNames.clear();
        return NestedOpenResult::Missing;
    }
    const std::string first = RealNames.front().EncodeLocal();
    // Both sides are real paths, so another spelling of a file in the chain, or a link to it,
    // still matches. Too deep a chain gives the same result as a loop.
    if (std::find(chain_.begin(), chain_.end(), first) != chain_.end() || chain_.size() > kMaxReferenceDepth) {
        RealNames.clear();
        return NestedOpenResult::Circular;
    }
    return NestedOpenResult::Opened;
}

bool NestedOpen::TakeFromReach(const std::string& file) {
    // Looked up before the limit is tested: once 1024 files are in the set, a known one is still
    // granted and only a new one is turned down.
    if (reach_->FilesTried.count(file) != 0) return true;
    if (reach_->FilesTried.size() >= ReferenceReach::kMaxFiles) return false;
    reach_->FilesTried.insert(file);
    return true;
}

bool NestedOpen::TakeDvAnalysis(const std::string& file) {
    return reach_->DvAnalysed.insert(file).second;
}

NestedOpenResult NestedOpen::Open(Lumora_Internal& nested) {
    Covered.clear();
    if (RealNames.empty()) return NestedOpenResult::Missing;
    // Must come before OpenByName: the parsing happens in that call, and references met there are
    // checked against the chain and reach handed over here.
    Hand(nested);
    // Read in a scope of its own, so that the configuration lock is released before OpenByName
    // runs.
    bool csv;
    {
        WoxLib::SectionLockScope lock(nested.Config.Lock);
        csv = nested.Config.FileNameFormat == u"CSV";
    }
    WideText text;
    if (csv) {
        WoxLib::WideTextList list;
        list.ChangeSeparator(WideText(u","));
        for (const WideText& name : RealNames) list.push_back(name);
        text = list.JoinText();
    } else {
        text = RealNames.front();
    }
    if (nested.OpenByName(text) == 0) return NestedOpenResult::NotRecognised;
    for (const WideText& name : RealNames) {
        const uint64_t size = WoxLib::DiskFile::GetSizeOfPath(name);
        // A file whose size cannot be read is left out of Covered instead of being entered with a
        // false size.
        if (size != WoxLib::DiskFile::kUnknown) Covered[name.EncodeLocal()] = size;
    }
    WoxLib::SectionLockScope lock(nested.Config.Lock);
    // Adds what the nested analysis covered itself; insert keeps an existing entry, so the sizes
    // just measured win for the same path.
    Covered.insert(nested.Config.CoveredFiles.begin(), nested.Config.CoveredFiles.end());
    return NestedOpenResult::Opened;
}

NestedOpenResult NestedOpen::OpenFile(Lumora_Internal& nested, const WideText& name, const WideText& folder) {
    const NestedOpenResult checked = Check({name}, folder);
    if (checked != NestedOpenResult::Opened) return checked;
    // Counted after Check, so a missing or refused name uses up nothing here, and by real path, so
    // two names of one file count once.
    if (!TakeFromReach(RealNames.front().EncodeLocal())) return NestedOpenResult::OverLimit;
    return Open(nested);
}

}  // namespace LumoraLib
