#pragma once

#include <functional>
#include <string>

namespace platform::ui {

// Hands addresses to the desktop's handler for their scheme, as a phone opens them in
// another application. Which schemes the container may open is its callers' rule.
class Launcher {
public:
    Launcher() = delete;

    // Whether the scheme of the address has a default handler.
    static bool canOpen(const std::string& address);

    // Opens the address with its default handler; false when nothing takes it (logged).
    static bool open(const std::string& address);

    // Tests put a stand-in in place of the desktop: it is asked instead of the handlers and
    // records what was opened. An empty function goes back to the desktop.
    struct StandIn {
        std::function<bool(const std::string& address)> canOpen;
        std::function<bool(const std::string& address)> open;
    };
    static void replaceForTesting(StandIn standIn);
};

}  // namespace platform::ui
