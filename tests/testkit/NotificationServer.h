#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testkit {

// A desktop notification server (org.freedesktop.Notifications) on the session bus, as a
// desktop runs one: it records each notification it is asked to show. It answers on a thread of
// its own, so that a client in this very process may wait for its replies on the main thread.
class NotificationServer {
public:
    struct Notification {
        std::uint32_t id = 0;
        std::string appName;
        std::string summary;
        std::string body;
        // Action keys and labels, alternating, as the client sent them.
        std::vector<std::string> actions;
    };

    // Returns once the server owns its bus name; a failure fails the test.
    NotificationServer();
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    // What GetCapabilities answers from now on ("actions" and "body" at first; "body-markup"
    // says the body is read as markup).
    void setCapabilities(std::vector<std::string> capabilities);
    // What clients asked to show so far, oldest first (any thread).
    std::vector<Notification> shown() const;
    // As the user clicks a notification: the "ActionInvoked" signal with the action's key.
    void invokeAction(std::uint32_t id, const std::string& action);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace testkit
