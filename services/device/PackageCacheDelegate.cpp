/*
 * Downloads one package on the calling thread, passing progress to the page through inject_ as a
 * "vantoro.device.package.update" event whenever pace_ says one is due. The end is reported once
 * to parentCache_; the public fields let the owner read the state.
 */
#include "services/device/PackageCacheDelegate.h"

#include "platform/script/ScriptText.h"

PackageCacheDelegate::PackageCacheDelegate(std::string url, std::filesystem::path file,
                                           Inject inject, Finished parentCache, Clock clock)
    : url_(std::move(url)),
      file_(std::move(file)),
      inject_(std::move(inject)),
      parentCache_(std::move(parentCache)),
      pace_(std::move(clock)) {}

void PackageCacheDelegate::run() {
    didFinish(downloadWithProgress(url_, file_, [this](std::int64_t received, std::optional<std::int64_t> expected) {
        didReceiveData(received, expected);
    }));
}

void PackageCacheDelegate::didReceiveData(std::int64_t received, std::optional<std::int64_t> expected) {
    current = received;
    // An unknown length is stored as -1 and reported to the page as that total.
    length = expected.value_or(-1);
    // current and length are updated on every call, even when pace_ skips the report.
    if (!pace_.due()) return;
    inject_(platform::EventScript("vantoro.device.package.update")
                .field("success", true)
                .field("url", url_)
                .field("current", current)
                .field("total", length));
}

void PackageCacheDelegate::didFinish(bool success) {
    bSuccess = success;
    // The file path is passed only on success; bDone is set after the parent has been told.
    parentCache_(url_, bSuccess ? std::optional(file_) : std::nullopt, bSuccess);
    bDone = true;
}
