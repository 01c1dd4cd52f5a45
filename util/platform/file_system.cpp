/*
 * Wraps POSIX calls on files, folders, clocks and signals, and reports failure through return
 * values, with errno or an error field for the cause in some cases. Paths pass IsUsablePath before
 * they reach a system call. A handle from OpenFile or CreateFileBeside serves the read, write,
 * seek and query functions until it is closed. To replace a file, a caller can chain
 * CreateFileBeside, WriteFile, CloseFileChecked and RenameFile, with RemoveFileOnTermination
 * covering the unfinished file; that last function keeps its file name and flags in process-wide
 * state.
 */
#include "util/platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// SeekFile and GetFileSize convert between off_t and int64_t; a 32-bit off_t would cut offsets
// from 2 GiB up.
static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

namespace WoxLib::Platform {

namespace {

// A path with a zero byte would silently name a shorter path.
bool IsUsablePath(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos;
}

// Sorts errno values by what a caller can do about them. A path that runs through a non-folder, is
// too long or loops through links leads to no file, so it counts as NotFound.
FileOpenError ClassifyOpenError(int code) {
    switch (code) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return FileOpenError::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileOpenError::Denied;
    case EISDIR:
        return FileOpenError::IsFolder;
    // Where EAGAIN and EWOULDBLOCK are one number, as on Linux, two case labels for them would not
    // compile, hence the guard.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:
    case ETXTBSY:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return FileOpenError::Transient;
    default:
        return FileOpenError::Other;
    }
}

// Reads and writes are split so that one call never exceeds what read(2) and
// write(2) accept.
constexpr size_t kMaxTransfer = size_t{1} << 30;

}  // namespace

FileHandle OpenFile(const std::string& path, FileAccess access, FileOpenError* error) {
    FileOpenError dummy;
    if (error == nullptr) error = &dummy;
    *error = FileOpenError::None;
    if (!IsUsablePath(path)) {
        *error = FileOpenError::NotFound;
        return kInvalidFileHandle;
    }

    // O_NONBLOCK lets the open of a pipe return with nobody at the other end, O_NOCTTY keeps a
    // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
    // programs started by exec.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY | O_CREAT; break;
    case FileAccess::ReadWrite: flags |= O_RDWR | O_CREAT; break;
    default:
        *error = FileOpenError::Other;
        return kInvalidFileHandle;
    }

    int fd;
    do {
        // The process's umask takes its bits away from 0666 when the file is created.
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = ClassifyOpenError(errno);
        return kInvalidFileHandle;
    }

    struct stat st;
    // The error is classified before the descriptor is closed, because close may change errno.
    if (::fstat(fd, &st) != 0) {
        *error = ClassifyOpenError(errno);
        ::close(fd);
        return kInvalidFileHandle;
    }
    // Opening a folder for reading succeeds, and EISDIR comes only from opens for writing, so the
    // type has to be checked here too.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        *error = FileOpenError::IsFolder;
        return kInvalidFileHandle;
    }
    // Regular files and disks never block; keep pipes and the like non-blocking
    // so that a read with no writer at the other end returns instead of hanging.
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
        int current = ::fcntl(fd, F_GETFL);
        if (current >= 0) ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
    }
    return fd;
}

void CloseFile(FileHandle handle) {
    if (handle >= 0) ::close(handle);  // not retried: the descriptor is gone either way
}

bool CloseFileChecked(FileHandle handle) { return handle >= 0 && ::close(handle) == 0; }

int64_t ReadFile(FileHandle handle, void* bytes, size_t count) {
    // A null buffer is accepted with a count of zero; the loop is then skipped and the result is
    // 0.
    if (handle < 0 || (bytes == nullptr && count != 0)) return -1;
    auto* out = static_cast<unsigned char*>(bytes);
    size_t done = 0;
    while (done < count) {
        // A request of 2.5 GiB is asked for as 1 GiB, 1 GiB and 0.5 GiB when each read is filled;
        // a short read just leads to another round.
        ssize_t got = ::read(handle, out + done, std::min(count - done, kMaxTransfer));
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno == EINTR) {
            continue;
        } else {
            // Bytes already read are reported rather than lost to the error. A non-blocking pipe
            // that has a writer but no data yet gives -1 here, while one without a writer gives 0
            // through the branch above.
            if (done == 0) return -1;
            break;
        }
    }
    return static_cast<int64_t>(done);
}

