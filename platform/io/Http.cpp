#include "platform/io/Http.h"

#include "platform/io/Files.h"
#include "platform/io/HttpCurl.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/script/AsciiText.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <memory>

namespace platform {
namespace {

constexpr const char* kUserAgent = "tolbin/1.0";
constexpr double kConnectTimeoutSeconds = 30;
constexpr const char* kCutError = "cut at quit";

std::atomic<bool> transfersCutNow{false};
std::atomic<bool> refusedOnMainThread{false};

// ASCII only, whatever the process locale says.
bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isToken(std::string_view text) {
    constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return isAsciiAlnum(c) || extra.find(c) != std::string_view::npos;
    });
}

// At least 1: curl reads 0 as "no limit".
long milliseconds(double seconds) {
    return static_cast<long>(std::clamp(seconds * 1000, 1.0, 1e9));
}

// Locale-independent, shortest form.
std::string numberText(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

HeaderList makeHeaderList(const std::vector<HttpHeader>& headers) {
    return {httpcurl::headerList(headers), &curl_slist_free_all};
}

// One request on its own easy handle. The body goes either into the response or, when a
// stream handler is given, to that handler.
class Transfer {
public:
    Transfer(const HttpRequest& request, const Http::StreamHandler* handler)
        : request_(request), handler_(handler) {}

    HttpResponse run() {
        if (std::string reason = httpcurl::invalidRequestReason(request_); !reason.empty()) {
            return failed(std::move(reason));
        }
        if (Http::transfersCut()) return failed(kCutError);
        if (RunLoop::isMainThread()) {
            const bool refuse = refusedOnMainThread.load();
            logError("Http: %s %s on the main thread%s: it would hold the window; send it from a worker",
                     request_.method.c_str(), loggableAddress(request_.url).c_str(), refuse ? " refused" : "");
            if (refuse) return failed(Http::kOnMainThread);
        }
        httpcurl::initCurlOnce();
        if (!easy_ || !configure()) return failed("could not set up the request");

        lastActivity_ = std::chrono::steady_clock::now();
        const CURLcode result = curl_easy_perform(easy_.get());
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &response_.status);
        if (result != CURLE_OK) return failed(errorText(result));
        if (!headDelivered_) deliverHead();  // a reply without body still has a head
        return std::move(response_);
    }

private:
    bool configure() {
        CURL* easy = easy_.get();
        if (!headerList_ && !request_.headers.empty()) return false;
        // Only web addresses, also after redirects: other schemes reach local files and programs.
        const bool ok = curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str()) == CURLE_OK &&
                        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, httpcurl::kAllowedProtocols) == CURLE_OK &&
                        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, httpcurl::kAllowedProtocols) == CURLE_OK;
        // No signals: time-outs must not raise them while other threads run requests too.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, httpcurl::kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);  // a User-Agent header wins
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList_.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer_);
        configureTimeouts();
        configureMethod();
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeaderLine);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBodyBytes);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        return ok;
    }

    // The idle time-out is watched in the progress callback rather than with curl's low-speed
    // limit: that one averages over several seconds, so a stall right after a burst would be
    // caught late, and it only counts in whole seconds. The same callback cuts the transfer at quit.
    void configureTimeouts() {
        CURL* easy = easy_.get();
        httpcurl::setTimeLimits(easy, request_.timeoutSeconds, request_.totalLimitSeconds);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    }

    static int onProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
        return static_cast<Transfer*>(self)->shouldStop(received + sent) ? 1 : 0;  // non-zero aborts
    }

    bool shouldStop(curl_off_t bytesMoved) {
        cut_ = Http::transfersCut();
        return cut_ || hasStalled(bytesMoved);
    }

    // curl calls this often while bytes move and about once a second while none do.
    bool hasStalled(curl_off_t bytesMoved) {
        if (request_.timeoutSeconds <= 0) return false;
        const auto now = std::chrono::steady_clock::now();
        if (bytesMoved != bytesMoved_) {
            bytesMoved_ = bytesMoved;
            lastActivity_ = now;
            return false;
        }
        stalled_ = now - lastActivity_ > std::chrono::duration<double>(request_.timeoutSeconds);
        return stalled_;
    }

    // curl picks GET, POST (when there is a body) or HEAD by itself, which keeps its redirect
    // rules (POST becomes GET after 303); any other method is named explicitly.
    void configureMethod() {
        CURL* easy = easy_.get();
        const bool isHead = request_.method == "HEAD";
        const bool hasBody = !request_.body.empty() || request_.method == "POST";
        if (isHead) {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (hasBody) {
            const auto size = static_cast<curl_off_t>(request_.body.size());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, size);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body.data());
        }
        const char* implied = isHead ? "HEAD" : hasBody ? "POST" : "GET";
        if (request_.method != implied) {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
        }
    }

    static size_t onHeaderLine(char* data, size_t size, size_t count, void* self) {
        static_cast<Transfer*>(self)->addHeaderLine(std::string_view(data, size * count));
        return size * count;
    }

    static size_t onBodyBytes(char* data, size_t size, size_t count, void* self) {
        const bool more = static_cast<Transfer*>(self)->deliverBody(std::string_view(data, size * count));
        return more ? size * count : 0;  // a short count makes curl stop
    }

    // Each reply of a redirect chain starts with its status line; only the last one's
    // headers are kept.
    void addHeaderLine(std::string_view line) {
        std::vector<HttpHeader>& headers = response_.headers;
        if (line.starts_with("HTTP/")) {
            headers.clear();
        } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !headers.empty()) {
            headers.back().value += " " + std::string(trimmed(line));  // folded continuation
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            headers.push_back({std::string(trimmed(line.substr(0, colon))),
                               std::string(trimmed(line.substr(colon + 1)))});
        }
    }

    bool deliverBody(std::string_view chunk) {
        bodyBytes_ += static_cast<std::int64_t>(chunk.size());
        if (bodyBytes_ > request_.maxBodyBytes) {
            tooLarge_ = true;
            return false;
        }
        if (!handler_) {
            response_.body.append(chunk);
            return true;
        }
        if (!headDelivered_ && !deliverHead()) return abortedByCaller();
        if (handler_->onData && !handler_->onData(chunk)) return abortedByCaller();
        return true;
    }

    bool deliverHead() {
        headDelivered_ = true;
        if (!handler_ || !handler_->onResponse) return true;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &response_.status);
        return handler_->onResponse(response_.status, response_.headers);
    }

    bool abortedByCaller() {
        abortedByCaller_ = true;
        return false;
    }

    std::string errorText(CURLcode result) const {
        if (abortedByCaller_) return "aborted by the caller";
        if (cut_) return kCutError;
        if (stalled_) return httpcurl::idleError(request_.timeoutSeconds);
        if (tooLarge_) return "the body is larger than " + std::to_string(request_.maxBodyBytes) + " bytes";
        return errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(result);
    }

    // What came of a body before the failure is no reply: callers never see a cut one.
    HttpResponse failed(std::string error) {
        response_.body.clear();
        VTLog("Http: %s %s failed: %s", request_.method.c_str(), loggableAddress(request_.url).c_str(), error.c_str());
        response_.error = std::move(error);
        return std::move(response_);
    }

    const HttpRequest& request_;
    const Http::StreamHandler* handler_;
    EasyHandle easy_{curl_easy_init(), &curl_easy_cleanup};
    HeaderList headerList_ = makeHeaderList(request_.headers);
    HttpResponse response_;
    bool headDelivered_ = false;
    bool abortedByCaller_ = false;
    bool stalled_ = false;
    bool cut_ = false;
    bool tooLarge_ = false;
    std::int64_t bodyBytes_ = 0;
    curl_off_t bytesMoved_ = 0;
    std::chrono::steady_clock::time_point lastActivity_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace

