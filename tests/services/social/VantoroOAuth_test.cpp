/*
 * Tests the VantoroOAuth command on a headless page of an application configured with OAuth, whose
 * Info.json names the callback host and scope and whose tokens go to an in-memory keychain. setUp
 * enciphers a services.xml into the application's data folder and lets the command decipher and
 * load it. Requests then go to a loopback OAuth provider that checks each signature. Sign-in
 * appears as a modal of the master view controller and consent() completes it. Tests check page
 * events, the provider's records, the keychain, and the defaults flag marking a grant on this
 * installation.
 */
#include "services/social/VantoroOAuth.h"

#include "OAuthFixtures.h"
#include "core/config/AppCache.h"
#include "core/config/AppConfig.h"
#include "core/config/AppDefaultsKey.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/io/Http.h"
#include "platform/io/Keychain.h"
#include "platform/io/UserDefaults.h"
#include "platform/oauth/OAuthKeychain.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/Window.h"
#include "services/ServicePage.h"

#include "testkit/LogCapture.h"
#include "testkit/RefusedAddress.h"
#include <gtest/gtest.h>

#include <optional>
#include <vector>

using nlohmann::json;
using platform::oauth::OAuthAuthentication;
using platform::oauth::OAuthSignInViewController;
namespace OAuthKeychain = platform::oauth::OAuthKeychain;

namespace {

// Together with relName 1.0 this names the data folder that setUp writes services.xml into.
constexpr const char* kApp = "photoapp";
// Where grantEarlier saves and hasToken looks for the photos token.
constexpr const char* kKeychainName = "photoapp.photos";
// consent() navigates to this host, which Info.json names as the callback.
constexpr const char* kCallbackHost = "callback.test";

// The command on a headless page of an application with OAuth, its services on the loopback
// provider, in a headless window where the master view controller shows the sign-in.
class VantoroOAuthTest : public ServicePage<VantoroOAuth> {
protected:
    VantoroOAuthTest() {
        // Selected before anything touches the keychain, so grants saved by the tests stay in
        // memory.
        platform::Keychain::useBackend(platform::Keychain::Backend::Memory);
        window->show();
        auto config = std::make_shared<AppConfig>();
        config->appName = kApp;
        config->relName = "1.0";
        config->hasOAuth = true;
        // setUp passes the same kApp and 1.0 to AppCache::appDataFolder, matching appName and
        // relName here.
        webView->setConfig(config);
        const auto bundle = documents.root() / "bundle";
        std::filesystem::create_directories(bundle);
        EXPECT_TRUE(platform::Files::writeAtomic(bundle / "Info.json",
                                                 json{{"OAuthCallbackHost", kCallbackHost}, {"OAuthScopeURL", "http://scope.test/"}}.dump()));
        platform::Bundle::setMainResources(bundle);
    }

    void TearDown() override {
        // Request threads may still run after the last event; they are joined, up to 60, before
        // the page goes away, and one left over fails the test.
        EXPECT_TRUE(platform::Threads::joinAll(60));
        ServicePage::TearDown();
    }

    // Writes "services.xml" enciphered under kServicesKey and sets the command up with `key`.
    void setUp(const std::string& plainXml, const std::string& key = kServicesKey) {
        const auto folder = AppCache::appDataFolder(kApp, "1.0").value();
        std::filesystem::create_directories(folder);
        // An empty plain text is written as an empty file rather than enciphered, for the cases
        // about empty data.
        const std::string data = plainXml.empty() ? "" : opensslEncipher(kServicesKey, plainXml, documents.root());
        ASSERT_TRUE(platform::Files::writeAtomic(folder / AppCache::kServicesFile, data));
        // The key given here, not kServicesKey, is what the command deciphers with, so a different
        // key leaves the file unreadable. runScripts delivers the resulting success or failure
        // event.
        command->initializeServiceData(key);
        runScripts();
    }
    void setUpPhotos() {
        setUp("<services>" + serviceElement("photos", provider) + "</services>");
    }

    // A token the user granted earlier on this installation.
    void grantEarlier() {
        OAuthAuthentication granted("k", "s");
        granted.token = testkit::OAuthProvider::kAccessToken;
        granted.tokenSecret = testkit::OAuthProvider::kAccessSecret;
        ASSERT_TRUE(OAuthKeychain::saveToKeychain(kKeychainName, granted));
        // Both parts are needed: with the flag false, a keychain token is removed before use, as
        // the not-granted test shows.
        platform::UserDefaults::standard().setBool(AppDefaultsKey::oauth(kApp, "photos"), true);
    }
    bool hasToken() {
        OAuthAuthentication stored("k", "s");
        // True when a token for the service can be read back under kKeychainName.
        return OAuthKeychain::authorizeFromKeychain(kKeychainName, stored);
    }

