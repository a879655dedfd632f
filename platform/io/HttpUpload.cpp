/*
 * Sends a file as the body of a POST on a worker thread through curl, and reports progress and the
 * final reply on the main thread through RunLoop::post. start() checks the request, opens the file
 * and sets up the easy handle, then gives the upload a Shared (the handler and main-thread state)
 * and a Curl (the handles and thread-only state) before starting pump(). curl's progress callback
 * enforces the idle and answer limits and queues at most one progress report at a time through
 * Shared. finish() queues a last progress report and then the finish. Each posted task holds
 * Shared by shared_ptr, so it outlives the upload, and the cancelled flag makes reports still
 * queued do nothing.
 */
#include "platform/io/HttpUpload.h"

#include "platform/io/HttpCurl.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

namespace platform {
namespace {


// The time-out flags come first, because a stall or an answer that lasts too long aborts through
// the progress callback, which curl reports as aborted by callback rather than as a time-out. A
// refused reply chunk ends with a write error, so tooLarge is what names that case.
std::string failureText(CURLcode result, bool timedOut, bool tooLarge) {
    if (timedOut || result == CURLE_OPERATION_TIMEDOUT) return HttpUpload::kTimedOut;
    if (tooLarge) return "the reply is too large";
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return HttpUpload::kConnectionLost;
    default:
        return curl_easy_strerror(result);
    }
}

}  // namespace

// What the thread and the main thread share; it outlives the upload while reports are queued.
struct HttpUpload::Shared {
    Handler handler;
    // Main thread only.
    bool cancelled = false;
    // True from start until the finish report runs or cancel() is called.
    bool running = true;
    // Starts at -1, so even a first count of 0 is reported.
    std::int64_t reportedSent = -1;

    // The thread's newest progress, taken by the main thread when its report runs, so that a
    // fast transfer queues at most one report at a time.
    std::mutex mutex;
    // Overwritten by each queueProgress; only the newest count is kept for the report.
    std::int64_t sent = 0;
    std::int64_t total = 0;
    bool progressQueued = false;

    // Calls before the main thread runs the queued report only update sent: counts 10, 20 and 30
    // in quick succession post one task, which reports 30.
    void queueProgress(const std::shared_ptr<Shared>& self, std::int64_t nowSent) {
        {
            std::lock_guard hold(mutex);
            sent = nowSent;
            if (progressQueued) return;
            progressQueued = true;
        }
        // The task copies self, which keeps Shared alive until it runs even if the upload is gone.
        RunLoop::post([self] { self->reportProgress(); });
    }

    void reportProgress() {
        std::int64_t nowSent = 0;
        std::int64_t nowTotal = 0;
        {
            std::lock_guard hold(mutex);
            // Cleared before reading, so a count arriving after this point posts a fresh report.
            progressQueued = false;
            nowSent = sent;
            nowTotal = total;
        }
        // Also skips a repeated count, such as finish's final count when the last report already
        // showed it.
        if (cancelled || nowSent == reportedSent) return;
        reportedSent = nowSent;
        if (handler.onProgress) handler.onProgress(nowSent, nowTotal);
    }

    void reportFinish(const HttpResponse& response) {
        if (cancelled) return;
        // Cleared before onFinish runs, so isRunning() is already false inside the handler.
        running = false;
        if (handler.onFinish) handler.onFinish(response);
    }
};

// The first group of fields is copied from the request in start(); the thread-only group is
// touched by curl's callbacks and by finish(), all on the pump thread.
struct HttpUpload::Curl {
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    std::FILE* body = nullptr;
    std::atomic<bool> stop{false};
    std::string url;
    double idleSeconds = 60;
    double answerLimitSeconds = 0;
    std::int64_t bodyBytes = 0;
    std::int64_t maxBodyBytes = 0;
    std::weak_ptr<Shared> shared;

    // Thread only.
    HttpResponse response;
    curl_off_t bytesMoved = 0;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> answerStart;
    bool stalled = false;
    bool answerTooLong = false;
    bool tooLarge = false;

    ~Curl() {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
        if (body) std::fclose(body);
    }

    static size_t readBody(char* into, size_t size, size_t count, void* self) {
        // Returns the bytes read; 0 at end of file or on a read error.
        return std::fread(into, 1, size * count, static_cast<Curl*>(self)->body);
    }

    static size_t onReply(char* data, size_t size, size_t count, void* self) {
        return static_cast<Curl*>(self)->keepReply(std::string_view(data, size * count)) ? size * count : 0;
    }

    bool keepReply(std::string_view bytes) {
        // With maxBodyBytes 100 and 80 bytes kept, a 30-byte chunk gives 110 > 100: nothing is
        // appended, and the short count ends the transfer.
        tooLarge = static_cast<std::int64_t>(response.body.size() + bytes.size()) > maxBodyBytes;
        if (!tooLarge) response.body.append(bytes);
        return !tooLarge;
    }

