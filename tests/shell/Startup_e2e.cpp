// The container starting up for real: WebKitGTK under Xvfb, the local server on a free port,
// a fresh Documents folder and a bundle written by each test.
#include "PhoneGap/AudioRecorderViewController.h"
#include "core/app/CoreCommands.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/PushNotificationCommand.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/audio/CaptureSource.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/Paths.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Notifications.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "platform/script/ScriptText.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/Window.h"
#include "shell/AppDelegate.h"
#include "shell/ContainerRun.h"
#include "shell/CommandLine.h"
#include "shell/ShippedBundle.h"
#include "shell/VTApplication.h"
#include "platform/ui/ApplicationState.h"
#include "platform/ui/GtkBackend.h"
#include "testkit/AudioFixtures.h"
#include "testkit/BuildPaths.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include "core/views/VantoroViewController.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tolbin::test::pumpUntil;

namespace {

const std::string kApp = tolbin::test::ShippedBundle::kApp;
const std::string kRel = tolbin::test::ShippedBundle::kRel;

// What the test pages told the probe, by kind ("page", "init", "pong", "lifecycle"), each kind
// in the order told; main thread only.
std::multimap<std::string, std::string> reports;

class StartupProbe : public VantoroCommand {
public:
    void report(const Arguments& arguments, const Options&) { reports.emplace(arguments.at(0), arguments.at(1)); }
    void ping(const Arguments& arguments, const Options&) {
        webView()->injectJS(platform::EventScript("startup.probe.pong").field("text", arguments.at(0)));
    }
};

// Stands in for the notification command, which the device services bring. It records what
// reached it beside the page's reports: a registration may come before the page listens.
class PushProbe : public VantoroCommand, public PushNotificationCommand {
public:
    std::string strPushUser() const override { return "ann"; }
    void registerDevice(const std::optional<std::string>& device, bool jsEvent,
                        const std::optional<std::string>&) override {
        reports.emplace("registered", nlohmann::json{{"token", device.value_or("(none)")}, {"jsEvent", jsEvent}}.dump());
    }
    void updatePushNotifications() override { reports.emplace("update", nlohmann::json(platform::RunLoop::now()).dump()); }
};

// The page reports each lifecycle event with the opening query it carries.
constexpr const char* kLifecycleListeners = R"JS(
['pause', 'suspend', 'resume', 'continue'].forEach(function (name) {
    document.addEventListener('vantoro.device.' + name, function (e) {
        report('lifecycle', {event: e.type, queryString: Vantoro.device.queryString});
    });
});
)JS";

