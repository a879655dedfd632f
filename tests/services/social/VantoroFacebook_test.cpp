/*
 * Exercises the VantoroFacebook command end to end on a headless page, with an Info.json whose
 * endpoints all point at a loopback server. The sign-in and dialog screens of the shared
 * FBDelegate session are driven by simulating navigations in their headless web engines. Each test
 * calls an operation and pumps scripts so the command's events reach the page. It then checks
 * event names and fields, the requests the server received, and what ended up in the keychain or
 * user defaults. The launcher is replaced so links handed to the browser are recorded instead of
 * opened.
 */
#include "services/social/VantoroFacebook.h"

#include "core/app/SocialNetworkResume.h"
#include "platform/io/Bundle.h"
#include "platform/io/Keychain.h"
#include "platform/io/Url.h"
#include "platform/io/UserDefaults.h"
#include "platform/social/FormFields.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/Window.h"
#include "services/ServiceCommands.h"
#include "services/ServicePage.h"
#include "testkit/LoopbackServer.h"

#include <gtest/gtest.h>

using nlohmann::json;
using platform::Keychain;
using platform::NavigationType;

namespace {

constexpr const char* kAppId = "4711";

// The command on a headless page, the network played by a loopback server, in a headless window
// that shows the sign-in and dialog pages.
class VantoroFacebookTest : public ServicePage<VantoroFacebook> {
protected:
    // Writes a bundle with an app id before the window shows. The replaced launcher claims it can
    // open any address and records each opened one in `opened`, reporting success, so no real
    // browser starts.
    VantoroFacebookTest() {
        writeBundle(true);
        window->show();
        platform::ui::Launcher::replaceForTesting({.canOpen = [](const std::string&) { return true; },
                                                   .open = [this](const std::string& url) {
                                                       opened.push_back(url);
                                                       return true;
                                                   }});
    }

    void TearDown() override {
        // Restored first so the lambda that captured this fixture is not left installed once the
        // fixture is destroyed.
        platform::ui::Launcher::replaceForTesting({});
        // Drops the shared FBDelegate so state from this test's session does not carry into the
        // next.
        FBDelegate::resetForTests();
        ServicePage::TearDown();
    }

    void writeBundle(bool withAppId) {
        // Every endpoint points at the loopback server, so Graph, REST, dialog and extend calls
        // land on paths the tests answer with server.reply. The redirect URL /success is where
        // answerSignIn and the dialog tests navigate to.
        json info = {{"FBAuthorizeURL", server.url("/oauth")}, {"FBGraphURL", server.url("/graph/")},
                     {"FBRestURL", server.url("/method/")},    {"FBDialogURL", server.url("/dialog/")},
                     {"FBExtendURL", server.url("/extend")},   {"FBRedirectURL", server.url("/success")}};
        // Left out only by the no-app-id test, which expects sign-in to fail.
        if (withAppId) info["FBAppId"] = kAppId;
        const auto folder = documents.root() / "bundle";
        std::filesystem::create_directories(folder);
        // An ASSERT in this void helper returns from the helper only; the caller keeps running.
        ASSERT_TRUE(platform::Files::writeAtomic(folder / "Info.json", info.dump()));
        // Called again after a rewrite, as the no-app-id test does, so the bundle is read from the
        // folder holding the new Info.json.
        platform::Bundle::setMainResources(folder);
    }

    // Runs one command operation with the given string arguments and empty options. runScripts
    // afterwards lets events fired during the call reach the page before the test inspects them.
    // Answers produced by request workers may come later, which is what waitForEvent is for.
    void call(void (VantoroFacebook::*operation)(const Arguments&, const Options&),
              const std::vector<std::string>& arguments = {}) {
        (command.get()->*operation)(Arguments(arguments), {});
        runScripts();
    }

    // The session of whichever delegate sharedInstance() holds at the time, so after resetForTests
    // it reflects a new delegate.
    std::shared_ptr<platform::social::Session> session() { return FBDelegate::sharedInstance()->fb; }
    // Precondition: the session is showing its sign-in screen, as right after a login or a request
    // that needs one.
    platform::HeadlessWebEngine& signInPage() { return *session()->signInScreen()->webView()->headless(); }
    // Precondition: a dialog is open; each dialog call opens a new one, so loadedURLs().at(0) is
    // that dialog's first load.
    platform::HeadlessWebEngine& dialogPage() { return *session()->currentDialog()->screen()->webView()->headless(); }

