#pragma once

#include <optional>
#include <string>
#include <vector>

// The script injected after every page load: it waits until the page library has created
// `Vantoro`, then fills in what the container knows at the moment of the load.
class PageInitScript {
public:
    // Everything the script reports, in the order it is written. The defaults are what each
    // piece reads as when its source holds nothing.
    struct State {
        bool isTest = false;
        bool isTablet = false;
        std::string appName;
        std::string relName;
        std::string pkgName;
        bool updateAvailable = false;
        std::string updateMessage;
        bool oauthAvailable = false;
        std::string cookies = "{}";  // a script object literal, as the cache command writes it
        std::vector<std::string> mediaCache;
        std::vector<std::string> pictureList;
        std::vector<std::string> recordingList;
        std::optional<std::string> trackInfo;  // script, appended unchanged
        std::string notifications;             // script, appended unchanged
        std::string deviceProperties = "{}";  // JSON text, as platform::Json::write writes it
    };

    PageInitScript() = delete;

    static std::string build(const State& state);

    // "[]", or every text single-quoted and escaped, separated by ", ".
    static std::string list(const std::vector<std::string>& texts);
};
