#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// The main thread's run loop, on the GLib default main context.
//
// Posted tasks and timers always run on the main thread. Every delay reads now(), which tests
// can switch to a virtual clock so that flows waiting tens of seconds run at once.
class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    RunLoop() = delete;

    // Called first thing in main(): the calling thread becomes the main thread and owns the
    // default main context.
    static void bindMainThread();
    static bool isMainThread();

    // Queues the task for the main thread and returns at once, also on the main thread.
    // Tasks posted from one thread run in the order they were posted.
    static void post(Task task);
    // Runs the task on the main thread and returns when it has run: inline on the main thread,
    // otherwise queued behind what is already posted.
    static void postAndWait(Task task);

    // Timers may be created and cancelled from any thread; they fire on the main thread.
    // cancel() is safe for ids that already fired or were cancelled, and from inside the
    // timer's own callback.
    static TimerId after(double seconds, Task task);
    static TimerId every(double seconds, Task task);
    static void cancel(TimerId id);

    // Nested pumping of the main context on the main thread, for `seconds` of the run loop's
    // clock; under the virtual clock the time jumps from timer to timer. On other threads
    // these are plain waits in real time.
    static void pump(double seconds);
    // Pumps until done() holds (true) or the time-out passes (false).
    static bool pumpUntil(const std::function<bool()>& done, double timeoutSeconds);
    // Like pumpUntil, but the time-out is real time whatever the clock: for waiting on work of
    // other threads, which virtual time cannot hurry.
    static bool pumpUntilRealTime(const std::function<bool()>& done, double timeoutSeconds);

    // A pump on the main thread inside a callback the loop dispatched (a command, a timer, a
    // script's call) lets anything run before that callback returns into what it holds.
    static bool waitingInsideCall();
    // For the teardown of what such a call may return into (a canvas and its script context, a
    // web view, a plugin): runs now when no wait is under way inside a call, else in order once
    // every such wait has ended and the call that made it has returned.
    static void afterWaitingCalls(Task teardown);
    // Keeps the owner alive until no waiting call can return into it.
    template <typename T>
    static void releaseAfterWaitingCalls(std::shared_ptr<T> owner) {
        afterWaitingCalls([owner = std::move(owner)]() mutable { owner.reset(); });
    }

    // The run loop's monotonic clock, in seconds.
    static double now();
    // The same clock in whole nanoseconds, for spans that must come out exact at any reading:
    // far from the clock's zero a difference of now() readings loses bits.
    static std::int64_t nowNanoseconds();
    // Whole periods of 1/perSecond s from `startNanoseconds` (a nowNanoseconds reading) to now.
    static std::uint64_t periodsSince(std::int64_t startNanoseconds, std::uint64_t perSecond);

    // Virtual clock (tests): time stands still until advance() or a pump moves it, main thread
    // only. It starts at a fixed base each time it is switched on, so no result depends on the
    // machine's clock; timers keep the time they had left when the clock is switched.
    static void useVirtualClock(bool on);
    // The time virtual clocks start at from now on (tests run the suite at other bases).
    static void setVirtualClockBase(double seconds);
    static double virtualClockBase();
    // Moves virtual time forward, firing due timers in due order (each sees now() equal to its
    // due time) and running posted tasks on the way.
    static void advance(double seconds);

    // Between tests: drops every timer and queued task and returns to the real clock, so
    // nothing of one test fires into the next. Undoes shutDown.
    static void resetForTests();

    // The orderly end of the process, once the workers are done: drops every queued task and
    // timer now, while what they hold can still be destroyed (not in static destruction), and
    // from then on drops what is posted or scheduled. A postAndWait from another thread then
    // returns without its task having run.
    static void shutDown();

    // The application's main loop.
    static void run();
    // Ends run(). Every wait under way ends at once, as if timed out, and so do those started
    // until run() returns: a quit never waits on a server. Waits after run() (the quit's own
    // work) run as usual.
    static void quit();
    static bool quitting();
};

}  // namespace platform
