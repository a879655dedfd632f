#pragma once

#include "core/cache/StorageQuota.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace platform {
class UserDefaults;
}

// The page's cookies of one application, kept in the user defaults under "<app>.cookies"
// rather than in the web engine: name to {"value": text, "expires": date}. Main thread only.
class CookieStore {
public:
    CookieStore(std::string appName, platform::UserDefaults& defaults);

    // An empty name does nothing. With days the entry expires days × 86400 s from now; negative
    // days mean no expiry. A cookie that would take the application past its StorageQuota is not
    // stored (logged): the command has no answer to give.
    void set(const std::string& name, const std::string& value, std::optional<double> days);
    void remove(const std::string& name);
    void clear();

    // The cookies as a script object literal: {'name':{value:'text'}, ...}.
    std::string allCookies();

    // Forgets what was loaded, so that the next use reads the defaults again and drops what
    // expired meanwhile.
    void resetCookieCache();

    // The wall-clock time that follows the run loop's clock, so expiry runs on virtual time in
    // tests.
    static nlohmann::json currentDate();

private:
    // Loads the stored cookies once, dropping expired entries, so that a change never writes an
    // empty set over the stored one.
    nlohmann::json& cookies();
    void save();

    std::string appName_;
    std::string key_;
    platform::UserDefaults& defaults_;
    StorageQuota quota_;
    std::optional<nlohmann::json> cookies_;
};
