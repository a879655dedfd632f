// The push messages: registration, the message store, the page's list and the rich viewer.
#include "core/app/VantoroDelegate.h"
#include "core/bridge/AnalyticsIdentity.h"
#include "core/bridge/PercentText.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
#include "core/config/AppDefaultsKey.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/views/VantoroPushViewController.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/DeviceFacts.h"
#include "platform/io/Crypto.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/ScriptText.h"
#include "platform/script/ScriptValues.h"
#include "platform/ui/ApplicationBadge.h"
#include "services/notifications/PushServiceRequest.h"
#include "services/notifications/VantoroNotification.h"

#include <charconv>

namespace {

// A text that arrived in Base64, decoded; one that does not decode to UTF-8 text stays as it
// came, so nothing the sender wrote is lost.
void decodeBase64Text(std::string& text) {
    const auto decoded = platform::Crypto::base64Decode(text);
    if (decoded && replaceInvalidUtf8(*decoded) == *decoded) text = *decoded;
}

void decodeRichFields(VTSNotification& note) {
    // A field holding a blank or a '<' is taken as plain HTML and left alone; only a field with
    // neither is tried as Base64, so "<b>hi</b>" never reaches the decoder.
    if (!note.richhtml.empty() && note.richhtml.find_first_of(" <") == std::string::npos) decodeBase64Text(note.richhtml);
    // A rich address containing "http" anywhere is taken as readable; any other non-empty value is
    // tried as Base64 and kept as it came when that fails.
    if (!note.richurl.empty() && note.richurl.find("http") == std::string::npos) decodeBase64Text(note.richurl);
}

// The message list on screen shows what the fetch brought and stops loading.
void reloadCompanionList() {
    const auto master = VantoroViewController::masterViewController();
    // Only a modal view that is a VantoroPushViewController is reloaded; any other modal view, or
    // no master view, leaves nothing to do.
    const auto list = master ? std::dynamic_pointer_cast<VantoroPushViewController>(master->modalViewController()) : nullptr;
    if (!list) return;
    // Loading is cleared before the reload so the redrawn list no longer shows the fetch as
    // pending.
    list->bLoading = false;
    list->reload();
}

std::string quoted(const std::string& text) {
    // The text is escaped for a double-quoted script literal, so quotes and line breaks in a
    // message cannot end the string early.
    return "\"" + platform::escapeScriptString(text, platform::ScriptQuote::Double) + "\"";
}

// "{ id : 1, msg : "...", ... isRich : true }, " - every entry ends with a comma and a blank.
std::string listEntry(const VTSNotification& note) {
    // Every field is escaped through quoted(), and the list script closes as ", ]", a trailing
    // comma that a script array literal accepts.
    return "{ id : " + platform::formatNumber(note.ident) + ", msg : " + quoted(note.message) +
           ", data : " + quoted(note.data) + ", userkey : " + quoted(note.userkey) + ", richurl : " +
           quoted(note.richurl) + ", richhtml : " + quoted(note.richhtml) +
           ", isRich : " + (note.isrich ? "true" : "false") + " }, ";
}

std::string entries(const std::vector<VTSNotification>& notes) {
    // An empty vector gives "", so the list script becomes "Vantoro.notifications = [];".
    std::string text;
    for (const auto& note : notes) text += listEntry(note);
    return text;
}

std::optional<std::int32_t> idFromText(std::string_view text) {
    std::int32_t value = 0;
    // from_chars reports an error on empty text, on a value outside int32 and on text that does
    // not start with a digit or minus sign.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A partial parse is refused too: "12" gives 12, while "12a" stops at 'a' and "" fails, both
    // giving nullopt.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    // Empty parts are kept: "1||2" gives {"1", "", "2"}, a trailing separator adds a final "", and
    // "" gives {""}.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (auto end = text.find(separator); end != std::string::npos; end = text.find(separator, start)) {
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The text after the last separator, or the whole text when there is none, is the final part.
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

std::string VantoroNotification::listScript(const Store& store) const {
    std::vector<VTSNotification> notes;
    // The map iterates in ascending ident order, so the page's list is always sorted by message
    // id.
    for (const auto& [ident, note] : store) notes.push_back(note);
    return "Vantoro.notifications = [" + entries(notes) + "];";
}

std::string VantoroNotification::deviceModel() const {
    return platform::device::DeviceFacts::model();
}

std::string VantoroNotification::analyticsDeviceID() const {
    const auto view = webView();
    // The identity comes from the web view's "VantoroAnalytics" command; with no view, no such
    // command or one of another type, the key is "".
    auto* analytics = view ? dynamic_cast<AnalyticsIdentity*>(view->getCommandInstance("VantoroAnalytics").get()) : nullptr;
    return analytics ? analytics->strDeviceID() : "";
}

// --- The message store ---

void VantoroNotification::getUserNotifications(std::function<void()> then) {
    const auto config = pushConfig();
    const auto current = credentials();
    // Without push or a push user, `then` runs at once on the calling thread, before this method
    // returns, rather than after a trip through a worker.
    if (!config || current.strPushUser.empty()) {
        if (then) then();
        return;
    }
    askPushService(PushServiceRequest::getMessagesForStoredUser(config->pushServer, current.strPushUser,
                                                                current.strPushPass, deviceIdentifier(), config->appName),
                   [this, then = std::move(then)](const std::shared_ptr<VTSResponse>& reply) {
                       // A failed reply leaves the store untouched, but `then` still runs, so
                       // callers report against whatever the store already held.
                       storeMessages(reply);
                       if (then) then();
                   });
}

void VantoroNotification::storeMessages(const std::shared_ptr<VTSResponse>& reply) {
    // A failed or missing reply changes neither the store nor the badge.
    if (!succeeded(reply)) return;
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto note : reply->notifications) {
            // A stored ident wins over the fetched copy, so later changes of a known message at
            // the service never reach the store, and each kept record is decoded just once.
            if (pushUserNotifications_.contains(note.ident)) continue;
            decodeRichFields(note);
            pushUserNotifications_.emplace(note.ident, std::move(note));
        }
        // The count is taken under the lock but shown after it is released, so no interface work
        // runs while mutex_ is held.
        count = pushUserNotifications_.size();
    }
    showStoredCount(count);
}

