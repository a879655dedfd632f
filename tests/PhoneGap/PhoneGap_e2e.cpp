// An application written against the PhoneGap interface, with the container's phonegap.js, in
// the running container: WebKitGTK under Xvfb, the page reporting to a probe command. The test
// starts the page's parts by running its functions in the page.
#include "PhoneGap/AudioRecorderViewController.h"
#include "PhoneGap/PGConnection.h"
#include "core/app/LaunchOptions.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/views/VantoroViewController.h"
#include "platform/audio/CaptureSource.h"
#include "platform/device/Accelerometer.h"
#include "platform/device/ImagePicker.h"
#include "platform/device/ContactScreens.h"
#include "platform/device/DeviceFacts.h"
#include "platform/io/Files.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/Window.h"
#include "shell/AppDelegate.h"
#include "shell/ShippedBundle.h"
#include "shell/VTApplication.h"
#include "testkit/AudioFixtures.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RealInput.h"
#include "testkit/Screenshot.h"
#include "testkit/SolidPicture.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using nlohmann::json;
using tolbin::test::pumpUntil;

namespace {

// What the page reported, in order; main thread only.
std::vector<std::pair<std::string, json>> pluginReports;

// The command the page calls as Vantoro.exec('PhoneGapProbe', 'report', [kind, JSON text]); SetUp
// registers it before each test.
class PhoneGapProbe : public VantoroCommand {
public:
    // The first argument is the report's kind and the second its JSON text. Text that does not
    // parse is stored as a discarded value and does not throw, and at() throws when either
    // argument is missing.
    void report(const Arguments& arguments, const Options&) {
        pluginReports.emplace_back(arguments.at(0), json::parse(arguments.at(1), nullptr, false));
    }
};

// The page every plugin test loads. Each result goes back through report(), and the test starts
// the page's functions with call(). In the deviceready handler, 'after' is reported only after the
// unknown teleporter service and debugConsole.log have been called, so it shows the page ran on.
constexpr const char* kPluginPage = R"HTML(<!DOCTYPE html><html><head>
<script src="_vantoro/vantoro.js"></script><script src="_vantoro/phonegap.js"></script><script>
function report(kind, value) { Vantoro.exec('PhoneGapProbe', 'report', [kind, JSON.stringify(value)]); }
function network(e) { report('network', e.type + ' ' + navigator.network.connection.type); }
document.addEventListener('online', network, false);
document.addEventListener('offline', network, false);
document.addEventListener('pause', function () { report('lifecycle', 'pause'); }, false);
document.addEventListener('resume', function () { report('lifecycle', 'resume'); }, false);
document.addEventListener('deviceready', function () {
    report('ready', { platform: device.platform, version: device.version, uuid: device.uuid, name: device.name,
                      phonegap: device.phonegap, type: navigator.network.connection.type });
    PhoneGap.exec(function () { report('teleporter', 'answered'); }, null, 'com.phonegap.teleporter', 'beam', [], {});
    debugConsole.log('still here');
    report('after', true);
}, false);

// Four samples at 40 ms, then the watch is cleared.
function watchAcceleration() {
    var samples = [];
    var watch = navigator.accelerometer.watchAcceleration(function (a) {
        samples.push([a.x, a.y, a.z]);
        if (samples.length === 4) {
            navigator.accelerometer.clearWatch(watch);
            report('acceleration', samples);
        }
    }, null, { frequency: 40 });
}
function watchPosition() {
    navigator.geolocation.watchPosition(function (p) { report('position', [p.coords.latitude, p.coords.longitude]); },
                                        function (e) { report('positionError', e); });
}
// A heading answer would come before the position asked for after it.
function headingThenPosition() {
    navigator.compass.getCurrentHeading(function (h) { report('heading', h); }, function (e) { report('heading', e); });
    navigator.geolocation.getCurrentPosition(function (p) { report('position', [p.coords.latitude, p.coords.longitude]); });
}
// Makes notes/n.txt in the persistent file system, writes a note into it and reads it back.
function writeANote() {
    function failed(step) { return function (e) { report('noteError', [step, e && e.code]); }; }
    requestFileSystem(LocalFileSystem.PERSISTENT, 0, function (fs) {
        fs.root.getDirectory('notes', { create: true }, function (notes) {
            notes.getFile('n.txt', { create: true }, function (entry) {
                entry.createWriter(function (writer) {
                    writer.onerror = failed('write');
                    writer.onwrite = function () {
                        var reader = new FileReader();
                        reader.onerror = failed('read');
                        reader.onload = function () { report('note', { text: reader.result, fullPath: entry.fullPath }); };
                        reader.readAsText(entry);
                    };
                    writer.write('Gr\u00fc\u00dfe "1"');
                }, failed('createWriter'));
            }, failed('getFile'));
        }, failed('getDirectory'));
    }, failed('requestFileSystem'));
}
function pickAButton() {
    navigator.notification.alert('Pick one', function (button) { report('alert', button); }, 'Choice', 'A,B,C');
}
function acknowledge() {
    navigator.notification.alert('Saved', function (button) { report('alert', button); });
}
// Options among the arguments, as pages of the 1.x interface pass them, and a message ending in
// half of an emoji.
function alertWithOptionsAmongTheArguments() {
    PhoneGap.exec(function (button) { report('alert', button); }, null, 'com.phonegap.notification', 'alert',
                  ['Cut \uD83D', { title: 'Options', buttonLabel: 'Yes,No' }]);
}
function ask() {
    navigator.notification.prompt('Sure?', function (button) { report('alert', button); }, 'Question', 'Yes,No');
}
function uploadNote(path, server) {
    var options = new FileUploadOptions('note', 'n.txt', 'text/plain; charset=utf-8', { kind: 'note', count: 2 });
    new FileTransfer().upload(path, server, function (result) {
        report('upload', { result: result, agent: navigator.userAgent });
    }, function (error) { report('upload', error); }, options);
}
// Records 1 s into the temporary file system's take.wav, then plays the take once the recording
// has stopped; reports every status it received when the playback ends.
function recordAndPlayBack() {
    requestFileSystem(LocalFileSystem.TEMPORARY, 0, function (fs) {
        var statuses = [], playing = false;
        var take = new Media(fs.root.fullPath + '/take.wav', null, function (e) { report('mediaError', e.code); },
                             function (state) {
            if (state !== Media.MEDIA_STOPPED) return;
            if (!playing) {
                playing = true;
                take.play();
            } else if (take.getDuration() > 0) {
                report('take', { path: take.src, statuses: statuses });
            }
        });
        var onStatus = PhoneGap.Media.onStatus;
        PhoneGap.Media.onStatus = function (id, kind, value) {
            if (id === take.id) statuses.push([kind, value]);
            onStatus(id, kind, value);
        };
        take.startRecord();
        setTimeout(function () { take.stopRecord(); }, 1000);
    });
}
// Shows the picture taken from its address and reports its width.
function takeAPicture() {
    navigator.camera.getPicture(function (address) {
        var picture = new Image();
        picture.onload = function () { report('picture', { address: address, width: picture.naturalWidth }); };
        picture.onerror = function () { report('picture', { address: address, error: 'unreadable' }); };
        picture.src = address;
        document.body.appendChild(picture);
    }, function (message) { report('picture', { error: message }); },
    { destinationType: Camera.DestinationType.FILE_URI, quality: 80 });
}
// Records a movie and reports it with its format data.
function recordAMovie() {
    navigator.device.capture.captureVideo(function (files) {
        var file = files[0];
        file.getFormatData(function (data) {
            report('movie', { name: file.name, type: file.type, size: file.size, duration: data.duration,
                              width: data.width, height: data.height });
        }, function (error) { report('movie', { formatError: error.code }); });
    }, function (error) { report('movie', { error: error.code }); });
}
// Records a sound of two seconds and reports the file.
function recordASound() {
    navigator.device.capture.captureAudio(function (files) {
        var file = files[0];
        report('sound', { count: files.length, type: file.type, size: file.size, fullPath: file.fullPath,
                          dated: file.lastModifiedDate instanceof Date });
    }, function (error) { report('sound', { error: error.code }); }, { duration: 2 });
}
// Contacts: each answer is reported under the step's name.
function contactAnswer(step) {
    return { ok: function (v) { report(step, { ok: v }); }, fail: function (e) { report(step, { fail: e && e.code }); } };
}
var zoe = null;
function saveZoe() {
    var answer = contactAnswer('saved');
    navigator.contacts.create({
        name: { givenName: 'Zo\u00eb', familyName: "O'Brien" },
        phoneNumbers: [new ContactField('mobile', '+1 555 0100'), new ContactField('work', '+1 555 0101')],
        addresses: [new ContactAddress(null, 'home', null, '1 Rue de la Paix', 'Paris', null, '75002', 'France')]
    }).save(function (saved) { zoe = saved; answer.ok(saved); }, answer.fail);
}
function findZoe() {
    var answer = contactAnswer('found');
    navigator.contacts.find(['name', 'phoneNumbers'], function (found) {
        answer.ok(found.map(function (c) { return [c.id, c.name.formatted, c.phoneNumbers.length]; }));
    }, answer.fail, new ContactFindOptions('zoe', true));
}
function chooseAContact() { navigator.contacts.chooseContact(contactAnswer('chosen').ok); }
function removeZoe() {
    var answer = contactAnswer('removed');
    zoe.remove(function (removed) { answer.ok(removed.id); }, answer.fail);
}
</script></head><body style="margin:0;background:#00c000;height:100vh">PhoneGap</body></html>)HTML";

