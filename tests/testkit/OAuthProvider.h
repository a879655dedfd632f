#pragma once

#include "testkit/LoopbackServer.h"

#include <mutex>
#include <string>
#include <vector>

namespace testkit {

// An OAuth 1.0 service provider on the loopback server that checks every signature with
// liboauth, an implementation independent of ours: request token, an authorisation page that
// sends the browser on to the consumer's callback with a verifier, access token, and protected
// resources that answer only requests signed with the access token.
class OAuthProvider {
public:
    static constexpr const char* kConsumerKey = "key'consumer";
    static constexpr const char* kConsumerSecret = "secret&consumer";
    static constexpr const char* kAccessToken = "access-token";
    static constexpr const char* kAccessSecret = "access&secret";

    OAuthProvider();

    std::string requestTokenUrl() const { return server.url("/request_token"); }
    std::string authorizeUrl() const { return server.url("/authorize"); }
    std::string accessTokenUrl() const { return server.url("/access_token"); }

    // A protected resource: the reply for requests signed with the access token (any method);
    // others get 401.
    void resource(const std::string& path, CannedReply reply);

    // One signed request the provider received and whether its signature held.
    struct Check {
        std::string path;
        std::string method;
        bool valid = false;
    };
    std::vector<Check> checks() const;
    // The "scope" the request-token request carried.
    std::string scope() const;
    // How many authorisation pages were served (one per sign-in).
    int authorizePages() const;

    LoopbackServer server;

private:
    bool verify(const ReceivedRequest& request, const std::string& token, const std::string& secret);

    mutable std::mutex mutex_;
    std::vector<Check> checks_;
    std::string callback_;
    std::string scope_;
    int authorizePages_ = 0;
};

}  // namespace testkit
