/*
 * Bridges a web view's page to the shared social-network session. Page commands start sign-in,
 * sign-out, API requests and dialogs, and the session's, requests' and dialogs' callbacks come
 * back as script events injected into the page. A busy flag lets each command object run one
 * operation at a time: takeTurn sets it, and the completion callbacks clear it. A request or
 * dialog made without a valid session stores its arguments and operation and starts a sign-in, and
 * processAutoLogin replays or fails it when the sign-in callback arrives.
 */
#include "services/social/VantoroFacebook.h"

#include "core/app/VantoroDelegate.h"
#include "core/bridge/PercentText.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/io/Json.h"
#include "platform/runtime/Log.h"
#include "platform/script/AsciiText.h"
#include "platform/script/ScriptText.h"

#include <algorithm>
#include <cctype>
#include <utility>

using platform::EventScript;
using platform::social::Parameters;

namespace {

constexpr const char* kLoginEvent = "vantoro.facebook.login";
constexpr const char* kResponseEvent = "vantoro.facebook.request.response";
constexpr const char* kDialogEvent = "vantoro.facebook.dialog.complete";
constexpr const char* kEmptyObject = "{}";
// The page reads the reply itself, so a reply that is no JSON still arrives, in raw.
constexpr const char* kParsedRaw = "(function(){try{return JSON.parse(e.raw);}catch(x){return {};}})()";

// Splits on every comma and keeps empty pieces, so "a,,b" gives "a", "" and "b". An empty text
// gives no permissions.
std::vector<std::string> splitPermissions(const std::string& text) {
    std::vector<std::string> permissions;
    if (text.empty()) return permissions;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        permissions.push_back(text.substr(start, comma - start));
    permissions.push_back(text.substr(start));
    return permissions;
}

enum class Values { AsText, TextsOnly };

// The parameters a page passes as a JSON object's text; anything else gives none. Requests take
// every value as text (structured ones as their JSON), dialogs only the values that are texts.
Parameters parametersFrom(const std::string& json, Values values) {
    Parameters parameters;
    const auto object = platform::Json::parseObject(json);
    if (!object) return parameters;
    for (const auto& [name, value] : object->items()) {
        if (value.is_string()) {
            parameters[name] = value.get<std::string>();
        } else if (values == Values::AsText) {
            // A value that is not a string uses textValue's text, falling back to the value's JSON
            // as written.
            parameters[name] = platform::Json::textValue(value).value_or(platform::Json::write(value));
        }
    }
    return parameters;
}

// An id as the page gets it: a number when it is one (no leading zero, which strict script
// refuses), else an escaped string, so a crafted address can never become script.
std::string idLiteral(const std::string& value) {
    // "123" and "0" stay as numbers, while "012" and "" become quoted strings.
    const bool number = !value.empty() && std::all_of(value.begin(), value.end(), [](unsigned char c) {
        return std::isdigit(c);
    }) && (value.size() == 1 || value.front() != '0');
    // Invalid UTF-8 is replaced before escaping, so the quoted literal is always valid script
    // text.
    return number ? value : "'" + platform::escapeScriptString(replaceInvalidUtf8(value)) + "'";
}

struct Extras {
    std::string request;  // script literals
    std::string to;
};

std::optional<Extras> extrasOf(const std::string& query) {
    const std::string decoded = percentDecodeUtf8(query);
    const std::string request = VantoroDelegate::getKey("request", decoded);
    // Without a request key there are no extras, even if "to" entries are present.
    if (request.empty()) return std::nullopt;
    Extras extras{idLiteral(request), "["};
    // Reads to[0], to[1] and so on until the first missing or empty one, so a gap ends the list. A
    // trailing comma remains, as in "[5,7,]", which script array literals accept.
    for (int index = 0;; ++index) {
        const std::string to = VantoroDelegate::getKey("to[" + std::to_string(index) + "]", decoded);
        if (to.empty()) break;
        extras.to += idLiteral(to) + ",";
    }
    extras.to += "]";
    return extras;
}

// A dialog that ended without a result.
std::string dialogFailure(const char* event, const std::string& error) {
    return EventScript(event).field("success", false).field("error", error).field("raw", "").raw("data", kEmptyObject);
}

// The dialog result's query: from its first "?" on, or the whole address.
std::string resultQuery(const std::string& url) {
    const auto question = url.find('?');
    // The "?" itself is kept at the start of the result.
    return question == std::string::npos ? url : url.substr(question);
}

}  // namespace