    // Fakes the provider redirecting to /success with the fields in the fragment. The default
    // token T%27k is percent-encoded; the tests expect it decoded as T'k in the login event, the
    // keychain and the access_token sent to the server.
    void answerSignIn(const std::string& fields = "access_token=T%27k&expires_in=3600") {
        signInPage().simulateNavigation(server.url("/success") + "#" + fields, NavigationType::Other);
        runScripts();
    }

    void signIn() {
        // Asks for the email permission; answerSignIn then completes it, leaving one login event
        // on the page.
        call(&VantoroFacebook::login, {"email"});
        answerSignIn();
    }

    // Names of the events the page got, in order.
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& event : page.events()) names.push_back(event.name);
        return names;
    }

    // Null json when the page got no events, so comparisons fail instead of reading past an empty
    // list.
    json lastEvent() const { return page.events().empty() ? json() : page.events().back().fields; }

    // Waits for the occurrence-th event of that name (a request's answer comes from its worker).
    json waitForEvent(const std::string& name, std::size_t occurrence = 1) {
        // Stays null if the event never arrives, which the callers' comparisons then fail on.
        json found;
        const auto arrived = [&] {
            runScripts();
            // Recounts from the first event on every pump. With occurrence 2 and three matching
            // events, the second one's fields are kept, because ++seen == occurrence holds only
            // once.
            std::size_t seen = 0;
            for (const auto& event : page.events()) {
                if (event.name == name && ++seen == occurrence) found = event.fields;
            }
            return seen >= occurrence;
        };
        // Pumps in real time because the answer comes from a worker, giving up after the limit of
        // 30; the message names the event that never came.
        EXPECT_TRUE(platform::RunLoop::pumpUntilRealTime(arrived, 30)) << "no " << name;
        return found;
    }

    // The text stored under that key in the default keychain service, or nullopt once removed.
    std::optional<std::string> stored(const char* key) { return Keychain::find(Keychain::kDefaultService, key); }

    testkit::LoopbackServer server;
    std::unique_ptr<platform::ui::Window> window = std::make_unique<platform::ui::Window>("tolbin", 320, 480);
    // Addresses the launcher was asked to open, in order.
    std::vector<std::string> opened;
};

TEST(VantoroFacebookExtras, IdsBecomeNumbersOrEscapedTextsAndNeverScript) {
    struct Case {
        const char* query;
        json fields;
    };
    // Numeric ids become numbers, except 007, which keeps its leading zeros as text. Encoded
    // brackets and the upper-case TO key still count, while to[3] after the missing to[2] is
    // dropped. Without request the object stays empty. Texts with quotes or semicolons come back
    // verbatim as strings.
    const std::vector<Case> cases{
        {"?request=123&to[0]=5&to[1]=6", {{"request", 123}, {"to", {5, 6}}}},
        {"?request=123&to%5B0%5D=5&TO%5B1%5D=6&to[3]=8", {{"request", 123}, {"to", {5, 6}}}},
        {"?to[0]=5", json::object()},
        {"?request=9&to[0]=abc", {{"request", 9}, {"to", {"abc"}}}},
        {"?request=007", {{"request", "007"}, {"to", json::array()}}},
        {"?request=x');window.ran=1;//", {{"request", "x');window.ran=1;//"}, {"to", json::array()}}},
        {"?request=1;window.ran=2&to[0]=3%22%5D;window.ran=3;//",
         {{"request", "1;window.ran=2"}, {"to", {"3\"];window.ran=3;//"}}}},
    };
    for (const auto& c : cases) {
        // A fresh harness per case, so a `ran` global set in one case cannot carry into another.
        testkit::ScriptHarness page;
        const auto result =
            page.evaluate("var e = {};" + VantoroFacebook::getExtrasFromUrl(c.query) + "JSON.stringify(e)");
        ASSERT_FALSE(result.threw) << c.query << ": " << result.text;
        EXPECT_EQ(json::parse(result.text), c.fields) << c.query;
        // A `ran` global would mean part of the query ran as script, so it must stay null.
        EXPECT_TRUE(page.global("ran").is_null()) << c.query;
    }
}

