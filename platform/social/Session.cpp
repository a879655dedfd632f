/*
 * Runs an application's sign-in with the social network, keeps its access token and expiry, and
 * builds the HTTP calls and dialog pages that carry that token. authorize() puts up a WebScreen
 * whose navigation handler, decideSignIn(), catches the redirect address and hands its form fields
 * to takeSignInFields(). handleOpenURL() takes the same path for addresses opened from outside,
 * and both end the page first. send() is the one place requests are built, so Graph, REST and
 * token extension all pick up the current token there. The session is its own RequestDelegate for
 * extension, and extending_ keeps at most one extension in flight between
 * extendAccessTokenIfNeeded() and the two reply callbacks.
 */
#include "platform/social/Session.h"

#include "platform/io/Json.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"

#include <charconv>

namespace platform::social {

namespace {

// Compared with the time left, so a token with 23 hours to go is extended and one with 25 is not.
constexpr std::chrono::hours kExtendWithin{24};

// Comma-separated with no spaces: {"email", "user_likes"} gives "email,user_likes".
std::string joined(const std::vector<std::string>& permissions) {
    std::string text;
    for (const auto& permission : permissions) text += (text.empty() ? "" : ",") + permission;
    return text;
}

// Takes a JSON integer or text holding one. from_chars only needs a leading number, so "3600" and
// "3600s" both give 3600, while "", "abc" or an out-of-range value give none.
std::optional<long long> wholeNumber(const nlohmann::json& value) {
    if (value.is_number_integer()) return value.get<long long>();
    const auto text = Json::textValue(value);
    long long number = 0;
    if (!text || text->empty() || std::from_chars(text->data(), text->data() + text->size(), number).ec != std::errc())
        return std::nullopt;
    return number;
}

// Seconds from now; none or 0 means the token does not expire.
Date expiryIn(const std::optional<long long>& seconds) {
    // Negative values count like 0, and Date::max() always lies after now in isSessionValid().
    if (!seconds || *seconds <= 0) return Date::max();
    return std::chrono::system_clock::now() + std::chrono::seconds(*seconds);
}

}  // namespace

// The delegate is held by reference, so it must outlive the session. The handlers and extension
// replies reach the session through weak_from_this(), so it must be owned by a shared_ptr.
Session::Session(std::string appId, SessionDelegate& delegate, Addresses addresses)
    : appId_(std::move(appId)), delegate_(delegate), addresses_(std::move(addresses)) {}

void Session::authorize(const std::vector<std::string>& permissions) {
    // Any sign-in page still up is taken down first, so only one shows at a time.
    endSignIn();
    Parameters parameters{{"client_id", appId_},
                          {"redirect_uri", addresses_.redirect},
                          {"type", "user_agent"},
                          {"display", "touch"}};
    if (!permissions.empty()) parameters["scope"] = joined(permissions);

    // The page's handlers hold only a weak reference, so a page outliving the session neither
    // keeps it alive nor calls into it. With the session gone, every navigation goes ahead.
    std::weak_ptr<Session> weakSelf = weak_from_this();
    signIn_ = std::make_shared<WebScreen>(WebScreen::Handlers{
        .shouldStartLoad = [weakSelf](const std::string& url, NavigationType) {
            const auto self = weakSelf.lock();
            return !self || self->decideSignIn(url);
        },
        .didFailLoad = [weakSelf](const std::string& error) {
            const auto self = weakSelf.lock();
            if (!self) return;
            logError("social: the sign-in page failed: %s", error.c_str());
            // The page is ended before the delegate hears, so a delegate that starts sign-in again
            // finds no old page left.
            self->endSignIn();
            self->delegate_.fbDidNotLogin(false);
        },
        .cancelled = [weakSelf] {
            const auto self = weakSelf.lock();
            if (!self) return;
            self->endSignIn();
            self->delegate_.fbDidNotLogin(true);
        },
    });
    // Builds the view first, so present() finds the web view it loads into.
    signIn_->view();
    // With no window the page was never shown, so it is dropped directly rather than dismissed,
    // and the failure is reported as not cancelled.
    if (!signIn_->present(withQuery(addresses_.authorize, parameters))) {
        signIn_.reset();
        delegate_.fbDidNotLogin(false);
    }
}

bool Session::decideSignIn(const std::string& url) {
    // Every address but the redirect loads normally. The redirect itself never loads: false stops
    // it once its fields are read.
    if (!addresses_.isRedirect(url)) return true;
    const auto parsed = Url::parse(url);
    endSignIn();
    // The fragment wins over the query. With neither, an empty form reaches takeSignInFields(),
    // which reports a cancel.
    takeSignInFields(parseForm(parsed->fragment.value_or(parsed->query.value_or(""))));
    return false;
}

void Session::takeSignInFields(const Parameters& fields) {
    const auto token = fields.find("access_token");
    // An empty "access_token" counts the same as none.
    if (token == fields.end() || token->second.empty()) {
        delegate_.fbDidNotLogin(true);
        return;
    }
    accessToken_ = token->second;
    const auto expiresIn = fields.find("expires_in");
    // "expires_in=3600" sets the expiry an hour from now, while "0", none or unreadable text give
    // Date::max().
    expirationDate_ = expiryIn(expiresIn == fields.end() ? std::nullopt : wholeNumber(expiresIn->second));
    delegate_.fbDidLogin();
}

void Session::endSignIn() {
    if (!signIn_) return;
    // Dismissing also detaches the web view's delegate, so no later navigation reaches the
    // handlers.
    signIn_->dismiss();
    // The page may be the one asking right now: it goes once its callback has returned.
    RunLoop::post([screen = std::move(signIn_)] {});
}

bool Session::handleOpenURL(const std::string& url) {
    const auto parsed = Url::parse(url);
    // With app id 123, only "fb123" addresses are considered. Anything else returns false and is
    // left for other handlers.
    if (!parsed || parsed->scheme != "fb" + appId_) return false;
    const Parameters fields = parseForm(parsed->fragment.value_or(parsed->query.value_or("")));
    // An address of this scheme without either field is not a sign-in answer; it is left alone,
    // along with any sign-in page still showing.
    if (!fields.contains("access_token") && !fields.contains("error")) return false;
    endSignIn();
    takeSignInFields(fields);
    return true;
}

void Session::logout() {
    endSignIn();
    accessToken_.clear();
    // A default Date is the clock's epoch, so the session stays invalid even if a token is set
    // again without a new expiry.
    expirationDate_ = {};
    delegate_.fbDidLogout();
}

bool Session::isSessionValid() const {
    return !accessToken_.empty() && expirationDate_ > std::chrono::system_clock::now();
}

bool Session::shouldExtendAccessToken() const {
    // extending_ stops repeated calls from sending a second extension while one is under way. An
    // empty or expired session is never extended.
    return isSessionValid() && !extending_ && expirationDate_ - std::chrono::system_clock::now() < kExtendWithin;
}

void Session::extendAccessTokenIfNeeded() {
    if (!shouldExtendAccessToken()) return;
    extending_ = true;
    // send() adds the current token, and the reply comes back to this session's requestDidLoad()
    // or requestDidFail().
    send(addresses_.extend, {{"format", "json"}}, "GET", weak_from_this());
}

void Session::requestDidFail(Request&, const std::string& error) {
    // Clearing the flag lets the next extendAccessTokenIfNeeded() try again, and the current token
    // is kept.
    extending_ = false;
    logError("social: the token was not extended: %s", error.c_str());
}

void Session::requestDidLoad(Request&, const std::string& raw) {
    extending_ = false;
    const auto reply = Json::parseObject(raw);
    // An error reply drops the session. A reply that is not a JSON object, or that has no token,
    // leaves the token and expiry as they were.
    if (reply && (reply->contains("error_code") || reply->contains("error"))) {
        accessToken_.clear();
        expirationDate_ = {};
        delegate_.fbSessionInvalidated();
        return;
    }
    const auto token = reply ? Json::textValue(reply->value("access_token", nlohmann::json())) : std::nullopt;
    if (!token || token->empty()) {
        logError("social: the token extension gave no token");
        return;
    }
    accessToken_ = *token;
    // An absolute "expires_at", in seconds since the epoch, is preferred. Otherwise "expires_in"
    // counts from now, and with neither the token is taken as not expiring.
    if (const auto at = wholeNumber(reply->value("expires_at", nlohmann::json())); at && *at > 0) {
        expirationDate_ = Date(std::chrono::seconds(*at));
    } else {
        expirationDate_ = expiryIn(wholeNumber(reply->value("expires_in", nlohmann::json())));
    }
    delegate_.fbDidExtendToken(accessToken_, expirationDate_);
}

std::shared_ptr<Request> Session::requestWithGraphPath(const std::string& path, Parameters parameters,
                                                       const std::string& method,
                                                       std::weak_ptr<RequestDelegate> delegate) {
    // One leading slash is dropped, so "/me" and "me" give the same address. The rest is appended
    // to the Graph address as it stands.
    const std::string relative = path.starts_with('/') ? path.substr(1) : path;
    return send(addresses_.graph + relative, std::move(parameters), method, std::move(delegate));
}

std::shared_ptr<Request> Session::requestWithMethodName(const std::string& name, Parameters parameters,
                                                        const std::string& method,
                                                        std::weak_ptr<RequestDelegate> delegate) {
    // Overwrites any "format" the caller passed.
    parameters["format"] = "json";
    return send(addresses_.rest + name, std::move(parameters), method, std::move(delegate));
}

std::shared_ptr<Request> Session::send(const std::string& address, Parameters parameters, const std::string& method,
                                       std::weak_ptr<RequestDelegate> delegate) {
    // While a token is held it replaces any "access_token" the caller passed; with no token the
    // caller's value stays.
    if (!accessToken_.empty()) parameters["access_token"] = accessToken_;
    HttpRequest http;
    http.method = method.empty() ? "GET" : method;
    // Method names are compared exactly, so "get" in lower case is sent as a form body.
    if (http.method == "GET" || http.method == "DELETE") {
        http.url = withQuery(address, parameters);
    } else {
        http.url = address;
        http.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
        http.body = encodeForm(parameters);
    }
    return Request::start(std::move(http), std::move(delegate));
}

std::shared_ptr<Dialog> Session::dialog(const std::string& action, Parameters parameters,
                                        std::weak_ptr<DialogDelegate> delegate) {
    // These overwrite any caller values under the same keys.
    parameters["app_id"] = appId_;
    parameters["redirect_uri"] = addresses_.redirect;
    parameters["display"] = "touch";
    // Only a token that has not expired goes into the page address.
    if (isSessionValid()) parameters["access_token"] = accessToken_;
    if (frictionless_ && action == "apprequests") parameters["frictionless"] = "1";
    auto shown = std::make_shared<Dialog>(withQuery(addresses_.dialog + action, parameters), addresses_,
                                          std::move(delegate));
    // Held as the last dialog so it stays alive while it shows. A later dialog replaces this
    // reference.
    dialog_ = shown;
    shown->show();
    return shown;
}

}  // namespace platform::social
