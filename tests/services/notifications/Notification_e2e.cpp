// A page in the running container signs in a push user and receives its messages: WebKitGTK
// under Xvfb, the push service on a loopback server, the keychain in its file.
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppDefaultsKey.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Crypto.h"
#include "platform/io/Files.h"
#include "platform/io/Keychain.h"
#include "platform/io/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NetworkActivityIndicator.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Window.h"
#include "services/ContainerPage.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LogCapture.h"
#include "testkit/PushService.h"
#include "testkit/Screenshot.h"

#include <gtk/gtk.h>

#include <string>

namespace {

// Runs the whole container end to end: a GTK window under Xvfb loads a page that waits for the
// native bridge and then checks in a push user, while a loopback push service answers every
// command with ok and answers getmessagesforuser with message 9, whose rich HTML is kRichHtml in
// base64. Each fixture builds on ContainerPage with a probe name and a page, and the page sends
// its findings back through that probe for waitForReport to read. SetUp puts the device token, the
// replies and the push flag in place, and each test then calls launch(). The busy indicator and a
// mebibyte alert are checked the same way.
const std::string kToken = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
// The rich message's page: green all over, telling the probe what it shows.
const std::string kRichHtml =
    "<html><head><script src='_vantoro/vantoro.js'></script></head>"
    "<body style='margin:0;background:#00ff00;height:100vh' onload=\"Vantoro.exec('NotificationProbe', 'report', "
    "['rich', JSON.stringify(document.body.textContent)])\">Sale</body></html>";
// Layers of the master view: the rich message's web view, its splash and its close button (the
// player screen lies at 1, below the overlays).
enum Layer : std::size_t { kRichViewer = 3, kRichSplash = 9, kRichClose = 12 };

// The page polls every 100 ms until the bridge reports it is native, and only then checks in the
// user with passcode pw. Every push event it hears goes back through report() as a kind and a JSON
// text, and the tests compare that text as a JSON value.
constexpr const char* kPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function report(kind, value) { Vantoro.exec('NotificationProbe', 'report', [kind, JSON.stringify(value)]); }
document.addEventListener('vantoro.notification.push.enable', function (e) {
    report('enable', { success: e.success, message: e.message || '' });
});
document.addEventListener('vantoro.notification.push.receive', function (e) {
    report('receive', Vantoro.notifications);
});
document.addEventListener('vantoro.notification.push.rich.busy', function (e) { report('rich-busy', e.message); });
document.addEventListener('vantoro.notification.push.rich.close', function (e) {
    report('rich-close', { success: e.success, id: e.id });
});
// Message 9 at (10, 20) in portrait and (300, 30) in landscape, the close button's width left to
// the viewer.
function openRich() { Vantoro.exec('VantoroNotification', 'showRichPushViewer', ['9', 10, 20, 300, 30, 0, 50]); }
function closeRich() { Vantoro.exec('VantoroNotification', 'closeRichPushViewer', []); }
function waitForContainer() {
    if (Vantoro.isnative !== true) { setTimeout(waitForContainer, 100); return; }
    Vantoro.exec('VantoroNotification', 'checkPushUser', ['alice', 'pw']);
}
window.addEventListener('load', waitForContainer);
</script></head><body>push</body></html>)HTML";

class NotificationE2E : public ContainerPage {
protected:
    NotificationE2E() : ContainerPage("NotificationProbe", kPage) {}

    // ContainerPage::SetUp runs first. The keychain backend, the device token and the replies come
    // after it, and all of them are in place before a test body calls launch().
    void SetUp() override {
        ContainerPage::SetUp();
        // The session bus of this suite runs no Secret Service: the keychain is its file.
        platform::Keychain::useBackend(platform::Keychain::Backend::Automatic);
        // This is the device token the container registers. The first test finds it again as the
        // token parameter of adddevice.
        platform::Settings::shared().replace({{"push.deviceToken", kToken}});
        // Any command without a reply of its own, checkuser and adddevice among them, answers ok
        // with an e-mail address.
        push.replyByDefault(testkit::PushService::okReply(R"(email="a@x.org")"));
        // Message 9's rich page travels base64-encoded in the richhtml attribute, and the page
        // later receives it decoded, equal to kRichHtml.
        push.reply("getmessagesforuser",
                   testkit::PushService::function("ok", R"(email="a@x.org")",
                                                  R"(<message id="9" message="Sale today" usertarget="demo.test" richhtml=")" +
                                                      platform::Crypto::base64Encode(kRichHtml) + R"("/>)"));
        bundle.withPush = true;
    }

