#pragma once

#include "platform/io/Http.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// One streaming request, pumped by a thread of its own from its opening to its destruction.
// The reader takes the head and the body bytes whenever it likes; `onActivity` (run on the
// stream's thread, so it only hands the news on) tells it when something arrived.
// HTTP and HTTPS only (also on redirects); a peer answering without an HTTP head, such as an
// "ICY 200 OK" radio server, is read as body bytes from its first byte.
class HttpStream {
public:
    static constexpr std::size_t kMaxRead = 4096;

    struct Request {
        std::string url = {};
        std::vector<HttpHeader> headers = {};
        bool followRedirects = false;
        // The stream fails when no byte has moved for this long; 0 or less: none.
        double timeoutSeconds = HttpLimits::kIdleSeconds;
        // The stream fails when it lasts longer; 0 or less: none (a radio plays for as long as it lasts).
        double totalLimitSeconds = HttpLimits::kTotalSeconds;
        // The stream fails when more body bytes than this wait unread, so a reader that falls
        // behind a fast peer does not fill the memory.
        std::int64_t maxUnreadBytes = HttpLimits::kBodyBytes;
    };

    // Null when the request cannot be sent at all (not http or https, a bad header).
    static std::unique_ptr<HttpStream> open(Request request, std::function<void()> onActivity);
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // The final reply's status and header lines as received, each ending in "\r\n", followed by
    // the blank line; empty until the head is complete (and for a reply without one).
    std::string head() const;
    bool headComplete() const;
    long status() const;

    // Up to min(size, kMaxRead) body bytes; 0 when none are waiting.
    std::size_t read(std::uint8_t* into, std::size_t size);
    std::size_t available() const;
    // The transfer is over: whole (ended) or not (failed); bytes may still wait to be read.
    bool ended() const;
    bool failed() const;
    std::string error() const;

    // Waits up to `seconds` for news (head, bytes, end), returning as soon as there is some.
    void poll(double seconds);

    // For the thread: what curl delivers.
    void addHeaderLine(std::string_view line);
    // False ends the transfer: too many bytes wait unread.
    bool addBody(std::string_view bytes);

private:
    explicit HttpStream(Request request, std::function<void()> onActivity);
    void pump();
    bool idleTooLong() const;
    void finish(bool whole, std::string error);
    void notify(std::unique_lock<std::mutex>& hold);

    const Request request_;
    const std::function<void()> onActivity_;

    mutable std::mutex mutex_;
    std::condition_variable news_;
    bool fresh_ = false;
    std::string headLines_;
    std::string head_;
    long status_ = 0;
    std::string body_;
    std::size_t bodyRead_ = 0;
    bool done_ = false;
    bool failed_ = false;
    std::string error_;

    // Pump thread only.
    std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
    std::string limitError_;

    struct Curl;
    std::unique_ptr<Curl> curl_;
    std::thread thread_;
};

}  // namespace platform
