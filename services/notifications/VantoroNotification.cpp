/*
 * Serves the page's notification commands: alerts, one confirm at a time, a sound, vibration, the
 * busy indicator and push-service calls. The push user, e-mail, token, auto flag and passcode are
 * read once at construction into credentials_, which a mutex guards. credentials() hands out
 * copies, and saveCredentials updates memory before writing the user defaults and keychain. Push
 * replies are fetched only while the view's configuration has push. getPushServerResponse blocks
 * its caller, while askPushService fetches on a worker and hands the parsed reply back through the
 * run loop.
 */
#include "services/notifications/VantoroNotification.h"

#include "core/bridge/ContainerHost.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/io/Bundle.h"
#include "platform/io/Http.h"
#include "platform/io/Keychain.h"
#include "platform/io/Url.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"
#include "platform/script/ScriptValues.h"
#include "platform/ui/NetworkActivityIndicator.h"
#include "platform/ui/SystemSound.h"
#include "services/notifications/PushServiceRequest.h"
#include "services/notifications/VTSResponseParser.h"

#include <algorithm>

namespace {

// The passcode lives in the keychain; one left in the defaults by an older release moves there.
std::string readPushPass() {
    using platform::Keychain;
    auto& defaults = platform::UserDefaults::standard();
    if (const auto old = defaults.stringForKey(AppDefaultsKey::pushPass)) {
        // The old value is removed only after the keychain accepted it. If storing fails, the
        // value stays in the defaults and the move is tried again at the next construction. Either
        // way the value is returned.
        if (Keychain::store(Keychain::kDefaultService, AppDefaultsKey::pushPass, *old)) {
            defaults.removeObjectForKey(AppDefaultsKey::pushPass);
        }
        return *old;
    }
    // When neither store holds a passcode, the result is "".
    return Keychain::find(Keychain::kDefaultService, AppDefaultsKey::pushPass).value_or("");
}

}  // namespace

VantoroNotification::VantoroNotification() {
    const auto& defaults = platform::UserDefaults::standard();
    credentials_.strPushUser = defaults.stringForKey(AppDefaultsKey::pushUser).value_or("");
    credentials_.strPushEmail = defaults.stringForKey(AppDefaultsKey::pushEmail).value_or("");
    credentials_.strPushToken = defaults.stringForKey(AppDefaultsKey::pushToken).value_or("");
    credentials_.bAutoPush = defaults.boolForKey(AppDefaultsKey::pushAuto);
    credentials_.strPushPass = readPushPass();
}

VantoroNotification::~VantoroNotification() {
    // The alert outlives nothing it points at.
    if (confirmAlert) confirmAlert->setDelegate(nullptr);
}

// --- Alerts, sounds and the busy indicator ---

void VantoroNotification::alert(const Arguments& arguments, const Options&) {
    // An empty title or button falls back to "Alert" or "OK". The alert has no delegate, so the
    // page gets no answer.
    const std::string title = arguments.at(1).empty() ? "Alert" : arguments.at(1);
    const std::string button = arguments.at(2).empty() ? "OK" : arguments.at(2);
    platform::ui::AlertView::create(title, arguments.at(0), nullptr, button)->show();
}

void VantoroNotification::confirm(const Arguments& arguments, const Options&) {
    // A second confirm gets a busy event carrying its own id, and nothing is shown.
    if (bConfirmBusy) {
        inject(platform::EventScript("vantoro.notification.confirm.busy")
                   .field("message", "busy")
                   .field("id", arguments.at(1)));
        return;
    }
    bConfirmBusy = true;
    strConfirmId = arguments.at(1);
    const std::string title = arguments.at(2).empty() ? "Please confirm" : arguments.at(2);
    const std::string ok = arguments.at(3).empty() ? "OK" : arguments.at(3);
    const std::string cancel = arguments.at(4).empty() ? "Cancel" : arguments.at(4);
    platform::ui::AlertViewDelegate* delegate = this;
    confirmAlert = std::make_shared<platform::ui::AlertView>(title, arguments.at(0), delegate);
    // OK is added first, so it has index 0, which didDismissWithButtonIndex reports as answer
    // true. Cancel, or any other index, gives false.
    confirmAlert->addButton(ok);
    confirmAlert->addButton(cancel);
    confirmAlert->show();
}