// A page of the same application that does without the PhoneGap library.
constexpr const char* kPageWithoutPhoneGap = R"HTML(<!DOCTYPE html><html><head>
<script src="_vantoro/vantoro.js"></script><script>
function report(kind, value) { Vantoro.exec('PhoneGapProbe', 'report', [kind, JSON.stringify(value)]); }
report('ready', true);
</script></head><body>no PhoneGap</body></html>)HTML";

// A point of the window away from the splash screen's spinner.
constexpr int kProbeX = 60;
// With kProbeX, the pixel that screenshots are checked at.
constexpr int kProbeY = 200;

// Loose thresholds allow for JPEG compression and scaling of the splash picture.
bool isRed(testkit::Rgb pixel) { return pixel.r > 200 && pixel.g < 60 && pixel.b < 60; }
// The page's background is #00c000, where green is 192, which is above 160 while red and blue are
// below 40.
bool isGreen(testkit::Rgb pixel) { return pixel.r < 40 && pixel.g > 160 && pixel.b < 40; }

// The dialog's buttons in order; their response is their index.
std::vector<GtkWidget*> dialogButtons(GtkWindow* dialog) {
    // Asks for responses 0, 1, 2, ... and stops at the first one with no button, so a dialog with
    // A,B,C gives three buttons.
    std::vector<GtkWidget*> buttons;
    while (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), static_cast<gint>(buttons.size())))
        buttons.push_back(button);
    return buttons;
}

