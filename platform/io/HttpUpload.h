#pragma once

#include "platform/io/Http.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// One POST whose body is a file of known length, sent by a thread of its own so that the main
// thread never waits on the network. Started on the main thread; every report reaches the
// handler there, and none arrives once cancel() has returned or the upload is destroyed.
class HttpUpload {
public:
    // The failure texts callers tell apart: the peer went away (or never answered the connection)
    // and nothing moved for the time-out.
    static constexpr const char* kConnectionLost = "HTTP request connection lost";
    static constexpr const char* kTimedOut = "HTTP request timeout";

    struct Request {
        std::string url = {};
        std::vector<HttpHeader> headers = {};
        std::filesystem::path body = {};
        // Idle time-out: the upload fails when no byte has moved for this long.
        double timeoutSeconds = HttpLimits::kIdleSeconds;
        // The upload fails ("HTTP request timeout") when it lasts longer; 0 or less: none.
        double totalLimitSeconds = HttpLimits::kTotalSeconds;
        // The answer, from the last byte of the body sent to the reply's end, fails the same way
        // when it lasts longer: a large file may need more than totalLimitSeconds to go out, yet
        // a peer that trickles its reply must not hold the upload for ever. 0 or less: none.
        double answerLimitSeconds = HttpLimits::kTotalSeconds;
        // The most bytes the reply's body may have.
        std::int64_t maxBodyBytes = HttpLimits::kBodyBytes;
    };

    struct Handler {
        // Bytes of the body sent so far, of all of them; rising, the last call with sent == total
        // once the whole body is out.
        std::function<void(std::int64_t sent, std::int64_t total)> onProgress = nullptr;
        // Once, at the end: the reply (any status), or the failure in `error`.
        std::function<void(const HttpResponse& response)> onFinish = nullptr;
    };

    // Null, with a log line, when the upload cannot start: not http or https, a bad header, a
    // body file that cannot be opened.
    static std::unique_ptr<HttpUpload> start(Request request, Handler handler);
    ~HttpUpload();
    HttpUpload(const HttpUpload&) = delete;
    HttpUpload& operator=(const HttpUpload&) = delete;

    // Stops the transfer; the handler hears nothing more. Main thread.
    void cancel();
    // From start until the finish has been reported or the upload cancelled. Main thread.
    bool isRunning() const;

private:
    struct Shared;
    struct Curl;

    HttpUpload(std::shared_ptr<Shared> shared, std::unique_ptr<Curl> curl);
    void pump();
    void finish(long result);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Curl> curl_;
    std::thread thread_;
};

}  // namespace platform
