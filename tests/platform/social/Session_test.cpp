/*
 * Tests a social-network session against a loopback HTTP server and a headless web engine. It
 * covers sign-in through a page in a window, sign-in through opened app addresses, graph and REST
 * requests, token extension, logout and dialogs. The fixture points every session address at the
 * loopback server and installs a launcher that records the URLs it opens. One Recorder acts as
 * session, request and dialog delegate, so each test compares the ordered list of callback lines.
 * Requests answer from a worker, so tests wait for the next line with answer().
 */
#include "platform/social/Session.h"

#include "platform/io/Url.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/Window.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RefusedAddress.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace platform;
using namespace platform::social;
using std::chrono::system_clock;

namespace {

// Writes down every callback, in order, as one line each.
class Recorder : public SessionDelegate, public RequestDelegate, public DialogDelegate {
public:
    void fbDidLogin() override { heard.push_back("login"); }
    // Keeps a user cancel ("cancelled") apart from a failure ("failed"), because the sign-in tests
    // expect different lines for the two.
    void fbDidNotLogin(bool cancelled) override { heard.push_back(cancelled ? "cancelled" : "failed"); }
    void fbDidExtendToken(const std::string& token, Date) override { heard.push_back("extended " + token); }
    void fbDidLogout() override { heard.push_back("logout"); }
    void fbSessionInvalidated() override { heard.push_back("invalidated"); }

    void requestDidFail(Request&, const std::string& error) override { heard.push_back("fail " + error); }
    void requestDidLoad(Request&, const std::string& raw) override { heard.push_back("load " + raw); }

    void dialogDidComplete(Dialog&) override { heard.push_back("complete"); }
    void dialogCompleteWithUrl(Dialog&, const std::string& url) override { heard.push_back("complete " + url); }
    void dialogDidNotCompleteWithUrl(Dialog&, const std::string& url) override {
        heard.push_back("not complete " + url);
    }
    void dialogDidNotComplete(Dialog&) override { heard.push_back("not complete"); }
    void dialogDidFail(Dialog&, const std::string& error) override { heard.push_back("dialog failed " + error); }
    // The returned openLinks decides whether the session passes the link on to the launcher, so a
    // test can refuse links by clearing it.
    bool dialogShouldOpenURLInExternalBrowser(Dialog&, const std::string& url) override {
        heard.push_back("link " + url);
        return openLinks;
    }

    // Tests clear this between cases, and answer() watches its size to detect a new callback.
    std::vector<std::string> heard;
    bool openLinks = true;
};

// A session whose addresses are all on the loopback server, in a headless window.
class SessionTest : public ::testing::Test {
protected:
    SessionTest() {
        window->show();
        ui::Launcher::replaceForTesting({.canOpen = [](const std::string&) { return true; },
                                         .open = [this](const std::string& url) {
                                             opened.push_back(url);
                                             return true;
                                         }});
    }
    // Restores the default launcher in the destructor body, before `opened`, which the installed
    // lambda writes to, is destroyed.
    ~SessionTest() override { ui::Launcher::replaceForTesting({}); }

    void TearDown() override { documents.finishWork(); }

    // The graph, REST and dialog bases end in '/', and the tests expect both "gone" and "/me/feed"
    // to land under "/graph/". The redirect address is the one the sign-in and dialog tests
    // navigate to as their ending.
    static Addresses loopbackAddresses(const testkit::LoopbackServer& server) {
        Addresses addresses;
        addresses.authorize = server.url("/oauth");
        addresses.graph = server.url("/graph/");
        addresses.rest = server.url("/method/");
        addresses.dialog = server.url("/dialog/");
        addresses.extend = server.url("/extend");
        addresses.redirect = server.url("/success");
        return addresses;
    }

    // Dereferences without checks, so it is only usable while a sign-in screen is open, that is,
    // after authorize and before the sign-in ends.
    HeadlessWebEngine& signInPage() { return *session->signInScreen()->webView()->headless(); }

    // Finishes sign-in by simulating the redirect with the token fields in the fragment. By
    // default this gives token "T0k", valid for an hour. The "login" line is then cleared so later
    // expectations see only their own callbacks.
    void signIn(const std::string& fields = "access_token=T0k&expires_in=3600") {
        session->authorize({"email"});
        signInPage().simulateNavigation(server.url("/success") + "#" + fields, NavigationType::Other);
        recorder.heard.clear();
    }