    // Runs a script in the master web view as the page itself would, for example openRich() to ask
    // for the viewer.
    void pageRuns(const std::string& script) const {
        VantoroViewController::masterViewController()->getWebView()->injectJS(script);
    }

    std::vector<testkit::ReceivedRequest> requests(const std::string& command) const { return push.requests(command); }

    testkit::PushService push{services, "/push/"};
};

// One launch covers the whole chain: checkuser, then adddevice with the settings' token, then the
// enable and receive events on the page.
TEST_F(NotificationE2E, ACheckedUserRegistersItsTokenAndThePageGetsItsDecodedMessages) {
    // Capture starts before launch(), so the bridge and HTTP lines of the start-up are included.
    testkit::LogCapture log;  // as with --debug
    launch();
    const auto enable = waitForReport("enable");
    ASSERT_TRUE(enable.is_object()) << "the page never heard of the registration";
    EXPECT_EQ(enable["success"], true) << enable.dump();

    const auto checked = requests("checkuser");
    // Exactly one check and one registration are allowed, so sending the check or the token twice
    // fails here.
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].param("user"), "alice");
    EXPECT_EQ(checked[0].param("passcode"), "pw");
    const auto added = requests("adddevice");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].param("token"), kToken);
    EXPECT_EQ(added[0].param("user"), "alice");
    EXPECT_EQ(added[0].param("appname"), bundle.kApp);
    // The device key only has to be non-empty here; its exact text is not compared.
    EXPECT_FALSE(added[0].param("devicekey").empty());

    const auto received = waitForReport("receive");
    ASSERT_TRUE(received.is_array()) << "the messages never reached the page";
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["id"], 9);
    EXPECT_EQ(received[0]["richhtml"], kRichHtml);
    EXPECT_EQ(received[0]["isRich"], true);

    // The passcode went to the keychain's file, not to the defaults.
    EXPECT_EQ(platform::Keychain::activeBackend(), platform::Keychain::Backend::File);
    // value_or("") turns a missing file into empty text, so the find below fails instead of the
    // test throwing.
    const auto keychain = platform::Files::readFile(platform::Keychain::file()).value_or("");
    EXPECT_NE(keychain.find(AppDefaultsKey::pushPass), std::string::npos);
    const auto defaults = platform::Files::readFile(platform::UserDefaults::standard().file()).value_or("");
    // The user name is kept in the defaults file as a quoted JSON string.
    EXPECT_NE(defaults.find("\"alice\""), std::string::npos);
    EXPECT_EQ(defaults.find(AppDefaultsKey::pushPass), std::string::npos);

    // The debug log names the bridge call and the passcode parameter, never the passcode.
    EXPECT_TRUE(log.contains("VantoroNotification.checkPushUser/..."));
    // The passcode parameter is logged with an empty value, which is why the & follows the equals
    // sign directly.
    EXPECT_TRUE(log.contains("passcode=&"));
    // Either form of the value in the log fails the test, and the message prints every captured
    // line.
    EXPECT_FALSE(log.contains("/pw") || log.contains("passcode=pw")) << testing::PrintToString(log.lines());
}