void VantoroNotification::didDismissWithButtonIndex(platform::ui::AlertView&, int index) {
    inject(platform::EventScript("vantoro.notification.confirm")
               .field("success", true)
               .field("answer", index == 0)
               .field("id", strConfirmId));
    // Cleared only after the event, so the event still carries the id. From here on a new confirm
    // may start.
    bConfirmBusy = false;
    strConfirmId.clear();
    confirmAlert.reset();
}

void VantoroNotification::showBusyIndicator(const Arguments&, const Options&) {
    platform::ui::setNetworkActivityIndicatorVisible(true);
}

void VantoroNotification::hideBusyIndicator(const Arguments&, const Options&) {
    platform::ui::setNetworkActivityIndicatorVisible(false);
}

void VantoroNotification::vibrate(const Arguments&, const Options&) {
    platform::ui::SystemSound::play(platform::ui::SystemSound::kVibrate);
}

// The count is a repeat count, so the sound plays count + 1 times and never fewer than twice.
void VantoroNotification::beep(const Arguments& arguments, const Options&) {
    const auto path = platform::Bundle::main().pathForResource("beep", "wav");
    std::string error = "no bundle sound beep.wav";
    // Each beep replaces the player kept from the previous one.
    player = path ? audio::AudioPlayer::initWithContentsOfFile(*path, &error) : nullptr;
    if (!player) {
        VTLog("Failed to initialize AVAudioPlayer: %s\n", error.c_str());
        return;
    }
    // A count below 1 becomes 1, so 0 and 1 both play twice, and 3 plays four times.
    player->setNumberOfLoops(std::max(1, intFromText(arguments.at(0))));
    player->play();
}

// Only the push flag is read; the automatic set-up and viewer are the companion browser's.
void VantoroNotification::autoPushSetup(const Arguments&, const Options&) {
    pushConfig();
}

void VantoroNotification::autoPushViewer(const Arguments&, const Options&) {
    pushConfig();
}

// --- Shared helpers ---

std::shared_ptr<AppConfig> VantoroNotification::pushConfig() const {
    const auto view = webView();
    auto config = view ? view->config() : nullptr;
    // Null without a view, without a configuration, or when the configuration has no push.
    // getPushServerResponse uses this as its gate.
    return config && config->hasPush ? config : nullptr;
}

bool VantoroNotification::companionMode() const {
    const ContainerHost* host = ContainerHost::shared();
    return host && host->isCompanionMode();
}

bool VantoroNotification::leftToCompanionPushView() const {
    const auto view = webView();
    // In companion mode this is true unless the view itself reports bIsOrvinePush. Outside
    // companion mode it is always false.
    return companionMode() && !(view && view->bIsOrvinePush());
}

std::string VantoroNotification::appName(const Arguments& arguments, std::size_t countWithApp,
                                         std::size_t index) const {
    // The app is taken from the arguments only when their count is exactly countWithApp. Any other
    // count falls back to the configured app name, or "" without a configuration. Example:
    // appName(args, 3, 2) with three arguments returns args.at(2).
    if (arguments.size() == countWithApp) return arguments.at(index);
    const auto view = webView();
    const auto config = view ? view->config() : nullptr;
    return config ? config->appName : "";
}

bool VantoroNotification::requirePushUser(const char* operationName, bool passcodeToo) {
    const auto current = credentials();
    // An empty user always fails. The passcode is checked only when passcodeToo is set.
    if (!current.strPushUser.empty() && !(passcodeToo && current.strPushPass.empty())) return true;
    const std::string text = std::string("Error: Vantoro.notification.") + operationName + ", No push user available.";
    // The text is escaped for a single-quoted script string, so the page receives it as a thrown
    // exception.
    inject("throw '" + platform::escapeScriptString(text) + "';");
    return false;
}