// The contact picker on screen when one of its rows shows the text; null otherwise.
std::shared_ptr<platform::device::PeoplePickerController> pickerShowing(const std::string& text) {
    // Only the master controller's modal is looked at; any other modal, or a picker without a
    // table, gives null.
    const auto master = VantoroViewController::masterViewController();
    const auto picker =
        std::dynamic_pointer_cast<platform::device::PeoplePickerController>(master ? master->modalViewController() : nullptr);
    if (!picker || !picker->table()) return nullptr;
    const auto titles = picker->table()->titles();
    // Matches a row title exactly, so a picker that does not yet list the contact gives null and
    // pumpUntil keeps waiting.
    return std::ranges::find(titles, text) != titles.end() ? picker : nullptr;
}

// Runs the real application with the PhoneGap module. Reports collect in the shared pluginReports
// list, and each test waits for them by kind with waitFor.
class PhoneGapE2E : public ::testing::Test {
protected:
    // pluginReports is global, so it is cleared to keep one test's reports from satisfying the
    // next test's waits.
    void SetUp() override {
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        pluginReports.clear();
        setNetwork("wifi");
        bundle.moreInfo = {{"PhoneGapVersion", "1.4.1"},
                           {"modules", {"PhoneGapModule"}},
                           {"javascripts", {"phonegap"}}};
        bundle.page = [](const std::string&) { return kPluginPage; };
        // Registered before start(), so the page can reach the probe from its first script.
        CommandRegistry::registerClass<PhoneGapProbe>("PhoneGapProbe", {{"report", &PhoneGapProbe::report}});
    }

    void TearDown() override {
        // stop() runs first, so threads join and alerts close while the delegate still exists.
        stop();
        platform::RunLoop::useVirtualClock(false);
        // Sets the local server port back to 58888, after start() set it to 0.
        setLocalServerPort(58888);
        platform::Settings::shared().replace(json::object());
    }

    void start() {
        // The bundle is written only when the application starts, so tests can change bundle.page
        // or packageFiles before calling start.
        bundle.write(1, "phonegap");
        setLocalServerPort(0);
        delegate = std::make_unique<AppDelegate>();
        ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions({}));
    }

    void stop() {
        // A no-op when the application never started, or when stop already ran.
        if (!delegate) return;
        // Waits up to 120 for every worker thread before the delegate goes away, and fails the
        // test if they do not finish.
        EXPECT_TRUE(platform::Threads::joinAll(120));
        // Each visible alert is dismissed with button 0, so no dialog outlives the delegate.
        for (const auto& alert : platform::ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0);
        delegate.reset();
    }

    // Starts the application and waits until its page is ready.
    void startReady() {
        start();
        std::size_t from = 0;
        // A local index is enough here, because later waits in a test start from their own index.
        ASSERT_NE(waitFor("ready", from), nullptr) << "the page never became ready";
    }

    // Runs the page's function.
    void call(const std::string& function) { delegate->webView()->injectJS(function + "();"); }

    // The container's settings file, as a user would write it.
    void settings(json values) {
        // The file is written and then loaded, so the running container sees the same settings a
        // user's file would give.
        ASSERT_TRUE(platform::Files::writeAtomic(settingsFile, values.dump()));
        platform::Settings::shared().load(settingsFile);
    }

    // Replaces the whole settings file with this one key, dropping any location, samples or
    // capture source set earlier.
    void setNetwork(const std::string& network) { settings({{"device.network", network}}); }

    GtkWidget* toplevel() const { return GTK_WIDGET(platform::ui::gtkWindowOf(*delegate->window)); }

    // The first report of that kind from the index on.
    json waitFor(const std::string& kind, std::size_t& from) {
        // Scans from `from` for the first report of that kind on each pump. On success, `from`
        // moves just past the match. For example, with reports [ready, after] and from 0, waiting
        // for "after" returns the second report and sets from to 2. On timeout the result is null
        // and `from` is unchanged.
        std::size_t found = pluginReports.size();
        const bool seen = pumpUntil([&] {
            for (found = from; found < pluginReports.size() && pluginReports[found].first != kind; ++found) {
            }
            return found < pluginReports.size();
        });
        if (!seen) return nullptr;
        from = found + 1;
        return pluginReports[found].second;
    }

    testkit::LogCapture log;
    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
    std::filesystem::path settingsFile = documents.root() / "settings.json";
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(PhoneGapE2E, DeviceReadyNetworkEventsAndAnUnknownServiceInTheRealContainer) {
    start();
    std::size_t next = 0;
    namespace facts = platform::device::DeviceFacts;
    // The page's ready report holds the same facts, version and connection type the module test
    // expects from DeviceInfo.
    EXPECT_EQ(waitFor("ready", next), json({{"platform", facts::model()},
                                            {"version", facts::systemVersion()},
                                            {"uuid", deviceIdentifier()},
                                            {"name", facts::userGivenName()},
                                            {"phonegap", "1.4.1"},
                                            {"type", "wifi"}}));
    // A copy, so the wait for 'after' searches from the ready report without moving `next`.
    std::size_t afterReady = next;
    EXPECT_EQ(waitFor("after", afterReady), true) << "the page stopped after calling a service with no plugin";
    EXPECT_TRUE(log.contains("BRIDGE ERROR *** Class 'com.phonegap.teleporter' not defined."));

    setNetwork("none");
    // Starting at the current count skips every network event reported before the change.
    std::size_t fromHere = pluginReports.size();
    // The first event, one second after the web view was made, may come before the page, or
    // after the change and then tell the state of that moment again.
    const auto nextChange = [&](const char* repeated) {
        json event;
        do {
            event = waitFor("network", fromHere);
        } while (event == repeated);
        return event;
    };
    EXPECT_EQ(nextChange("online wifi"), "offline none");
    setNetwork("wifi");
    EXPECT_EQ(nextChange("offline none"), "online wifi");
    // Checked after all waits, so an answer from the teleporter service at any point fails the
    // test.
    for (const auto& [kind, value] : pluginReports) EXPECT_NE(kind, "teleporter") << "a service without a plugin answered";
}

