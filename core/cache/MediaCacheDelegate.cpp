#include "core/cache/MediaCacheDelegate.h"

#include "core/bridge/RemoteData.h"
#include "core/cache/MediaCache.h"
#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"

namespace {

constexpr double kProgressInterval = 1.0;
constexpr double kFirstProgressAfter = 0.2;

}  // namespace

MediaCacheDelegate::MediaCacheDelegate(std::string url, std::string iden, std::filesystem::path file,
                                       std::shared_ptr<MediaCache> parentCache, Clock clock)
    : url_(std::move(url)),
      iden_(std::move(iden)),
      file_(std::move(file)),
      parentCache_(std::move(parentCache)),
      clock_(std::move(clock)),
      lastUpdateTime_(clock_() - (kProgressInterval - kFirstProgressAfter)) {}

void MediaCacheDelegate::run() {
    const platform::HttpRequest request = RemoteData::request(url_, "GET", {});
    const auto onProgress = [this](std::int64_t received, std::optional<std::int64_t> expected) {
        didReceiveData(received, expected);
        return true;
    };
    const platform::HttpResponse response = platform::Http::download(request, {.file = file_, .progress = onProgress});
    if (!response.error.empty()) {
        VTLog("error -- localizedDescription: %s", response.error.c_str());
    } else if (!response.ok()) {
        VTLog("error -- code: %ld", response.status);
    }
    didFinish(response.ok());
}

void MediaCacheDelegate::didReceiveData(std::int64_t received, std::optional<std::int64_t> expected) {
    current = received;
    length = expected.value_or(-1);
    if (clock_() - lastUpdateTime_ > kProgressInterval) {
        parentCache_->inject(platform::EventScript("vantoro.cache.media.update")
                                 .field("success", true)
                                 .field("id", iden_)
                                 .field("current", current)
                                 .field("total", length));
        lastUpdateTime_ = clock_();
    }
}

void MediaCacheDelegate::didFinish(bool success) {
    bSuccess = success;
    parentCache_->finishedDownloadToMediaCache(url_, bSuccess ? std::optional(file_) : std::nullopt, bSuccess, iden_);
    bDone = true;
}
