// ReferencedFileSet: opening, merging and sizing the files an owner references.
#include "parsers/packages/referenced_file_set.h"

#include "engine/file_config.h"
#include "engine/lumora_internal.h"
#include "framework/file_analyze.h"
#include "util/platform/file_system.h"

namespace LumoraLib {

using WoxLib::WideText;

ReferencedFile::ReferencedFile() = default;
ReferencedFile::~ReferencedFile() = default;
ReferencedFile::ReferencedFile(ReferencedFile&&) noexcept = default;
ReferencedFile& ReferencedFile::operator=(ReferencedFile&&) noexcept = default;

ReferencedFileSet::ReferencedFileSet(File__Analyze* owner, FileConfig* ownerConfig, uint64_t ownerFileSize)
    : Owner(owner), OwnerConfig(ownerConfig), TotalSize(ownerFileSize), OwnerSize(ownerFileSize) {}

ReferencedFileSet::~ReferencedFileSet() = default;

void ReferencedFileSet::Append(ReferencedFile& file) {
    ReferencedFile copy;
    copy.FileNames = file.FileNames;
    copy.Kind = file.Kind;
    copy.StreamPos = file.StreamPos;
    copy.StreamId = file.StreamId;
    copy.FrameRate = file.FrameRate;
    Files.push_back(std::move(copy));
}

WideText ReferencedFileSet::ResolveName(const WideText& ownerFileName, const WideText& written) {
    // Mac and Windows writers separate folders with "\" or ":"-free relative paths.
    WideText name = written;
    for (char16_t& c : name)
        if (c == u'\\') c = u'/';
    if (name.empty() || name[0] == u'/' || (name.size() >= 2 && name[1] == u':') ||
        name.find(u"://") != WideText::npos) {
        return WideText();
    }
    // Every step must be a plain name: no ".", no "..", no empty step.
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find(u'/', start);
        const WideText step = name.substr(start, slash == WideText::npos ? WideText::npos : slash - start);
        if (step.empty() || step == u"." || step == u"..") return WideText();
        if (slash == WideText::npos) break;
        start = slash + 1;
    }
    const size_t last = ownerFileName.rfind(u'/');
    WideText path = last == WideText::npos ? WideText() : ownerFileName.substr(0, last + 1);
    path += name;
    return path;
}

void ReferencedFileSet::ParseRemainingFiles() {
    if (!Started) {
        NextIndex = 0;
        Started = true;
    }
    while (NextIndex < Files.size()) {
        ParseCurrentFile();
        ++NextIndex;
    }
    if (Owner != nullptr && TotalSize != OwnerSize) {
        WideText v;
        Owner->FillFieldByName(Stream_General, 0, "FileSize", v.AssignUInt64(TotalSize), true);
        Owner->FillFieldByName(Stream_General, 0, "StreamSize", v.AssignUInt64(OwnerSize), true);
    }
}

void ReferencedFileSet::ParseCurrentFile() {
    ReferencedFile& r = Files[NextIndex];
    if (Owner == nullptr || r.FileNames.empty()) return;
    const WideText written = r.FileNames.front();
    Owner->FillFieldByName(r.Kind, r.StreamPos, "Source", written);

    const bool ownerIsReferenced = OwnerConfig != nullptr && OwnerConfig->GetIsReferenced();
    const bool keepInfo = OwnerConfig != nullptr && OwnerConfig->GetKeepInfo();
    const WideText& ownerName = Owner->InputFileName;
    // Tried as written beside the owner, then by its last part alone beside the owner.
    WideText found;
    const char* verdict = "Missing";
    const size_t last = [&] {
        size_t p = WideText::npos;
        for (size_t i = 0; i < written.size(); ++i)
            if (written[i] == u'/' || written[i] == u'\\') p = i;
        return p;
    }();
    for (int attempt = 0; attempt < 2 && found.empty(); ++attempt) {
        if (attempt == 1 && last == WideText::npos) break;
        const WideText candidate =
            ResolveName(ownerName, attempt == 0 ? written : WideText(written.substr(last + 1)));
        if (candidate.empty()) continue;
        if (candidate == ownerName) {
            verdict = "Circular";
            break;
        }
        if (WoxLib::Platform::IsRegularFilePath(candidate.EncodeLocal())) found = candidate;
    }
    // A referenced file opens none of its own references: no chain, no loop.
    if (ownerIsReferenced) found.clear();

    bool opened = false;
    if (!found.empty()) {
        r.FileNames.assign(1, found);
        r.Instance = std::make_unique<Lumora_Internal>();
        Lumora_Internal& nested = *r.Instance;
        nested.SetOption(u"File_IsReferenced", u"1");
        nested.SetOption(u"File_KeepInfo", u"1");
        if (OwnerConfig != nullptr) {
            nested.SetOption(u"File_DvDif_DisableAudioIfIsInContainer",
                             OwnerConfig->GetDvDifDisableAudioIfIsInContainer() ? u"1" : u"0");
            // The owner's receiver, handed on between our own objects (no address text).
            if (OwnerConfig->GetEventCallback() != nullptr)
                nested.Config.SetEventCallback(OwnerConfig->GetEventCallback(), OwnerConfig->GetEventUserHandle());
        }
        opened = nested.OpenByName(found) != 0;
        if (opened) {
            TotalSize += nested.GetFieldByName(Stream_General, 0, u"FileSize").ParseUInt64();
            if (nested.Parser && r.Kind != Stream_None && r.StreamPos != ~static_cast<uint64_t>(0)) {
                Owner->MergeStream(nested.Parser.get(), r.Kind, 0, r.StreamPos, true);
                if (!r.StreamId.empty()) Owner->FillFieldByName(r.Kind, r.StreamPos, "ID", r.StreamId, true);
            }
        }
    }
    if (!opened) {
        Owner->FillFieldByName(r.Kind, r.StreamPos, "Source_Info", WideText::FromUtf8(verdict));
        r.FileNames.clear();
    }
    if (!keepInfo) {
        r.Kind = Stream_None;
        r.StreamPos = ~static_cast<uint64_t>(0);
        r.Instance.reset();
    }
}

}  // namespace LumoraLib
