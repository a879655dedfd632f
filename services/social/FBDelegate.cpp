/*
 * Keeps one process-wide social-network session, made lazily from the bundle's app id, and relays
 * the session's delegate callbacks to weakly held listeners. When the session is built, any token
 * left in the user defaults is moved to the keychain, and the keychain's token and expiry are then
 * loaded into the session. Sign-in and token extension store the token again, while sign-out and
 * invalidation remove it. Each of these steps runs before the event is forwarded, so listeners
 * hear it with the keychain already updated. The instance pointer is guarded by a mutex, while the
 * listener list relies on main-thread use.
 */
#include "services/social/FBDelegate.h"

#include "platform/io/Bundle.h"
#include "platform/io/Json.h"
#include "platform/io/Keychain.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"

#include <charconv>
#include <mutex>

using platform::Keychain;
using platform::social::Date;

namespace {

std::mutex instanceMutex;
std::shared_ptr<FBDelegate> instance;

// Made with room for four, as most processes have no more web views.
std::vector<std::weak_ptr<FBSessionListener>>& listeners() {
    // The list is built once, on first use. reserve only sets the starting capacity, so more
    // listeners still fit.
    static std::vector<std::weak_ptr<FBSessionListener>> list = [] {
        std::vector<std::weak_ptr<FBSessionListener>> made;
        made.reserve(4);
        return made;
    }();
    return list;
}

std::string storedSeconds(Date date) {
    // Whole seconds since the epoch; duration_cast truncates, so a date 1.9 s after the epoch is
    // stored as "1".
    return platform::formatNumber(std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count());
}

std::optional<Date> dateFromSeconds(const std::string& text) {
    long long seconds = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be a number: "12x", an empty text or a value too large for long long all
    // give nullopt.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return Date(std::chrono::seconds(seconds));
}

std::optional<std::string> findStored(const char* key) { return Keychain::find(Keychain::kDefaultService, key); }

// Earlier versions kept the token in the user defaults, in the clear: it moves to the keychain.
void migrateFromDefaults() {
    auto& defaults = platform::UserDefaults::standard();
    const auto token = defaults.stringForKey(FBDelegate::kAccessTokenKey);
    const auto expiry = defaults.dateForKey(FBDelegate::kExpirationDateKey);
    // With no token in the defaults there is nothing to move, and the keychain is not touched.
    if (!token) return;
    // When the keychain already holds a token, the copy in the defaults is simply dropped and the
    // keychain's copy wins.
    if (!findStored(FBDelegate::kAccessTokenKey)) {
        // The expiry is stored only if the defaults held one; a missing expiry does not stop the
        // token from moving.
        const bool stored = Keychain::store(Keychain::kDefaultService, FBDelegate::kAccessTokenKey, *token) &&
                            (!expiry || Keychain::store(Keychain::kDefaultService, FBDelegate::kExpirationDateKey,
                                                        storedSeconds(*expiry)));
        // A token the keychain refused stays where it was rather than being lost.
        if (!stored) return;
    }
    defaults.removeObjectForKey(FBDelegate::kAccessTokenKey);
    defaults.removeObjectForKey(FBDelegate::kExpirationDateKey);
}

}  // namespace

std::shared_ptr<FBDelegate> FBDelegate::sharedInstance() {
    std::lock_guard lock(instanceMutex);
    // Later calls return the same instance without reading the bundle again.
    if (instance) return instance;
    const auto appId = platform::Json::textValue(platform::Bundle::main().objectForInfoDictionaryKey("FBAppId"));
    // A missing or empty app id leaves no instance, so the bundle is read again on every call
    // until one appears.
    if (!appId || appId->empty()) return nullptr;
    instance = std::make_shared<FBDelegate>(*appId);
    return instance;
}

bool FBDelegate::sharedInstanceIsNotNil() {
    std::lock_guard lock(instanceMutex);
    return instance != nullptr;
}

void FBDelegate::addSessionListener(const std::shared_ptr<FBSessionListener>& listener) {
    listeners().push_back(listener);
}

