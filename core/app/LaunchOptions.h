#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// What the platform hands the delegate at launch.
struct LaunchOptions {
    // The address the container was opened with.
    std::optional<std::string> url;
    // The payload of a push message that launched the container.
    std::optional<nlohmann::json> remoteNotification;
};
