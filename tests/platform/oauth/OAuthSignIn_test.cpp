/*
 * Runs the OAuth sign-in screen headless against the loopback provider and checks every way it can
 * end. The fixture shows a window and points the shared authentication at a callback address and a
 * keychain name. makeController gives the controller a completion that records the result and the
 * error and then dismisses the screen. Each test presents a controller, usually waits for the
 * authorise page, then navigates, cancels or uses an unreachable endpoint, and waits for the
 * completion. A success is checked against the provider's tokens and the in-memory keychain; a
 * failure is checked against error codes and a keychain with nothing in it.
 */
#include "platform/io/Keychain.h"
#include "platform/oauth/OAuthKeychain.h"
#include "platform/oauth/OAuthSignInViewController.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Window.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/OAuthProvider.h"
#include "testkit/RefusedAddress.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using namespace platform;
using namespace platform::oauth;

namespace {

constexpr const char* kCallback = "http://callback.test/OAuthCallback";
constexpr const char* kKeychainName = "photoapp.photos";
// The scope carries a query, so the check on provider.scope() shows that it arrives unchanged.
constexpr const char* kScope = "http://api.test/scope?a=1";

// A sign-in against the loopback provider, shown headless in a window.
class OAuthSignInTest : public ::testing::Test {
protected:
    OAuthSignInTest() {
        // Selects the in-memory keychain backend before any test saves to it.
        Keychain::useBackend(Keychain::Backend::Memory);
        window->show();
        authentication->callback = kCallback;
        authentication->serviceProvider = kKeychainName;
    }

    // Runs after each test's assertions, while all members still exist.
    void TearDown() override { documents.finishWork(); }

    std::shared_ptr<OAuthSignInViewController> makeController(Endpoints endpoints) {
        return OAuthSignInViewController::create(
            kScope, std::move(endpoints), authentication, kKeychainName,
            [this](OAuthSignInViewController& controller, std::shared_ptr<OAuthAuthentication> signedIn,
                   const std::optional<SignInError>& error) {
                // Called when the flow ends. signedIn is null and error is set on every failure
                // case below.
                ended = true;
                result = std::move(signedIn);
                failure = error;
                // shared_from_this works because create hands out the controller in a shared_ptr.
                window->dismissModal(controller.shared_from_this());
            });
    }
    Endpoints providerEndpoints() const {
        // In order: the request-token, authorise and access-token addresses.
        return {provider.requestTokenUrl(), provider.authorizeUrl(), provider.accessTokenUrl()};
    }

    // Dereferences the headless engine unchecked; every controller here runs on HeadlessWebEngine.
    HeadlessWebEngine& page(OAuthSignInViewController& controller) { return *controller.webView()->headless(); }

    // Presents the screen and waits until it shows the provider's authorisation page.
    void showAuthorizePage(const std::shared_ptr<OAuthSignInViewController>& controller) {
        window->presentModal(controller);
        // Stops when the flow has ended early or the page has loaded something. The next line
        // turns an early end into a failure that shows its description.
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return ended || !page(*controller).loadedURLs().empty(); }, 30));
        ASSERT_FALSE(ended) << failure->description;
        // The first page loaded is the authorise address, carrying the request token the provider
        // issued.
        EXPECT_EQ(page(*controller).loadedURLs().at(0), provider.authorizeUrl() + "?oauth_token=request-token");
    }

    bool waitForEnd() { return RunLoop::pumpUntilRealTime([&] { return ended; }, 30); }

    testkit::TempDocuments documents;
    testkit::OAuthProvider provider;
    // Members are destroyed in reverse order, so the authentication and the window go before the
    // provider and the documents.
    std::unique_ptr<ui::Window> window = std::make_unique<ui::Window>("tolbin", 320, 480);
    // Shared with each controller: the first test expects the completion to return this same
    // object.
    std::shared_ptr<OAuthAuthentication> authentication = std::make_shared<OAuthAuthentication>(
        testkit::OAuthProvider::kConsumerKey, testkit::OAuthProvider::kConsumerSecret);
    bool ended = false;
    std::shared_ptr<OAuthAuthentication> result;
    std::optional<SignInError> failure;
};

}  // namespace

TEST_F(OAuthSignInTest, TheCallbackWithAVerifierEndsWithAnAccessTokenInTheKeychain) {
    const auto controller = makeController(providerEndpoints());
    showAuthorizePage(controller);
    // The provider's own pages go ahead; the callback is the flow's, never the page's.
    EXPECT_TRUE(page(*controller).simulateNavigation(provider.server.url("/login")));
    // The flow takes the callback, so the page may not navigate there. The percent-encoded quote
    // in the verifier must reach the provider intact, or the access token would be refused.
    EXPECT_FALSE(page(*controller).simulateNavigation(std::string(kCallback) +
                                                      "?oauth_token=request-token&oauth_verifier=verifier%271"));
    ASSERT_TRUE(waitForEnd());

    EXPECT_FALSE(failure) << failure->description;
    // Compares pointers: the signed-in object is the one given to makeController.
    ASSERT_EQ(result, authentication);
    EXPECT_EQ(result->token, testkit::OAuthProvider::kAccessToken);
    EXPECT_EQ(result->tokenSecret, testkit::OAuthProvider::kAccessSecret);
    EXPECT_EQ(provider.scope(), kScope);
    const auto checks = provider.checks();
    // The provider saw two signed requests, one for the request token and one for the access
    // token, and found both valid.
    ASSERT_EQ(checks.size(), 2u);
    for (const auto& check : checks) EXPECT_TRUE(check.valid) << check.path;

    // Dummy consumer values; authorizeFromKeychain fills in only the token pair stored under the
    // name.
    OAuthAuthentication stored("k", "s");
    ASSERT_TRUE(OAuthKeychain::authorizeFromKeychain(kKeychainName, stored));
    EXPECT_EQ(stored.token, testkit::OAuthProvider::kAccessToken);
    EXPECT_EQ(stored.tokenSecret, testkit::OAuthProvider::kAccessSecret);
}