// A package's page: says where it was loaded from and which package it is, calls the probe
// and reports its answer, and reports what the container set on Vantoro once it has.
std::string testPage(const std::string& marker, const std::string& extraScript = "") {
    return R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function report(kind, value) { Vantoro.exec('StartupProbe', 'report', [kind, JSON.stringify(value)]); }
)HTML" + extraScript + R"HTML(
document.addEventListener('startup.probe.pong', function (e) { report('pong', e.text); });
function waitForContainer() {
    if (Vantoro.isnative !== true) { setTimeout(waitForContainer, 100); return; }
    report('init', {app: Vantoro.app, release: Vantoro.release, package: Vantoro.package, webRoot: Vantoro.webRoot});
}
window.addEventListener('load', function () {
    report('page', {href: location.href, marker: ')HTML" +
           marker + R"HTML('});
    Vantoro.exec('StartupProbe', 'ping', ['hello']);
    waitForContainer();
});
</script></head><body>)HTML" +
           marker + "</body></html>";
}

std::string readText(const fs::path& file) {
    return platform::Files::readFile(file).value_or("");
}

class StartupE2E : public ::testing::Test, protected tolbin::test::ContainerRun {
protected:
    void SetUp() override {
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        registerCoreCommands();
        CommandRegistry::registerClass<StartupProbe>(
            "StartupProbe", {{"report", &StartupProbe::report}, {"ping", &StartupProbe::ping}});
        reports.clear();
        bundle.page = [](const std::string& marker) { return testPage(marker); };
    }

    void TearDown() override {
        stop();
        setLocalServerPort(58888);
    }

    // The first report of that kind, read as JSON.
    nlohmann::json waitForReport(const std::string& kind) {
        if (!pumpUntil([&] { return reports.count(kind) > 0; })) return nullptr;
        return nlohmann::json::parse(reports.find(kind)->second, nullptr, false);
    }

    fs::path webFolder() const { return documents.documents() / "VantoroCache" / kApp / kRel; }
    fs::path dataFolder() const { return documents.documents() / kApp / kRel; }

    std::string pageAddress() const {
        return "http://localhost:" + std::to_string(localServerPort()) + "/" + kApp + "/" + kRel + "/index.html";
    }

    // Returns once the page has been set up too (its "init" report): the commands the set-up
    // runs, such as the cache command's preparation of "_mediacache", have run by then.
    void runUntilPageShows(const std::string& marker) {
        start();
        const auto page = waitForReport("page");
        ASSERT_TRUE(page.is_object()) << "the page never reported";
        EXPECT_EQ(page["href"], pageAddress());
        EXPECT_EQ(page["marker"], marker);
        ASSERT_TRUE(waitForReport("init").is_object()) << "the page was never set up";
    }

    // Focus and minimise changes of the container's window, as a window manager sends them.
    GtkWindow* toolkitWindow() const { return platform::ui::gtkWindowOf(*delegate->window); }
    void focusWindow(bool in) {
        tolbin::test::sendFocusChange(toolkitWindow(), in);
        ASSERT_TRUE(pumpUntil([&] { return bool(gtk_window_is_active(toolkitWindow())) == in; }));
    }
    void minimizeWindow(bool minimized) { tolbin::test::sendMinimized(toolkitWindow(), minimized); }

    static void inPage(const std::string& script) {
        VantoroViewController::masterViewController()->internalInjectJS(script);
    }
    // The demo's main page starts its radio by itself, last of its start-up; true once the radio
    // has started and been stopped, so that no stream of it outlives the test.
    static bool stopDemoRadio(const testkit::LogCapture& log) {
        if (!pumpUntil([&] { return log.contains("demo: radio shoutcast.start"); })) return false;
        inPage("document.getElementById('radio-stop').click();");
        return pumpUntil([&] { return log.contains("demo: radio shoutcast.stop"); });
    }
    // Starts the shipped demo and opens its PhoneGap page; true once the page's library is ready.
    // The main page is left once its start-up is over: left sooner, a radio start already on
    // its way would play on, unstoppable, beside the PhoneGap page.
    bool openPhoneGapDemo(const testkit::LogCapture& log) {
        start();
        if (!stopDemoRadio(log)) return false;
        inPage("location.href = 'phonegap.html';");
        return pumpUntil([&] { return log.contains("demo: PhoneGap deviceready"); });
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
};

TEST_F(StartupE2E, FirstStartExtractsTheShippedApplicationAndRunsItFromTheLocalServer) {
    bundle.write(7, "first");
    runUntilPageShows("first");

    EXPECT_TRUE(fs::exists(webFolder() / "index.html"));
    EXPECT_TRUE(fs::exists(webFolder() / "_vantoro" / "vantoro.js"));
    EXPECT_TRUE(fs::exists(dataFolder() / "appconfig.xml"));
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey(AppDefaultsKey::appName), kApp);
    EXPECT_EQ(defaults.stringForKey(AppDefaultsKey::relName), kRel);
    EXPECT_EQ(defaults.integerForKey(AppDefaultsKey::versionCode), 7);
    // The payment application is installed beside it.
    EXPECT_TRUE(fs::exists(documents.documents() / "VantoroCache" / "tapzen.app" / "3.4.0" / "index.html"));

    // A call from the page is answered by an event the page hears.
    EXPECT_EQ(waitForReport("pong"), "hello");

    // The page initialisation script has filled Vantoro.
    const auto init = waitForReport("init");
    ASSERT_TRUE(init.is_object()) << "Vantoro was never filled";
    EXPECT_EQ(init["app"], kApp);
    EXPECT_EQ(init["release"], kRel);
    EXPECT_EQ(init["package"], "PRODUCTION");
    EXPECT_EQ(init["webRoot"], "http://localhost:" + std::to_string(localServerPort()) + "/" + kApp + "/" + kRel + "/");
}

TEST_F(StartupE2E, LargerVersionCodeReinstallsTheShippedPackageAndKeepsPreservedFolders) {
    bundle.write(7, "first");
    runUntilPageShows("first");
    stop();
    ASSERT_TRUE(platform::Files::writeAtomic(webFolder() / "_mediacache" / "kept.bin", "user data"));
    ASSERT_TRUE(platform::Files::writeAtomic(webFolder() / "_pictures" / "photo.jpg", "picture"));

    reports.clear();
    bundle.write(8, "second");
    runUntilPageShows("second");

    EXPECT_EQ(readText(webFolder() / "_mediacache" / "kept.bin"), "user data");
    EXPECT_EQ(readText(webFolder() / "_pictures" / "photo.jpg"), "picture");
    EXPECT_TRUE(fs::exists(webFolder() / "second-only.txt"));
    EXPECT_FALSE(fs::exists(webFolder() / "first-only.txt"));
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(AppDefaultsKey::versionCode), 8);
}

