// The social network in the running container: a real page asks for a Graph request without a
// session, signs in on the loopback network's page in WebKitGTK and gets the reply.
#include "services/ProbedApplication.h"
#include "services/social/FBDelegate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

class FacebookE2E : public ProbedApplication {
protected:
    void TearDown() override {
        ProbedApplication::TearDown();
        FBDelegate::resetForTests();
    }
};

TEST_F(FacebookE2E, AGraphRequestWithoutASessionSignsInThroughThePageAndAnswers) {
    // The network's sign-in page sends the browser on to the redirect address with the token.
    services.reply("/oauth", testkit::CannedReply(200,
                                                  "<html><body><script>location.replace('" +
                                                      services.url("/success") +
                                                      "#access_token=e2e%27token&expires_in=3600');</script></body></html>",
                                                  "text/html"));
    services.reply("/me", testkit::CannedReply(200, "{\"name\":\"Ann \\\"A\\\"\",\"id\":\"7\"}\n", "application/json"));
    bundle.moreInfo = {{"FBAppId", "4711"},
                       {"FBAuthorizeURL", services.url("/oauth")},
                       {"FBGraphURL", services.url("/")},
                       {"FBRestURL", services.url("/method/")},
                       {"FBDialogURL", services.url("/dialog/")},
                       {"FBExtendURL", services.url("/extend")},
                       {"FBRedirectURL", services.url("/success")}};
    run(R"JS(
        document.addEventListener('vantoro.facebook.login', function (e) {
            report('login', {success: e.success, token: e.token, cancelled: e.cancelled});
        });
        document.addEventListener('vantoro.facebook.request.response', function (e) {
            report('response', {success: e.success, raw: e.raw, data: e.data, error: e.error});
        });
        Vantoro.exec('VantoroFacebook', 'requestWithGraphAPI', ['me', 'get', '']);
    )JS");

    EXPECT_EQ(waitFor("login"), (nlohmann::json{{"success", true}, {"token", "e2e'token"}, {"cancelled", false}}));
    EXPECT_EQ(waitFor("response"), (nlohmann::json{{"success", true},
                                                    {"raw", "{\"name\":\"Ann \\\"A\\\"\",\"id\":\"7\"}\n"},
                                                    {"data", {{"name", "Ann \"A\""}, {"id", "7"}}},
                                                    {"error", ""}}));
    EXPECT_TRUE(requested("/oauth"));
    bool sawGraph = false;
    for (const auto& request : services.requests())
        sawGraph |= request.method == "GET" && request.path == "/me" && request.param("access_token") == "e2e'token";
    EXPECT_TRUE(sawGraph);
    // The sign-in page went away with its answer.
    EXPECT_FALSE(FBDelegate::sharedInstance()->fb->signInScreen());
}
