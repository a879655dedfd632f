#include "platform/runtime/RunLoop.h"

#include "platform/runtime/Log.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {
namespace {

// A repeating timer never fires more often than this, so a zero interval cannot spin the loop.
constexpr double kMinInterval = 0.0001;
// How often waits re-check their condition, which other threads may change without posting.
constexpr double kPollStep = 0.01;
// Bound on back-to-back dispatches while draining, so a task that reposts itself cannot hang.
constexpr int kMaxDrainIterations = 10000;

// The clock counts whole nanoseconds, so due times compare exactly whatever the clock reads.
using Nanos = std::int64_t;
constexpr double kNanosPerSecond = 1e9;
// Longest span the clock takes in one step (about 126 years): sums of spans cannot overflow.
constexpr double kMaxSeconds = 4e9;
// Where virtual time starts unless a test names another base.
constexpr double kDefaultVirtualBase = 1000;

Nanos toNanos(double seconds) {
    if (!(seconds > 0)) return 0;
    return std::llround(std::min(seconds, kMaxSeconds) * kNanosPerSecond);
}

double toSeconds(Nanos nanos) {
    return static_cast<double>(nanos) / kNanosPerSecond;
}

// A timer's n-th due time is computed from its origin and n, never summed tick by tick, so a
// repeating timer keeps its phase and rounding does not build up.
struct Timer {
    Nanos origin = 0;
    double interval = 0;  // seconds from the origin to the first tick, and between ticks
    std::uint64_t tick = 1;
    bool repeats = false;
    std::shared_ptr<RunLoop::Task> task;

    Nanos due() const { return origin + toNanos(static_cast<double>(tick) * interval); }

