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

// The bounds every request starts with, so that no caller can forget them: a peer that trickles
// or never stops sending ends the request as a failure, never as a success with a cut body.
namespace HttpLimits {
inline constexpr double kIdleSeconds = 60;
inline constexpr double kTotalSeconds = 300;
inline constexpr std::int64_t kBodyBytes = std::int64_t{64} << 20;
}  // namespace HttpLimits

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;
    // Idle time-out: the request fails when no byte has moved for this long, connecting and
    // waiting for the reply included; 0 or less: none (long streams).
    double timeoutSeconds = HttpLimits::kIdleSeconds;
    // Limit on the whole request, connection to last byte, so that a trickling peer cannot hold
    // the caller; 0 or less: none (streams that last as long as they play).
    double totalLimitSeconds = HttpLimits::kTotalSeconds;
    // The most body bytes a reply may have, in memory, streamed or written to a file.
    std::int64_t maxBodyBytes = HttpLimits::kBodyBytes;
};

struct HttpResponse {
    long status = 0;
    std::vector<HttpHeader> headers;  // those of the final reply when redirects were followed
    std::string body;
    std::string error;  // why it failed (transport, or a download's file); empty when a whole reply came

    // A reply that never came, for the reason given.
    static HttpResponse failure(std::string error);

    // A whole reply with a 2xx status; error statuses are failures for every caller.
    bool ok() const;
    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// HTTP and HTTPS only (also on redirects), peers verified. Every call is independent and may
// run on any thread but the main one: send, stream and download wait for the peer, and the
// window would hang meanwhile. On the main thread they are logged as errors and, once
// refuseOnMainThread(true) was called (the tests do), refused with kOnMainThread.
namespace Http {

inline constexpr const char* kOnMainThread = "refused: a blocking request on the main thread";
void refuseOnMainThread(bool refuse);

HttpResponse send(const HttpRequest& request);

// The end of the process: requests under way end as failed ("cut at quit") within about a
// second, and later ones fail at once, so that no worker waiting on a slow host holds the exit
// up. resumeTransfers lets them run again (tests).
void cutTransfers();
void resumeTransfers();
bool transfersCut();

// The reason a reply never came when no thread could start to fetch it.
inline constexpr const char* kNoThread = "no thread could start for the request";
// The reason a reply waited for on the main thread was given up: the application quits.
inline constexpr const char* kQuitting = "the application quits";

// Sends on a thread of its own (named threadName) and hands the reply to done on the main
// thread; when no thread can start, done gets a failure (kNoThread) all the same, so that the
// caller's failure path always runs.
void sendInBackground(HttpRequest request, std::function<void(const HttpResponse&)> done, std::string threadName);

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