// Opens message 9's viewer, checks it on the real window, has a second open refused, and closes
// the viewer again.
TEST_F(NotificationE2E, ARichMessageOpensInItsViewerOnTheWindowAndClosesAgain) {
    launch();
    // Waiting for the receive event means message 9 has been fetched before openRich() asks for
    // it.
    ASSERT_TRUE(waitForReport("receive").is_array()) << "the messages never reached the page";
    pageRuns("openRich()");
    // The rich page reports its body text from onload, so "Sale" shows that the decoded HTML
    // loaded inside the viewer.
    EXPECT_EQ(waitForReport("rich"), "Sale") << "the viewer never showed the decoded page";

    const auto master = VantoroViewController::masterViewController();
    EXPECT_TRUE(master->bRichShowing);
    const auto layers = master->view()->subviews();
    // layers.at throws if the subview list is shorter than expected, so a changed layer order
    // fails the test instead of checking the wrong widget.
    GtkWidget* viewer = tolbin::test::widgetOf(*layers.at(kRichViewer));
    EXPECT_TRUE(gtk_widget_get_mapped(viewer));
    EXPECT_TRUE(gtk_widget_get_mapped(tolbin::test::widgetOf(*layers.at(kRichClose))));
    // The frame comes from openRich's arguments: x 10 and y 20 are the portrait position, the
    // width 0 lets the viewer choose 36, and 50 is the height.
    EXPECT_EQ(layers.at(kRichClose)->frame(), (VantoroViewController::Rect{10, 20, 36, 50}));
    // Once its splash has gone, the window shows the rich page.
    ASSERT_TRUE(tolbin::test::pumpUntil([&] { return layers.at(kRichSplash)->isHidden(); })) << "the splash stayed";
    GtkWidget* toplevel = GTK_WIDGET(platform::ui::gtkWindowOf(*delegate->window));
    // A quarter from the viewer's foot: the middle lies under the launch splash's spinner.
    int x = -1;
    int y = -1;
    // Translates the viewer-local point at half the width and three quarters of the height into
    // toplevel coordinates; for example, a 400 by 600 viewer gives (200, 450) before its offset is
    // added.
    ASSERT_TRUE(gtk_widget_translate_coordinates(viewer, toplevel, gtk_widget_get_allocated_width(viewer) / 2,
                                                 gtk_widget_get_allocated_height(viewer) * 3 / 4, &x, &y));
    // Keeps taking shots of the toplevel until the pixel at (x, y) is close to pure green, the
    // rich page's background. The shot is written to rich-viewer.png in the artefacts folder.
    EXPECT_TRUE(testkit::pumpUntilShotShows(
        toplevel, testkit::artefactsFolder() / "rich-viewer.png", x, y,
        [](testkit::Rgb pixel) { return pixel.r < 20 && pixel.g > 235 && pixel.b < 20; }))
        << "the rich page is not on the window";

    // A second open while the viewer is showing is refused with the rich-busy event.
    pageRuns("openRich()");
    EXPECT_EQ(waitForReport("rich-busy"), "busy");

    pageRuns("closeRich()");
    // The id comes back as the string "9", the type openRich passed, not as a number.
    EXPECT_EQ(waitForReport("rich-close"), (nlohmann::json{{"success", true}, {"id", "9"}}));
    EXPECT_FALSE(master->bRichShowing);
    // The viewer widget captured earlier must now be unmapped, not just flagged as closed.
    EXPECT_FALSE(gtk_widget_get_mapped(viewer)) << "the viewer stayed on the window";
}

// The first load switches the busy indicator on; the test then sends the page on to "?next".
constexpr const char* kBusyPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function report(kind) { Vantoro.exec('BusyProbe', 'report', [kind, 'true']); }
function waitForContainer() {
    if (Vantoro.isnative !== true) { setTimeout(waitForContainer, 100); return; }
    if (location.search === '?next') { report('next'); return; }
    Vantoro.exec('VantoroNotification', 'showBusyIndicator', []);
    report('busy');
}
window.addEventListener('load', waitForContainer);
</script></head><body>busy</body></html>)HTML";

// The fixture for the busy probe; its only helper reads the cursor set on the window's GDK
// surface.
class BusyIndicatorE2E : public ContainerPage {
protected:
    BusyIndicatorE2E() : ContainerPage("BusyProbe", kBusyPage) {}

