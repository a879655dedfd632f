/*
 * Keeps one application's cookies as a JSON object in the user defaults and caches it in cookies_
 * on first use. On that first load, expired entries are dropped and the pruned set is written
 * back. set, remove and clear each change the cached object and then save all of it. set first
 * checks a changed copy against the StorageQuota, so a refused cookie leaves both the cache and
 * the defaults untouched. Dates are {"$date": nanoseconds} values taken from the run loop's clock,
 * anchored to the wall clock.
 */
#include "core/cache/CookieStore.h"

#include "core/config/AppDefaultsKey.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/ScriptText.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using json = nlohmann::json;

constexpr double kSecondsPerDay = 86400;
// The user defaults' form of a date: nanoseconds since 1970 under this tag.
constexpr const char* kDateTag = "$date";

// Anything but an object with an integer "$date" reads as 0. An entry whose "expires" is malformed
// therefore compares below any later now and counts as expired.
std::int64_t nanosecondsOf(const json& date) {
    return date.is_object() && date.contains(kDateTag) && date[kDateTag].is_number_integer()
               ? date[kDateTag].get<std::int64_t>()
               : 0;
}

// Saturates at the latest date the form holds (in 2262): pages write 99999 days for "forever".
json dateAfter(const json& date, double seconds) {
    constexpr auto latest = std::numeric_limits<std::int64_t>::max();
    // The sum is taken in double. 99999 days alone is 8.64e18 ns, so once the current date passes
    // about 0.58e18 ns the result exceeds the int64 limit of about 9.22e18 and saturates to
    // latest.
    const double nanoseconds = static_cast<double>(nanosecondsOf(date)) + seconds * 1e9;
    // 2^63 itself is a double; anything from there on would not convert.
    const bool beyond = !(nanoseconds < static_cast<double>(latest));
    // The negated comparison also sends NaN and an infinite day count to latest.
    return json{{kDateTag, beyond ? latest : static_cast<std::int64_t>(std::llround(nanoseconds))}};
}

// An entry without "expires" never expires.
bool hasExpired(const json& entry, const json& now) {
    return entry.is_object() && entry.contains("expires") && nanosecondsOf(entry["expires"]) < nanosecondsOf(now);
}

}  // namespace

CookieStore::CookieStore(std::string appName, platform::UserDefaults& defaults)
    : appName_(std::move(appName)),
      key_(AppDefaultsKey::cookies(appName_)),
      defaults_(defaults),
      quota_(appName_, defaults) {}

json CookieStore::currentDate() {
    using namespace std::chrono;
    // Both anchors are fixed on the first call. Later calls add only the run loop's elapsed time:
    // run loop at 100.0 then, 100.5 now, gives the first wall time plus 0.5 s.
    static const auto wallAtStart = system_clock::now();
    static const double runLoopAtStart = platform::RunLoop::now();
    const auto elapsed = duration<double>(platform::RunLoop::now() - runLoopAtStart);
    const auto now = wallAtStart + duration_cast<system_clock::duration>(elapsed);
    return json{{kDateTag, duration_cast<nanoseconds>(now.time_since_epoch()).count()}};
}

json& CookieStore::cookies() {
    if (cookies_) return *cookies_;
    json stored = defaults_.dictionaryForKey(key_).value_or(json::object());
    const json now = currentDate();
    json kept = json::object();
    for (const auto& [name, entry] : stored.items())
        if (!hasExpired(entry, now)) kept[name] = entry;
    cookies_ = std::move(kept);
    // Saves even when nothing was dropped, so the stored set matches the cache from the first use
    // on.
    save();
    return *cookies_;
}

void CookieStore::save() {
    // A failed write is only logged; the cache keeps the change, and the next successful save
    // writes it out.
    if (!defaults_.setDictionary(key_, *cookies_)) platform::logError("Cookies: could not save %s", key_.c_str());
}

void CookieStore::set(const std::string& name, const std::string& value, std::optional<double> days) {
    if (name.empty()) return;
    json entry{{"value", value}};
    // No days or negative days leave out "expires"; 0 days expires at once and drops on the next
    // load.
    if (days && *days >= 0) entry["expires"] = dateAfter(currentDate(), *days * kSecondsPerDay);
    json& stored = cookies();
    // The quota judges the set with this name replaced, not added twice; a refusal returns before
    // stored changes.
    json changed = stored;
    changed[name] = std::move(entry);
    if (!quota_.allowsEntry(key_, changed)) {
        // The logged size counts the name and value bytes only, not the JSON around them.
        platform::logError("Cookies: a cookie of %zu bytes was not stored: %s would hold more than its %zu bytes",
                           name.size() + value.size(), appName_.c_str(), StorageQuota::kBytesPerApplication);
        return;
    }
    stored = std::move(changed);
    save();
}

void CookieStore::remove(const std::string& name) {
    // Removing an absent name still saves.
    cookies().erase(name);
    save();
}

void CookieStore::clear() {
    cookies() = json::object();
    save();
}

std::string CookieStore::allCookies() {
    std::string script = "{";
    // Expiry is not checked here: a cookie that expired since loading is listed until
    // resetCookieCache forces a reload.
    for (const auto& [name, entry] : cookies().items()) {
        const bool hasText = entry.is_object() && entry.contains("value") && entry["value"].is_string();
        // A value that is not a string is listed as empty text. The output keeps a trailing ", ",
        // e.g. {'a':{value:'1'}, }.
        const std::string value = hasText ? entry["value"].get<std::string>() : std::string();
        script += "'" + platform::escapeScriptString(name) + "':{value:'" + platform::escapeScriptString(value) + "'}, ";
    }
    return script + "}";
}

void CookieStore::resetCookieCache() {
    cookies_.reset();
}
