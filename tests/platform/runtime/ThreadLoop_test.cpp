/*
 * Checks ThreadLoop: tasks posted from any thread run on the thread that drives the loop through
 * runUntil, runFor or runPending, in the order they were posted.
 */
#include "platform/runtime/ThreadLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using platform::ThreadLoop;

namespace {

TEST(ThreadLoop, TasksFromOtherThreadsRunOnTheLoopsThreadInPostOrderAsTheyArrive) {
    ThreadLoop loop;
    // The tasks run only on this test's thread, so ran and threads are touched by one thread and
    // need no lock; only the flag crosses threads.
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::atomic<bool> firstRan = false;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) loop.post([&, i] {
            ran.push_back(i);
            threads.push_back(std::this_thread::get_id());
            firstRan = true;
        });
        // The rest only once the loop has shown it runs tasks while it waits.
        while (!firstRan) std::this_thread::yield();
        for (int i = 100; i < 200; ++i) loop.post([&, i] { ran.push_back(i); });
    });
    EXPECT_TRUE(loop.runUntil([&] { return ran.size() == 200; }, 60.0));
    poster.join();
    for (int i = 0; i < 200; ++i) ASSERT_EQ(ran[i], i);
    for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(ThreadLoop, ATaskMayPostMoreAndRunPendingRunsOnlyWhatWasQueued) {
    ThreadLoop loop;
    std::string trail;
    loop.post([&] {
        trail += "a";
        loop.post([&] { trail += "c"; });
    });
    loop.post([&] { trail += "b"; });
    // Runs only the tasks queued when the call starts. "c", posted by "a" during this call, waits
    // for the next one, and a call on an empty queue does nothing.
    loop.runPending();
    EXPECT_EQ(trail, "ab");
    loop.runPending();
    EXPECT_EQ(trail, "abc");
    loop.runPending();
    EXPECT_EQ(trail, "abc");
}

TEST(ThreadLoop, RunForReturnsWithNothingToDoAndRunUntilReportsAMissedCondition) {
    ThreadLoop loop;
    loop.runFor(0.01);
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.01));
    int count = 0;
    loop.post([&] { ++count; });
    loop.runFor(0.01);
    EXPECT_EQ(count, 1);
}

}  // namespace
