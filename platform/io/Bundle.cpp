/*
 * Locates the application's resources folder and loads its Info.json into a shared, read-only JSON
 * object. main() builds one bundle on first use, from the environment, an installed layout or the
 * build's folder, and setMainResources reloads that same instance. Resource lookups join names
 * under the folder only after refusing absolute paths and ".." parts. The information dictionary
 * answers key lookups and the list of schemes the container may open.
 */
#include "platform/io/Bundle.h"

#include "platform/io/Url.h"
#include "platform/runtime/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The bundle an install put beside the executable ("<prefix>/bin/tolbin" reads
// "<prefix>/share/tolbin"), wherever the prefix was moved; nothing when it has none.
std::optional<fs::path> installedResources() {
    std::error_code error;
    // /proc/self/exe names the running binary itself, so the bundle is found relative to where the
    // executable actually lies.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    // lexically_normal folds any ".." in the configured relative path, leaving a plain folder
    // path.
    const fs::path folder = (executable.parent_path() / TOLBIN_INSTALLED_RESOURCES).lexically_normal();
    // A folder without Info.json is not taken for an installed bundle.
    if (!fs::is_regular_file(folder / "Info.json", error)) return std::nullopt;
    return folder;
}

fs::path defaultResources() {
    // An empty variable counts as unset.
    if (const char* folder = std::getenv("TOLBIN_RESOURCES"); folder && *folder) return folder;
    if (auto installed = installedResources()) return *installed;
    return TOLBIN_RESOURCES_DIR;
}

json readInfo(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        logError("Bundle: no information dictionary at %s", file.c_str());
        return json::object();
    }
    // Parsing without exceptions: bad JSON comes back marked discarded instead of throwing.
    json info = json::parse(in, nullptr, false);
    if (info.is_discarded() || !info.is_object()) {
        logError("Bundle: %s is not a JSON object", file.c_str());
        return json::object();
    }
    return info;
}

bool staysInside(const fs::path& relative) {
    if (relative.is_absolute()) return false;
    for (const auto& part : relative) {
        // Any ".." part is refused, even one such as "a/../b" whose result would stay inside.
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

Bundle& Bundle::main() {
    // Built on the first call; later reloads through setMainResources change this same object.
    static Bundle bundle(defaultResources());
    return bundle;
}

void Bundle::setMainResources(const fs::path& folder) {
    main().load(folder);
}

Bundle::Bundle(fs::path resources) {
    load(std::move(resources));
}

void Bundle::load(fs::path resources) {
    resources_ = std::move(resources);
    // info_ is always set, even for a missing file, so info() and the lookups never dereference
    // null.
    info_ = std::make_shared<const json>(readInfo(resources_ / "Info.json"));
}

std::optional<fs::path> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                const std::string& subdirectory) const {
    // Example: name "icon", type "png", subdirectory "images" gives "images/icon.png"; an empty
    // subdirectory leaves just "icon.png".
    const fs::path relative = fs::path(subdirectory) / (type.empty() ? name : name + "." + type);
    if (!staysInside(relative)) {
        logError("Bundle: refused resource path %s", relative.c_str());
        return std::nullopt;
    }
    const fs::path candidate = resources_ / relative;
    std::error_code error;
    // An error while checking counts as not found.
    if (!fs::exists(candidate, error)) return std::nullopt;
    return candidate;
}

const json& Bundle::info() const { return *info_; }

json Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    const auto found = info_->find(key);
    return found == info_->end() ? json() : *found;
}

bool Bundle::opensScheme(const std::string& scheme) const {
    const json schemes = objectForInfoDictionaryKey("OpenSchemes");
    if (!schemes.is_array()) return false;
    return std::any_of(schemes.begin(), schemes.end(), [&scheme](const json& listed) {
        if (!listed.is_string()) return false;
        // Each listed entry goes through Url::parse with ":" appended, so it is compared in the
        // form the parser gives a scheme; entries that are not strings or fail to parse match
        // nothing.
        const auto configured = Url::parse(listed.get<std::string>() + ":");
        return configured && configured->scheme == scheme;
    });
}

}  // namespace platform
