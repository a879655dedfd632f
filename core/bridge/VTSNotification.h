#pragma once

#include <cstdint>
#include <string>

// One push message as the push service's reply gives it. The rich fields feed the master
// view's rich-message overlay: a page address, or else HTML that the local server serves
// (either may arrive in Base64).
struct VTSNotification {
    std::int32_t ident = 0;
    std::string userkey;
    std::string message;
    std::string target;  // the application the message is for
    std::string url;
    std::string data;
    std::string richhtml;
    std::string richurl;
    bool isrich = false;  // richurl or richhtml is non-empty
    bool hidden = false;
};