    void getProtectedData(const std::vector<std::string>& arguments) {
        // Recording the count first lets waitForEvent skip answers to earlier requests.
        eventsBeforeRequest = page.events().size();
        command->getProtectedData(Arguments(arguments), {});
        runScripts();
    }
    void request(const std::string& path, const std::string& id = "r1", const std::string& method = "GET",
                 const std::string& body = "", const std::string& headers = "") {
        // The arguments are service, address, id, method, body and headers, six in all; the
        // too-few test passes five.
        getProtectedData({"photos", provider.server.url(path), id, method, body, headers});
    }

    std::shared_ptr<OAuthSignInViewController> signInScreen() {
        // Null when no modal is up or it is not the OAuth sign-in.
        return std::dynamic_pointer_cast<OAuthSignInViewController>(master->modalViewController());
    }
    // Waits for the provider's page in the sign-in screen, then lets it call back.
    void consent() {
        const auto screen = signInScreen();
        ASSERT_TRUE(screen);
        auto& engine = *screen->webView()->headless();
        // Waits for the provider page to load first, so the callback follows it rather than racing
        // it.
        ASSERT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return !engine.loadedURLs().empty(); }, 30));
        // Navigating to the configured callback host with a token and a percent-encoded verifier
        // is what completes the sign-in.
        engine.simulateNavigation(std::string("http://") + kCallbackHost +
                                      "/OAuthCallback?oauth_token=request-token&oauth_verifier=verifier%271",
                                  platform::NavigationType::Other);
    }

    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& event : page.events()) names.push_back(event.name);
        return names;
    }
    json lastEvent() const { return page.events().empty() ? json() : page.events().back().fields; }
    // The first event of that name from the `from`th on; by default, from those after the last
    // request was made: an answer that fails at once may be on the page before the wait begins.
    // Null when none comes.
    json waitForEvent(const std::string& name, std::optional<std::size_t> from = std::nullopt) {
        const std::size_t before = from.value_or(eventsBeforeRequest);
        json found;
        const auto arrived = [&] {
            runScripts();
            // Rescans from `before` on each pump and stops at the first match, so an earlier
            // answer with the same name is not taken for this one.
            for (std::size_t i = before; i < page.events().size(); ++i) {
                if (page.events()[i].name == name) {
                    found = page.events()[i].fields;
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(platform::RunLoop::pumpUntilRealTime(arrived, 30)) << "no " << name;
        return found;
    }

    testkit::OAuthProvider provider;
    // Page event count at the moment the last request was made.
    std::size_t eventsBeforeRequest = 0;
    std::unique_ptr<platform::ui::Window> window = std::make_unique<platform::ui::Window>("tolbin", 320, 480);
    // The sign-in is presented modally on this controller; signInScreen reads it from here.
    std::shared_ptr<VantoroViewController> master = VantoroViewController::create();
};

}  // namespace

TEST_F(VantoroOAuthTest, ServicesAreReadFromTheEncipheredFileAtAnyDepth) {
    // The services are nested inside config and a group, and both are found. Of the two mail
    // entries the later one is kept with all its fields, and the service without a name is
    // skipped, leaving two. A successful load fires success true and sets oauthAvailable on the
    // page.
    setUp("<?xml version=\"1.0\"?><config><services>" + serviceElement("photos", provider) +
          "<group><service name=\"mail\" appkey=\"first\"/><service name=\"mail\" appkey=\"second\" "
          "requesttokenendpoint=\"r\" authorizeendpoint=\"a\" accesstokenendpoint=\"t\" verb=\"POST\"/></group>"
          "<service appkey=\"nameless\"/></services></config>");
    const auto& services = command->servicesconfig.name2Service;
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services.at("photos").appKey, "key'consumer");
    EXPECT_EQ(services.at("photos").secret, "secret&consumer");
    EXPECT_EQ(services.at("photos").requestTokenEndpoint, provider.requestTokenUrl());
    const auto& mail = services.at("mail");
    EXPECT_EQ((std::vector<std::string>{mail.appKey, mail.requestTokenEndpoint, mail.authorizeEndpoint,
                                        mail.accessTokenEndpoint, mail.verb}),
              (std::vector<std::string>{"second", "r", "a", "t", "POST"}));
    EXPECT_TRUE(command->ready());
    EXPECT_EQ(lastEvent(), (json{{"success", true}}));
    EXPECT_EQ(vantoro("oauthAvailable"), true);
}

