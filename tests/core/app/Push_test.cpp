// Push registration and incoming push messages on the headless view layer, with a stand-in
// notification command in the main web view.
#include "core/app/VantoroDelegate.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Crypto.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/ApplicationState.h"
#include "platform/ui/PushBanner.h"
#include "testkit/LogCapture.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using platform::RunLoop;

namespace {

// One recorded call of registerDevice: the token, whether a page event was asked for, and the
// application name.
struct Registration {
    std::optional<std::string> device;
    bool jsEvent;
    std::optional<std::string> app;
};

// Records each device registration and counts update requests. pushUser starts as "ann", so a push
// user is known unless a test clears it.
class FakeNotification : public VantoroCommand, public PushNotificationCommand {
public:
    std::string strPushUser() const override { return pushUser; }
    void registerDevice(const std::optional<std::string>& device, bool jsEvent,
                        const std::optional<std::string>& app) override {
        // The push worker runs on a detached thread, so this checks that its answer is handed to
        // the main thread before the command is called.
        EXPECT_TRUE(RunLoop::isMainThread());
        registrations.push_back({device, jsEvent, app});
    }
    void updatePushNotifications() override { ++updates; }

    std::string pushUser = "ann";
    std::vector<Registration> registrations;
    int updates = 0;
};

class FakeAnalytics : public VantoroCommand {
public:
    // at() throws if the page event arrives with fewer than two arguments, which turns a short
    // call into a failed test.
    void logPageEvent(const Arguments& arguments, const Options&) { events.push_back({arguments.at(0), arguments.at(1)}); }
    std::vector<std::pair<std::string, std::string>> events;
};

// Two uppercase hex digits per byte, read as unsigned so bytes of 0x80 and above are not
// sign-extended: a byte 0x0A gives "0A". The three-character buffer holds the two digits and the
// terminator.
std::string upperHex(const std::string& bytes) {
    std::string text;
    char pair[3];
    for (const unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

class PushTest : public ::testing::Test {
protected:
    // The analytics class is registered for the whole process, but its instance is added only to
    // this web view as VantoroAnalytics. The notification command is added only by
    // withNotificationCommand, so a test that skips that call sees no such command.
    PushTest() {
        delegate.viewController = VantoroViewController::create();
        delegate.viewController->view();  // builds the main web view
        webView = delegate.webView();
        // The stand-ins live in this web view only; other tests keep finding no such commands.
        CommandRegistry::registerClass<FakeAnalytics>("PushTestAnalytics", {{"logPageEvent", &FakeAnalytics::logPageEvent}});
        notification->initWithWebView(webView);
        analytics->initWithWebView(webView);
        webView->registerCommand(analytics, "VantoroAnalytics");
        // A process-wide flag that the tests read back, so every test starts with it set.
        VantoroDelegate::bShouldFireJSEventWithUpdateToken = true;
    }

    // Waits for background work before clearing the shared settings it may still read.
    void TearDown() override {
        docs.finishWork();
        platform::Settings::shared().replace(nlohmann::json::object());
    }

    void withNotificationCommand() { webView->registerCommand(notification, PushNotificationCommand::kClassName); }

    // Runs what is queued for the main thread so far.
    void runPostedTasks() {
        bool reached = false;
        RunLoop::post([&] { reached = true; });
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return reached; }, 30));
    }

    std::shared_ptr<AppConfig> pushConfig(bool hasPush, const std::string& server) {
        auto config = std::make_shared<AppConfig>();
        config->hasPush = hasPush;
        config->pushServer = server;
        return config;
    }

    testkit::TempDocuments docs;
    testkit::LogCapture log;
    VantoroDelegate delegate;
    std::shared_ptr<VantoroWebView> webView;
    std::shared_ptr<FakeNotification> notification = std::make_shared<FakeNotification>();
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
};

