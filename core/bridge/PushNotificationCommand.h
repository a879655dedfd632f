#pragma once

#include "core/bridge/CommandArguments.h"
#include "core/bridge/VTSNotification.h"
#include "core/bridge/VTSResponse.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VantoroWebView;

// What the application delegate asks of the notification command (found by its name,
// "VantoroNotification", in a web view's command cache) for push registration and incoming
// push messages. All of it runs on the main thread, but for the companion browser's internal user
// operations, its per-application registration and deletion, and the getters, which its workers
// call. A command without a push service keeps the defaults: no reply and no messages.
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

    // The companion browser's push users: (user, passcode, e-mail[, application]) for adding,
    // (user, passcode[, e-mail], application) for checking. The reply, or null without one.
    virtual std::shared_ptr<VTSResponse> addPushUserInternal(const Arguments&, const Options&) { return nullptr; }
    virtual std::shared_ptr<VTSResponse> checkPushUserInternal(const Arguments&, const Options&) { return nullptr; }
    virtual void deletePushUser(const Arguments&, const Options&) {}
    // The companion browser's registration of the device for one application, and the deletion
    // of that application's push user (the browser's own user stays). They wait for the push
    // service, so they run on worker threads; true when the service agreed.
    virtual bool registerDeviceForApp(const std::string&, const std::string&) { return false; }
    virtual bool deletePushUserForApp(const std::string&) { return false; }
    virtual void readPushNotifications(const Arguments&, const Options&) {}
    // The stored messages: one by id, the counts by application, an application's hidden ones.
    virtual std::optional<VTSNotification> getNoteForID(const std::string&) { return std::nullopt; }
    virtual std::map<std::string, int> getCountsPerBookmark() { return {}; }
    virtual std::vector<VTSNotification> getAutoNotesForApp(const std::string&) { return {}; }
};

// The web view's notification command; null, with the lookup's log line, while no command of
// that name exists or it offers no push operations.
std::shared_ptr<PushNotificationCommand> pushNotificationCommand(VantoroWebView& webView);
