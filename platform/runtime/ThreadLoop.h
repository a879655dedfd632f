#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

// A run loop for a worker thread: tasks are posted from any thread and run on the thread that
// runs the loop, in the order they were posted, as soon as they arrive.
class ThreadLoop {
public:
    using Task = std::function<void()>;

    void post(Task task);

    // Runs tasks as they arrive for `seconds` of real time, then returns.
    void runFor(double seconds);
    // Runs tasks as they arrive until done() holds (checked before waiting and after each
    // task) or `timeoutSeconds` of real time pass; returns done().
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
    // Runs what is queued now, without waiting.
    void runPending();

private:
    bool runOne(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Task> tasks_;
};

}  // namespace platform
