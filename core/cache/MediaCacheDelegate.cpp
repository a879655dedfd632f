/*
 * Runs one media download that reports progress to the page. run streams the file and passes each
 * progress step to didReceiveData. That method records the counts and, when the pace allows,
 * injects an update event. didFinish then hands the result to the parent cache and marks the
 * delegate done.
 */
#include "core/cache/MediaCacheDelegate.h"

#include "core/cache/MediaCache.h"
#include "platform/script/ScriptText.h"

MediaCacheDelegate::MediaCacheDelegate(std::string url, std::string iden, std::filesystem::path file,
                                       std::shared_ptr<MediaCache> parentCache, Clock clock)
    : url_(std::move(url)),
      iden_(std::move(iden)),
      file_(std::move(file)),
      parentCache_(std::move(parentCache)),
      pace_(std::move(clock)) {}

void MediaCacheDelegate::run() {
    didFinish(downloadWithProgress(url_, file_, [this](std::int64_t received, std::optional<std::int64_t> expected) {
        didReceiveData(received, expected);
    }));
}

void MediaCacheDelegate::didReceiveData(std::int64_t received, std::optional<std::int64_t> expected) {
    current = received;
    // Without an announced length the page gets -1 as "total".
    length = expected.value_or(-1);
    if (pace_.due()) {
        parentCache_->inject(platform::EventScript("vantoro.cache.media.update")
                                 .field("success", true)
                                 .field("id", iden_)
                                 .field("current", current)
                                 .field("total", length));
    }
}

void MediaCacheDelegate::didFinish(bool success) {
    bSuccess = success;
    // The file goes to the parent only on success. bDone is set after the parent has recorded the
    // result.
    parentCache_->finishedDownloadToMediaCache(url_, bSuccess ? std::optional(file_) : std::nullopt, bSuccess, iden_);
    bDone = true;
}