namespace httpcurl {

// curl_global_init is not thread-safe itself; a function-local static runs it exactly once.
void initCurlOnce() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)result;
}

// Header values come from outside input at times; a line break would smuggle in headers.
std::string invalidRequestReason(const HttpRequest& request) {
    if (!isToken(request.method)) return "invalid method";
    for (const HttpHeader& header : request.headers) {
        if (!isToken(header.name)) return "invalid header name";
        if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return "line break in header " + header.name;
        }
    }
    return {};
}

// Null when there are no headers, and when memory ran out.
curl_slist* headerList(const std::vector<HttpHeader>& headers) {
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list{nullptr, &curl_slist_free_all};
    for (const HttpHeader& header : headers) {
        // curl's way to send a header with an empty value is "Name;".
        const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        curl_slist* head = curl_slist_append(list.get(), line.c_str());
        if (!head) return nullptr;
        list.release();
        list.reset(head);
    }
    return list.release();
}

void setTimeLimits(void* easy, double idleSeconds, double totalSeconds) {
    const double connect = idleSeconds > 0 ? std::min(idleSeconds, kConnectTimeoutSeconds) : kConnectTimeoutSeconds;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(connect));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, totalSeconds > 0 ? milliseconds(totalSeconds) : 0L);
}

std::string idleError(double idleSeconds) {
    return "no data for " + numberText(idleSeconds) + " s";
}

}  // namespace httpcurl

