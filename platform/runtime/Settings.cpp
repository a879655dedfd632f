/*
 * Holds one JSON object of settings behind a mutex, filled by reading a file and kept current by a
 * folder watch on the main context. Every change, whether from load, a watched edit or replace,
 * goes through store. Store swaps the values only when they differ, then posts tellObservers to
 * the main thread. Readers copy values out under the lock, so any thread may read; the watch
 * itself is touched only on the main thread.
 */
#include "platform/runtime/Settings.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"

#include <glib-unix.h>
#include <nlohmann/json.hpp>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace platform {

// An inotify watch of the file's folder, read by a source on the main context, which the main
// thread runs. GIO's own file monitor would do the same on GLib's worker thread, which the
// thread checker of the test stage cannot see into and reports falsely.
struct Settings::FileWatch {
    FileWatch(Settings& settings, std::filesystem::path watched) : owner(settings), file(std::move(watched)) {
        // The folder is watched rather than the file, because a rename over the file replaces it
        // and a watch on the old file would go quiet; readEvents filters events by name.
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Editors save by writing in place or by renaming a new file over the old one.
        if (fd < 0 || inotify_add_watch(fd, file.parent_path().c_str(),
                                        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
            logError("settings: cannot watch %s; edits are read at the next start", file.string().c_str());
            return;
        }
        source = g_unix_fd_source_new(fd, G_IO_IN);
        GUnixFDSourceFunc ready = [](gint, GIOCondition, gpointer data) -> gboolean {
            static_cast<FileWatch*>(data)->readEvents();
            return G_SOURCE_CONTINUE;
        };
        g_source_set_callback(source, G_SOURCE_FUNC(ready), this, nullptr);
        g_source_attach(source, nullptr);
    }
    ~FileWatch() {
        if (source) {
            g_source_destroy(source);
            g_source_unref(source);
        }
        if (fd >= 0) close(fd);
    }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    void readEvents() {
        alignas(inotify_event) char buffer[4096];
        bool touched = false;
        // The fd is non-blocking, so this drains every queued event and stops once read reports
        // nothing left.
        for (ssize_t length; (length = ::read(fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Each record is a header plus len bytes of padded name; len is zero for events on
                // the folder itself, which are skipped, and several events from one save still
                // give a single read.
                if (event->len > 0 && file.filename() == event->name) touched = true;
                at += sizeof(inotify_event) + event->len;
            }
        }
        if (touched) owner.read(file);
    }

    Settings& owner;
    std::filesystem::path file;
    int fd = -1;
    GSource* source = nullptr;
};

Settings& Settings::shared() {
    static Settings settings;
    return settings;
}

Settings::Settings() : values_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}

Settings::~Settings() = default;

void Settings::load(const std::filesystem::path& file) {
    read(file);
    // The file is read at once on the calling thread, but the watch is made on the main thread,
    // since watch_ is touched only there.
    if (RunLoop::isMainThread()) {
        watch(file);
    } else {
        RunLoop::post([this, file] { watch(file); });
    }
}

void Settings::watch(const std::filesystem::path& file) {
    watch_.reset();
    ++watchGeneration_;
    watch_ = std::make_unique<FileWatch>(*this, file);
}

// Off the main thread the watch ends there, unless a newer load has begun another meanwhile.
void Settings::stopWatching() {
    if (RunLoop::isMainThread()) {
        watch_.reset();
        return;
    }
    RunLoop::post([this, generation = watchGeneration_.load()] {
        // The generation rises with each watch. For example, a stop captures 1, then a load's
        // watch runs and makes it 2; the stop task sees 1 ≠ 2 and keeps the newer watch.
        if (generation == watchGeneration_) watch_.reset();
    });
}

void Settings::read(const std::filesystem::path& file) {
    std::error_code error;
    // A missing file, or one whose existence cannot be checked, reads as an empty object, which
    // also clears values from an earlier read.
    if (!std::filesystem::exists(file, error)) {
        store(nlohmann::json::object());
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // Without exceptions a parse failure yields a discarded value, which is no object, so the
    // check below catches it along with a failed read or a top-level array.
    auto values = nlohmann::json::parse(content.str(), nullptr, false);
    if (!in || !values.is_object()) {
        logError("settings: %s is no JSON object; using no settings", file.string().c_str());
        values = nlohmann::json::object();
    }
    store(std::move(values));
}

void Settings::replace(nlohmann::json values) {
    // Stopping first keeps a later edit of the file from overwriting the hand-set values.
    stopWatching();
    store(std::move(values));
}

void Settings::store(nlohmann::json values) {
    if (!values.is_object()) values = nlohmann::json::object();
    {
        std::lock_guard lock(mutex_);
        // Equal values return early, so an edit that changes nothing, or the several events of one
        // save, notify no one.
        if (*values_ == values) return;
        *values_ = std::move(values);
    }
    // Observers run later on the main thread, after the lock is released, so they can read
    // settings themselves.
    RunLoop::post([this] { tellObservers(); });
}

bool Settings::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_->contains(key);
}

nlohmann::json Settings::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_->find(key);
    return found == values_->end() ? nlohmann::json() : *found;
}

std::optional<std::string> Settings::text(const std::string& key) const {
    const auto found = value(key);
    if (!found.is_string()) return std::nullopt;
    return found.get<std::string>();
}

std::string Settings::text(const std::string& key, const std::string& fallback) const {
    return text(key).value_or(fallback);
}

Settings::ObserverId Settings::addObserver(Observer observer) {
    std::lock_guard lock(observersMutex_);
    const ObserverId id = nextObserver_++;
    observers_[id] = std::make_shared<Observer>(std::move(observer));
    return id;
}

void Settings::removeObserver(ObserverId id) {
    std::lock_guard lock(observersMutex_);
    observers_.erase(id);
}

void Settings::tellObservers() {
    std::vector<std::pair<ObserverId, std::shared_ptr<Observer>>> current;
    {
        std::lock_guard lock(observersMutex_);
        // Callbacks run on a copy, outside the lock, so they may add or remove observers; the
        // shared_ptr keeps a callback alive if it is removed while running, and observers added
        // during a round wait for the next change.
        current.assign(observers_.begin(), observers_.end());
    }
    for (const auto& [id, observer] : current) {
        // One observer may remove another on the way.
        bool registered;
        {
            std::lock_guard lock(observersMutex_);
            registered = observers_.contains(id);
        }
        if (registered) (*observer)();
    }
}

}  // namespace platform
