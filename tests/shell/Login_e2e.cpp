// The container product under Xvfb: a developer test link without an application opens the
// login screen, which downloads and runs the release picked; and an application's own splash
// screen covers the window until its page hides it.
#include "core/app/CoreCommands.h"
#include "core/app/LaunchOptions.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Window.h"
#include "shell/AppDelegate.h"
#include "shell/ContainerRun.h"
#include "shell/ClientServices.h"
#include "shell/LoginViewController.h"
#include "shell/ShippedBundle.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LoopbackServer.h"
#include "testkit/SolidPicture.h"
#include "testkit/TempDocuments.h"
#include "testkit/Screenshot.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

using namespace tolbin::test;
using platform::RunLoop;

namespace {

constexpr const char* kLoginApp = "e2e.app";
// A point of the window away from the splash screen's spinner.
constexpr int kProbeX = 60;
constexpr int kProbeY = 200;

// What the pages told the probe, by kind; main thread only.
std::map<std::string, std::string> loginReports;

class LoginProbe : public VantoroCommand {
public:
    void report(const Arguments& arguments, const Options&) { loginReports[arguments.at(0)] = arguments.at(1); }
    // The page is ready: the splash screen may go.
    void hideSplash(const Arguments&, const Options&) { VantoroDelegate::sharedDelegate()->hideSplashScreen(); }
};

// A green page that reports where it was loaded from, and hides the splash screen when asked.
std::string loginTestPage(const std::string& marker) {
    return R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function hideSplash() { Vantoro.exec('LoginProbe', 'hideSplash', []); }
window.addEventListener('load', function () {
    Vantoro.exec('LoginProbe', 'report', ['page', location.href + ' )HTML" +
           marker + R"HTML(']);
});
</script></head><body style="margin:0;background:#00c000;height:100vh">)HTML" +
           marker + "</body></html>";
}

bool isRed(testkit::Rgb pixel) { return pixel.r > 200 && pixel.g < 60 && pixel.b < 60; }
bool isGreen(testkit::Rgb pixel) { return pixel.r < 40 && pixel.g > 160 && pixel.b < 40; }
bool isLoginBackground(testkit::Rgb pixel) { return pixel.r < 50 && pixel.g < 50 && pixel.b > 30 && pixel.b < 70; }

class LoginE2E : public ::testing::Test, protected tolbin::test::ContainerRun {
protected:
    void SetUp() override {
        ASSERT_TRUE(startGtk()) << "GTK needs a display (run under xvfb-run)";
        registerCoreCommands();
        CommandRegistry::registerClass<LoginProbe>(
            "LoginProbe", {{"report", &LoginProbe::report}, {"hideSplash", &LoginProbe::hideSplash}});
        loginReports.clear();
        bundle.page = loginTestPage;
    }

    void TearDown() override {
        stop();
        documents.finishWork();
        setLocalServerPort(58888);
    }

    bool waitForPage() {
        return pumpUntil([] { return loginReports.count("page") > 0; });
    }

    GtkWidget* toplevel() const { return GTK_WIDGET(platform::ui::gtkWindowOf(*delegate->window)); }

    std::string pageAddress(const std::string& release) const {
        return "http://localhost:" + std::to_string(localServerPort()) + "/" + kLoginApp + "/" + release + "/index.html";
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer server;
    ShippedBundle bundle{documents.root() / "bundle", server};
    ClientServices services{server, bundle, "/svc"};
};

TEST_F(LoginE2E, ATestLinkWithoutAnApplicationLogsInDownloadsAndRunsThePickedRelease) {
    bundle.write(1, "shipped");
    services.answerReleases(200, "<RELEASES app=\"" + std::string(kLoginApp) + "\" data=\"1.0|1.1|1.2|\" />");
    services.servePackage(kLoginApp, "picked");
    LaunchOptions options;
    options.url = "vantorotest://?APP=&SVR=" + services.root();
    start(options);

    ASSERT_TRUE(pumpUntil([&] { return delegate->loginViewController && delegate->loginViewController->isViewLoaded(); }))
        << "no login screen";
    const auto login = delegate->loginViewController;
    const auto shot = testkit::artefactsFolder() / "login-screen.png";
    ASSERT_TRUE(testkit::pumpUntilShotShows(toplevel(), shot, 20, 300, isLoginBackground))
        << "the login screen never showed in " << shot;

    // The developer types the name and logs in; the services offer three releases, whose list
    // comes from a worker.
    gtk_entry_set_text(GTK_ENTRY(contentOf(*login->appNameField)), kLoginApp);
    gtk_button_clicked(GTK_BUTTON(contentOf(*login->loginButton)));
    ASSERT_TRUE(pumpUntil([&] { return shownDialog() != nullptr; })) << "no release sheet";
    GtkDialog* sheet = GTK_DIALOG(shownDialog());
    gtk_dialog_response(sheet, 1);

    ASSERT_TRUE(waitForPage()) << "the picked release never ran";
    EXPECT_EQ(loginReports["page"], pageAddress("1.1") + " picked");
    EXPECT_EQ(login->view()->superview(), nullptr) << "the login screen is gone";
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey(AppDefaultsKey::lastApp), kLoginApp);
    EXPECT_EQ(defaults.stringForKey(AppDefaultsKey::lastRel), "1.1");
    EXPECT_EQ(defaults.stringForKey(AppDefaultsKey::lastPkg), "QA");
    ASSERT_EQ(services.requests("getreleases").size(), 1u);
    EXPECT_EQ(services.requests("getreleases")[0].param("app"), kLoginApp);
}

TEST_F(LoginE2E, TheApplicationsOwnSplashCoversTheWindowUntilThePageHidesIt) {
    // The 15 s timer must not hide the splash screen before the test has seen it.
    RunLoop::useVirtualClock(true);
    bundle.packageFiles["_vantoro/splash_screen.jpg"] = testkit::solidJpeg(0xff0000ff);
    bundle.write(1, "shipped");
    // The first start installs the application, so the second has its splash screen.
    start();
    ASSERT_TRUE(waitForPage()) << "the first start never ran the page";
    stop();
    loginReports.clear();

    start();
    const auto red = testkit::artefactsFolder() / "splash-screen.png";
    ASSERT_TRUE(testkit::pumpUntilShotShows(toplevel(), red, kProbeX, kProbeY, isRed))
        << "the splash screen never showed in " << red;
    ASSERT_TRUE(waitForPage());
    const auto covered = testkit::artefactsFolder() / "splash-over-page.png";
    ASSERT_TRUE(testkit::pumpUntilShotShows(toplevel(), covered, kProbeX, kProbeY, isRed))
        << "the page showed through the splash screen in " << covered;

    delegate->webView()->injectJS("hideSplash();");
    const auto page = testkit::artefactsFolder() / "splash-hidden.png";
    ASSERT_TRUE(testkit::pumpUntilShotShows(toplevel(), page, kProbeX, kProbeY, isGreen))
        << "the page never showed in " << page;
    EXPECT_FALSE(delegate->bStartup);
}

}  // namespace
