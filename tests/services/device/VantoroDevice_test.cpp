/*
 * Tests VantoroDevice through a ServicePage fixture that hosts a scripted page beside the command.
 * Network checks are swapped out with Reachability::replaceForTesting. The swap either returns
 * fixed flags or comes from a HeldNetwork, which blocks the checking thread until the test calls
 * answer. TearDown releases any held answer before joining threads, so no worker stays blocked
 * past the test. Connection tests read two things: the command's connection field, and the page's
 * seenConnections array, which the fixture's listener fills. The other tests use testkit doubles
 * for the launcher, bundle, log and power supplies, and check results through recorded launches,
 * visible alerts and page globals.
 */
#include "services/device/VantoroDevice.h"

#include "core/bridge/ModuleRegistry.h"
#include "core/config/AppConfig.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/Battery.h"
#include "platform/device/DeviceFacts.h"
#include "platform/device/Reachability.h"
#include "platform/io/Bundle.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/IdleTimer.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/Window.h"
#include "services/ServicePage.h"
#include "testkit/LogCapture.h"
#include "testkit/PowerSupplies.h"
#include "testkit/RecordingLauncher.h"
#include "testkit/ScratchFolder.h"
#include "testkit/TestBundle.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>

using platform::RunLoop;
using platform::device::Reachability;
using platform::device::ReachabilityFlags;
using platform::ui::AlertView;
using json = nlohmann::json;

namespace {

using testkit::RecordingLauncher;
using testkit::TestBundle;

// Going by TheTestedFlagsGiveTheConnection, a false first field or a true second field gives
// "none". Otherwise the third field picks "cell" over "wifi".
constexpr ReachabilityFlags kWifi{true, false, false};
constexpr ReachabilityFlags kCell{true, false, true};
// The page event whose listener, installed by the fixture constructor, records each reported
// connection.
constexpr const char* kConnectionEvent = "vantoro.device.connection.update";

// A scripted network whose answers wait until the test lets them through.
class HeldNetwork {
public:
    // Every check blocks on the condition variable until answer sets open_. open_ is never reset,
    // so after one answer all later checks return at once with the same flags.
    HeldNetwork() {
        Reachability::replaceForTesting([this](const std::string&) {
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [this] { return open_; });
            return flags_;
        });
    }
    // Flags are stored under the lock before open_ is set, so a woken waiter always reads the new
    // flags. notify_all frees every thread already waiting.
    void answer(ReachabilityFlags flags) {
        std::lock_guard lock(mutex_);
        flags_ = flags;
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    // Starts closed, so a check made before answer waits rather than returning flags_.
    bool open_ = false;
    // Default-constructed and only returned after answer has set it.
    ReachabilityFlags flags_;
};

class VantoroDeviceTest : public ServicePage<VantoroDevice> {
protected:
    // The listener copies Vantoro.device.connection at the moment each event fires. The array
    // therefore shows what the page saw at each event, not only the latest value.
    VantoroDeviceTest() {
        page.evaluate(std::string("var seenConnections = []; document.addEventListener('") + kConnectionEvent +
                      "', function () { seenConnections.push(Vantoro.device.connection); });");
    }
    // Order matters here. Answering first frees any thread blocked in HeldNetwork, which
    // joinAll(10) would otherwise wait on until it timed out. The replacement is removed before
    // held is destroyed, so no later check reaches a HeldNetwork that is gone. Leftover alerts are
    // dismissed so the next test starts with none.
    void TearDown() override {
        if (held) held->answer(ReachabilityFlags{});
        EXPECT_TRUE(platform::Threads::joinAll(10));
        Reachability::replaceForTesting({});
        held.reset();
        for (const auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
        ServicePage::TearDown();
    }

    // Every host gets the same flags, with no delay.
    void script(ReachabilityFlags flags) {
        Reachability::replaceForTesting([flags](const std::string&) { return flags; });
    }
    // Waits (real time) until the connection test's answer has reached the command.
    void awaitConnection(const std::string& value) {
        // The streamed value names the expected connection when the 10-second real-time wait
        // fails.
        ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return command->connection == value; }, 10)) << value;
    }
    // The connection the page saw at each connection event.
    std::vector<std::string> connectionEvents() { return page.global("seenConnections").get<std::vector<std::string>>(); }
    // Wraps the strings in Arguments with empty Options, for the command operations that take
    // both.
    void call(void (VantoroDevice::*operation)(const Arguments&, const Options&), std::vector<std::string> arguments) {
        (command.get()->*operation)(Arguments(std::move(arguments)), Options());
    }

    // Null unless a test needs a delayed answer; TearDown checks it before answering.
    std::unique_ptr<HeldNetwork> held;
};

