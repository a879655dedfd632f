/*
 * Carries the page's OAuth 1.0 requests. initializeServiceData loads the configured services from
 * the application's data folder and marks the command ready. getProtectedData then checks
 * readiness and the busy flag, shows a modal sign-in screen when the keychain holds no token, and
 * sends the signed request on a background thread. The busy flag is set before the work starts and
 * cleared when each path ends, including the background reply, so one request or unauthorise runs
 * at a time. callbackdata holds the request in progress between the sign-in screen and its
 * callback, and answers reach the page as injected event scripts.
 */
#include "services/social/VantoroOAuth.h"

#include "core/bridge/RemoteData.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppCache.h"
#include "core/config/AppConfig.h"
#include "core/config/AppDefaultsKey.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/io/UserDefaults.h"
#include "platform/oauth/OAuthKeychain.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"

#include <nlohmann/json.hpp>

using platform::EventScript;
using platform::oauth::OAuthAuthentication;
using platform::oauth::OAuthSignInViewController;
using platform::oauth::SignInError;
namespace OAuthKeychain = platform::oauth::OAuthKeychain;

namespace {

constexpr const char* kProtectedDataEvent = "vantoro.oauth.protected.data";
constexpr const char* kUnauthorizeEvent = "vantoro.oauth.unauthorize";
// getProtectedData ignores calls with fewer arguments than this: service, URL, id, method, body
// and headers.
constexpr std::size_t kProtectedDataArguments = 6;
// Used as both the idle timeout and the total limit, so a reply gets at most five seconds in all.
constexpr double kRequestTimeoutSeconds = 5;
constexpr const char* kDefaultScope = "http://api.twitter.com/";
// Never resolves: the sign-in page stops before the browser would go there.
constexpr const char* kDefaultCallbackHost = "tolbin-oauth.invalid";

// Reads a text value from the bundle's info dictionary; a missing key, a value that is not text
// and an empty text all give the fallback.
std::string infoText(const char* key, const char* fallback) {
    const auto value = platform::Bundle::main().objectForInfoDictionaryKey(key);
    return value.is_string() && !value.get<std::string>().empty() ? value.get<std::string>() : fallback;
}

std::string singleQuoted(const std::string& escaped) { return "'" + escaped + "'"; }

// The page's request as it goes out: signed by the caller, UTF-8 both ways.
platform::HttpRequest protectedDataRequest(const VerificationCallbackData& data) {
    auto request = RemoteData::request(data.url, data.method, data.body);
    request.timeoutSeconds = kRequestTimeoutSeconds;
    request.totalLimitSeconds = kRequestTimeoutSeconds;
    // POST bodies get the form content type first, and the page's own headers from its header text
    // are appended after it, so both may appear.
    if (request.method == "POST") request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    for (auto& header : RemoteData::parseHeaderText(data.headers)) request.headers.push_back(std::move(header));
    return request;
}

std::string protectedDataEvent(const std::string& iden, const platform::HttpResponse& response) {
    // The response text is wrapped in single quotes and added raw, so it lands in the script as a
    // string literal instead of being encoded again as a field.
    const std::string reply = singleQuoted(RemoteData::replyText(response.body));
    if (response.ok()) return EventScript(kProtectedDataEvent).field("success", true).field("id", iden).raw("response", reply);
    // Only a reply with an error status and no transport error is logged, with its status and
    // body.
    if (response.error.empty()) {
        VTLog("VantoroOAuth: status %ld: %s", response.status, response.body.c_str());
    }
    // A reply with an error status carries no error of its own.
    const std::string error =
        response.error.empty() ? RemoteData::errorText(0, "") : RemoteData::transportErrorText(response);
    return EventScript(kProtectedDataEvent)
        .field("success", false)
        .field("id", iden)
        .raw("response", reply)
        .field("error", error);
}

}  // namespace

// With no OAuthScopeURL in the info dictionary, the default scope address is used.
std::string VantoroOAuth::scopeAddress() { return infoText(kScopeKey, kDefaultScope); }

std::string VantoroOAuth::callbackAddress() {
    return "http://" + infoText(kCallbackHostKey, kDefaultCallbackHost) + OAuthAuthentication::kCallbackPath;
}

