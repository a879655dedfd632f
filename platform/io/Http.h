#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;
    // Idle time-out: the request fails when no byte has moved for this long, connecting and
    // waiting for the reply included; 0 or less: none (long streams).
    double timeoutSeconds = 60;
    // Limit on the whole request, connection to last byte, for callers whose thread must end
    // even when a peer keeps trickling; 0 or less: none.
    double totalLimitSeconds = 0;
};

struct HttpResponse {
    long status = 0;
    std::vector<HttpHeader> headers;  // those of the final reply when redirects were followed
    std::string body;
    std::string error;  // why it failed (transport, or a download's file); empty when a whole reply came

    // A whole reply with a 2xx status; error statuses are failures for every caller.
    bool ok() const;
    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// HTTP and HTTPS only (also on redirects), peers verified. Every call is independent and may
// run on any thread.
namespace Http {

HttpResponse send(const HttpRequest& request);

// Callbacks run on the calling thread; returning false aborts the request.
struct StreamHandler {
    // Once, when the final reply's head is in and before its first body bytes.
    std::function<bool(long status, const std::vector<HttpHeader>& headers)> onResponse;
    // The body as it arrives, in order.
    std::function<bool(std::string_view chunk)> onData;
};

// Like send, but the body goes to the handler instead of into the response.
HttpResponse stream(const HttpRequest& request, const StreamHandler& handler);

// Bytes received so far and the length the reply announced (nothing when it announced none);
// returning false aborts the download.
using DownloadProgress = std::function<bool(std::int64_t received, std::optional<std::int64_t> expected)>;

struct DownloadTarget {
    std::filesystem::path file;
    bool acceptEmpty = true;  // false: an empty body counts as no download
    DownloadProgress progress = nullptr;  // optional
};

// Streams the body into a temporary file beside target.file, which replaces it only when the
// whole reply came with a 2xx status and the announced length; anything else removes the
// temporary file and leaves target.file as it was. ok() says whether it was replaced; error
// says why not, unless the status alone does (the body of an error reply is dropped).
HttpResponse download(const HttpRequest& request, const DownloadTarget& target);

// The length a reply's head announces ("Content-Length"); nothing when absent or not a number.
std::optional<std::int64_t> contentLength(const std::vector<HttpHeader>& headers);

// For values placed in query strings: everything but the unreserved characters of URIs
// (letters, digits, "-", ".", "_", "~") becomes %XX, byte by byte.
std::string percentEncode(std::string_view text);

}  // namespace Http
}  // namespace platform
