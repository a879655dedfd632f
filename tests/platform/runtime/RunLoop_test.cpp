/*
 * Tests RunLoop. Tasks posted from any thread run on the main thread in each sender's order. The
 * tests also cover postAndWait, dropping work at shut-down, nested pumps, teardowns and releases
 * put off while a call waits, quit, logging of failing tasks, and real and virtual timers with
 * cancellation. RunLoopTest joins every Threads worker and resets the loop after each test;
 * VirtualClockTest adds the virtual clock, under which pump and advance jump time and fire timers
 * exactly at their due times. RunLoopAtBase repeats the timing checks from every start time in
 * kVirtualTimeBases.
 */
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "testkit/LogCapture.h"
#include "testkit/VirtualTimeBases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using platform::RunLoop;
using platform::Threads;

namespace {

// Generous time-outs for waits on other threads: they only matter when something is broken.
constexpr double kPatience = 60;

class RunLoopTest : public ::testing::Test {
protected:
    // Workers are joined before the reset, so none of this test's threads is left to post into the
    // next test's loop.
    void TearDown() override {
        EXPECT_TRUE(Threads::joinAll(kPatience));
        RunLoop::resetForTests();
    }
};

class VirtualClockTest : public RunLoopTest {
protected:
    void SetUp() override { RunLoop::useVirtualClock(true); }
};

TEST_F(RunLoopTest, PostsFromTwoThreadsArriveOnMainEachInItsOwnOrder) {
    constexpr int kPerThread = 2000;
    std::vector<std::pair<int, int>> received;  // touched on the main thread only
    bool allOnMain = true;
    for (int sender = 0; sender < 2; ++sender) {
        Threads::detach([&, sender] {
            for (int i = 0; i < kPerThread; ++i) {
                RunLoop::post([&, sender, i] {
                    allOnMain = allOnMain && RunLoop::isMainThread();
                    received.emplace_back(sender, i);
                });
            }
        });
    }
    // 4000 tasks in all; the loop below checks each sender's order, while the two senders may
    // interleave freely.
    ASSERT_TRUE(RunLoop::pumpUntil([&] { return received.size() == 2 * kPerThread; }, kPatience));
    EXPECT_TRUE(allOnMain);
    int next[2] = {0, 0};
    for (const auto& [sender, i] : received) {
        // Each sender's i must arrive as 0, 1, 2 and so on.
        ASSERT_EQ(i, next[sender]) << "sender " << sender << " out of order";
        ++next[sender];
    }
}

TEST_F(RunLoopTest, PostIsQueuedEvenOnTheMainThread) {
    std::vector<std::string> order;
    // Even a post from the main thread is queued: order is still empty right after it.
    RunLoop::post([&] {
        RunLoop::post([&] { order.push_back("inner"); });
        order.push_back("outer done");
    });
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(RunLoop::pumpUntil([&] { return order.size() == 2; }, kPatience));
    // The inner task, posted while the outer one ran, runs only after the outer one returns.
    EXPECT_EQ(order, (std::vector<std::string>{"outer done", "inner"}));
}

TEST_F(RunLoopTest, PostAndWaitRunsInlineOnTheMainThread) {
    bool ran = false;
    // There is no pump here, yet ran is true at return, so on the main thread the task runs
    // inline.
    RunLoop::postAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, PostAndWaitFromAWorkerReturnsAfterTheTaskRanOnMain) {
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> seenByWorker{false};
    Threads::detach([&] {
        RunLoop::postAndWait([&] { ranOnMain = RunLoop::isMainThread(); });
        // ranOnMain is read only after postAndWait has returned, so it holds the task's result.
        seenByWorker = ranOnMain.load();
    });
    ASSERT_TRUE(Threads::joinAll(kPatience));
    EXPECT_TRUE(seenByWorker);
}

// What the queued work holds is released at the shut-down, while it can still be destroyed, and
// never runs; what comes later is dropped at once, and a waiting worker is let go.
TEST_F(RunLoopTest, ShutDownDropsQueuedAndLaterWorkWithoutRunningIt) {
    std::atomic<int> ran{0};
    // Each task owns its shared int, so the int's expiry shows the task itself was destroyed.
    auto holder = [&ran](std::shared_ptr<int> held) { return [&ran, held] { ++ran; }; };
    auto queued = std::make_shared<int>(1);
    auto timed = std::make_shared<int>(2);
    RunLoop::post(holder(queued));
    RunLoop::after(0, holder(timed));
    std::weak_ptr<int> queuedWatch = queued;
    std::weak_ptr<int> timedWatch = timed;
    // From here on, the tasks are the only owners.
    queued.reset();
    timed.reset();

    // Shutting down destroys the queued task and the timer's task without running them.
    RunLoop::shutDown();
    EXPECT_TRUE(queuedWatch.expired());
    EXPECT_TRUE(timedWatch.expired());

    auto late = std::make_shared<int>(3);
    std::weak_ptr<int> lateWatch = late;
    RunLoop::post(holder(std::move(late)));
    EXPECT_TRUE(lateWatch.expired()) << "posted after the shut-down: dropped at once";
    // After the shut-down, every gives timer id 0.
    EXPECT_EQ(RunLoop::every(0.01, [&ran] { ++ran; }), 0u);
    std::atomic<bool> workerReturned{false};
    Threads::detach([&] {
        // After the shut-down, postAndWait returns without running its task; otherwise joinAll
        // would time out.
        RunLoop::postAndWait([&ran] { ++ran; });
        workerReturned = true;
    });
    ASSERT_TRUE(Threads::joinAll(kPatience));
    EXPECT_TRUE(workerReturned);
    RunLoop::pump(0.05);
    // Not one of the tasks ran, before or after the shut-down.
    EXPECT_EQ(ran, 0);

    // After resetForTests, posted tasks run again.
    RunLoop::resetForTests();
    bool ranAfterReset = false;
    RunLoop::post([&] { ranAfterReset = true; });
    EXPECT_TRUE(RunLoop::pumpUntil([&] { return ranAfterReset; }, kPatience));
}

TEST_F(RunLoopTest, NestedPumpInsideATaskRunsLaterTasks) {
    bool innerRan = false;
    bool nestedPumpSawIt = false;
    RunLoop::post([&] {
        RunLoop::post([&] { innerRan = true; });
        // A pump nested inside a task runs the task posted just before it.
        nestedPumpSawIt = RunLoop::pumpUntil([&] { return innerRan; }, kPatience);
    });
    ASSERT_TRUE(RunLoop::pumpUntil([&] { return innerRan; }, kPatience));
    EXPECT_TRUE(nestedPumpSawIt);
}

// A call that waits (here a posted task pumping the loop) returns into what it holds; a
// teardown asked for meanwhile waits until it has returned, and one asked for when no call waits
// runs at once.
TEST_F(RunLoopTest, ATeardownDuringAWaitInsideACallRunsAfterThatCallReturns) {
    std::vector<std::string> events;
    bool waitEnded = false;
    bool seenWaiting = false;
    RunLoop::post([&] {
        // At the start of the outer call, no wait is under way.
        EXPECT_FALSE(RunLoop::waitingInsideCall());
        RunLoop::post([&] {
            // This task runs inside the outer call's pumpUntil, so a waiting call is seen.
            seenWaiting = RunLoop::waitingInsideCall();
            // Both teardowns wait for the outer call to return, then run in the order they were
            // asked for.
            RunLoop::afterWaitingCalls([&] { events.push_back("first teardown"); });
            RunLoop::afterWaitingCalls([&] { events.push_back("second teardown"); });
            events.push_back("asked");
        });
        RunLoop::pumpUntil([&] { return !events.empty(); }, kPatience);
        // Still inside the call: the teardowns have not run yet, also through another wait.
        RunLoop::pump(0.05);
        events.push_back("call returns");
        waitEnded = true;
    });
    // Four events: asked, call returns, then the two teardowns.
    ASSERT_TRUE(RunLoop::pumpUntil([&] { return events.size() == 4; }, kPatience));
    EXPECT_TRUE(waitEnded);
    EXPECT_TRUE(seenWaiting);
    EXPECT_EQ(events, (std::vector<std::string>{"asked", "call returns", "first teardown", "second teardown"}));

    bool atOnce = false;
    // No call is waiting now, so the teardown runs before afterWaitingCalls returns.
    RunLoop::afterWaitingCalls([&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
}

TEST_F(RunLoopTest, AnOwnerReleasedDuringAWaitLivesUntilTheCallReturns) {
    auto owner = std::make_shared<int>(7);
    const std::weak_ptr<int> watched = owner;
    bool aliveWhenTheCallReturned = false;
    RunLoop::post([&] {
        // The pointer is moved into the loop's keeping, which empties owner and ends the outer
        // wait.
        RunLoop::post([&] { RunLoop::releaseAfterWaitingCalls(std::move(owner)); });
        RunLoop::pumpUntil([&] { return !owner; }, kPatience);
        // The release is put off, so the int is still alive when the wait ends.
        aliveWhenTheCallReturned = !watched.expired();
    });
    // The int expires only after the outer call has returned.
    ASSERT_TRUE(RunLoop::pumpUntil([&] { return watched.expired(); }, kPatience));
    EXPECT_TRUE(aliveWhenTheCallReturned);
}

// The quit lands inside a call that waits on something that never comes: the wait ends at
// once instead of at its time-out, run() returns, and waits after it work as usual.
TEST_F(RunLoopTest, AQuitEndsEveryWaitUnderWayAndRunReturns) {
    constexpr double kLongWait = 600;
    std::vector<bool> waitsMet;
    RunLoop::post([&] {
        // The quit comes 0.05 s into the call's wait.
        RunLoop::after(0.05, [] { RunLoop::quit(); });
        waitsMet.push_back(RunLoop::pumpUntilRealTime([] { return false; }, kLongWait));
        // A wait the unwinding call starts after the quit ends at once too.
        waitsMet.push_back(RunLoop::pumpUntil([] { return false; }, kLongWait));
    });
    const auto start = std::chrono::steady_clock::now();
    RunLoop::run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Both waits give false: their condition was never met.
    EXPECT_EQ(waitsMet, (std::vector<bool>{false, false}));
    EXPECT_LT(took.count(), kLongWait);
    // quitting() is false again once run() has returned.
    EXPECT_FALSE(RunLoop::quitting());

    bool later = false;
    RunLoop::post([&] { later = true; });
    EXPECT_TRUE(RunLoop::pumpUntil([&] { return later; }, kPatience));
}

TEST_F(RunLoopTest, AFailingTaskIsLoggedAndTheLoopGoesOn) {
    // Capture with debug off; the error from the thrown task is still logged.
    testkit::LogCapture log(0);
    bool laterRan = false;
    RunLoop::post([] { throw std::runtime_error("broken task"); });
    RunLoop::post([&] { laterRan = true; });
    ASSERT_TRUE(RunLoop::pumpUntil([&] { return laterRan; }, kPatience));
    EXPECT_TRUE(log.contains("broken task"));
}

TEST_F(RunLoopTest, RealTimersFireOnceOrRepeatUntilCancelled) {
    int oneShot = 0;
    int repeats = 0;
    RunLoop::after(0.01, [&] { ++oneShot; });
    const auto repeating = RunLoop::every(0.01, [&] { ++repeats; });
    ASSERT_TRUE(RunLoop::pumpUntil([&] { return oneShot == 1 && repeats >= 3; }, kPatience));
    // After the cancel, 0.05 s of pumping adds no repeat, and the one-shot timer has fired once
    // only.
    RunLoop::cancel(repeating);
    const int repeatsAtCancel = repeats;
    RunLoop::pump(0.05);
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(repeats, repeatsAtCancel);
}

TEST_F(RunLoopTest, PumpRunsForItsTimeAndFiresTimersOnTheWay) {
    bool fired = false;
    RunLoop::after(0.02, [&] { fired = true; });
    const double start = RunLoop::now();
    RunLoop::pump(0.2);
    // On the real clock, pump takes at least its full time.
    EXPECT_GE(RunLoop::now() - start, 0.2);
    EXPECT_TRUE(fired);
}

TEST_F(RunLoopTest, TimersMadeOnAWorkerFireOnMain) {
    std::atomic<bool> firedOnMain{false};
    // The timer is made on a worker thread but fires on the main one.
    Threads::detach([&] { RunLoop::after(0.01, [&] { firedOnMain = RunLoop::isMainThread(); }); });
    ASSERT_TRUE(Threads::joinAll(kPatience));
    EXPECT_TRUE(RunLoop::pumpUntil([&] { return firedOnMain.load(); }, kPatience));
}

TEST_F(VirtualClockTest, AThirtySecondTimerFiresWithoutWaiting) {
    bool fired = false;
    double firedAt = 0;
    const double start = RunLoop::now();
    RunLoop::after(30, [&] {
        fired = true;
        firedAt = RunLoop::now();
    });
    const auto realStart = std::chrono::steady_clock::now();
    // 30 virtual seconds: the timer fires at exactly start + 30, and that is also where time ends.
    RunLoop::pump(30);
    const std::chrono::duration<double> realElapsed = std::chrono::steady_clock::now() - realStart;
    EXPECT_TRUE(fired);
    EXPECT_DOUBLE_EQ(firedAt, start + 30);
    EXPECT_DOUBLE_EQ(RunLoop::now(), start + 30);
    // Not a speed goal: proof that the 30 s were not waited out in real time.
    EXPECT_LT(realElapsed.count(), 15.0);
}

TEST_F(VirtualClockTest, AdvanceFiresTimersInDueOrderEachAtItsDueTime) {
    const double start = RunLoop::now();
    std::vector<std::pair<std::string, double>> fired;
    auto record = [&](std::string name) {
        return [&fired, name] { fired.emplace_back(name, RunLoop::now()); };
    };
    RunLoop::after(3, record("c"));
    RunLoop::after(1, record("a"));
    const auto tick = RunLoop::every(1.5, record("tick"));
    RunLoop::after(2, record("b"));
    const auto late = RunLoop::after(9, record("late"));
    // The due times are a at 1, tick at 1.5, b at 2, c at 3 and tick again at 3, where c comes
    // first; late is due at 9 and never fires within 3.5.
    RunLoop::advance(3.5);
    RunLoop::cancel(tick);
    RunLoop::cancel(late);
    const std::vector<std::pair<std::string, double>> expected = {
        {"a", start + 1}, {"tick", start + 1.5}, {"b", start + 2}, {"c", start + 3}, {"tick", start + 3}};
    ASSERT_EQ(fired.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fired[i].first, expected[i].first) << "at " << i;
        EXPECT_DOUBLE_EQ(fired[i].second, expected[i].second) << "at " << i;
    }
    EXPECT_DOUBLE_EQ(RunLoop::now(), start + 3.5);
}

TEST_F(VirtualClockTest, CancelBeforeFiringInsideItsCallbackAndAfterFiring) {
    int cancelledEarly = 0;
    int selfCancelling = 0;
    int fired = 0;
    const auto early = RunLoop::after(1, [&] { ++cancelledEarly; });
    RunLoop::TimerId self = 0;
    // The callback reads self by reference when it fires, after the assignment, and cancels itself
    // on its second firing.
    self = RunLoop::every(1, [&] {
        if (++selfCancelling == 2) RunLoop::cancel(self);
    });
    const auto once = RunLoop::after(1, [&] { ++fired; });
    RunLoop::cancel(early);
    RunLoop::advance(10);
    RunLoop::cancel(once);  // already fired: nothing happens
    // Cancelling an id a second time does nothing either.
    RunLoop::cancel(early);
    EXPECT_EQ(cancelledEarly, 0);
    EXPECT_EQ(selfCancelling, 2);
    EXPECT_EQ(fired, 1);
}

TEST_F(VirtualClockTest, PostedTasksRunWhileTimeAdvances) {
    std::vector<std::string> order;
    RunLoop::after(1, [&] {
        order.push_back("timer");
        RunLoop::post([&] { order.push_back("posted by timer"); });
    });
    RunLoop::post([&] { order.push_back("posted first"); });
    RunLoop::advance(2);
    // The posted task runs before the timer due at 1, and the task the timer posts runs before
    // advance returns.
    EXPECT_EQ(order, (std::vector<std::string>{"posted first", "timer", "posted by timer"}));
}

TEST_F(VirtualClockTest, PumpUntilStopsWhenDoneOrAtItsTimeOut) {
    const double start = RunLoop::now();
    bool flag = false;
    RunLoop::after(4, [&] { flag = true; });
    // The wait ends at 4, when flag is set, rather than at 30; the next one runs its full 5 s,
    // ending at 9.
    EXPECT_TRUE(RunLoop::pumpUntil([&] { return flag; }, 30));
    EXPECT_DOUBLE_EQ(RunLoop::now(), start + 4);
    EXPECT_FALSE(RunLoop::pumpUntil([] { return false; }, 5));
    EXPECT_DOUBLE_EQ(RunLoop::now(), start + 9);
}

TEST_F(VirtualClockTest, NestedPumpInATimerMovesTimeForOtherTimers) {
    std::vector<std::string> order;
    RunLoop::after(0, [&] {
        order.push_back("start");
        // Inside this nested pump, the timer due at 5 fires, although the outer advance covers
        // only 1 s.
        RunLoop::pump(10);  // waits like a start sequence that pumps in steps
        order.push_back("end");
    });
    RunLoop::after(5, [&] { order.push_back("during"); });
    RunLoop::advance(1);
    EXPECT_EQ(order, (std::vector<std::string>{"start", "during", "end"}));
}

TEST_F(VirtualClockTest, RealTimeWaitSeesWorkOfOtherThreads) {
    std::atomic<bool> done{false};
    Threads::detach([&] { RunLoop::post([&] { done = true; }); });
    const double start = RunLoop::now();
    EXPECT_TRUE(RunLoop::pumpUntilRealTime([&] { return done.load(); }, kPatience));
    // A real-time wait leaves the virtual clock where it was.
    EXPECT_DOUBLE_EQ(RunLoop::now(), start);
}

class RunLoopAtBase : public testkit::AtVirtualTimeBase {
protected:
    // Workers are joined before the base class's teardown.
    void TearDown() override {
        EXPECT_TRUE(Threads::joinAll(kPatience));
        AtVirtualTimeBase::TearDown();
    }
};

TEST_P(RunLoopAtBase, VirtualTimeStartsAtTheBaseAndTicksFallWithinThePumpedTime) {
    EXPECT_DOUBLE_EQ(RunLoop::now(), GetParam());
    // A 1/30 s timer fires 6 times in 0.2 s, 30 times in 1 s and 300 times in 10 s, at every base
    // time.
    for (const auto& [seconds, expectedTicks] : {std::pair{0.2, 6}, {1.0, 30}, {10.0, 300}}) {
        int ticks = 0;
        const auto timer = RunLoop::every(1.0 / 30, [&] { ++ticks; });
        RunLoop::pump(seconds);
        RunLoop::cancel(timer);
        EXPECT_EQ(ticks, expectedTicks) << "over " << seconds << " s";
    }
}

TEST_P(RunLoopAtBase, ARepeatingTimerKeepsItsPhaseAcrossNestedPumps) {
    std::vector<double> firedAt;
    const double start = RunLoop::now();
    const auto timer = RunLoop::every(0.1, [&] { firedAt.push_back(RunLoop::now() - start); });
    // 7 × 0.07 = 0.49 s, with ticks at 0.1, 0.2, 0.3 and 0.4: four in all, keeping their phase
    // across the pump boundaries.
    for (int i = 0; i < 7; ++i) RunLoop::pump(0.07);  // ends between ticks
    RunLoop::cancel(timer);
    ASSERT_EQ(firedAt.size(), 4u);
    for (size_t i = 0; i < firedAt.size(); ++i) EXPECT_NEAR(firedAt[i], 0.1 * double(i + 1), 1e-6) << "tick " << i;
}

// Runs both tests once for each base in kVirtualTimeBases.
INSTANTIATE_TEST_SUITE_P(Bases, RunLoopAtBase, ::testing::ValuesIn(testkit::kVirtualTimeBases));

}  // namespace
