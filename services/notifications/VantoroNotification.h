#pragma once

#include "core/bridge/PageInitContributor.h"
#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VTSResponse.h"
#include "core/bridge/VantoroCommand.h"
#include "platform/ui/AlertView.h"
#include "services/notifications/PushServiceRequest.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace audio {
class AudioPlayer;
}
struct AppConfig;

// The page's notification command: alerts, confirmations, the busy indicator, vibration and
// beeps, and the maker's push service (the push user, its messages, the rich-message viewer).
//
// Script operations run on the main thread and wait there for the push service. The
// companion browser's start-up worker calls the internal user operations and the getters,
// so one mutex guards the credentials and the message store.
class VantoroNotification : public VantoroCommand,
                            public PushNotificationCommand,
                            public PageInitContributor,
                            public std::enable_shared_from_this<VantoroNotification>,
                            private platform::ui::AlertViewDelegate {
public:
    using Store = std::map<std::int32_t, VTSNotification>;

    // The failure texts without a reply, in the two spellings the page knows.
    static constexpr const char* kUnexpected = "An unexpected error occurred";
    static constexpr const char* kUnexpectedLower = "an unexpected error occurred";


    // Copies the push credentials from the user defaults and the keychain.
    VantoroNotification();
    ~VantoroNotification() override;

    // Script operations.
    void alert(const Arguments& arguments, const Options& options);
    void confirm(const Arguments& arguments, const Options& options);
    void showBusyIndicator(const Arguments& arguments, const Options& options);
    void hideBusyIndicator(const Arguments& arguments, const Options& options);
    void vibrate(const Arguments& arguments, const Options& options);
    void beep(const Arguments& arguments, const Options& options);
    void autoPushSetup(const Arguments& arguments, const Options& options);
    void autoPushViewer(const Arguments& arguments, const Options& options);
    void checkPushUser(const Arguments& arguments, const Options& options);
    void addPushUser(const Arguments& arguments, const Options& options);
    void editPushUser(const Arguments& arguments, const Options& options);
    void deletePushUser(const Arguments& arguments, const Options& options) override;
    void sendPushUserPass(const Arguments& arguments, const Options& options);
    void setPushUserAttributes(const Arguments& arguments, const Options& options);
    void findPushUser(const Arguments& arguments, const Options& options);
    void readPushNotifications(const Arguments& arguments, const Options& options) override;
    void sendPushNotification(const Arguments& arguments, const Options& options);
    void broadcastPushNotification(const Arguments& arguments, const Options& options);
    void refreshPushNotifications(const Arguments& arguments, const Options& options);
    void refreshUserPushNotifications(const Arguments& arguments, const Options& options);
    void showRichPushViewer(const Arguments& arguments, const Options& options);
    void closeRichPushViewer(const Arguments& arguments, const Options& options);

    // PushNotificationCommand
    std::string strPushUser() const override;
    void registerDevice(const std::optional<std::string>& device, bool jsEvent,
                        const std::optional<std::string>& app) override;
    void updatePushNotifications() override;
    bool registerDeviceForApp(const std::string& token, const std::string& app) override;
    bool deletePushUserForApp(const std::string& app) override;

    // PageInitContributor: the page's Vantoro.notifications.
    void contributePageInit(PageInitScript::State& state, const AppConfig* config) override;

    // Fetches the push user's messages into the store; stored records stay as they are.
    void getUserNotifications();
    // The list script of every stored message; "" with push off or without a push user.
    std::string getNotificationsString();
    // The list script of the hidden messages for that application.
    std::string getHiddenNotifications(const std::string& app);
    std::map<std::string, int> getCountsPerBookmark() override;
    std::vector<VTSNotification> getAutoNotesForApp(const std::string& app) override;
    std::optional<VTSNotification> getNoteForID(const std::string& ident) override;
    Store pushUserNotifications();

    std::string strPushPass() const;
    std::string strPushEmail() const;

    // The user operations the companion browser's start-up calls with four arguments
    // (user, passcode[, e-mail], application). The reply, or null without one.
    std::shared_ptr<VTSResponse> checkPushUserInternal(const Arguments& arguments, const Options& options) override;
    std::shared_ptr<VTSResponse> addPushUserInternal(const Arguments& arguments, const Options& options) override;

    // Fetches one push service address and reads its reply; null with push off, on a failed
    // fetch or without a function element. Blocks the calling thread (60 s at most).
    std::shared_ptr<VTSResponse> getPushServerResponse(const std::string& url);

private:
    // What the user defaults and the keychain keep of the push user.
    struct Credentials {
        std::string strPushUser;
        std::string strPushPass;
        std::string strPushEmail;
        std::string strPushToken;
        bool bAutoPush = false;
    };

    // AlertViewDelegate
    void didDismissWithButtonIndex(platform::ui::AlertView& alert, int index) override;

    std::shared_ptr<AppConfig> pushConfig() const;  // null with push off
    // Registration in two halves: what it sends, read on the main thread (nothing when the token
    // is registered for this user already), and the request, which waits for the push service.
    std::optional<PushServiceRequest::DeviceRegistration> prepareRegistration(const AppConfig& config,
                                                                             const std::string& device,
                                                                             const std::optional<std::string>& app);
    bool sendRegistration(const AppConfig& config,
                          const std::optional<PushServiceRequest::DeviceRegistration>& registration,
                          std::shared_ptr<VTSResponse>& reply);
    // Removes the device of the push user from the application at the push service.
    std::shared_ptr<VTSResponse> deleteDevice(const AppConfig& config, const std::string& app);
    std::shared_ptr<VTSResponse> keepPushUser(const Arguments& arguments, bool unchanged, const std::string& address,
                                              bool emailGiven);
    bool companionMode() const;
    // The notification command of the companion browser's push view; null outside that mode.
    std::shared_ptr<VantoroNotification> companionPushCommand() const;
    // True when the call must stop here because the companion browser gives it to its push view.
    bool leftToCompanionPushView() const;
    // In companion mode, hands the call to the push view's command with this view's
    // application added; true when it was handed over (or dropped).
    bool forwardToPushView(const Arguments& arguments, const Options& options,
                           void (VantoroNotification::*operation)(const Arguments&, const Options&));
    // True with a push user; otherwise injects the page's "No push user available." error.
    bool requirePushUser(const char* operationName, bool passcodeToo = false);
    std::string appName(const Arguments& arguments, std::size_t countWithApp, std::size_t index) const;
    std::string deviceModel() const;
    std::string analyticsDeviceID() const;

    Credentials credentials() const;
    // The fields only; the registration that follows writes the stores.
    void keepCredentials(const Credentials& values);
    void saveCredentials(const Credentials& values);
    void inject(const std::string& script) const;
    void injectUnlessCompanion(const std::string& script) const;
    std::string listScript(const Store& store) const;
    static bool succeeded(const std::shared_ptr<VTSResponse>& reply);
    static std::string outcome(const char* eventName, const std::shared_ptr<VTSResponse>& reply,
                               const char* failedText, const char* withoutReply);

    mutable std::mutex mutex_;
    Credentials credentials_;
    Store pushUserNotifications_;
    std::string strConfirmId;
    bool bConfirmBusy = false;
    std::shared_ptr<platform::ui::AlertView> confirmAlert;
    std::shared_ptr<audio::AudioPlayer> player;  // of the last beep
};
