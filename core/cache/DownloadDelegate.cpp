/*
 * Runs one package download into strBundle through FileDownloadBounds, so the size, time,
 * in-flight and free-space limits all apply. Byte counts become throttled progress fractions.
 * start blocks until the reply ends, then stores bSuccess before bDone, so a thread polling bDone
 * reads the final bSuccess.
 */
#include "core/cache/DownloadDelegate.h"

#include "core/bridge/RemoteData.h"
#include "core/cache/FileDownloadBounds.h"
#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"

namespace {

constexpr double kProgressIntervalSeconds = 1;

}  // namespace

DownloadDelegate::DownloadDelegate(std::string strBundle, Progress progress)
    : strBundle(std::move(strBundle)), progress_(std::move(progress)) {}

bool DownloadDelegate::start(const std::string& url) {
    const platform::HttpRequest request = RemoteData::request(url, "GET", {});
    const auto onProgress = [this](std::int64_t received, std::optional<std::int64_t> expected) {
        didReceiveData(received, expected);
        // Always true: progress reporting never cancels the transfer.
        return true;
    };
    const platform::HttpResponse response =
        FileDownloadBounds::download(request, {.file = strBundle, .acceptEmpty = false, .progress = onProgress});
    bSuccess = response.ok();
    if (!bSuccess) {
        // Prefers the transport's error text; without one the HTTP status is logged.
        const std::string why = response.error.empty() ? "status " + std::to_string(response.status) : response.error;
        VTLog("download into %s failed: %s", strBundle.c_str(), why.c_str());
    }
    bDone = true;
    return bSuccess;
}

void DownloadDelegate::didReceiveData(std::int64_t received, std::optional<std::int64_t> expected) {
    current = received;
    length = expected.value_or(0);
    const double now = platform::RunLoop::now();
    // Without an announced length, length is 0 and no fraction is ever reported. With one, 5 MB of
    // 20 MB reports 0.25, at most once a second.
    if (now - lastUpdateTime > kProgressIntervalSeconds && length > 0) {
        progress_(static_cast<double>(current) / static_cast<double>(length));
        lastUpdateTime = now;
    }
}
