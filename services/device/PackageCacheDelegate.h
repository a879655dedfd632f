#pragma once

#include "core/cache/ProgressDownload.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The download of one package a page asked to cache, reporting progress to the page at most
// once a second (the first report may come 0.2 s after the start). The file appears only when
// a whole 2xx reply came.
class PackageCacheDelegate {
public:
    using Clock = ProgressPace::Clock;
    // url, the downloaded file (nothing on failure), success.
    using Finished = std::function<void(const std::string& url, const std::optional<std::filesystem::path>& file,
                                        bool success)>;

    // Hands a script to the page.
    using Inject = std::function<void(const std::string& script)>;

    PackageCacheDelegate(std::string url, std::filesystem::path file, Inject inject, Finished parentCache,
                         Clock clock);
    PackageCacheDelegate(const PackageCacheDelegate&) = delete;
    PackageCacheDelegate& operator=(const PackageCacheDelegate&) = delete;

    // Downloads on the calling thread and finishes with the parent.
    void run();

    // Bytes received so far and the announced length.
    void didReceiveData(std::int64_t received, std::optional<std::int64_t> expected);
    void didFinish(bool success);

    bool bDone = false;
    bool bSuccess = false;
    std::int64_t current = 0;
    std::int64_t length = -1;  // -1 while the reply announces no length

private:
    std::string url_;
    std::filesystem::path file_;
    Inject inject_;
    Finished parentCache_;
    ProgressPace pace_;
};
