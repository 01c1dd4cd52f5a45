/*
 * Tests the Thread life cycle and the SectionLock with real threads. Two small Thread subclasses
 * supply DoWork, and the tests drive them through Start, RequestStopAndWait and ResetToIdle,
 * checking the state between steps. The lock tests use a second thread to see whether a
 * SectionLock can be entered. Each test creates its Watchdog first, so the guard is destroyed last
 * and also covers the destructors of the workers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "util/section_lock.h"
#include "util/thread.h"

using WoxLib::SectionLock;
using WoxLib::SectionLockScope;
using WoxLib::Thread;
using WoxLib::ThreadState;

namespace {

using namespace std::chrono_literals;

// Ends the test program if a test blocks longer than it may: a fault in the
// stop handshake must fail the run, not hang it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : watcher_([this, limit] {
              std::unique_lock<std::mutex> hold(mutex_);
              // wait_for returns the predicate's value at the deadline, so false means the limit
              // passed with done_ still unset. A spurious wakeup tests done_ again and goes on
              // waiting.
              if (!done_cv_.wait_for(hold, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: test blocked for too long\n");
                  std::abort();
              }
          }) {}
    // done_ is set under the mutex so the watcher cannot miss it between testing the predicate and
    // going to sleep. The join is required: destroying a joinable std::thread terminates the
    // program.
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        watcher_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    // Must stay the last member: members are initialised in declaration order, and the lambda uses
    // the three above as soon as the thread starts.
    std::thread watcher_;
};

// Works until asked to stop, as the engine's workers do.
class LoopingWorker : public Thread {
public:
    // The stop has to happen here, not in the base destructor: DoWork uses the atomics of this
    // class, which are gone by the time the base destructor runs.
    ~LoopingWorker() override { RequestStopAndWait(); }
    std::atomic<int> runs{0};
    std::atomic<bool> saw_running{false};

protected:
    void DoWork() override {
        ThreadState first = GetState();  // never Idle: Start sets the state before the worker runs
        // StopRequested counts too, because the stop may arrive before the worker first reads its
        // state.
        saw_running = first == ThreadState::Running || first == ThreadState::StopRequested;
        ++runs;
        while (!IsStopRequested()) std::this_thread::sleep_for(1ms);
    }
};

class QuickWorker : public Thread {
public:
    ~QuickWorker() override { RequestStopAndWait(); }
    std::atomic<int> runs{0};

protected:
    void DoWork() override { ++runs; }
};

// Polls about once a millisecond and gives up with false after 5000 tries, so at least five
// seconds.
bool WaitForState(const Thread& t, ThreadState wanted) {
    for (int i = 0; i < 5000; ++i) {
        if (t.GetState() == wanted) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

}  // namespace

TEST(Thread, StartStopAndRestart) {
    Watchdog guard(30s);
    LoopingWorker worker;
    EXPECT_EQ(worker.GetState(), ThreadState::Idle);
    EXPECT_EQ(worker.Start(), Thread::kStarted);
    EXPECT_EQ(worker.Start(), Thread::kRefused);
    EXPECT_FALSE(worker.ResetToIdle());  // not while it runs

    worker.RequestStopAndWait();
    EXPECT_EQ(worker.GetState(), ThreadState::Ended);
    EXPECT_TRUE(worker.saw_running);
    EXPECT_EQ(worker.Start(), Thread::kRefused);  // ended runs stay ended

    // An ended worker has to pass through Idle before Start accepts it again.
    EXPECT_TRUE(worker.ResetToIdle());
    EXPECT_EQ(worker.GetState(), ThreadState::Idle);
    EXPECT_EQ(worker.Start(), Thread::kStarted);
    worker.RequestStopAndWait();
    // One run for each accepted Start; the refused ones ran nothing.
    EXPECT_EQ(worker.runs, 2);
}

TEST(Thread, WorkThatReturnsAtOnce) {
    Watchdog guard(30s);
    QuickWorker worker;
    worker.RequestStopAndWait();  // idle: returns at once, starts nothing
    EXPECT_EQ(worker.GetState(), ThreadState::Idle);

    ASSERT_EQ(worker.Start(), Thread::kStarted);
    // Nobody requests a stop here, so the end of the run can only be seen by polling.
    ASSERT_TRUE(WaitForState(worker, ThreadState::Ended));
    EXPECT_EQ(worker.Start(), Thread::kRefused);
    worker.RequestStopAndWait();  // ended: nothing to wait for
    EXPECT_EQ(worker.GetState(), ThreadState::Ended);
    EXPECT_TRUE(worker.ResetToIdle());
    EXPECT_EQ(worker.Start(), Thread::kStarted);
    ASSERT_TRUE(WaitForState(worker, ThreadState::Ended));
    EXPECT_EQ(worker.runs, 2);
}

// The blocks leave a worker while it runs, after it has ended, and before it was ever started.
// Nothing is asserted after them: leaving each block without a crash or a hang is the test.
TEST(Thread, DestroyingOwnersDoNotLeaveThreadsBehind) {
    Watchdog guard(30s);
    {
        LoopingWorker running;
        ASSERT_EQ(running.Start(), Thread::kStarted);
    }  // stops and joins its worker
    {
        QuickWorker ended;
        ASSERT_EQ(ended.Start(), Thread::kStarted);
        ASSERT_TRUE(WaitForState(ended, ThreadState::Ended));
    }  // an ended worker that nobody joined yet
    {
        Thread never_started;
    }
}

TEST(SectionLock, ReentrantAndExclusive) {
    Watchdog guard(30s);
    SectionLock lock;
    std::atomic<bool> other_entered{false};

    lock.Enter();
    lock.Enter();  // the holder enters again at once
    // The async policy is needed for a second thread: a deferred task would run only when its
    // result is asked for, and then on the thread that already holds the lock.
    auto other = std::async(std::launch::async, [&] {
        SectionLockScope scope(lock);
        other_entered = true;
    });
    lock.Leave();
    // Gives a wrongly admitted thread time to show itself. If the other thread starts late, the
    // check below still passes.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(other_entered) << "one Leave of two released the lock";
    lock.Leave();
    // If this fails, the future's destructor still blocks until the task ends, and the watchdog
    // then ends the program.
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(other_entered);
}

TEST(SectionLock, ScopeLeftByExceptionReleases) {
    Watchdog guard(30s);
    SectionLock lock;
    try {
        SectionLockScope scope(lock);
        throw std::runtime_error("leave the block");
    } catch (const std::runtime_error&) {
    }
    // Has to be another thread: this one could enter again even if the lock were still held.
    auto other = std::async(std::launch::async, [&] {
        SectionLockScope scope(lock);
        return true;
    });
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(other.get());
}
