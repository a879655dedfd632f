#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the container was started with.
struct CommandLine {
    std::optional<std::string> openURL;  // the address to open, as the first argument
    std::optional<std::filesystem::path> dataDir;
    std::optional<int> port;
    bool debug = false;
    bool help = false;
    std::string error;  // set when the arguments cannot be used

    static CommandLine parse(const std::vector<std::string>& arguments);
    static std::string usage(const std::string& program);
};