VantoroNotification::Credentials VantoroNotification::credentials() const {
    // The copy is taken under the lock, so readers on any thread get a set of values that was
    // written together.
    std::lock_guard lock(mutex_);
    return credentials_;
}

void VantoroNotification::keepCredentials(const Credentials& values) {
    std::lock_guard lock(mutex_);
    credentials_ = values;
}

// Each value goes to its store at once; an empty user, passcode or e-mail is removed.
void VantoroNotification::saveCredentials(const Credentials& values) {
    // Memory is updated first, so credentials() returns the new values before the stores are
    // written.
    keepCredentials(values);
    using platform::Keychain;
    auto& defaults = platform::UserDefaults::standard();
    const auto keep = [&defaults](const char* key, const std::string& value) {
        if (value.empty()) defaults.removeObjectForKey(key);
        else defaults.setString(key, value);
    };
    keep(AppDefaultsKey::pushUser, values.strPushUser);
    keep(AppDefaultsKey::pushEmail, values.strPushEmail);
    // Unlike user and e-mail, the token and auto flag are written even when empty or false.
    defaults.setString(AppDefaultsKey::pushToken, values.strPushToken);
    defaults.setBool(AppDefaultsKey::pushAuto, values.bAutoPush);
    if (values.strPushPass.empty()) Keychain::remove(Keychain::kDefaultService, AppDefaultsKey::pushPass);
    else Keychain::store(Keychain::kDefaultService, AppDefaultsKey::pushPass, values.strPushPass);
}

std::string VantoroNotification::strPushUser() const {
    return credentials().strPushUser;
}

std::string VantoroNotification::strPushPass() const {
    return credentials().strPushPass;
}

std::string VantoroNotification::strPushEmail() const {
    return credentials().strPushEmail;
}

void VantoroNotification::inject(const std::string& script) const {
    if (const auto view = webView()) view->injectJS(script);
}

void VantoroNotification::injectUnlessCompanion(const std::string& script) const {
    if (!companionMode()) inject(script);
}

namespace {

std::shared_ptr<VTSResponse> fetchPushReply(const std::string& url, double limitSeconds) {
    VTLog("Push service request: %s", platform::loggableAddress(url).c_str());
    platform::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = limitSeconds;
    // The same number of seconds is used for both the request timeout and the total limit.
    request.totalLimitSeconds = limitSeconds;
    const auto reply = platform::Http::send(request);
    // A failed request gives null; a body that parseXMLData cannot read as a response also gives
    // null.
    if (!reply.ok()) {
        VTLog("Push service request failed: %ld %s", reply.status, reply.error.c_str());
        return nullptr;
    }
    return VTSResponseParser().parseXMLData(reply.body);
}

}  // namespace

std::shared_ptr<VTSResponse> VantoroNotification::getPushServerResponse(const std::string& url) {
    // Runs on the caller's thread and waits up to serviceLimitSeconds. Without push configured it
    // returns null and sends nothing.
    return pushConfig() ? fetchPushReply(url, serviceLimitSeconds) : nullptr;
}

// The reply is read on the worker too; the handler runs on the main thread only while the
// command lives, and a worker that cannot start answers as no reply.
void VantoroNotification::askPushService(const std::string& url, ReplyHandler done) {
    auto finish = [weak = weak_from_this(), done = std::move(done)](const std::shared_ptr<VTSResponse>& reply) {
        // The handler runs only if this command still exists when the reply arrives; otherwise the
        // reply is dropped.
        if (const auto self = weak.lock()) done(reply);
    };
    const bool started = platform::Threads::detach(
        [url, finish, limit = serviceLimitSeconds.load()] {
            auto reply = fetchPushReply(url, limit);
            platform::RunLoop::post([finish, reply = std::move(reply)] { finish(reply); });
        },
        "push service");
    // When no worker starts, the handler is still posted once to the run loop, with null.
    if (!started) platform::RunLoop::post([finish] { finish(nullptr); });
}
