#pragma once

#include "platform/social/Session.h"

#include <memory>
#include <string>
#include <vector>

// Hears the social-network session's events through FBDelegate (one per web view's command).
class FBSessionListener {
public:
    virtual ~FBSessionListener() = default;
    virtual void fbDidLogin(const std::string& accessToken) = 0;
    virtual void fbDidNotLogin(bool cancelled) = 0;
    virtual void fbDidExtendToken(const std::string& accessToken, platform::social::Date expiresAt) = 0;
    virtual void fbDidLogout() = 0;
    virtual void fbSessionInvalidated() = 0;
    // False once the listener's page has gone: it is then dropped.
    virtual bool hasPage() const = 0;
};

// The one social-network session of the process, made from the bundle's "FBAppId". It keeps
// the access token and its expiry in the keychain ("FBAccessTokenKey", "FBExpirationDateKey",
// the expiry as seconds since 1970) and tells every listener what becomes of the session.
// Main thread only, but for sharedInstance.
class FBDelegate : public platform::social::SessionDelegate {
public:
    static constexpr const char* kAccessTokenKey = "FBAccessTokenKey";
    static constexpr const char* kExpirationDateKey = "FBExpirationDateKey";

    // Made on the first call that finds "FBAppId" in the bundle's information, with the stored
    // token; nullptr while there is none.
    static std::shared_ptr<FBDelegate> sharedInstance();
    static bool sharedInstanceIsNotNil();
    // Held weakly: a listener that goes away is dropped, never called.
    static void addSessionListener(const std::shared_ptr<FBSessionListener>& listener);
    // The container came back to the front with the address the network opened it with, or "".
    static void resume(const std::string& keptReturnAddress);
    // Forgets the session and the listeners, as a new process starts (tests).
    static void resetForTests();

    explicit FBDelegate(std::string appId);

    void login(const std::vector<std::string>& permissions);
    void logout();

    void fbDidLogin() override;
    void fbDidNotLogin(bool cancelled) override;
    void fbDidExtendToken(const std::string& accessToken, platform::social::Date expiresAt) override;
    void fbDidLogout() override;
    void fbSessionInvalidated() override;

    std::shared_ptr<platform::social::Session> fb;
    const std::string fbAppId;

private:
    void storeToken() const;
    void removeStoredToken() const;
    void forward(const std::function<void(FBSessionListener&)>& tell) const;
};
