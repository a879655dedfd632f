#pragma once

#include "platform/io/Http.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Runs `work` on a thread of its own while the calling thread keeps its run loop turning, so a
// caller on the main thread never holds the window or the pages while a server takes its time.
// Returns the work's result; none when no thread could start, or when `abandon` held first (a
// stop) or the application quits: the work then runs to its own end, bounded by its request's
// limits, and its result is dropped.
template <typename Result>
std::optional<Result> awaitWork(std::function<Result()> work, std::string name, const std::function<bool()>& abandon) {
    // Looks this often whether the work is done, between turns of the run loop.
    constexpr double kLookSeconds = 0.05;
    struct Outcome {
        std::mutex lock;
        std::optional<Result> result;
        std::atomic<bool> done{false};
    };
    auto outcome = std::make_shared<Outcome>();
    const bool started = platform::Threads::detach(
        [outcome, work = std::move(work)] {
            auto result = work();
            {
                std::lock_guard hold(outcome->lock);
                outcome->result = std::move(result);
            }
            outcome->done = true;
        },
        std::move(name));
    if (!started) return std::nullopt;
    const auto over = [&] { return outcome->done || (abandon && abandon()) || platform::RunLoop::quitting(); };
    while (!over()) platform::RunLoop::pumpUntilRealTime(over, kLookSeconds);
    if (!outcome->done) return std::nullopt;
    std::lock_guard hold(outcome->lock);
    return std::move(outcome->result);
}

// The request sent on a worker while the caller's run loop turns; a failure when no thread could
// start for it or the application quits meanwhile.
inline platform::HttpResponse sendOnWorker(platform::HttpRequest request, std::string name) {
    return awaitWork<platform::HttpResponse>([request = std::move(request)] { return platform::Http::send(request); },
                                             std::move(name), nullptr)
        .value_or(platform::HttpResponse::failure(platform::RunLoop::quitting() ? platform::Http::kQuitting
                                                                               : platform::Http::kNoThread));
}
