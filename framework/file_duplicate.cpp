// File__Duplicate and DuplicateSink: applying duplicate requests and writing copies.
#include "framework/file_duplicate.h"

#include "util/platform/file_system.h"

#include <cstring>
#include <string_view>
#include <system_error>

#include "engine/file_config.h"
#include "util/file_path.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

constexpr std::u16string_view kMemoryPrefix = u"memory://";
constexpr std::u16string_view kFileUrlPrefix = u"file://";
constexpr std::u16string_view kFilePrefix = u"file:";

bool StartsWith(const WideText& text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A name of the form scheme://...: an address on a network, not a local file.
bool LooksLikeUrl(const WideText& name) {
    if (name.empty() || !IsAsciiLetter(name[0])) return false;
    for (size_t i = 1; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c == u':') return name.compare(i, 3, u"://") == 0;
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'+' && c != u'.' && c != u'-') return false;
    }
    return false;
}

// Copies go only into plain files: one that is there already, or one the open creates.
// A device, a pipe or a socket behind the name (a symbolic link followed) is refused, so
// a copy can never be written onto a disk or into another program's input.
bool NamesPlainFileOrNothing(const WideText& path) {
    if (path.find(u'\0') != WideText::npos) return false;
    const std::string local = path.EncodeLocal();
    return WoxLib::Platform::GetPathKind(local) == WoxLib::Platform::PathKind::Missing ||
           WoxLib::Platform::IsRegularFilePath(local);
}

}  // namespace

bool DuplicateFilePath(const WideText& target, WideText& path) {
    if (StartsWith(target, kFileUrlPrefix)) {
        path = target.substr(kFileUrlPrefix.size());
        return true;
    }
    if (StartsWith(target, kFilePrefix)) {
        path = target.substr(kFilePrefix.size());
        return true;
    }
    return false;
}

WideText DuplicateFileProblem(const WideText& path) {
    if (path.empty() || path.back() == u'/') return WideText(u"no file is named");
    if (path.find(u'\0') != WideText::npos || LooksLikeUrl(path)) return WideText(u"not the name of a local file");
    WideText folder = WoxLib::FilePathText::GetFolderOf(path);
    if (folder.empty()) folder = path.front() == u'/' ? WideText(u"/") : WideText(u".");
    if (WoxLib::Platform::GetPathKind(folder.EncodeLocal()) != WoxLib::Platform::PathKind::Folder)
        return WideText(u"the folder does not exist");
    if (!NamesPlainFileOrNothing(path)) return WideText(u"not a plain file");
    return WideText();
}

// ---- DuplicateSink ----

void DuplicateSink::ParseTarget(const WideText& target) {
    if (StartsWith(target, kMemoryPrefix)) {
        const size_t colon = target.find(u':', kMemoryPrefix.size());
        if (colon != WideText::npos) {
            const WideText addressText = target.substr(kMemoryPrefix.size(), colon - kMemoryPrefix.size());
            const WideText sizeText = target.substr(colon + 1);
            const uint64_t address = addressText.ParseUInt64();
            const uint64_t size = sizeText.ParseUInt64();
            // Writing through a null or wrapping area would corrupt memory that is not
            // the program's buffer; such a target sets nothing up.
            if (address == 0 || size == 0 || address > ~static_cast<uint64_t>(0) - size) return;
            Mode = kModeMemory;
            MemoryAddress = address;
            MemorySize = size;
            WriteOffset = 0;
            return;
        }
    }
    WideText path;
    if (DuplicateFilePath(target, path)) {
        // A file opened for an earlier target must not receive the bytes meant for this one.
        if (File != nullptr) {
            File->Close();
            File.reset();
        }
        Mode = kModeFile;
        FilePath = std::move(path);
        FileFailed = false;
    }
}

void DuplicateSink::WriteBytes(const uint8_t* bytes, uint64_t count) {
    if (bytes == nullptr || count == 0) return;
    if (Mode == kModeMemory) {
        if (MemoryAddress == 0) return;
        // What does not fit behind the offset starts the area again; more than the
        // whole area is dropped (the area then counts as emptied).
        if (count > MemorySize || WriteOffset > MemorySize - count) WriteOffset = 0;
        if (count > MemorySize) return;
        uint8_t* area = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(MemoryAddress));
        std::memcpy(area + WriteOffset, bytes, static_cast<size_t>(count));
        WriteOffset += count;
        return;
    }
    if (Mode != kModeFile || FileFailed) return;
    if (File == nullptr) {
        // Only a path of a plain file: not an address, not a folder, not a device, pipe
        // or socket (and what cannot be positioned is refused after the open as well).
        if (FilePath.empty() || LooksLikeUrl(FilePath) || !NamesPlainFileOrNothing(FilePath)) {
            FileFailed = true;
            return;
        }
        auto file = std::make_unique<WoxLib::DiskFile>();
        if (!file->OpenPath(FilePath, WoxLib::DiskFileMode::Append) ||
            file->TellPosition() == WoxLib::DiskFile::kUnknown) {
            FileFailed = true;
            return;
        }
        File = std::move(file);
    }
    // DiskFile writes a size_t count; split a count that does not fit.
    while (count != 0) {
        const uint64_t limit = static_cast<uint64_t>(static_cast<size_t>(-1));
        const size_t piece = static_cast<size_t>(count < limit ? count : limit);
        if (File->WriteBytes(bytes, piece) != piece) return;  // the rest is dropped
        bytes += piece;
        count -= piece;
    }
}

void DuplicateSink::Destruct() {
    if (File != nullptr) {
        File->Close();
        File.reset();
    }
    FilePath.clear();
}

// ---- File__Duplicate ----

bool DuplicateRequestItem::StartsWith(std::u16string_view prefix) const {
    return std::u16string_view(Text).substr(0, prefix.size()) == prefix;
}

bool DuplicateRequestItem::IsTarget() const { return StartsWith(u"file:") || StartsWith(u"memory:"); }

std::vector<DuplicateRequestItem> SplitDuplicateRequest(const WideText& request) {
    std::vector<DuplicateRequestItem> out;
    for (const WideText& original : WoxLib::WideTextList(request)) {
        DuplicateRequestItem item{original, false};
        if (!item.Text.empty() && item.Text.front() == u'-') {
            item.Text.erase(0, 1);
            item.Removal = true;
        }
        out.push_back(std::move(item));
    }
    return out;
}

bool File__Duplicate::ApplyDuplicateRequests() {
    if (PerFileConfig != nullptr) {
        for (;;) {
            uint64_t count;
            {
                WoxLib::SectionLockScope scope(PerFileConfig->Lock);
                count = PerFileConfig->DuplicateRequests.size();
            }
            if (NextDuplicateRequest >= count) break;
            const WideText request = PerFileConfig->GetDuplicateRequest(NextDuplicateRequest);
            ++NextDuplicateRequest;
            if (HandleDuplicateRequest(request)) DuplicateRequestApplied = true;
        }
    }
    const bool applied = DuplicateRequestApplied;
    DuplicateRequestApplied = false;
    return applied;
}

}  // namespace LumoraLib
