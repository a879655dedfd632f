#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace testkit {

// Lets a server's handler hold its reply until the test opens the gate. Copies share one gate,
// so a handler still waiting on its thread when the test's frame ends reads nothing freed.
class ReleaseGate {
public:
    void open() const { *open_ = true; }
    bool isOpen() const { return *open_; }
    // On the server's thread: returns once the gate is open, or after `limit` (so that a broken
    // test ends instead of holding the server's thread).
    void wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        while (!*open_ && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace testkit
