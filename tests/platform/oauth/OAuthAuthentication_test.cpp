/*
 * Tests OAuth 1.0 signing: the base string and HMAC-SHA1 signature of the photo example, address
 * normalisation before signing, acceptance of signed requests by an independent loopback provider,
 * and fresh nonces. photoExample fixes the nonce and timestamp through makeNonce and
 * makeTimestamp, so its signatures can be compared with fixed text. authorization reads back the
 * header that authorizeRequest adds.
 */
#include "platform/oauth/OAuthAuthentication.h"

#include "testkit/OffMainThread.h"
#include "testkit/OAuthProvider.h"

#include <gtest/gtest.h>

#include <string>

using platform::HttpRequest;
using platform::oauth::OAuthAuthentication;

namespace {

// OAuth Core 1.0, Appendix A.5: the photo request with its fixed nonce and timestamp.
OAuthAuthentication photoExample() {
    // The two arguments are the consumer key and the consumer secret; the token pair is set
    // separately below.
    OAuthAuthentication authentication("dpf43f3p2l4k3l03", "kd24iq12o263ja94");
    authentication.token = "nnpp935s01sl7vtp";
    authentication.tokenSecret = "pfsferu6ol9j7j98";
    // Replacing both generators gives the same signature every time for the same request.
    authentication.makeNonce = [] { return "kllo9940pd9333jh"; };
    authentication.makeTimestamp = [] { return "1191242096"; };
    return authentication;
}

// Returns the first Authorization header's value, or an empty string when the request has none.
std::string authorization(const HttpRequest& request) {
    for (const auto& header : request.headers) {
        if (header.name == "Authorization") return header.value;
    }
    return {};
}

}  // namespace

TEST(OAuthAuthentication, ThePublishedExampleGivesItsBaseStringAndSignature) {
    const auto authentication = photoExample();
    // The parameters go in unsorted. The expected text has them sorted by name, each pair encoded,
    // and joined with an encoded &, so that file comes before the oauth_ names and size comes
    // last.
    const std::string base = OAuthAuthentication::signatureBaseString(
        "GET", "http://photos.example.net/photos",
        {{"file", "vacation.jpg"}, {"size", "original"}, {"oauth_consumer_key", "dpf43f3p2l4k3l03"},
         {"oauth_token", "nnpp935s01sl7vtp"}, {"oauth_signature_method", "HMAC-SHA1"},
         {"oauth_timestamp", "1191242096"}, {"oauth_nonce", "kllo9940pd9333jh"}, {"oauth_version", "1.0"}});
    EXPECT_EQ(base,
              "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03%"
              "26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096%"
              "26oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal");
    // The signature uses both the consumer secret and the token secret set in photoExample.
    EXPECT_EQ(authentication.signature(base), "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");

    // The same request signed whole: the query joins the signed parameters.
    HttpRequest request;
    // The expected signature below is the one computed above, so the query's file and size must
    // have been signed with the oauth_ parameters.
    request.url = "http://photos.example.net/photos?file=vacation.jpg&size=original";
    authentication.authorizeRequest(request);
    const std::string header = authorization(request);
    EXPECT_TRUE(header.starts_with("OAuth ")) << header;
    // In the header the same signature appears percent-encoded: + becomes %2B, / becomes %2F and =
    // becomes %3D.
    EXPECT_NE(header.find("oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\""), std::string::npos) << header;
    EXPECT_NE(header.find("oauth_token=\"nnpp935s01sl7vtp\""), std::string::npos) << header;
}

TEST(OAuthAuthentication, TheAddressIsNormalisedBeforeSigning) {
    struct Case {
        const char* url;
        const char* normalized;
    };
    // Scheme and host are lowercased, the default ports (80 for http, 443 for https) are dropped
    // and other ports kept, the query and fragment are removed, and an empty path becomes /.
    const Case cases[] = {
        {"HTTP://Photos.Example.NET:80/photos", "http%3A%2F%2Fphotos.example.net%2Fphotos"},
        {"https://example.net:443/a?b=c", "https%3A%2F%2Fexample.net%2Fa"},
        {"http://example.net:8080/a#part", "http%3A%2F%2Fexample.net%3A8080%2Fa"},
        {"http://example.net", "http%3A%2F%2Fexample.net%2F"},
    };
    for (const auto& c : cases) {
        // With no parameters, the base string ends in a bare &.
        EXPECT_EQ(OAuthAuthentication::signatureBaseString("GET", c.url, {}), std::string("GET&") + c.normalized + "&")
            << c.url;
    }
}

TEST(OAuthAuthentication, AnIndependentProviderAcceptsOurSignatures) {
    testkit::OAuthProvider provider;
    provider.resource("/photos", testkit::CannedReply(200, "granted"));
    OAuthAuthentication authentication(testkit::OAuthProvider::kConsumerKey, testkit::OAuthProvider::kConsumerSecret);
    authentication.token = testkit::OAuthProvider::kAccessToken;
    authentication.tokenSecret = testkit::OAuthProvider::kAccessSecret;

    struct Case {
        const char* name;
        const char* method;
        std::string query;
        std::string body;
    };
    // Covers an unsorted query with a repeated name, percent-encoded UTF-8 and quotes, and a form
    // body whose fields must be signed as well.
    const Case cases[] = {
        {"plain GET", "GET", "", ""},
        {"GET with a query", "GET", "?size=original&file=vacation.jpg&a=1&a=0", ""},
        {"GET with encoded text", "GET", "?q=caf%C3%A9%20%26%20%27tea%27", ""},
        {"POST form", "POST", "?x=1", "status=caf%C3%A9%20%E2%9C%93&name=%27A%27"},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.url = provider.server.url("/photos") + c.query;
        request.body = c.body;
        // Only requests with a body get the form content type, which marks the body as signable
        // fields.
        if (!c.body.empty()) request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
        authentication.authorizeRequest(request);
        // Http::send runs through testkit::offMainThread, and its response comes back here.
        const auto response = testkit::offMainThread([&] { return platform::Http::send(request); });
        EXPECT_EQ(response.status, 200) << c.name << ": " << response.body;
    }

    // A wrong secret is refused, so acceptance above means something.
    OAuthAuthentication wrong(testkit::OAuthProvider::kConsumerKey, "not the secret");
    wrong.token = testkit::OAuthProvider::kAccessToken;
    wrong.tokenSecret = testkit::OAuthProvider::kAccessSecret;
    HttpRequest request;
    request.url = provider.server.url("/photos");
    wrong.authorizeRequest(request);
    // The provider refuses a request signed with the wrong consumer secret, so the 200s above show
    // that it checks signatures.
    EXPECT_EQ(testkit::offMainThread([&] { return platform::Http::send(request); }).status, 401);
}

TEST(OAuthAuthentication, EveryRequestGetsAFreshNonce) {
    OAuthAuthentication authentication("key", "secret");
    const std::string first = authentication.makeNonce();
    // Expects at least 16 characters and a different value on the next call.
    EXPECT_GE(first.size(), 16u);
    EXPECT_NE(first, authentication.makeNonce());
}