// The answer arrives before the time-out, so exactly one script is posted and it carries "cell".
// Running on through kConnectionUpdateTimeout posts nothing more, because the answer already ended
// the pending request.
TEST_F(VantoroDeviceTest, AFastTestGivesOneEventWithItsValue) {
    script(kCell);
    command->updateConnection({}, {});
    awaitConnection("cell");
    EXPECT_EQ(newScripts(), 1u);
    EXPECT_EQ(connectionEvents(), std::vector<std::string>{"cell"});
    EXPECT_EQ(newScripts(VantoroDevice::kConnectionUpdateTimeout), 0u) << "the time-out found the flag cleared";
}

// The answer is held back, so getConnection still returns "unknown". No script runs by 4.9 s, and
// the extra 0.1 s reaches the 5 s time-out, which posts one event with "none". The wifi answer
// given afterwards changes the stored connection but posts no script.
TEST_F(VantoroDeviceTest, ASlowTestGivesNoneAndItsLateValueIsStoredSilently) {
    held = std::make_unique<HeldNetwork>();
    command->updateConnection({}, {});
    EXPECT_EQ(command->getConnection(), "unknown");
    EXPECT_EQ(newScripts(4.9), 0u);
    runScripts(0.1);
    EXPECT_EQ(connectionEvents(), std::vector<std::string>{"none"});

    held->answer(kWifi);
    awaitConnection("wifi");
    EXPECT_EQ(newScripts(), 0u);
}

// The page-load path updates the stored connection but fires no event, even after 10 s.
TEST_F(VantoroDeviceTest, ATestFromAPageLoadFiresNothing) {
    script(kWifi);
    command->fireGetConnection();
    EXPECT_EQ(command->getConnection(), "unknown");
    awaitConnection("wifi");
    EXPECT_EQ(newScripts(10), 0u);
}

// The second request at 4.5 s restarts the timer. Nothing fires at 5 s, and the single "none"
// event comes 5 s after the second request, at 9.5 s in all.
TEST_F(VantoroDeviceTest, ASecondRequestReplacesTheFirstTimeOut) {
    held = std::make_unique<HeldNetwork>();
    command->updateConnection({}, {});
    const double start = RunLoop::now();
    runScripts(4.5);
    command->updateConnection({}, {});
    EXPECT_EQ(newScripts(4.9), 0u) << "the first time-out would have fired at 5 s";
    runScripts(0.1);
    EXPECT_EQ(connectionEvents(), std::vector<std::string>{"none"});
    EXPECT_DOUBLE_EQ(RunLoop::now() - start, 9.5);
}

// Three cases expect "none". Clearing connection before each request stops awaitConnection from
// passing on the previous case's value. Running through the time-out between cases keeps one event
// per case.
TEST_F(VantoroDeviceTest, TheTestedFlagsGiveTheConnection) {
    const std::pair<ReachabilityFlags, const char*> cases[] = {
        {{true, false, false}, "wifi"}, {{true, false, true}, "cell"}, {{true, true, false}, "none"},
        {{false, false, false}, "none"}, {{false, false, true}, "none"},
    };
    for (const auto& [flags, value] : cases) {
        script(flags);
        command->connection.clear();
        command->updateConnection({}, {});
        awaitConnection(value);
        runScripts(VantoroDevice::kConnectionUpdateTimeout);
    }
    EXPECT_EQ(connectionEvents(), (std::vector<std::string>{"wifi", "cell", "none", "none", "none"}));
}

// The shipped bundle names no host of its own, so the machine's general route is tested: the
// page sees what PhoneGap pages on the same machine see, not "none" for a name that never
// resolves.
TEST_F(VantoroDeviceTest, TheShippedBundleTestsTheGeneralRouteOfTheMachine) {
    // No replacement is installed, so the real general route is checked. The expected value comes
    // from the same status query rather than a fixed name.
    command->fireGetConnection();
    ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return command->connection != "unknown"; }, 10));
    EXPECT_EQ(command->connection, platform::device::nameOf(Reachability::currentStatus()));
}