int64_t WriteFile(FileHandle handle, const void* bytes, size_t count) {
    if (handle < 0 || (bytes == nullptr && count != 0)) return -1;
    const auto* in = static_cast<const unsigned char*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(handle, in + done, std::min(count - done, kMaxTransfer));
        if (put > 0) {
            done += static_cast<size_t>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            // A write that returns 0 also ends the loop, which could otherwise spin without
            // progress.
            if (done == 0) return -1;
            break;
        }
    }
    return static_cast<int64_t>(done);
}

int64_t SeekFile(FileHandle handle, int64_t offset, int origin) {
    if (handle < 0) return -1;
    int whence;
    switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    // An unknown origin is refused before lseek, so the position does not move.
    default: return -1;
    }
    off_t result = ::lseek(handle, static_cast<off_t>(offset), whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

int64_t GetFileSize(FileHandle handle) {
    if (handle < 0) return -1;
    struct stat st;
    // Asking fstat instead of seeking to the end leaves the handle's position alone.
    if (::fstat(handle, &st) != 0) return -1;
    return st.st_size < 0 ? -1 : static_cast<int64_t>(st.st_size);
}

bool GetFileBirthTime(FileHandle handle, FileTime& out) {
    if (handle < 0) return false;
#ifdef STATX_BTIME
    struct statx stx;
    std::memset(&stx, 0, sizeof stx);
    // The empty name together with AT_EMPTY_PATH makes statx describe the open handle itself.
    if (::statx(handle, "", AT_EMPTY_PATH, STATX_BTIME, &stx) != 0) return false;
    // statx can succeed without a birth time; only the returned mask tells whether the field was
    // filled.
    if ((stx.stx_mask & STATX_BTIME) == 0) return false;
    out.seconds = stx.stx_btime.tv_sec;
    out.nanoseconds = stx.stx_btime.tv_nsec;
    return true;
#else
    (void)out;
    return false;
#endif
}

bool GetFileModifiedTime(FileHandle handle, FileTime& out) {
    if (handle < 0) return false;
    struct stat st;
    if (::fstat(handle, &st) != 0) return false;
    out.seconds = st.st_mtim.tv_sec;
    out.nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    return true;
}

bool GetLocalOffsetSeconds(int64_t seconds_since_1970, int64_t& offset) {
    static std::once_flag zone_loaded;
    // localtime_r is not required to load the time zone itself, so tzset runs before the first
    // conversion, once even if several threads arrive together.
    std::call_once(zone_loaded, [] { ::tzset(); });
    time_t t = static_cast<time_t>(seconds_since_1970);
    // The round trip catches instants that a narrower time_t cannot hold.
    if (static_cast<int64_t>(t) != seconds_since_1970) return false;
    struct tm parts;
    if (::localtime_r(&t, &parts) == nullptr) return false;
    // Positive east of Greenwich and with daylight saving included: 3600 where local time is one
    // hour ahead of UTC.
    offset = parts.tm_gmtoff;
    return true;
}

PathKind GetPathKind(const std::string& path) {
    if (!IsUsablePath(path)) return PathKind::Missing;
    struct stat st;
    // stat looks at a link's target, so a dangling link counts as Missing.
    if (::stat(path.c_str(), &st) != 0) return PathKind::Missing;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

bool IsRegularFilePath(const std::string& path) {
    if (!IsUsablePath(path)) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool GetFolderIdentity(const std::string& path, FolderIdentity& out) {
    if (!IsUsablePath(path)) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Inode numbers are unique only within one device, so both values are needed to tell folders
    // apart.
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool ListFolderNames(const std::string& path, std::vector<std::string>& names) {
    // Cleared before any exit, so a failed call leaves no names from an earlier one.
    names.clear();
    if (!IsUsablePath(path)) return false;
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return false;
    while (struct dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        names.emplace_back(name);
    }
    ::closedir(folder);
    // std::string compares as unsigned bytes (char_traits<char>::compare uses
    // memcmp), so this is the bytewise order whatever the locale.
    std::sort(names.begin(), names.end());
    return true;
}

namespace {

// Shared by the path and handle queries, so SameFile can compare a path with an open file. The
// type set here is never Missing, and error stays 0.
EntryInfo InfoOfStat(const struct stat& st) {
    EntryInfo info;
    info.type = S_ISDIR(st.st_mode) ? EntryType::Folder : S_ISREG(st.st_mode) ? EntryType::Regular : EntryType::Special;
    info.device = static_cast<uint64_t>(st.st_dev);
    info.inode = static_cast<uint64_t>(st.st_ino);
    return info;
}

}  // namespace

EntryInfo GetEntryInfo(const std::string& path) {
    EntryInfo info;
    if (!IsUsablePath(path)) {
        // No system call has run at this point, so the code is supplied by hand.
        info.error = ENOENT;
        return info;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        info.error = errno;
        return info;
    }
    return InfoOfStat(st);
}

EntryInfo GetHandleInfo(FileHandle handle) {
    EntryInfo info;
    struct stat st;
    if (handle < 0 || ::fstat(handle, &st) != 0) {
        info.error = handle < 0 ? EBADF : errno;
        return info;
    }
    return InfoOfStat(st);
}

bool IsSymbolicLink(const std::string& path) {
    if (!IsUsablePath(path)) return false;
    struct stat st;
    // lstat describes the link itself; stat would describe its target and never report a link.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string ResolvePath(const std::string& path) {
    if (!IsUsablePath(path)) return std::string();
    // Given a null buffer, realpath allocates the result, which must go back through free. It
    // fails if any part of the path does not exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::string();
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// The position does not move: after earlier writes, seek to 0 before writing again, or the gap is
// filled with zeros.
bool TruncateFile(FileHandle handle) { return handle >= 0 && ::ftruncate(handle, 0) == 0; }

FileHandle CreateFileBeside(const std::string& path, std::string& created) {
    created.clear();
    if (!IsUsablePath(path)) {
        errno = ENOENT;
        return kInvalidFileHandle;
    }
    const size_t slash = path.rfind('/');
    // The folder keeps its slash: for "d/a.dv" and process 42 the first candidate is
    // "d/.a.dv.42-0". Staying in the same folder matters for a later RenameFile, as rename cannot
    // cross file systems.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string stem = folder + "." + base + "." + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = stem + std::to_string(attempt);
        int fd;
        do {
            // O_EXCL makes the existence test and the creation one step, so two writers cannot
            // both get the same name.
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            created = candidate;
            return fd;
        }
        // Only a taken name is worth another number; a missing folder or denied access would fail
        // for the next candidate as well.
        if (errno != EEXIST) return kInvalidFileHandle;
    }
    // Set again because freeing the candidate string may have changed errno since the failed open.
    errno = EEXIST;
    return kInvalidFileHandle;
}

bool RenameFile(const std::string& from, const std::string& to) {
    if (!IsUsablePath(from) || !IsUsablePath(to)) {
        errno = ENOENT;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
    if (!IsUsablePath(path)) {
        errno = ENOENT;
        return false;
    }
    // unlink takes away the name only: a link goes and its target stays, and handles already open
    // on the file keep working.
    return ::unlink(path.c_str()) == 0;
}

namespace {

// The handler may only read what is fully written: the name is set while the handler is
// disarmed.
char terminationFile[PATH_MAX + 1];
// volatile sig_atomic_t is the type the C standard lets a handler share with the code it
// interrupts.
volatile sig_atomic_t terminationFileArmed = 0;
bool terminationHandlersInstalled = false;
constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Runs between any two instructions of the program, so it keeps to calls that POSIX permits in a
// signal handler: no allocation, no locks, no std::string.
extern "C" void RemoveFileAndEnd(int signal) {
    if (terminationFileArmed) {
        terminationFileArmed = 0;
        const int saved = errno;
        ::unlink(terminationFile);
        errno = saved;
    }
    // Ended by the signal as without the handler: the caller sees the same status.
    struct sigaction fallback {};
    // The signal is blocked while its own handler runs, so the one raised below stays pending and
    // the default action ends the process once the handler returns.
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

}  // namespace

bool RemoveFileOnTermination(const std::string& path) {
    // Disarming comes first, so a signal during the copy below finds nothing to remove. A refused
    // path therefore also forgets the previous one.
    terminationFileArmed = 0;
    if (path.empty()) return true;
    // A path of exactly PATH_MAX bytes still fits, as the buffer has one more for the terminating
    // zero.
    if (!IsUsablePath(path) || path.size() > PATH_MAX) return false;
    std::memcpy(terminationFile, path.c_str(), path.size() + 1);
    if (!terminationHandlersInstalled) {
        terminationHandlersInstalled = true;
        for (const int signal : kTerminationSignals) {
            struct sigaction previous {};
            // Under nohup, for example, SIGHUP is ignored; a handler installed over that would end
            // the run at hangup.
            if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
            struct sigaction handler {};
            handler.sa_handler = RemoveFileAndEnd;
            sigemptyset(&handler.sa_mask);
            // With all three signals blocked during the handler, a SIGTERM that follows a SIGINT
            // cannot cut into it.
            for (const int other : kTerminationSignals) sigaddset(&handler.sa_mask, other);
            ::sigaction(signal, &handler, nullptr);
        }
    }
    // Armed last, when both the name and the handlers are in place.
    terminationFileArmed = 1;
    return true;
}

// Matters for pipes and similar handles, which OpenFile leaves non-blocking: WriteFile stops short
// on a full pipe, and after this call it waits for room.
void MakeHandleBlocking(FileHandle handle) {
    const int current = ::fcntl(handle, F_GETFL);
    if (current >= 0) ::fcntl(handle, F_SETFL, current & ~O_NONBLOCK);
}

std::string ErrorText(int code) { return std::strerror(code); }

int LastErrorCode() { return errno; }

// Only EBADF means closed; any other failure counts as open, so a handle in use is not replaced.
bool IsHandleOpen(FileHandle handle) { return ::fcntl(handle, F_GETFD) != -1 || errno != EBADF; }

void AttachNullDevice(FileHandle handle) {
    // open returns the lowest free number. If that is the wanted handle, it is already filled and
    // must not be closed; otherwise dup2 copies it there and the extra one is closed.
    const int fd = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (fd < 0) return;
    if (fd != handle) {
        ::dup2(fd, handle);
        ::close(fd);
    }
}

std::string GetCurrentFolder() {
    std::string buffer(256, '\0');
    // The buffer doubles from 256 bytes up to 1 MiB, which bounds the search at 13 attempts.
    while (buffer.size() <= (size_t{1} << 20)) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        // ERANGE alone means the buffer was too small; other errors, such as a current folder that
        // was deleted, would not change with a larger one.
        if (errno != ERANGE) break;
        buffer.resize(buffer.size() * 2);
    }
    return std::string();
}

void SleepMilliseconds(uint32_t milliseconds) {
    struct timespec wait;
    wait.tv_sec = milliseconds / 1000;
    // tv_nsec must stay below one second: 2500 ms becomes 2 s and 500000000 ns.
    wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // An interrupted nanosleep stores the time left in wait, so the next round sleeps only the
    // remainder.
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

double ThreadProcessorSeconds() {
    struct timespec now;
    // This clock advances only while the thread runs, so time spent sleeping or blocked is not
    // counted; the difference of two calls gives the cost of the work between them.
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0.0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace WoxLib::Platform
