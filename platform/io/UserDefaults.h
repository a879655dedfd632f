#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// Typed settings kept in one JSON file, written atomically at every change.
//
// The file is a JSON object of key to value. Texts, numbers, flags, arrays and dictionaries are
// stored as themselves; a date is {"$date": <nanoseconds since 1970 UTC>}. A dictionary that
// would read as such a tag is stored wrapped as {"$dict": ...}, so every value reloads exactly.
//
// Before each replace the previous file is kept as "<file>.bak"; a damaged file is renamed to
// "<file>.corrupt-<time>" and the backup is loaded in its place.
//
// All operations are thread-safe.
class UserDefaults {
public:
    using Date = std::chrono::system_clock::time_point;

    // The application's settings: "<data root>/Preferences/defaults.json", beside the Documents
    // folder, unless
    // setStandardFile chose another file.
    static UserDefaults& standard();
    // Points standard() at another file (tests); an empty path restores the default place.
    static void setStandardFile(const std::filesystem::path& file);

    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Setters return false when the value was refused or could not be saved (logged); a value
    // that could not be saved is still kept in memory.
    bool setString(const std::string& key, const std::string& value);
    bool setInteger(const std::string& key, std::int64_t value);
    bool setDouble(const std::string& key, double value);  // finite values only
    bool setBool(const std::string& key, bool value);
    bool setDate(const std::string& key, Date value);
    bool setArray(const std::string& key, const nlohmann::json& array);
    bool setDictionary(const std::string& key, const nlohmann::json& dictionary);
    bool removeObjectForKey(const std::string& key);
    // Removes every key that begins with the prefix, saving once.
    bool removeKeysWithPrefix(const std::string& prefix);

    // Getters follow the platform's rules: absent or unconvertible values give nullopt, 0 or
    // false; numbers read as text give their decimal text; text reads as a number by its leading
    // digits ("12" is 12) and as a flag when, after leading blanks and zeros, it begins with
    // Y, y, T, t or a digit from 1 to 9.
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::optional<Date> dateForKey(const std::string& key) const;
    std::optional<nlohmann::json> arrayForKey(const std::string& key) const;
    std::optional<nlohmann::json> dictionaryForKey(const std::string& key) const;
    // The value as stored, dates in their tagged form.
    std::optional<nlohmann::json> objectForKey(const std::string& key) const;
    bool hasKey(const std::string& key) const;

    // What an entry takes in the file: its key and value as they are written there (quotes,
    // escapes, indentation and the separator included), so that a bound on what pages may store
    // bounds the file. A text of control characters takes six times its length.
    static std::size_t fileBytesOf(const std::string& key, const nlohmann::json& value);
    // fileBytesOf the entry under the key; 0 when there is none.
    std::size_t fileBytes(const std::string& key) const;
    // The same summed over every key that begins with the prefix.
    std::size_t fileBytesWithPrefix(const std::string& prefix) const;

    std::filesystem::path file() const;

private:
    UserDefaults();  // standard(): the file is chosen on first use

    // The value as written in the file (dates tagged, some dictionaries wrapped).
    std::optional<nlohmann::json> stored(const std::string& key) const;
    bool store(const std::string& key, nlohmann::json value);
    void loadIfNeededLocked() const;
    // The file's text: the values written with the file's indentation.
    std::string fileTextLocked() const;
    bool saveLocked() const;

    mutable std::mutex mutex_;
    mutable std::filesystem::path file_;
    mutable bool loaded_ = false;
    // Behind a pointer, so that the many units that read a default or two need not parse the
    // JSON library.
    const std::unique_ptr<nlohmann::json> values_;
    // Each entry's text in the file, kept from one save to the next: a change writes anew only
    // what it changed, as escaping a store of control characters again at every save would cost
    // several times what copying its text does.
    mutable std::map<std::string, std::string> writtenEntries_;
};

}  // namespace platform
