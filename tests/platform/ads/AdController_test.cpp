/*
 * Checks that an ad controller whose show cannot start a worker thread still answers its delegate
 * with a failure. The ad is loaded on a virtual clock with no network delay, thread starts are
 * refused only around showAd, and then the loop is advanced so the posted answer arrives.
 * Afterwards the shared settings and the run loop are put back so later tests begin from defaults.
 */
#include "platform/ads/AdController.h"

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

using namespace platform::ads;

namespace {

// Records what the controller tells it.
struct RecordingDelegate : AdControllerDelegate {
    // Each callback appends a fixed string, plus the error text where one is given, so a test can
    // compare the whole sequence in order.
    void loadSucceeded(AdController&, const AdAttributes&) override { heard.push_back("loaded"); }
    void loadFailed(AdController&, const std::string& error) override { heard.push_back("load failed: " + error); }
    void showSucceeded(AdController&, const AdAttributes&) override { heard.push_back("shown"); }
    void showFailed(AdController&, const std::string& error) override { heard.push_back("show failed: " + error); }
    void adControllerDidFinishLoading(AdController&) override { heard.push_back("finished loading"); }
    std::shared_ptr<platform::ui::ViewController> viewControllerForModalPresentation(AdController&) override {
        return nullptr;
    }
    int adControllerActionModelForAdClick(AdController&) override { return 0; }
    void adControllerDidCloseWebsiteView(AdController&) override {}
    void adControllerDidExpandAd(AdController&) override {}
    void adControllerDidCollapseAd(AdController&) override {}

    std::vector<std::string> heard;
};

// A show whose creative cannot be fetched because no thread starts still ends in its answer.
TEST(AdControllerTest, AShowWhoseFetchCannotStartIsAnsweredAsAFailure) {
    platform::RunLoop::useVirtualClock(true);
    // With the network delay at zero, one advance(0) of the virtual clock is enough for the load
    // to answer.
    platform::Settings::shared().replace({{"adNetworkDelay", 0}});
    const auto delegate = std::make_shared<RecordingDelegate>();
    const auto controller = AdController::create(delegate);
    controller->loadAd({});
    platform::RunLoop::advance(0);
    ASSERT_EQ(delegate->heard, std::vector<std::string>{"loaded"});

    // Refusal is switched off right after showAd, so only the show's fetch is affected; its
    // failure must still reach the delegate once the loop advances.
    platform::Threads::refuseStartsForTesting(true);
    controller->showAd();
    platform::Threads::refuseStartsForTesting(false);
    platform::RunLoop::advance(0);

    EXPECT_EQ(delegate->heard, (std::vector<std::string>{"loaded", "show failed: The ad could not be shown"}));
    platform::Settings::shared().replace(nlohmann::json::object());
    platform::RunLoop::resetForTests();
}

}  // namespace
