#pragma once

#include "core/companion/Bookmark.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CompanionScreens;

// What the companion browser's shell asks of the application delegate, which lies above the
// views; all of it on the main thread.
class CompanionHost {
public:
    virtual ~CompanionHost() = default;

    // The master list of bookmarks as it is now.
    virtual std::vector<BookmarkPtr> bookmarks() const = 0;
    // The browser's own configuration, which new tabs take, and the payments application's.
    virtual std::shared_ptr<AppConfig> config() const = 0;
    virtual std::shared_ptr<AppConfig> payconfig() const = 0;
    // The gallery's and the payments page's addresses, as the configuration feed left them.
    virtual std::string galleryURL() const = 0;
    virtual std::string tapzenURL() const = 0;
    // A bookmark the user added, appended to the master list.
    virtual void addBookmark(BookmarkPtr bookmark) = 0;
    // The push device token as hexadecimal text; empty until registration gave one.
    virtual std::string deviceToken() const = 0;
    // The web search engine's address, scheme and host ("OrvineSearchHost").
    virtual std::string searchHost() const = 0;
    // The text escaped for a query value, as the delegate's urlencode does it.
    virtual std::string urlencoded(std::string_view text) const = 0;
    // The screens that answer the delegate's requests from now on.
    virtual void setCompanionScreens(std::shared_ptr<CompanionScreens> screens) = 0;

    // The application panel's requests. Downloads and installs the package of a bookmarked
    // application, then runs it; installs the application's pending update, if it has one;
    // installs every bookmark waiting for its install, on a thread.
    virtual void startAppDownload(BookmarkPtr bookmark) = 0;
    virtual bool installUpdate(const AppConfig& config) = 0;
    virtual void installWaitingApps() = 0;
    // Removes a bookmark with its application's folders and push user, and saves the list.
    virtual void deleteApp(BookmarkPtr bookmark) = 0;
    // Where the close button returns to: the launch address's RTN; empty for nowhere.
    virtual std::string returnAddress() const = 0;
};