TEST_F(StartupE2E, EqualVersionCodeKeepsTheInstalledPackage) {
    bundle.write(7, "first");
    runUntilPageShows("first");
    stop();

    reports.clear();
    bundle.write(7, "second");
    runUntilPageShows("first");
    EXPECT_FALSE(fs::exists(webFolder() / "second-only.txt"));
}

TEST_F(StartupE2E, PendingUpdateOfTypeTwoIsInstalledBeforeTheApplicationRuns) {
    bundle.write(7, "first", 2);
    runUntilPageShows("first");
    stop();

    // What a previous run downloaded and did not install.
    ASSERT_TRUE(platform::Files::writeAtomic(dataFolder() / "newappconfig.xml",
                                             bundle.appConfig(kApp, kRel, 2, 2, "Better things")));
    bundle.writePackage(dataFolder() / "newbundle.zip", "pending");

    reports.clear();
    runUntilPageShows("pending");
    EXPECT_EQ(reports.count("page"), 1u) << "the old package ran before the update";
    const auto alerts = platform::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front()->title(), "Application Update");
    EXPECT_EQ(alerts.front()->message(), "Description of update:\nBetter things\n\nThe update was just installed.");
    EXPECT_FALSE(fs::exists(dataFolder() / "newbundle.zip"));
}

TEST_F(StartupE2E, UserWorkerSendsTheStartMessagesWithTheEchoedAddress) {
    services.reply("/svc/external/echoip.aspx", testkit::CannedReply(200, "203.0.113.7"));
    services.reply("/queue/vantoro_user_queue", testkit::CannedReply(200, "<SendMessageResponse/>"));
    services.reply("/queue/vantoro_xpromo_appstart", testkit::CannedReply(200, "<SendMessageResponse/>"));
    bundle.write(7, "first");
    runUntilPageShows("first");
    ASSERT_TRUE(platform::Threads::joinAll(120));

    std::vector<testkit::ReceivedRequest> queued;
    for (const auto& request : services.requests()) {
        if (request.path.starts_with("/queue/")) queued.push_back(request);
    }
    ASSERT_EQ(queued.size(), 2u);
    for (const auto& request : queued) {
        EXPECT_EQ(request.params.find("Action")->second, "SendMessage");
        EXPECT_EQ(request.params.find("Version")->second, "2009-02-01");
    }
    const auto fields = [](const testkit::ReceivedRequest& request) {
        std::vector<std::string> parts;
        std::string body = request.params.find("MessageBody")->second;
        for (std::size_t start = 0;;) {
            const auto end = body.find('~', start);
            parts.push_back(body.substr(start, end - start));
            if (end == std::string::npos) return parts;
            start = end + 1;
        }
    };
    EXPECT_EQ(queued[0].path, "/queue/vantoro_user_queue");
    const auto user = fields(queued[0]);
    ASSERT_EQ(user.size(), 9u);
    EXPECT_EQ(user[0], "APP_START");
    EXPECT_EQ(user[1], kApp);
    EXPECT_EQ(user[2], kRel);
    EXPECT_EQ(user[5], "iOS");
    EXPECT_EQ(user[8], "203.0.113.7");

    EXPECT_EQ(queued[1].path, "/queue/vantoro_xpromo_appstart");
    const auto promo = fields(queued[1]);
    ASSERT_EQ(promo.size(), 12u);
    EXPECT_EQ(promo[0], "XPROMO_RUN_HOME");
    EXPECT_EQ(promo[1], kApp);
    EXPECT_EQ(promo[2], kRel);
    EXPECT_FALSE(promo[3].empty());  // the device identifier
    EXPECT_EQ(promo[4], user[4]);    // one moment for both
    EXPECT_EQ(promo[8], "203.0.113.7");
    EXPECT_EQ(promo[9], kApp);  // no promotion run: the application promotes itself
    EXPECT_EQ(promo[11], "");
}

