/*
 * Checks the notification plugin. A page call goes through the bridge, the plugin shows an alert
 * view, and pressing a button answers the page's callback with a 1-based button number. shownBy
 * runs a call and returns the single visible alert. press presses a button, then runs the main
 * loop and the page's due script. TearDown dismisses any alert left behind so that none is visible
 * to the next test.
 */
#include "PhoneGap/PGNotification.h"
#include "PhoneGapPage.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/SystemSound.h"

#include <string>
#include <vector>

using platform::ui::AlertView;

namespace {

class PGNotificationTest : public PhoneGapTest {
protected:
    // Clears the record of played system sounds so the vibrate test sees only its own.
    PGNotificationTest() { platform::ui::SystemSound::resetForTests(); }

    void TearDown() override {
        // Dismissing with kNoButton takes alerts left by a failed test off the shared visible list
        // without pressing a real button.
        for (const auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(platform::ui::kNoButton);
        PhoneGapTest::TearDown();
    }

    // Runs the call in the page, hands it to the container and gives the one alert it shows.
    static std::shared_ptr<AlertView> shownBy(PhoneGapPage& page, const std::string& call) {
        // Declaring answers first gives every call's callback a fresh array to push to.
        const auto result = page.script.evaluate("var answers = []; " + call);
        EXPECT_FALSE(result.threw) << result.text;
        page.deliverSent();
        const auto alerts = AlertView::visibleAlerts();
        EXPECT_EQ(alerts.size(), 1u);
        // With no visible alert the helper returns null after the failed EXPECT, so callers
        // ASSERT_NE before using the result.
        return alerts.empty() ? nullptr : alerts.front();
    }

    static void press(PhoneGapPage& page, AlertView& alert, int index) {
        ASSERT_TRUE(alert.pressButton(index));
        // Both steps are needed before reading answers: run() carries the button's answer to the
        // page, and advance(0) lets the page callback run.
        run();
        page.script.advance(0);
    }
};

TEST_F(PGNotificationTest, AlertSplitsItsLabelIntoButtonsAndAnswersTheNumberPressed) {
    PhoneGapPage page;
    const auto alert = shownBy(page, "navigator.notification.alert('Pick one', function (n) { answers.push(n); }, "
                                     "'Choice', 'A,B,C');");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Choice");
    EXPECT_EQ(alert->message(), "Pick one");
    // The label 'A,B,C' is split on commas into three buttons, and there is no cancel button (-1).
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
    // Index 1 is the second button, which is answered as 2.
    press(page, *alert, 1);
    EXPECT_EQ(page.value("answers"), nlohmann::json::array({2}));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(PGNotificationTest, PromptKeepsTheWholeLabelAsOneCancelButton) {
    PhoneGapPage page;
    const auto alert = shownBy(page, "navigator.notification.prompt('Sure?', function (n) { answers.push(n); }, "
                                     "'Question', 'Yes,No');");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"Yes,No"});
    // The prompt keeps 'Yes,No' whole as the cancel button at index 0, and pressing it answers 1.
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    press(page, *alert, 0);
    EXPECT_EQ(page.value("answers"), nlohmann::json::array({1}));
}

// Straight through the bridge, without the page library's own defaults.
TEST_F(PGNotificationTest, TitleAndLabelDefault) {
    PhoneGapPage page;
    // PhoneGap.exec is called directly and passes only the message, so the title "Alert" and the
    // button "OK" come from the plugin.
    const auto alert = shownBy(page, "PhoneGap.exec(function (n) { answers.push(n); }, null, "
                                     "'com.phonegap.notification', 'alert', ['Hello'], {});");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Alert");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
    press(page, *alert, 0);
    EXPECT_EQ(page.value("answers"), nlohmann::json::array({1}));
}

// A call short of its callback id or message has no one to answer: it shows nothing.
TEST_F(PGNotificationTest, ACallWithoutItsCallbackIdOrMessageShowsNothing) {
    PhoneGapPage page;
    for (const char* action : {"alert", "prompt"}) {
        // A path of "" gives no callback id and "/Notification1" gives one. In both cases the
        // query holds only an empty JSON object, percent-encoded, so no message is present.
        for (const std::string path : {"", "/Notification1"}) {
            SCOPED_TRACE(action + path);
            page.view->headless()->simulateScriptMessage(
                VantoroWebView::kBridgeMessageHandler,
                std::string("vantoro://com.phonegap.notification.") + action + path + "?%7B%7D");
            run();
            EXPECT_TRUE(AlertView::visibleAlerts().empty());
        }
    }
}

TEST_F(PGNotificationTest, AnAlertAnsweredAfterItsWebViewHasGoneDoesNothing) {
    auto page = std::make_unique<PhoneGapPage>();
    const auto alert = shownBy(*page, "navigator.notification.alert('m', null, 't', 'A,B');");
    ASSERT_NE(alert, nullptr);
    // The weak pointer observes the plugin without keeping it alive, so expired() shows that
    // resetting the page destroyed it.
    const std::weak_ptr<VantoroCommand> plugin = page->view->findCommand(PGNotification::kServiceName);
    page.reset();
    ASSERT_TRUE(plugin.expired());
    // The alert outlives its plugin. The button still presses, and run() must deliver its answer
    // to nothing without failing.
    EXPECT_TRUE(alert->pressButton(1));
    run();
}

TEST_F(PGNotificationTest, VibratePlaysTheVibrationSound) {
    PhoneGapPage page;
    page.script.evaluate("navigator.notification.vibrate(500);");
    page.deliverSent();
    // Exactly one system sound, kVibrate, is recorded for the call.
    EXPECT_EQ(platform::ui::SystemSound::played(), std::vector<int>{platform::ui::SystemSound::kVibrate});
}

}  // namespace
