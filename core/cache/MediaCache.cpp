/*
 * Keeps one application's downloaded media in folder_, with an address-to-{"file": path} map in
 * the user defaults that is loaded lazily under mutex_. Downloads run on detached threads that
 * hold a shared_ptr to the cache, so it outlives them. With an id, MediaCacheDelegate does the
 * transfer; without one, downloadWithTries makes up to three plain attempts. Plain results and
 * early refusals end in finishedDownloadToMediaCache, which records the entry and tells the page
 * through inject: a vantoro.cache.media.add or .remove event, plus edits to Vantoro.mediacache.
 */
#include "core/cache/MediaCache.h"

#include "core/cache/FileDownloadBounds.h"
#include "core/cache/MediaCacheDelegate.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"

#include <system_error>

namespace {

using json = nlohmann::json;

constexpr int kPlainTries = 3;
constexpr double kIdleTimeoutSeconds = 60;

std::string withIdField(platform::EventScript event, const std::string& id) {
    // Plain downloads pass an empty id, so their events carry no id field.
    if (!id.empty()) event.field("id", id);
    return event.str();
}

// The file an entry names; an empty path (which nothing lies under) when it names none.
std::filesystem::path storedFile(const json& entry) {
    const bool hasFile = entry.is_object() && entry.contains("file") && entry["file"].is_string();
    return hasFile ? std::filesystem::path(entry["file"].get<std::string>()) : std::filesystem::path();
}

std::string listing(const std::filesystem::path& folder) {
    std::string names;
    std::error_code error;
    // Errors are ignored: an unreadable folder lists as "()".
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
        names += (names.empty() ? "" : ", ") + item.path().filename().string();
    return "(" + names + ")";
}

}  // namespace

MediaCache::MediaCache(std::string appName, std::filesystem::path folder, platform::UserDefaults& defaults,
                       Injector inject)
    : key_(AppDefaultsKey::media(appName)), folder_(std::move(folder)), defaults_(defaults), inject_(std::move(inject)) {}

void MediaCache::prepare(bool hasCaching) {
    std::error_code error;
    // An existing folder is wiped when caching is off; a missing one is only created, and a
    // failure there is just logged.
    if (std::filesystem::exists(folder_, error)) {
        if (!hasCaching) resetPhysicalMediaCache();
        return;
    }
    if (!std::filesystem::create_directories(folder_, error))
        platform::logError("Media cache: cannot create %s: %s", folder_.c_str(), error.message().c_str());
}

// Callers hold mutex_; the defaults are read only on first use.
json& MediaCache::entriesLocked() {
    if (!entries_) entries_ = defaults_.dictionaryForKey(key_).value_or(json::object());
    return *entries_;
}

void MediaCache::saveLocked() {
    if (!defaults_.setDictionary(key_, entriesLocked())) platform::logError("Media cache: could not save %s", key_.c_str());
}

json MediaCache::getMediaCacheList() {
    VTLog("getMediaCacheList -- %s", folder_.c_str());
    VTLog("****physical media cache****: %s", listing(folder_).c_str());
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so callers read it without holding mutex_.
    return entriesLocked();
}

std::optional<std::filesystem::path> MediaCache::getFilenameWithURL(const std::string& url) const {
    // "h/a/clip.mp4" gives "clip.mp4"; a query stays in the name ("v.mp4?t=1"). With no slash,
    // npos + 1 wraps to 0 and the whole address is the name.
    const std::string name = url.substr(url.find_last_of('/') + 1);
    VTLog("getFilenameWithURL: %s", name.c_str());
    if (!platform::Files::isSafeSegment(name)) return std::nullopt;
    return folder_ / name;
}

void MediaCache::resetPhysicalMediaCache() {
    std::lock_guard lock(mutex_);
    if (!platform::Files::removeUnder(folder_.parent_path(), folder_))
        platform::logError("Media cache: cannot delete %s", folder_.c_str());
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) platform::logError("Media cache: cannot create %s: %s", folder_.c_str(), error.message().c_str());
    // The map is emptied and saved even when deleting the folder failed.
    entries_ = json::object();
    saveLocked();
}