TEST_F(VantoroOAuthTest, FilesThatDoNotDecipherGiveNoServices) {
    struct Case {
        const char* name;
        std::string plain;
        std::string key;
    };
    const std::string xml = "<services>" + serviceElement("photos", provider) + "</services>";
    // The keys differ from the right one in content, by being one character short or long, or in a
    // non-ASCII last character. The empty file and the empty key complete the failures.
    const Case cases[] = {
        {"wrong key", xml, "K3y-for-services'xml-24C"},
        {"23-character key", xml, "K3y-for-services'xml-24"},
        {"25-character key", xml, std::string(kServicesKey) + "x"},
        {"key beyond ASCII", xml, "K3y-for-services'xml-\xc3\xa9"},
        {"empty file", "", kServicesKey},
        {"no key", xml, ""},
    };
    for (const auto& c : cases) {
        // Seeded so each case shows that a failed load clears earlier services instead of keeping
        // them.
        command->servicesconfig.name2Service["stale"] = {};
        setUp(c.plain, c.key);
        EXPECT_TRUE(command->servicesconfig.name2Service.empty()) << c.name;
        EXPECT_EQ(lastEvent(), (json{{"success", false}})) << c.name;
        EXPECT_EQ(vantoro("oauthAvailable"), false) << c.name;
    }
}

TEST(OAuthServicesData, DecipheringGivesThePlainTextOrAnErrorText) {
    testkit::TempDocuments documents;
    const std::string plain = "<services/>";  // 11 bytes: the plain text must not keep the padding
    const std::string enciphered = opensslEncipher(kServicesKey, plain, documents.root());
    struct Case {
        const char* name;
        std::string key;
        std::string data;
        std::string text;
    };
    // The right key gives the plain text back, and empty data gives empty text. A wrong key fails
    // at the padding and a 5-byte fragment that is not a whole block fails too, both as DECODE
    // ERROR. A key of the wrong size gives PARAM ERROR.
    const Case cases[] = {
        {"right key", kServicesKey, enciphered, plain},
        {"no data", kServicesKey, "", ""},
        {"bad padding", "K3y-for-services'xml-24C", enciphered, "DECODE ERROR"},
        {"partial block", kServicesKey, enciphered.substr(0, 5), "DECODE ERROR"},
        {"short key", "short", enciphered, "PARAM ERROR"},
    };
    for (const auto& c : cases) {
        OAuthServicesData data;
        data.secretkey = c.key;
        EXPECT_EQ(data.decryptServicesDotXml(c.data), c.text) << c.name;
    }
    documents.finishWork();
}

TEST_F(VantoroOAuthTest, AFirstRequestSignsInThenTheReplyReachesThePageAsItWas) {
    setUpPhotos();
    provider.resource("/photos", testkit::CannedReply(200, "\xEF\xBB\xBF" "caf\xC3\xA9 'one'\r\n\"two\"\rthree\n"));
    // No token yet, so the first request opens the sign-in.
    request("/photos", "r1");
    ASSERT_TRUE(signInScreen());
    consent();
    const json answer = waitForEvent("vantoro.oauth.protected.data");
    // The reply arrives with its first three bytes removed and both CRLF and lone CR turned into
    // LF; the rest is untouched.
    EXPECT_EQ(answer, (json{{"success", true}, {"id", "r1"}, {"response", "caf\xC3\xA9 'one'\n\"two\"\nthree\n"}}));
    // Afterwards the sign-in is dismissed, the scope from Info.json has reached the provider, and
    // the defaults flag marks the grant.
    EXPECT_FALSE(signInScreen());
    EXPECT_EQ(provider.scope(), "http://scope.test/");
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(AppDefaultsKey::oauth(kApp, "photos")));
    EXPECT_FALSE(command->busy);

    // The second request goes out with the kept token.
    request("/photos", "r2");
    EXPECT_FALSE(signInScreen());
    EXPECT_EQ(waitForEvent("vantoro.oauth.protected.data")["id"], "r2");
    const auto checks = provider.checks();
    ASSERT_EQ(checks.size(), 4u);
    // Every call the provider recorded must carry a valid signature.
    for (const auto& check : checks) EXPECT_TRUE(check.valid) << check.path;
}

