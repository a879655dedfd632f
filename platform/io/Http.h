#pragma once

#include <cstdint>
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
    // Limit on the whole request, connection to last byte; 0 or less: no limit (long streams).
    double timeoutSeconds = 60;
};

struct HttpResponse {
    long status = 0;
    std::vector<HttpHeader> headers;  // those of the final reply when redirects were followed
    std::string body;
    std::string error;  // transport error text; empty when a whole reply came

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

// The length a reply's head announces ("Content-Length"); nothing when absent or not a number.
std::optional<std::int64_t> contentLength(const std::vector<HttpHeader>& headers);

// For values placed in query strings: everything but the unreserved characters of URIs
// (letters, digits, "-", ".", "_", "~") becomes %XX, byte by byte.
std::string percentEncode(std::string_view text);

}  // namespace Http
}  // namespace platform