void FBDelegate::resume(const std::string& keptReturnAddress) {
    // Checked first so that resuming never creates the session; sharedInstance then returns the
    // one that already exists.
    if (!sharedInstanceIsNotNil()) return;
    const auto session = sharedInstance()->fb;
    session->extendAccessTokenIfNeeded();
    // An empty address means nothing came back from the network, so only the token extension runs.
    if (!keptReturnAddress.empty()) session->handleOpenURL(keptReturnAddress);
}

void FBDelegate::resetForTests() {
    {
        std::lock_guard lock(instanceMutex);
        instance.reset();
    }
    // The listeners are cleared outside the lock, since instanceMutex does not guard them.
    listeners().clear();
}

FBDelegate::FBDelegate(std::string appId)
    : fb(std::make_shared<platform::social::Session>(appId, *this)), fbAppId(std::move(appId)) {
    migrateFromDefaults();
    const auto token = findStored(kAccessTokenKey);
    const auto expiry = findStored(kExpirationDateKey);
    // Both token and expiry are needed. With either one missing, the session starts without a
    // token.
    if (!token || !expiry) return;
    // An expiry that does not parse leaves the token unset as well.
    if (const auto date = dateFromSeconds(*expiry)) {
        fb->setAccessToken(*token);
        fb->setExpirationDate(*date);
    }
}

void FBDelegate::login(const std::vector<std::string>& permissions) { fb->authorize(permissions); }

void FBDelegate::logout() { fb->logout(); }

void FBDelegate::fbDidLogin() {
    // The token is stored before the listeners hear of the sign-in. A storage failure is only
    // logged.
    storeToken();
    const std::string token = fb->accessToken();
    forward([&](FBSessionListener& listener) { listener.fbDidLogin(token); });
}

void FBDelegate::fbDidNotLogin(bool cancelled) {
    forward([&](FBSessionListener& listener) { listener.fbDidNotLogin(cancelled); });
}

void FBDelegate::fbDidExtendToken(const std::string& accessToken, Date expiresAt) {
    storeToken();
    forward([&](FBSessionListener& listener) { listener.fbDidExtendToken(accessToken, expiresAt); });
}

void FBDelegate::fbDidLogout() {
    removeStoredToken();
    forward([](FBSessionListener& listener) { listener.fbDidLogout(); });
}

void FBDelegate::fbSessionInvalidated() {
    removeStoredToken();
    forward([](FBSessionListener& listener) { listener.fbSessionInvalidated(); });
}

void FBDelegate::storeToken() const {
    // The expiry is written only after the token's store succeeds. Either failure is only logged,
    // and the session goes on with its token in memory.
    if (!Keychain::store(Keychain::kDefaultService, kAccessTokenKey, fb->accessToken()) ||
        !Keychain::store(Keychain::kDefaultService, kExpirationDateKey, storedSeconds(fb->expirationDate()))) {
        platform::logError("FBDelegate: the access token could not be kept for the next start");
    }
}

void FBDelegate::removeStoredToken() const {
    // Without a stored token nothing is removed, not even a leftover expiry.
    if (!findStored(kAccessTokenKey)) return;
    Keychain::remove(Keychain::kDefaultService, kAccessTokenKey);
    Keychain::remove(Keychain::kDefaultService, kExpirationDateKey);
}

void FBDelegate::forward(const std::function<void(FBSessionListener&)>& tell) const {
    auto& list = listeners();
    // Pruning happens only here, when an event is forwarded: listeners that are gone, or whose
    // page is gone, are erased.
    std::erase_if(list, [](const std::weak_ptr<FBSessionListener>& weak) {
        const auto listener = weak.lock();
        return !listener || !listener->hasPage();
    });
    // A copy: a listener may add another (a new page) while it hears the event.
    const auto current = list;
    for (const auto& weak : current) {
        // The listener is locked again because one that was alive at the copy may have gone during
        // an earlier call.
        if (const auto listener = weak.lock()) tell(*listener);
    }
}