TEST_F(VantoroOAuthTest, FormPostsAndPageHeadersAreSignedAndSent) {
    setUpPhotos();
    grantEarlier();
    provider.resource("/upload", testkit::CannedReply(201, "stored"));
    // The headers argument is length-prefixed text: 6~Accept with 10~text/plain, then an empty
    // name 0~ with 3~abc, then 5~X-One with 1~1. Accept and X-One arrive, while no abc header is
    // sent. The lowercase post goes out as POST with the body verbatim.
    request("/upload", "p1", "post", "title=caf%C3%A9&tag=%27x%27", "6~Accept10~text/plain0~3~abc5~X-One1~1");
    EXPECT_EQ(waitForEvent("vantoro.oauth.protected.data"), (json{{"success", true}, {"id", "p1"}, {"response", "stored"}}));
    const auto received = provider.server.requests().back();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.body, "title=caf%C3%A9&tag=%27x%27");
    EXPECT_EQ(received.header("Accept"), "text/plain");
    EXPECT_EQ(received.header("X-One"), "1");
    EXPECT_EQ(received.header("abc"), "");
    ASSERT_FALSE(provider.checks().empty());
    EXPECT_TRUE(provider.checks().back().valid);
}

TEST_F(VantoroOAuthTest, FailedRequestsGiveTheErrorTexts) {
    setUpPhotos();
    grantEarlier();
    provider.resource("/secret", testkit::CannedReply(401, "denied 'you'"));
    // Held for the whole test; its address refuses connections.
    const testkit::RefusedAddress refused;
    getProtectedData({"photos", provider.server.url("/secret"), "e1", "GET", "", ""});
    // A 401 is a failure whose response still carries the body, with code 0 in the error text.
    EXPECT_EQ(waitForEvent("vantoro.oauth.protected.data"),
              (json{{"success", false}, {"id", "e1"}, {"response", "denied 'you'"},
                    {"error", "error -- code: 0, localizedDescription: "}}));

    // A refused connection gives code -1 with a non-empty description, whose exact wording is left
    // open.
    getProtectedData({"photos", refused.url("/photos"), "e2", "GET", "", ""});
    const json failed = waitForEvent("vantoro.oauth.protected.data");
    ASSERT_TRUE(failed.is_object()) << "the refused request was not answered";
    EXPECT_EQ(failed["success"], false);
    EXPECT_EQ(failed["response"], "");
    const std::string error = failed["error"];
    EXPECT_TRUE(error.starts_with("error -- code: -1, localizedDescription: ")) << error;
    EXPECT_GT(error.size(), std::string("error -- code: -1, localizedDescription: ").size());

    getProtectedData({"videos", provider.server.url("/secret"), "e3", "GET", "", ""});
    // An unknown service is answered at once without a request, so lastEvent suffices.
    EXPECT_EQ(lastEvent(), (json{{"success", false}, {"id", "e3"}, {"response", ""},
                                 {"error", "videos is not a configured OAuth service."}}));
    EXPECT_FALSE(command->busy);
}

// A peer that trickles (longer than any wait here), stalls or never stops cannot hold the
// command: each ends in the failure event within the request's 5 s, busy clears, and the main
// loop keeps turning meanwhile.
TEST_F(VantoroOAuthTest, TricklingStalledAndEndlessRepliesEndInTheFailureEvent) {
    setUpPhotos();
    grantEarlier();
    provider.resource("/trickle", testkit::CannedReply(200, std::string(1000, 't')).trickling(std::chrono::milliseconds(100)));
    provider.resource("/stall", testkit::CannedReply(200, std::string(1000, 's')).stallingAfter(1));
    provider.resource("/endless", testkit::CannedReply(200, std::string(64 * 1024, 'e')).endless());
    for (const char* path : {"/trickle", "/stall", "/endless"}) {
        SCOPED_TRACE(path);
        bool timerFired = false;
        // Set before each request; if the request blocked the main loop, the timer would not fire
        // during runScripts(0.5).
        platform::RunLoop::after(0.2, [&timerFired] { timerFired = true; });
        request(path, path);
        runScripts(0.5);  // the main loop turns and its timers fire while the request runs
        EXPECT_TRUE(timerFired);
        const json failed = waitForEvent("vantoro.oauth.protected.data");
        ASSERT_TRUE(failed.is_object()) << "the request was not answered";
        EXPECT_EQ(failed["success"], false);
        // The id is the path, so each failure is matched to its own request.
        EXPECT_EQ(failed["id"], path);
        EXPECT_FALSE(command->busy);
    }
}