std::optional<std::string> VantoroOAuth::oauthApplication() const {
    const auto view = webView();
    const auto config = view ? view->config() : nullptr;
    // No web view, no configuration, or a configuration without the OAuth flag all give nothing,
    // and the commands then stay silent.
    if (!config || !config->hasOAuth) return std::nullopt;
    return config->appName;
}

void VantoroOAuth::fire(const std::string& script) const {
    VTLog("%s", script.c_str());
    // The script is logged even when there is no web view to receive it.
    if (const auto view = webView()) view->injectJS(script);
}

const OAuthService* VantoroOAuth::configuredService(const std::string& name) const {
    const auto found = servicesconfig.name2Service.find(name);
    // The pointer goes into name2Service and stays valid only until the next initializeServiceData
    // replaces servicesconfig.
    return found == servicesconfig.name2Service.end() ? nullptr : &found->second;
}

// Setup

void VantoroOAuth::initializeServiceData(const std::string& key) {
    // Starts from empty services each time, so a missing data folder or services file leaves no
    // service configured.
    servicesconfig = OAuthServicesData();
    servicesconfig.secretkey = key;
    const auto view = webView();
    const auto config = view ? view->config() : nullptr;
    const auto folder = config ? AppCache::appDataFolder(*config) : std::nullopt;
    if (folder) {
        if (const auto data = platform::Files::readFile(*folder / AppCache::kServicesFile)) {
            servicesconfig.initializeServices(*data);
        }
    }
    // Ready is set even when nothing was loaded; the setup event's success and
    // Vantoro.oauthAvailable tell the page whether any service exists. A missing file gives false
    // for both.
    setReady(true);
    const bool configured = !servicesconfig.name2Service.empty();
    fire(std::string("Vantoro.oauthAvailable = ") + (configured ? "true" : "false") + ";" +
         EventScript("vantoro.oauth.setup").field("success", configured).str());
}

// Reports readiness only, not whether any service is configured.
void VantoroOAuth::contributePageInit(PageInitScript::State& state, const AppConfig*) { state.oauthAvailable = ready_; }

// Events

void VantoroOAuth::returnNotReadyEvent(const std::string& iden) {
    fire(EventScript("vantoro.oauth.unavailable").field("success", false).field("id", iden));
}

void VantoroOAuth::returnBusyEvent(const std::string& iden) {
    fire(EventScript("vantoro.oauth.busy").field("success", false).field("id", iden));
}

void VantoroOAuth::returnErrorEvent(const std::string& error, const std::string& response) {
    // The id comes from callbackdata, so callbackdata must be filled before any failure is
    // reported; the response goes in as an ordinary field.
    fire(EventScript(kProtectedDataEvent)
             .field("success", false)
             .field("id", callbackdata.iden)
             .field("response", response)
             .field("error", error));
}

// Protected data

void VantoroOAuth::getProtectedData(const Arguments& arguments, const Options&) {
    // Too few arguments or no OAuth application end the call with no event at all, while the
    // not-ready and busy events carry the request id from argument 2.
    if (arguments.size() < kProtectedDataArguments) return;
    const auto app = oauthApplication();
    if (!app) return;
    if (!ready()) return returnNotReadyEvent(arguments.at(2));
    if (busy) return returnBusyEvent(arguments.at(2));
    const std::string& service = arguments.at(0);
    // A token the user did not grant on this installation (a restored keychain) is not used.
    if (!platform::UserDefaults::standard().boolForKey(AppDefaultsKey::oauth(*app, service)) &&
        configuredService(service)) {
        OAuthKeychain::removeFromKeychain(AppDefaultsKey::forApp(*app, service));
    }
    // Busy from here until the request fails or the background reply arrives.
    busy = true;
    downloadProtectedData(arguments);
}

