#pragma once

#include "platform/social/Addresses.h"
#include "platform/social/Dialog.h"
#include "platform/social/FormFields.h"
#include "platform/social/Request.h"
#include "platform/social/WebScreen.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace platform::social {

using Date = std::chrono::system_clock::time_point;

// Hears what becomes of the session, on the main thread.
class SessionDelegate {
public:
    virtual ~SessionDelegate() = default;
    virtual void fbDidLogin() = 0;
    virtual void fbDidNotLogin(bool cancelled) = 0;
    virtual void fbDidExtendToken(const std::string& accessToken, Date expiresAt) = 0;
    virtual void fbDidLogout() = 0;
    virtual void fbSessionInvalidated() = 0;
};

// Our own client of the social network, which has none for Linux: an application's session
// with its access token, the sign-in page, Graph and REST requests and dialogs.
//
// Sign-in shows the authorize page ("client_id", "redirect_uri", "type=user_agent",
// "display=touch", "scope" with the permissions) modally. The page ends on the redirect
// address: "access_token" and "expires_in" (seconds; 0 or none: no expiry) in its fragment or
// query sign the user in; anything else there (an "error") counts as cancelled, as does the
// "Cancel" button; a page that fails to load is a failed sign-in. An address opened from
// outside with the scheme "fb<app id>" carries the same fields.
//
// Requests carry the access token as "access_token": Graph at the Graph address followed by
// the path, REST at the REST address followed by the method name, with "format=json". GET and
// DELETE send the parameters in the query, other methods as a form body.
//
// Token extension asks the extension address ("access_token", "format=json") once the token
// expires within a day; a JSON reply with "access_token" and "expires_at" (seconds since 1970)
// or "expires_in" extends it, one with "error_code" or "error" invalidates the session.
class Session : public RequestDelegate, public std::enable_shared_from_this<Session> {
public:
    Session(std::string appId, SessionDelegate& delegate, Addresses addresses = Addresses::fromBundle());

    const std::string& appId() const { return appId_; }
    const Addresses& addresses() const { return addresses_; }
    const std::string& accessToken() const { return accessToken_; }
    void setAccessToken(std::string token) { accessToken_ = std::move(token); }
    Date expirationDate() const { return expirationDate_; }
    void setExpirationDate(Date date) { expirationDate_ = date; }

    void authorize(const std::vector<std::string>& permissions);
    void logout();
    bool isSessionValid() const;
    bool shouldExtendAccessToken() const;
    void extendAccessTokenIfNeeded();
    // True when the address was a sign-in answer for this application, which is then taken.
    bool handleOpenURL(const std::string& url);
    void enableFrictionlessRequests() { frictionless_ = true; }
    bool isFrictionlessRequestsEnabled() const { return frictionless_; }

    std::shared_ptr<Request> requestWithGraphPath(const std::string& path, Parameters parameters,
                                                  const std::string& method, std::weak_ptr<RequestDelegate> delegate);
    std::shared_ptr<Request> requestWithMethodName(const std::string& name, Parameters parameters,
                                                   const std::string& method, std::weak_ptr<RequestDelegate> delegate);
    // Shows the dialog "action" with the parameters.
    std::shared_ptr<Dialog> dialog(const std::string& action, Parameters parameters,
                                   std::weak_ptr<DialogDelegate> delegate);

    // The sign-in page while it shows, and the dialog shown last (kept here, as nobody else keeps it).
    std::shared_ptr<WebScreen> signInScreen() const { return signIn_; }
    std::shared_ptr<Dialog> currentDialog() const { return dialog_; }

    void requestDidFail(Request& request, const std::string& error) override;
    void requestDidLoad(Request& request, const std::string& raw) override;

private:
    bool decideSignIn(const std::string& url);
    void takeSignInFields(const Parameters& fields);
    void endSignIn();
    std::shared_ptr<Request> send(const std::string& address, Parameters parameters, const std::string& method,
                                  std::weak_ptr<RequestDelegate> delegate);

    std::string appId_;
    SessionDelegate& delegate_;
    Addresses addresses_;
    std::string accessToken_;
    Date expirationDate_{};
    bool frictionless_ = false;
    bool extending_ = false;
    std::shared_ptr<WebScreen> signIn_;
    std::shared_ptr<Dialog> dialog_;
};

}  // namespace platform::social
