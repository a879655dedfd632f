/*
 * Serves the three OAuth 1.0 endpoints and any protected resources on the loopback server, and
 * judges each signed request by having liboauth rebuild the signature from the request and the
 * consumer and token secrets this provider knows. The request-token handler stores the consumer's
 * callback and scope. The authorisation page needs that stored callback to send the browser on
 * with the verifier. The access-token handler demands that verifier and a signature made with the
 * request token's secret. Every verify call appends a Check, and the accessors read the stored
 * state under the same mutex the handlers take.
 */
#include "testkit/OAuthProvider.h"

#include <oauth.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace testkit {

namespace {

// The secrets and the verifier hold characters that percent-encoding changes, so replies and
// redirects carry them through escape().
constexpr const char* kRequestToken = "request-token";
constexpr const char* kRequestSecret = "request&secret";
constexpr const char* kVerifier = "verifier'1";

// Gives back an empty string when liboauth returns null; the buffer liboauth allocated is released
// with free.
std::string unescape(const std::string& text) {
    char* plain = oauth_url_unescape(text.c_str(), nullptr);
    std::string result = plain ? plain : "";
    std::free(plain);
    return result;
}

std::string escape(const std::string& text) {
    char* escaped = oauth_url_escape(text.c_str());
    std::string result = escaped ? escaped : "";
    std::free(escaped);
    return result;
}

// The parameters of an "OAuth k="v", ..." header, still percent-encoded.
std::map<std::string, std::string> authorizationFields(std::string header) {
    std::map<std::string, std::string> fields;
    // A header without the "OAuth " prefix yields no fields, so verify finds no signature and
    // fails.
    if (header.rfind("OAuth ", 0) != 0) return fields;
    header.erase(0, 6);
    std::size_t at = 0;
    // Each pass skips spaces and commas, takes the name up to `="` and the value up to the next
    // quote: `OAuth a="1", b="x%20y"` gives {a: 1, b: x%20y}. A malformed tail stops the loop and
    // keeps what was read so far.
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ',')) ++at;
        const auto equals = header.find("=\"", at);
        if (equals == std::string::npos) break;
        const auto close = header.find('"', equals + 2);
        if (close == std::string::npos) break;
        // A repeated name keeps its last value.
        fields[header.substr(at, equals - at)] = header.substr(equals + 2, close - equals - 2);
        at = close + 1;
    }
    return fields;
}

// Only a form-encoded POST body takes part in the signature, as OAuth 1.0 requires; verify adds
// such a body's parameters and no other body.
bool isForm(const ReceivedRequest& request) {
    return request.method == "POST" &&
           request.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0;
}

}  // namespace

OAuthProvider::OAuthProvider() {
    server.handle("/request_token", [this](const ReceivedRequest& request, CannedReply& reply) {
        const auto fields = authorizationFields(request.header("Authorization"));
        // The request-token step is signed with the consumer secret alone (empty token and secret)
        // and must name a callback.
        if (!verify(request, "", "") || !fields.count("oauth_callback")) {
            reply = CannedReply(401, "bad request-token request");
            return;
        }
        std::lock_guard lock(mutex_);
        callback_ = unescape(fields.at("oauth_callback"));
        const auto scope = request.body.find("scope=");
        // Takes the decoded rest of the body after the first "scope=", or empty when the body has
        // none.
        scope_ = scope == std::string::npos ? "" : unescape(request.body.substr(scope + 6));
        reply = CannedReply(200, std::string("oauth_token=") + kRequestToken + "&oauth_token_secret=" +
                                     escape(kRequestSecret) + "&oauth_callback_confirmed=true",
                            "application/x-www-form-urlencoded");
    });
    server.handle("/authorize", [this](const ReceivedRequest& request, CannedReply& reply) {
        std::lock_guard lock(mutex_);
        // Counted before the checks, so a refused page still counts.
        ++authorizePages_;
        // Accepts only the request token issued above, and only after a request-token call has
        // stored a callback.
        if (request.param("oauth_token") != kRequestToken || callback_.empty()) {
            reply = CannedReply(400, "unknown request token");
            return;
        }
        const std::string target = callback_ + "?oauth_token=" + kRequestToken + "&oauth_verifier=" + escape(kVerifier);
        reply = CannedReply(200, "<html><body><script>location.replace('" + target + "');</script></body></html>",
                            "text/html");
    });
    server.handle("/access_token", [this](const ReceivedRequest& request, CannedReply& reply) {
        const auto fields = authorizationFields(request.header("Authorization"));
        // The verifier must decode to kVerifier, and the signature must use the request token and
        // its secret.
        const bool verified = fields.count("oauth_verifier") && unescape(fields.at("oauth_verifier")) == kVerifier;
        if (!verify(request, kRequestToken, kRequestSecret) || !verified) {
            reply = CannedReply(401, "bad access-token request");
            return;
        }
        reply = CannedReply(200, std::string("oauth_token=") + kAccessToken + "&oauth_token_secret=" + escape(kAccessSecret),
                            "application/x-www-form-urlencoded");
    });
}

