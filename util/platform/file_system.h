// File-system services of the operating system: file handles, path queries,
// folder enumeration and the local-time offset. Paths are the bytes the file
// system stores (see EncodeLocalText); a path holding a zero byte names no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace WoxLib::Platform {

using FileHandle = int;
inline constexpr FileHandle kInvalidFileHandle = -1;

enum class FileAccess {
    Read,       // the file must exist
    Write,      // created when missing, never truncated
    ReadWrite,  // created when missing, never truncated
};

// Why an open failed. Only Transient failures are worth trying again.
enum class FileOpenError {
    None,
    NotFound,
    Denied,
    IsFolder,
    Transient,
    Other,
};

// Opens a file. A folder is refused (IsFolder). Special files such as pipes are
// opened without blocking, so neither the open nor a later read can hang.
FileHandle OpenFile(const std::string& path, FileAccess access, FileOpenError* error);
void CloseFile(FileHandle handle);
// As CloseFile, answering false when the system reports a failure (data may be lost).
bool CloseFileChecked(FileHandle handle);

// Both return the count transferred (short only at the end of the data or on a
// failure after some bytes went through), or -1 when nothing could be moved
// because of an error.
int64_t ReadFile(FileHandle handle, void* bytes, size_t count);
int64_t WriteFile(FileHandle handle, const void* bytes, size_t count);

// origin: 0 begin, 1 current, 2 end. Returns the new position or -1.
int64_t SeekFile(FileHandle handle, int64_t offset, int origin);
// Returns -1 on failure.
int64_t GetFileSize(FileHandle handle);

// A time stamp in seconds and nanoseconds since 1970-01-01 UTC.
struct FileTime {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};
// Birth (creation) time: false when the file system does not record one.
bool GetFileBirthTime(FileHandle handle, FileTime& out);
bool GetFileModifiedTime(FileHandle handle, FileTime& out);

// Offset of local time from UTC, in seconds, in force at the given instant.
// False when the C runtime cannot convert that instant.
bool GetLocalOffsetSeconds(int64_t seconds_since_1970, int64_t& offset);

enum class PathKind {
    Missing,  // nothing there, or its attributes cannot be read
    Folder,
    Other,    // a file of any type
};
// Follows symbolic links.
PathKind GetPathKind(const std::string& path);

// True only for a regular file (links followed): never a FIFO, socket or device, whose mere
// opening can block or act on hardware (a tape device rewinds).
bool IsRegularFilePath(const std::string& path);

// Identity of a folder on its device, used to notice a folder met twice.
struct FolderIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};
// Follows symbolic links. False unless the path is a folder.
bool GetFolderIdentity(const std::string& path, FolderIdentity& out);

// The names in a folder other than "." and "..", sorted bytewise. False when the
// folder cannot be opened.
bool ListFolderNames(const std::string& path, std::vector<std::string>& names);

// What a path is, links followed, and where it lives: enough to tell a regular
// file from a device or pipe, and to notice that two paths name one file.
enum class EntryType {
    Missing,  // nothing there, or its attributes cannot be read (error set)
    Folder,
    Regular,
    Special,  // a pipe, socket or device
};
struct EntryInfo {
    EntryType type = EntryType::Missing;
    uint64_t device = 0;
    uint64_t inode = 0;
    int error = 0;  // the system's error code when Missing
    bool SameFile(const EntryInfo& other) const {
        return type != EntryType::Missing && other.type != EntryType::Missing && device == other.device &&
               inode == other.inode;
    }
};
EntryInfo GetEntryInfo(const std::string& path);
EntryInfo GetHandleInfo(FileHandle handle);
// True when the path itself is a symbolic link (not followed).
bool IsSymbolicLink(const std::string& path);
// The absolute path with every link and "." or ".." resolved; empty when it cannot be
// resolved.
std::string ResolvePath(const std::string& path);
// Cuts the file to zero bytes. False on failure (errno set).
bool TruncateFile(FileHandle handle);
// A new, empty file for writing in the folder of path, named after it (".NAME.PID-N"), made
// with the usual permissions and never over an existing entry; its name goes to created. The
// invalid handle on failure (errno set).
FileHandle CreateFileBeside(const std::string& path, std::string& created);
// Gives the file at `from` the name `to` in one step, replacing what `to` named (not a
// folder). False on failure (errno set).
bool RenameFile(const std::string& from, const std::string& to);
// Removes a file's name. False on failure (errno set).
bool RemoveFile(const std::string& path);
// The file whose name is removed when the process is ended by SIGINT, SIGTERM or SIGHUP (a
// file being written that must not outlive an interrupted run); the signal then ends the
// process as it would have. An empty path forgets it. A signal the process ignores stays
// ignored. False when the path is too long to be kept.
bool RemoveFileOnTermination(const std::string& path);
// Switches a handle opened without blocking back to blocking writes and reads.
void MakeHandleBlocking(FileHandle handle);
// The system's text for an error code ("Permission denied").
std::string ErrorText(int code);
// The error of the last failed system call of this thread.
int LastErrorCode();

// Standard handles 0 to 2: whether one is open, and a way to fill a closed one with
// the null device, so that files opened later never take its number.
bool IsHandleOpen(FileHandle handle);
void AttachNullDevice(FileHandle handle);

// The process's current folder; empty when it cannot be read.
std::string GetCurrentFolder();

void SleepMilliseconds(uint32_t milliseconds);

// The processor time (user and system) the calling thread has taken, in seconds; 0 when the
// system cannot tell.
double ThreadProcessorSeconds();

}  // namespace WoxLib::Platform