TEST_F(OAuthSignInTest, EndingsWithoutAnAccessTokenAreErrorsAndKeepNothing) {
    struct Case {
        const char* name;
        std::function<void(OAuthSignInViewController&)> act;
        int code;
    };
    // A cancel gives kCancelled; a callback naming another token gives kBadReply; a wrong verifier
    // gives the provider's HTTP status, 401, as the code.
    const Case cases[] = {
        {"cancel", [](OAuthSignInViewController& c) { c.cancelButton()->tap(); },
         SignInError::kCancelled},
        {"callback for another token",
         [](OAuthSignInViewController& c) {
             c.webView()->headless()->simulateNavigation(std::string(kCallback) + "?oauth_token=other&oauth_verifier=v");
         },
         SignInError::kBadReply},
        {"wrong verifier",
         [](OAuthSignInViewController& c) {
             c.webView()->headless()->simulateNavigation(std::string(kCallback) +
                                                         "?oauth_token=request-token&oauth_verifier=guess");
         },
         401},
    };
    for (const auto& c : cases) {
        // The fixture is reused across cases, so ended is reset; result and failure are
        // overwritten by the next completion.
        ended = false;
        const auto controller = makeController(providerEndpoints());
        showAuthorizePage(controller);
        c.act(*controller);
        ASSERT_TRUE(waitForEnd()) << c.name;
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->code, c.code) << c.name;
        EXPECT_FALSE(failure->description.empty()) << c.name;
        EXPECT_FALSE(result) << c.name;
        OAuthAuthentication stored("k", "s");
        // A failed end leaves nothing under the keychain name.
        EXPECT_FALSE(OAuthKeychain::authorizeFromKeychain(kKeychainName, stored)) << c.name;
    }
}

TEST_F(OAuthSignInTest, AnUnreachableProviderEndsWithTheTransportError) {
    const testkit::RefusedAddress refused;
    Endpoints endpoints = providerEndpoints();
    // Only the first endpoint is unreachable, so the flow fails before any page loads and
    // showAuthorizePage is not used.
    endpoints.requestToken = refused.url("/request_token");
    const auto controller = makeController(endpoints);
    window->presentModal(controller);
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, SignInError::kTransport);
    EXPECT_FALSE(failure->description.empty());
}

TEST_F(OAuthSignInTest, OnlyTheCallbackHostAndPathAreTheCallback) {
    const auto controller = makeController(providerEndpoints());
    struct Case {
        const char* url;
        bool callback;
    };
    // The host is compared without case and the scheme is not checked. An extra path segment, a
    // longer host, the callback appearing only in a query or fragment, and text that is no address
    // are all not the callback.
    const Case cases[] = {
        {"http://callback.test/OAuthCallback?oauth_token=t", true},
        {"https://CALLBACK.test/OAuthCallback", true},
        {"http://callback.test/OAuthCallback/more", false},
        {"http://callback.test.evil.example/OAuthCallback", false},
        {"http://evil.example/OAuthCallback?callback.test", false},
        {"http://evil.example/x#http://callback.test/OAuthCallback", false},
        {"not an address", false},
    };
    for (const auto& c : cases) EXPECT_EQ(controller->isCallback(c.url), c.callback) << c.url;
}

// Entries are kept per name; a second removal of the same name gives false. A token with & and a
// secret with = come back unchanged.
TEST(OAuthKeychain, TokensAreKeptPerNameAndRemovedOnce) {
    testkit::TempDocuments documents;
    Keychain::useBackend(Keychain::Backend::Memory);
    OAuthAuthentication authentication("k", "s");
    authentication.token = "t&1";
    authentication.tokenSecret = "s=2";
    ASSERT_TRUE(OAuthKeychain::saveToKeychain("app.one", authentication));

    OAuthAuthentication other("k", "s");
    EXPECT_FALSE(OAuthKeychain::authorizeFromKeychain("app.two", other));
    ASSERT_TRUE(OAuthKeychain::authorizeFromKeychain("app.one", other));
    EXPECT_EQ(other.token, "t&1");
    EXPECT_EQ(other.tokenSecret, "s=2");

    EXPECT_TRUE(OAuthKeychain::removeFromKeychain("app.one"));
    EXPECT_FALSE(OAuthKeychain::removeFromKeychain("app.one"));
    EXPECT_FALSE(OAuthKeychain::authorizeFromKeychain("app.one", other));
    // Called by hand, since this test has no fixture to do it.
    documents.finishWork();
}
