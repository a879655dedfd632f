#include "services/PackageCacheDelegate.h"

#include "core/bridge/RemoteData.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"

namespace {

constexpr double kProgressInterval = 1.0;
constexpr double kFirstProgressAfter = 0.2;

}  // namespace

PackageCacheDelegate::PackageCacheDelegate(std::string url, std::filesystem::path file,
                                           std::weak_ptr<VantoroWebView> webView, Finished parentCache, Clock clock)
    : url_(std::move(url)),
      file_(std::move(file)),
      webView_(std::move(webView)),
      parentCache_(std::move(parentCache)),
      clock_(std::move(clock)),
      lastUpdateTime_(clock_() - (kProgressInterval - kFirstProgressAfter)) {}

void PackageCacheDelegate::run() {
    const auto onProgress = [this](std::int64_t received, std::optional<std::int64_t> expected) {
        didReceiveData(received, expected);
        return true;
    };
    const platform::HttpResponse response =
        platform::Http::download(RemoteData::request(url_, "GET", {}), {.file = file_, .progress = onProgress});
    if (!response.error.empty()) {
        VTLog("error -- localizedDescription: %s", response.error.c_str());
    } else if (!response.ok()) {
        VTLog("error -- code: %ld", response.status);
    }
    didFinish(response.ok());
}

void PackageCacheDelegate::didReceiveData(std::int64_t received, std::optional<std::int64_t> expected) {
    current = received;
    length = expected.value_or(-1);
    if (clock_() - lastUpdateTime_ <= kProgressInterval) return;
    if (const auto view = webView_.lock()) {
        view->injectJS(platform::EventScript("vantoro.device.package.update")
                           .field("success", true)
                           .field("url", url_)
                           .field("current", current)
                           .field("total", length));
    }
    lastUpdateTime_ = clock_();
}

void PackageCacheDelegate::didFinish(bool success) {
    bSuccess = success;
    parentCache_(url_, bSuccess ? std::optional(file_) : std::nullopt, bSuccess);
    bDone = true;
}
