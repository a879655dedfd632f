/*
 * Runs one streaming HTTP or HTTPS transfer on a curl multi handle, driven by a thread of its own,
 * and hands the reply's head and body to a reader on other threads. open() checks the address and
 * headers. The constructor points curl's header and body callbacks at the stream, and pump() then
 * loops over perform, completion messages, the idle check and a short poll until the transfer ends
 * or is stopped. The callbacks fill the fields guarded by mutex_, and each arrival sets fresh_,
 * wakes poll() and runs onActivity after the lock is released. The destructor sets stop and wakes
 * the poll before joining, so the thread is gone before the curl handles are freed.
 */
#include "platform/io/HttpStream.h"

#include "platform/io/HttpCurl.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>

namespace platform {
namespace {

// Once this many bytes (1 MiB) have been read from the front of body_, addBody erases them even
// while unread bytes still follow them.
constexpr std::size_t kDropReadBytes = 1 << 20;

// "HTTP/1.1 206 Partial Content" -> 206; 0 when the line is no status line.
long statusOf(std::string_view line) {
    // Takes the digits after the first blank, and from_chars stops at the next non-digit:
    // "HTTP/1.1 206 Partial Content" gives 206, and "HTTP/2 200" gives 200. When no digits follow,
    // status stays 0.
    if (!line.starts_with("HTTP/")) return 0;
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos) return 0;
    long status = 0;
    std::from_chars(line.data() + blank + 1, line.data() + line.size(), status);
    return status;
}

// These are the redirect statuses whose head addHeaderLine skips when curl is set to follow them.
bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// curl passes each header line with its line ending; returning anything but the full count would
// abort the transfer.
size_t onHeaderLine(char* data, size_t size, size_t count, void* self) {
    static_cast<HttpStream*>(self)->addHeaderLine(std::string_view(data, size * count));
    return size * count;
}

// addBody returns false only when the unread limit is exceeded; pump then reports limitError_
// rather than curl's own write error.
size_t onBodyBytes(char* data, size_t size, size_t count, void* self) {
    const bool kept = static_cast<HttpStream*>(self)->addBody(std::string_view(data, size * count));
    return kept ? size * count : 0;  // a short count makes curl stop
}

}  // namespace

// Owns the curl handles and the header list for the stream's whole life. Either init may return
// null, which open() checks. stop is set by the stream's destructor and read by pump on the worker
// thread.
struct HttpStream::Curl {
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    std::atomic<bool> stop{false};

    ~Curl() {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }
};

