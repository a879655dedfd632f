/*
 * Paces progress reports and runs one streamed download into a file. The download hands each
 * progress step to the caller and logs why it failed.
 */
#include "core/cache/ProgressDownload.h"

#include "core/bridge/RemoteData.h"
#include "core/cache/FileDownloadBounds.h"
#include "platform/io/Http.h"
#include "platform/runtime/Log.h"

namespace {

constexpr double kProgressInterval = 1.0;
constexpr double kFirstProgressAfter = 0.2;

}  // namespace

// The last report is set 0.8 s in the past, so the first report can come just after 0.2 s. For
// example, built at t=10 it starts at 9.2: a call at t=10.2 is not due, but one at t=10.3 is.
ProgressPace::ProgressPace(Clock clock)
    : clock_(std::move(clock)), lastUpdateTime_(clock_() - (kProgressInterval - kFirstProgressAfter)) {}

bool ProgressPace::due() {
    const double now = clock_();
    // The comparison is strict, so a gap of exactly one second is not yet due.
    if (now - lastUpdateTime_ <= kProgressInterval) return false;
    lastUpdateTime_ = now;
    return true;
}

bool downloadWithProgress(const std::string& url, const std::filesystem::path& file,
                          const DownloadProgressHandler& onProgress) {
    const auto progress = [&onProgress](std::int64_t received, std::optional<std::int64_t> expected) {
        onProgress(received, expected);
        return true;
    };
    const platform::HttpResponse response =
        FileDownloadBounds::download(RemoteData::request(url, "GET", {}), {.file = file, .progress = progress});
    // A transport error is logged in preference to the status. Otherwise a non-2xx status is
    // logged by its code.
    if (!response.error.empty()) {
        VTLog("error -- localizedDescription: %s", response.error.c_str());
    } else if (!response.ok()) {
        VTLog("error -- code: %ld", response.status);
    }
    return response.ok();
}
