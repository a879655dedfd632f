#pragma once

#include "core/bridge/VantoroCommand.h"
#include "platform/social/Session.h"
#include "services/social/FBDelegate.h"

#include <memory>
#include <optional>
#include <string>

// The page's way to the social network: sign-in and sign-out, Graph and REST requests, and
// the "apprequests" and "feed" dialogs. Results reach the page as "vantoro.facebook.*" events.
// A request or dialog asked for without a valid session signs the user in first (with the
// publish permissions) and then runs.
class VantoroFacebook : public VantoroCommand,
                        public FBSessionListener,
                        public platform::social::RequestDelegate,
                        public platform::social::DialogDelegate,
                        public std::enable_shared_from_this<VantoroFacebook> {
public:
    // Which operation waits for a sign-in.
    enum Operation { None = 0, AppRequestDialog = 1, NewsFeedDialog = 2, GraphRequest = 3, RestRequest = 4 };
    static constexpr const char* kPublishPermissions = "publish_stream,publish_actions,offline_access";

    void initWithWebView(const std::shared_ptr<VantoroWebView>& webView) override;

    // Argument 0: the permissions, comma-separated.
    void login(const Arguments& arguments, const Options& options);
    void logout(const Arguments& arguments, const Options& options);
    // Arguments: the Graph path (REST method name), the HTTP method, the parameters as JSON text.
    void requestWithGraphAPI(const Arguments& arguments, const Options& options);
    void requestWithRestAPI(const Arguments& arguments, const Options& options);
    // Argument 0: the parameters as JSON text; only those with text values are passed on.
    void showAppRequestDialog(const Arguments& arguments, const Options& options);
    void showNewsFeedDialog(const Arguments& arguments, const Options& options);
    void enableFrictionlessRequests(const Arguments& arguments, const Options& options);
    // Argument 0: whether the page opens links touched in dialogs itself.
    void setWillHandleUserTouchingLink(const Arguments& arguments, const Options& options);

    // After a sign-in attempt: runs or fails the operation that waited for it.
    void processAutoLogin(bool signedIn);
    // The script setting e.request and e.to from a dialog's result query; "" without "request".
    static std::string getExtrasFromUrl(const std::string& query);

    void fbDidLogin(const std::string& accessToken) override;
    void fbDidNotLogin(bool cancelled) override;
    void fbDidExtendToken(const std::string& accessToken, platform::social::Date expiresAt) override;
    void fbDidLogout() override;
    void fbSessionInvalidated() override;
    bool hasPage() const override { return webView() != nullptr; }

    void requestDidFail(platform::social::Request& request, const std::string& error) override;
    void requestDidLoad(platform::social::Request& request, const std::string& raw) override;

    void dialogDidComplete(platform::social::Dialog& dialog) override;
    void dialogCompleteWithUrl(platform::social::Dialog& dialog, const std::string& url) override;
    void dialogDidNotCompleteWithUrl(platform::social::Dialog& dialog, const std::string& url) override;
    void dialogDidNotComplete(platform::social::Dialog& dialog) override;
    void dialogDidFail(platform::social::Dialog& dialog, const std::string& error) override;
    bool dialogShouldOpenURLInExternalBrowser(platform::social::Dialog& dialog, const std::string& url) override;

    bool busy = false;
    bool willHandleUserTouchingLink = false;
    std::optional<Arguments> pendingCommand;
    int command = None;

private:
    // Fires "vantoro.facebook.busy" and answers false while busy; else becomes busy.
    bool takeTurn();
    // The session when it is valid; otherwise the operation waits for a sign-in and nullptr.
    std::shared_ptr<FBDelegate> validSession(Operation operation, const Arguments& arguments);
    void request(Operation operation, const Arguments& arguments);
    void showDialog(Operation operation, const char* action, const Arguments& arguments);
    void dialogEnded(bool completed, const std::string& url);
    void inject(const std::string& script) const;
};
