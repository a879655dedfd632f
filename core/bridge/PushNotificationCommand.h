#pragma once

#include <memory>
#include <optional>
#include <string>

class VantoroWebView;

// What the application delegate asks of the notification command (found by its name,
// "VantoroNotification", in a web view's command cache) for push registration and incoming
// push messages. All of it runs on the main thread.
class PushNotificationCommand {
public:
    static constexpr const char* kClassName = "VantoroNotification";

    virtual ~PushNotificationCommand() = default;

    // The push user's name; empty when there is none.
    virtual std::string strPushUser() const = 0;
    // Called when registration for remote notifications ends: the device token as hexadecimal
    // text, or nothing when registration failed; whether the page hears the outcome by event;
    // the application's name, or nothing for the web view's own.
    virtual void registerDevice(const std::optional<std::string>& device, bool jsEvent,
                                const std::optional<std::string>& app) = 0;
    // Fetches the push messages and tells the page.
    virtual void updatePushNotifications() = 0;
};

// The web view's notification command; null, with the lookup's log line, while no command of
// that name exists or it offers no push operations.
std::shared_ptr<PushNotificationCommand> pushNotificationCommand(VantoroWebView& webView);