std::unique_ptr<HttpStream> HttpStream::open(Request request, std::function<void()> onActivity) {
    // check carries only the URL and headers, so invalidRequestReason judges them with the method
    // left at its default.
    HttpRequest check;
    check.url = request.url;
    check.headers = request.headers;
    if (!isWebAddress(request.url)) return nullptr;
    if (const auto reason = httpcurl::invalidRequestReason(check); !reason.empty()) {
        VTLog("HttpStream: %s not opened: %s", loggableAddress(request.url).c_str(), reason.c_str());
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<HttpStream> stream(new HttpStream(std::move(request), std::move(onActivity)));
    // Returning here destroys the stream before any thread exists; its destructor sees no joinable
    // thread and does nothing.
    if (!stream->curl_->multi || !stream->curl_->easy) return nullptr;
    // The raw pointer stays valid for the thread's whole life, because the destructor joins before
    // any member is freed.
    stream->thread_ = std::thread([raw = stream.get()] { raw->pump(); });
    return stream;
}

HttpStream::HttpStream(Request request, std::function<void()> onActivity)
    : request_(std::move(request)), onActivity_(std::move(onActivity)) {
    // Must run before Curl's member initialisers call curl_multi_init and curl_easy_init.
    httpcurl::initCurlOnce();
    curl_ = std::make_unique<Curl>();
    CURL* easy = curl_->easy;
    if (!easy) return;
    // Kept in Curl so the list lives as long as the easy handle uses it and is freed with it.
    curl_->headers = httpcurl::headerList(request_.headers);
    curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, httpcurl::kAllowedProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, httpcurl::kAllowedProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request_.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, httpcurl::kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Radio servers answer "ICY 200 OK", which only HTTP/0.9 leniency lets through, as body.
    curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // curl must not use signals for its time-outs, since it runs on a worker thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    httpcurl::setTimeLimits(easy, request_.timeoutSeconds, request_.totalLimitSeconds);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, curl_->headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    // The callbacks run only inside curl_multi_perform on the pump thread, so `this` is used there
    // alone.
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBodyBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (curl_->multi) curl_multi_add_handle(curl_->multi, easy);
}

// The wakeup makes a waiting curl_multi_poll return at once instead of after up to kPollMs.
HttpStream::~HttpStream() {
    if (thread_.joinable()) {
        curl_->stop = true;
        curl_multi_wakeup(curl_->multi);
        thread_.join();
    }
}

// A stop ends the loop without calling finish, so done_ stays false in that case.
void HttpStream::pump() {
    while (!curl_->stop) {
        int running = 0;
        if (curl_multi_perform(curl_->multi, &running) != CURLM_OK) {
            finish(false, "transfer broke down");
            return;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(curl_->multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            const CURLcode result = message->data.result;
            if (result == CURLE_OK) {
                finish(true, "");
            } else {
                // limitError_ is set only when addBody refused bytes; curl's own text for that
                // would merely name a write error.
                finish(false, limitError_.empty() ? curl_easy_strerror(result) : limitError_);
            }
            return;
        }
        // This check uses the time of the last callback, kept by this thread, on top of the limits
        // curl watches itself.
        if (idleTooLong()) {
            finish(false, httpcurl::idleError(request_.timeoutSeconds));
            return;
        }
        curl_multi_poll(curl_->multi, nullptr, 0, httpcurl::kPollMs, nullptr);
    }
}

bool HttpStream::idleTooLong() const {
    const double idle = request_.timeoutSeconds;
    // With timeoutSeconds 30, this is true once 30 s pass after the last header line or body
    // chunk. lastActivity_ starts at construction, so a peer that never sends anything also idles
    // out.
    return idle > 0 && std::chrono::steady_clock::now() - lastActivity_ > std::chrono::duration<double>(idle);
}

void HttpStream::finish(bool whole, std::string error) {
    std::unique_lock hold(mutex_);
    done_ = true;
    failed_ = !whole;
    error_ = std::move(error);
    notify(hold);
}

// onActivity runs after the unlock, so it may call the accessors, which lock the same
// non-recursive mutex, without deadlocking.
void HttpStream::notify(std::unique_lock<std::mutex>& hold) {
    fresh_ = true;
    news_.notify_all();
    hold.unlock();
    if (onActivity_) onActivity_();
}

// Each reply of a redirect chain starts with its status line; the head is complete at the
// blank line, unless curl goes on to the redirect's target.
void HttpStream::addHeaderLine(std::string_view line) {
    // Written without the lock, because only the pump thread reads or writes lastActivity_.
    lastActivity_ = std::chrono::steady_clock::now();
    std::unique_lock hold(mutex_);
    // A new status line starts a new reply, so the lines of an earlier reply in a redirect chain
    // are dropped.
    if (line.starts_with("HTTP/")) headLines_.clear();
    if (line != "\r\n" && line != "\n") {
        headLines_.append(line);
        return;
    }
    const long status = statusOf(headLines_);
    // 1xx replies such as 100 Continue come before the real head and are skipped.
    const bool interim = status >= 100 && status < 200;
    // A redirect head is skipped only when curl will follow it: following is on, and the head has
    // a Location line.
    const bool followed = request_.followRedirects && isRedirect(status) &&
                          headLines_.find("\nLocation:") != std::string::npos;
    if (interim || followed) return;
    // head_ keeps the closing blank line, and headComplete() tests only that head_ is non-empty.
    head_ = headLines_ + "\r\n";
    status_ = status;
    notify(hold);
}

bool HttpStream::addBody(std::string_view bytes) {
    lastActivity_ = std::chrono::steady_clock::now();
    std::unique_lock hold(mutex_);
    // What was read already is dropped once it is all read or has grown large, so that a long
    // stream read slightly behind does not grow its buffer.
    if (bodyRead_ > 0 && (bodyRead_ == body_.size() || bodyRead_ >= kDropReadBytes)) {
        body_.erase(0, bodyRead_);
        bodyRead_ = 0;
    }
    // With maxUnreadBytes 1000 and 900 bytes unread, a 200-byte chunk gives 1100 > 1000: the chunk
    // is not appended and the transfer stops.
    if (static_cast<std::int64_t>(body_.size() - bodyRead_ + bytes.size()) > request_.maxUnreadBytes) {
        limitError_ = "more than " + std::to_string(request_.maxUnreadBytes) + " bytes wait unread";
        return false;
    }
    body_.append(bytes);
    notify(hold);
    return true;
}

std::string HttpStream::head() const {
    std::lock_guard hold(mutex_);
    return head_;
}

bool HttpStream::headComplete() const {
    std::lock_guard hold(mutex_);
    return !head_.empty();
}

long HttpStream::status() const {
    std::lock_guard hold(mutex_);
    return status_;
}

std::size_t HttpStream::read(std::uint8_t* into, std::size_t size) {
    std::lock_guard hold(mutex_);
    // count is the least of the requested size, kMaxRead and the waiting bytes; when nothing waits
    // it is 0 and nothing is copied.
    const std::size_t count = std::min({size, kMaxRead, body_.size() - bodyRead_});
    std::copy_n(body_.data() + bodyRead_, count, into);
    // Read bytes stay in body_ until a later addBody erases them.
    bodyRead_ += count;
    return count;
}

std::size_t HttpStream::available() const {
    std::lock_guard hold(mutex_);
    return body_.size() - bodyRead_;
}

bool HttpStream::ended() const {
    std::lock_guard hold(mutex_);
    return done_ && !failed_;
}

bool HttpStream::failed() const {
    std::lock_guard hold(mutex_);
    return failed_;
}

std::string HttpStream::error() const {
    std::lock_guard hold(mutex_);
    return error_;
}

void HttpStream::poll(double seconds) {
    std::unique_lock hold(mutex_);
    // Returns at once when news arrived since the last poll; fresh_ is cleared either way, so each
    // piece of news wakes one poll.
    news_.wait_for(hold, std::chrono::duration<double>(seconds), [this] { return fresh_; });
    fresh_ = false;
}

}  // namespace platform
