#include "platform/io/UserDefaults.h"

#include "platform/io/Files.h"
#include "platform/io/Json.h"
#include "platform/io/Paths.h"
#include "platform/runtime/Log.h"
#include "platform/script/AsciiText.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <vector>
#include <sstream>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* kDateTag = "$date";
constexpr const char* kDictionaryTag = "$dict";

// The file is indented for people who read it; what a value takes there is counted the same way.
constexpr int kIndent = 2;

// What the JSON writer adds to each byte of a text: it escapes the quote, the backslash and the
// control characters, the common ones as two bytes ("\n") and the others as six ("\u0001").
constexpr auto kEscapeBytes = [] {
    std::array<unsigned char, 256> added{};
    for (int control = 0; control < 0x20; ++control) added[control] = 5;
    for (const unsigned char shortForm : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) added[shortForm] = 1;
    return added;
}();

// What text takes inside a string of the file.
std::size_t escapedBytes(std::string_view text) {
    std::size_t bytes = text.size();
    for (const char character : text) bytes += kEscapeBytes[static_cast<unsigned char>(character)];
    return bytes;
}

std::size_t valueBytes(const json& value, std::size_t depth);

// '"name": value' of an object written `depth` levels in.
std::size_t memberBytes(std::string_view name, const json& value, std::size_t depth) {
    return escapedBytes(name) + 4 + valueBytes(value, depth + 1);
}

// An object or array that is not empty: "{\n", each part on a line of its own, ",\n" between them,
// then "\n", the indentation of its depth and "}".
std::size_t containerBytes(const json& value, std::size_t depth, std::size_t partsBytes) {
    const std::size_t lines = value.size();
    return 2 + lines * (depth + 1) * kIndent + partsBytes + 2 * (lines - 1) + 1 + depth * kIndent + 1;
}

// What the value takes in the file where it is written `depth` levels in.
std::size_t valueBytes(const json& value, std::size_t depth) {
    if (value.is_string()) return escapedBytes(value.get_ref<const std::string&>()) + 2;
    if (!value.is_structured() || value.empty()) return value.dump().size();  // numbers, flags, null, {}, []
    std::size_t parts = 0;
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) parts += memberBytes(name, member, depth);
    } else {
        for (const auto& element : value) parts += valueBytes(element, depth + 1);
    }
    return containerBytes(value, depth, parts);
}

// An entry as the file's object holds it when written with kIndent: on its own line, one level in.
std::string writtenEntry(const std::string& key, const json& value) {
    const std::string indent(kIndent, ' ');
    std::string text = indent + json(key).dump() + ": ";
    // Texts hold their line ends as escapes: each line end here starts a line of the value.
    for (const char character : value.dump(kIndent)) {
        text += character;
        if (character == '\n') text += indent;
    }
    return text;
}

bool isSingleKeyObject(const json& value, const char* key) {
    return value.is_object() && value.size() == 1 && value.contains(key);
}

bool isDate(const json& value) {
    return isSingleKeyObject(value, kDateTag) && value[kDateTag].is_number_integer();
}

json encodeDictionary(const json& dictionary) {
    const bool looksTagged = isSingleKeyObject(dictionary, kDateTag) || isSingleKeyObject(dictionary, kDictionaryTag);
    return looksTagged ? json{{kDictionaryTag, dictionary}} : dictionary;
}

json decodeStored(const json& stored) {
    return isSingleKeyObject(stored, kDictionaryTag) ? stored[kDictionaryTag] : stored;
}

// Reads a number at the start of the text; nothing read gives 0.
template <typename Number>
Number leadingNumber(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        if constexpr (std::is_integral_v<Number>) {
            return text.front() == '-' ? std::numeric_limits<Number>::min() : std::numeric_limits<Number>::max();
        }
    }
    return error == std::errc() ? value : Number{};
}

std::int64_t asInteger(const json& value) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isnan(number)) return 0;
        constexpr auto lowest = double(std::numeric_limits<std::int64_t>::min());
        constexpr auto highest = double(std::numeric_limits<std::int64_t>::max());
        if (number <= lowest) return std::numeric_limits<std::int64_t>::min();
        if (number >= highest) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number()) return value.get<std::int64_t>();
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) return leadingNumber<std::int64_t>(value.get_ref<const std::string&>());
    return 0;
}

double asDouble(const json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_string()) return leadingNumber<double>(value.get_ref<const std::string&>());
    return 0;
}