TEST_F(VantoroFacebookTest, AGraphRequestWithoutASessionSignsInWithThePublishPermissionsAndThenRuns) {
    server.reply("/graph/me", testkit::CannedReply(200, R"({"name":"Ann"})"));
    // The arguments are path, method and a JSON object of parameters. With no session the command
    // first opens sign-in asking for the publish permissions, and keeps GraphRequest as the
    // command to run afterwards.
    call(&VantoroFacebook::requestWithGraphAPI, {"me", "get", R"({"fields":"name","limit":5})"});
    const auto asked = platform::Url::parse(signInPage().loadedURLs().at(0));
    ASSERT_TRUE(asked);
    EXPECT_EQ(platform::social::parseForm(asked->query.value_or("")).at("scope"),
              "publish_stream,publish_actions,offline_access");
    EXPECT_EQ(command->command, VantoroFacebook::GraphRequest);

    // Once signed in, the waiting request runs and the login event comes before the response.
    // There is exactly one GET with the decoded token and the JSON parameters as query fields,
    // limit 5 arriving as the text 5. Nothing stays busy or pending.
    answerSignIn();
    EXPECT_EQ(waitForEvent("vantoro.facebook.request.response"),
              (json{{"success", true}, {"raw", R"({"name":"Ann"})"}, {"data", {{"name", "Ann"}}}, {"error", ""}}));
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"vantoro.facebook.login", "vantoro.facebook.request.response"}));
    EXPECT_EQ(page.events().front().fields, (json{{"success", true}, {"token", "T'k"}, {"cancelled", false}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].param("access_token"), "T'k");
    EXPECT_EQ(requests[0].param("fields"), "name");
    EXPECT_EQ(requests[0].param("limit"), "5");
    EXPECT_FALSE(command->busy);
    EXPECT_FALSE(command->pendingCommand);
}

TEST_F(VantoroFacebookTest, AWaitingRequestOrDialogWhoseSignInFailsEndsInItsFailureEvent) {
    struct Case {
        void (VantoroFacebook::*operation)(const Arguments&, const Options&);
        std::vector<std::string> arguments;
        const char* event;
        json fields;
    };
    const json requestFailure = {{"success", false}, {"error", "login failed"}, {"data", json::object()}, {"raw", ""}};
    const std::vector<Case> cases{
        {&VantoroFacebook::requestWithGraphAPI, {"me", "get", ""}, "vantoro.facebook.request.response",
         requestFailure},
        {&VantoroFacebook::requestWithRestAPI, {"users.getInfo", "get", ""}, "vantoro.facebook.request.response",
         requestFailure},
        {&VantoroFacebook::showAppRequestDialog, {"{}"}, "vantoro.facebook.dialog.fail", requestFailure},
        {&VantoroFacebook::showNewsFeedDialog, {"{}"}, "vantoro.facebook.dialog.fail", requestFailure},
    };
    // The cases share one fixture, so each must leave busy false and the command None, or the next
    // call would be refused. The last two events are checked because events from earlier cases
    // remain on the page.
    for (const auto& c : cases) {
        call(c.operation, c.arguments);
        session()->signInScreen()->cancelButton()->tap();
        runScripts();
        const auto& events = page.events();
        ASSERT_GE(events.size(), 2u);
        // Cancelling the sign-in gives a cancelled login event first. The operation's own failure
        // event follows; dialogs use dialog.fail but with the same fields as requests.
        EXPECT_EQ(events[events.size() - 2].name, "vantoro.facebook.login");
        EXPECT_EQ(events[events.size() - 2].fields, (json{{"success", false}, {"token", ""}, {"cancelled", true}}));
        EXPECT_EQ(events.back().name, c.event);
        EXPECT_EQ(events.back().fields, c.fields);
        EXPECT_FALSE(command->busy);
        EXPECT_EQ(command->command, VantoroFacebook::None);
    }
    // No case reaches the server, since none obtained a token.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(VantoroFacebookTest, AWaitingRestRequestIsReplayedAsRest) {
    server.reply("/method/users.getInfo", testkit::CannedReply(200, "[]"));
    // The lowercase post argument is sent as POST. After sign-in the waiting REST call keeps its
    // method path under /method/, and its form body carries the token, format=json and the
    // caller's uids.
    call(&VantoroFacebook::requestWithRestAPI, {"users.getInfo", "post", R"({"uids":"5"})"});
    answerSignIn();
    waitForEvent("vantoro.facebook.request.response");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/method/users.getInfo");
    EXPECT_EQ(platform::social::parseForm(requests[0].body),
              (platform::social::Parameters{{"access_token", "T'k"}, {"format", "json"}, {"uids", "5"}}));
}