void VantoroFacebook::initWithWebView(const std::shared_ptr<VantoroWebView>& webView) {
    VantoroCommand::initWithWebView(webView);
    // shared_from_this requires that this object is already owned by a shared_ptr.
    FBDelegate::addSessionListener(shared_from_this());
    // By default, links touched in a dialog open in the external browser.
    willHandleUserTouchingLink = false;
}

bool VantoroFacebook::takeTurn() {
    // An operation started while another runs is refused with a busy event. The caller gets false
    // and stops.
    if (busy) {
        inject(EventScript("vantoro.facebook.busy").field("success", false).field("message", "busy"));
        return false;
    }
    busy = true;
    return true;
}

void VantoroFacebook::login(const Arguments& arguments, const Options&) {
    if (!takeTurn()) return;
    const auto session = FBDelegate::sharedInstance();
    if (!session) {
        platform::logError("VantoroFacebook: no \"FBAppId\" in the bundle, so no sign-in");
        // Reported as a failed sign-in: this also clears busy and fails any command waiting for
        // the sign-in.
        fbDidNotLogin(false);
        return;
    }
    session->login(splitPermissions(arguments.at(0)));
}

void VantoroFacebook::logout(const Arguments&, const Options&) {
    if (!takeTurn()) return;
    const auto session = FBDelegate::sharedInstance();
    if (!session) {
        // With no session there is nothing to sign out of, so the turn is released without an
        // event.
        busy = false;
        return;
    }
    session->logout();
}

void VantoroFacebook::requestWithGraphAPI(const Arguments& arguments, const Options&) {
    request(GraphRequest, arguments);
}

void VantoroFacebook::requestWithRestAPI(const Arguments& arguments, const Options&) {
    request(RestRequest, arguments);
}

void VantoroFacebook::showAppRequestDialog(const Arguments& arguments, const Options&) {
    showDialog(AppRequestDialog, "apprequests", arguments);
}

void VantoroFacebook::showNewsFeedDialog(const Arguments& arguments, const Options&) {
    showDialog(NewsFeedDialog, "feed", arguments);
}

void VantoroFacebook::enableFrictionlessRequests(const Arguments&, const Options&) {
    // This takes no turn and injects no event.
    if (const auto session = FBDelegate::sharedInstance()) session->fb->enableFrictionlessRequests();
}

void VantoroFacebook::setWillHandleUserTouchingLink(const Arguments& arguments, const Options&) {
    if (arguments.empty()) return;
    // Without an argument the setting stays as it was.
    willHandleUserTouchingLink = platform::Json::flagValue(arguments.at(0));
}

std::shared_ptr<FBDelegate> VantoroFacebook::validSession(Operation operation, const Arguments& arguments) {
    auto session = FBDelegate::sharedInstance();
    if (session && session->fb->isSessionValid()) return session;
    // The turn is released because login takes its own. A command already waiting is replaced by
    // this one.
    busy = false;
    pendingCommand = arguments;
    command = operation;
    // kPublishPermissions is passed as the single permission text, which splitPermissions splits
    // on commas.
    login(Arguments({kPublishPermissions}), Options{});
    return nullptr;
}

void VantoroFacebook::request(Operation operation, const Arguments& arguments) {
    // With fewer than three arguments the call is silently ignored and no turn is taken.
    if (arguments.size() < 3 || !takeTurn()) return;
    const auto session = validSession(operation, arguments);
    if (!session) return;
    // The method is upper-cased, so "post" becomes "POST".
    const std::string method = platform::upperCase(arguments.at(1));
    auto parameters = parametersFrom(arguments.at(2), Values::AsText);
    if (operation == GraphRequest) {
        session->fb->requestWithGraphPath(arguments.at(0), std::move(parameters), method, weak_from_this());
    } else {
        session->fb->requestWithMethodName(arguments.at(0), std::move(parameters), method, weak_from_this());
    }
}

void VantoroFacebook::showDialog(Operation operation, const char* action, const Arguments& arguments) {
    if (arguments.empty() || !takeTurn()) return;
    const auto session = validSession(operation, arguments);
    if (!session) return;
    session->fb->dialog(action, parametersFrom(arguments.at(0), Values::TextsOnly), weak_from_this());
}