// The file holds JSON, which is UTF-8: bytes that are not (a Latin-1 cookie, a name from a
// page) become U+FFFD, in memory as on disk, so that what is read back is what was kept.
json asValidText(json entry) {
    try {
        (void)entry.dump();
        return entry;
    } catch (const json::type_error&) {
        logError("UserDefaults: text that is not UTF-8 is kept with U+FFFD in place of the bad bytes");
        return json::parse(Json::write(entry));
    }
}

fs::path withSuffix(const fs::path& file, const std::string& suffix) {
    return fs::path(file.string() + suffix);
}

fs::path backupOf(const fs::path& file) {
    return withSuffix(file, ".bak");
}

enum class FileState { Missing, Damaged, Good };

FileState readValues(const fs::path& file, json& values) {
    std::error_code error;
    if (!fs::exists(file, error)) return FileState::Missing;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) return FileState::Damaged;
    json parsed = json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return FileState::Damaged;
    values = std::move(parsed);
    return FileState::Good;
}

// The current file becomes the backup (a second name for it, so the backup is never a half
// copy) before the new one replaces it.
void keepBackup(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error)) return;
    const fs::path staging = withSuffix(file, ".bak-new");
    fs::remove(staging, error);
    fs::create_hard_link(file, staging, error);
    if (error) fs::copy_file(file, staging, fs::copy_options::overwrite_existing, error);
    if (!error) fs::rename(staging, backupOf(file), error);
    if (error) logError("UserDefaults: cannot keep a backup of %s: %s", file.c_str(), error.message().c_str());
}

void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance;
    return instance;
}

void UserDefaults::setStandardFile(const fs::path& file) {
    UserDefaults& defaults = standard();
    std::lock_guard lock(defaults.mutex_);
    defaults.file_ = file;
    defaults.loaded_ = false;
    *defaults.values_ = json::object();
    defaults.writtenEntries_.clear();
}

UserDefaults::UserDefaults() : values_(std::make_unique<json>(json::object())) {}

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)), values_(std::make_unique<json>(json::object())) {}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::setString(const std::string& key, const std::string& value) {
    return store(key, value);
}

bool UserDefaults::setInteger(const std::string& key, std::int64_t value) {
    return store(key, value);
}

bool UserDefaults::setDouble(const std::string& key, double value) {
    if (!std::isfinite(value)) {
        logError("UserDefaults: refused a value for \"%s\" that is not a finite number", key.c_str());
        return false;
    }
    return store(key, value);
}

bool UserDefaults::setBool(const std::string& key, bool value) {
    return store(key, value);
}

bool UserDefaults::setDate(const std::string& key, Date value) {
    const auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(value.time_since_epoch());
    return store(key, json{{kDateTag, static_cast<std::int64_t>(since1970.count())}});
}

bool UserDefaults::setArray(const std::string& key, const json& array) {
    if (!array.is_array()) {
        logError("UserDefaults: refused a non-array value for array key \"%s\"", key.c_str());
        return false;
    }
    return store(key, array);
}

bool UserDefaults::setDictionary(const std::string& key, const json& dictionary) {
    if (!dictionary.is_object()) {
        logError("UserDefaults: refused a non-dictionary value for dictionary key \"%s\"", key.c_str());
        return false;
    }
    return store(key, encodeDictionary(dictionary));
}

bool UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    loadIfNeededLocked();
    if (values_->erase(key) == 0) return true;
    writtenEntries_.erase(key);
    return saveLocked();
}

bool UserDefaults::removeKeysWithPrefix(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    loadIfNeededLocked();
    std::vector<std::string> matching;
    for (const auto& [key, value] : values_->items()) {
        if (key.starts_with(prefix)) matching.push_back(key);
    }
    if (matching.empty()) return true;
    for (const auto& key : matching) {
        values_->erase(key);
        writtenEntries_.erase(key);
    }
    return saveLocked();
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    const auto value = stored(key);
    return value ? Json::textValue(*value) : std::nullopt;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    const auto value = stored(key);
    return value ? asInteger(*value) : 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    const auto value = stored(key);
    return value ? asDouble(*value) : 0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    const auto value = stored(key);
    return value && Json::flagValue(*value);
}

std::optional<UserDefaults::Date> UserDefaults::dateForKey(const std::string& key) const {
    const auto value = stored(key);
    if (!value || !isDate(*value)) return std::nullopt;
    const std::chrono::nanoseconds since1970((*value)[kDateTag].get<std::int64_t>());
    return Date(std::chrono::duration_cast<Date::duration>(since1970));
}