// As with --debug: the failed request is logged with its parameter names, never their values.
TEST_F(VantoroOAuthTest, AFailedRequestLogsNoParameterValue) {
    setUpPhotos();
    grantEarlier();
    const testkit::RefusedAddress refused;
    testkit::LogCapture log;
    getProtectedData({"photos", refused.url("/photos?api_key=S3cretKey&size=2"), "l1", "GET", "", ""});
    EXPECT_EQ(waitForEvent("vantoro.oauth.protected.data")["success"], false);
    EXPECT_TRUE(log.contains("api_key=&size=")) << "the failure is logged";
    // The query's value must not reach the log, while the names appear with empty values as
    // api_key=&size=.
    EXPECT_FALSE(log.contains("S3cretKey"));
}

TEST_F(VantoroOAuthTest, AThreadThatCannotStartEndsTheRequestInTheFailureEvent) {
    setUpPhotos();
    grantEarlier();
    // Thread starts are refused only around this request, so later waits and TearDown's join work
    // normally.
    platform::Threads::refuseStartsForTesting(true);
    request("/photos", "n1");
    platform::Threads::refuseStartsForTesting(false);
    // The answer is on the page before the wait begins, as a refused connection's may be.
    const json failed = waitForEvent("vantoro.oauth.protected.data");
    ASSERT_TRUE(failed.is_object()) << "the request was not answered";
    EXPECT_EQ(failed["success"], false);
    EXPECT_EQ(failed["id"], "n1");
    // The error text must include the Http::kNoThread text.
    EXPECT_NE(failed["error"].get<std::string>().find(platform::Http::kNoThread), std::string::npos) << failed;
    EXPECT_FALSE(command->busy);
}

TEST_F(VantoroOAuthTest, UnavailableBeforeSetupAndBusyDuringARequest) {
    // Before setUp the command is not ready: the request and the unauthorize both get the
    // unavailable event, the latter with an empty id.
    getProtectedData({"photos", provider.server.url("/photos"), "early", "GET", "", ""});
    EXPECT_EQ(lastEvent(), (json{{"success", false}, {"id", "early"}}));
    EXPECT_EQ(eventNames().back(), "vantoro.oauth.unavailable");
    command->unauthorizeService(Arguments({"photos"}), {});
    runScripts();
    EXPECT_EQ(eventNames().back(), "vantoro.oauth.unavailable");
    EXPECT_EQ(lastEvent(), (json{{"success", false}, {"id", ""}}));

    setUpPhotos();
    grantEarlier();
    provider.resource("/photos", testkit::CannedReply(200, "ok"));
    const std::size_t start = page.events().size();
    command->getProtectedData(Arguments({"photos", provider.server.url("/photos"), "first", "GET", "", ""}), {});
    // The answer of the first waits for the main loop, so the second certainly finds it busy.
    command->getProtectedData(Arguments({"photos", provider.server.url("/photos"), "second", "GET", "", ""}), {});
    // Also refused while the first request is busy, with an empty id.
    command->unauthorizeService(Arguments({"photos"}), {});
    runScripts();
    // The first's answer may already be among them, wherever its thread was.
    std::vector<testkit::ScriptHarness::RecordedEvent> refusals;
    // Answers are filtered out, leaving the busy refusal of the second request and the
    // unauthorize's refusal, whose name is not checked.
    for (std::size_t i = start; i < page.events().size(); ++i) {
        if (page.events()[i].name != "vantoro.oauth.protected.data") refusals.push_back(page.events()[i]);
    }
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[0].name, "vantoro.oauth.busy");
    EXPECT_EQ(refusals[0].fields, (json{{"success", false}, {"id", "second"}}));
    EXPECT_EQ(refusals[1].fields, (json{{"success", false}, {"id", ""}}));
    EXPECT_EQ(waitForEvent("vantoro.oauth.protected.data", start)["id"], "first");
    EXPECT_FALSE(command->busy);
    // The refused unauthorize left the token in place.
    EXPECT_TRUE(hasToken());
}

