// What the application delegate asks of the companion browser's screens, answered by the
// master view controller's shell.
#include "core/companion/CompanionScreens.h"
#include "core/views/CompanionShell.h"
#include "core/views/VantoroViewController.h"

namespace {

class ShellScreens : public CompanionScreens {
public:
    explicit ShellScreens(std::weak_ptr<VantoroViewController> controller) : controller_(std::move(controller)) {}

    void refreshBookmarks() override {
        if (const auto controller = controller_.lock()) controller->refreshBookmarks();
    }
    void redrawBookmarks() override {
        if (const auto controller = controller_.lock()) controller->redrawBookmarks();
    }

    // The application panel fills these.
    BookmarkPtr runningBookmark() const override { return nullptr; }
    void onRunSite(BookmarkPtr) override {}
    void onRunApp(BookmarkPtr) override {}
    void onCloseApp() override {}

    // The push message list fills these.
    bool isPushListShown() const override { return false; }
    bool showPushList(BookmarkPtr) override { return false; }
    void reloadPushList() override {}
    void dismissPushList() override {}

private:
    std::weak_ptr<VantoroViewController> controller_;
};

}  // namespace

std::shared_ptr<CompanionScreens> makeCompanionScreens(const std::shared_ptr<VantoroViewController>& controller) {
    return std::make_shared<ShellScreens>(controller);
}
