#pragma once

#include "core/companion/Bookmark.h"
#include "platform/ui/View.h"
#include "platform/ui/Widgets.h"

#include <memory>
#include <string>

class VantoroWebView;

// The companion browser's application panel: a bookmarked application runs in it full screen,
// under a thin bar of three buttons, over the browser shell. Main thread only.
struct AppPanel {
    std::shared_ptr<platform::ui::View> appView;  // hidden while no application runs
    std::shared_ptr<platform::ui::View> appFooter;
    std::shared_ptr<platform::ui::ImageView> appFooterBkg;
    std::shared_ptr<platform::ui::Button> appUpdate;
    std::shared_ptr<platform::ui::Button> appFavorite;
    std::shared_ptr<platform::ui::Button> appClose;

    BookmarkPtr runBmk;      // the bookmark to run, or running
    BookmarkPtr installBmk;  // the bookmark whose package is downloading
    bool bInstalling = false;
};

// What the panel asks of the application delegate, which lies above the views.
class AppPanelHost {
public:
    virtual ~AppPanelHost() = default;

    // The host of this process, or null (the application delegate, once there is one).
    static AppPanelHost* shared();

    // Downloads and installs the package of a bookmarked application, then runs it (main thread).
    virtual void startAppDownload(BookmarkPtr bookmark) = 0;
    // Installs the application's pending update, if it has one (main thread).
    virtual bool installUpdate(const AppConfig& config) = 0;
    // Where the close button returns to: the launch address's RTN; empty for nowhere.
    virtual std::string returnAddress() const = 0;
};
