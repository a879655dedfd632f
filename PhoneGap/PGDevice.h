#pragma once

#include "PhoneGap/PGPlugin.h"

#include <nlohmann/json_fwd.hpp>

// The device's facts for the page library's `device` object; it has no actions.
class PGDevice : public PGPlugin {
public:
    static constexpr const char* kServiceName = "com.phonegap.device";

    // "platform", "version", "uuid", "name", "gap" (the bundle's "PhoneGapVersion", when it
    // has one) and "connection" ({"type": ...} of this web view's connection plugin, when
    // there is one).
    nlohmann::json deviceProperties() const;
};
