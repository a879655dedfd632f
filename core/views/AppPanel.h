#pragma once

#include "core/companion/Bookmark.h"
#include "platform/ui/View.h"
#include "platform/ui/Widgets.h"

#include <memory>


// The companion browser's application panel: a bookmarked application runs in it full screen,
// under a thin bar of three buttons, over the browser shell. Main thread only.
struct AppPanel {
    std::shared_ptr<platform::ui::View> appView;  // the shell's; hidden while no application runs
    std::shared_ptr<platform::ui::View> appFooter;
    std::shared_ptr<platform::ui::ImageView> appFooterBkg;
    std::shared_ptr<platform::ui::Button> appUpdate;
    std::shared_ptr<platform::ui::Button> appFavorite;
    std::shared_ptr<platform::ui::Button> appClose;

    BookmarkPtr runBmk;      // the bookmark to run, or running
    BookmarkPtr installBmk;  // the bookmark whose package is downloading
};