// The home grid counts from the store, and a reply may come after the list that asked for it
// was closed: each change counts again.
void VantoroNotification::showStoredCount(std::size_t count) const {
    // The badge always equals the number of stored messages, read and hidden ones included.
    platform::ui::setApplicationIconBadgeNumber(static_cast<int>(count));
    if (!companionMode()) return;
    // Only the companion browser's home grid shows per-bookmark counts, so only it is refreshed.
    if (const auto master = VantoroViewController::masterViewController()) master->refreshBookmarks();
}

std::string VantoroNotification::getNotificationsString() {
    // "" means the page gets no assignment at all, unlike an empty store, which gives
    // "Vantoro.notifications = [];".
    if (!pushConfig() || strPushUser().empty()) return "";
    return listScript(pushUserNotifications());
}

std::string VantoroNotification::getHiddenNotifications(const std::string& app) {
    if (!pushConfig() || strPushUser().empty()) return "";
    Store hidden;
    for (const auto& [ident, note] : pushUserNotifications()) {
        // A message is listed only when its target equals the application exactly and its hidden
        // flag is set.
        if (note.target == app && note.hidden) hidden.emplace(ident, note);
    }
    return listScript(hidden);
}

std::map<std::string, int> VantoroNotification::getCountsPerBookmark() {
    std::map<std::string, int> counts;
    // Every stored message counts once under its target; messages without a target are counted
    // under "".
    for (const auto& [ident, note] : pushUserNotifications()) ++counts[note.target];
    return counts;
}

std::vector<VTSNotification> VantoroNotification::getAutoNotesForApp(const std::string& app) {
    std::vector<VTSNotification> notes;
    for (const auto& [ident, note] : pushUserNotifications()) {
        // The counterpart of getHiddenNotifications: the same application's messages whose hidden
        // flag is clear.
        if (note.target == app && !note.hidden) notes.push_back(note);
    }
    return notes;
}

std::optional<VTSNotification> VantoroNotification::getNoteForID(const std::string& ident) {
    // The lookup works on a copy, so no lock is held while the caller uses the result.
    const auto store = pushUserNotifications();
    const auto found = store.find(intFromText(ident));
    if (found == store.end()) return std::nullopt;
    return found->second;
}

