/*
 * Wraps Http::download in limits shared by every file download. Each download holds a share of one
 * process-wide ByteBudget and, on every progress callback, grows it and checks the disk's free
 * space. The first failing check records a refusal, and the callback returns false so the transfer
 * ends as a failure. The refusal then replaces the response's error, so callers log and see why it
 * stopped. The caller's own progress callback runs only while no refusal is set.
 */
#include "core/cache/FileDownloadBounds.h"

#include "platform/io/Url.h"
#include "platform/runtime/Log.h"

#include <atomic>
#include <filesystem>
#include <string>

namespace FileDownloadBounds {
namespace {

std::atomic<std::int64_t> freeReserve{kFreeReserveBytes};

// Unknown free space counts as none left: a disk we cannot read is no place to fill.
std::int64_t freeBytesBeside(const std::filesystem::path& file) {
    std::error_code error;
    const auto space = std::filesystem::space(file.parent_path(), error);
    // Unreadable space counts as 0, which is below any positive reserve, so the download is
    // refused.
    return error ? 0 : static_cast<std::int64_t>(space.available);
}

}  // namespace

platform::ByteBudget& inFlight() {
    static platform::ByteBudget budget(kInFlightBytes);
    return budget;
}

void setFreeReserve(std::int64_t bytes) { freeReserve = bytes; }

platform::HttpResponse download(const platform::HttpRequest& request, const platform::Http::DownloadTarget& target) {
    auto written = inFlight().share();
    std::string refusal;
    platform::Http::DownloadTarget bounded = target;
    bounded.progress = [&](std::int64_t received, std::optional<std::int64_t> expected) {
        // Grows the share only by what arrived since the last callback: 1 MB then 3 MB received
        // grows it by 2 MB.
        if (received > written.bytes() && !written.grow(received - written.bytes())) {
            refusal = "the downloads under way would pass " + std::to_string(inFlight().limit()) + " bytes";
        } else if (freeBytesBeside(target.file) < freeReserve) {
            refusal = "the disk would have less than " + std::to_string(freeReserve.load()) + " bytes free";
        }
        // Short-circuits: after a refusal the caller's progress callback is not asked.
        return refusal.empty() && (!target.progress || target.progress(received, expected));
    };
    // applied adds the per-download size cap and total time limit to the caller's request.
    platform::HttpResponse response = platform::Http::download(applied(request), bounded);
    if (!refusal.empty()) {
        response.error = refusal;
        platform::logError("download of %s stopped: %s", platform::loggableAddress(request.url).c_str(),
                           refusal.c_str());
    }
    return response;
}

}  // namespace FileDownloadBounds
