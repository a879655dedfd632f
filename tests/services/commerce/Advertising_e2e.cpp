// House ads and cross-promotion in the running container, called by a real page.
#include "PromotionText.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/ui/GtkBackend.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/Window.h"
#include "services/ProbedApplication.h"
#include "services/commerce/VantoroAdvertising.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/Screenshot.h"
#include "testkit/ZipWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using tolbin::test::pumpUntil;

namespace {

// Twenty-four ASCII characters, the key length that AKeyThatIsNot24AsciiCharactersGivesNoCode
// requires before any promotion code is made. isPromoCode later decrypts the queued codes under
// the bundle's key, which is this one.
constexpr const char* kKey = "e2e-promotion-key-24-chr";

// Addresses the replaced launcher was asked to open, in order. It lives at file scope because the
// launcher lambdas capture nothing, and SetUp clears it for each test.
std::vector<std::string> opened;

// Pages call the advertising command with ads(operation, arguments).
std::string adsPage(const std::string& script) {
    // Lets a test script write ads('getAd', [...]). A missing argument list becomes an empty
    // array, so calls such as ads('hideFullscreen') also work.
    return "function ads(operation, args) { Vantoro.exec('VantoroAdvertising', operation, args || []); }\n" + script;
}

// Adds a recording launcher and bundle info that names the promotion key and the single scheme the
// container may open.
class AdvertisingE2E : public ProbedApplication {
protected:
    void SetUp() override {
        // The base SetUp runs first: it starts GTK and clears the probe reports and settings
        // before this fixture adds its parts.
        ProbedApplication::SetUp();
        opened.clear();
        // Only the promoted application's scheme has a handler here.
        platform::ui::Launcher::replaceForTesting(
            {[](const std::string& address) { return address.starts_with("promoapp:"); },
             [](const std::string& address) {
                 opened.push_back(address);
                 return true;
             }});
        // Must be set before run() writes the bundle. OpenSchemes lists only promoapp, which is
        // the scheme the replaced launcher reports as handled.
        bundle.moreInfo = {{"PromoCodeKey", kKey}, {"OpenSchemes", {"promoapp"}}};
    }

    void TearDown() override {
        // The base TearDown joins the container's threads before the launcher goes back to its
        // default.
        ProbedApplication::TearDown();
        platform::ui::Launcher::replaceForTesting({});
    }

