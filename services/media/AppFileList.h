#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class VantoroWebView;

// A folder of files that a command keeps in the configured application's web folder (pictures,
// recordings), with the list of those files kept in the user defaults under a key of that
// application. It follows the web view's configuration: another application has its own
// folder and list. Main thread.
class AppFileList {
public:
    using DefaultsKey = std::string (*)(std::string_view app);

    AppFileList(std::string folderName, DefaultsKey defaultsKey)
        : folderName_(std::move(folderName)), defaultsKey_(defaultsKey) {}

    // Takes the configuration of the web view and makes the folder when missing; false without
    // a configuration.
    bool prepare(const std::shared_ptr<VantoroWebView>& view);
    // The list, loaded once from the user defaults; valid after a successful prepare.
    nlohmann::json& entries();
    // The list of the web view's application; empty without a configuration.
    nlohmann::json current(const std::shared_ptr<VantoroWebView>& view) {
        return prepare(view) ? entries() : nlohmann::json::object();
    }
    void store();

    const std::filesystem::path& appDirectory() const { return appDirectory_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::string folderName_;
    DefaultsKey defaultsKey_;
    std::string app_;
    std::filesystem::path appDirectory_;
    std::filesystem::path folder_;
    std::optional<nlohmann::json> entries_;
};
