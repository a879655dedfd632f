/*
 * Merges bookmark lists by matching on identity, address or application release, and writes and
 * reads the list as a root archive of class "Bookmarks" whose "root" key holds one "Bookmark"
 * archive per entry.
 */
#include "core/companion/BookmarkConfig.h"

#include "platform/io/Archive.h"

#include <algorithm>

namespace {

constexpr const char* kListClass = "Bookmarks";
constexpr const char* kRootKey = "root";

// An empty url or appname never matches. Two bookmarks with the same appname and both relnames
// empty do match.
bool sameBookmark(const Bookmark& one, const Bookmark& other) {
    if (&one == &other) return true;
    if (!one.url.empty() && one.url == other.url) return true;
    return !one.appname.empty() && one.appname == other.appname && one.relname == other.relname;
}

}  // namespace

// Each candidate is checked against the list as it grows. So with more = {A, A2}, where A2 has A's
// url, A is appended and A2 is skipped.
void mergeBookmarks(std::vector<BookmarkPtr>& list, const std::vector<BookmarkPtr>& more) {
    for (const auto& candidate : more) {
        const bool held = std::any_of(list.begin(), list.end(),
                                      [&](const BookmarkPtr& bookmark) { return sameBookmark(*bookmark, *candidate); });
        if (!held) list.push_back(candidate);
    }
}

namespace BookmarkArchive {

bool write(const std::filesystem::path& file, const std::vector<BookmarkPtr>& bookmarks) {
    std::vector<platform::Archive> coded;
    coded.reserve(bookmarks.size());
    for (const auto& bookmark : bookmarks) {
        coded.emplace_back(Bookmark::kClassName);
        bookmark->encodeWithCoder(coded.back());
    }
    platform::Archive root(kListClass);
    root.encodeArchives(kRootKey, coded);
    return root.writeFile(file);
}

std::optional<std::vector<BookmarkPtr>> read(const std::filesystem::path& file) {
    const auto root = platform::Archive::readFile(file);
    // A file of another root class counts as not a bookmark file. The entries themselves are
    // decoded without a class check.
    if (!root || root->className() != kListClass) return std::nullopt;
    std::vector<BookmarkPtr> bookmarks;
    for (const auto& coded : root->decodeArchives(kRootKey)) bookmarks.push_back(Bookmark::initWithCoder(coded));
    return bookmarks;
}

}  // namespace BookmarkArchive
