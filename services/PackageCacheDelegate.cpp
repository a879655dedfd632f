/*
 * Downloads one package URL into a file, reporting progress to a web view and then the outcome to
 * the parent cache. run does all of it in one call. Each progress report from downloadWithProgress
 * reaches didReceiveData, and the download's boolean result then reaches didFinish.
 */
#include "services/PackageCacheDelegate.h"

#include "core/bridge/VantoroWebView.h"
#include "platform/script/ScriptText.h"

PackageCacheDelegate::PackageCacheDelegate(std::string url, std::filesystem::path file,
                                           std::weak_ptr<VantoroWebView> webView, Finished parentCache, Clock clock)
    : url_(std::move(url)),
      file_(std::move(file)),
      webView_(std::move(webView)),
      parentCache_(std::move(parentCache)),
      pace_(std::move(clock)) {}

void PackageCacheDelegate::run() {
    didFinish(downloadWithProgress(url_, file_, [this](std::int64_t received, std::optional<std::int64_t> expected) {
        didReceiveData(received, expected);
    }));
}

void PackageCacheDelegate::didReceiveData(std::int64_t received, std::optional<std::int64_t> expected) {
    current = received;
    // A download with no known total reports -1 as its length.
    length = expected.value_or(-1);
    // pace_ throttles the events: the counters above are updated on every report, but an event
    // goes out only when the clock says one is due.
    if (!pace_.due()) return;
    // The web view is held weakly, so if it has gone the progress is still recorded but no event
    // is sent.
    if (const auto view = webView_.lock()) {
        view->injectJS(platform::EventScript("vantoro.device.package.update")
                           .field("success", true)
                           .field("url", url_)
                           .field("current", current)
                           .field("total", length));
    }
}

void PackageCacheDelegate::didFinish(bool success) {
    bSuccess = success;
    // On failure the parent gets no file path. bDone is set only after the parent callback
    // returns.
    parentCache_(url_, bSuccess ? std::optional(file_) : std::nullopt, bSuccess);
    bDone = true;
}
