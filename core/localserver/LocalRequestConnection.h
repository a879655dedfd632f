#pragma once

#include "platform/io/Bundle.h"

#include <httplib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What the container adds to each request of the local server: the Host guard and the mapping
// from a request path to a file under the document root (or to a script of the bundle).
// It only reads its settings, so the server's threads share one instance without a lock.
class LocalRequestConnection {
public:
    // documentRoot is the CacheRoot; port is the one the server listens on, which local pages
    // name in their addresses.
    LocalRequestConnection(std::filesystem::path documentRoot, std::filesystem::path bundleResources,
                           int port);

    // Whether a Host header value names this machine: localhost, 127.0.0.1 or [::1], with an
    // optional ":port". Anything else (another name that merely starts like one) is refused, so
    // a page of another site cannot reach us through a rebound DNS name.
    static bool isLocalHost(std::string_view host);

    // The Host guard; runs before any routing. Answers 403 and returns true when the request
    // must not be handled.
    bool replyToHTTPRequest(const httplib::Request& request, httplib::Response& response) const;
    // The guard's 403 carries exactly one header, "Content-Length: 0"; this strips what the
    // server package adds to every reply after the handlers ran.
    static void trimForbiddenReply(httplib::Response& response);

    // GET and HEAD: the mapped file, or 404.
    void serveFile(const httplib::Request& request, httplib::Response& response) const;

    // The file for a request path (still percent-encoded, without the query), or nothing.
    // Paths ending in "/" get "index.html"; "_vantoro/<name>.js" comes from the referring local
    // page's own release, or else from the bundle; everything is confined to the document root.
    std::optional<std::filesystem::path> filePathForURI(std::string_view uri,
                                                        std::optional<std::string> referer) const;

private:
    std::optional<std::filesystem::path> libraryScriptPath(std::string_view path,
                                                           const std::optional<std::string>& referer) const;
    std::optional<std::string> releaseOfLocalPage(const std::string& referer) const;
    std::optional<std::filesystem::path> bundleScript(std::string_view name) const;

    std::filesystem::path documentRoot_;
    platform::Bundle bundle_;
    std::string localAuthority_;  // "localhost:<port>"
};