TEST_F(PushTest, ThePushWorkerRegistersOnlyWithPushAServerAndAPushUser) {
    withNotificationCommand();
    struct Case {
        bool hasPush;
        const char* server;
        const char* user;
        bool registers;
    };
    // All eight combinations of push flag, server and push user. Only the row with all three
    // present registers.
    const Case cases[] = {
        {true, "https://push.example", "ann", true}, {true, "https://push.example", "", false},
        {true, "", "ann", false},                    {true, "", "", false},
        {false, "https://push.example", "ann", false}, {false, "https://push.example", "", false},
        {false, "", "ann", false},                   {false, "", "", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.hasPush ? "push" : "no push") + ", server '" + row.server + "', user '" +
                     row.user + "'");
        notification->registrations.clear();
        notification->pushUser = row.user;
        // Set before each row, so the check after it shows that answering a registration leaves
        // the flag set.
        VantoroDelegate::bShouldFireJSEventWithUpdateToken = true;
        // The worker runs on its own thread, as the update worker starts it.
        platform::Threads::detach([&] { delegate.setupPushWorker(pushConfig(row.hasPush, row.server)); });
        ASSERT_TRUE(platform::Threads::joinAll(30));
        runPostedTasks();

        ASSERT_EQ(notification->registrations.size(), row.registers ? 1u : 0u);
        if (row.registers) {
            EXPECT_TRUE(notification->registrations[0].device.has_value());
            EXPECT_FALSE(notification->registrations[0].jsEvent) << "a known push user's new token is quiet";
            EXPECT_EQ(notification->registrations[0].app, std::nullopt);
        }
        EXPECT_TRUE(VantoroDelegate::bShouldFireJSEventWithUpdateToken) << "set again once registration answered";
    }
}

TEST_F(PushTest, TheTokenIsUpperCaseHexOfTheSettingOrOfTheHashedDeviceIdentifier) {
    withNotificationCommand();
    // Starts with a zero byte, which a text-minded conversion would take for the end.
    const std::string tokenBytes("\x00\x01\xab\xcd\xef\x10\x7f\x80\xff\x12\x34\x56\x78\x9a\xbc\xde"
                                 "\xf0\x0f\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee",
                                 32);
    ASSERT_EQ(tokenBytes.size(), 32u);
    std::string lowerHex = upperHex(tokenBytes);
    // A lowercase copy of the setting, to show that the stored token is read in either case and
    // always reported in uppercase.
    for (char& digit : lowerHex) digit = static_cast<char>(std::tolower(static_cast<unsigned char>(digit)));
    const auto digest = platform::Crypto::sha256(deviceIdentifier());

    struct Case {
        nlohmann::json settings;
        std::string token;
    };
    // Without the setting, the token is the uppercase hex of the SHA-256 digest of the device
    // identifier. Either way, 32 bytes give 64 hex digits.
    const Case cases[] = {
        {nlohmann::json::object(), upperHex(std::string(digest.begin(), digest.end()))},
        {{{"push.deviceToken", lowerHex}}, upperHex(tokenBytes)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.settings.dump());
        platform::Settings::shared().replace(row.settings);
        notification->registrations.clear();
        delegate.enablePushNotifications();
        runPostedTasks();
        ASSERT_EQ(notification->registrations.size(), 1u);
        EXPECT_EQ(notification->registrations[0].device, row.token);
        EXPECT_EQ(row.token.size(), 64u);
        EXPECT_EQ(delegate.strDeviceToken, row.token);
        // A page event is requested because the fixture set bShouldFireJSEventWithUpdateToken.
        EXPECT_TRUE(notification->registrations[0].jsEvent);
    }
}

TEST_F(PushTest, AFailedRegistrationGivesNoToken) {
    withNotificationCommand();
    struct Case {
        nlohmann::json settings;
        const char* logged;
    };
    // A registration error wins even over a valid token. A non-hex digit, an odd number of digits
    // or an empty value is rejected, and the log names the push.deviceToken setting.
    const Case cases[] = {
        {{{"push.registrationError", "no push service here"}}, "no push service here"},
        {{{"push.registrationError", "refused"}, {"push.deviceToken", "00FF"}}, "refused"},
        {{{"push.deviceToken", "0G"}}, "push.deviceToken"},
        {{{"push.deviceToken", "ABC"}}, "push.deviceToken"},
        {{{"push.deviceToken", ""}}, "push.deviceToken"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.settings.dump());
        platform::Settings::shared().replace(row.settings);
        notification->registrations.clear();
        // Cleared first, to show that a failed registration sets the flag back and asks for no
        // page event.
        VantoroDelegate::bShouldFireJSEventWithUpdateToken = false;
        delegate.enablePushNotifications();
        runPostedTasks();
        ASSERT_EQ(notification->registrations.size(), 1u);
        EXPECT_EQ(notification->registrations[0].device, std::nullopt);
        EXPECT_FALSE(notification->registrations[0].jsEvent);
        EXPECT_TRUE(VantoroDelegate::bShouldFireJSEventWithUpdateToken);
        EXPECT_TRUE(log.contains(row.logged));
    }
}