    // Waits for the next callback of a request on its worker.
    std::string answer() {
        // The size is taken before waiting, so an older line already in the list does not count as
        // the answer.
        const std::size_t before = recorder.heard.size();
        // Pumps the run loop until a new line arrives, with a limit of 30. On timeout the EXPECT
        // fails, but the last older line, if any, is still returned.
        EXPECT_TRUE(RunLoop::pumpUntilRealTime([&] { return recorder.heard.size() > before; }, 30));
        return recorder.heard.empty() ? "" : recorder.heard.back();
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer server;
    std::unique_ptr<ui::Window> window = std::make_unique<ui::Window>("tolbin", 320, 480);
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    Recorder& recorder = *recorder_;
    // Declared after server and recorder because members start in declaration order and this
    // initializer reads both. The session keeps the recorder by reference, while requests and
    // dialogs take the shared recorder_.
    std::shared_ptr<Session> session = std::make_shared<Session>("42", recorder, loopbackAddresses(server));
    std::vector<std::string> opened;
};

// The authorize page must carry the session id "42" as client_id, the permissions joined by
// commas, and the success address as redirect_uri.
TEST_F(SessionTest, SignInAsksForThePermissionsAndTakesTheTokenFromTheRedirect) {
    session->authorize({"publish_stream", "offline_access"});
    ASSERT_TRUE(session->signInScreen());
    const auto asked = Url::parse(signInPage().loadedURLs().at(0));
    ASSERT_TRUE(asked);
    const Parameters query = parseForm(asked->query.value_or(""));
    EXPECT_EQ(asked->path, "/oauth");
    EXPECT_EQ(query.at("client_id"), "42");
    EXPECT_EQ(query.at("scope"), "publish_stream,offline_access");
    EXPECT_EQ(query.at("redirect_uri"), server.url("/success"));
    // Pages of the network's own sign-in go ahead.
    EXPECT_TRUE(signInPage().simulateNavigation(server.url("/oauth/next")));

    const auto before = system_clock::now();
    // Returning false means the engine does not load the redirect, because the session takes the
    // token from the fragment. "A%2Fb" is percent-decoded to "A/b", and expires_in 7200 puts the
    // expiry 7200 seconds after the sign-in, checked between the times taken before and after.
    EXPECT_FALSE(signInPage().simulateNavigation(server.url("/success") + "#access_token=A%2Fb&expires_in=7200",
                                                 NavigationType::Other));
    EXPECT_EQ(recorder.heard, std::vector<std::string>{"login"});
    EXPECT_EQ(session->accessToken(), "A/b");
    EXPECT_TRUE(session->isSessionValid());
    EXPECT_GE(session->expirationDate(), before + std::chrono::seconds(7200));
    EXPECT_LE(session->expirationDate(), system_clock::now() + std::chrono::seconds(7200));
    EXPECT_FALSE(session->signInScreen());
}

// Each case starts a fresh sign-in with no permissions and ends it one way. An error on the
// redirect and the cancel button both count as cancels, and a load failure counts as a failure.
// Every ending leaves the session invalid and closes the screen.
TEST_F(SessionTest, SignInEndingsOtherThanATokenAreFailures) {
    struct Case {
        const char* name;
        std::function<void()> end;
        const char* heard;
    };
    const std::vector<Case> cases{
        {"an error on the redirect",
         [this] {
             signInPage().simulateNavigation(server.url("/success") + "?error=access_denied",
                                               NavigationType::FormSubmitted);
         },
         "cancelled"},
        {"the cancel button", [this] { session->signInScreen()->cancelButton()->tap(); }, "cancelled"},
        {"a page that fails to load", [this] { signInPage().simulateLoadFailed("no route"); }, "failed"},
    };
    for (const auto& c : cases) {
        recorder.heard.clear();
        session->authorize({});
        c.end();
        EXPECT_EQ(recorder.heard, std::vector<std::string>{c.heard}) << c.name;
        EXPECT_FALSE(session->isSessionValid()) << c.name;
        EXPECT_FALSE(session->signInScreen()) << c.name;
    }
}

// With the window gone, sign-in reports "failed" at once and the dialog reports its reason, in
// that order, and no screen is opened.
TEST_F(SessionTest, WithoutAWindowSignInAndDialogsFailAtOnce) {
    window.reset();
    session->authorize({});
    session->dialog("feed", {}, recorder_);
    EXPECT_EQ(recorder.heard,
              (std::vector<std::string>{"failed", "dialog failed There is no window to show the dialog in"}));
    EXPECT_FALSE(session->signInScreen());
}

// Only the scheme made of "fb" and the session id "42" is taken, and only when it carries a token
// or an error. A target_url alone, another id or a web address returns false and calls nothing.
TEST_F(SessionTest, OpenedAddressesOfThisApplicationSignIn) {
    struct Case {
        std::string url;
        bool taken;
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases{
        {"fb42://authorize#access_token=X&expires_in=0", true, {"login"}},
        {"fb42://authorize?error=denied", true, {"cancelled"}},
        {"fb42://authorize?target_url=https%3A%2F%2Fexample.com", false, {}},
        {"fb7://authorize#access_token=X", false, {}},
        {"https://example.com/#access_token=X", false, {}},
    };
    for (const auto& c : cases) {
        recorder.heard.clear();
        EXPECT_EQ(session->handleOpenURL(c.url), c.taken) << c.url;
        EXPECT_EQ(recorder.heard, c.heard) << c.url;
    }
    // expires_in=0 is a token without an end.
    EXPECT_EQ(session->expirationDate(), Date::max());
}

// The graph POST sends its parameters form-encoded in the body along with access_token, and "hi &
// bye" must survive the encoding. The REST GET adds format=json and the token next to its own
// parameters, and its method name is appended under "/method/".
TEST_F(SessionTest, GraphAndRestRequestsCarryTheTokenAndTheirParameters) {
    server.reply("/graph/me/feed", testkit::CannedReply(200, R"({"id":"1"})"));
    server.reply("/method/users.getInfo", testkit::CannedReply(200, "[1]"));
    signIn();

    session->requestWithGraphPath("/me/feed", {{"message", "hi & bye"}}, "POST", recorder_);
    EXPECT_EQ(answer(), R"(load {"id":"1"})");
    session->requestWithMethodName("users.getInfo", {{"uids", "5"}}, "GET", recorder_);
    EXPECT_EQ(answer(), "load [1]");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(parseForm(requests[0].body), (Parameters{{"access_token", "T0k"}, {"message", "hi & bye"}}));
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/method/users.getInfo");
    EXPECT_EQ(requests[1].param("format"), "json");
    EXPECT_EQ(requests[1].param("access_token"), "T0k");
    EXPECT_EQ(requests[1].param("uids"), "5");
}

// A non-200 status is reported with its code. The second session points graph at a refused address
// and has no token, and only a non-empty reason after "fail " is required, since the connection
// error text is not pinned.
TEST_F(SessionTest, FailedRequestsSayWhy) {
    server.reply("/graph/gone", testkit::CannedReply(404, "{}"));
    session->requestWithGraphPath("gone", {}, "GET", recorder_);
    EXPECT_EQ(answer(), "fail The server answered with status 404");

    const testkit::RefusedAddress refused;
    Addresses closed = loopbackAddresses(server);
    closed.graph = refused.url();
    const auto offline = std::make_shared<Session>("42", recorder, closed);
    offline->requestWithGraphPath("me", {}, "GET", recorder_);
    const std::string heard = answer();
    EXPECT_TRUE(heard.starts_with("fail ") && heard.size() > 5) << heard;
}

// As with --debug: the failure is logged with the parameter names, never the token's value.
TEST_F(SessionTest, AFailedRequestLogsNoTokenValue) {
    // The reply is set with droppingAfter, so this request ends in a failure whose details reach
    // the log.
    server.reply("/graph/me", testkit::CannedReply(200, R"({"id":"1"})").droppingAfter(2));
    signIn("access_token=S3cretT0ken&expires_in=3600");
    testkit::LogCapture log;

    session->requestWithGraphPath("me", {{"fields", "name"}}, "GET", recorder_);
    EXPECT_TRUE(answer().starts_with("fail "));

    // The parameter name must show up in the logged failure, while the value from signIn must not.
    EXPECT_TRUE(log.contains("access_token=")) << "the failure is logged";
    EXPECT_FALSE(log.contains("S3cretT0ken"));
}

// The only shared pointer to the delegate is released while the request may still be pending.
// finishWork returning true shows that the work still ends with no one to tell.
TEST_F(SessionTest, ARequestWhoseDelegateWentIsDropped) {
    server.reply("/graph/me", testkit::CannedReply(200, "{}"));
    auto gone = std::make_shared<Recorder>();
    session->requestWithGraphPath("me", {}, "GET", gone);
    gone.reset();
    EXPECT_TRUE(documents.finishWork());
}

// The extend endpoint echoes the token it was sent, prefixed with "new-". Two days of validity
// (172800 s) sends no request, while one hour (3600 s) is within a day and triggers one. The new
// expiry is built from expires_at as seconds.
TEST_F(SessionTest, TheTokenIsExtendedOnlyWhenItExpiresWithinADay) {
    server.handle("/extend", [](const testkit::ReceivedRequest& request, testkit::CannedReply& reply) {
        reply.body = R"({"access_token":"new-)" + request.param("access_token") + R"(","expires_at":4102444800})";
    });
    signIn("access_token=old&expires_in=172800");
    session->extendAccessTokenIfNeeded();
    EXPECT_TRUE(documents.finishWork());
    EXPECT_TRUE(server.requests().empty());

    signIn("access_token=old&expires_in=3600");
    session->extendAccessTokenIfNeeded();
    EXPECT_EQ(answer(), "extended new-old");
    EXPECT_EQ(session->accessToken(), "new-old");
    EXPECT_EQ(session->expirationDate(), Date(std::chrono::seconds(4102444800)));
    EXPECT_EQ(server.requests().at(0).param("format"), "json");
}

// An error_code body counts as a refusal, not as a new token. The session is invalidated and its
// token emptied.
TEST_F(SessionTest, ARefusedExtensionInvalidatesTheSession) {
    server.reply("/extend", testkit::CannedReply(200, R"({"error_code":190,"error_msg":"expired"})"));
    signIn("access_token=old&expires_in=60");
    session->extendAccessTokenIfNeeded();
    EXPECT_EQ(answer(), "invalidated");
    EXPECT_FALSE(session->isSessionValid());
    EXPECT_EQ(session->accessToken(), "");
}

TEST_F(SessionTest, LogoutForgetsTheToken) {
    signIn();
    session->logout();
    EXPECT_EQ(recorder.heard, std::vector<std::string>{"logout"});
    EXPECT_FALSE(session->isSessionValid());
}

class DialogTest : public SessionTest {
protected:
    // Dereferences the open dialog's screen and view without checks, so it is valid only while a
    // dialog is showing.
    HeadlessWebEngine& dialogPage() { return *session->currentDialog()->screen()->webView()->headless(); }
};

// Whole parameter sets are compared, so no extra field may appear. frictionless=1 is present
// because enableFrictionlessRequests was called first, and app_id and the token come from the
// session.
TEST_F(DialogTest, TheDialogPageCarriesTheActionAndParameters) {
    signIn();
    session->enableFrictionlessRequests();
    session->dialog("apprequests", {{"message", "join me"}}, recorder_);
    const auto asked = Url::parse(dialogPage().loadedURLs().at(0));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->path, "/dialog/apprequests");
    EXPECT_EQ(parseForm(asked->query.value_or("")), (Parameters{{"access_token", "T0k"},
                                                                 {"app_id", "42"},
                                                                 {"display", "touch"},
                                                                 {"frictionless", "1"},
                                                                 {"message", "join me"},
                                                                 {"redirect_uri", server.url("/success")}}));
}

// Each case opens a new "feed" dialog. A redirect with a query completes with its full URL, a bare
// redirect completes plainly, and cancelled or error_code in the query ends as not complete with
// the URL. The cancel button ends as not complete and a load failure as failed. Every ending
// closes the dialog's screen.
TEST_F(DialogTest, HowTheDialogEndsFollowsWhereItsPageGoes) {
    struct Case {
        std::string name;
        std::function<void()> act;
        std::string heard;
    };
    const std::string success = server.url("/success");
    const std::vector<Case> cases{
        {"redirect with a query",
         [&] { dialogPage().simulateNavigation(success + "?request=1&to%5B0%5D=2"); },
         "complete " + success + "?request=1&to%5B0%5D=2"},
        {"redirect without a query", [&] { dialogPage().simulateNavigation(success); }, "complete"},
        {"redirect marked cancelled",
         [&] { dialogPage().simulateNavigation(success + "?cancelled=1"); },
         "not complete " + success + "?cancelled=1"},
        {"redirect with an error",
         [&] { dialogPage().simulateNavigation(success + "?error_code=4201"); },
         "not complete " + success + "?error_code=4201"},
        {"cancel button", [this] { session->currentDialog()->screen()->cancelButton()->tap(); },
         "not complete"},
        {"load failure", [this] { dialogPage().simulateLoadFailed("offline"); }, "dialog failed offline"},
    };
    for (const auto& c : cases) {
        recorder.heard.clear();
        const auto dialog = session->dialog("feed", {}, recorder_);
        c.act();
        EXPECT_EQ(recorder.heard, std::vector<std::string>{c.heard}) << c.name;
        EXPECT_FALSE(dialog->screen()) << c.name;
    }
}

// Only pages under the dialog address load inside it. Any other address is refused and offered to
// the delegate.
TEST_F(DialogTest, LinksToOtherHostsAreTouchedLinksForTheBrowser) {
    session->dialog("feed", {}, recorder_);
    // The dialog's own pages stay inside it.
    EXPECT_TRUE(dialogPage().simulateNavigation(server.url("/dialog/feed/next")));
    EXPECT_FALSE(dialogPage().simulateNavigation("https://example.com/story"));
    EXPECT_FALSE(dialogPage().simulateNavigation("file:///etc/passwd"));
    recorder.openLinks = false;
    EXPECT_FALSE(dialogPage().simulateNavigation("https://example.com/kept"));

    EXPECT_EQ(recorder.heard, (std::vector<std::string>{"link https://example.com/story", "link file:///etc/passwd",
                                                        "link https://example.com/kept"}));
    // Only web addresses reach the browser, and only when the delegate lets them.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/story"});
    EXPECT_TRUE(session->currentDialog()->screen());
}

}  // namespace
