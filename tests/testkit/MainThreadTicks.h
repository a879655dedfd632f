#pragma once

#include "platform/runtime/RunLoop.h"

namespace testkit {

// A timer of the main thread that counts its firings, for tests showing that the window goes on
// while a server stalls: the count rises only while the main thread is free. Needs the real clock.
class MainThreadTicks {
public:
    explicit MainThreadTicks(double intervalSeconds = 0.02)
        : timer_(platform::RunLoop::every(intervalSeconds, [this] { ++count_; })) {}
    ~MainThreadTicks() { platform::RunLoop::cancel(timer_); }
    MainThreadTicks(const MainThreadTicks&) = delete;
    MainThreadTicks& operator=(const MainThreadTicks&) = delete;

    int count() const { return count_; }

private:
    int count_ = 0;
    platform::RunLoop::TimerId timer_;
};

}  // namespace testkit