TEST_F(StartupE2E, EchoAnswerOfSixteenBytesSendsNoQueueMessage) {
    services.reply("/svc/external/echoip.aspx", testkit::CannedReply(200, "203.000.113.0007"));
    bundle.write(7, "first");
    runUntilPageShows("first");
    ASSERT_TRUE(platform::Threads::joinAll(120));

    bool echoed = false;
    for (const auto& request : services.requests()) {
        echoed = echoed || request.path == "/svc/external/echoip.aspx";
        EXPECT_FALSE(request.path.starts_with("/queue/")) << request.path;
    }
    EXPECT_TRUE(echoed);
}

TEST_F(StartupE2E, ShippedDemoApplicationRunsAndShowsTheAnswersOfItsCalls) {
    testkit::LogCapture log;  // the demo page reports through the debug log
    platform::Bundle::setMainResources(testkit::paths::builtBundle());
    start();
    // The answers arrive in either order.
    EXPECT_TRUE(pumpUntil([&] {
        return log.contains("demo: answer vantoro.cache.media.add: success=true") &&
               log.contains("demo: answer vantoro.cache.media.remove: success=false");
    }));
    EXPECT_TRUE(log.contains("demo: Running inside the container"));
    EXPECT_TRUE(log.contains("demo: application = demo.app"));
    EXPECT_TRUE(log.contains("[INFO] hello from the demo page"));
    // The demo's radio: the page starts its stream from the local server by itself; its "Stop"
    // ends the stream, and with it the player's threads.
    EXPECT_TRUE(stopDemoRadio(log));

    // Minimised and restored, as the window manager reports it, it lists the lifecycle events.
    VTApplication application(*delegate);
    const auto listed = [&](const char* event) {
        return pumpUntil([&] { return log.contains(std::string("demo: lifecycle vantoro.device.") + event); });
    };
    focusWindow(true);
    minimizeWindow(true);
    focusWindow(false);
    EXPECT_TRUE(listed("pause"));
    EXPECT_TRUE(listed("suspend"));
    minimizeWindow(false);
    EXPECT_TRUE(listed("resume queryString=\"\""));
    focusWindow(true);
    EXPECT_TRUE(listed("continue"));
}

// The demo's PhoneGap page keeps its note in the persistent file system: saved, it is on disk,
// and after a restart "Load" brings it back.
TEST_F(StartupE2E, ShippedPhoneGapDemoKeepsItsNoteAcrossARestart) {
    platform::Bundle::setMainResources(testkit::paths::builtBundle());
    {
        testkit::LogCapture log;
        ASSERT_TRUE(openPhoneGapDemo(log));
        inPage("document.getElementById('note-text').value = 'Gr\\u00fc\\u00dfe \"1\"';"
               "document.getElementById('note-save').click();");
        ASSERT_TRUE(pumpUntil([&] { return log.contains("demo: Saved to "); }));
    }
    EXPECT_EQ(readText(documents.documents() / "notes" / "demo-note.txt"), "Grüße \"1\"");
    stop();

    testkit::LogCapture log;
    ASSERT_TRUE(openPhoneGapDemo(log));
    inPage("document.getElementById('note-load').click();");
    ASSERT_TRUE(pumpUntil([&] { return log.contains("demo: Loaded "); }));
    inPage("Vantoro.exec('VantoroDebug', 'log', ['note ' + JSON.stringify([document.getElementById('note-text').value, "
           "document.getElementById('note-files').textContent])]);");
    EXPECT_TRUE(pumpUntil([&] { return log.contains("note [\"Grüße \\\"1\\\"\",\"demo-note.txt\"]"); }))
        << testing::PrintToString(log.lines());
}

