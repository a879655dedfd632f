#pragma once

#include "core/cache/ProgressDownload.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class MediaCache;

// One media download whose page asked for progress. The file is replaced only by a whole 2xx
// reply, so a failed download never spoils a file cached before.
class MediaCacheDelegate {
public:
    using Clock = ProgressPace::Clock;

    // Progress is reported at most once a second; the first report may come 0.2 s after start.
    MediaCacheDelegate(std::string url, std::string iden, std::filesystem::path file,
                       std::shared_ptr<MediaCache> parentCache, Clock clock);
    MediaCacheDelegate(const MediaCacheDelegate&) = delete;
    MediaCacheDelegate& operator=(const MediaCacheDelegate&) = delete;

    // Downloads the address (60 s idle time-out) and finishes with the parent cache.
    void run();

    // Bytes received so far and the announced length.
    void didReceiveData(std::int64_t received, std::optional<std::int64_t> expected);
    // Hands the result to the parent cache.
    void didFinish(bool success);

    bool bDone = false;
    bool bSuccess = false;
    std::int64_t current = 0;
    std::int64_t length = -1;  // unknown until the reply says

private:
    std::string url_;
    std::string iden_;
    std::filesystem::path file_;
    std::shared_ptr<MediaCache> parentCache_;
    ProgressPace pace_;
};
