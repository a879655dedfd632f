#include "core/cache/PackageInstall.h"

#include "core/cache/FileDownloadBounds.h"
#include "core/config/AppCache.h"
#include "core/config/AppConfig.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/io/Zip.h"
#include "platform/runtime/Log.h"

#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using platform::Files::move;
using platform::logError;

namespace PackageInstall {
namespace {

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool hasIndexPage(const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(folder / AppCache::kIndexPage, error);
}

// Entries that may lie beside an application package's single top folder.
bool ignoredBesideTopFolder(const std::string& name) {
    return name == "__MACOSX" || name == AppCache::kLibraryFolder || AppCache::isPreservedFolder(name);
}

std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        entries.push_back(it->path());
    }
    return entries;
}

// The one folder at the top of the unpacked package that holds "index.html", when the zip
// was made from a folder.
std::optional<fs::path> singleTopFolder(const fs::path& unpacked, const BesideTopFolder& besideTop) {
    std::vector<fs::path> candidates;
    for (const auto& entry : entriesOf(unpacked)) {
        if (!besideTop(entry.filename().string())) candidates.push_back(entry);
    }
    std::error_code error;
    if (candidates.size() != 1 || !fs::is_directory(fs::symlink_status(candidates[0], error)) ||
        !hasIndexPage(candidates[0])) {
        return std::nullopt;
    }
    return candidates[0];
}

constexpr std::string_view kStagingPrefix = ".install-";
constexpr const char* kPreviousFolder = "previous";
constexpr const char* kUnpackedFolder = "package";
constexpr const char* kLiftFolder = "lift";
// The package's own copies of the preserved folders that the user's replace.
constexpr const char* kShippedFolder = "shipped";
// The preserved folders the install carries out of the running web folder, one name a line,
// written before the first of them moves.
constexpr const char* kCarriedList = "carried";

// The names of the carried list that are preserved folders; nothing else is ever moved back.
std::vector<std::string> carriedFolders(const fs::path& staging) {
    std::vector<std::string> names;
    std::istringstream lines(platform::Files::readFile(staging / kCarriedList).value_or(""));
    for (std::string name; std::getline(lines, name);) {
        if (AppCache::isPreservedFolder(name)) names.push_back(name);
    }
    return names;
}

// Puts back what the install had taken from the running application: its web folder, when it
// was moved aside and not replaced, and the preserved folders it carried. Nothing is put over
// what is there, and then the staging folder stays, since it holds the user's data.
void recoverFrom(const fs::path& dataFolder, const fs::path& staging, const fs::path& webFolder) {
    logError("install: recovering from an interrupted install in '%s'", staging.c_str());
    std::error_code error;
    fs::create_directories(webFolder.parent_path(), error);
    if (!pathExists(webFolder) && pathExists(staging / kPreviousFolder) &&
        !move(staging / kPreviousFolder, webFolder)) {
        logError("install: could not restore '%s'", webFolder.c_str());
        return;
    }
    for (const auto& name : carriedFolders(staging)) {
        const fs::path from = staging / kUnpackedFolder / name;
        const fs::path to = webFolder / name;
        if (pathExists(from) && (pathExists(to) || !move(from, to))) {
            logError("install: could not restore '%s'", to.c_str());
            return;
        }
    }
    platform::Files::removeUnder(dataFolder, staging);
}