void VantoroFacebook::processAutoLogin(bool signedIn) {
    // Cleared first: a replay may have to wait again.
    const auto arguments = std::exchange(pendingCommand, std::nullopt);
    const int waiting = std::exchange(command, None);
    if (!arguments || waiting == None) return;
    // Replays go through the public entry points, which take the turn again and may find the
    // session invalid and wait once more.
    if (signedIn) {
        if (waiting == AppRequestDialog) showAppRequestDialog(*arguments, Options{});
        if (waiting == NewsFeedDialog) showNewsFeedDialog(*arguments, Options{});
        if (waiting == GraphRequest) requestWithGraphAPI(*arguments, Options{});
        if (waiting == RestRequest) requestWithRestAPI(*arguments, Options{});
    } else if (waiting == AppRequestDialog || waiting == NewsFeedDialog) {
        inject(dialogFailure("vantoro.facebook.dialog.fail", "login failed"));
    } else {
        inject(EventScript(kResponseEvent)
                   .field("success", false)
                   .field("error", "login failed")
                   .raw("data", kEmptyObject)
                   .field("raw", ""));
    }
}

std::string VantoroFacebook::getExtrasFromUrl(const std::string& query) {
    const auto extras = extrasOf(query);
    // For example, a request "12" with one recipient "ab" gives "e.request=12;e.to=['ab',];".
    // Without a request key the result is empty.
    return extras ? "e.request=" + extras->request + ";e.to=" + extras->to + ";" : std::string();
}

void VantoroFacebook::fbDidLogin(const std::string& accessToken) {
    inject(EventScript(kLoginEvent).field("success", true).field("token", accessToken).field("cancelled", false));
    // busy is cleared before the replay so that the replay can take the turn.
    busy = false;
    processAutoLogin(true);
}

void VantoroFacebook::fbDidNotLogin(bool cancelled) {
    inject(EventScript(kLoginEvent).field("success", false).field("token", "").field("cancelled", cancelled));
    busy = false;
    processAutoLogin(false);
}

// Token extensions give the page no event and leave busy untouched.
void VantoroFacebook::fbDidExtendToken(const std::string&, platform::social::Date) {}

void VantoroFacebook::fbDidLogout() {
    inject(EventScript("vantoro.facebook.logout").field("success", true));
    busy = false;
}

// Unlike the other callbacks, this one leaves busy as it is.
void VantoroFacebook::fbSessionInvalidated() { inject(EventScript("vantoro.facebook.session.invalidate")); }

void VantoroFacebook::requestDidFail(platform::social::Request&, const std::string& error) {
    inject(EventScript(kResponseEvent)
               .field("success", false)
               .raw("data", kEmptyObject)
               .field("raw", "")
               .field("error", error));
    busy = false;
}

void VantoroFacebook::requestDidLoad(platform::social::Request&, const std::string& raw) {
    inject(EventScript(kResponseEvent)
               .field("success", true)
               .field("raw", replaceInvalidUtf8(raw))
               .raw("data", kParsedRaw)
               .field("error", ""));
    busy = false;
}

// The callbacks without an address only release the turn. The event comes from the ones that carry
// the address.
void VantoroFacebook::dialogDidComplete(platform::social::Dialog&) { busy = false; }

void VantoroFacebook::dialogCompleteWithUrl(platform::social::Dialog&, const std::string& url) {
    dialogEnded(true, url);
}

void VantoroFacebook::dialogDidNotCompleteWithUrl(platform::social::Dialog&, const std::string& url) {
    dialogEnded(false, url);
}

void VantoroFacebook::dialogDidNotComplete(platform::social::Dialog&) { busy = false; }

void VantoroFacebook::dialogDidFail(platform::social::Dialog&, const std::string& error) {
    inject(dialogFailure(kDialogEvent, error));
    busy = false;
}

bool VantoroFacebook::dialogShouldOpenURLInExternalBrowser(platform::social::Dialog&, const std::string& url) {
    inject(EventScript("vantoro.facebook.link.click").field("url", url));
    // The page always hears of the touched link. true lets the dialog open it in the external
    // browser, unless the page said it will handle links itself.
    return !willHandleUserTouchingLink;
}

void VantoroFacebook::dialogEnded(bool completed, const std::string& url) {
    const std::string raw = resultQuery(url);
    EventScript event(kDialogEvent);
    event.field("success", completed).field("error", "").field("raw", replaceInvalidUtf8(raw)).raw("data", kEmptyObject);
    // request and to are added only when the query holds a request key; data is always the empty
    // object.
    if (const auto extras = extrasOf(raw)) event.raw("request", extras->request).raw("to", extras->to);
    inject(event);
    busy = false;
}

void VantoroFacebook::inject(const std::string& script) const {
    // When webView() gives nothing, the script is dropped.
    if (const auto page = webView()) page->injectJS(script);
}