VantoroNotification::Store VantoroNotification::pushUserNotifications() {
    // Returning a copy under the lock lets the getters iterate while the worker's storeMessages or
    // forgetRead changes the store.
    std::lock_guard lock(mutex_);
    return pushUserNotifications_;
}

// The companion browser's pages get their application's hidden messages from the push view.
void VantoroNotification::contributePageInit(PageInitScript::State& state, const AppConfig* config) {
    if (!companionMode()) {
        // Outside companion mode the page gets every stored message, or nothing at all with push
        // off or no push user.
        state.notifications = getNotificationsString();
        return;
    }
    // Without a push view command or a config, state.notifications is left as it was.
    if (const auto pushCommand = companionPushCommand(); pushCommand && config) {
        state.notifications = pushCommand->getHiddenNotifications(config->appName);
    }
}

std::shared_ptr<VantoroNotification> VantoroNotification::companionPushCommand() const {
    auto* delegate = VantoroDelegate::sharedDelegate();
    const auto pushView = delegate ? delegate->pushView : nullptr;
    // The push view's own instance of this command, looked up by kClassName, owns the companion
    // browser's message store.
    return pushView ? std::dynamic_pointer_cast<VantoroNotification>(pushView->getCommandInstance(kClassName)) : nullptr;
}

// The companion browser's list hears of new messages; outside it the page does.
void VantoroNotification::updatePushNotifications() {
    if (!pushConfig()) return;
    // The follow-up runs whatever the fetch replied, so the receive event reports success even
    // when only the old store is shown.
    getUserNotifications([this] {
        if (companionMode()) {
            reloadCompanionList();
            return;
        }
        inject(listScript(pushUserNotifications()) +
               std::string(platform::EventScript("vantoro.notification.push.receive").field("success", true)));
    });
}

// --- Registration ---

void VantoroNotification::registerDevice(const std::optional<std::string>& device, bool jsEvent,
                                         const std::optional<std::string>& app) {
    const auto config = pushConfig();
    if (!config) return;
    const char* event = "vantoro.notification.push.enable";
    // A missing token fails the enable event with kUnexpected, and only when the page asked for an
    // event.
    if (!device) {
        if (jsEvent) injectUnlessCompanion(outcome(event, nullptr, nullptr, kUnexpected));
        return;
    }
    // Read on the calling thread, where credentials and the user defaults are consulted before any
    // request.
    const auto registration = prepareRegistration(*config, *device, app);
    auto answer = [this, event, jsEvent, registration](const std::shared_ptr<VTSResponse>& reply) {
        // registrationStands runs even when no event is wanted, so a standing registration always
        // schedules the message fetch.
        const bool registered = registrationStands(registration, reply);
        if (!jsEvent) return;
        injectUnlessCompanion(registered ? std::string(platform::EventScript(event).field("success", true))
                                         : outcome(event, reply, nullptr, kUnexpected));
    };
    if (!registration) {
        // A null reply is enough here: with no registration, registrationStands counts the
        // registration as standing.
        answer(nullptr);  // registered already: nothing to ask
        return;
    }
    askPushService(PushServiceRequest::addDevice(config->pushServer, *registration), std::move(answer));
}

bool VantoroNotification::registerDeviceForApp(const std::string& token, const std::string& app) {
    std::shared_ptr<AppConfig> config;
    std::optional<PushServiceRequest::DeviceRegistration> registration;
    // The config and the registration are read on the main thread while this worker waits; only
    // the request below runs here, blocking for up to serviceLimitSeconds.
    platform::RunLoop::postAndWait([&] {
        config = pushConfig();
        if (config) registration = prepareRegistration(*config, token, app);
    });
    // With push off the application is reported as not registered, and nothing is sent.
    if (!config) return false;
    const auto reply =
        registration ? getPushServerResponse(PushServiceRequest::addDevice(config->pushServer, *registration)) : nullptr;
    return registrationStands(registration, reply);
}

