#pragma once

#include "platform/io/Http.h"

#include <string>
#include <vector>

namespace testkit {

// The address by which a page's script calls a command's method through the bridge, each
// argument percent-encoded as the page library sends it.
inline std::string bridgeAddress(const std::string& command, const std::string& method,
                                 const std::vector<std::string>& arguments = {}) {
    std::string url = "vantoro://" + command + "." + method;
    for (const auto& argument : arguments) url += "/" + platform::Http::percentEncode(argument);
    return url;
}

}  // namespace testkit