// The plugins are there for every page of the web view; their scripts reach only pages that
// loaded the library, so other pages see no script error.
TEST_F(PhoneGapE2E, APageWithoutTheLibraryHasNoScriptErrorsOnAConnectionChange) {
    // The page loads vantoro.js without phonegap.js, but the module's plugins still exist in the
    // web view.
    bundle.page = [](const std::string&) { return kPageWithoutPhoneGap; };
    startReady();
    const auto connection = std::dynamic_pointer_cast<PGConnection>(
        delegate->webView()->findCommand(PGConnection::kServiceName));
    ASSERT_NE(connection, nullptr);
    for (const char* network : {"none", "wifi"}) {
        setNetwork(network);
        // Waits until the plugin itself holds each type, so its script for that change has been
        // sent to the page.
        ASSERT_TRUE(pumpUntil([&] { return connection->type() == network; })) << network;
    }
    // Evaluated after the plugin's scripts, so their failures would be logged by now.
    delegate->webView()->injectJS("report('after', true);");
    std::size_t from = 0;
    ASSERT_EQ(waitFor("after", from), true);
    // The exceptions of scripts, as the web engine names them: ReferenceError, TypeError, ...
    for (const auto& line : log.lines()) {
        // Only script failures that name an exception fail the test; other failed-script lines are
        // allowed.
        EXPECT_FALSE(line.starts_with("WebView: script failed") && line.find("Error") != std::string::npos) << line;
    }
}

TEST_F(PhoneGapE2E, AWatchReceivesTheScriptedSamplesExactlyUntilCleared) {
    // Two scripted samples; a watch of four samples expects them to repeat in order.
    settings({{"device.accelerometer", {{0.5, -0.25, -1}, {0.125, 1.5, 0}}}});
    startReady();
    call("watchAcceleration");
    std::size_t from = 0;
    EXPECT_EQ(waitFor("acceleration", from), json::parse("[[0.5,-0.25,-1],[0.125,1.5,0],[0.5,-0.25,-1],[0.125,1.5,0]]"));
    // The page asked for a frequency of 40, which is expected as an update interval of 0.04
    // seconds.
    EXPECT_DOUBLE_EQ(platform::device::Accelerometer::shared().updateInterval(), 0.04);
    // Once cleared, the watch should leave the accelerometer with no delegate.
    EXPECT_TRUE(pumpUntil([] { return platform::device::Accelerometer::shared().delegate() == nullptr; }))
        << "the cleared watch left the samples running";
}

TEST_F(PhoneGapE2E, AWatchedPositionComesFromTheSettingsAndFollowsTheirEdit) {
    settings({{"device.location", {{"latitude", 48.125}, {"longitude", 11.5}}}});
    startReady();
    call("watchPosition");
    std::size_t from = 0;
    EXPECT_EQ(waitFor("position", from), json({48.125, 11.5}));
    // Edited while the container runs, as a user would.
    ASSERT_TRUE(platform::Files::writeAtomic(settingsFile,
                                             R"({"device.location":{"latitude":-12.5,"longitude":130.75}})"));
    EXPECT_EQ(waitFor("position", from), json({-12.5, 130.75}));
    // The watch must have produced no error report at any point, including across the edit.
    for (const auto& [kind, value] : pluginReports) EXPECT_NE(kind, "positionError") << value;
}

TEST_F(PhoneGapE2E, WithoutAHeadingTheCompassNeverAnswers) {
    // The settings give a location but no heading.
    settings({{"device.location", {{"latitude", 1.5}, {"longitude", 2.5}}}});
    startReady();
    call("headingThenPosition");
    std::size_t from = 0;
    EXPECT_EQ(waitFor("position", from), json({1.5, 2.5}));
    // Once the position has come, which the page asked for after the heading, no heading answer or
    // error may have been reported.
    for (const auto& [kind, value] : pluginReports) EXPECT_NE(kind, "heading") << value;
}

TEST_F(PhoneGapE2E, AnAlertShowsADialogWithTheButtonsAndAnswersThePressedOne) {
    startReady();
    call("pickAButton");
    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (dialog = tolbin::test::shownDialog()) != nullptr; })) << "no dialog";
    gchar* title = nullptr;  // the message dialog's primary text
    g_object_get(dialog, "text", &title, nullptr);
    // The alert's title becomes the message dialog's primary text.
    EXPECT_STREQ(title, "Choice");
    g_free(title);
    const auto buttons = dialogButtons(dialog);
    std::vector<std::string> labels;
    for (GtkWidget* button : buttons) labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
    ASSERT_EQ(labels, (std::vector<std::string>{"A", "B", "C"}));
    // Pressing the button at response 1 (B) is expected to report 2, one more than its index.
    gtk_button_clicked(GTK_BUTTON(buttons[1]));
    std::size_t from = 0;
    EXPECT_EQ(waitFor("alert", from), 2);
    EXPECT_EQ(tolbin::test::shownDialog(), nullptr);
}

