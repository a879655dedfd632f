#pragma once

#include "platform/io/Http.h"
#include "platform/runtime/RunLoop.h"

#include <atomic>
#include <optional>
#include <thread>

namespace testkit {

// Runs work on a thread of its own and returns its result, pumping the main loop meanwhile. The
// container refuses blocking requests on the main thread; a test that plays the client of a
// server (or tests the HTTP layer itself) sends from here.
template <class Work>
auto offMainThread(Work work) -> decltype(work()) {
    std::optional<decltype(work())> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result.emplace(work());
        done = true;
    });
    platform::RunLoop::pumpUntilRealTime([&] { return done.load(); }, 600);
    worker.join();
    return std::move(*result);
}

// For fixtures whose cases call a worker's steps (an update download, a bookmark's fetches)
// straight from the test's thread, which is the main thread: while alive, blocking requests
// there are only logged.
class WorkerStepsOnTestThread {
public:
    WorkerStepsOnTestThread() { platform::Http::refuseOnMainThread(false); }
    ~WorkerStepsOnTestThread() { platform::Http::refuseOnMainThread(true); }
    WorkerStepsOnTestThread(const WorkerStepsOnTestThread&) = delete;
    WorkerStepsOnTestThread& operator=(const WorkerStepsOnTestThread&) = delete;
};

}  // namespace testkit
