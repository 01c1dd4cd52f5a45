// SectionLock: a re-entrant lock guarding a section of code, plus the scope
// object that holds it for the lifetime of a block.
#pragma once

#include <mutex>

namespace WoxLib {

// Re-entrant: the thread that holds the lock may enter it again; it is
// released when every Enter has been matched by a Leave.
class SectionLock {
public:
    SectionLock() = default;
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

    void Enter();
    void Leave();

private:
    std::recursive_mutex mutex_;
};

// Enters the lock on construction and leaves it on destruction.
class SectionLockScope {
public:
    explicit SectionLockScope(SectionLock& lock) : lock_(lock) { lock_.Enter(); }
    ~SectionLockScope() { lock_.Leave(); }
    SectionLockScope(const SectionLockScope&) = delete;
    SectionLockScope& operator=(const SectionLockScope&) = delete;

private:
    SectionLock& lock_;
};

} // namespace WoxLib