// Records the host each check is asked about. A bundle without ReachabilityHost and one with an
// empty name both ask for "", and only "radio.org" is passed through.
TEST_F(VantoroDeviceTest, OnlyAHostNamedInInfoJsonIsTestedInPlaceOfTheGeneralRoute) {
    std::mutex mutex;
    std::vector<std::string> asked;
    Reachability::replaceForTesting([&](const std::string& host) {
        std::lock_guard lock(mutex);
        asked.push_back(host);
        return kWifi;
    });
    // Each TestBundle lives for one iteration only, so every fireGetConnection reads a different
    // Info.json.
    for (const auto& info : {json::object(), json{{"ReachabilityHost", ""}}, json{{"ReachabilityHost", "radio.org"}}}) {
        TestBundle bundle(info);
        command->connection.clear();
        command->fireGetConnection();
        awaitConnection("wifi");
    }
    // The replacement runs on a worker thread, so the recorded hosts are read under the same
    // mutex.
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked, (std::vector<std::string>{"", "", "radio.org"}));
}

// Lets the window turn to any orientation.
struct TurningController : platform::ui::ViewController {
    int supportedInterfaceOrientations() override { return 30; }
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
};

// The vector is static so the test can see which web view each initialize call received. The test
// clears it before its checks.
struct ProbeModule : VantoroModule {
    static inline std::vector<VantoroWebView*> initialized;
    void initialize(const std::shared_ptr<VantoroWebView>& webView) override { initialized.push_back(webView.get()); }
};

// The grid covers three battery states, both stayOn values and both onlyWhenPlugged values, with
// "true"/"YES" read as true and "false"/"0" as false. The screen stays on only when stayOn holds
// and the device is not both plug-only and discharging. For example, Discharging with "true" and
// "YES" leaves the idle timer enabled, while Charging with the same arguments disables it.
TEST_F(VantoroDeviceTest, ManagePowerKeepsTheScreenOnOnlyWhenAllowed) {
    ScratchFolder supplies;
    platform::device::Battery::setPowerSupplyFolder(supplies.path());
    const char* states[] = {"Charging", "Full", "Discharging"};
    for (const char* status : states) {
        writePowerSupply(supplies.path(), "BAT0", {{"type", "Battery"}, {"status", status}});
        const bool onBattery = std::string(status) == "Discharging";
        for (const bool stayOn : {false, true}) {
            for (const bool onlyWhenPlugged : {false, true}) {
                // Presetting the opposite state proves that managePower set the timer on every
                // pass.
                platform::ui::IdleTimer::setDisabled(!stayOn);  // the opposite of what is expected
                call(&VantoroDevice::managePower, {stayOn ? "true" : "false", onlyWhenPlugged ? "YES" : "0"});
                EXPECT_EQ(platform::ui::IdleTimer::isDisabled(), stayOn && !(onlyWhenPlugged && onBattery))
                    << status << " stayOn " << stayOn << " onlyWhenPlugged " << onlyWhenPlugged;
            }
        }
    }
    // The calls leave battery monitoring on, so the real folder and the idle timer are restored by
    // hand afterwards.
    EXPECT_TRUE(platform::device::Battery::isMonitoringEnabled());
    platform::ui::IdleTimer::setDisabled(false);
    platform::device::Battery::setPowerSupplyFolder("/sys/class/power_supply");
}

