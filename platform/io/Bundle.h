#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The application bundle: a resources folder and its information dictionary "Info.json".
class Bundle {
public:
    // The container's own bundle: $TOLBIN_RESOURCES, else the one installed beside the
    // executable, else the resources folder of the build.
    static Bundle& main();
    // Points main() at another resources folder (tests, packaging) and reloads its Info.json.
    // Call it before other threads use main().
    static void setMainResources(const std::filesystem::path& folder);

    explicit Bundle(std::filesystem::path resources);

    const std::filesystem::path& resourcesPath() const { return resources_; }

    // "<resources>/<subdirectory>/<name>.<type>" (no dot when type is empty) when it exists.
    // Names that would leave the resources folder ("..", absolute paths) find nothing.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type,
                                                         const std::string& subdirectory = "") const;

    // The information dictionary; an empty object when Info.json is missing or unreadable.
    const nlohmann::json& info() const;
    // The value under the key; null when absent.
    nlohmann::json objectForInfoDictionaryKey(const std::string& key) const;
    // Whether "OpenSchemes" lists the scheme (lower case, as platform::Url gives it): the
    // schemes of other applications the container may hand addresses to.
    bool opensScheme(const std::string& scheme) const;

private:
    void load(std::filesystem::path resources);

    std::filesystem::path resources_;
    // Behind a pointer, so that units after the bundle's paths alone need not parse the JSON
    // library.
    std::shared_ptr<const nlohmann::json> info_;
};

}  // namespace platform