// The demo's PhoneGap page plays its chime from the local server, records 3 s into the
// temporary file system and plays the take back, showing each status as it comes.
TEST_F(StartupE2E, ShippedPhoneGapDemoPlaysAChimeAndRecordsATake) {
    testkit::LoopbackAudio output;  // before the container opens any sound
    platform::Settings::shared().replace({{audio::CaptureSource::kSettingKey, "tone:660"}});
    platform::Bundle::setMainResources(testkit::paths::builtBundle());
    testkit::LogCapture log;
    ASSERT_TRUE(openPhoneGapDemo(log));
    const auto click = [](const std::string& button) { inPage("document.getElementById('" + button + "').click();"); };
    // The sound device keeps virtual time: 20 ms of sound each turn of the main loop.
    const guint renderer = g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            static_cast<testkit::LoopbackAudio*>(data)->render(0.02);
            return G_SOURCE_CONTINUE;
        },
        &output);
    const auto shown = [&](const std::string& status, std::size_t times = 1) {
        return pumpUntil([&] {
            const auto lines = log.lines();
            return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                       return line.find("demo: sound " + status) != std::string::npos;
                   })) >= times;
        });
    };
    click("sound-chime");
    EXPECT_TRUE(shown("chime: Running"));
    EXPECT_TRUE(shown("chime: Stopped"));
    EXPECT_TRUE(testkit::firstNonSilentFrame(output.mono())) << "the chime is heard";

    click("sound-record");
    EXPECT_TRUE(shown("take: Running"));
    EXPECT_TRUE(shown("take: Stopped"));
    click("sound-playback");
    EXPECT_TRUE(shown("take: Running", 2));
    output.clear();
    EXPECT_TRUE(shown("take: Stopped", 3));
    g_source_remove(renderer);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("error"), std::string::npos) << line;
    const auto mono = output.mono();
    EXPECT_GT(testkit::goertzelLevel(mono, 0, mono.size(), 660), 0.05) << "the take is heard";
    const auto take = testkit::readPcmFile(platform::Paths::temporary() / "take.wav");
    ASSERT_TRUE(take);
    EXPECT_NEAR(static_cast<double>(take->frames()) / 44100, 3.0, 0.3);
    platform::Settings::shared().replace(nlohmann::json::object());
}

// The demo's "Take photo" opens the camera screen, which sees the demo's QR card; the page shows
// the picture taken. "Record video" lists the movie with its duration and size, "Record sound"
// the recording.
TEST_F(StartupE2E, ShippedPhoneGapDemoTakesAPhotoAndRecordsAVideo) {
    platform::Bundle::setMainResources(testkit::paths::builtBundle());
    platform::Settings::shared().replace(
        {{"device.camera.images", {(testkit::paths::checkout() / "resources/demo-app/camera/demo-qr.png").string()}},
         {"device.photos.album", (documents.root() / "album").string()},
         {audio::CaptureSource::kSettingKey, "tone"}});
    testkit::LogCapture log;
    ASSERT_TRUE(openPhoneGapDemo(log));
    const auto press = [&](const char* title) {
        std::shared_ptr<platform::ui::Button> button;
        pumpUntil([&] {
            const auto screen = VantoroViewController::masterViewController()->modalViewController();
            for (const auto& view : screen ? screen->view()->subviews() : std::vector<std::shared_ptr<platform::ui::View>>{}) {
                const auto candidate = std::dynamic_pointer_cast<platform::ui::Button>(view);
                if (candidate && candidate->currentTitle() == title) button = candidate;
            }
            return button != nullptr;
        });
        return button && button->tap();
    };
    inPage("document.getElementById('take-photo').click();");
    ASSERT_TRUE(press("Take Picture"));
    EXPECT_TRUE(pumpUntil([&] { return log.contains("/photo_001.jpg"); })) << testing::PrintToString(log.lines());

    inPage("document.getElementById('record-video').click();");
    ASSERT_TRUE(press("Record"));
    const double started = platform::RunLoop::now();
    ASSERT_TRUE(pumpUntil([&] { return platform::RunLoop::now() - started >= 1; }));
    ASSERT_TRUE(press("Stop"));
    EXPECT_TRUE(pumpUntil([&] { return log.contains("demo: Movie movie_001.mov: "); })) << testing::PrintToString(log.lines());

    inPage("document.getElementById('record-sound').click();");
    std::shared_ptr<AudioRecorderViewController> recorder;
    ASSERT_TRUE(pumpUntil([&] {
        recorder = std::dynamic_pointer_cast<AudioRecorderViewController>(
            VantoroViewController::masterViewController()->modalViewController());
        return recorder != nullptr;
    }));
    ASSERT_TRUE(recorder->recordButton()->tap());
    const double recording = platform::RunLoop::now();
    ASSERT_TRUE(pumpUntil([&] { return platform::RunLoop::now() - recording >= 1; }));
    ASSERT_TRUE(recorder->recordButton()->tap());
    ASSERT_TRUE(pumpUntil([&] { return recorder->doneButton()->isEnabled(); }));
    ASSERT_TRUE(recorder->doneButton()->tap());
    EXPECT_TRUE(pumpUntil([&] { return log.contains("demo: Sound audio_001.wav: 1."); })) << testing::PrintToString(log.lines());
}

