#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

// Downloads a package into a file, reporting progress at most once a second, for screens that
// show an install as it comes in.
class DownloadDelegate {
public:
    // fraction: bytes received divided by the announced length.
    using Progress = std::function<void(double fraction)>;

    DownloadDelegate(std::string strBundle, Progress progress);

    // Streams url into strBundle on the calling thread; returns bSuccess. On failure no file
    // is left at strBundle, so a partial package is never taken for a whole one.
    bool start(const std::string& url);

    // The connection's events, in the order they come.
    bool didReceiveResponse(long status, std::int64_t expectedLength);
    bool didReceiveData(std::string_view block);
    void didFinishLoading();
    void didFailWithError(const std::string& error);

    const std::string strBundle;
    std::atomic<bool> bDone = false;
    std::atomic<bool> bSuccess = false;
    std::int64_t current = 0;
    std::int64_t length = 0;

private:
    Progress progress_;
    std::ofstream myHandle;
    double lastUpdateTime = -std::numeric_limits<double>::infinity();  // the first block reports at once
};