// A check as another user is kept only in memory until here: it is stored and registered as a
// new one, or the next start would bring the old user back.
std::optional<PushServiceRequest::DeviceRegistration> VantoroNotification::prepareRegistration(
    const AppConfig& config, const std::string& device, const std::optional<std::string>& app) {
    VTLog("Push token: %s", device.c_str());
    auto current = credentials();
    const std::string storedUser =
        platform::UserDefaults::standard().stringForKey(AppDefaultsKey::pushUser).value_or("");
    // A mismatch means the in-memory user came from a check as someone else and was never written
    // to the user defaults.
    const bool userSwitched = storedUser != current.strPushUser;
    // Example: defaults "ann", memory "bob", the same token: switched, so the request is still
    // built; with "ann" in both and an equal token nothing is sent.
    const bool alreadyRegistered = current.strPushToken == device && !userSwitched;
    if (storedUser.empty() || userSwitched) {
        current.strPushToken = device;
        // An empty stored user or a switch writes the user with this token to the stores before
        // any request is made.
        saveCredentials(current);
    }
    if (alreadyRegistered) return std::nullopt;
    PushServiceRequest::DeviceRegistration registration;
    registration.user = current.strPushUser;
    registration.passcode = current.strPushPass;
    registration.deviceid = deviceIdentifier();
    registration.token = device;
    registration.model = deviceModel();
    // Without an explicit application the registration goes to the configured one.
    registration.app = app.value_or(config.appName);
    registration.devicekey = analyticsDeviceID();
    const auto view = webView();
    // The service is told when the registration comes from the companion browser's push view.
    registration.fromCompanionPushView = view && view->bIsOrvinePush();
    return registration;
}

// Nothing to send means the token is registered already.
bool VantoroNotification::registrationStands(const std::optional<PushServiceRequest::DeviceRegistration>& registration,
                                             const std::shared_ptr<VTSResponse>& reply) {
    // No registration means the token was registered already, which counts as standing just like
    // an "ok" reply.
    const bool registered = !registration || succeeded(reply);
    if (registered) {
        // The fetch is queued through RunLoop::after rather than called here, and the weak pointer
        // drops it if the command is gone by then.
        platform::RunLoop::after(0, [weak = weak_from_this()] {
            if (const auto command = weak.lock()) command->updatePushNotifications();
        });
    }
    return registered;
}

// --- Reading, refreshing and the rich viewer ---

bool VantoroNotification::forwardToPushView(const Arguments& arguments, const Options& options,
                                            void (VantoroNotification::*operation)(const Arguments&, const Options&)) {
    // Outside companion mode, or when the push view itself handles the call, the caller carries on
    // with its own work.
    if (!leftToCompanionPushView()) return false;
    const auto target = companionPushCommand();
    const auto view = webView();
    const auto config = view ? view->config() : nullptr;
    if (target && config) {
        auto values = arguments.values();
        // This view's application becomes the extra last argument: a read with ["3|7"] arrives at
        // the push view as ["3|7", "Shop"].
        values.push_back(config->appName);
        (target.get()->*operation)(Arguments(std::move(values)), options);
    }
    // True even when no push command or config was found, so the call is dropped rather than run
    // on this view.
    return true;
}

void VantoroNotification::readPushNotifications(const Arguments& arguments, const Options& options) {
    if (forwardToPushView(arguments, options, &VantoroNotification::readPushNotifications)) return;
    const auto config = pushConfig();
    // The page's error names the operation "deletePushNotifications".
    if (!config || !requirePushUser("deletePushNotifications")) return;
    const auto view = webView();
    std::vector<std::string> read;
    const auto stored = pushUserNotifications();
    for (const auto& text : splitAt(arguments.at(0), '|')) {
        const auto ident = idFromText(text);
        // Ids that do not parse or are not stored are skipped: "3|x|7" with only 3 stored leaves
        // read as {"3"}.
        const auto found = ident ? stored.find(*ident) : stored.end();
        if (found == stored.end()) continue;
        const std::string& key = found->second.userkey;
        // Each read message is logged with its user key, or "-" when it has none.
        view->autoLogEvent("/notification/push/delete.event", key.empty() ? "-" : key);
        read.push_back(text);
    }
    const auto current = credentials();
    // Exactly two arguments on the push view mark a forwarded call whose second argument is the
    // application, so that application's hidden list answers.
    const bool hiddenList = view->bIsOrvinePush() && arguments.size() == 2;
    askPushService(PushServiceRequest::readMessages(config->pushServer, current.strPushUser, current.strPushPass, read,
                                                    config->appName),
                   [this, read, hiddenList, target = arguments.at(1)](const std::shared_ptr<VTSResponse>& reply) {
                       forgetRead(reply, read, hiddenList ? std::optional(target) : std::nullopt);
                   });
}

