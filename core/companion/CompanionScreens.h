#pragma once

#include "core/companion/Bookmark.h"

// What the companion browser's screens do for the application delegate: the home grid, the
// application panel and the push message list. All of it runs on the main thread. Until the
// screens exist the delegate has none, and these requests go nowhere.
class CompanionScreens {
public:
    virtual ~CompanionScreens() = default;

    // The home grid: the list changed, or only the bookmarks' icons did.
    virtual void refreshBookmarks() = 0;
    virtual void redrawBookmarks() = 0;

    // The application panel. The bookmark becomes the one that runs there; a site without a
    // bookmark opens the master view controller's runUrl.
    virtual BookmarkPtr runningBookmark() const = 0;
    virtual void onRunSite(BookmarkPtr bookmark) = 0;
    virtual void onRunApp(BookmarkPtr bookmark) = 0;
    virtual void onCloseApp() = 0;

    // The push message list of a bookmark. showPushList answers whether a list is presented; a
    // loading one shows no messages until the push view's command has fetched them.
    virtual bool isPushListShown() const = 0;
    virtual bool showPushList(BookmarkPtr bookmark, bool loading) = 0;
    virtual void reloadPushList() = 0;
    virtual void dismissPushList() = 0;
};
