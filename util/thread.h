// Thread: the base of an object whose work can run on a worker thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace WoxLib {

enum class ThreadState : uint32_t {
    Idle = 0,           // no worker started
    Running = 1,        // the worker runs DoWork
    StopRequested = 3,  // the owner asks DoWork to finish
    Ended = 4,          // DoWork has returned
};

// The owner starts the worker with Start and, before destroying the object,
// stops it with RequestStopAndWait (the engine objects do so in their
// destructors: by the time ~Thread runs, the derived part is gone).
class Thread {
public:
    // Results of Start.
    static constexpr uint32_t kStarted = 0;
    static constexpr uint32_t kRefused = 2;         // a worker exists or the state is not Idle
    static constexpr uint32_t kCreationFailed = 3;  // nothing runs; the state stays Idle

    Thread() = default;
    // Waits for a worker that is still running (after asking it to stop), so
    // that no thread outlives the object.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs DoWork on a new worker thread. The worker sees the state Running
    // (or StopRequested) from its first instruction on.
    uint32_t Start();

    ThreadState GetState() const;
    bool IsStopRequested() const { return GetState() == ThreadState::StopRequested; }

    // Asks a running worker to stop and waits until DoWork has returned. Does
    // nothing unless the state is Running or StopRequested. Called from the
    // worker itself it only records the request.
    void RequestStopAndWait();

    // After a run has ended: back to Idle so that Start may run the work again.
    // False (nothing changes) while a worker is running or asked to stop.
    bool ResetToIdle();

protected:
    // The work routine; this one does nothing.
    virtual void DoWork() {}

private:
    static void RunThreadProcedure(Thread* self);
    // Joins a worker that has ended; the mutex must not be held.
    void JoinEndedWorker();

    mutable std::mutex mutex_;  // guards state_ and the assignment of worker_
    std::mutex join_mutex_;     // one joiner at a time
    std::condition_variable ended_;
    ThreadState state_ = ThreadState::Idle;
    std::thread worker_;
};

}  // namespace WoxLib
