#include "platform/runtime/Notifications.h"

#include <gtest/gtest.h>

#include <thread>

using platform::Notifications;

namespace {

TEST(Notifications, PostReachesObserversOfThatNameInOrder) {
    Notifications centre;
    std::vector<std::string> calls;
    int ownerA = 0;
    int ownerB = 0;
    centre.observe("ping", &ownerA, [&](const nlohmann::json& info) { calls.push_back("A" + info.dump()); });
    centre.observe("pong", &ownerA, [&](const nlohmann::json&) { calls.push_back("A-pong"); });
    centre.observe("ping", &ownerB, [&](const nlohmann::json& info) { calls.push_back("B" + info.dump()); });

    centre.post("ping", {{"n", 1}});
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
    EXPECT_EQ(calls, 100);
}

TEST(Notifications, ObserverRemovedDuringAPostIsNotCalled) {
    Notifications centre;
    int first = 0;
    int second = 0;
    bool secondCalled = false;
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

TEST(Keyboard, ShowAndHidePostTheKeyboardNotifications) {
    std::vector<std::string> seen;
    int owner = 0;
    auto& centre = Notifications::center();
    for (const char* name : {"keyboardDidShow", "keyboardWillHide"}) {
        centre.observe(name, &owner, [&seen, name](const nlohmann::json&) { seen.emplace_back(name); });
    }
    platform::Keyboard::show();
    platform::Keyboard::hide();
    centre.removeObserver(&owner);
    EXPECT_EQ(seen, (std::vector<std::string>{"keyboardDidShow", "keyboardWillHide"}));
}

}  // namespace