TEST_F(VantoroFacebookTest, ASecondCallBeforeTheCallbackIsBusy) {
    call(&VantoroFacebook::login, {""});
    // The sign-in opened by the login is still showing, so this request gets the busy event
    // instead of being queued, and pendingCommand stays empty.
    call(&VantoroFacebook::requestWithGraphAPI, {"me", "get", ""});
    EXPECT_EQ(eventNames(), std::vector<std::string>{"vantoro.facebook.busy"});
    EXPECT_EQ(lastEvent(), (json{{"success", false}, {"message", "busy"}}));
    EXPECT_FALSE(command->pendingCommand);

    // After the sign-in answers, logout is accepted and succeeds.
    answerSignIn();
    call(&VantoroFacebook::logout);
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"vantoro.facebook.busy", "vantoro.facebook.login",
                                                      "vantoro.facebook.logout"}));
    EXPECT_EQ(lastEvent(), (json{{"success", true}}));
}

TEST_F(VantoroFacebookTest, RepliesReachThePageUnchanged) {
    struct Case {
        std::string body;
        std::string raw;
        json data;
    };
    const std::vector<Case> cases{
        {"not json", "not json", json::object()},
        {"{\"say\":\"it's \\\"q\\\"\\r\\nnext\u2028\"}\r\n", "{\"say\":\"it's \\\"q\\\"\\r\\nnext\u2028\"}\r\n",
         {{"say", "it's \"q\"\r\nnext\u2028"}}},
        {"[1, \"\xff\"]", "[1, \"\xef\xbf\xbd\"]", {1, "\xef\xbf\xbd"}},
    };
    // Events accumulate across cases, so the n-th response is awaited with occurrence n; the
    // upper-case GET is accepted like get.
    signIn();
    std::size_t answered = 0;
    for (const auto& c : cases) {
        server.reply("/graph/me", testkit::CannedReply(200, c.body));
        call(&VantoroFacebook::requestWithGraphAPI, {"me", "GET", ""});
        const json fields = waitForEvent("vantoro.facebook.request.response", ++answered);
        EXPECT_EQ(fields["raw"], c.raw);
        EXPECT_EQ(fields["data"], c.data) << c.body;
        EXPECT_EQ(fields["success"], true);
    }
}

TEST_F(VantoroFacebookTest, AFailedRequestSaysWhy) {
    signIn();
    server.reply("/graph/me", testkit::CannedReply(500, "{}"));
    call(&VantoroFacebook::requestWithGraphAPI, {"me", "get", ""});
    // A 500 reply is reported as a failure with the status in error and empty raw and data, even
    // though the body was {}.
    EXPECT_EQ(waitForEvent("vantoro.facebook.request.response"),
              (json{{"success", false},
                    {"data", json::object()},
                    {"raw", ""},
                    {"error", "The server answered with status 500"}}));
    EXPECT_FALSE(command->busy);
}

TEST_F(VantoroFacebookTest, TheTokenIsKeptInTheKeychainUntilSignOut) {
    signIn();
    // Signing in stores both the token and an expiry in the keychain.
    EXPECT_EQ(stored(FBDelegate::kAccessTokenKey), "T'k");
    const auto expiry = stored(FBDelegate::kExpirationDateKey);
    ASSERT_TRUE(expiry);

    // A new process starts signed in.
    FBDelegate::resetForTests();
    // After the reset the session is expected to come back valid from the keychain alone.
    EXPECT_TRUE(session()->isSessionValid());
    EXPECT_EQ(session()->accessToken(), "T'k");

    call(&VantoroFacebook::logout);
    // Logout removes both keychain entries.
    EXPECT_FALSE(stored(FBDelegate::kAccessTokenKey));
    EXPECT_FALSE(stored(FBDelegate::kExpirationDateKey));
}