    // The first tick after `limit`: ticks a busy loop missed are skipped, not run in a burst.
    void rearmAfter(Nanos limit) {
        ++tick;
        if (due() > limit) return;
        tick = static_cast<std::uint64_t>(toSeconds(limit - origin) / interval);
        while (due() <= limit) ++tick;
    }
};

struct LoopState {
    std::mutex mutex;
    std::deque<RunLoop::Task> tasks;
    std::map<RunLoop::TimerId, Timer> timers;
    RunLoop::TimerId nextTimerId = 1;
    GSource* source = nullptr;
    GMainLoop* mainLoop = nullptr;
    bool shutDown = false;
};

LoopState& loopState() {
    static LoopState state;
    return state;
}

std::atomic<std::thread::id> mainThreadId{};
// Set by quit() while run() runs, so that every wait under way ends at once.
std::atomic<bool> quitRequested{false};
// Main thread only: waits under way inside dispatched callbacks, and the teardowns put off
// until they have ended.
int waitsInsideCalls = 0;
std::deque<RunLoop::Task> putOffTeardowns;
std::atomic<bool> virtualClockOn{false};
std::atomic<Nanos> virtualNow{0};
std::atomic<Nanos> virtualBase{toNanos(kDefaultVirtualBase)};

Nanos realNow() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

Nanos nowNanos() {
    return virtualClockOn ? virtualNow.load() : realNow();
}

void wakeMainContext() {
    g_main_context_wakeup(g_main_context_default());
}

void runGuarded(const RunLoop::Task& task) {
    try {
        task();
    } catch (const std::exception& error) {
        logError("RunLoop: a main-thread task failed: %s", error.what());
    } catch (...) {
        logError("RunLoop: a main-thread task failed with an unknown exception");
    }
}

// Caller holds the mutex.
std::optional<Nanos> earliestDueLocked(const LoopState& state) {
    std::optional<Nanos> earliest;
    for (const auto& [id, timer] : state.timers) {
        if (!earliest || timer.due() < *earliest) earliest = timer.due();
    }
    return earliest;
}

std::optional<Nanos> earliestDue() {
    auto& state = loopState();
    std::lock_guard lock(state.mutex);
    return earliestDueLocked(state);
}

// -1 when nothing is scheduled, 0 when work is ready, else milliseconds to the next timer.
int millisecondsUntilReady() {
    auto& state = loopState();
    std::lock_guard lock(state.mutex);
    if (!state.tasks.empty()) return 0;
    const auto earliest = earliestDueLocked(state);
    if (!earliest) return -1;
    const Nanos wait = *earliest - nowNanos();
    if (wait <= 0) return 0;
    if (virtualClockOn) return -1;  // only advance() moves virtual time
    constexpr Nanos kNanosPerMillisecond = 1000000;
    return static_cast<int>(std::min<Nanos>((wait + kNanosPerMillisecond - 1) / kNanosPerMillisecond, INT_MAX));
}

void runPostedTasks() {
    auto& state = loopState();
    size_t count;
    {
        std::lock_guard lock(state.mutex);
        count = state.tasks.size();
    }
    // Tasks are taken one at a time so a nested pump inside a task keeps the order.
    for (size_t i = 0; i < count; ++i) {
        RunLoop::Task task;
        {
            std::lock_guard lock(state.mutex);
            if (state.tasks.empty()) return;
            task = std::move(state.tasks.front());
            state.tasks.pop_front();
        }
        runGuarded(task);
    }
}

// Takes the earliest timer due by `limit` among those older than `newestId`, re-arming a
// repeating one before it runs, so that a cancel or a nested pump inside its callback is safe.
std::shared_ptr<RunLoop::Task> takeDueTimer(Nanos limit, RunLoop::TimerId newestId) {
    auto& state = loopState();
    std::lock_guard lock(state.mutex);
    auto chosen = state.timers.end();
    for (auto it = state.timers.begin(); it != state.timers.end() && it->first < newestId; ++it) {
        if (it->second.due() <= limit && (chosen == state.timers.end() || it->second.due() < chosen->second.due())) {
            chosen = it;
        }
    }
    if (chosen == state.timers.end()) return nullptr;
    auto task = chosen->second.task;
    if (chosen->second.repeats) {
        chosen->second.rearmAfter(limit);
    } else {
        state.timers.erase(chosen);
    }
    return task;
}

void fireDueTimers() {
    RunLoop::TimerId newestId;
    {
        auto& state = loopState();
        std::lock_guard lock(state.mutex);
        newestId = state.nextTimerId;
    }
    // Timers made or re-armed by these callbacks wait for the next pass.
    const Nanos limit = nowNanos();
    while (auto task = takeDueTimer(limit, newestId)) {
        runGuarded(*task);
    }
}

gboolean prepareSource(GSource*, gint* timeout) {
    *timeout = millisecondsUntilReady();
    return *timeout == 0;
}

gboolean checkSource(GSource*) {
    return millisecondsUntilReady() == 0;
}

gboolean dispatchSource(GSource*, GSourceFunc, gpointer) {
    runPostedTasks();
    fireDueTimers();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs sourceFuncs = {prepareSource, checkSource, dispatchSource, nullptr, nullptr, nullptr};

void runPutOffTeardowns() {
    if (waitsInsideCalls > 0) return;  // the wait that ends last posts this again
    std::deque<RunLoop::Task> due;
    due.swap(putOffTeardowns);
    for (const auto& teardown : due) runGuarded(teardown);
}

// Counts a wait on the main thread made inside a callback the loop dispatched. When the last
// such wait ends, the teardowns put off meanwhile run once that callback has returned: they are
// posted, and posted tasks run only from the loop's own dispatch.
class WaitInsideCall {
public:
    WaitInsideCall() : counted_(RunLoop::isMainThread() && g_main_depth() > 0) {
        if (counted_) ++waitsInsideCalls;
    }
    ~WaitInsideCall() {
        if (counted_ && --waitsInsideCalls == 0 && !putOffTeardowns.empty()) RunLoop::post(runPutOffTeardowns);
    }
    WaitInsideCall(const WaitInsideCall&) = delete;
    WaitInsideCall& operator=(const WaitInsideCall&) = delete;

private:
    const bool counted_;
};

bool quitEndsWait() {
    return quitRequested && RunLoop::isMainThread();
}

void iterateOnce(double maxWaitSeconds) {
    GMainContext* context = g_main_context_default();
    const auto ms = static_cast<guint>(std::max(1.0, std::ceil(maxWaitSeconds * 1000.0)));
    GSource* wake = g_timeout_source_new(ms);
    g_source_set_callback(wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(wake, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
}

void drainReadyWork() {
    GMainContext* context = g_main_context_default();
    for (int i = 0; i < kMaxDrainIterations && g_main_context_iteration(context, FALSE); ++i) {
    }
}

// Moves virtual time to `target`, stopping early once done() holds.
bool runVirtualUntil(Nanos target, const std::function<bool()>& done) {
    const WaitInsideCall counted;
    while (true) {
        drainReadyWork();
        if (done && done()) return true;
        if (quitEndsWait()) return false;
        const auto next = earliestDue();
        if (!next || *next > target) break;
        virtualNow = std::max(virtualNow.load(), *next);
    }
    virtualNow = std::max(virtualNow.load(), target);
    drainReadyWork();
    return !done || done();
}

// Waits in real time: on the main thread by pumping the main context, elsewhere by sleeping.
// Without a condition it waits out the whole time.
bool waitInRealTime(const std::function<bool()>& done, double timeoutSeconds) {
    const WaitInsideCall counted;
    const bool onMainThread = RunLoop::isMainThread();
    const Nanos deadline = realNow() + toNanos(timeoutSeconds);
    while (true) {
        if (done && done()) return true;
        if (quitEndsWait()) return false;
        const double remaining = toSeconds(deadline - realNow());
        if (remaining <= 0) return !done;
        const double step = done ? std::min(remaining, kPollStep) : remaining;
        if (onMainThread) {
            iterateOnce(step);
        } else {
            std::this_thread::sleep_for(std::chrono::duration<double>(step));
        }
    }
}

// Drops every queued task and timer. They are destroyed after the lock is released (declared
// before it): a captured object's destructor may use the run loop.
void dropPending(bool shutDown) {
    std::deque<RunLoop::Task> teardowns;
    std::deque<RunLoop::Task> tasks;
    std::map<RunLoop::TimerId, Timer> timers;
    if (RunLoop::isMainThread()) teardowns.swap(putOffTeardowns);
    auto& state = loopState();
    std::lock_guard lock(state.mutex);
    tasks.swap(state.tasks);
    timers.swap(state.timers);
    state.shutDown = shutDown;
}

RunLoop::TimerId addTimer(double interval, bool repeats, RunLoop::Task task) {
    auto& state = loopState();
    RunLoop::TimerId id;
    {
        std::lock_guard lock(state.mutex);
        if (state.shutDown) return 0;  // the task goes with this frame, outside the lock
        id = state.nextTimerId++;
        state.timers[id] = Timer{nowNanos(), interval, 1, repeats, std::make_shared<RunLoop::Task>(std::move(task))};
    }
    wakeMainContext();
    return id;
}

}  // namespace

void RunLoop::bindMainThread() {
    mainThreadId = std::this_thread::get_id();
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) {
        logError("RunLoop: the default main context is owned by another thread");
    }
    auto& state = loopState();
    std::lock_guard lock(state.mutex);
    if (state.source) return;
    state.source = g_source_new(&sourceFuncs, sizeof(GSource));
    // A task or timer may pump the loop again; its nested pump must still run our work.
    g_source_set_can_recurse(state.source, TRUE);
    g_source_attach(state.source, context);
}

bool RunLoop::isMainThread() {
    return mainThreadId.load() == std::this_thread::get_id();
}

void RunLoop::post(Task task) {
    auto& state = loopState();
    {
        std::lock_guard lock(state.mutex);
        if (state.shutDown) return;  // the task goes with this frame, outside the lock
        state.tasks.push_back(std::move(task));
    }
    wakeMainContext();
}

void RunLoop::postAndWait(Task task) {
    if (isMainThread()) {
        runGuarded(task);
        return;
    }
    auto finished = std::make_shared<std::promise<void>>();
    auto ran = finished->get_future();
    // Only the task holds the promise: a task dropped unrun breaks it, which ends the wait.
    post([task = std::move(task), finished = std::move(finished)] {
        runGuarded(task);
        finished->set_value();
    });
    ran.wait();
}

RunLoop::TimerId RunLoop::after(double seconds, Task task) {
    return addTimer(std::max(seconds, 0.0), false, std::move(task));
}

RunLoop::TimerId RunLoop::every(double seconds, Task task) {
    return addTimer(std::max(seconds, kMinInterval), true, std::move(task));
}

void RunLoop::cancel(TimerId id) {
    auto& state = loopState();
    std::lock_guard lock(state.mutex);
    state.timers.erase(id);
}

void RunLoop::pump(double seconds) {
    pumpUntil(nullptr, seconds);
}

bool RunLoop::pumpUntil(const std::function<bool()>& done, double timeoutSeconds) {
    if (virtualClockOn && isMainThread()) return runVirtualUntil(nowNanos() + toNanos(timeoutSeconds), done);
    return waitInRealTime(done, timeoutSeconds);
}

bool RunLoop::pumpUntilRealTime(const std::function<bool()>& done, double timeoutSeconds) {
    return waitInRealTime(done, timeoutSeconds);
}

bool RunLoop::waitingInsideCall() {
    return isMainThread() && waitsInsideCalls > 0;
}

void RunLoop::afterWaitingCalls(Task teardown) {
    if (!isMainThread()) {
        post([teardown = std::move(teardown)]() mutable { afterWaitingCalls(std::move(teardown)); });
        return;
    }
    if (waitsInsideCalls == 0) {
        runGuarded(teardown);
        return;
    }
    putOffTeardowns.push_back(std::move(teardown));
}

double RunLoop::now() {
    return toSeconds(nowNanos());
}

std::int64_t RunLoop::nowNanoseconds() {
    return nowNanos();
}

std::uint64_t RunLoop::periodsSince(std::int64_t startNanoseconds, std::uint64_t perSecond) {
    const Nanos elapsed = nowNanos() - startNanoseconds;
    if (elapsed <= 0) return 0;
    constexpr auto kPerSecond = static_cast<std::uint64_t>(kNanosPerSecond);
    const auto span = static_cast<std::uint64_t>(elapsed);
    // In two steps, so that hours at a high rate cannot overflow.
    return span / kPerSecond * perSecond + span % kPerSecond * perSecond / kPerSecond;
}

void RunLoop::useVirtualClock(bool on) {
    auto& state = loopState();
    {
        std::lock_guard lock(state.mutex);
        if (on == virtualClockOn) return;
        const Nanos real = realNow();
        if (on) virtualNow = virtualBase.load();
        // Timers keep the time they had left.
        const Nanos shift = on ? virtualNow - real : real - virtualNow;
        for (auto& [id, timer] : state.timers) timer.origin += shift;
        virtualClockOn = on;
    }
    wakeMainContext();
}

void RunLoop::setVirtualClockBase(double seconds) {
    virtualBase = toNanos(seconds);
}

double RunLoop::virtualClockBase() {
    return toSeconds(virtualBase);
}

void RunLoop::advance(double seconds) {
    if (!isMainThread() || !virtualClockOn) {
        logError("RunLoop: advance() needs the virtual clock and the main thread");
        return;
    }
    runVirtualUntil(nowNanos() + toNanos(seconds), nullptr);
}

void RunLoop::resetForTests() {
    quitRequested = false;
    useVirtualClock(false);
    dropPending(false);
}

void RunLoop::shutDown() {
    dropPending(true);
}

void RunLoop::run() {
    GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
    {
        auto& state = loopState();
        std::lock_guard lock(state.mutex);
        state.mainLoop = loop;
    }
    g_main_loop_run(loop);
    {
        auto& state = loopState();
        std::lock_guard lock(state.mutex);
        state.mainLoop = nullptr;
        quitRequested = false;
    }
    g_main_loop_unref(loop);
}

void RunLoop::quit() {
    auto& state = loopState();
    std::lock_guard lock(state.mutex);
    if (!state.mainLoop) return;
    quitRequested = true;
    g_main_loop_quit(state.mainLoop);
}

bool RunLoop::quitting() {
    return quitRequested;
}

}  // namespace platform
