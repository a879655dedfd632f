#pragma once

#include "core/companion/Bookmark.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// The companion browser's list of bookmarks and the sequence number of the shipped list.
struct BookmarkConfig {
    std::vector<BookmarkPtr> bookmarks;
    std::int64_t sequence = 0;
};

// Adds to `list` each bookmark of `more` that it does not hold yet. A bookmark is held when the
// list has the same object, one at the same address, or one of the same application release.
void mergeBookmarks(std::vector<BookmarkPtr>& list, const std::vector<BookmarkPtr>& more);

// "bookmarks.dat" in the Documents folder: the keyed archive whose root holds the bookmarks.
namespace BookmarkArchive {

inline constexpr std::string_view kFileName = "bookmarks.dat";

// Replaces the file in one step.
bool write(const std::filesystem::path& file, const std::vector<BookmarkPtr>& bookmarks);
// Nothing when the file is missing, unreadable or no bookmark archive.
std::optional<std::vector<BookmarkPtr>> read(const std::filesystem::path& file);

}  // namespace BookmarkArchive