// With five arguments, address, x, y, width and height apply to both portrait and landscape. With
// seven or eight, positions 2–5 are the portrait and landscape x and y, then the shared width and
// height, then the image name. A width or height of 0, or one that is not a number ("abc"),
// becomes 48. "7.9" truncates to 7, a negative value is kept, and an empty image name falls back
// to remote_close.png. An empty address, or four or six arguments, gives no site.
TEST_F(VantoroDeviceTest, RemoteSiteArguments) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<VantoroDevice::RemoteSite> site;
    } cases[] = {
        {{"http://r/", "10", "20", "30", "40"}, {{"http://r/", {10, 20, 30, 40}, {10, 20, 30, 40}, "remote_close.png"}}},
        {{"http://r/", "10", "20", "0", "0"}, {{"http://r/", {10, 20, 48, 48}, {10, 20, 48, 48}, "remote_close.png"}}},
        {{"http://r/", "1", "2", "3", "4", "0", "36"}, {{"http://r/", {1, 2, 48, 36}, {3, 4, 48, 36}, "remote_close.png"}}},
        {{"http://r/", "1", "2", "3", "4", "5", "6", "x.png"}, {{"http://r/", {1, 2, 5, 6}, {3, 4, 5, 6}, "x.png"}}},
        {{"http://r/", "1", "2", "3", "4", "5", "6", ""}, {{"http://r/", {1, 2, 5, 6}, {3, 4, 5, 6}, "remote_close.png"}}},
        {{"http://r/", "-5", "7.9", "abc", "4"}, {{"http://r/", {-5, 7, 48, 4}, {-5, 7, 48, 4}, "remote_close.png"}}},
        {{"", "1", "2", "3", "4"}, std::nullopt},
        {{"http://r/", "1", "2", "3"}, std::nullopt},
        {{"http://r/", "1", "2", "3", "4", "5"}, std::nullopt},
    };
    for (const Case& item : cases) {
        const auto site = VantoroDevice::readRemoteSite(Arguments(item.arguments));
        ASSERT_EQ(site.has_value(), item.site.has_value()) << item.arguments.size() << " arguments";
        // Both absent is a pass, with nothing more to compare.
        if (!site) continue;
        EXPECT_EQ(site->address, item.site->address);
        EXPECT_EQ(site->portrait, item.site->portrait) << item.arguments.size();
        EXPECT_EQ(site->landscape, item.site->landscape) << item.arguments.size();
        EXPECT_EQ(site->imageName, item.site->imageName);
    }
}

// Registering the command lets the web view consult it on navigation. The host list is split on
// '|' and empty pieces are dropped. With blocking off, the list is still stored. With blocking on,
// a host matches only with its listed port, so b.example without :8080 is refused along with local
// files and unlisted hosts. Each refusal posts one vantoro.device.remote.block event naming the
// address, in order.
TEST_F(VantoroDeviceTest, BlockingKeepsOnlyTheNamedHostsAndNeverAnEmptyOne) {
    webView->registerCommand(command, VantoroWebView::kDeviceCommand);
    call(&VantoroDevice::blockRemotePages, {"false", "a.example||b.example:8080|"});
    EXPECT_FALSE(command->shouldBlock());
    EXPECT_EQ(command->whiteList(), (std::vector<std::string>{"a.example", "b.example:8080"}));

    call(&VantoroDevice::blockRemotePages, {"true", "a.example||b.example:8080|"});
    auto* headless = webView->headless();
    EXPECT_TRUE(headless->simulateNavigation("http://a.example/page"));
    EXPECT_TRUE(headless->simulateNavigation("https://b.example:8080/"));
    for (const char* blocked : {"http://b.example/", "file:///etc/passwd", "http://c.example/"}) {
        EXPECT_FALSE(headless->simulateNavigation(blocked)) << blocked;
    }
    runScripts();
    std::vector<std::string> reported;
    for (const auto& event : page.events()) {
        if (event.name == "vantoro.device.remote.block") reported.push_back(event.fields.value("blocked", ""));
    }
    EXPECT_EQ(reported, (std::vector<std::string>{"http://b.example/", "file:///etc/passwd", "http://c.example/"}));
}

TEST_F(VantoroDeviceTest, OnlyAllowedSchemesOpenElsewhere) {
    // The bundle adds myapp beside a number and an empty string. Among the cases below, only myapp
    // gains permission.
    TestBundle bundle(json{{"OpenSchemes", {"myapp", 7, ""}}});
    // Scheme matching ignores case, as HTTPS and MyApp show. http, https, mailto, tel and sms pass
    // without being listed. An address without a scheme, or an empty one, is refused.
    const std::pair<const char*, bool> cases[] = {
        {"http://x.example/", true}, {"HTTPS://x.example/", true}, {"mailto:a@example.com", true},
        {"tel:+4930123", true},     {"sms:+4930123", true},       {"myapp://open", true},
        {"MyApp:x", true},          {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"otherapp://", false},     {"/no/scheme", false},        {"", false},
    };
    for (const auto& [address, allowed] : cases) EXPECT_EQ(VantoroDevice::mayOpenExternally(address), allowed) << address;

    RecordingLauncher launcher;
    testkit::LogCapture log;
    // Refused addresses never reach the launcher, and the local file refusal is logged by address.
    call(&VantoroDevice::launchExternal, {"file:///etc/passwd"});
    call(&VantoroDevice::launchExternal, {""});
    call(&VantoroDevice::launchExternal, {"https://x.example/a?b=c"});
    EXPECT_EQ(launcher.opened, std::vector<std::string>{"https://x.example/a?b=c"});
    EXPECT_TRUE(log.contains("refused to open file:///etc/passwd"));
}

