#include "util/platform/mapped_view.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace WoxLib::Platform {

namespace {

// The views mapped now, for the fault handler: a fixed table, each entry claimed by one view
// while it is mapped. The handler only loads from it (any thread may fault, and a handler may
// take no lock), so an entry's range is published last and withdrawn first.
struct GuardSlot {
    std::atomic<bool> Claimed{false};
    std::atomic<uintptr_t> Begin{0};  // 0: no range
    std::atomic<uintptr_t> End{0};
    std::atomic<bool> Faulted{false};
};
constexpr int kGuardSlots = 64;
GuardSlot g_slots[kGuardSlots];

struct sigaction g_previous;
uintptr_t g_pageSize = 4096;
std::once_flag g_installed;
bool g_installOk = false;

// What the process would have done without the guard.
void PassOn(int signal, siginfo_t* info, void* context) {
    if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
        if (g_previous.sa_sigaction != nullptr) g_previous.sa_sigaction(signal, info, context);
        return;
    }
    const bool sent = info == nullptr || info->si_code <= 0;
    if (g_previous.sa_handler == SIG_IGN) {
        // A signal sent to a process that ignored it (as a parent may have it ignore it) is
        // dropped, as the system would have dropped it without the guard.
        if (sent) return;
    } else if (g_previous.sa_handler != SIG_DFL) {
        g_previous.sa_handler(signal);
        return;
    }
    // The default action (a fault cannot be ignored: the instruction would fault again and
    // again, and the system itself ends a process that ignores a fault): back to it, and the
    // faulting instruction, run again on return, ends the process as it would have. A signal
    // sent, not raised by a fault, is sent again.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    if (sent) raise(signal);
}

void OnBusFault(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const uintptr_t at = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    if (at != 0 && info->si_code > 0) {
        for (GuardSlot& slot : g_slots) {
            const uintptr_t begin = slot.Begin.load(std::memory_order_acquire);
            if (begin == 0 || at < begin) continue;
            if (at >= slot.End.load(std::memory_order_acquire)) continue;
            // A page of zeros over the one that cannot be read; the system call itself, not the
            // library's wrapper, which a tool may have replaced with code unsafe here.
            const uintptr_t page = at & ~(g_pageSize - 1);
            const long result = syscall(SYS_mmap, page, static_cast<size_t>(g_pageSize), PROT_READ,
                                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0L);
            if (result == -1) break;
            slot.Faulted.store(true, std::memory_order_release);
            errno = savedErrno;
            return;
        }
    }
    errno = savedErrno;
    PassOn(signal, info, context);
}

void InstallGuard() {
    const long size = sysconf(_SC_PAGESIZE);
    if (size > 0) g_pageSize = static_cast<uintptr_t>(size);
    struct sigaction guard {};
    guard.sa_sigaction = OnBusFault;
    guard.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&guard.sa_mask);
    g_installOk = sigaction(SIGBUS, &guard, &g_previous) == 0;
}

// The system keeps a file's pages in blocks of up to this size where it can, and maps a block at
// once (one entry of the processor's address table) where the address lies as the file offset
// does within the block: so many fewer entries to set up, and to look up as the bytes are read.
constexpr uintptr_t kBlock = 2u << 20;

// The file's bytes at an address that lies as their offset does within a block: a range reserved
// a block longer, the file mapped over it at the place wanted, the rest given back.
void* MapAligned(FileHandle handle, uint64_t offset, size_t length) {
    const int flags = MAP_PRIVATE | MAP_POPULATE;
    if (length > SIZE_MAX - kBlock) return MAP_FAILED;
    void* reserved = mmap(nullptr, length + kBlock, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) return mmap(nullptr, length, PROT_READ, flags, handle, static_cast<off_t>(offset));
    const uintptr_t base = reinterpret_cast<uintptr_t>(reserved);
    const uintptr_t want = static_cast<uintptr_t>(offset % kBlock);
    const uintptr_t at = base + ((want - base % kBlock) + kBlock) % kBlock;
    void* mapped = mmap(reinterpret_cast<void*>(at), length, PROT_READ, flags | MAP_FIXED, handle, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) {
        munmap(reserved, length + kBlock);
        return MAP_FAILED;
    }
    if (at > base) munmap(reserved, at - base);
    const uintptr_t end = at + length;
    const uintptr_t page = g_pageSize;
    const uintptr_t tail = (end + page - 1) & ~(page - 1);
    if (base + length + kBlock > tail) munmap(reinterpret_cast<void*>(tail), base + length + kBlock - tail);
    return mapped;
}

}  // namespace

uint64_t MappedView::PreferredAlignment() { return kBlock; }

uint64_t MappedView::Granularity() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint64_t>(size) : 4096;
}

bool MappedView::Map(FileHandle handle, uint64_t offset, size_t length) {
    Unmap();
    if (length == 0 || handle == kInvalidFileHandle || offset % Granularity() != 0 ||
        offset > static_cast<uint64_t>(INT64_MAX))
        return false;
    std::call_once(g_installed, InstallGuard);
    if (!g_installOk) return false;
    int slot = -1;
    for (int i = 0; i < kGuardSlots && slot < 0; ++i) {
        bool expected = false;
        if (g_slots[i].Claimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) slot = i;
    }
    if (slot < 0) return false;
    void* at = MapAligned(handle, offset, length);
    if (at == MAP_FAILED) {
        g_slots[slot].Claimed.store(false, std::memory_order_release);
        return false;
    }
    GuardSlot& entry = g_slots[slot];
    entry.Faulted.store(false, std::memory_order_relaxed);
    entry.End.store(reinterpret_cast<uintptr_t>(at) + length, std::memory_order_release);
    entry.Begin.store(reinterpret_cast<uintptr_t>(at), std::memory_order_release);
    data_ = static_cast<const uint8_t*>(at);
    offset_ = offset;
    length_ = length;
    slot_ = slot;
    return true;
}

void MappedView::Unmap() {
    if (data_ == nullptr) return;
    // Withdrawn from the guard before the pages go: the addresses may be mapped again at once.
    GuardSlot& entry = g_slots[slot_];
    entry.Begin.store(0, std::memory_order_release);
    entry.End.store(0, std::memory_order_release);
    munmap(const_cast<uint8_t*>(data_), length_);
    entry.Claimed.store(false, std::memory_order_release);
    data_ = nullptr;
    offset_ = 0;
    length_ = 0;
    slot_ = -1;
}

bool MappedView::Faulted() const {
    return slot_ >= 0 && g_slots[slot_].Faulted.load(std::memory_order_acquire);
}

}  // namespace WoxLib::Platform