TEST_F(VantoroOAuthTest, CallsWithoutOAuthOrWithTooFewArgumentsDoNothing) {
    setUpPhotos();
    const std::size_t before = page.events().size();
    // Five arguments, one short. Neither this call nor an unauthorize without arguments produces
    // an event, and neither do the calls made after hasOAuth is turned off in a copy of the
    // config.
    getProtectedData({"photos", provider.server.url("/photos"), "r1", "GET", ""});
    command->unauthorizeService(Arguments(std::vector<std::string>{}), {});
    auto plain = std::make_shared<AppConfig>(*webView->config());
    plain->hasOAuth = false;
    webView->setConfig(plain);
    request("/photos");
    command->unauthorizeService(Arguments({"photos"}), {});
    runScripts();
    EXPECT_EQ(page.events().size(), before);
    EXPECT_FALSE(command->busy);
    EXPECT_FALSE(signInScreen());
}

TEST_F(VantoroOAuthTest, ATokenNotGrantedOnThisInstallationIsRemovedAndTheSignInShown) {
    setUpPhotos();
    grantEarlier();
    // With the flag false, the keychain token is not taken as granted here: it is removed, the
    // sign-in shown, and the command stays busy.
    platform::UserDefaults::standard().setBool(AppDefaultsKey::oauth(kApp, "photos"), false);
    request("/photos");
    EXPECT_FALSE(hasToken());
    EXPECT_TRUE(signInScreen());
    EXPECT_TRUE(command->busy);
    // Cancelling ends the pending sign-in so nothing is left waiting when the test ends.
    signInScreen()->cancelButton()->tap();
    runScripts();
}

TEST_F(VantoroOAuthTest, ACancelledSignInFailsWithAnEmptyResponseAndClearsBusy) {
    setUpPhotos();
    // No token, so the request waits on the sign-in. Cancelling must end it with a failure
    // carrying code -1000 in the error text, an empty response, and no token stored.
    request("/photos", "c1");
    ASSERT_TRUE(signInScreen());
    signInScreen()->cancelButton()->tap();
    runScripts();
    const json failed = lastEvent();
    EXPECT_EQ(eventNames().back(), "vantoro.oauth.protected.data");
    EXPECT_EQ(failed["success"], false);
    EXPECT_EQ(failed["id"], "c1");
    EXPECT_EQ(failed["response"], "");
    EXPECT_TRUE(std::string(failed["error"]).starts_with("error -- code: -1000, localizedDescription: "));
    EXPECT_FALSE(command->busy);
    EXPECT_FALSE(signInScreen());
    EXPECT_FALSE(hasToken());
}

TEST_F(VantoroOAuthTest, UnauthorizingRemovesTheTokenOnce) {
    setUpPhotos();
    grantEarlier();
    struct Case {
        const char* service;
        json fields;
    };
    // The cases run in order on one grant: the first removes it, the second finds nothing to
    // remove, and the third names an unknown service. Each answers with the unauthorize event and
    // clears busy.
    const Case cases[] = {
        {"photos", {{"success", true}, {"service", "photos"}}},
        {"photos", {{"success", false}, {"service", "photos"}, {"error", "This service wasn't already authorized."}}},
        {"videos", {{"success", false}, {"service", "videos"}, {"error", "This is not a configured OAuth service."}}},
    };
    for (const auto& c : cases) {
        command->unauthorizeService(Arguments({c.service}), {});
        runScripts();
        EXPECT_EQ(eventNames().back(), "vantoro.oauth.unauthorize") << c.service;
        EXPECT_EQ(lastEvent(), c.fields) << c.service;
        EXPECT_FALSE(command->busy);
    }
    EXPECT_FALSE(hasToken());
}

TEST_F(VantoroOAuthTest, BusyIsClearedWhenThePageIsGoneBeforeTheReply) {
    setUpPhotos();
    grantEarlier();
    provider.resource("/photos", testkit::CannedReply(200, "late"));
    command->getProtectedData(Arguments({"photos", provider.server.url("/photos"), "r1", "GET", "", ""}), {});
    EXPECT_TRUE(command->busy);
    // The page's web view is released while the request runs; busy must still clear once the reply
    // comes, within the wait.
    webView.reset();
    EXPECT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return !command->busy; }, 30));
}

TEST_F(VantoroOAuthTest, ThePageInitialisationCarriesReadiness) {
    PageInitScript::State state;
    // Before any services data is loaded, the page initialisation reports OAuth as unavailable.
    command->contributePageInit(state, nullptr);
    EXPECT_FALSE(state.oauthAvailable);
    setUp("");
    command->contributePageInit(state, nullptr);
    EXPECT_TRUE(state.oauthAvailable);
}