TEST_F(VantoroDeviceTest, StoreAlertsOpenTheStoreOnlyOnOK) {
    // The %@ in StoreReviewURL takes the percent-encoded argument: "42 & more" becomes
    // "42%20%26%20more".
    TestBundle bundle(json{{"StoreReviewURL", "https://store.example/review?id=%@&type=8"}, {"OpenSchemes", {"myapp"}}});
    RecordingLauncher launcher;
    call(&VantoroDevice::rateApplication, {"42 & more"});
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    auto alert = AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "5 Star Rating");
    EXPECT_EQ(alert->message(), "Would you like to rate this application 5 stars?");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Cancel", "OK"}));
    // Button 0 (Cancel) opens nothing; only button 1 (OK) launches the store address.
    alert->pressButton(0);
    EXPECT_TRUE(launcher.opened.empty());

    call(&VantoroDevice::rateApplication, {"42 & more"});
    AlertView::visibleAlerts().front()->pressButton(1);
    EXPECT_EQ(launcher.opened, std::vector<std::string>{"https://store.example/review?id=42%20%26%20more&type=8"});

    launcher.opened.clear();
    // Addresses the recording launcher reports as installed. An openable app address opens
    // directly, with no alert.
    launcher.openable = {"myapp://run"};
    call(&VantoroDevice::runInstallNativeApp, {"My App", "myapp://run", "https://store.example/myapp", ""});
    EXPECT_TRUE(AlertView::visibleAlerts().empty()) << "an application that is there opens without a question";
    EXPECT_EQ(launcher.opened, std::vector<std::string>{"myapp://run"});

    launcher.opened.clear();
    // The app address is not openable, so an alert asks first, and OK opens the third argument
    // instead.
    call(&VantoroDevice::runInstallNativeApp, {"Other App", "otherapp://run", "https://store.example/other"});
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    alert = AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "Missing Application");
    EXPECT_EQ(alert->message(), "You don't have Other App installed. Please touch OK to install from the App Store.");
    alert->pressButton(1);
    EXPECT_EQ(launcher.opened, std::vector<std::string>{"https://store.example/other"});

    launcher.opened.clear();
    // Both addresses use the file scheme, so pressing OK still launches nothing.
    call(&VantoroDevice::runInstallNativeApp, {"Sneaky", "file:///bin/sh", "file:///etc/passwd"});
    AlertView::visibleAlerts().front()->pressButton(1);
    EXPECT_TRUE(launcher.opened.empty()) << "neither a local program nor a local file opens";
}

TEST_F(VantoroDeviceTest, MailGoesToTheLauncherAsOneAddress) {
    RecordingLauncher launcher;
    call(&VantoroDevice::sendEmail,
         {"<p>Hi & bye</p>", "ann@example.com, bob@example.com,,", "Q&A: Grüße", "true", " , cc@example.com", ""});
    EXPECT_EQ(launcher.opened, std::vector<std::string>{"mailto:ann@example.com,bob@example.com?cc=cc@example.com"
                                                        "&subject=Q%26A%3A%20Gr%C3%BC%C3%9Fe"
                                                        "&body=%3Cp%3EHi%20%26%20bye%3C%2Fp%3E"});
}

// Without the device.sms setting, one error alert with a single OK appears. With it, a
// confirmation lists the recipients split on commas and joined with ", ", then a blank line and
// the text. Send closes the alert and logs a simulated send.
TEST_F(VantoroDeviceTest, TextMessagesNeedTheSimulatedPhone) {
    testkit::LogCapture log;
    call(&VantoroDevice::sendSMS, {"hello", "+1 555,+2 666"});
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    auto alert = AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "SMS Error");
    EXPECT_EQ(alert->message(), "This device is not able to send SMS messages.");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
    alert->pressButton(0);

    platform::Settings::shared().replace({{"device.sms", true}});
    call(&VantoroDevice::sendSMS, {"hello", "+1 555,+2 666"});
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    alert = AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->message(), "To: +1 555, +2 666\n\nhello");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Cancel", "Send"}));
    alert->pressButton(1);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_TRUE(log.contains("SMS: message to +1 555, +2 666 sent (simulated)"));
}

