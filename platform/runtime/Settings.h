#pragma once

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// The container's own settings (not the application's defaults): what the desktop simulates in
// place of the phone (a push token, a registration failure) and values the user supplies (the
// speech vendor's account). A JSON object read from one file; absent keys give the caller's
// default, and a file that cannot be parsed is logged and read as empty.
//
// The loaded file is watched: an edit is read again and observers hear of every change, so a
// user moves the simulated device by editing the file while the container runs.
class Settings {
public:
    using Observer = std::function<void()>;
    using ObserverId = std::uint64_t;

    // The process-wide settings.
    static Settings& shared();
    Settings();
    ~Settings();

    // Reads the settings from this file (the start-up code names "<data root>/settings.json"
    // or the --settings file) and watches it from then on; a missing file is empty.
    void load(const std::filesystem::path& file);
    // Replaces every value (tests); values set by hand no longer follow the loaded file.
    void replace(nlohmann::json values);

    std::optional<std::string> text(const std::string& key) const;
    std::string text(const std::string& key, const std::string& fallback) const;
    bool has(const std::string& key) const;
    // A value of any kind; null when absent.
    nlohmann::json value(const std::string& key) const;

    // Observers are told on the main thread, after the values have changed. Any thread.
    ObserverId addObserver(Observer observer);
    void removeObserver(ObserverId id);

private:
    void read(const std::filesystem::path& file);
    void store(nlohmann::json values);
    void watch(const std::filesystem::path& file);
    void stopWatching();
    void tellObservers();

    mutable std::mutex mutex_;
    // Behind a pointer, so that the many units that read a setting or two need not parse the
    // JSON library.
    std::unique_ptr<nlohmann::json> values_;

    std::mutex observersMutex_;
    std::map<ObserverId, std::shared_ptr<Observer>> observers_;
    ObserverId nextObserver_ = 1;

    // The toolkit's watch of the loaded file (main thread only).
    struct FileWatch;
    std::unique_ptr<FileWatch> watch_;
    std::atomic<std::uint64_t> watchGeneration_{0};  // counts the watches begun
};

}  // namespace platform
