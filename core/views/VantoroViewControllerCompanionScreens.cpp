// What the application delegate asks of the companion browser's screens, answered by the
// master view controller's shell.
#include "core/companion/CompanionScreens.h"
#include "core/views/CompanionShell.h"
#include "core/views/VantoroViewController.h"

namespace {

// Each call locks the weak controller first; once the controller is gone, the void calls do
// nothing, runningBookmark returns null and both boolean queries return false.
class ShellScreens : public CompanionScreens {
public:
    // The controller is held weakly, so this object never keeps the controller alive.
    explicit ShellScreens(std::weak_ptr<VantoroViewController> controller) : controller_(std::move(controller)) {}

    void refreshBookmarks() override {
        if (const auto controller = controller_.lock()) controller->refreshBookmarks();
    }
    void redrawBookmarks() override {
        if (const auto controller = controller_.lock()) controller->redrawBookmarks();
    }

    // The application panel. A site without a bookmark is the controller's runUrl.
    BookmarkPtr runningBookmark() const override {
        const auto controller = controller_.lock();
        return controller ? controller->runBmk() : nullptr;
    }
    // A null bookmark leaves the controller's runBmk as it is, so onRunSite opens that bookmark's
    // site or the controller's runUrl; a non-null bookmark replaces runBmk first.
    void onRunSite(BookmarkPtr bookmark) override {
        const auto controller = controller_.lock();
        if (!controller) return;
        if (bookmark) controller->setRunBmk(std::move(bookmark));
        controller->onRunSite();
    }
    // Unlike onRunSite, the bookmark is always stored before the run, even when it is null.
    void onRunApp(BookmarkPtr bookmark) override {
        const auto controller = controller_.lock();
        if (!controller) return;
        controller->setRunBmk(std::move(bookmark));
        controller->onRunApp();
    }
    void onCloseApp() override {
        // False marks a close that did not come from the panel's close button, so the browser does
        // not return to the address it was opened from.
        if (const auto controller = controller_.lock()) controller->onCloseApp(false);
    }

    bool isPushListShown() const override {
        const auto controller = controller_.lock();
        return controller && controller->isPushListShown();
    }
    bool showPushList(BookmarkPtr bookmark, bool loading) override {
        const auto controller = controller_.lock();
        return controller && controller->showPushList(std::move(bookmark), loading);
    }
    void reloadPushList() override {
        if (const auto controller = controller_.lock()) controller->reloadPushList();
    }
    void dismissPushList() override {
        if (const auto controller = controller_.lock()) controller->dismissPushList();
    }

private:
    std::weak_ptr<VantoroViewController> controller_;
};

}  // namespace

// The shared pointer becomes the weak pointer that ShellScreens holds.
std::shared_ptr<CompanionScreens> makeCompanionScreens(const std::shared_ptr<VantoroViewController>& controller) {
    return std::make_shared<ShellScreens>(controller);
}