// The demo's PhoneGap page adds and finds contacts of the address book that the main page lists.
TEST_F(StartupE2E, ShippedPhoneGapDemoAddsAndFindsContactsTheMainPageLists) {
    platform::Bundle::setMainResources(testkit::paths::builtBundle());
    {
        testkit::LogCapture log;
        ASSERT_TRUE(openPhoneGapDemo(log));
        inPage("document.getElementById('contact-first').value = 'Zo\\u00eb';"
               "document.getElementById('contact-last').value = \"O'Brien\";"
               "document.getElementById('contact-add').click();");
        ASSERT_TRUE(pumpUntil([&] { return log.contains("demo: Added Zo\u00eb O'Brien"); }))
            << testing::PrintToString(log.lines());
        inPage("var search = document.getElementById('contact-search');"
               "search.value = 'ZOE'; search.dispatchEvent(new Event('input'));");
        EXPECT_TRUE(pumpUntil([&] { return log.contains("demo: contacts found: Zo\u00eb O'Brien"); }, std::chrono::seconds(20)))
            << testing::PrintToString(log.lines());
    }
    testkit::LogCapture log;
    inPage("location.href = 'index.html';");
    ASSERT_TRUE(pumpUntil([&] { return log.contains("demo: Running inside the container"); }));
    inPage("(function listed() {"
           "  var people = document.getElementById('people').textContent;"
           "  if (people.indexOf('Brien') < 0) return setTimeout(listed, 100);"
           "  Vantoro.exec('VantoroDebug', 'log', ['people ' + people, 'INFO']);"
           "})();");
    EXPECT_TRUE(pumpUntil([&] { return log.contains("people Zo\u00eb O'Brien"); })) << testing::PrintToString(log.lines());
    // The main page plays its radio again; stopped, the player's threads end with the test.
    EXPECT_TRUE(stopDemoRadio(log));
}

// The window system's focus and minimise events, as a window manager sends them, reach the page.
TEST_F(StartupE2E, MinimiseAndRestoreSendTheLifecycleEventsToThePage) {
    bundle.page = [](const std::string& marker) { return testPage(marker, kLifecycleListeners); };
    bundle.write(7, "first");
    runUntilPageShows("first");
    VTApplication application(*delegate);
    const auto lifecycle = [](std::size_t count) {
        std::vector<nlohmann::json> events;
        if (!pumpUntil([&] { return reports.count("lifecycle") >= count; })) return events;
        const auto [first, last] = reports.equal_range("lifecycle");
        for (auto it = first; it != last; ++it) events.push_back(nlohmann::json::parse(it->second, nullptr, false));
        return events;
    };
    focusWindow(true);

    minimizeWindow(true);
    focusWindow(false);
    ASSERT_EQ(lifecycle(2).size(), 2u);
    EXPECT_TRUE(delegate->bInBackground);
    // An address opens the container while it is away; the return hands its query to the page.
    const std::string query = "x='1'&y=2";
    ASSERT_TRUE(delegate->applicationHandleOpenURL("tolbin-demo://open?" + query));
    minimizeWindow(false);
    ASSERT_EQ(lifecycle(3).size(), 3u);
    focusWindow(true);
    const auto events = lifecycle(4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]["event"], "vantoro.device.pause");
    EXPECT_EQ(events[1], nlohmann::json({{"event", "vantoro.device.suspend"}, {"queryString", ""}}));
    EXPECT_EQ(events[2], nlohmann::json({{"event", "vantoro.device.resume"}, {"queryString", query}}));
    EXPECT_EQ(events[3]["event"], "vantoro.device.continue");
    EXPECT_TRUE(platform::ui::ApplicationState::shared().isActive());
}