TEST_F(VantoroFacebookTest, AnInvalidatedSessionLeavesTheKeychain) {
    // The /extend reply carries error_code 190. Running resume with an empty address is expected
    // to post session.invalidate with empty fields, remove the keychain token and leave the
    // session invalid.
    server.reply("/extend", testkit::CannedReply(200, R"({"error_code":190})"));
    call(&VantoroFacebook::login, {""});
    answerSignIn("access_token=short&expires_in=60");
    ASSERT_TRUE(stored(FBDelegate::kAccessTokenKey));

    SocialNetworkResume::install(&FBDelegate::resume);
    SocialNetworkResume::run("");
    waitForEvent("vantoro.facebook.session.invalidate");
    EXPECT_EQ(lastEvent(), json::object());
    EXPECT_FALSE(stored(FBDelegate::kAccessTokenKey));
    EXPECT_FALSE(session()->isSessionValid());
}

TEST_F(VantoroFacebookTest, AnExtendedTokenIsStored) {
    // Here /extend answers with a new token. The wait pumps until the keychain holds it, since the
    // answer comes from a worker, and only the earlier login event may be on the page.
    server.reply("/extend", testkit::CannedReply(200, R"({"access_token":"long","expires_in":5184000})"));
    call(&VantoroFacebook::login, {""});
    answerSignIn("access_token=short&expires_in=60");
    SocialNetworkResume::install(&FBDelegate::resume);
    SocialNetworkResume::run("");
    ASSERT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return stored(FBDelegate::kAccessTokenKey) == "long"; }, 30));
    runScripts();
    // Extending is no news for the page.
    EXPECT_EQ(eventNames(), std::vector<std::string>{"vantoro.facebook.login"});
}

TEST_F(VantoroFacebookTest, ATokenInTheDefaultsMovesToTheKeychain) {
    // 48 hours ahead, so the planted session still counts as valid.
    const auto expiry = std::chrono::system_clock::now() + std::chrono::hours(48);
    auto& defaults = platform::UserDefaults::standard();
    ASSERT_TRUE(defaults.setString(FBDelegate::kAccessTokenKey, "old"));
    ASSERT_TRUE(defaults.setDate(FBDelegate::kExpirationDateKey, expiry));

    // Reading the session is expected to move token and expiry into the keychain and delete both
    // keys from the defaults.
    EXPECT_TRUE(session()->isSessionValid());
    EXPECT_EQ(session()->accessToken(), "old");
    EXPECT_EQ(stored(FBDelegate::kAccessTokenKey), "old");
    EXPECT_FALSE(defaults.hasKey(FBDelegate::kAccessTokenKey));
    EXPECT_FALSE(defaults.hasKey(FBDelegate::kExpirationDateKey));
}

TEST_F(VantoroFacebookTest, WithoutAnAppIdSignInFailsAndNothingStaysBusy) {
    // Without FBAppId the login fails without being cancelled. The expected list holds a second
    // failed login before the graph request's response, whose error is login failed. Busy stays
    // false and no shared delegate exists afterwards.
    writeBundle(false);
    call(&VantoroFacebook::login, {"email"});
    EXPECT_EQ(lastEvent(), (json{{"success", false}, {"token", ""}, {"cancelled", false}}));
    call(&VantoroFacebook::logout);
    call(&VantoroFacebook::requestWithGraphAPI, {"me", "get", ""});
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"vantoro.facebook.login", "vantoro.facebook.login",
                                                      "vantoro.facebook.request.response"}));
    EXPECT_EQ(lastEvent()["error"], "login failed");
    EXPECT_FALSE(command->busy);
    EXPECT_FALSE(FBDelegate::sharedInstanceIsNotNil());
}