    // The queue messages the loopback services received on that queue.
    std::vector<std::string> queued(const std::string& queue) const {
        // Keeps requests whose path is exactly /queue/<queue>, in arrival order, and takes their
        // MessageBody parameter. An unknown queue gives an empty vector.
        std::vector<std::string> messages;
        for (const auto& request : services.requests()) {
            if (request.path == "/queue/" + queue) messages.push_back(request.param("MessageBody"));
        }
        return messages;
    }
};

// The zip holds a plain index and a fullscreen page with a red background, so a screenshot can
// tell when the full-screen ad covers the window.
TEST_F(AdvertisingE2E, AnAdIsInstalledShownFullScreenAndHidden) {
    const std::string zip = testkit::zipBytes(
        documents.root() / "ad.zip",
        {{"index.html", "<html><body>banner</body></html>"},
         {"fullscreen/index.html", "<html><body style=\"background:#ff0000\">full</body></html>"}});
    services.reply("/ads/banner.zip", testkit::CannedReply(200, zip));
    services.reply("/ads/config.xml",
                   testkit::CannedReply(200, "<APPCONFIG><CONFIG appname=\"ad\" release=\"1\"/><BUNDLE version=\"3\" "
                                             "bundleURL=\"" + services.url("/ads/banner.zip") + "\"/></APPCONFIG>"));
    // The load listener asks for the full-screen ad only after the install has reported, so show
    // always follows a finished install.
    run(adsPage(R"JS(
        document.addEventListener('vantoro.advertising.ad.load', function (e) {
            report('load', {identifier: e.identifier, path: e.path, success: e.success});
            ads('showFullscreen', ['banner']);
        });
        document.addEventListener('vantoro.advertising.fullscreen.show', function (e) { report('show', e.success); });
        document.addEventListener('vantoro.advertising.fullscreen.hide', function () { report('hide', true); });
        Vantoro.exec('VantoroDevice', 'hideSplashScreen', []);
        ads('getAd', ['banner', ')JS" + services.url("/ads/config.xml") + R"JS(', 'a1']);
    )JS"));

    const auto load = waitFor("load");
    EXPECT_EQ(load.value("identifier", ""), "a1");
    EXPECT_EQ(load.value("success", false), true);
    const std::string path = load.value("path", "");
    ASSERT_TRUE(path.starts_with("file://")) << path;
    EXPECT_EQ(platform::Files::readFile(platform::Files::percentDecode(path.substr(7))),
              "<html><body>banner</body></html>");

    ASSERT_EQ(waitFor("show"), true);
    GtkWidget* toplevel = GTK_WIDGET(platform::ui::gtkWindowOf(*platform::ui::Window::keyWindow()));
    // Accepts a pixel as red when r > 200, g < 60 and b < 60, which leaves room for a slightly off
    // #ff0000.
    const auto isRed = [](testkit::Rgb pixel) { return pixel.r > 200 && pixel.g < 60 && pixel.b < 60; };
    const auto png = testkit::artefactsFolder() / "advertising-fullscreen.png";
    // Samples the centre of the toplevel's allocation and pumps until a shot shows red there,
    // saving the image as an artefact.
    EXPECT_TRUE(testkit::pumpUntilShotShows(toplevel, png, gtk_widget_get_allocated_width(toplevel) / 2,
                                                 gtk_widget_get_allocated_height(toplevel) / 2, isRed))
        << "the full-screen ad is not on the screen: " << png;

    // Hiding goes through the master web view's script and the bridge, the same path a page call
    // takes, rather than calling the command directly.
    VantoroViewController::masterViewController()->getWebView()->injectJS(
        "Vantoro.exec('VantoroAdvertising', 'hideFullscreen', []);");
    EXPECT_EQ(waitFor("hide"), true);
}

TEST_F(AdvertisingE2E, APromotionSendsItsClickAndLaunchesThePromotedApplication) {
    services.reply("/svc/external/echoip.aspx", testkit::CannedReply(200, "203.0.113.7"));
    // Every queue the promotion path may post to gets an accepting reply, so no send fails on a
    // 404.
    for (const char* queue : {"vantoro_user_queue", "vantoro_xpromo_appstart", "vantoro_xpromo_clickthrough"}) {
        services.reply(std::string("/queue/") + queue, testkit::CannedReply(200, "<SendMessageResponse/>"));
    }
    // Arguments in order: source, web fallback, promotion text, scheme, an empty field, query. The
    // text 'SPRING 1' becomes PROMO=SPRING%201, the shipped app's name goes into APP=, and
    // 'from=ad' follows the '?'.
    run(adsPage(R"JS(
        ads('runPromotion', ['banner-3', 'https://store.example/demo', 'SPRING 1', 'promoapp', '', 'from=ad']);
        report('ran', true);
    )JS"));
    ASSERT_EQ(waitFor("ran"), true);
    // The launch happens after the worker's requests finish, so the test pumps until the launcher
    // records it.
    ASSERT_TRUE(pumpUntil([] { return !opened.empty(); })) << "nothing was launched";
    EXPECT_EQ(opened, std::vector<std::string>{"promoapp://PROMORUN&PROMO=SPRING%201&APP=demo.test?from=ad"});

    const auto clicks = queued("vantoro_xpromo_clickthrough");
    ASSERT_EQ(clicks.size(), 1u);
    // The clickthrough has 12 tilde fields: 0 is the type, 1 the app, 8 the echoed address, 9 the
    // source, 10 a promotion code and 11 the promotion text, unescaped.
    const auto click = tildeFields(clicks[0]);
    ASSERT_EQ(click.size(), 12u) << clicks[0];
    EXPECT_EQ(click[0], "XPROMO_CLICK");
    EXPECT_EQ(click[1], tolbin::test::ShippedBundle::kApp);
    EXPECT_EQ(click[8], "203.0.113.7");
    EXPECT_EQ(click[9], "banner-3");
    EXPECT_TRUE(isPromoCode(click[10])) << click[10];
    EXPECT_EQ(click[11], "SPRING 1");

    // The start message carries a promotion code of its own.
    ASSERT_TRUE(pumpUntil([&] { return !queued("vantoro_xpromo_appstart").empty(); }));
    const auto start = tildeFields(queued("vantoro_xpromo_appstart").front());
    ASSERT_EQ(start.size(), 12u);
    EXPECT_TRUE(isPromoCode(start[10])) << start[10];
}

}  // namespace