void Http::refuseOnMainThread(bool refuse) { refusedOnMainThread.store(refuse); }

void Http::cutTransfers() { transfersCutNow.store(true); }
void Http::resumeTransfers() { transfersCutNow.store(false); }
bool Http::transfersCut() { return transfersCutNow.load(); }

HttpResponse HttpResponse::failure(std::string error) {
    HttpResponse response;
    response.error = std::move(error);
    return response;
}

bool HttpResponse::ok() const {
    return error.empty() && status >= 200 && status <= 299;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const HttpHeader& candidate : headers) {
        if (equalsIgnoringCase(candidate.name, name)) return candidate.value;
    }
    return std::nullopt;
}

namespace Http {

std::optional<std::int64_t> contentLength(const std::vector<HttpHeader>& headers) {
    HttpResponse head;
    head.headers = headers;
    const auto text = head.header("Content-Length");
    std::int64_t value = 0;
    if (!text) return std::nullopt;
    if (std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc()) return std::nullopt;
    return value;
}

HttpResponse send(const HttpRequest& request) {
    return Transfer(request, nullptr).run();
}

void sendInBackground(HttpRequest request, std::function<void(const HttpResponse&)> done, std::string threadName) {
    auto finish = std::make_shared<std::function<void(const HttpResponse&)>>(std::move(done));
    const bool started = Threads::detach(
        // The callback is handed on, never dropped here: what it holds is released on the main thread.
        [request = std::move(request), finish]() mutable {
            HttpResponse reply = send(request);
            RunLoop::post([finish = std::move(finish), reply = std::move(reply)] { (*finish)(reply); });
        },
        std::move(threadName));
    if (!started) RunLoop::post([finish] { (*finish)(HttpResponse::failure(kNoThread)); });
}

HttpResponse stream(const HttpRequest& request, const StreamHandler& handler) {
    return Transfer(request, &handler).run();
}

HttpResponse download(const HttpRequest& request, const DownloadTarget& target) {
    // Opened only for a 2xx reply, so that an error page never replaces the target.
    std::optional<Files::PendingFile> file;
    std::optional<std::int64_t> expected;
    bool writeFailed = false;
    StreamHandler handler;
    handler.onResponse = [&](long status, const std::vector<HttpHeader>& headers) {
        if (status < 200 || status > 299) return true;
        expected = contentLength(headers);
        file.emplace(target.file);
        writeFailed = !file->isOpen();
        return !writeFailed;
    };
    handler.onData = [&](std::string_view chunk) {
        if (!file) return true;
        writeFailed = !file->append(chunk);
        return !writeFailed && (!target.progress || target.progress(file->size(), expected));
    };
    HttpResponse response = stream(request, handler);
    const auto fail = [&](const std::string& why) {
        VTLog("Http: download of %s into %s failed: %s", loggableAddress(request.url).c_str(), target.file.c_str(),
              why.c_str());
        response.error = why;
        return std::move(response);
    };
    if (writeFailed) return fail("cannot write " + target.file.string());
    if (!response.ok() || !file) return response;
    if (expected && *expected != file->size()) return fail("the reply ended before its announced length");
    if (!target.acceptEmpty && file->size() == 0) return fail("empty reply");
    if (!file->commit()) return fail("cannot write " + target.file.string());
    return response;
}

std::string percentEncode(std::string_view text) {
    constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += hexDigits[byte >> 4];
            encoded += hexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace Http
}  // namespace platform