    // Progress and the idle time-out in one place; curl calls it often while bytes move and
    // about once a second while none do. Non-zero aborts.
    static int onProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
        return static_cast<Curl*>(self)->progressed(received, sent) ? 0 : 1;
    }

    bool progressed(curl_off_t received, curl_off_t sent) {
        const auto now = std::chrono::steady_clock::now();
        // The answer clock starts at the first call that finds the whole body sent; with an empty
        // file that is the first call.
        if (!answerStart && sent >= bodyBytes) answerStart = now;
        answerTooLong = answerStart && answerLimitSeconds > 0 &&
                        now - *answerStart > std::chrono::duration<double>(answerLimitSeconds);
        if (answerTooLong) return false;
        // Any movement in either direction resets the idle clock and queues the upload count.
        if (received + sent != bytesMoved) {
            bytesMoved = received + sent;
            lastActivity = now;
            // The thread holds Shared only weakly; a posted report takes its own strong reference.
            if (auto state = shared.lock()) state->queueProgress(state, sent);
            return true;
        }
        stalled = now - lastActivity > std::chrono::duration<double>(idleSeconds);
        return !stalled;
    }
};

std::unique_ptr<HttpUpload> HttpUpload::start(Request request, Handler handler) {
    HttpRequest check;
    // The URL is left out of check because isWebAddress judges it just below.
    check.method = "POST";
    check.headers = request.headers;
    if (!isWebAddress(request.url)) {
        logError("HttpUpload: %s is no web address; not sent", loggableAddress(request.url).c_str());
        return nullptr;
    }
    if (const auto reason = httpcurl::invalidRequestReason(check); !reason.empty()) {
        logError("HttpUpload: %s not sent: %s", loggableAddress(request.url).c_str(), reason.c_str());
        return nullptr;
    }
    std::error_code error;
    // On a size error, body stays null and start fails with a log line.
    const auto size = std::filesystem::file_size(request.body, error);
    httpcurl::initCurlOnce();
    auto curl = std::make_unique<Curl>();
    curl->body = error ? nullptr : std::fopen(request.body.c_str(), "rb");
    if (!curl->body || !curl->multi || !curl->easy) {
        logError("HttpUpload: cannot send %s to %s", request.body.c_str(), loggableAddress(request.url).c_str());
        return nullptr;
    }
    curl->url = request.url;
    curl->idleSeconds = request.timeoutSeconds;
    curl->answerLimitSeconds = request.answerLimitSeconds;
    curl->bodyBytes = static_cast<std::int64_t>(size);
    curl->maxBodyBytes = request.maxBodyBytes;
    curl->headers = httpcurl::headerList(request.headers);
    // No "100 Continue" round trip before the body: the peers we post to answer only at the end.
    curl->headers = curl_slist_append(curl->headers, "Expect:");

    auto shared = std::make_shared<Shared>();
    shared->handler = std::move(handler);
    shared->total = static_cast<std::int64_t>(size);
    curl->shared = shared;

    CURL* easy = curl->easy;
    curl_easy_setopt(easy, CURLOPT_URL, curl->url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, httpcurl::kAllowedProtocols);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    httpcurl::setTimeLimits(easy, request.timeoutSeconds, request.totalLimitSeconds);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Curl::readBody);
    curl_easy_setopt(easy, CURLOPT_READDATA, curl.get());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, curl->headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Curl::onReply);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, curl.get());
    // curl calls the progress function set below only when this is 0.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Curl::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, curl.get());
    curl_multi_add_handle(curl->multi, easy);

    std::unique_ptr<HttpUpload> upload(new HttpUpload(std::move(shared), std::move(curl)));
    // The thread starts only after the upload owns both parts; cancel() joins it before any member
    // is freed.
    upload->thread_ = std::thread([raw = upload.get()] { raw->pump(); });
    return upload;
}

HttpUpload::HttpUpload(std::shared_ptr<Shared> shared, std::unique_ptr<Curl> curl)
    : shared_(std::move(shared)), curl_(std::move(curl)) {}

HttpUpload::~HttpUpload() {
    cancel();
}

// The flags are set before the join, so reports already queued do nothing. A second call finds the
// thread already joined and returns.
void HttpUpload::cancel() {
    shared_->cancelled = true;
    shared_->running = false;
    if (!thread_.joinable()) return;
    curl_->stop = true;
    curl_multi_wakeup(curl_->multi);
    thread_.join();
}

bool HttpUpload::isRunning() const {
    return shared_->running;
}

void HttpUpload::pump() {
    while (!curl_->stop) {
        int running = 0;
        if (curl_multi_perform(curl_->multi, &running) != CURLM_OK) {
            // A failing perform has no CURLcode of its own, so it is reported as CURLE_FAILED_INIT
            // and failureText gives curl's text for that code.
            finish(CURLE_FAILED_INIT);
            return;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(curl_->multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            finish(message->data.result);
            return;
        }
        curl_multi_poll(curl_->multi, nullptr, 0, httpcurl::kPollMs, nullptr);
    }
}

// The last progress goes ahead of the finish, so the caller sees the whole count before the end.
void HttpUpload::finish(long code) {
    const auto result = static_cast<CURLcode>(code);
    HttpResponse response = std::move(curl_->response);
    // The status stays 0 when no reply arrived.
    curl_easy_getinfo(curl_->easy, CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t sent = 0;
    // This is the count curl actually sent, which is smaller than the file when the transfer broke
    // off.
    curl_easy_getinfo(curl_->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
    if (result != CURLE_OK) {
        response.error = failureText(result, curl_->stalled || curl_->answerTooLong, curl_->tooLarge);
        VTLog("HttpUpload: %s failed: %s (%s)", loggableAddress(curl_->url).c_str(), response.error.c_str(),
              curl_easy_strerror(result));
    }
    shared_->queueProgress(shared_, sent);
    RunLoop::post([shared = shared_, response = std::move(response)] { shared->reportFinish(response); });
}

}  // namespace platform
