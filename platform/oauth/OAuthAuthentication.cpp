/*
 * Signs HTTP requests with OAuth 1.0 HMAC-SHA1. The code gathers the protocol parameters and the
 * request's query and form-body pairs. It builds the signature base string from those pairs and
 * keys the digest with both secrets. Only the oauth_ parameters and the signature go into the
 * Authorization header.
 */
#include "platform/oauth/OAuthAuthentication.h"

#include "platform/io/Crypto.h"
#include "platform/io/Url.h"
#include "platform/script/AsciiText.h"
#include "platform/social/FormFields.h"

#include <algorithm>
#include <chrono>

namespace platform::oauth {

namespace {

constexpr const char* kFormType = "application/x-www-form-urlencoded";
constexpr std::size_t kNonceBytes = 16;

std::string encode(std::string_view text) { return Http::percentEncode(text); }

// Only the first Content-Type header decides whether the body counts, and it must begin with the
// form type.
bool isFormBody(const HttpRequest& request) {
    if (request.method != "POST") return false;
    for (const auto& header : request.headers) {
        if (equalsIgnoringCase(header.name, "content-type")) return startsWithIgnoringCase(header.value, kFormType);
    }
    return false;
}

// Scheme and host in lower case, the port only when it is not the scheme's own, no query (9.1.2).
std::string normalizedUrl(std::string_view url) {
    const auto parsed = Url::parse(url);
    // An address that does not parse is signed exactly as given.
    if (!parsed) return std::string(url);
    std::string text = parsed->scheme + "://" + lowerCase(parsed->host);
    const bool defaultPort = (parsed->scheme == "http" && parsed->effectivePort() == 80) ||
                             (parsed->scheme == "https" && parsed->effectivePort() == 443);
    if (parsed->port && !defaultPort) text += ":" + std::to_string(*parsed->port);
    return text + (parsed->path.empty() ? "/" : parsed->path);
}

std::string randomNonce() { return Crypto::hexText(Crypto::randomBytes(kNonceBytes)); }

std::string secondsSinceEpoch() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace

OAuthAuthentication::OAuthAuthentication(std::string consumerKey, std::string consumerSecret)
    : makeNonce(randomNonce),
      makeTimestamp(secondsSinceEpoch),
      consumerKey_(std::move(consumerKey)),
      consumerSecret_(std::move(consumerSecret)) {}

std::string OAuthAuthentication::signatureBaseString(std::string_view method, std::string_view url,
                                                     std::vector<Parameter> parameters) {
    // Names and values are encoded before sorting, so the order is by encoded name and then, for
    // duplicate names, by encoded value.
    for (auto& [name, value] : parameters) {
        name = encode(name);
        value = encode(value);
    }
    std::sort(parameters.begin(), parameters.end());
    std::string normalized;
    for (const auto& [name, value] : parameters) normalized += (normalized.empty() ? "" : "&") + name + "=" + value;
    // Each part is encoded once more, so the "&" and "=" inside the joined parameters appear as
    // encoded text in the base string.
    return encode(method) + "&" + encode(normalizedUrl(url)) + "&" + encode(normalized);
}

std::string OAuthAuthentication::signature(std::string_view baseString) const {
    // Without a token, the key is the encoded consumer secret followed by a lone "&".
    const auto digest = Crypto::hmacSha1(encode(consumerSecret_) + "&" + encode(tokenSecret), baseString);
    return Crypto::base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

void OAuthAuthentication::authorizeRequest(HttpRequest& request, const std::vector<Parameter>& protocol) const {
    std::vector<Parameter> oauth = {
        {"oauth_consumer_key", consumerKey_},   {"oauth_nonce", makeNonce()},
        {"oauth_signature_method", "HMAC-SHA1"}, {"oauth_timestamp", makeTimestamp()},
        {"oauth_version", "1.0"},
    };
    if (!token.empty()) oauth.emplace_back("oauth_token", token);
    oauth.insert(oauth.end(), protocol.begin(), protocol.end());

    // The query and form-body pairs are signed but stay out of the header, because the request
    // already carries them.
    std::vector<Parameter> signed_ = oauth;
    if (const auto parsed = Url::parse(request.url); parsed && parsed->query) {
        for (auto& pair : social::parseFormPairs(*parsed->query)) signed_.push_back(std::move(pair));
    }
    if (isFormBody(request)) {
        for (auto& pair : social::parseFormPairs(request.body)) signed_.push_back(std::move(pair));
    }
    // The signature covers every pair in signed_, then it is added to the header list only.
    oauth.emplace_back("oauth_signature", signature(signatureBaseString(request.method, request.url, signed_)));

    std::string header = "OAuth ";
    // Each pair is written as name="value", and the pairs are joined with ", ".
    for (std::size_t i = 0; i < oauth.size(); ++i) {
        header += (i > 0 ? ", " : "") + encode(oauth[i].first) + "=\"" + encode(oauth[i].second) + "\"";
    }
    request.headers.push_back({"Authorization", header});
}

}  // namespace platform::oauth