// The bundle's modules list names ProbeModule only. The empty name, an unknown name and
// "VantoroDevice" initialise nothing. The list is cleared after initWithWebView, so only
// registerLibrary calls count, and ProbeModule then receives the device's own web view.
TEST_F(VantoroDeviceTest, RegisterLibraryInitialisesOnlyAModuleOfThatName) {
    ModuleRegistry::registerClass<ProbeModule>("ProbeModule");
    TestBundle bundle(json{{"modules", {"ProbeModule"}}});
    const auto view = VantoroWebView::create();
    const auto device = std::make_shared<VantoroDevice>();
    device->initWithWebView(view);
    ProbeModule::initialized.clear();
    for (const char* name : {"", "NoSuchModule", "VantoroDevice"}) device->registerLibrary(Arguments({name}), {});
    EXPECT_TRUE(ProbeModule::initialized.empty());
    device->registerLibrary(Arguments({"ProbeModule"}), {});
    EXPECT_EQ(ProbeModule::initialized, std::vector<VantoroWebView*>{view.get()});
}

// The window is 320×480, with a scale of 2 and a visible status bar. The portrait height is 460
// and the landscape height 300, so the bar costs 20 in each orientation; hiding it later gives the
// full 480 and 320. Sizes are written with six decimals. Landscape-right reads as "-90".
// connection is "unknown" at each load because every load starts a new check, which later settles
// on wifi.
TEST_F(VantoroDeviceTest, EveryPageGetsTheDevicePropertiesAsVantoroInit) {
    TestBundle bundle(json{{"VantoroVersion", "7.1"}, {"PhoneGapVersion", "1.4.1"}});
    platform::ui::Window window("device", 320, 480);
    window.setRootViewController(std::make_shared<TurningController>());
    window.setDeviceOrientation(platform::ui::InterfaceOrientationLandscapeRight);
    ASSERT_EQ(window.interfaceOrientation(), platform::ui::InterfaceOrientationLandscapeRight);
    platform::device::DeviceFacts::overrideScreenScale(2);
    auto config = std::make_shared<AppConfig>();
    config->hasCaching = config->hasUpdates = true;
    webView->setConfig(config);
    webView->registerCommand(command, VantoroWebView::kDeviceCommand);
    script(kWifi);

    // Loads the page, marks the load finished and runs its scripts, then advances the page before
    // reading VantoroInit.
    const auto loadPage = [&] {
        webView->loadURL("http://localhost:58888/app/1.0/index.html");
        webView->headless()->simulateLoadFinished();
        runScripts();
        page.advance(1000);
        return page.global("VantoroInit");
    };
    json init = loadPage();
    EXPECT_EQ(init["platform"], "iOS");
    EXPECT_EQ(init["connection"], "unknown") << "each load starts a new test";
    EXPECT_EQ(init["initialOrientation"], "-90");
    EXPECT_EQ(init["density"], "2.000000");
    EXPECT_EQ(init["portwidth"], "320.000000");
    EXPECT_EQ(init["portheight"], "460.000000");
    EXPECT_EQ(init["landwidth"], "480.000000");
    EXPECT_EQ(init["landheight"], "300.000000");
    EXPECT_EQ(init["vantoroversion"], "7.1");
    EXPECT_EQ(init["phonegapversion"], "1.4.1");
    EXPECT_EQ(init["hasCaching"], true);
    EXPECT_EQ(init["hasPush"], false);
    EXPECT_EQ(init["hasUpdates"], true);
    EXPECT_EQ(init["uuid"], deviceIdentifier());
    EXPECT_EQ(init["lastPlaying"], "");
    EXPECT_EQ(init["queryString"], "");
    awaitConnection("wifi");

    window.setStatusBarHidden(true);
    // Clearing the scale override leaves no scale, which the page receives as density 1.
    platform::device::DeviceFacts::overrideScreenScale(std::nullopt);
    init = loadPage();
    EXPECT_EQ(init["density"], "1.000000") << "no scale reads as 1";
    EXPECT_EQ(init["portheight"], "480.000000");
    EXPECT_EQ(init["landheight"], "320.000000");
    // Restores the real screen scale for later tests.
    platform::device::DeviceFacts::resetScreenScale();
}

}  // namespace
