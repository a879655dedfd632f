#pragma once

#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"

#include <memory>
#include <string>

// Covers the window while the container starts: the splash image and a spinning indicator,
// until the delegate hides it.
class VantoroSplashController : public platform::ui::ViewController {
public:
    static constexpr int kImageTag = 1;
    static constexpr int kActivityTag = 2;

    // The image is a file's path, empty for none. The controller is recorded as the last one made.
    static std::shared_ptr<VantoroSplashController> create(std::string image);
    // The last controller made, while it exists.
    static std::shared_ptr<VantoroSplashController> masterViewController();

    explicit VantoroSplashController(std::string image);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewDidAppear(bool animated) override;

    // Held in the orientation the bundle starts in.
    bool shouldAutorotate() override { return false; }
    int supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    std::shared_ptr<platform::ui::ImageView> imageView;
    std::shared_ptr<platform::ui::ActivityIndicator> activityView;

private:
    std::string image_;
};
