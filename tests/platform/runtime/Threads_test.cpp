/*
 * Checks Threads: detach starts a named, counted thread, and joinAll waits up to a limit for every
 * such thread. On the main thread joinAll pumps the main run loop, so workers blocked in
 * RunLoop::postAndWait can finish. A timeout, an exception in a worker and a refused start are
 * each logged with the thread's name.
 */
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "testkit/LogCapture.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>

using platform::RunLoop;
using platform::Threads;

namespace {

// A generous limit, so only a real hang fails; the timeout test passes its own short limit.
constexpr double kThreadPatience = 60;

TEST(ThreadsTest, JoinAllWaitsForEveryDetachedThread) {
    constexpr int kThreads = 8;
    std::atomic<int> finished{0};
    for (int i = 0; i < kThreads; ++i) {
        Threads::detach([&] { ++finished; }, "worker " + std::to_string(i));
    }
    ASSERT_TRUE(Threads::joinAll(kThreadPatience));
    EXPECT_EQ(finished, kThreads);
    EXPECT_EQ(Threads::running(), 0u);
}

TEST(ThreadsTest, JoinAllOnMainPumpsSoPostAndWaitCanFinish) {
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i) {
        // Each worker blocks until the main thread runs its task; if joinAll only waited, none of
        // the four could finish.
        Threads::detach([&] { RunLoop::postAndWait([&] { ++answered; }); });
    }
    ASSERT_TRUE(Threads::joinAll(kThreadPatience));
    EXPECT_EQ(answered, 4);
}

TEST(ThreadsTest, JoinAllFromAWorkerWaitsWithoutPumping) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> heldFinished{false};
    Threads::detach([released, &heldFinished] { released.wait(); heldFinished = true; }, "held");
    std::atomic<bool> joinedFromWorker{false};
    std::atomic<bool> heldFinishedAtJoin{false};
    std::thread waiter([&] {
        // Called on a thread other than main, joinAll must still wait for the held worker, which
        // the flag read right after it proves.
        joinedFromWorker = Threads::joinAll(kThreadPatience);
        heldFinishedAtJoin = heldFinished.load();
    });
    release.set_value();
    waiter.join();
    EXPECT_TRUE(joinedFromWorker);
    EXPECT_TRUE(heldFinishedAtJoin);
}

TEST(ThreadsTest, ATimeOutIsReportedWithTheNamesStillRunning) {
    testkit::LogCapture log(0);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Threads::detach([released] { released.wait(); }, "stuck-worker");
    // The worker is still held, so the short limit runs out. It is released and joined afterwards
    // so that it is not still counted in the next test.
    EXPECT_FALSE(Threads::joinAll(0.05));
    EXPECT_TRUE(log.contains("stuck-worker"));
    EXPECT_EQ(Threads::running(), 1u);
    release.set_value();
    EXPECT_TRUE(Threads::joinAll(kThreadPatience));
}

TEST(ThreadsTest, AnExceptionEndsOnlyItsThreadAndIsLogged) {
    testkit::LogCapture log(0);
    Threads::detach([] { throw std::runtime_error("worker failed"); }, "thrower");
    ASSERT_TRUE(Threads::joinAll(kThreadPatience));
    EXPECT_TRUE(log.contains("worker failed"));
    EXPECT_TRUE(log.contains("thrower"));
}

TEST(ThreadsTest, AThreadThatCannotStartIsReportedAndItsWorkDropped) {
    testkit::LogCapture log(0);
    std::atomic<int> ran{0};
    Threads::refuseStartsForTesting(true);
    // With starts refused, detach returns false and the work is neither run nor counted, as ran
    // ending at 1 shows.
    const bool started = Threads::detach([&ran] { ++ran; }, "refused-worker");
    Threads::refuseStartsForTesting(false);

    EXPECT_FALSE(started);
    EXPECT_TRUE(log.contains("refused-worker"));
    EXPECT_EQ(Threads::running(), 0u) << "joinAll does not wait for it";
    EXPECT_TRUE(Threads::detach([&ran] { ++ran; }, "later-worker"));
    ASSERT_TRUE(Threads::joinAll(kThreadPatience));
    EXPECT_EQ(ran, 1) << "only the refused start was dropped";
}

TEST(ThreadsTest, TheNameShowsInTheSystemThreadName) {
    std::string seen;
    Threads::detach(
        [&seen] {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            seen = name;
        },
        "a-rather-long-thread-name");
    ASSERT_TRUE(Threads::joinAll(kThreadPatience));
    // The buffer holds 16 bytes including the terminating NUL, so the 25-character name shows cut
    // to its first 15 characters.
    EXPECT_EQ(seen, "a-rather-long-t");
}

}  // namespace
