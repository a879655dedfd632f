/*
 * Keeps one queue of tasks under a mutex: post appends and wakes a waiting runner, and each run
 * method pops tasks one at a time through runOne.
 */
#include "platform/runtime/ThreadLoop.h"

#include <chrono>

namespace platform {
namespace {

std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

void ThreadLoop::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    arrived_.notify_all();
}

// Runs the oldest task without the lock held, so tasks may post more.
bool ThreadLoop::runOne(std::unique_lock<std::mutex>& lock) {
    if (tasks_.empty()) return false;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
    return true;
}

void ThreadLoop::runFor(double seconds) {
    runUntil([] { return false; }, seconds);
}

bool ThreadLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const auto deadline = deadlineAfter(timeoutSeconds);
    std::unique_lock lock(mutex_);
    while (true) {
        lock.unlock();
        // done() is called without the lock, so it may post or take other locks.
        if (done()) return true;
        lock.lock();
        if (runOne(lock)) continue;
        // The predicate makes a wake with an empty queue wait on; false means the deadline passed
        // with nothing to run.
        if (arrived_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) continue;
        lock.unlock();
        return done();
    }
}

void ThreadLoop::runPending() {
    std::unique_lock lock(mutex_);
    // The count is taken on entry, so tasks posted by running tasks wait for the next call: with 3
    // queued, only 3 run.
    for (auto count = tasks_.size(); count > 0 && runOne(lock); --count) {
    }
}

}  // namespace platform
