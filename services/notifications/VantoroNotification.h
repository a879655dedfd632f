#pragma once

#include "core/bridge/PageInitContributor.h"
#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VTSResponse.h"
#include "core/bridge/VantoroCommand.h"
#include "platform/ui/AlertView.h"
#include "services/notifications/PushServiceRequest.h"

#include <atomic>
#include <cstdint>
#include <functional>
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
// Script operations run on the main thread; each asks the push service on a worker and answers
// the page on the main thread when the reply is in. The companion browser's start-up worker
// calls the internal user operations and the getters, which wait for the service where they
// run, so one mutex guards the credentials and the message store.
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

    // Fetches the push user's messages into the store on a worker (stored records stay as they
    // are), then runs `then` on the main thread, whatever the reply.
    void getUserNotifications(std::function<void()> then = nullptr);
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
    // fetch or without a function element. Blocks the calling thread, a worker's
    // (serviceLimitSeconds at most).
    std::shared_ptr<VTSResponse> getPushServerResponse(const std::string& url);

    // How long one push service request may take in all; tests shorten it.
    inline static std::atomic<double> serviceLimitSeconds{60};

private:
    using ReplyHandler = std::function<void(const std::shared_ptr<VTSResponse>& reply)>;

    // A check or add of the push user: nothing is asked when the stored user is the same.
    struct UserRequest {
        bool unchanged = false;
        std::string address;
        bool emailGiven = false;
    };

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
    // Whether the registration stands (nothing to send, or an "ok"); one that stands fetches the messages.
    bool registrationStands(const std::optional<PushServiceRequest::DeviceRegistration>& registration,
                            const std::shared_ptr<VTSResponse>& reply);
    // Asks the push service on a worker; the reply (null without one) reaches `done` on the main
    // thread, unless this command is gone by then.
    void askPushService(const std::string& url, ReplyHandler done);
    void storeMessages(const std::shared_ptr<VTSResponse>& reply);
    // The read messages leave the store once the service took them; the page gets the list
    // (the hidden messages of that application when one is given) and the event.
    void forgetRead(const std::shared_ptr<VTSResponse>& reply, const std::vector<std::string>& read,
                    const std::optional<std::string>& hiddenListOf);
    // After every change of the store: the application's badge and the companion browser's counts.
    void showStoredCount(std::size_t count) const;
    // The request that removes the device of the push user from the application at the push service.
    std::string deleteDeviceAddress(const AppConfig& config, const std::string& app) const;
    std::optional<UserRequest> checkUserRequest(const Arguments& arguments) const;
    std::optional<UserRequest> addUserRequest(const Arguments& arguments) const;
    // The reply that stands for a request not made because nothing changed.
    std::shared_ptr<VTSResponse> unchangedUserReply() const;
    std::shared_ptr<VTSResponse> keepPushUser(const Arguments& arguments, const std::shared_ptr<VTSResponse>& reply,
                                              bool emailGiven);
    // The user request on a worker, kept on the main thread, then `then` with the reply.
    void answerUserRequest(const Arguments& arguments, const UserRequest& request, ReplyHandler then);
    std::shared_ptr<VTSResponse> userRequestNow(const Arguments& arguments, const std::optional<UserRequest>& request);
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
