#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// Detached worker threads, kept in a registry so that tests can wait for all of them.
class Threads {
public:
    Threads() = delete;

    // Starts `work` on a new thread and returns at once. The name shows in debuggers (the
    // first 15 bytes) and in the time-out log line of joinAll. False, with a log line, when no
    // thread could start: the work is dropped and the caller ends its operation as failed.
    static bool detach(std::function<void()> work, std::string name = {});

    // Tests: while set, every detach fails as when the system refuses a new thread.
    static void refuseStartsForTesting(bool refuse);

    // Waits up to `timeoutSeconds` (real time) until every detached thread has finished;
    // false, with a log line naming the ones still running, on time-out. On the main thread it
    // keeps pumping the main context, so threads waiting in RunLoop::postAndWait can finish.
    static bool joinAll(double timeoutSeconds);

    static std::size_t running();
};

}  // namespace platform