TEST_F(VantoroFacebookTest, TheCommandOfAGoneWebViewHearsNothing) {
    // Two more commands are attached to other web views, the first of which is released before the
    // sign-in. The test page must still see a single login event, and logout answers after another
    // command is destroyed.
    auto otherView = VantoroWebView::create();
    auto other = std::make_shared<VantoroFacebook>();
    other->initWithWebView(otherView);
    auto gone = std::make_shared<VantoroFacebook>();
    gone->initWithWebView(VantoroWebView::create());
    otherView.reset();

    signIn();
    EXPECT_EQ(eventNames(), std::vector<std::string>{"vantoro.facebook.login"});
    other.reset();
    call(&VantoroFacebook::logout);
    EXPECT_EQ(lastEvent(), (json{{"success", true}}));
}

TEST_F(VantoroFacebookTest, TouchedLinksReachThePageAndTheBrowserUnlessThePageTakesThem) {
    signIn();
    call(&VantoroFacebook::showNewsFeedDialog, {"{}"});
    // A navigation inside the open news feed dialog reaches the page as link.click with the
    // address and, by default, also goes to the launcher.
    dialogPage().simulateNavigation("https://example.com/story?a=1");
    runScripts();
    EXPECT_EQ(lastEvent(), (json{{"url", "https://example.com/story?a=1"}}));
    EXPECT_EQ(page.events().back().name, "vantoro.facebook.link.click");

    // After this, the event still arrives but the launcher is not called, so `opened` keeps only
    // the first address.
    call(&VantoroFacebook::setWillHandleUserTouchingLink, {"true"});
    dialogPage().simulateNavigation("https://example.com/kept");
    runScripts();
    EXPECT_EQ(lastEvent(), (json{{"url", "https://example.com/kept"}}));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/story?a=1"});
}

TEST_F(VantoroFacebookTest, DialogsTakeOnlyTextParametersAndReportTheirResult) {
    struct Case {
        std::string parameters;
        platform::social::Parameters passed;
    };
    // Only string values are passed on: to (a number) and data (an object) are dropped, and empty
    // or unparsable JSON passes none.
    const std::vector<Case> cases{
        {R"({"message":"hi","to":5,"data":{"a":1},"title":"T"})", {{"message", "hi"}, {"title", "T"}}},
        {"", {}},
        {"not json", {}},
    };
    signIn();
    for (const auto& c : cases) {
        call(&VantoroFacebook::showAppRequestDialog, {c.parameters});
        const auto asked = platform::Url::parse(dialogPage().loadedURLs().at(0));
        ASSERT_TRUE(asked);
        auto passed = platform::social::parseForm(asked->query.value_or(""));
        // The four fields the dialog adds itself are removed before comparing.
        for (const char* standard : {"access_token", "app_id", "display", "redirect_uri"}) passed.erase(standard);
        EXPECT_EQ(passed, c.passed) << c.parameters;
        // Redirecting to /success with a query finishes the dialog. The event carries the query as
        // raw plus the extras parsed from it, request 77 and to [8], and busy clears so the next
        // case can open a dialog.
        dialogPage().simulateNavigation(server.url("/success") + "?request=77&to%5B0%5D=8");
        runScripts();
        EXPECT_EQ(lastEvent(), (json{{"success", true},
                                     {"error", ""},
                                     {"raw", "?request=77&to%5B0%5D=8"},
                                     {"data", json::object()},
                                     {"request", 77},
                                     {"to", {8}}}));
        EXPECT_FALSE(command->busy);
    }
}

TEST_F(VantoroFacebookTest, AnAddressKeptWhileAwayIsHandedToTheSessionOnResume) {
    registerServiceCommands();
    FBDelegate::sharedInstance();
    // The address uses the fb-plus-app-id scheme. Resume hands it to the existing delegate, which
    // completes a sign-in with token Z, reports it to the page and stores it.
    SocialNetworkResume::run(std::string("fb") + kAppId + "://authorize#access_token=Z&expires_in=3600");
    runScripts();
    EXPECT_EQ(lastEvent(), (json{{"success", true}, {"token", "Z"}, {"cancelled", false}}));
    EXPECT_EQ(stored(FBDelegate::kAccessTokenKey), "Z");
}

}  // namespace
