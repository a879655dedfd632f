#pragma once

#include "core/localserver/LocalExchange.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/Url.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What the container adds to each request of the local server: the Host guard and the mapping
// from a request path to a file under the document root (or to a script of the bundle).
// It only reads its settings (the document root's folder is opened once, atomically), so the
// server's threads share one instance without a lock.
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

    // The whole answer to one request: the Host guard, then the mapped file.
    LocalReply reply(const LocalRequest& request) const;

    // The Host guard: the refusal (403 with no header of its own and no body) when the request
    // must not be handled, else nothing.
    std::optional<LocalReply> replyToHTTPRequest(const LocalRequest& request) const;

    // GET and HEAD: the mapped file, whole or the one range asked for; 404 when there is none.
    LocalReply replyWithFile(const LocalRequest& request) const;

    // The file for a request path (still percent-encoded, without the query), or nothing.
    // Paths ending in "/" get "index.html"; "_vantoro/<name>.js" comes from the referring local
    // page's own release, or else from the bundle; everything is confined to the document root.
    std::optional<std::filesystem::path> filePathForURI(std::string_view uri,
                                                        std::optional<std::string_view> referer) const;

private:
    // Where a request path leads before it is confined: a script of the bundle when bundleFile
    // is set, else a path below the document root, still percent-encoded.
    struct Target {
        std::string belowRoot;
        std::filesystem::path bundleFile;
    };
    UniqueFd open(const Target& target) const;
    std::optional<Target> targetForURI(std::string_view uri, std::optional<std::string_view> referer) const;
    std::optional<Target> libraryScript(std::string_view path,
                                                           std::optional<std::string_view> referer) const;
    std::optional<platform::Url> localPage(std::string_view address) const;
    static std::optional<std::string> releaseOfLocalPage(const platform::Url& page);
    std::optional<std::filesystem::path> bundleScript(std::string_view name) const;

    platform::Files::ConfinedFolder documentRoot_;
    platform::Bundle bundle_;
    int port_;
};
