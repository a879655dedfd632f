#pragma once

#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class VantoroDelegate;

// The developer login screen: the developer types an application's name, picks its package
// channel and one of the releases the services offer; the container downloads and runs it.
// Or the last application picked runs again.
class LoginViewController : public platform::ui::ViewController, public platform::ui::AlertViewDelegate {
public:
    static constexpr int kLoginTag = 1;
    static constexpr int kUseExistingTag = 2;

    explicit LoginViewController(VantoroDelegate& delegate);
    ~LoginViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    // The buttons' action.
    void login(platform::ui::Button& button);
    // The release picked in the sheet, or none when it was closed without a choice.
    void didDismissWithButtonIndex(platform::ui::AlertView& sheet, int index) override;
    void startDownload();
    // Thread entry.
    void downloadApp(const std::string& app, const std::string& rel, const std::string& pkg);
    void loginComplete();
    void loginFailed(const std::string& message);

    // The last application picked is installed.
    std::atomic<bool> haveConfig{false};
    // The releases of the last answer.
    std::vector<std::string> releases;

    std::shared_ptr<platform::ui::TextField> appNameField;
    std::shared_ptr<platform::ui::Button> loginButton;
    std::shared_ptr<platform::ui::Button> useExistingButton;
    std::shared_ptr<platform::ui::ActivityIndicator> loginIndicator;
    // Segment 0 is QA, any other PRODUCTION.
    std::shared_ptr<platform::ui::SegmentedControl> environmentSwitch;
    std::shared_ptr<platform::ui::Label> orLabel;
    std::shared_ptr<platform::ui::Label> appCaptionLabel;
    std::shared_ptr<platform::ui::Label> relCaptionLabel;
    std::shared_ptr<platform::ui::Label> pkgCaptionLabel;
    std::shared_ptr<platform::ui::Label> currentAppNameLabel;
    std::shared_ptr<platform::ui::Label> currentRelNameLabel;
    std::shared_ptr<platform::ui::Label> currentPkgNameLabel;
    std::shared_ptr<platform::ui::Label> testContainerLabel;

private:
    std::shared_ptr<LoginViewController> self();
    // The release list for the typed name, as the services answer it; empty when none came.
    void requestReleases();
    void offerReleases(const std::string& answer);
    void spinIndicator();
    // The screen is usable again.
    void endWork();
    std::shared_ptr<platform::ui::Button> addButton(platform::ui::View& root, int tag, const std::string& title,
                                                    platform::ui::Rect frame);
    std::shared_ptr<platform::ui::Label> addLabel(platform::ui::View& root, const std::string& text,
                                                  platform::ui::Rect frame, double size = 15);

    VantoroDelegate& delegate_;
    std::shared_ptr<platform::ui::ActionSheet> sheet_;
};
