#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// The container's own settings (not the application's defaults): what the desktop simulates in
// place of the phone (a push token, a registration failure) and values the user supplies (the
// speech vendor's account). A JSON object read from one file; absent keys give the caller's
// default, and a file that cannot be parsed is logged and read as empty.
class Settings {
public:
    // The process-wide settings.
    static Settings& shared();

    // Reads the settings from this file (the start-up code names "<data root>/settings.json"
    // or the --settings file); a missing file is empty.
    void load(const std::filesystem::path& file);
    // Replaces every value (tests, and the load above).
    void replace(nlohmann::json values);

    std::optional<std::string> text(const std::string& key) const;
    std::string text(const std::string& key, const std::string& fallback) const;
    bool has(const std::string& key) const;

private:
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace platform
