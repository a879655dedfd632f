/*
 * Starts detached threads and records each in a registry under a rising id, from before the thread
 * starts until its work has ended, so running() and joinAll see it at once. Failed starts and
 * finished threads both leave through markFinished, which wakes every waiter.
 */
#include "platform/runtime/Threads.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable finished;
    std::map<std::uint64_t, std::string> live;  // id -> name
    std::uint64_t nextId = 1;
};

std::atomic<bool> startsRefused{false};

// As std::thread reports a thread the system would not start.
void throwWhenRefused() {
    // Throws the error type std::thread throws, so the refused path runs through detach's own
    // catch.
    if (startsRefused) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

Registry& registry() {
    static Registry instance;
    return instance;
}

void runWork(const std::function<void()>& work, const std::string& name) {
    try {
        // Catching here lets every started thread reach markFinished; an exception leaving a
        // std::thread would end the process.
        work();
    } catch (const std::exception& error) {
        logError("Threads: thread '%s' ended by an exception: %s", name.c_str(), error.what());
    } catch (...) {
        logError("Threads: thread '%s' ended by an unknown exception", name.c_str());
    }
}

void markFinished(std::uint64_t id) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.live.erase(id);
    reg.finished.notify_all();
}

std::string liveNames() {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    std::string names;
    for (const auto& [id, name] : reg.live) {
        if (!names.empty()) names += ", ";
        names += name.empty() ? "(unnamed)" : name;
    }
    return names;
}

}  // namespace

bool Threads::detach(std::function<void()> work, std::string name) {
    auto& reg = registry();
    std::uint64_t id;
    {
        std::lock_guard lock(reg.mutex);
        id = reg.nextId++;
        // Registered before the thread starts, so a joinAll racing the start still waits for it.
        reg.live[id] = name;
    }
    try {
        throwWhenRefused();
        std::thread([id, work = std::move(work), name] {
            // Linux limits thread names to 15 bytes plus the terminator.
            if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            runWork(work, name);
            markFinished(id);
        }).detach();
        return true;
    } catch (const std::system_error& error) {
        logError("Threads: could not start thread '%s': %s", name.c_str(), error.what());
        // A thread that never started must leave the registry too, or joinAll would wait out its
        // whole time-out.
        markFinished(id);
        return false;
    }
}

void Threads::refuseStartsForTesting(bool refuse) {
    startsRefused = refuse;
}

bool Threads::joinAll(double timeoutSeconds) {
    bool allFinished;
    if (RunLoop::isMainThread()) {
        allFinished = RunLoop::pumpUntilRealTime([] { return running() == 0; }, timeoutSeconds);
    } else {
        auto& reg = registry();
        std::unique_lock lock(reg.mutex);
        // Off the main thread a condition-variable wait is enough; markFinished notifies it after
        // each erase.
        allFinished = reg.finished.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                            [&reg] { return reg.live.empty(); });
    }
    if (!allFinished) logError("Threads: still running after %.1f s: %s", timeoutSeconds, liveNames().c_str());
    return allFinished;
}

std::size_t Threads::running() {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.live.size();
}

}  // namespace platform
