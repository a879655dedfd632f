#include "platform/runtime/Settings.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"

#include <gio/gio.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace platform {

// A GIO monitor of one file; its signal arrives on the main context, which the main thread runs.
struct Settings::FileWatch {
    FileWatch(Settings& settings, std::filesystem::path watched) : file(std::move(watched)) {
        GFile* handle = g_file_new_for_path(file.c_str());
        monitor = g_file_monitor_file(handle, G_FILE_MONITOR_NONE, nullptr, nullptr);
        g_object_unref(handle);
        if (!monitor) {
            logError("settings: cannot watch %s; edits are read at the next start", file.string().c_str());
            return;
        }
        g_signal_connect(monitor, "changed", G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event,
                                                             gpointer data) {
                             // Editors save by writing in place or by renaming a new file over
                             // the old one; both end in one of these.
                             if (event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT &&
                                 event != G_FILE_MONITOR_EVENT_CREATED && event != G_FILE_MONITOR_EVENT_DELETED)
                                 return;
                             auto& settings = *static_cast<Settings*>(data);
                             settings.read(settings.watch_->file);
                         }),
                         &settings);
    }
    ~FileWatch() {
        if (!monitor) return;
        g_file_monitor_cancel(monitor);
        g_object_unref(monitor);
    }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    std::filesystem::path file;
    GFileMonitor* monitor = nullptr;
};

Settings& Settings::shared() {
    static Settings settings;
    return settings;
}

Settings::~Settings() = default;

void Settings::load(const std::filesystem::path& file) {
    read(file);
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
        if (generation == watchGeneration_) watch_.reset();
    });
}

void Settings::read(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        store(nlohmann::json::object());
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    auto values = nlohmann::json::parse(content.str(), nullptr, false);
    if (!in || !values.is_object()) {
        logError("settings: %s is no JSON object; using no settings", file.string().c_str());
        values = nlohmann::json::object();
    }
    store(std::move(values));
}

void Settings::replace(nlohmann::json values) {
    stopWatching();
    store(std::move(values));
}

void Settings::store(nlohmann::json values) {
    if (!values.is_object()) values = nlohmann::json::object();
    {
        std::lock_guard lock(mutex_);
        if (values_ == values) return;
        values_ = std::move(values);
    }
    RunLoop::post([this] { tellObservers(); });
}

bool Settings::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

nlohmann::json Settings::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    return found == values_.end() ? nlohmann::json() : *found;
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
