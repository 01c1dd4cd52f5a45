// DiskFile: a file on the file system, with a cached position and size and its
// time stamps as texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/platform/file_system.h"
#include "util/wide_text.h"

namespace WoxLib {

enum class DiskFileMode : uint8_t {
    Read = 0,       // the file must exist
    Write = 1,      // created when missing; an existing file keeps its content
    ReadWrite = 2,  // as Write, and readable
    Append = 3,     // as Write, positioned at the end after opening
};

// Every operation answers failure by its return value: false, 0, an all-ones
// 64-bit value or an empty text. A file that failed to open stays closed and
// answers every later call as a closed file does.
class DiskFile {
public:
    static constexpr uint64_t kUnknown = static_cast<uint64_t>(-1);

    DiskFile() = default;
    ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;
    DiskFile(DiskFile&& other) noexcept;
    DiskFile& operator=(DiskFile&& other) noexcept;

    // A file opened for reading (closed when the open failed).
    static DiskFile ConstructOpenRead(const WideText& path);

    // Closes any open file, then opens the path in the given mode. A failure
    // that may pass (the file is busy, too many files are open) is tried once
    // more after a second; a missing or forbidden file fails at once.
    bool OpenPath(const WideText& path, DiskFileMode mode);
    // Closes the file; position and size become unknown and the name is emptied.
    void Close();
    bool IsOpen() const { return handle_ != Platform::kInvalidFileHandle; }
    // The path given to the last open.
    const WideText& GetName() const { return name_; }
    // The system's handle of the open file (the invalid handle when closed), for a view of it;
    // the cached position knows nothing of what is done through it.
    Platform::FileHandle GetHandle() const { return handle_; }

    // Both return the count transferred, 0 when closed or on failure. The
    // cached position, when known, grows by that count; a failure makes it unknown.
    size_t ReadBytes(void* bytes, size_t count);
    size_t WriteBytes(const void* bytes, size_t count);

    // origin: 0 begin, 1 current, 2 end. False when closed or when the move fails.
    bool SeekTo(int64_t offset, int origin = 0);
    // kUnknown when closed or when the position cannot be read.
    uint64_t TellPosition();
    // kUnknown when closed or when the size cannot be read.
    uint64_t QuerySize();

    // "UTC YYYY-MM-DD HH:MM:SS.mmm"; empty when closed, when the file system
    // keeps no such time, or for a time before 1970.
    WideText GetCreationTimeUtc();
    WideText GetLastWriteTimeUtc();
    // The same instant in local time, "YYYY-MM-DD HH:MM:SS.mmm".
    WideText GetCreationTimeLocal();
    WideText GetLastWriteTimeLocal();

    // True when the path names something that is not a folder. A name holding
    // "?" is a wildcard pattern, never a file.
    static bool IsExistingFile(const WideText& path);
    // The size of the file at the path: 0 when it cannot be opened, kUnknown
    // when its size cannot be read.
    static uint64_t GetSizeOfPath(const WideText& path);

private:
    WideText FormatTime(bool creation, bool local);

    WideText name_;
    uint64_t position_ = kUnknown;
    uint64_t size_ = kUnknown;
    Platform::FileHandle handle_ = Platform::kInvalidFileHandle;
};

}  // namespace WoxLib
