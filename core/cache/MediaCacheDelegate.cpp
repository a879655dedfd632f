#include "core/cache/MediaCacheDelegate.h"

#include "core/cache/MediaCache.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"

#include <atomic>
#include <system_error>

namespace {

constexpr double kProgressInterval = 1.0;
constexpr double kFirstProgressAfter = 0.2;
constexpr double kTimeoutSeconds = 60;

std::filesystem::path uniquePartialFile(const std::filesystem::path& file) {
    static std::atomic<unsigned> counter{0};
    return file.parent_path() / ("." + file.filename().string() + ".part" + std::to_string(++counter));
}

}  // namespace

MediaCacheDelegate::MediaCacheDelegate(std::string url, std::string iden, std::filesystem::path file,
                                       std::shared_ptr<MediaCache> parentCache, Clock clock)
    : url_(std::move(url)),
      iden_(std::move(iden)),
      file_(std::move(file)),
      partialFile_(uniquePartialFile(file_)),
      parentCache_(std::move(parentCache)),
      clock_(std::move(clock)),
      lastUpdateTime_(clock_() - (kProgressInterval - kFirstProgressAfter)) {}

void MediaCacheDelegate::run() {
    platform::HttpRequest request;
    request.url = url_;
    request.timeoutSeconds = kTimeoutSeconds;
    platform::Http::StreamHandler handler;
    handler.onResponse = [this](long status, const std::vector<platform::HttpHeader>& headers) {
        return didReceiveResponse(status, headers);
    };
    handler.onData = [this](std::string_view data) { return didReceiveData(data); };
    const platform::HttpResponse response = platform::Http::stream(request, handler);
    didFinish(response.error);
}

bool MediaCacheDelegate::didReceiveResponse(long status, const std::vector<platform::HttpHeader>& headers) {
    length = platform::Http::contentLength(headers).value_or(-1);
    bSuccess = status >= 200 && status < 300;
    if (!bSuccess) {
        VTLog("error -- code: %ld", status);
        return false;
    }
    myHandle_.open(partialFile_, std::ios::binary | std::ios::trunc);
    if (!myHandle_) {
        platform::logError("Media cache: cannot write %s", partialFile_.c_str());
        bSuccess = false;
    }
    return bSuccess;
}

bool MediaCacheDelegate::didReceiveData(std::string_view data) {
    myHandle_.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!myHandle_) {
        platform::logError("Media cache: writing %s failed", partialFile_.c_str());
        bSuccess = false;
        return false;
    }
    current += static_cast<std::int64_t>(data.size());
    if (clock_() - lastUpdateTime_ > kProgressInterval) {
        parentCache_->inject(platform::EventScript("vantoro.cache.media.update")
                                 .field("success", true)
                                 .field("id", iden_)
                                 .field("current", current)
                                 .field("total", length));
        lastUpdateTime_ = clock_();
    }
    return true;
}

void MediaCacheDelegate::didFinish(const std::string& transportError) {
    if (myHandle_.is_open()) {
        myHandle_.close();
        if (!myHandle_) bSuccess = false;
    }
    if (!transportError.empty()) {
        VTLog("error -- localizedDescription: %s", transportError.c_str());
        bSuccess = false;
    }
    if (bSuccess && !platform::Files::move(partialFile_, file_)) {
        platform::logError("Media cache: cannot store %s", file_.c_str());
        bSuccess = false;
    }
    discardPartialFile();
    parentCache_->finishedDownloadToMediaCache(url_, bSuccess ? std::optional(file_) : std::nullopt, bSuccess, iden_);
    bDone = true;
}

void MediaCacheDelegate::discardPartialFile() {
    std::error_code ignored;
    std::filesystem::remove(partialFile_, ignored);
}