void VantoroNotification::forgetRead(const std::shared_ptr<VTSResponse>& reply, const std::vector<std::string>& read,
                                     const std::optional<std::string>& hiddenListOf) {
    const char* event = "vantoro.notification.push.delete";
    if (!succeeded(reply)) {
        // On failure the store is untouched and the event carries the lower-case failure text,
        // with or without a reply.
        inject(outcome(event, reply, kUnexpectedLower, kUnexpectedLower));
        return;
    }
    std::size_t remaining = 0;
    {
        std::lock_guard lock(mutex_);
        // Dereferencing is sound because read only holds texts that parsed; an ident already gone
        // makes the erase a no-op.
        for (const auto& text : read) pushUserNotifications_.erase(*idFromText(text));
        remaining = pushUserNotifications_.size();
    }
    showStoredCount(remaining);
    // The list can be "" when the push user was removed meanwhile; the success event still
    // follows.
    const std::string list = hiddenListOf ? getHiddenNotifications(*hiddenListOf) : getNotificationsString();
    inject(list + std::string(platform::EventScript(event).field("success", true)));
}

void VantoroNotification::refreshPushNotifications(const Arguments&, const Options&) {
    // The passcode must be present as well as the user before the refresh is asked.
    if (leftToCompanionPushView() || !pushConfig() || !requirePushUser("refreshPushNotifications", true)) return;
    getUserNotifications([this] {
        // Sent whatever the fetch replied, so a failed refresh reports success with the previously
        // stored list.
        injectUnlessCompanion(listScript(pushUserNotifications()) +
                              std::string(platform::EventScript("vantoro.notification.push.refresh").field("success", true)));
    });
}

// Another user's messages go to the page as they come; the store keeps only the stored user's.
void VantoroNotification::refreshUserPushNotifications(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto config = pushConfig();
    if (!config) return;
    // The four arguments are passed through as given, and the first is taken as the user named in
    // the event.
    askPushService(PushServiceRequest::getMessagesForUser(config->pushServer, arguments.at(0), arguments.at(1),
                                                          arguments.at(2), arguments.at(3), config->appName),
                   [this, user = arguments.at(0)](const std::shared_ptr<VTSResponse>& reply) {
                       std::vector<VTSNotification> notes;
                       // A failed reply leaves notes empty, so the event still reports success
                       // with an empty notifications array.
                       if (succeeded(reply)) notes = reply->notifications;
                       // The list assigned is the stored user's; the other user's messages travel
                       // only inside the event and never enter the store.
                       injectUnlessCompanion(listScript(pushUserNotifications()) +
                                             std::string(platform::EventScript("vantoro.notification.push.userrefresh")
                                                             .field("success", true)
                                                             .field("user", user)
                                                             .raw("notifications", "[" + entries(notes) + "]")));
                   });
}

void VantoroNotification::showRichPushViewer(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView() || !pushConfig()) return;
    const auto master = VantoroViewController::masterViewController();
    if (!master) return;
    if (master->bRichShowing) {
        // While a rich viewer is open a second one is refused with a busy event, and nothing else
        // happens.
        inject(platform::EventScript("vantoro.notification.push.rich.busy").field("message", "busy"));
        return;
    }
    if (arguments.at(0).empty()) return;
    const auto note = getNoteForID(arguments.at(0));
    // Unknown ids and plain messages are ignored silently, with no event for the page.
    if (!note || !note->isrich) return;
    const auto side = [](const std::string& text) {
        const double value = numberFromText(text);
        // A zero width or height becomes 36.
        return value == 0 ? 36.0 : value;
    };
    const double width = side(arguments.at(5));
    const double height = side(arguments.at(6));
    const auto view = webView();
    // Both frames share one size: arguments ["5","10","20","30","40","0","200"] give {10, 20, 36,
    // 200} and {30, 40, 36, 200}.
    master->showRich(*note, view ? view->config() : nullptr,
                     {numberFromText(arguments.at(1)), numberFromText(arguments.at(2)), width, height},
                     {numberFromText(arguments.at(3)), numberFromText(arguments.at(4)), width, height});
}

void VantoroNotification::closeRichPushViewer(const Arguments&, const Options&) {
    if (leftToCompanionPushView()) return;
    // Without a master view there is no viewer to close, so nothing happens.
    if (const auto master = VantoroViewController::masterViewController()) master->hideRich();
}
