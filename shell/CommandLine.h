#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the container was started with. Options and the address may come in any order, as GNU
// tools take them: "--option value" or "--option=value"; after "--" everything is the address.
struct CommandLine {
    std::optional<std::string> openURL;  // the address to open
    std::optional<std::filesystem::path> dataDir;
    std::optional<int> port;
    std::optional<std::filesystem::path> settingsFile;
    std::optional<nlohmann::json> push;  // a push message's payload, always an object
    bool debug = false;
    bool companion = false;  // run as the companion browser of many applications
    bool help = false;
    std::string error;  // set when the arguments cannot be used

    static CommandLine parse(const std::vector<std::string>& arguments);
    static std::string usage(const std::string& program);

    // Puts the options into effect: the data folder, the local server's port, the debug log.
    // Runs before anything reads or writes the container's files.
    void apply() const;
};