// Escape and the window's close button answer as the only button, or the cancel button, would.
TEST_F(PhoneGapE2E, AnAlertClosedWithoutAButtonStillAnswers) {
    startReady();
    struct Case {
        const char* function;
        void (*close)(GtkWindow*);
    };
    // The first two cases cover the Escape key and the window's close button. The third closes a
    // one-button alert through its window.
    const Case cases[] = {
        {"acknowledge", [](GtkWindow* dialog) { gtk_bindings_activate(G_OBJECT(dialog), GDK_KEY_Escape, GdkModifierType(0)); }},
        {"ask", [](GtkWindow* dialog) { gtk_window_close(dialog); }},
        {"acknowledge", [](GtkWindow* dialog) { gtk_window_close(dialog); }},
    };
    // Shared across the cases, so each wait looks only at reports made after the previous case.
    std::size_t from = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        call(c.function);
        GtkWindow* dialog = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (dialog = tolbin::test::shownDialog()) != nullptr; })) << "no dialog";
        c.close(dialog);
        // Closing without a button is expected to report 1.
        EXPECT_EQ(waitFor("alert", from), 1);
        EXPECT_EQ(tolbin::test::shownDialog(), nullptr);
    }
}

TEST_F(PhoneGapE2E, OptionsAmongTheArgumentsAndALoneSurrogateReachTheDialog) {
    startReady();
    call("alertWithOptionsAmongTheArguments");
    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (dialog = tolbin::test::shownDialog()) != nullptr; })) << "no dialog";
    gchar* title = nullptr;
    gchar* message = nullptr;
    g_object_get(dialog, "text", &title, "secondary-text", &message, nullptr);
    EXPECT_STREQ(title, "Options");
    // The lone high surrogate at the end of the message is expected to reach GTK as the UTF-8
    // replacement character U+FFFD.
    EXPECT_STREQ(message, "Cut \xEF\xBF\xBD");
    g_free(title);
    g_free(message);
    const auto buttons = dialogButtons(dialog);
    // The buttonLabel option 'Yes,No', which the page passed among the arguments, gives two
    // buttons.
    ASSERT_EQ(buttons.size(), 2u);
    gtk_button_clicked(GTK_BUTTON(buttons[1]));
    std::size_t from = 0;
    EXPECT_EQ(waitFor("alert", from), 2);
}

// The container's trips to the background and back reach the page as "pause" and "resume".
TEST_F(PhoneGapE2E, MinimisingAndRestoringTheWindowPausesAndResumesThePage) {
    startReady();
    // Kept alive for the rest of the test, so the window's minimise and restore reach the
    // delegate.
    VTApplication application(*delegate);  // hands the window's state to the delegate
    std::size_t from = 0;
    // Minimising is expected to reach the page as a "pause" report and restoring as a "resume"
    // report.
    tolbin::test::sendMinimized(platform::ui::gtkWindowOf(*delegate->window), true);
    EXPECT_EQ(waitFor("lifecycle", from), "pause");
    tolbin::test::sendMinimized(platform::ui::gtkWindowOf(*delegate->window), false);
    EXPECT_EQ(waitFor("lifecycle", from), "resume");
}

TEST_F(PhoneGapE2E, TheSplashScreenStaysUntilThePageHidesIt) {
    // The 15 s timer must not hide the splash screen before the test has seen it.
    platform::RunLoop::useVirtualClock(true);
    // Packaged under _vantoro, so the installed application has a splash picture.
    bundle.packageFiles["_vantoro/splash_screen.jpg"] = testkit::solidJpeg(0xff0000ff);
    // The first start installs the application, so the second has its splash screen.
    startReady();
    // The first run is stopped, and its reports are cleared so the second run's 'ready' is not
    // matched by the first run's.
    stop();
    pluginReports.clear();

    start();
    std::size_t from = 0;
    ASSERT_NE(waitFor("ready", from), nullptr);
    const auto covered = testkit::artefactsFolder() / "phonegap-splash.png";
    // Pumps until a screenshot, saved into the artefacts folder, shows red at the probe point;
    // that is the splash screen covering a page that is already ready.
    ASSERT_TRUE(testkit::pumpUntilShotShows(toplevel(), covered, kProbeX, kProbeY, isRed))
        << "the splash screen did not cover the ready page in " << covered;

    // Only the page's own hide call should uncover the green page body.
    delegate->webView()->injectJS("navigator.splashscreen.hide();");
    const auto page = testkit::artefactsFolder() / "phonegap-splash-hidden.png";
    EXPECT_TRUE(testkit::pumpUntilShotShows(toplevel(), page, kProbeX, kProbeY, isGreen))
        << "the page never showed in " << page;
}