    // A cursor set on the toplevel's GdkWindow counts as busy. A window that is not yet realized
    // has no surface and counts as not busy.
    bool showsBusyCursor() const {
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(platform::ui::gtkWindowOf(*delegate->window)));
        return surface && gdk_window_get_cursor(surface);
    }
};

// Showing the indicator sets both the network activity indicator and the window's cursor, and
// loading the next page must clear both.
TEST_F(BusyIndicatorE2E, TheBusyCursorAPageShowedIsGoneOnceTheNextPageHasLoaded) {
    launch();
    // The page sends the text 'true', which is read as the JSON true compared here.
    ASSERT_EQ(waitForReport("busy"), true) << "the page never asked for the busy indicator";
    EXPECT_TRUE(platform::ui::isNetworkActivityIndicatorVisible());
    EXPECT_TRUE(showsBusyCursor()) << "the window shows no busy cursor";

    // Assigning location.search reloads the same page with ?next, and that load reports next
    // instead of showing the indicator again.
    VantoroViewController::masterViewController()->getWebView()->injectJS("location.search = '?next';");
    ASSERT_EQ(waitForReport("next"), true) << "the next page never loaded";
    EXPECT_FALSE(platform::ui::isNetworkActivityIndicatorVisible());
    EXPECT_FALSE(showsBusyCursor()) << "the busy cursor stayed over the next page";
}

}  // namespace

// A page's alert of a mebibyte of text: the call returns at once, the page goes on, and the
// dialog fits the screen with the text exact up to its bound.
constexpr const char* kAlertPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function waitForContainer() {
    if (Vantoro.isnative !== true) { setTimeout(waitForContainer, 100); return; }
    var text = ''; while (text.length < 1024 * 1024) text += 'every word ';
    Vantoro.exec('VantoroNotification', 'alert', [text, 'Long', 'OK']);
    Vantoro.exec('AlertProbe', 'report', ['after', JSON.stringify(text.length)]);
}
window.addEventListener('load', waitForContainer);
</script></head><body>alert</body></html>)HTML";

class LongAlertE2E : public ContainerPage {
protected:
    LongAlertE2E() : ContainerPage("AlertProbe", kAlertPage) {}
};

// The page's alert call must not block: the after report carries the text's length, 1048586
// characters from 95326 copies of the 11-character phrase, the first count to reach 1048576.
TEST_F(LongAlertE2E, AnAlertOfAMebibyteReturnsAtOnceAndFitsTheScreen) {
    launch();
    ASSERT_TRUE(waitForReport("after").is_number()) << "the page never went on after its alert";
    // Pumps until an alert is visible; back() is then the newest one.
    ASSERT_TRUE(tolbin::test::pumpUntil([] { return !platform::ui::AlertView::visibleAlerts().empty(); }));
    const auto alert = platform::ui::AlertView::visibleAlerts().back();
    // The expected text is built like the page's text, and the dialog must show exactly its first
    // kMaxTextCharacters characters followed by an ellipsis.
    std::string expected;
    while (expected.size() < platform::ui::AlertView::kMaxTextCharacters) expected += "every word ";
    // The phrase is ASCII, so cutting the bytes with resize cuts the characters at the same point.
    expected.resize(platform::ui::AlertView::kMaxTextCharacters);
    EXPECT_EQ(alert->message(), expected + "\u2026");
    EXPECT_EQ(alert->title(), "Long");

    // Takes the GTK window of the shown dialog; fitOf compares its size with the work area of the
    // screen.
    GtkWindow* dialog = tolbin::test::shownDialog();
    ASSERT_NE(dialog, nullptr);
    const tolbin::test::DialogFit fit = tolbin::test::fitOf(dialog);
    EXPECT_TRUE(fit.fits()) << fit.dialog.width << " x " << fit.dialog.height << " on " << fit.workArea.width << " x "
                            << fit.workArea.height;
    // Dismisses the alert through its first button so the dialog does not outlast the test.
    alert->pressButton(0);
}
