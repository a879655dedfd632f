/*
 * Tests Notifications. Observers are kept per name and owner, and a post calls those of its name
 * in the order they were added, on the posting thread. removeObserver drops every entry of one
 * owner, takes effect during a post, and waits for a call under way on another thread. The last
 * test checks that Keyboard::show and Keyboard::hide post to the shared center.
 */
#include "platform/runtime/Notifications.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using platform::Notifications;

namespace {

TEST(Notifications, PostReachesObserversOfThatNameInOrder) {
    Notifications centre;
    std::vector<std::string> calls;
    int ownerA = 0;
    int ownerB = 0;
    // The owner's address only identifies entries for removal; the ints themselves are never read.
    centre.observe("ping", &ownerA, [&](const nlohmann::json& info) { calls.push_back("A" + info.dump()); });
    centre.observe("pong", &ownerA, [&](const nlohmann::json&) { calls.push_back("A-pong"); });
    centre.observe("ping", &ownerB, [&](const nlohmann::json& info) { calls.push_back("B" + info.dump()); });

    centre.post("ping", {{"n", 1}});
    // Only the ping observers run, A before B, each getting the info dumped as JSON.
    EXPECT_EQ(calls, (std::vector<std::string>{R"(A{"n":1})", R"(B{"n":1})"}));
}

TEST(Notifications, RemoveObserverRemovesEveryEntryOfThatOwnerOnly) {
    Notifications centre;
    int calls = 0;
    int ownerA = 0;
    int ownerB = 0;
    centre.observe("one", &ownerA, [&](const nlohmann::json&) { calls += 1; });
    centre.observe("two", &ownerA, [&](const nlohmann::json&) { calls += 10; });
    centre.observe("two", &ownerB, [&](const nlohmann::json&) { calls += 100; });

    centre.removeObserver(&ownerA);
    centre.post("one");
    centre.post("two");
    // Both of ownerA's entries are gone, so only ownerB's 100 is counted.
    EXPECT_EQ(calls, 100);
}

TEST(Notifications, ObserverRemovedDuringAPostIsNotCalled) {
    Notifications centre;
    int first = 0;
    int second = 0;
    bool secondCalled = false;
    // The first observer removes the second during the same post.
    centre.observe("go", &first, [&](const nlohmann::json&) { centre.removeObserver(&second); });
    centre.observe("go", &second, [&](const nlohmann::json&) { secondCalled = true; });
    centre.post("go");
    EXPECT_FALSE(secondCalled);
}

TEST(Notifications, DeliveredOnThePostingThread) {
    Notifications centre;
    int owner = 0;
    std::thread::id seen;
    centre.observe("x", &owner, [&](const nlohmann::json&) { seen = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread worker([&] {
        poster = std::this_thread::get_id();
        centre.post("x");
    });
    worker.join();
    EXPECT_EQ(seen, poster);
}

// An owner removed on one thread while another thread's post is inside its observer may be
// destroyed once removeObserver returns: the call has ended by then.
TEST(Notifications, RemoveObserverWaitsForACallOnAnotherThread) {
    Notifications centre;
    struct Owner {
        std::atomic<bool> alive{true};
        std::atomic<bool> usedAfterEnd{false};
    };
    auto owner = std::make_unique<Owner>();
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    // self is a plain pointer, so the callback can still read the owner after it has been removed.
    centre.observe("tick", owner.get(), [&, self = owner.get()](const nlohmann::json&) {
        // entered tells the main thread that the call has begun; released holds the call until the
        // main thread lets it go.
        entered.set_value();
        released.wait();
        if (!self->alive) self->usedAfterEnd = true;
    });
    std::thread poster([&] { centre.post("tick"); });
    // The removal starts only once the poster's thread is inside the callback.
    entered.get_future().wait();

    std::promise<void> removed;
    auto removedFuture = removed.get_future();
    std::thread remover([&] {
        centre.removeObserver(owner.get());
        owner->alive = false;  // what destroying the owner would end
        removed.set_value();
    });
    // The removal must not come back while the call runs; a broken one would be back at once.
    EXPECT_EQ(removedFuture.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Released, the callback finds alive still true; only then can the removal return and clear
    // it.
    release.set_value();
    remover.join();
    poster.join();
    EXPECT_FALSE(owner->usedAfterEnd);
}

TEST(Keyboard, ShowAndHidePostTheKeyboardNotifications) {
    std::vector<std::string> seen;
    int owner = 0;
    auto& centre = Notifications::center();
    for (const char* name : {"keyboardDidShow", "keyboardWillHide"}) {
        // name is captured by value, and it points at a string literal, which lives for the whole
        // program.
        centre.observe(name, &owner, [&seen, name](const nlohmann::json&) { seen.emplace_back(name); });
    }
    platform::Keyboard::show();
    platform::Keyboard::hide();
    // The shared center outlives the test, so the entries are removed before owner goes out of
    // scope.
    centre.removeObserver(&owner);
    EXPECT_EQ(seen, (std::vector<std::string>{"keyboardDidShow", "keyboardWillHide"}));
}

}  // namespace