void OAuthProvider::resource(const std::string& path, CannedReply answer) {
    server.handle(path, [this, answer](const ReceivedRequest& request, CannedReply& reply) {
        // Each resource keeps its own copy of the answer; any method passes as long as it is
        // signed with the access token.
        reply = verify(request, kAccessToken, kAccessSecret) ? answer : CannedReply(401, "signature refused");
    });
}

bool OAuthProvider::verify(const ReceivedRequest& request, const std::string& token, const std::string& secret) {
    auto fields = authorizationFields(request.header("Authorization"));
    // The signature is set aside decoded, then removed with realm, since neither enters the
    // signature base string.
    const std::string given = fields.count("oauth_signature") ? unescape(fields["oauth_signature"]) : "";
    fields.erase("oauth_signature");
    fields.erase("realm");
    // liboauth adds these three itself, from what this provider issued.
    const std::string consumer = fields.count("oauth_consumer_key") ? unescape(fields["oauth_consumer_key"]) : "";
    const std::string signedToken = fields.count("oauth_token") ? unescape(fields["oauth_token"]) : "";
    // The method must be HMAC-SHA1; the consumer key and token are kept to compare after liboauth
    // has signed.
    const bool hmac = fields["oauth_signature_method"] == "HMAC-SHA1";
    for (const char* own : {"oauth_consumer_key", "oauth_signature_method", "oauth_token"}) fields.erase(own);

    // The address as this server is reached, with every signed parameter, for liboauth to sign again.
    std::string address = server.url(request.path) + "?";
    if (!request.query.empty()) address += request.query + "&";
    if (isForm(request) && !request.body.empty()) address += request.body + "&";
    for (const auto& [name, value] : fields) address += name + "=" + value + "&";
    // Drops the trailing "&", or the "?" when the request carries no parameters at all.
    address.pop_back();
    char** argv = nullptr;
    int argc = oauth_split_url_parameters(address.c_str(), &argv);
    // A null token and secret make liboauth sign with the consumer secret only, as the
    // request-token step needs; the result array gains an oauth_signature entry.
    oauth_sign_array2_process(&argc, &argv, nullptr, OA_HMAC, request.method.c_str(), kConsumerKey, kConsumerSecret,
                              token.empty() ? nullptr : token.c_str(), secret.empty() ? nullptr : secret.c_str());
    std::string expected;
    // The expected signature is decoded so that it compares with the decoded one the client sent.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "oauth_signature=", 16) == 0) expected = unescape(argv[i] + 16);
    }
    oauth_free_array(&argc, &argv);

    // For the request-token step token is empty, so a request that carries any oauth_token is
    // refused.
    const bool valid = !given.empty() && given == expected && hmac && consumer == kConsumerKey && signedToken == token;
    std::lock_guard lock(mutex_);
    // Every check is recorded, refused or not, in the order requests arrived.
    checks_.push_back({request.path, request.method, valid});
    return valid;
}

// Each accessor copies under the lock, so the test reads a consistent value while handlers may
// still be writing.
std::vector<OAuthProvider::Check> OAuthProvider::checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
}

std::string OAuthProvider::scope() const {
    std::lock_guard lock(mutex_);
    return scope_;
}

int OAuthProvider::authorizePages() const {
    std::lock_guard lock(mutex_);
    return authorizePages_;
}

}  // namespace testkit