TEST_F(StartupE2E, ClosingTheWindowEndsTheRun) {
    bundle.write(7, "first");
    setLocalServerPort(0);
    delegate = std::make_unique<AppDelegate>();
    // Once the page is up, the user closes the window.
    const auto closer = platform::RunLoop::every(0.1, [this] {
        if (reports.count("page") == 0) return;
        reports.clear();
        delegate->window->close();
    });
    bool gaveUp = false;
    const auto watchdog = platform::RunLoop::after(120, [&gaveUp] {
        gaveUp = true;
        platform::RunLoop::quit();
    });
    // Work still scheduled when the run ends goes with it, not with the process's statics.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> heldWatch = held;
    platform::RunLoop::after(3600, [held] {});
    held.reset();
    int terminations = 0;
    platform::Notifications::center().observe(platform::kApplicationWillTerminateNotification, this,
                                              [&](const nlohmann::json&) { ++terminations; });
    EXPECT_EQ(VTApplication(*delegate).run({}), EXIT_SUCCESS);
    platform::Notifications::center().removeObserver(this);
    EXPECT_EQ(terminations, 1);
    platform::RunLoop::cancel(closer);
    platform::RunLoop::cancel(watchdog);
    EXPECT_FALSE(gaveUp) << "closing the window did not end the run";
    EXPECT_EQ(platform::Threads::running(), 0u) << "the run ends after its workers";
    EXPECT_TRUE(heldWatch.expired()) << "what the run loop still held was kept past the run";
}

class PushE2E : public StartupE2E {
protected:
    void SetUp() override {
        StartupE2E::SetUp();
        registerStandIns = [] { CommandRegistry::registerClass<PushProbe>(PushNotificationCommand::kClassName, {}); };
    }
    void TearDown() override {
        StartupE2E::TearDown();
        platform::Settings::shared().replace(nlohmann::json::object());
    }

    // Starts an application with push under these settings; what the notification command then
    // heard of the registration.
    nlohmann::json registrationHeardWith(const nlohmann::json& settings) {
        platform::Settings::shared().replace(settings);
        bundle.withPush = true;
        bundle.write(7, "first");
        runUntilPageShows("first");
        return waitForReport("registered");
    }
};

TEST_F(PushE2E, UpdateWorkerRegistersTheConfiguredTokenForTheKnownPushUser) {
    const auto registered = registrationHeardWith(
        {{"push.deviceToken", "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF"}});
    ASSERT_TRUE(registered.is_object()) << "the notification command never heard of a registration";
    EXPECT_EQ(registered["token"], "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(registered["jsEvent"], false) << "the push user is known: the new token is registered quietly";
    EXPECT_EQ(delegate->strDeviceToken, registered["token"]);
}

TEST_F(PushE2E, AFailedRegistrationReachesTheCommandWithoutAToken) {
    const auto registered = registrationHeardWith({{"push.registrationError", "no push service"}});
    ASSERT_TRUE(registered.is_object()) << "the notification command never heard of the failure";
    EXPECT_EQ(registered["token"], "(none)");
}

TEST_F(PushE2E, APushMessageGivenToTheRunningContainerIsFetchedASecondLater) {
    bundle.write(7, "first");
    runUntilPageShows("first");

    // What a launch with --push hands the running container.
    const CommandLine line = CommandLine::parse({"--push", R"({"userkey":"u1"})"});
    ASSERT_TRUE(line.push.has_value()) << line.error;
    const double arrived = platform::RunLoop::now();
    delegate->applicationDidReceiveRemoteNotification(*line.push);

    const auto update = waitForReport("update");
    ASSERT_TRUE(update.is_number()) << "the notification command was never asked to fetch";
    EXPECT_GE(update.get<double>() - arrived, 1.0);
    EXPECT_EQ(reports.count("registered"), 0u) << "no push in the configuration: no registration";
}

}  // namespace
