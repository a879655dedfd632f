#include "platform/runtime/Settings.h"

#include "platform/runtime/Log.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace platform {

Settings& Settings::shared() {
    static Settings settings;
    return settings;
}

void Settings::load(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        replace(nlohmann::json::object());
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
    replace(std::move(values));
}

void Settings::replace(nlohmann::json values) {
    std::lock_guard lock(mutex_);
    values_ = values.is_object() ? std::move(values) : nlohmann::json::object();
}

bool Settings::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

std::optional<std::string> Settings::text(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string Settings::text(const std::string& key, const std::string& fallback) const {
    return text(key).value_or(fallback);
}

}  // namespace platform
