#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// What the downloads that report progress to the page share: the download itself and the pace
// of their reports.

// The first report may come 0.2 s after construction, later ones at most once a second.
class ProgressPace {
public:
    using Clock = std::function<double()>;

    explicit ProgressPace(Clock clock);
    // Whether a report is due now; when it is, the next one waits a second from now.
    bool due();

private:
    Clock clock_;
    double lastUpdateTime_;
};

// Bytes received so far and the length the reply announced.
using DownloadProgressHandler = std::function<void(std::int64_t received, std::optional<std::int64_t> expected)>;

// Downloads url into file (60 s idle time-out), handing progress on, and logs why a download
// failed. True when a whole 2xx reply replaced file; otherwise file is left as it was.
bool downloadWithProgress(const std::string& url, const std::filesystem::path& file,
                          const DownloadProgressHandler& onProgress);