// The page makes notes/n.txt in its persistent file system, writes the note, reads it back
// and uploads the file it made.
TEST_F(PhoneGapE2E, APageRecordsATakeAndPlaysItBack) {
    // An existing comment here says "The page makes notes/n.txt in its persistent file system…",
    // but the test's name and code are about recording a take and playing it back, not about
    // notes.
    testkit::LoopbackAudio output;  // before the container opens any sound
    // Replaces the settings: wifi, and a 660 tone as the microphone.
    settings({{"device.network", "wifi"}, {audio::CaptureSource::kSettingKey, "tone:660"}});
    startReady();
    // The sound device keeps virtual time: 20 ms of sound each turn of the main loop.
    const guint renderer = g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            static_cast<testkit::LoopbackAudio*>(data)->render(0.02);
            return G_SOURCE_CONTINUE;
        },
        &output);
    call("recordAndPlayBack");
    std::size_t from = 0;
    const auto take = waitFor("take", from);
    // The renderer is removed once the take is reported; it stops draining the loopback output.
    g_source_remove(renderer);
    for (const auto& [kind, value] : pluginReports) EXPECT_NE(kind, "mediaError") << value;
    ASSERT_TRUE(take.is_object()) << "the page never heard its take end";

    // Recording, stopped, the recorder's own end; then the take's duration, running, stopped.
    const auto& statuses = take["statuses"];
    // Exactly six statuses, meaning no extra state between recording and playback.
    ASSERT_EQ(statuses.size(), 6u) << statuses;
    EXPECT_EQ(statuses[0], json::array({1, 2}));
    EXPECT_EQ(statuses[1], json::array({1, 4}));
    EXPECT_EQ(statuses[2], json::array({1, 4}));
    EXPECT_EQ(statuses[3][0], 2);
    const double seconds = statuses[3][1].get<double>();
    // The page stops recording after a 1000 ms timer, so the reported duration is expected within
    // 0.3 seconds of 1.
    EXPECT_NEAR(seconds, 1.0, 0.3);
    EXPECT_EQ(statuses[4], json::array({1, 2}));
    EXPECT_EQ(statuses[5], json::array({1, 4}));

    const auto mono = output.mono();
    const auto first = testkit::firstNonSilentFrame(mono);
    const auto last = testkit::lastNonSilentFrame(mono);
    ASSERT_TRUE(first && last);
    // The span of sound the output heard should match the take's reported duration within 30 ms.
    EXPECT_NEAR(static_cast<double>(*last - *first) / testkit::LoopbackAudio::kRate, seconds, 0.03);
    // A mono source is panned to the middle, so each channel has less than the tone's level.
    EXPECT_GT(testkit::goertzelLevel(mono, *first, *last - *first, 660), 0.2) << "the take is heard";
    EXPECT_LT(testkit::goertzelLevel(mono, *first, *last - *first, 440), 0.02) << "and nothing else";

    const auto written = testkit::readPcmFile(take["path"].get<std::string>());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->channels, 1);
    EXPECT_EQ(written->sampleRate, 44100);
    EXPECT_TRUE(written->is16Bit);
    // At 44100 frames a second, 44100 frames would be 1.0 second, which should match the reported
    // duration within 10 ms.
    EXPECT_NEAR(static_cast<double>(written->frames()) / 44100, seconds, 0.01);
}

TEST_F(PhoneGapE2E, APageWritesANoteReadsItBackAndUploadsItWithTwoParameters) {
    // The UTF-8 form of the note the page writes, with its umlaut, sharp s and quotes.
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \"1\"";
    // The loopback server answers uploads to /notes with status 201 and this body.
    services.reply("/notes", testkit::CannedReply(201, "kept as note 1"));
    startReady();
    call("writeANote");
    std::size_t from = 0;
    // The canonical form of the path, which is what the page is expected to report as the entry's
    // fullPath.
    const auto note = std::filesystem::canonical(documents.documents()) / "notes" / "n.txt";
    EXPECT_EQ(waitFor("note", from), json({{"text", text}, {"fullPath", note.string()}}));
    EXPECT_EQ(platform::Files::readFile(note), text);
    for (const auto& [kind, value] : pluginReports) EXPECT_NE(kind, "noteError") << value;

    // Dumping a JSON array turns the path and the URL into quoted JavaScript literals for apply().
    const auto arguments = json::array({note.string(), services.url("/notes")}).dump();
    delegate->webView()->injectJS("uploadNote.apply(null, " + arguments + ");");
    const auto answer = waitFor("upload", from);
    ASSERT_TRUE(answer.contains("result")) << answer;

    std::vector<testkit::ReceivedRequest> uploads;
    for (const auto& request : services.requests())
        if (request.path == "/notes") uploads.push_back(request);
    ASSERT_EQ(uploads.size(), 1u);
    const std::string boundary = "*****com.phonegap.formBoundary";
    const std::string part = "--" + boundary + "\r\nContent-Disposition: form-data; name=";
    // The parameters come as "count" and then "kind", although the page listed kind first; the
    // file part comes last with its own Content-Type.
    const std::string body = part + "\"count\"\r\n\r\n2\r\n" + part + "\"kind\"\r\n\r\nnote\r\n" + part +
                             "\"note\"; filename=\"n.txt\"\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text +
                             "\r\n--" + boundary + "--\r\n";
    // The whole body is compared byte for byte, and the failure message shows what was received.
    EXPECT_TRUE(uploads[0].body == body) << uploads[0].body;
    EXPECT_NE(uploads[0].header("User-Agent"), "");
    // The upload must use the User-Agent the page itself sees in navigator.userAgent.
    EXPECT_EQ(uploads[0].header("User-Agent"), answer["agent"]) << "not the web view's own User-Agent";
    // bytesSent is expected to equal the size of the whole multipart body.
    EXPECT_EQ(answer["result"],
              json({{"response", "kept as note 1"}, {"bytesSent", body.size()}, {"responseCode", 201}}));
}

