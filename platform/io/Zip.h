#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Zip extraction for downloaded packages. Entry names must be relative paths of safe segments;
// symbolic-link entries are kept only when they point to a relative path of safe segments (so
// they can never lead out of the folder). Files get 0644, or 0755 when the zip marks them
// executable. Any refused or damaged entry fails the whole extraction, and so does an archive
// that holds more entries or declares more unpacked bytes than the limits below (a zip bomb);
// such an archive is refused before anything is written.
namespace platform::Zip {

inline constexpr std::uint64_t kMaxEntries = 20000;
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{2} << 30;

// Unpacks every entry into folder, which must be missing or empty. On failure the folder may
// hold part of the entries; the caller discards it.
bool extractInto(const std::filesystem::path& zipFile, const std::filesystem::path& folder,
                 std::string* error = nullptr);

// Unpacks into a staging folder beside target and, only when every entry succeeded, moves the
// result into target, overwriting what is there and keeping what the zip does not hold. On
// failure target is left as it was.
bool extract(const std::filesystem::path& zipFile, const std::filesystem::path& target,
             std::string* error = nullptr);

}  // namespace platform::Zip
