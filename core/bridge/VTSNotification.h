#pragma once

#include <cstdint>
#include <string>

// One push message as the container shows it. The rich fields feed the master view's
// rich-message overlay: a page address, or else HTML that the local server serves.
struct VTSNotification {
    std::int64_t ident = 0;
    std::string message;
    std::string richurl;
    std::string richhtml;
};
