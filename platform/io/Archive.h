#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A keyed archive of one record, kept as a JSON object. The record's class name is stored
// under "$class" so a reader can check what it got. A missing key, or one holding another
// kind of value, decodes to the empty value (empty text, 0, false, no date, an empty archive).
class Archive {
public:
    using Date = std::chrono::system_clock::time_point;

    Archive();
    explicit Archive(std::string_view className);
    Archive(const Archive& other);
    Archive& operator=(const Archive& other);
    ~Archive();

    std::string className() const;

    void encodeString(std::string_view key, std::string_view value);
    void encodeInt(std::string_view key, std::int64_t value);
    void encodeDouble(std::string_view key, double value);
    void encodeBool(std::string_view key, bool value);
    void encodeDate(std::string_view key, Date value);
    void encodeArchive(std::string_view key, const Archive& value);
    void encodeArchives(std::string_view key, const std::vector<Archive>& values);
    void encodeStrings(std::string_view key, const std::vector<std::string>& values);

    std::string decodeString(std::string_view key) const;
    std::int64_t decodeInt(std::string_view key) const;
    double decodeDouble(std::string_view key) const;
    bool decodeBool(std::string_view key) const;
    std::optional<Date> decodeDate(std::string_view key) const;
    Archive decodeArchive(std::string_view key) const;
    std::vector<Archive> decodeArchives(std::string_view key) const;
    std::vector<std::string> decodeStrings(std::string_view key) const;

    // Replaces the file in one step: a reader sees the old contents or the new, never a mix.
    bool writeFile(const std::filesystem::path& path) const;
    // Nothing when the file is missing, unreadable or not an archive.
    static std::optional<Archive> readFile(const std::filesystem::path& path);

private:
    static Archive fromObject(nlohmann::json object);
    const nlohmann::json* find(std::string_view key) const;

    // Behind a pointer, so that the records' headers need not bring the JSON library. Never null.
    std::unique_ptr<nlohmann::json> object_;
};

}  // namespace platform
