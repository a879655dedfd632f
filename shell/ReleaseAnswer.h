#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The services' answer to "getreleases": ` app="NAME" data="R1|R2|" />`. Names become folder
// names, so only plain folder names are taken. A quote missing after the name makes it absent;
// without the closing " />" the releases run to the end of the answer.
struct ReleaseAnswer {
    static ReleaseAnswer parse(std::string_view answer);

    // The application's name as the services spell it, to be used from now on.
    std::optional<std::string> appName;
    // The releases on offer; empty when the answer names none.
    std::vector<std::string> releases;
};
