/*
 * Registers the application for push messages, takes the registration's answer and incoming
 * messages, and reads the speech account. schedulePushWorker waits a pause, then runs
 * setupPushWorker on a thread. In web-container mode that worker hands over to the companion
 * set-up; otherwise only a push command that already has a user starts registration. A
 * registration callback stores the token as upper-case hex, wakes any waiters and passes the token
 * to the push command, then resets the quiet-registration flag. Each message schedules a refresh,
 * shows a banner when the window is inactive, shows the companion alert in container mode, and
 * logs an event.
 */
#include "core/app/VantoroDelegate.h"

#include "core/app/PushPayload.h"
#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/io/Crypto.h"
#include "platform/io/Json.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/PushRegistration.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "platform/speech/Vocalizer.h"
#include "platform/ui/ApplicationState.h"
#include "platform/ui/PushBanner.h"
#include "platform/ui/Window.h"

#include <mutex>

namespace {

// The update worker waits this long after its downloads before push registration starts.
constexpr double kPushWorkerPauseSeconds = 2;
// A push message is fetched from the push service this long after it arrived.
constexpr double kPushRefreshDelaySeconds = 1;

// The speech account is read once per process; speechMutex guards both the read and the stored
// copy.
std::mutex speechMutex;
std::optional<SpeechAccount> speechAccountRead;

}  // namespace

// ---- Push registration ----

void VantoroDelegate::schedulePushWorker() {
    const auto current = config();
    // Nothing is scheduled without a configuration, with push off, or in web-container mode.
    if (!current || !current->hasPush || isWebContainer) return;
    afterWhileAlive(kPushWorkerPauseSeconds, [this, current] {
        platform::Threads::detach([this, current] { setupPushWorker(current); }, "setupPushWorker");
    });
}

void VantoroDelegate::setupPushWorker(std::shared_ptr<AppConfig> config) {
    // Push counts as usable only when a push server is also configured.
    const bool hasPush = config && config->hasPush && !config->pushServer.empty();
    // In container mode a configuration without usable push is passed as null, so only the
    // bookmarks are handled.
    if (isWebContainer) return setupCompanionPush(hasPush ? config : nullptr);
    if (!hasPush) return;
    bool hasPushUser = false;
    // The command lives on the main thread.
    platform::RunLoop::postAndWait([&] {
        const auto view = webView();
        const auto command = view ? pushNotificationCommand(*view) : nullptr;
        hasPushUser = command && !command->strPushUser().empty();
    });
    // A command without a user registers nothing here.
    if (!hasPushUser) return;
    // The command has its user already: a new token is registered quietly.
    bShouldFireJSEventWithUpdateToken = false;
    enablePushNotifications();
}

void VantoroDelegate::enablePushNotifications() {
    // Without a configured token the desktop's token is this installation's identifier, hashed.
    const auto digest = platform::Crypto::sha256(deviceIdentifier());
    platform::PushRegistration::registerForRemoteNotifications(
        platform::PushRegistration::Token(digest.begin(), digest.end()),
        {[](const platform::PushRegistration::Token& token) {
             // The delegate is looked up when the callback fires; if there is none, the answer is
             // dropped.
             if (auto* delegate = sharedDelegate()) delegate->applicationDidRegisterForRemoteNotificationsWithDeviceToken(token);
         },
         [](const std::string& error) {
             if (auto* delegate = sharedDelegate()) delegate->applicationDidFailToRegisterForRemoteNotificationsWithError(error);
         }});
}

std::shared_ptr<VantoroWebView> VantoroDelegate::pushCommandView() const {
    // In container mode push commands live on pushView; otherwise they live on the main web view.
    return isWebContainer ? pushView : webView();
}

void VantoroDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(
    const std::vector<std::uint8_t>& token) {
    {
        std::lock_guard lock(tokenMutex_);
        // Each byte becomes two upper-case hex digits, e.g. {0x0a, 0xff} gives "0AFF".
        strDeviceToken = platform::Crypto::hexText(token, platform::Crypto::HexCase::Upper);
    }
    // Waiters are notified after the lock is released; their predicate re-reads the token.
    tokenArrived_.notify_all();
    const auto view = pushCommandView();
    if (const auto command = view ? pushNotificationCommand(*view) : nullptr) {
        command->registerDevice(deviceToken(), bShouldFireJSEventWithUpdateToken, std::nullopt);
    }
    // Reset after each answer, so only the registration that set it to false stays quiet.
    bShouldFireJSEventWithUpdateToken = true;
}

void VantoroDelegate::applicationDidFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
    VTLog("didFailToRegisterForRemoteNotificationsWithError: %s", error.c_str());
    const auto view = pushCommandView();
    if (const auto command = view ? pushNotificationCommand(*view) : nullptr) {
        // A failed registration is passed on with no token.
        command->registerDevice(std::nullopt, bShouldFireJSEventWithUpdateToken, std::nullopt);
    }
    bShouldFireJSEventWithUpdateToken = true;
}

void VantoroDelegate::applicationDidReceiveRemoteNotification(const nlohmann::json& payload) {
    // The refresh runs one second later, and only while the delegate is alive.
    afterWhileAlive(kPushRefreshDelaySeconds, [this] {
        VTLog("applicationDidReceiveRemoteNotification: updating the messages");
        const auto view = pushCommandView();
        if (const auto command = view ? pushNotificationCommand(*view) : nullptr) command->updatePushNotifications();
    });
    showPushBanner(payload);
    // The companion alert is shown only in web-container mode.
    if (isWebContainer) showPushAlert(payload);
    const auto view = webView();
    if (!view) return;
    const std::string key = PushPayload::text(payload, "userkey");
    // The event carries the payload's userkey, or "-" when it has none.
    view->autoLogEvent("/notification/push/interact.event", key.empty() ? "-" : key);
}

// A message that arrives while the window is in the background shows as a desktop banner; a
// click brings the window back.
void VantoroDelegate::showPushBanner(const nlohmann::json& payload) {
    const std::string text = PushPayload::alertText(payload);
    // No banner for an empty text or while the application is active.
    if (text.empty() || platform::ui::ApplicationState::shared().isActive()) return;
    const auto view = webView();
    const auto config = view ? view->config() : nullptr;
    // The banner is titled with the shown application's name, or "tolbin" when there is none. A
    // click brings the window forward.
    platform::ui::showPushBanner(config && !config->appName.empty() ? config->appName : "tolbin", text, whileAlive([this] {
        if (window) window->present();
    }));
}

// ---- Speech ----

void VantoroDelegate::initSpeech() {
    std::lock_guard lock(speechMutex);
    // Later calls return at once; the settings are read only once.
    if (speechAccountRead) return;
    const auto& settings = platform::Settings::shared();
    SpeechAccount account;
    account.appId = settings.text("speech.appId", "");
    account.host = settings.text("speech.host", "");
    account.appKey = settings.text("speech.appKey", "");
    VTLog("initSpeech: %s:%d", account.host.c_str(), account.port);
    speechAccountRead = std::move(account);
    // Our engines run on this machine: the vendor's account has no use for them.
    speech::Vocalizer::initialize();
}

// Returns a copy; it is empty until initSpeech has run.
std::optional<SpeechAccount> VantoroDelegate::speechAccount() {
    std::lock_guard lock(speechMutex);
    return speechAccountRead;
}
