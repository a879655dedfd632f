// OAuth in the running container: a real page asks for protected data, the user's consent runs
// through the provider's page in WebKitGTK, and the signed request's reply reaches the page.
#include "OAuthFixtures.h"
#include "services/ProbedApplication.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

TEST_F(ProbedApplication, ProtectedDataSignsInOnceThroughTheProvidersPageAndReachesThePage) {
    testkit::OAuthProvider provider;
    provider.resource("/photos", testkit::CannedReply(200, "\xEF\xBB\xBF" "photo 'one'\r\n\"two\""));
    bundle.withOAuth = true;
    const std::string servicesXml = "<services>" + serviceElement("photos", provider) + "</services>";
    // The configuration offered again, so the update worker stores its "services.xml".
    services.reply("/config/" + std::string(bundle.kApp),
                   testkit::CannedReply(200, bundle.appConfig(bundle.kApp, bundle.kRel, 1, 4), "text/xml"));
    services.reply("/oauth/services.xml",
                   testkit::CannedReply(200, opensslEncipher(kServicesKey, servicesXml, documents.root()),
                                        "application/octet-stream"));
    services.reply("/svc/external/clientservices.aspx",
                   testkit::CannedReply(200, std::string("<OA return=\"OK\" key=\"") + kServicesKey + "\" />", "text/xml"));

    run(R"JS(
        var asked = 0;
        function ask(id) {
            Vantoro.exec('VantoroOAuth', 'getProtectedData',
                         ['photos', ')JS" + provider.server.url("/photos") + R"JS(', id, 'GET', '', '6~Accept10~text/plain']);
        }
        document.addEventListener('vantoro.oauth.protected.data', function (e) {
            report('data-' + e.id, {success: e.success, response: e.response, error: e.error || ''});
            if (e.id === 'r1') ask('r2');
        });
        (function whenAvailable() {
            if (!Vantoro.oauthAvailable) { setTimeout(whenAvailable, 50); return; }
            ask('r1');
        })();
    )JS");

    const auto first = waitFor("data-r1");
    EXPECT_EQ(first, (nlohmann::json{{"success", true}, {"response", "photo 'one'\n\"two\""}, {"error", ""}}));
    EXPECT_EQ(waitFor("data-r2"), first);
    EXPECT_EQ(provider.authorizePages(), 1);  // the second went out without a sign-in
    const auto checks = provider.checks();
    ASSERT_EQ(checks.size(), 4u);  // request token, access token, two resources
    for (const auto& check : checks) EXPECT_TRUE(check.valid) << check.path;
    bool sentAccept = false;
    for (const auto& request : provider.server.requests()) sentAccept |= request.header("Accept") == "text/plain";
    EXPECT_TRUE(sentAccept);

    // The key request carries the application's name and a timestamp.
    bool keyAsked = false;
    for (const auto& request : services.requests()) {
        keyAsked |= request.path == "/svc/external/clientservices.aspx" && request.param("feed") == "OA" &&
                    request.param("appname") == bundle.kApp && !request.param("timestamp").empty();
    }
    EXPECT_TRUE(keyAsked);
}