std::optional<json> UserDefaults::arrayForKey(const std::string& key) const {
    auto value = stored(key);
    if (!value || !value->is_array()) return std::nullopt;
    return value;
}

std::optional<json> UserDefaults::dictionaryForKey(const std::string& key) const {
    const auto value = stored(key);
    if (!value || !value->is_object() || isDate(*value)) return std::nullopt;
    return decodeStored(*value);
}

std::optional<json> UserDefaults::objectForKey(const std::string& key) const {
    const auto value = stored(key);
    if (!value) return std::nullopt;
    return decodeStored(*value);
}

bool UserDefaults::hasKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    loadIfNeededLocked();
    return values_->contains(key);
}

std::size_t UserDefaults::fileBytesOf(const std::string& key, const json& value) {
    // A member of the file's object, on its own line and followed by ",\n".
    return kIndent + memberBytes(key, value, 0) + 2;
}

std::size_t UserDefaults::fileBytes(const std::string& key) const {
    std::lock_guard lock(mutex_);
    loadIfNeededLocked();
    const auto found = values_->find(key);
    return found == values_->end() ? 0 : fileBytesOf(key, *found);
}

std::size_t UserDefaults::fileBytesWithPrefix(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    loadIfNeededLocked();
    // Keys are kept in order: those with the prefix follow one another from its place.
    const auto& values = values_->get_ref<const json::object_t&>();
    std::size_t bytes = 0;
    for (auto entry = values.lower_bound(prefix); entry != values.end() && entry->first.starts_with(prefix); ++entry) {
        bytes += fileBytesOf(entry->first, entry->second);
    }
    return bytes;
}

fs::path UserDefaults::file() const {
    std::lock_guard lock(mutex_);
    loadIfNeededLocked();
    return file_;
}

std::optional<json> UserDefaults::stored(const std::string& key) const {
    std::lock_guard lock(mutex_);
    loadIfNeededLocked();
    const auto found = values_->find(key);
    if (found == values_->end()) return std::nullopt;
    return *found;
}

bool UserDefaults::store(const std::string& key, json value) {
    json entry = asValidText(json{{key, std::move(value)}});
    std::lock_guard lock(mutex_);
    loadIfNeededLocked();
    writtenEntries_.erase(entry.begin().key());  // the key as repaired with the value
    values_->update(entry);
    return saveLocked();
}

void UserDefaults::loadIfNeededLocked() const {
    if (loaded_) return;
    loaded_ = true;
    if (file_.empty()) file_ = Paths::dataRoot() / "Preferences" / "defaults.json";
    Files::removeLeftoverTemporaries(file_);
    *values_ = json::object();
    writtenEntries_.clear();
    const FileState state = readValues(file_, *values_);
    if (state == FileState::Good) return;
    if (state == FileState::Damaged) Files::moveAside(file_);
    const fs::path backup = backupOf(file_);
    if (readValues(backup, *values_) == FileState::Good) {
        logError("UserDefaults: restored the settings of %s from %s", file_.c_str(), backup.c_str());
    } else if (state == FileState::Damaged) {
        logError("UserDefaults: no usable backup of %s; starting with no settings", file_.c_str());
    }
}

std::string UserDefaults::fileTextLocked() const {
    const auto& values = values_->get_ref<const json::object_t&>();
    if (values.empty()) return "{}";
    // "{", then each entry on its own line, ",\n" between them, then "\n}".
    std::size_t size = 2;
    for (const auto& [key, value] : values) {
        const auto [written, isNew] = writtenEntries_.try_emplace(key);
        if (isNew) written->second = writtenEntry(key, value);
        size += 2 + written->second.size();
    }
    // Put together in one piece: a store at its bound is megabytes, copied again at every growth.
    std::string text;
    text.reserve(size);
    for (const auto& [key, value] : values) text.append(text.empty() ? "{\n" : ",\n").append(writtenEntries_.at(key));
    text += "\n}";
    return text;
}

bool UserDefaults::saveLocked() const {
    // The settings hold the pages' cookies: a new file is for its owner only.
    Files::PendingFile pending(file_, Files::NewFileAccess::OwnerOnly);
    if (!pending.append(fileTextLocked())) {
        logError("UserDefaults: cannot write %s", file_.c_str());
        return false;
    }
    keepBackup(file_);
    if (!pending.commit()) {
        logError("UserDefaults: cannot replace %s", file_.c_str());
        return false;
    }
    syncFolder(file_.parent_path());
    return true;
}

}  // namespace platform
