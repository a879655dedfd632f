#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
struct HttpHeader;
}

class MediaCache;

// One media download whose page asked for progress. The body goes to a temporary file beside
// the target, which replaces the target only when the whole reply came with a 2xx status, so a
// failed download never spoils a file cached before.
class MediaCacheDelegate {
public:
    using Clock = std::function<double()>;

    // Progress is reported at most once a second; the first report may come 0.2 s after start.
    MediaCacheDelegate(std::string url, std::string iden, std::filesystem::path file,
                       std::shared_ptr<MediaCache> parentCache, Clock clock);
    MediaCacheDelegate(const MediaCacheDelegate&) = delete;
    MediaCacheDelegate& operator=(const MediaCacheDelegate&) = delete;

    // Requests the address (60 s time-out) and finishes with the parent cache.
    void run();

    // The streaming callbacks; false stops the transfer.
    bool didReceiveResponse(long status, const std::vector<platform::HttpHeader>& headers);
    bool didReceiveData(std::string_view data);
    // Closes the file and hands the result to the parent cache.
    void didFinish(const std::string& transportError);

    bool bDone = false;
    bool bSuccess = false;
    std::int64_t current = 0;
    std::int64_t length = -1;  // unknown until the reply says

private:
    void discardPartialFile();

    std::string url_;
    std::string iden_;
    std::filesystem::path file_;
    std::filesystem::path partialFile_;  // unique, so downloads of one address never mix
    std::shared_ptr<MediaCache> parentCache_;
    Clock clock_;
    std::ofstream myHandle_;
    double lastUpdateTime_;
};
