#include "util/thread.h"

#include <system_error>

namespace WoxLib {

Thread::~Thread() {
    if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) {
        // Deleted from its own work routine: it cannot wait for itself.
        worker_.detach();
        return;
    }
    RequestStopAndWait();
    JoinEndedWorker();
}

uint32_t Thread::Start() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (worker_.joinable() || state_ != ThreadState::Idle) return kRefused;
    // The state is set before the worker can read it: it waits for this mutex.
    state_ = ThreadState::Running;
    try {
        worker_ = std::thread(&Thread::RunThreadProcedure, this);
    } catch (const std::system_error&) {
        state_ = ThreadState::Idle;
        return kCreationFailed;
    }
    return kStarted;
}

ThreadState Thread::GetState() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return state_;
}

void Thread::RunThreadProcedure(Thread* self) {
    self->DoWork();
    std::lock_guard<std::mutex> hold(self->mutex_);
    if (self->state_ == ThreadState::Running || self->state_ == ThreadState::StopRequested) {
        self->state_ = ThreadState::Ended;
        self->ended_.notify_all();
    }
}

void Thread::RequestStopAndWait() {
    std::unique_lock<std::mutex> hold(mutex_);
    if (state_ == ThreadState::Running) state_ = ThreadState::StopRequested;
    if (state_ != ThreadState::StopRequested) return;
    if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) return;
    ended_.wait(hold, [this] { return state_ != ThreadState::StopRequested; });
    hold.unlock();
    JoinEndedWorker();
}

bool Thread::ResetToIdle() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (state_ == ThreadState::Running || state_ == ThreadState::StopRequested) return false;
    }
    JoinEndedWorker();
    std::lock_guard<std::mutex> hold(mutex_);
    if (state_ == ThreadState::Running || state_ == ThreadState::StopRequested) return false;
    state_ = ThreadState::Idle;
    return true;
}

void Thread::JoinEndedWorker() {
    // Once the state has left Running/StopRequested the worker only returns
    // from its procedure, so the join is short.
    std::lock_guard<std::mutex> one_joiner(join_mutex_);
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

}  // namespace WoxLib
