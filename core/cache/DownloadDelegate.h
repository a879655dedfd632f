#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

// Downloads a package into a file, reporting progress at most once a second, for screens that
// show an install as it comes in.
class DownloadDelegate {
public:
    // fraction: bytes received divided by the announced length.
    using Progress = std::function<void(double fraction)>;

    DownloadDelegate(std::string strBundle, Progress progress);

    // Streams url into strBundle on the calling thread; returns bSuccess. strBundle is replaced
    // only by a whole, non-empty 2xx reply: on failure the file that was there (a pending
    // update, say) stays as it was.
    bool start(const std::string& url);

    const std::string strBundle;
    std::atomic<bool> bDone = false;
    std::atomic<bool> bSuccess = false;
    std::int64_t current = 0;
    std::int64_t length = 0;

private:
    void didReceiveData(std::int64_t received, std::optional<std::int64_t> expected);

    Progress progress_;
    double lastUpdateTime = -std::numeric_limits<double>::infinity();  // the first block reports at once
};