void VantoroOAuth::downloadProtectedData(const Arguments& arguments) {
    // Stored first because every failure event below reads its id from callbackdata.
    callbackdata = {arguments.at(0), arguments.at(1), arguments.at(2), arguments.at(3), arguments.at(4), arguments.at(5)};
    const OAuthService* service = configuredService(callbackdata.service);
    const auto app = oauthApplication();
    // The service is looked up again here, so a name that is not configured gives an error event
    // instead of silence.
    if (!service || !app) {
        returnErrorEvent(callbackdata.service + " is not a configured OAuth service.", "");
        busy = false;
        return;
    }
    const std::string keychainName = AppDefaultsKey::forApp(*app, callbackdata.service);
    auto authentication = std::make_shared<OAuthAuthentication>(service->appKey, service->secret);
    authentication->serviceProvider = keychainName;
    authentication->callback = callbackAddress();
    // A token already in the keychain skips the sign-in screen.
    if (OAuthKeychain::authorizeFromKeychain(keychainName, *authentication)) {
        getProtectedDataWithAccessToken(*authentication);
        return;
    }
    const auto master = VantoroViewController::masterViewController();
    if (!master) {
        returnErrorEvent(RemoteData::errorText(SignInError::kTransport, "There is no screen to sign in on."), "");
        busy = false;
        return;
    }
    // The sign-in callback holds only a weak reference; if this command is gone by then, the
    // result is dropped.
    std::weak_ptr<VantoroOAuth> weakSelf = shared_from_this();
    const auto signIn = OAuthSignInViewController::create(
        scopeAddress(),
        {service->requestTokenEndpoint, service->authorizeEndpoint, service->accessTokenEndpoint},
        authentication, keychainName,
        [weakSelf](OAuthSignInViewController& controller, std::shared_ptr<OAuthAuthentication> signedIn,
                   const std::optional<SignInError>& error) {
            if (const auto self = weakSelf.lock()) self->viewControllerFinished(controller, signedIn, error);
        });
    // The work continues in viewControllerFinished once the sign-in screen reports back.
    master->presentModalViewController(signIn, true);
}

void VantoroOAuth::viewControllerFinished(OAuthSignInViewController&,
                                          const std::shared_ptr<OAuthAuthentication>& authentication,
                                          const std::optional<SignInError>& error) {
    // The sign-in screen is dismissed first, on success and failure alike.
    if (const auto master = VantoroViewController::masterViewController()) master->dismissModalViewController(true);
    // A missing authentication without an error is reported as a bad reply with an empty
    // description.
    if (error || !authentication) {
        returnErrorEvent(RemoteData::errorText(error ? error->code : SignInError::kBadReply,
                                               error ? error->description : ""),
                         "");
        busy = false;
        return;
    }
    // Saved at once: the flag says this installation's user granted the token.
    platform::UserDefaults::standard().setBool(AppDefaultsKey::forApp(authentication->serviceProvider, "oauth"), true);
    getProtectedDataWithAccessToken(*authentication);
}

void VantoroOAuth::getProtectedDataWithAccessToken(const OAuthAuthentication& authentication) {
    auto request = protectedDataRequest(callbackdata);
    // Signs the request built from callbackdata with the stored or newly granted token.
    authentication.authorizeRequest(request);
    // The id is copied so the request thread reads nothing from callbackdata; the strong self
    // keeps this command alive until the reply, which then clears busy.
    std::string iden = callbackdata.iden;
    platform::Http::sendInBackground(
        std::move(request),
        [self = shared_from_this(), iden = std::move(iden)](const platform::HttpResponse& response) {
            self->fire(protectedDataEvent(iden, response));
            self->busy = false;
        },
        "oauthRequest");
}

// Unauthorising

void VantoroOAuth::unauthorizeService(const Arguments& arguments, const Options&) {
    // As in getProtectedData, no argument or no OAuth application returns silently, and here the
    // not-ready and busy events carry an empty id.
    if (arguments.empty()) return;
    const auto app = oauthApplication();
    if (!app) return;
    if (!ready()) return returnNotReadyEvent("");
    if (busy) return returnBusyEvent("");
    // Busy is held only around the synchronous keychain removal below and is cleared right after
    // the event.
    busy = true;
    const std::string& service = arguments.at(0);
    EventScript event(kUnauthorizeEvent);
    if (!configuredService(service)) {
        event.field("success", false).field("service", service).field("error", "This is not a configured OAuth service.");
    } else if (OAuthKeychain::removeFromKeychain(AppDefaultsKey::forApp(*app, service))) {
        event.field("success", true).field("service", service);
    } else {
        event.field("success", false).field("service", service).field("error", "This service wasn't already authorized.");
    }
    fire(event);
    busy = false;
}
