#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The services' answer to "getreleases": ` app="NAME" data="R1|R2|" />`. Names become folder
// names, so only plain folder names are taken; a quote or the closing " />" that is missing
// makes its part absent.
struct ReleaseAnswer {
    static ReleaseAnswer parse(std::string_view answer);

    // The application's name as the services spell it, to be used from now on.
    std::optional<std::string> appName;
    // The releases on offer; empty when the answer names none.
    std::vector<std::string> releases;
};