TEST_F(PushTest, RegistrationAnswersArePostedNeverInline) {
    withNotificationCommand();
    for (const auto& settings : {nlohmann::json::object(), nlohmann::json{{"push.registrationError", "no"}}}) {
        platform::Settings::shared().replace(settings);
        notification->registrations.clear();
        delegate.enablePushNotifications();
        // Checked straight after the call, for both a success and an error, before the main loop
        // has run.
        EXPECT_TRUE(notification->registrations.empty()) << "answered inline";
        runPostedTasks();
        EXPECT_EQ(notification->registrations.size(), 1u);
    }
}

TEST_F(PushTest, AnArrivingPushIsLoggedAtOnceAndFetchedOneSecondLater) {
    withNotificationCommand();
    // Virtual time lets the one-second delay be stepped exactly, with no real waiting.
    RunLoop::useVirtualClock(true);
    struct Case {
        nlohmann::json payload;
        const char* query;
    };
    // The userkey is sent as the event's query. A missing or empty key, or a payload that is not
    // an object, gives "-", and a number is turned into its text, 42 becoming "42".
    const Case cases[] = {
        {{{"userkey", "u1"}, {"aps", {{"alert", "hello"}}}}, "u1"},
        {{{"userkey", ""}}, "-"},
        {{{"id", 5}}, "-"},
        {{{"userkey", 42}}, "42"},
        {nlohmann::json::array({"userkey", "u1"}), "-"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.payload.dump());
        analytics->events.clear();
        notification->updates = 0;
        delegate.applicationDidReceiveRemoteNotification(row.payload);
        ASSERT_EQ(analytics->events.size(), 1u);
        EXPECT_EQ(analytics->events[0].first, "/notification/push/interact.event");
        EXPECT_EQ(analytics->events[0].second, row.query);

        // At 0.99 s the update has not run yet. Another 0.01 s makes it run exactly once.
        RunLoop::advance(0.99);
        EXPECT_EQ(notification->updates, 0);
        RunLoop::advance(0.01);
        EXPECT_EQ(notification->updates, 1);
    }
}

// Analytics is still registered by the fixture, so only the notification side goes missing here.
TEST_F(PushTest, WithoutANotificationCommandPushReachesNothing) {
    RunLoop::useVirtualClock(true);
    delegate.applicationDidReceiveRemoteNotification({{"userkey", "u1"}});
    RunLoop::advance(1);
    delegate.enablePushNotifications();
    runPostedTasks();
    EXPECT_TRUE(log.contains("BRIDGE ERROR *** Class 'VantoroNotification' not defined."));
    // The token is stored on the delegate before the command is looked up, so it survives the
    // bridge error.
    EXPECT_FALSE(delegate.strDeviceToken.empty()) << "the token is kept even when no command takes it";
    ASSERT_EQ(analytics->events.size(), 1u) << "the interaction is still logged";
}

// initSpeech reads the settings only on its first call, so the later host change is not seen. The
// port comes out as 443 with no port setting given.
TEST_F(PushTest, SpeechAccountIsReadOnceAndItsKeyNeverLogged) {
    platform::Settings::shared().replace(
        {{"speech.appId", "account-id"}, {"speech.host", "speech.example"}, {"speech.appKey", "secret-key-bytes"}});
    delegate.initSpeech();
    platform::Settings::shared().replace({{"speech.host", "other.example"}});
    delegate.initSpeech();

    const auto account = VantoroDelegate::speechAccount();
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->appId, "account-id");
    EXPECT_EQ(account->host, "speech.example");
    EXPECT_EQ(account->port, 443);
    EXPECT_EQ(account->appKey, "secret-key-bytes");
    EXPECT_FALSE(log.contains("secret-key-bytes"));
}

}  // namespace

// A banner appears only while the main window is minimized. A plain alert string or the body of an
// alert object gives its text, and a message with no alert shows nothing.
TEST_F(PushTest, AMessageArrivingInTheBackgroundShowsItsAlertAsABanner) {
    struct Case {
        nlohmann::json payload;
        bool active;
        std::vector<std::string> banners;
    };
    const Case cases[] = {
        {{{"aps", {{"alert", "Sale today"}}}}, false, {"Sale today"}},
        {{{"aps", {{"alert", {{"body", "Nested"}}}}}}, false, {"Nested"}},
        {{{"aps", {{"alert", "Seen in the page"}}}}, true, {}},
        {{{"aps", {{"badge", 1}}}}, false, {}},
    };
    auto& state = platform::ui::ApplicationState::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.dump());
        platform::ui::resetPushBannersForTests();
        state.setMainWindowMinimized(!c.active);
        delegate.applicationDidReceiveRemoteNotification(c.payload);
        EXPECT_EQ(platform::ui::shownPushBanners(), c.banners);
    }
    // The application state is shared, so it is put back to a shown window for later tests.
    state.setMainWindowMinimized(false);
}
