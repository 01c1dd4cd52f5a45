#include "util/disk_file.h"

#include <string>
#include <utility>

namespace WoxLib {

namespace {

constexpr uint32_t kRetryDelayMs = 1000;
constexpr int64_t kSeconds1601To1970 = 11644473600;

// The file-system form of a path. A text with a zero unit inside names no
// file: cut at the zero it would silently stand for a shorter path.
bool EncodePath(const WideText& path, std::string& bytes) {
    if (path.find(u'\0') != WideText::npos) return false;
    bytes = path.EncodeLocal();
    return true;
}

}  // namespace

DiskFile::~DiskFile() { Close(); }

DiskFile::DiskFile(DiskFile&& other) noexcept
    : name_(std::move(other.name_)),
      position_(other.position_),
      size_(other.size_),
      handle_(other.handle_) {
    other.handle_ = Platform::kInvalidFileHandle;
    other.position_ = kUnknown;
    other.size_ = kUnknown;
    other.name_.clear();
}

DiskFile& DiskFile::operator=(DiskFile&& other) noexcept {
    if (this != &other) {
        Close();
        name_ = std::move(other.name_);
        position_ = other.position_;
        size_ = other.size_;
        handle_ = other.handle_;
        other.handle_ = Platform::kInvalidFileHandle;
        other.position_ = kUnknown;
        other.size_ = kUnknown;
        other.name_.clear();
    }
    return *this;
}

DiskFile DiskFile::ConstructOpenRead(const WideText& path) {
    DiskFile file;
    file.OpenPath(path, DiskFileMode::Read);
    return file;
}

bool DiskFile::OpenPath(const WideText& path, DiskFileMode mode) {
    Close();
    name_ = path;

    Platform::FileAccess access;
    switch (mode) {
    case DiskFileMode::Read: access = Platform::FileAccess::Read; break;
    case DiskFileMode::Write:
    case DiskFileMode::Append: access = Platform::FileAccess::Write; break;
    case DiskFileMode::ReadWrite: access = Platform::FileAccess::ReadWrite; break;
    default: return false;
    }

    std::string bytes;
    if (!EncodePath(path, bytes)) return false;
    Platform::FileOpenError error = Platform::FileOpenError::None;
    handle_ = Platform::OpenFile(bytes, access, &error);
    if (handle_ == Platform::kInvalidFileHandle && error == Platform::FileOpenError::Transient) {
        Platform::SleepMilliseconds(kRetryDelayMs);
        handle_ = Platform::OpenFile(bytes, access, &error);
    }
    if (handle_ == Platform::kInvalidFileHandle) return false;

    if (mode == DiskFileMode::Append) {
        Platform::SeekFile(handle_, 0, 2);  // a failed move leaves the file usable
        position_ = kUnknown;
    }
    return true;
}

void DiskFile::Close() {
    if (handle_ != Platform::kInvalidFileHandle) {
        Platform::CloseFile(handle_);
        handle_ = Platform::kInvalidFileHandle;
    }
    position_ = kUnknown;
    size_ = kUnknown;
    name_.clear();
}

size_t DiskFile::ReadBytes(void* bytes, size_t count) {
    if (!IsOpen()) return 0;
    int64_t got = Platform::ReadFile(handle_, bytes, count);
    if (got < 0) {
        position_ = kUnknown;
        return 0;
    }
    if (position_ != kUnknown) position_ += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
}

size_t DiskFile::WriteBytes(const void* bytes, size_t count) {
    if (!IsOpen()) return 0;
    int64_t put = Platform::WriteFile(handle_, bytes, count);
    if (put < 0) {
        position_ = kUnknown;
        return 0;
    }
    // A short count means the write stopped on an error; the part that went
    // through is reported, and the position is asked again next time.
    if (static_cast<size_t>(put) < count) {
        position_ = kUnknown;
    } else if (position_ != kUnknown) {
        position_ += static_cast<uint64_t>(put);
    }
    return static_cast<size_t>(put);
}

bool DiskFile::SeekTo(int64_t offset, int origin) {
    if (!IsOpen()) return false;
    position_ = kUnknown;
    return Platform::SeekFile(handle_, offset, origin) >= 0;
}

uint64_t DiskFile::TellPosition() {
    if (!IsOpen()) return kUnknown;
    if (position_ == kUnknown) {
        int64_t at = Platform::SeekFile(handle_, 0, 1);
        if (at < 0) return kUnknown;
        position_ = static_cast<uint64_t>(at);
    }
    return position_;
}

uint64_t DiskFile::QuerySize() {
    if (!IsOpen()) return kUnknown;
    int64_t size = Platform::GetFileSize(handle_);
    if (size < 0) return kUnknown;
    size_ = static_cast<uint64_t>(size);
    return size_;
}

WideText DiskFile::FormatTime(bool creation, bool local) {
    WideText text;
    if (!IsOpen()) return text;
    Platform::FileTime time;
    bool known = creation ? Platform::GetFileBirthTime(handle_, time)
                          : Platform::GetFileModifiedTime(handle_, time);
    if (!known) return text;

    int64_t seconds = time.seconds;
    if (local) {
        // The offset in force at the file's own time, so that a summer date
        // read in winter still shows the clock time it was written at.
        int64_t offset = 0;
        if (Platform::GetLocalOffsetSeconds(seconds, offset)) seconds += offset;
    }
    // Before 1601 there is no count to format; times before 1970 are left to
    // the date text, which shows them as empty.
    if (seconds < -kSeconds1601To1970) return text;
    uint64_t ms = static_cast<uint64_t>(seconds + kSeconds1601To1970) * 1000u +
                  time.nanoseconds / 1000000u;
    text.AssignDateMs1601(ms);
    if (local) {
        size_t at = text.find(u"UTC ");
        if (at != WideText::npos) text.erase(at, 4);
    }
    return text;
}

WideText DiskFile::GetCreationTimeUtc() { return FormatTime(true, false); }
WideText DiskFile::GetLastWriteTimeUtc() { return FormatTime(false, false); }
WideText DiskFile::GetCreationTimeLocal() { return FormatTime(true, true); }
WideText DiskFile::GetLastWriteTimeLocal() { return FormatTime(false, true); }

bool DiskFile::IsExistingFile(const WideText& path) {
    std::string bytes;
    if (path.find(u'?') != WideText::npos || !EncodePath(path, bytes)) return false;
    return Platform::GetPathKind(bytes) == Platform::PathKind::Other;
}

uint64_t DiskFile::GetSizeOfPath(const WideText& path) {
    DiskFile file;
    if (!file.OpenPath(path, DiskFileMode::Read)) return 0;
    return file.QuerySize();
}

}  // namespace WoxLib