// A private folder for one install inside the data folder (same file system as the web
// folder, so every move is a rename), removed with everything in it when the install ends,
// unless it still holds what a failed roll-back could not put back.
class StagingFolder {
public:
    explicit StagingFolder(const fs::path& dataFolder) : dataFolder_(dataFolder) {
        std::string pattern = (dataFolder / (std::string(kStagingPrefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~StagingFolder() {
        if (!path_.empty() && !kept_) platform::Files::removeUnder(dataFolder_, path_);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const fs::path& path() const { return path_; }

    // Left for the recovery at the next start or install.
    void keepForRecovery() {
        kept_ = true;
        logError("install: '%s' keeps what could not be put back until the next start", path_.c_str());
    }

private:
    fs::path dataFolder_;
    fs::path path_;
    bool kept_ = false;
};

// The preserved folders carried from the running web folder into the staged one, so that a
// failed install can carry them back. Every step is a rename, so a process stopped at any
// point leaves each folder whole in one place.
class PreservedFolders {
public:
    PreservedFolders(fs::path running, fs::path staged, const fs::path& staging)
        : running_(std::move(running)), staged_(std::move(staged)), list_(staging / kCarriedList),
          shipped_(staging / kShippedFolder) {}

    // The user's data wins over a folder of the same name that the package ships.
    bool carryAcross() {
        std::vector<std::string> names;
        std::string list;
        for (const std::string_view name : AppCache::kPreservedFolders) {
            if (!pathExists(running_ / name)) continue;
            names.emplace_back(name);
            list += std::string(name) + "\n";
        }
        std::error_code error;
        fs::create_directories(shipped_, error);
        if (error || !platform::Files::writeAtomic(list_, list)) return false;
        for (const std::string& name : names) {
            const fs::path to = staged_ / name;
            if (pathExists(to) && !move(to, shipped_ / name)) return false;
            if (!move(running_ / name, to)) return false;
            carried_.push_back(name);
        }
        return true;
    }

    // The running web folder may by now be the restored previous one, at the same path. False
    // when a folder could not be put back: it is still in the staged folder.
    bool carryBack() {
        bool all = true;
        for (const std::string& name : carried_) {
            if (!move(staged_ / name, running_ / name)) {
                logError("install: could not restore '%s' in '%s'", name.c_str(), running_.c_str());
                all = false;
            }
        }
        carried_.clear();
        return all;
    }

private:
    fs::path running_;
    fs::path staged_;
    fs::path list_;
    fs::path shipped_;
    std::vector<std::string> carried_;
};

// Renames the running web folder aside and the staged one in; on failure puts the running one back.
bool swapIn(const fs::path& staged, const fs::path& webFolder, const fs::path& aside) {
    const bool hadRunning = pathExists(webFolder);
    if (hadRunning && !move(webFolder, aside)) return false;
    if (move(staged, webFolder)) return true;
    if (hadRunning && !move(aside, webFolder)) {
        logError("install: could not restore '%s' from '%s'", webFolder.c_str(), aside.c_str());
    }
    return false;
}

bool makeCurrentConfiguration(const fs::path& dataFolder, const PackageLayout& layout) {
    if (!move(dataFolder / layout.pendingConfig, dataFolder / AppCache::kConfigFile)) {
        logError("install: cannot make '%s' the current configuration", dataFolder.c_str());
        return false;
    }
    std::error_code error;
    fs::remove(dataFolder / layout.pendingBundle, error);
    if (error) logError("install: cannot remove the installed package: %s", error.message().c_str());
    return true;
}

bool isTrue(const nlohmann::json& value) {
    return value.is_boolean() && value.get<bool>();
}

// The page library from the configuration's address.
enum class Fetched { written, nothing, writeFailed };

Fetched fetchPageLibrary(const AppConfig& config, const fs::path& target) {
    const auto library = download(config.jsURL);
    if (!library) {
        logError("unable to retrieve vantoro.js from server config");
        return Fetched::nothing;
    }
    return platform::Files::writeAtomic(target, *library) ? Fetched::written : Fetched::writeFailed;
}

// Copies a bundle resource over target; the error text for the caller's log line on failure.
std::optional<std::string> copyResource(const std::string& name, const std::string& type, const fs::path& target) {
    const auto source = platform::Bundle::main().pathForResource(name, type);
    if (!source) return "no such resource in the bundle";
    std::error_code error;
    fs::remove(target, error);
    if (!platform::Files::copy(*source, target)) return "copy failed";
    return std::nullopt;
}

bool installPageLibrary(const AppConfig& config, const fs::path& library) {
    const bool bundled = isTrue(platform::Bundle::main().objectForInfoDictionaryKey("BundledJavascript"));
    if (!config.jsURL.empty() && !bundled) {
        switch (fetchPageLibrary(config, library / "vantoro.js")) {
            case Fetched::written: return true;
            case Fetched::writeFailed: return false;
            case Fetched::nothing: break;
        }
    }
    if (const auto error = copyResource("vantoro_iphone", "js", library / "vantoro.js")) {
        logError("Unable to move file: %s", error->c_str());
        return false;
    }
    return true;
}

bool installExtraScripts(const fs::path& library) {
    const nlohmann::json names = platform::Bundle::main().objectForInfoDictionaryKey("javascripts");
    if (!names.is_array()) return true;
    for (const auto& entry : names) {
        const std::string name = entry.is_string() ? entry.get<std::string>() : std::string();
        // Names come from our own bundle, but still end up as a file name here.
        const auto error = platform::Files::isSafeSegment(name + ".js")
                               ? copyResource(name, "js", library / (name + ".js"))
                               : std::optional<std::string>("not a plain file name");
        if (error) {
            logError("Unable to move file '%s.js': %s", name.c_str(), error->c_str());
            return false;
        }
    }
    return true;
}

// Plugins are optional extras: whatever fails to copy is only logged.
void installPlugins(const fs::path& webFolder) {
    const auto plugins = platform::Bundle::main().pathForResource("impactplugins", "", "vividcanvassupport");
    const fs::path target = webFolder / AppCache::kPluginFolder;
    std::error_code error;
    fs::create_directories(target, error);
    if (plugins && !platform::Files::copy(*plugins, target)) {
        VTLog("install: some plugins were not copied into '%s'", target.c_str());
    }
}

bool installLoadingImage(const fs::path& library) {
    const auto image = platform::Bundle::main().pathForResource("ad_loading", "gif");
    if (!image || pathExists(library / "ad_loading.gif")) return true;
    return platform::Files::copy(*image, library / "ad_loading.gif");
}

bool installMerchantIcon(const fs::path& webFolder, const fs::path& dataFolder) {
    const fs::path icon = dataFolder / AppCache::kMerchantIcon;
    if (!pathExists(icon)) {
        if (const auto error = copyResource("Icon-72", "png", icon)) {
            logError("Unable to move file 'Icon-72.png': %s", error->c_str());
            return false;
        }
    }
    const fs::path payments = webFolder / AppCache::kPaymentsFolder;
    std::error_code error;
    fs::create_directories(payments, error);
    return !error && platform::Files::copy(icon, payments / AppCache::kMerchantIcon);
}

}  // namespace

std::optional<std::string> download(const std::string& url, double timeoutSeconds) {
    platform::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = timeoutSeconds;
    platform::HttpResponse response = platform::Http::send(request);
    if (!response.ok() || response.body.empty()) {
        logError("download of '%s' failed: status %ld %s", url.c_str(), response.status, response.error.c_str());
        return std::nullopt;
    }
    return std::move(response.body);
}

bool downloadToFile(const std::string& url, const fs::path& file, double idleSeconds) {
    platform::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = idleSeconds;
    // The package lock is held meanwhile: a peer that trickles forever must not stop every later
    // update, yet a slow link gets far more time than any package needs.
    const platform::HttpResponse response = FileDownloadBounds::download(request, {.file = file, .acceptEmpty = false});
    if (!response.ok()) {
        logError("download of '%s' failed: status %ld %s", url.c_str(), response.status, response.error.c_str());
    }
    return response.ok();
}

void recoverInterruptedInstall(const fs::path& dataFolder, const fs::path& webFolder) {
    for (const auto& entry : entriesOf(dataFolder)) {
        std::error_code error;
        if (entry.filename().string().starts_with(kStagingPrefix) &&
            fs::is_directory(fs::symlink_status(entry, error))) {
            recoverFrom(dataFolder, entry, webFolder);
        }
    }
}

bool liftPackageTop(const fs::path& unpacked, const fs::path& liftArea, const BesideTopFolder& besideTop) {
    if (hasIndexPage(unpacked)) return true;
    const auto top = singleTopFolder(unpacked, besideTop);
    if (!top || !move(*top, liftArea)) return false;
    for (const auto& entry : entriesOf(liftArea)) {
        const fs::path target = unpacked / entry.filename();
        if (pathExists(target)) {
            VTLog("install: '%s' beside the package's top folder wins over the one inside it",
                  entry.filename().c_str());
        } else if (!move(entry, target)) {
            return false;
        }
    }
    return true;
}

PackageLayout applicationLayout() {
    return {.pendingConfig = std::string(AppCache::kPendingConfigFile),
            .pendingBundle = std::string(AppCache::kPendingBundleFile),
            .liftTop =
                [](const fs::path& unpacked, const fs::path& liftArea) {
                    if (liftPackageTop(unpacked, liftArea, ignoredBesideTopFolder)) return true;
                    logError("missing index.html -- can't be moved up");
                    return false;
                },
            .carryPreserved = true};
}

bool installPackage(const fs::path& dataFolder, const fs::path& webFolder, const Prepare& prepare,
                    const PackageLayout& layout) {
    recoverInterruptedInstall(dataFolder, webFolder);
    std::error_code pendingError;
    if (!fs::is_regular_file(dataFolder / layout.pendingConfig, pendingError) ||
        !fs::is_regular_file(dataFolder / layout.pendingBundle, pendingError)) {
        VTLog("install: no pending update in '%s'", dataFolder.c_str());
        return false;
    }
    StagingFolder staging(dataFolder);
    if (staging.path().empty()) {
        logError("install: cannot create a staging folder in '%s'", dataFolder.c_str());
        return false;
    }
    const fs::path staged = staging.path() / kUnpackedFolder;
    std::string error;
    if (!platform::Zip::extractInto(dataFolder / layout.pendingBundle, staged, &error)) {
        logError("install: cannot unpack the package of '%s': %s", dataFolder.c_str(), error.c_str());
        return false;
    }
    if (!layout.liftTop(staged, staging.path() / kLiftFolder)) return false;

    PreservedFolders preserved(webFolder, staged, staging.path());
    const fs::path aside = staging.path() / kPreviousFolder;
    // A roll-back that cannot put everything back leaves it to the recovery.
    const auto rollBack = [&](const char* why) {
        if (!preserved.carryBack() || pathExists(aside)) staging.keepForRecovery();
        logError("install: %s '%s'", why, webFolder.c_str());
        return false;
    };
    if ((layout.carryPreserved && !preserved.carryAcross()) || !prepare(staged)) {
        return rollBack("the new package could not be completed for");
    }
    AppCache::excludeFromBackup(staged);
    std::error_code parentError;
    fs::create_directories(webFolder.parent_path(), parentError);
    if (parentError || !swapIn(staged, webFolder, aside)) {
        return rollBack("cannot put the new package in place at");
    }
    return makeCurrentConfiguration(dataFolder, layout);
}

bool installLibrary(const AppConfig& config, const fs::path& webFolder, const fs::path& dataFolder) {
    const fs::path library = webFolder / AppCache::kLibraryFolder;
    std::error_code error;
    fs::create_directories(library, error);
    if (error) {
        logError("install: cannot create '%s': %s", library.c_str(), error.message().c_str());
        return false;
    }
    if (!installPageLibrary(config, library) || !installExtraScripts(library)) return false;
    installPlugins(webFolder);
    if (!installLoadingImage(library)) return false;
    return !config.hasPayments || installMerchantIcon(webFolder, dataFolder);
}

}  // namespace PackageInstall
