/*
 * Keeps, for the page's current application, a folder under its app directory and a JSON object of
 * entries saved in user defaults under defaultsKey_ of the app name. prepare must run first: it
 * switches to the config's application, dropping cached entries when the app changes, and makes
 * the folder. entries() loads lazily, and store() writes them back.
 */
#include "services/media/AppFileList.h"

#include "core/bridge/VantoroWebView.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"

bool AppFileList::prepare(const std::shared_ptr<VantoroWebView>& view) {
    const auto config = view ? view->config() : nullptr;
    if (!config || config->appDirectory.empty()) return false;
    if (config->appName != app_ || folder_.empty()) {
        appDirectory_ = config->appDirectory;
        folder_ = appDirectory_ / folderName_;
        app_ = config->appName;
        entries_.reset();
    }
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    // A folder that cannot be made is logged, but prepare still returns true.
    if (error) platform::logError("%s: cannot make %s: %s", folderName_.c_str(), folder_.c_str(), error.message().c_str());
    return true;
}

nlohmann::json& AppFileList::entries() {
    if (!entries_) {
        auto stored = app_.empty() ? std::nullopt : platform::UserDefaults::standard().dictionaryForKey(defaultsKey_(app_));
        entries_ = stored && stored->is_object() ? *stored : nlohmann::json::object();
    }
    return *entries_;
}

void AppFileList::store() {
    if (app_.empty() || !entries_) return;
    platform::UserDefaults::standard().setDictionary(defaultsKey_(app_), *entries_);
}
