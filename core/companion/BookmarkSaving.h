#pragma once

#include "core/companion/Bookmark.h"

#include <vector>

// Saving the bookmark list to "bookmarks.dat" in the Documents folder, for the shell and the
// application delegate alike. A save that fails is not passed off as done: the user is told so
// once, with an alert, until a save succeeds again, and the list in memory is saved again at the
// next change and when the container quits. Any thread.
namespace BookmarkSaving {

inline constexpr const char* kAlertTitle = "Bookmarks Not Saved";

bool save(const std::vector<BookmarkPtr>& list);
// Whether the last save failed, so that the file is older than the list in memory.
bool pending();

}  // namespace BookmarkSaving