TEST_F(PhoneGapE2E, APageSavesFindsChoosesAndRemovesAContactOfTheAddressBook) {
    startReady();
    // The address book the container keeps under the documents root.
    const auto contactsFile = documents.root() / "AddressBook" / "contacts.json";
    std::size_t from = 0;

    call("saveZoe");
    const json saved = waitFor("saved", from);
    ASSERT_TRUE(saved.contains("ok")) << saved;
    // The id the save assigned, used to check the stored record, the search, the choice and the
    // removal.
    const int id = saved["ok"]["id"];
    EXPECT_EQ(saved["ok"]["name"]["formatted"], "Zo\u00eb O'Brien");
    EXPECT_EQ(saved["ok"]["phoneNumbers"].size(), 2u);
    EXPECT_EQ(saved["ok"]["addresses"][0]["locality"], "Paris");
    // The address's pref comes back as the string "false", not as a boolean.
    EXPECT_EQ(saved["ok"]["addresses"][0]["pref"], "false");
    const json stored = json::parse(platform::Files::readFile(contactsFile).value_or(""), nullptr, false);
    ASSERT_TRUE(stored.is_object()) << "no contacts.json after the save";
    ASSERT_EQ(stored["people"].size(), 1u);
    const json person = stored["people"][0];
    // The stored record uses the book's own field names: first, last, phones and addresses, with
    // label, value and zip.
    EXPECT_EQ(person["id"], id);
    EXPECT_EQ(person["first"], "Zo\u00eb");
    EXPECT_EQ(person["last"], "O'Brien");
    EXPECT_EQ(person["phones"][0]["label"], "mobile");
    EXPECT_EQ(person["phones"][1]["value"], "+1 555 0101");
    EXPECT_EQ(person["addresses"][0]["label"], "home");
    EXPECT_EQ(person["addresses"][0]["zip"], "75002");

    call("findZoe");
    // Each found contact is reported as [id, formatted name, number of phone numbers].
    EXPECT_EQ(waitFor("found", from), json({{"ok", {{id, "Zo\u00eb O'Brien", 2}}}}));

    call("chooseAContact");
    std::shared_ptr<platform::device::PeoplePickerController> picker;
    ASSERT_TRUE(pumpUntil([&] { return (picker = pickerShowing("Zo\u00eb O'Brien")) != nullptr; }))
        << "no picker listing her";
    const auto table = picker->table();
    GdkWindow* rows = tolbin::test::tableRowsWindowOf(*table);
    // The rows window must be viewable before a pointer event can land on it.
    ASSERT_TRUE(pumpUntil([&] { return rows && gdk_window_is_viewable(rows); })) << "the picker's rows never showed";
    const auto titles = table->titles();
    const double row = static_cast<double>(std::ranges::find(titles, "Zo\u00eb O'Brien") - titles.begin());
    // The centre of that row. For example, with rows 40 high, the first row is pressed at y 20.
    const double y = (row + 0.5) * table->rowHeight();
    // A drag that starts and ends at the same point acts as a tap on the row.
    tolbin::test::dragIn(rows, 40, y, 40, y);
    EXPECT_EQ(waitFor("chosen", from), json({{"ok", id}}));
    EXPECT_TRUE(pumpUntil([&] { return pickerShowing("Zo\u00eb O'Brien") == nullptr; })) << "the picker stayed";

    call("removeZoe");
    // The removed contact is expected to report a null id.
    EXPECT_EQ(waitFor("removed", from), json({{"ok", nullptr}}));
    const json afterRemoval = json::parse(platform::Files::readFile(contactsFile).value_or(""), nullptr, false);
    ASSERT_TRUE(afterRemoval.is_object());
    EXPECT_TRUE(afterRemoval["people"].empty());
    // nextId is expected to stay above the removed id.
    EXPECT_GT(afterRemoval["nextId"], id);
}

}  // namespace

// The button of that title on the camera screen, once the screen shows a picture; null when none.
std::shared_ptr<platform::ui::Button> cameraButton(const std::string& title) {
    // Waits until the master's modal is a camera screen with a non-empty frame, then looks only at
    // that screen's direct subviews for the title.
    std::shared_ptr<platform::device::ImagePicker> screen;
    if (!pumpUntil([&] {
            const auto master = VantoroViewController::masterViewController();
            screen = master ? std::dynamic_pointer_cast<platform::device::ImagePicker>(master->modalViewController()) : nullptr;
            return screen && !screen->currentFrame().empty();
        }))
        return nullptr;
    for (const auto& view : screen->view()->subviews()) {
        auto button = std::dynamic_pointer_cast<platform::ui::Button>(view);
        if (button && button->currentTitle() == title) return button;
    }
    return nullptr;
}

// The open recorder screen; null when none shows within the wait.
std::shared_ptr<AudioRecorderViewController> recorderScreen() {
    std::shared_ptr<AudioRecorderViewController> screen;
    // The result of the wait is ignored, so a timeout leaves the screen null.
    pumpUntil([&] {
        const auto master = VantoroViewController::masterViewController();
        screen = master ? std::dynamic_pointer_cast<AudioRecorderViewController>(master->modalViewController()) : nullptr;
        return screen != nullptr;
    });
    return screen;
}

// A camera that sees one 120 x 90 picture, a tone for a microphone, and an album of its own.
class PhoneGapCameraE2E : public PhoneGapE2E {
protected:
    void SetUp() override {
        PhoneGapE2E::SetUp();
        const auto frameFile = documents.root() / "frame.png";
        // A solid 120 by 90 picture that becomes the camera's only image.
        ASSERT_TRUE(testkit::writeSolidPicture(frameFile, 0.2, 0.5, 0.9, 120, 90));
        // Replaces the settings written by the base SetUp, keeping wifi and adding the camera
        // image, a tone capture and an album folder.
        settings({{"device.network", "wifi"},
                  {"device.camera.images", {frameFile.string()}},
                  {"audio.capture", "tone"},
                  {platform::device::ImagePicker::kAlbumSetting, (documents.root() / "album").string()}});
    }
};

// The page shows what was taken from its address.
TEST_F(PhoneGapCameraE2E, APictureTakenOnTheCameraScreenIsShownFromItsAddress) {
    startReady();
    call("takeAPicture");
    const auto take = cameraButton(platform::device::ImagePicker::kTakePicture);
    ASSERT_NE(take, nullptr) << "no camera screen with a picture";
    EXPECT_TRUE(take->tap());

    std::size_t from = 0;
    const auto picture = waitFor("picture", from);
    // The picture is stored as photo_001.jpg under the web view's root, and the page loaded it
    // from that address at its full width of 120.
    EXPECT_EQ(picture, json({{"address", delegate->webView()->webRoot() + "/photo_001.jpg"}, {"width", 120}}));
    EXPECT_EQ(VantoroViewController::masterViewController()->modalViewController(), nullptr) << "the camera stayed";
    // The same file, found under the cache folder of the bundle's application and release.
    const auto stored = platform::device::readRgbImage(documents.documents() / "VantoroCache" / bundle.kApp /
                                                       bundle.kRel / "photo_001.jpg");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width, 120);
    EXPECT_EQ(stored->height, 90);
}

