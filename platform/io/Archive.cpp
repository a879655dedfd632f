/*
 * Stores one record as a JSON object held behind a pointer that is never null. Each encode call
 * writes or overwrites one key. Each decode call looks the key up through find and converts the
 * value only when its JSON kind matches, otherwise it returns an empty value. Nested records are
 * copied in as JSON objects and come back out through fromObject as new archives. Non-finite
 * doubles travel as text and dates as fractional seconds, while writeFile and readFile move the
 * whole object to and from disk as one JSON document.
 */
#include "platform/io/Archive.h"

#include "platform/io/Files.h"
#include "platform/io/Json.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

constexpr const char* kClassKey = "$class";

// JSON has no NaN or infinities, so they are kept as their script names.
nlohmann::json doubleToJson(double value) {
    if (std::isfinite(value)) return value;
    return formatNumber(value);
}

double doubleFromJson(const nlohmann::json& value) {
    if (value.is_number()) return value.get<double>();
    // Only reached for numbers or strings, as decodeDouble checks first; get_ref would throw for
    // any other kind.
    const std::string& text = value.get_ref<const std::string&>();
    if (text == "NaN") return std::nan("");
    if (text == "Infinity") return HUGE_VAL;
    if (text == "-Infinity") return -HUGE_VAL;
    // Any other text decodes to 0, the same as a missing key.
    return 0;
}

}  // namespace

// object_ starts as an empty object, so no archive ever holds a null pointer.
Archive::Archive() : object_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}

Archive::Archive(std::string_view className) : Archive() {
    (*object_)[kClassKey] = className;
}

// Deep copy: afterwards the two archives share no JSON, so encoding into one leaves the other
// unchanged.
Archive::Archive(const Archive& other) : object_(std::make_unique<nlohmann::json>(*other.object_)) {}

Archive& Archive::operator=(const Archive& other) {
    *object_ = *other.object_;
    return *this;
}

Archive::~Archive() = default;

Archive Archive::fromObject(nlohmann::json object) {
    Archive archive;
    *archive.object_ = std::move(object);
    return archive;
}

std::string Archive::className() const {
    // A default-constructed archive, or one read from text without "$class", gives an empty name.
    const auto* value = find(kClassKey);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

const nlohmann::json* Archive::find(std::string_view key) const {
    const auto found = object_->find(key);
    // The pointer refers into object_ and stays usable only until the next encode call.
    return found == object_->end() ? nullptr : &*found;
}

void Archive::encodeString(std::string_view key, std::string_view value) {
    (*object_)[std::string(key)] = value;
}

void Archive::encodeInt(std::string_view key, std::int64_t value) {
    (*object_)[std::string(key)] = value;
}

void Archive::encodeDouble(std::string_view key, double value) {
    (*object_)[std::string(key)] = doubleToJson(value);
}

void Archive::encodeBool(std::string_view key, bool value) {
    (*object_)[std::string(key)] = value;
}

// Seconds since the Unix epoch, as a double: exact to the microsecond for centuries either way.
void Archive::encodeDate(std::string_view key, Date value) {
    // Example: a time 1.5 seconds after the epoch is stored as the number 1.5.
    const std::chrono::duration<double> seconds = value.time_since_epoch();
    (*object_)[std::string(key)] = seconds.count();
}

void Archive::encodeArchive(std::string_view key, const Archive& value) {
    (*object_)[std::string(key)] = *value.object_;
}

void Archive::encodeArchives(std::string_view key, const std::vector<Archive>& values) {
    auto& array = (*object_)[std::string(key)] = nlohmann::json::array();
    for (const auto& value : values) array.push_back(*value.object_);
}

void Archive::encodeStrings(std::string_view key, const std::vector<std::string>& values) {
    (*object_)[std::string(key)] = values;
}

std::string Archive::decodeString(std::string_view key) const {
    const auto* value = find(key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::int64_t Archive::decodeInt(std::string_view key) const {
    const auto* value = find(key);
    // Only JSON integers count, so a key written by encodeDouble, even 3.0, decodes here to 0.
    return value && value->is_number_integer() ? value->get<std::int64_t>() : 0;
}

double Archive::decodeDouble(std::string_view key) const {
    const auto* value = find(key);
    // Integers are accepted as well as floats, so a key written by encodeInt also decodes as a
    // double; strings go to doubleFromJson for the non-finite names.
    return value && (value->is_number() || value->is_string()) ? doubleFromJson(*value) : 0;
}

bool Archive::decodeBool(std::string_view key) const {
    const auto* value = find(key);
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<Archive::Date> Archive::decodeDate(std::string_view key) const {
    const auto* value = find(key);
    if (!value || !value->is_number()) return std::nullopt;
    const std::chrono::duration<double> seconds(value->get<double>());
    // Rounded to whole microseconds: a stored 1.0000004 comes back as exactly 1 second after the
    // epoch.
    return Date(std::chrono::round<std::chrono::microseconds>(seconds));
}

Archive Archive::decodeArchive(std::string_view key) const {
    const auto* value = find(key);
    // A missing or non-object value gives an empty archive whose className is empty.
    return value && value->is_object() ? fromObject(*value) : Archive();
}

std::vector<Archive> Archive::decodeArchives(std::string_view key) const {
    std::vector<Archive> archives;
    const auto* value = find(key);
    if (!value || !value->is_array()) return archives;
    for (const auto& element : *value) {
        // Elements that are not objects are skipped, so the result can be shorter than the stored
        // array.
        if (element.is_object()) archives.push_back(fromObject(element));
    }
    return archives;
}

std::vector<std::string> Archive::decodeStrings(std::string_view key) const {
    std::vector<std::string> strings;
    const auto* value = find(key);
    if (!value || !value->is_array()) return strings;
    for (const auto& element : *value) {
        // Non-string elements are dropped in the same way as in decodeArchives.
        if (element.is_string()) strings.push_back(element.get<std::string>());
    }
    return strings;
}

bool Archive::writeFile(const std::filesystem::path& path) const {
    // writeAtomic writes a temporary file beside the target, syncs it and renames it over the
    // target.
    return Files::writeAtomic(path, Json::write(*object_));
}

std::optional<Archive> Archive::readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        VTLog("Archive: cannot open %s", path.c_str());
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    // The whole file is parsed at once; text that is not a JSON object gives nothing rather than
    // an empty archive.
    auto object = Json::parseObject(contents.str());
    if (!object) {
        VTLog("Archive: %s holds no archive", path.c_str());
        return std::nullopt;
    }
    return fromObject(std::move(*object));
}

}  // namespace platform
