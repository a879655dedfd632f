#include "core/cache/DownloadDelegate.h"

#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"

#include <cstdio>

namespace {

constexpr double kProgressIntervalSeconds = 1;
// Whole packages on slow links take minutes; a stalled one must still end.
constexpr double kDownloadTimeoutSeconds = 600;

}  // namespace

DownloadDelegate::DownloadDelegate(std::string strBundle, Progress progress)
    : strBundle(std::move(strBundle)), progress_(std::move(progress)) {}

bool DownloadDelegate::start(const std::string& url) {
    platform::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = kDownloadTimeoutSeconds;
    platform::Http::StreamHandler handler;
    handler.onResponse = [this](long status, const std::vector<platform::HttpHeader>& headers) {
        return didReceiveResponse(status, platform::Http::contentLength(headers).value_or(0));
    };
    handler.onData = [this](std::string_view block) { return didReceiveData(block); };
    const platform::HttpResponse response = platform::Http::stream(request, handler);
    if (response.ok() && myHandle.is_open()) {
        didFinishLoading();
    } else if (!bDone) {
        didFailWithError(response.error.empty() ? "status " + std::to_string(response.status) : response.error);
    }
    return bSuccess;
}

bool DownloadDelegate::didReceiveResponse(long status, std::int64_t expectedLength) {
    length = expectedLength;
    if (status >= 200 && status <= 299) return true;
    didFailWithError("status " + std::to_string(status));
    return false;
}

bool DownloadDelegate::didReceiveData(std::string_view block) {
    if (!myHandle.is_open()) myHandle.open(strBundle, std::ios::binary | std::ios::trunc);
    myHandle.write(block.data(), static_cast<std::streamsize>(block.size()));
    if (!myHandle) {
        didFailWithError("cannot write " + strBundle);
        return false;
    }
    current += static_cast<std::int64_t>(block.size());
    const double now = platform::RunLoop::now();
    if (now - lastUpdateTime > kProgressIntervalSeconds && length > 0) {
        progress_(static_cast<double>(current) / static_cast<double>(length));
        lastUpdateTime = now;
    }
    return true;
}

void DownloadDelegate::didFinishLoading() {
    myHandle.close();
    bSuccess = static_cast<bool>(myHandle);
    if (!bSuccess) std::remove(strBundle.c_str());
    bDone = true;
}

void DownloadDelegate::didFailWithError(const std::string& error) {
    VTLog("download into %s failed: %s", strBundle.c_str(), error.c_str());
    if (myHandle.is_open()) myHandle.close();
    std::remove(strBundle.c_str());
    bSuccess = false;
    bDone = true;
}