TEST_F(PhoneGapCameraE2E, AMovieRecordedOnTheCameraScreenReachesThePageWithItsFormatData) {
    startReady();
    call("recordAMovie");
    const auto record = cameraButton(platform::device::ImagePicker::kRecord);
    ASSERT_NE(record, nullptr) << "no camera screen in its movie mode";
    EXPECT_TRUE(record->tap());
    // The record button's title changes to the stop title while recording.
    EXPECT_EQ(record->currentTitle(), platform::device::ImagePicker::kStop);
    const double started = platform::RunLoop::now();
    // Waits one second by the run loop's clock before stopping.
    ASSERT_TRUE(pumpUntil([&] { return platform::RunLoop::now() - started >= 1; }));  // a second of movie
    EXPECT_TRUE(record->tap());

    std::size_t from = 0;
    const auto movie = waitFor("movie", from);
    ASSERT_TRUE(movie.contains("duration")) << movie;
    EXPECT_EQ(movie["name"], "movie_001.mov");
    EXPECT_EQ(movie["type"], "video/quicktime");
    EXPECT_GT(movie["size"].get<double>(), 0);
    // The movie's duration should be within 0.3 seconds of the second waited, and its size should
    // match the 120 by 90 camera picture.
    EXPECT_NEAR(movie["duration"].get<double>(), 1.0, 0.3);
    EXPECT_EQ(movie["width"], 120);
    EXPECT_EQ(movie["height"], 90);
}

// The buttons are pressed with the X server's pointer, as a user would.
TEST_F(PhoneGapCameraE2E, ASoundRecordedOnTheRecorderScreenReachesThePage) {
    // Replaces the camera fixture's settings, leaving only wifi and an 880 tone as the capture
    // source.
    settings({{"device.network", "wifi"}, {audio::CaptureSource::kSettingKey, "tone:880"}});
    bundle.resourceFiles = {"Capture.bundle"};  // the screen's images, drawn by the build
    startReady();
    call("recordASound");
    const auto screen = recorderScreen();
    ASSERT_NE(screen, nullptr) << "no recorder screen";
    // Waits until the button is mapped and wider than one pixel, converts its centre from its
    // superview into the toplevel window, and clicks there with the real pointer.
    const auto press = [&](const platform::ui::View& button) {
        // Pressed once it is laid out on screen.
        GtkWidget* widget = tolbin::test::widgetOf(button);
        ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_allocated_width(widget) > 1; }));
        testkit::settleInput(toplevel());
        const auto frame = button.frame();
        int x = -1;
        int y = -1;
        ASSERT_TRUE(gtk_widget_translate_coordinates(tolbin::test::widgetOf(*button.superview()), toplevel(),
                                                     static_cast<int>(frame.x + frame.width / 2),
                                                     static_cast<int>(frame.y + frame.height / 2), &x, &y));
        testkit::clickAt(toplevel(), x, y);
        testkit::settleInput(toplevel());
    };
    // What a screen reader finds on the screen.
    AtkObject* button = gtk_widget_get_accessible(tolbin::test::widgetOf(*screen->recordButton()));
    // The record button and the timer label must carry these accessible names and descriptions.
    EXPECT_STREQ(atk_object_get_name(button), "toggle audio recording");
    AtkObject* label = gtk_widget_get_accessible(tolbin::test::widgetOf(*screen->timerLabel()));
    EXPECT_STREQ(atk_object_get_description(label), "recorded time in minutes and seconds");

    press(*screen->recordButton());
    ASSERT_TRUE(pumpUntil([&] { return screen->avRecorder() && screen->avRecorder()->isRecording(); }))
        << "the record button did not start a recording";
    // The recording stops on its own, after the two seconds the page asked for.
    ASSERT_TRUE(pumpUntil([&] { return !screen->avRecorder()->isRecording(); })) << "the timed recording never stopped";
    // Done is pressed only once it is enabled after the recording.
    ASSERT_TRUE(pumpUntil([&] { return screen->doneButton()->isEnabled(); }));
    press(*screen->doneButton());

    std::size_t from = 0;
    const auto sound = waitFor("sound", from);
    ASSERT_TRUE(sound.contains("fullPath")) << sound;
    EXPECT_EQ(sound["count"], 1);
    EXPECT_EQ(sound["type"], "audio/wav");
    EXPECT_EQ(sound["dated"], true);
    const std::filesystem::path file = sound["fullPath"].get<std::string>();
    // The size reported to the page must match the file on disk.
    EXPECT_EQ(sound["size"], std::filesystem::file_size(file));
    EXPECT_EQ(VantoroViewController::masterViewController()->modalViewController(), nullptr) << "the recorder stayed";
    const auto wav = testkit::readPcmFile(file);
    ASSERT_TRUE(wav);
    // The page asked for a duration of 2, so the file should hold 2 seconds of sound within 0.2.
    EXPECT_NEAR(static_cast<double>(wav->frames()) / wav->sampleRate, 2.0, 0.2);
    const auto samples = testkit::toFloat(wav->samples, wav->channels);
    // The recording must carry the 880 tone at a Goertzel level above 0.1.
    EXPECT_GT(testkit::goertzelLevel(samples, 0, samples.size(), 880, wav->sampleRate), 0.1);
}
