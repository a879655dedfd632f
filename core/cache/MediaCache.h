#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class UserDefaults;
}

// Files downloaded for one application so that its pages work offline: the "_mediacache"
// folder and the dictionary of address to {"file": path} kept under "<app>.media". Downloads
// run on their own threads; one lock guards the dictionary and its saving. Results reach the
// page as injected scripts.
class MediaCache : public std::enable_shared_from_this<MediaCache> {
public:
    using Injector = std::function<void(const std::string& script)>;

    MediaCache(std::string appName, std::filesystem::path folder, platform::UserDefaults& defaults,
               Injector inject);

    const std::filesystem::path& folder() const { return folder_; }

    // Creates the folder when missing; empties the cache when the application does not use it.
    void prepare(bool hasCaching);

    // Address to entry, loaded from the defaults on first use.
    nlohmann::json getMediaCacheList();

    // Where the file of an address lives: the text after its last "/" (pages find the file
    // offline as "_mediacache/<that name>"), so addresses ending in the same name share one
    // file. Nothing when that text is no single safe file name.
    std::optional<std::filesystem::path> getFilenameWithURL(const std::string& url) const;

    // Deletes the folder and every entry, then makes the folder again.
    void resetPhysicalMediaCache();

    // Removes an address, and its file unless another address still names it; reports
    // "vantoro.cache.media.remove".
    void removeFromMediaCache(const std::string& url);

    // Downloads on a new thread and reports "vantoro.cache.media.add"; with an id the page also
    // gets "vantoro.cache.media.update" progress.
    void startDownload(const std::string& url, const std::string& id);

    // The thread's work: with an id one streamed request with progress, without one up to three
    // plain tries.
    void downloadToMediaCache(const std::string& url, const std::string& id);

    // Records a finished download (a file only on success) and tells the page.
    void finishedDownloadToMediaCache(const std::string& url, const std::optional<std::filesystem::path>& file, bool success,
                const std::string& id);

    void inject(const std::string& script) const;

private:
    bool downloadWithTries(const std::string& url, const std::filesystem::path& file);
    nlohmann::json& entriesLocked();
    void saveLocked();
    bool isSharedLocked(const std::string& url, const std::filesystem::path& file);

    std::string key_;
    std::filesystem::path folder_;
    platform::UserDefaults& defaults_;
    Injector inject_;

    std::mutex mutex_;
    std::optional<nlohmann::json> entries_;
};