void MediaCache::removeFromMediaCache(const std::string& url) {
    std::lock_guard lock(mutex_);
    json& entries = entriesLocked();
    const auto entry = entries.find(url);
    // When another address shares the file, only this entry goes and the file stays. An unknown
    // address or a failed delete keeps the entry and reports success false.
    const bool removed = entry != entries.end() && (isSharedLocked(url, storedFile(*entry)) ||
                                                     platform::Files::removeUnder(folder_, storedFile(*entry)));
    if (!removed) {
        VTLog("Media cache: cannot remove %s", url.c_str());
        inject(platform::EventScript("vantoro.cache.media.remove").field("success", false).field("url", url));
        return;
    }
    entries.erase(entry);
    saveLocked();
    const std::string quoted = platform::escapeScriptString(url);
    // Drops every copy of the address from the page's list, then fires the success event.
    inject("var i = 0; while (i < Vantoro.mediacache.length) { if (Vantoro.mediacache[i] == '" + quoted +
           "') { Vantoro.mediacache.splice(i, 1); } else { i++; }};" +
           platform::EventScript("vantoro.cache.media.remove").field("success", true).field("url", url).str());
}

// Addresses that end in the same name share one file.
bool MediaCache::isSharedLocked(const std::string& url, const std::filesystem::path& file) {
    // Paths are compared exactly as stored.
    for (const auto& [other, entry] : entriesLocked().items())
        if (other != url && storedFile(entry) == file) return true;
    return false;
}

void MediaCache::startDownload(const std::string& url, const std::string& id) {
    const bool started =
        platform::Threads::detach([self = shared_from_this(), url, id] { self->downloadToMediaCache(url, id); }, "media download");
    // When no thread could start, failure is reported at once on the calling thread.
    if (!started) finishedDownloadToMediaCache(url, std::nullopt, false, id);
}

void MediaCache::downloadToMediaCache(const std::string& url, const std::string& id) {
    if (url.empty()) {
        finishedDownloadToMediaCache(url, std::nullopt, false, id);
        return;
    }
    // A name that is no plain file name would place the file elsewhere.
    const auto file = getFilenameWithURL(url);
    if (!file) {
        platform::logError("Media cache: refused %s: its name is no file name", url.c_str());
        finishedDownloadToMediaCache(url, std::nullopt, false, id);
        return;
    }
    if (!id.empty()) {
        // The delegate runs to completion on this download thread.
        MediaCacheDelegate(url, id, *file, shared_from_this(), &platform::RunLoop::now).run();
        return;
    }
    const bool stored = downloadWithTries(url, *file);
    finishedDownloadToMediaCache(url, stored ? file : std::nullopt, stored, id);
}

bool MediaCache::downloadWithTries(const std::string& url, const std::filesystem::path& file) {
    platform::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = kIdleTimeoutSeconds;
    // Tries follow each other with no pause, and each counts against the in-flight bytes again.
    for (int attempt = 0; attempt < kPlainTries; ++attempt) {
        const platform::HttpResponse response = FileDownloadBounds::download(request, {.file = file});
        if (response.ok()) return true;
        if (response.error.empty()) {
            VTLog("error -- code: %ld", response.status);
        } else {
            VTLog("error -- code: %ld, localizedDescription: %s", response.status, response.error.c_str());
        }
    }
    return false;
}

void MediaCache::finishedDownloadToMediaCache(const std::string& url, const std::optional<std::filesystem::path>& file, bool success,
                        const std::string& id) {
    // The check, the insert and the page message happen under one lock, so two downloads of one
    // address cannot both add it.
    std::lock_guard lock(mutex_);
    const platform::EventScript added =
        platform::EventScript("vantoro.cache.media.add").field("success", success && file).field("url", url);
    if (!success || !file) {
        inject(withIdField(added, id));
        return;
    }
    json& entries = entriesLocked();
    // An address already listed keeps its first entry; the event still reports success, but
    // nothing is pushed, so Vantoro.mediacache gets no duplicate.
    if (entries.contains(url)) {
        inject(withIdField(added, id));
        return;
    }
    entries[url] = json{{"file", file->string()}};
    saveLocked();
    inject("Vantoro.mediacache.push('" + platform::escapeScriptString(url) + "');" + withIdField(added, id));
}

void MediaCache::inject(const std::string& script) const {
    VTLog("%s", script.c_str());
    // Without an injector the script is only logged.
    if (inject_) inject_(script);
}
