/*
 * Tests VantoroAdvertising on a headless web view. Ads are fetched from a loopback server and
 * installed under the documents' _ads folder, and a full-screen ad is shown in the master
 * controller's second subview. Promotion codes are made with the bundle's key, and runPromotion
 * posts a click message and opens a launch or fallback address through a recording launcher.
 * Events the command injects run in the script page, where listeners collect loads, shows and a
 * hides count for the tests. TearDown joins workers and resets the static fullscreenShown so that
 * no test inherits a shown ad.
 */
#include "services/commerce/VantoroAdvertising.h"

#include "PromotionText.h"
#include "core/config/AppConfig.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Crypto.h"
#include "platform/io/Files.h"
#include "platform/io/Url.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/Window.h"
#include "services/ServicePage.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/RecordingLauncher.h"
#include "testkit/TestBundle.h"
#include "testkit/ZipWriter.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;
using platform::RunLoop;
using testkit::CannedReply;

namespace {

// Limit in seconds for joining workers and for the real-time pumps.
constexpr double kWaitSeconds = 30;
// Twenty-four characters, put under PromoCodeKey by the TestBundle. The encryption test decrypts
// with it directly.
constexpr const char* kKey = "0123456789abcdefghijklmn";

class VantoroAdvertisingTest : public ServicePage<VantoroAdvertising> {
protected:
    VantoroAdvertisingTest() {
        auto config = std::make_shared<AppConfig>();
        config->appName = "demo.app";
        config->relName = "1.0";
        // Services and queues point at the loopback server, so the echo is fetched at
        // /svc/external/echoip.aspx and queues are posted at /queue/<name>.
        config->servicesServer = server.url("/svc");
        config->amazonServer = server.url("/queue");
        webView->setConfig(config);
        // Registered once per test: loads keeps each ad.load event, shows each success flag, and
        // hides counts hide events.
        page.evaluate(R"(
            var loads = [], shows = [], hides = 0;
            document.addEventListener('vantoro.advertising.ad.load', function (e) {
                loads.push({identifier: e.identifier, path: e.path, success: e.success});
            });
            document.addEventListener('vantoro.advertising.fullscreen.show', function (e) { shows.push(e.success); });
            document.addEventListener('vantoro.advertising.fullscreen.hide', function () { hides++; });)");
    }
    void TearDown() override {
        EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds));
        VantoroAdvertising::fullscreenShown = false;
        ServicePage::TearDown();
    }

    fs::path adDir(const std::string& folder = "banner") const { return documents.documents() / "_ads" / folder; }
    // Reads the installed index, or "(none)" when it is missing, so a comparison fails instead of
    // throwing.
    std::string adPage(const std::string& folder = "banner") const {
        return platform::Files::readFile(adDir(folder) / "VantoroCache" / "index.html").value_or("(none)");
    }

    // The configuration of version `version` whose package lies at /ad/<package>.
    void serveConfig(int version, const std::string& package) {
        // The version decides whether getAd downloads: serving the same version again fetches no
        // package.
        server.reply("/ad/config.xml",
                     CannedReply(200, "<APPCONFIG><CONFIG appname=\"ad\" release=\"1\"/><BUNDLE version=\"" +
                                          std::to_string(version) + "\" bundleURL=\"" + server.url("/ad/" + package) +
                                          "\"/></APPCONFIG>"));
    }
    std::string zipOf(const testkit::ZipEntries& entries) {
        // The counter gives each zip its own file name, so a later package never overwrites an
        // earlier one still being served.
        return testkit::zipBytes(documents.root() / ("made-" + std::to_string(zipsMade++) + ".zip"), entries);
    }
    // Serves version `version` of the ad, the package holding these entries.
    void serveAd(int version, const testkit::ZipEntries& entries) {
        // The package name carries the version, e.g. version 2 is served at /ad/package-2.zip, so
        // fetches() can count downloads per version.
        const std::string package = "package-" + std::to_string(version) + ".zip";
        serveConfig(version, package);
        server.reply("/ad/" + package, CannedReply(200, zipOf(entries)));
    }

    int fetches(const std::string& path) const {
        int count = 0;
        // Adds the bool comparison as 0 or 1.
        for (const auto& request : server.requests()) count += request.path == path;
        return count;
    }

    // Asks for the ad and waits for its load event.
    json getAd(const std::string& folder = "banner", const std::string& configPath = "/ad/config.xml") {
        // Counts loads before the call and pumps real time, running injected scripts on each pass,
        // until one more load event arrives.
        const std::size_t before = page.global("loads").size();
        // Arguments are folder, config URL and an identifier that the load event echoes back as
        // "a1".
        command->getAd(Arguments({folder, server.url(configPath), "a1"}), Options());
        EXPECT_TRUE(RunLoop::pumpUntilRealTime(
            [&] {
                runScripts();
                return page.global("loads").size() > before;
            },
            kWaitSeconds));
        return page.global("loads").back();
    }

    std::vector<std::string> queueMessages(const std::string& queue) const {
        std::vector<std::string> messages;
        for (const auto& request : server.requests()) {
            if (request.path == "/queue/" + queue) messages.push_back(request.param("MessageBody"));
        }
        return messages;
    }

    void runPromotion(const std::string& scheme, const std::string& fallback = "https://store.example/demo") {
        // The promotion text has a space and an '&', which the launch address encodes, e.g.
        // PROMO=spring%20sale%26more.
        command->runPromotion(Arguments({"source-7", fallback, "spring sale&more", scheme, "", "ref=page"}), Options());
        // The queue is told on a worker, and the launch opens on the main thread after it.
        EXPECT_TRUE(platform::Threads::joinAll(kWaitSeconds));
        // advance(0) runs the launch that the worker left for the main thread.
        platform::RunLoop::advance(0);
    }

    testkit::LoopbackServer server;
    // Names the key and promoapp as the only scheme the bundle opens.
    testkit::TestBundle bundle{json{{"PromoCodeKey", kKey}, {"OpenSchemes", {"promoapp"}}}};
    int zipsMade = 0;
};

TEST_F(VantoroAdvertisingTest, AnAdInstallsAndOnlyANewerVersionIsFetchedAgain) {
    serveAd(1, {{"index.html", "one"}});
    const json first = getAd("house/banner");
    EXPECT_EQ(first, json({{"identifier", "a1"},
                           {"path", platform::fileAddress(adDir("house/banner") / "VantoroCache" / "index.html")},
                           {"success", true}}));
    EXPECT_EQ(adPage("house/banner"), "one");
    // After install the configuration stays as appconfig.xml and the downloaded bundle.zip is
    // removed.
    EXPECT_TRUE(fs::is_regular_file(adDir("house/banner") / "appconfig.xml"));
    EXPECT_FALSE(fs::exists(adDir("house/banner") / "bundle.zip"));

    // The same version: nothing downloaded, the ad is still there.
    EXPECT_EQ(getAd("house/banner")["success"], true);
    EXPECT_EQ(fetches("/ad/package-1.zip"), 1);

    serveAd(2, {{"index.html", "two"}});
    EXPECT_EQ(getAd("house/banner")["success"], true);
    EXPECT_EQ(fetches("/ad/package-2.zip"), 1);
    EXPECT_EQ(adPage("house/banner"), "two");
}

// Each broken update is served under a new version, so getAd tries to install it. The load still
// reports success because the installed ad stays.
TEST_F(VantoroAdvertisingTest, AFailedUpdateKeepsTheInstalledAd) {
    serveAd(1, {{"index.html", "one"}});
    ASSERT_EQ(getAd()["success"], true);
    const std::string installedConfig = platform::Files::readFile(adDir() / "appconfig.xml").value_or("");

    const struct {
        const char* name;
        std::optional<CannedReply> package;  // nothing: 404
    } cases[] = {
        {"package 404", std::nullopt},
        {"corrupt zip", CannedReply(200, "PK\x03\x04 no zip at all")},
        {"no index", CannedReply(200, zipOf({{"other.html", "x"}}))},
    };
    // Starts above the installed version 1; each case takes the next version.
    int version = 2;
    for (const auto& c : cases) {
        const std::string package = "broken-" + std::to_string(version) + ".zip";
        serveConfig(version++, package);
        // A case with no package gets no reply registered, so the server answers it with 404.
        if (c.package) server.reply("/ad/" + package, *c.package);
        EXPECT_EQ(getAd()["success"], true) << c.name;
        EXPECT_EQ(adPage(), "one") << c.name;
        EXPECT_EQ(platform::Files::readFile(adDir() / "appconfig.xml"), installedConfig) << c.name;
        EXPECT_FALSE(fs::exists(adDir() / "bundle.zip")) << c.name;
    }
}

TEST_F(VantoroAdvertisingTest, WithoutAnAdAFailedInstallReportsFailureAndLeavesNoAd) {
    const struct {
        const char* name;
        testkit::ZipEntries entries;  // empty: no configuration at all
        const char* logged;
    } cases[] = {
        {"configuration 404", {}, "no ad configuration"},
        {"entry climbing out", {{"../x", "out"}, {"index.html", "in"}}, ""},
        {"two top folders", {{"a/index.html", "a"}, {"b/index.html", "b"}}, "missing index for ad"},
    };
    // Without an installed ad, every failure reports success false and leaves no cache or
    // configuration behind.
    for (const auto& c : cases) {
        testkit::LogCapture log;
        if (c.entries.empty()) {
            // Empty entries mean the configuration itself is answered with 404.
            server.reply("/ad/config.xml", CannedReply(404, ""));
        } else {
            serveAd(1, c.entries);
        }
        EXPECT_EQ(getAd()["success"], false) << c.name;
        EXPECT_FALSE(fs::exists(adDir() / "VantoroCache")) << c.name;
        EXPECT_FALSE(fs::exists(adDir() / "appconfig.xml")) << c.name;
        // The "../x" entry must not land in the ad folder or its parent.
        EXPECT_FALSE(fs::exists(adDir() / "x") || fs::exists(adDir().parent_path() / "x")) << c.name;
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
        if (c.entries.empty()) {
            // Only when the configuration failed must the ad folder itself be absent.
            EXPECT_FALSE(fs::exists(adDir())) << "the failed configuration left files behind";
        }
    }
}

TEST_F(VantoroAdvertisingTest, APackageMadeFromOneFolderIsLiftedToTheTop) {
    // __MACOSX sits beside the single folder ad/ and is not counted as a second top folder. The
    // contents of ad/ become the top of the cache.
    serveAd(1, {{"__MACOSX/", ""}, {"__MACOSX/._index.html", "mac"}, {"ad/index.html", "lifted"},
                {"ad/fullscreen/index.html", "full"}});
    EXPECT_EQ(getAd()["success"], true);
    EXPECT_EQ(adPage(), "lifted");
    EXPECT_TRUE(fs::is_regular_file(adDir() / "VantoroCache" / "fullscreen" / "index.html"));
    EXPECT_FALSE(fs::exists(adDir() / "VantoroCache" / "ad"));
}

TEST_F(VantoroAdvertisingTest, TheConfigurationRequestIsTaggedWithTheDevice) {
    // The tag goes after '?' or is added with '&', and spaces in path and query become %20.
    const std::string tag = "platform=ios&deviceid=" + deviceIdentifier();
    const std::pair<std::string, std::string> cases[] = {
        {"http://h/ad.xml", "http://h/ad.xml?" + tag},
        {"http://h/ad.xml?zone=1", "http://h/ad.xml?zone=1&" + tag},
        {"http://h/my ad.xml?zone=a b", "http://h/my%20ad.xml?zone=a%20b&" + tag},
    };
    for (const auto& [address, request] : cases) {
        EXPECT_EQ(VantoroAdvertising::configRequestAddress(address), request) << address;
    }

    // On the wire the request path and parameters arrive decoded, with the tag after the page's
    // own parameters.
    getAd("banner", "/ad/my config.xml?zone=a b&size=2");
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, "/ad/my config.xml");
    EXPECT_EQ(requests.back().params, (testkit::Params{{"zone", "a b"}, {"size", "2"}, {"platform", "ios"},
                                                       {"deviceid", deviceIdentifier()}}));
}

TEST_F(VantoroAdvertisingTest, OnlyPlainRelativeFoldersUnderTheAdsFolderAreUsed) {
    const fs::path canary = documents.documents() / "canary.txt";
    ASSERT_TRUE(platform::Files::writeAtomic(canary, "alive"));
    serveAd(1, {{"index.html", "one"}});
    // Empty, parent references, absolute paths, a trailing double slash and a leading "./" each
    // fail at once, with an empty path and no fetch of the configuration.
    for (const std::string folder : {"", "..", "a/../..", "/abs", "a//", "./a", ".."}) {
        EXPECT_EQ(getAd(folder), json({{"identifier", "a1"}, {"path", ""}, {"success", false}})) << folder;
    }
    EXPECT_EQ(fetches("/ad/config.xml"), 0);
    EXPECT_EQ(platform::Files::readFile(canary), "alive");
    EXPECT_FALSE(fs::exists("/abs"));
}

TEST_F(VantoroAdvertisingTest, AThreadThatCannotStartGivesTheFailedLoad) {
    serveAd(1, {{"index.html", "one"}});
    // Starts are allowed again right after getAd, before any expectation runs.
    platform::Threads::refuseStartsForTesting(true);
    const json load = getAd();
    platform::Threads::refuseStartsForTesting(false);
    // A worker that cannot start still gives a failed load event, and the configuration is never
    // fetched.
    EXPECT_EQ(load, json({{"identifier", "a1"}, {"path", ""}, {"success", false}}));
    EXPECT_EQ(fetches("/ad/config.xml"), 0);
}

TEST_F(VantoroAdvertisingTest, TheFullScreenAdShowsOnlyWhenItsPageExists) {
    platform::ui::Window window("tolbin", 320, 480);
    const auto master = VantoroViewController::create();
    window.setRootViewController(master);
    // The master controller's second subview is the ad's web view.
    const auto adView = std::dynamic_pointer_cast<VantoroWebView>(master->view()->subviews().at(1));
    ASSERT_TRUE(adView);

    // Hiding what was never shown says nothing.
    command->hideFullscreen(Arguments(), Options());
    // Hiding what was never shown injects no hide event.
    runScripts();
    EXPECT_EQ(page.global("hides"), 0);

    const fs::path fullscreen = adDir() / "VantoroCache" / "fullscreen" / "index.html";
    // "plain" has an index but no fullscreen page; only "banner" has fullscreen/index.html.
    ASSERT_TRUE(platform::Files::writeAtomic(adDir("plain") / "VantoroCache" / "index.html", "no full-screen ad"));
    ASSERT_TRUE(platform::Files::writeAtomic(fullscreen, "full"));
    // Empty, "plain" (no fullscreen page) and "../banner" (not a plain relative folder) each
    // answer false and leave the view hidden.
    for (const std::string folder : {"", "plain", "../banner"}) {
        command->showFullscreen(Arguments({folder}), Options());
        runScripts();
        EXPECT_EQ(page.global("shows").back(), false) << folder;
        EXPECT_TRUE(adView->isHidden()) << folder;
    }
    command->hideFullscreen(Arguments(), Options());
    runScripts();
    EXPECT_EQ(page.global("hides"), 0);

    command->showFullscreen(Arguments({"banner"}), Options());
    runScripts();
    EXPECT_EQ(page.global("shows").back(), true);
    EXPECT_FALSE(adView->isHidden());
    // The view loads the canonical file path of the fullscreen page.
    EXPECT_EQ(adView->headless()->loadedURLs().back(), "file://" + fs::canonical(fullscreen).string());

    command->hideFullscreen(Arguments(), Options());
    // The second hide finds the view already hidden and sends no second event, so hides stays 1.
    command->hideFullscreen(Arguments(), Options());
    runScripts();
    EXPECT_EQ(page.global("hides"), 1);
    EXPECT_TRUE(adView->isHidden());
}

TEST_F(VantoroAdvertisingTest, PromotionCodesDecryptToNumbersAroundTheDevice) {
    std::set<std::string> codes;
    // Twenty codes, each base64 and a valid promotion code. At least two must differ.
    for (int i = 0; i < 20; ++i) {
        const std::string code = command->getPromoCode();
        ASSERT_TRUE(platform::Crypto::base64Decode(code)) << code;
        EXPECT_TRUE(isPromoCode(code)) << code;
        codes.insert(code);
    }
    EXPECT_GT(codes.size(), 1u) << "the numbers are not random";

    const std::string cipher = VantoroAdvertising::doEncryption(VantoroAdvertising::Operation::Encrypt, "a~b");
    // Encryption is triple DES under the bundle key, base64 encoded. Decrypting text that is not
    // base64 gives "".
    EXPECT_EQ(platform::Crypto::tripleDesDecrypt(kKey, platform::Crypto::base64Decode(cipher).value_or("")), "a~b");
    EXPECT_EQ(VantoroAdvertising::doEncryption(VantoroAdvertising::Operation::Decrypt, "not base64!"), "");
}

TEST_F(VantoroAdvertisingTest, AKeyThatIsNot24AsciiCharactersGivesNoCode) {
    // Rejected keys: null, 23 and 25 characters, 24 bytes ending in a two-byte non-ASCII
    // character, and a number.
    const json keys[] = {nullptr, "0123456789abcdefghijklm", "0123456789abcdefghijklmno",
                         "0123456789abcdefghijkl\xC3\xA9", 24};
    for (const auto& key : keys) {
        // While in scope, this bundle replaces the fixture's PromoCodeKey.
        testkit::TestBundle other(json{{"PromoCodeKey", key}});
        EXPECT_EQ(command->getPromoCode(), "") << key;
    }
}

TEST_F(VantoroAdvertisingTest, AFailedEchoSendsAndOpensNothing) {
    testkit::RecordingLauncher launcher;
    launcher.openable.insert("promoapp://PROMORUN&PROMO=spring%20sale%26more&APP=demo.app?ref=page");
    // No echo reply is registered, so the one echo request fails. No click is posted, and the
    // launcher opens nothing even though the address is openable.
    runPromotion("promoapp");
    EXPECT_EQ(fetches("/svc/external/echoip.aspx"), 1);
    EXPECT_TRUE(queueMessages("vantoro_xpromo_clickthrough").empty());
    EXPECT_TRUE(launcher.opened.empty());
}

// A trickling echo or queue (a hundred seconds of it) lets the promotion's worker go after their
// 5 s each, as a failure that opens or sends nothing more.
TEST_F(VantoroAdvertisingTest, TricklingPromotionRequestsLetGoAfterTheirFiveSeconds) {
    // 1000 bytes at one per 100 ms last about 100 s, far beyond the 5 s each request may take.
    const auto trickle = CannedReply(200, std::string(1000, '7')).trickling(std::chrono::milliseconds(100));
    for (const bool echoTrickles : {true, false}) {
        SCOPED_TRACE(echoTrickles ? "echo" : "click");
        // First pass: the echo trickles and no click is posted. Second pass: the echo answers and
        // the click's request is sent once, then the click is given up.
        server.reply("/svc/external/echoip.aspx", echoTrickles ? trickle : CannedReply(200, "203.0.113.7"));
        server.reply("/queue/vantoro_xpromo_clickthrough", trickle);
        testkit::RecordingLauncher launcher;
        const auto start = std::chrono::steady_clock::now();
        runPromotion("promoapp");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "well before the trickle ends";
        EXPECT_EQ(queueMessages("vantoro_xpromo_clickthrough").size(), echoTrickles ? 0u : 1u);
    }
}

TEST_F(VantoroAdvertisingTest, AnEndlessConfigurationFailsTheLoad) {
    // 64 KiB of '<' repeated without end; the load fails and nothing is installed.
    server.reply("/ad/endless.xml", CannedReply(200, std::string(64 * 1024, '<')).endless());
    EXPECT_EQ(getAd("banner", "/ad/endless.xml")["success"], false);
    EXPECT_FALSE(fs::exists(adDir() / "VantoroCache"));
}

TEST_F(VantoroAdvertisingTest, TheClickGoesToThePromotionQueueWithItsFieldsInOrder) {
    server.reply("/svc/external/echoip.aspx", CannedReply(200, "203.0.113.7"));
    server.reply("/queue/vantoro_xpromo_clickthrough", CannedReply(200, "<SendMessageResponse/>"));
    testkit::RecordingLauncher launcher;
    runPromotion("promoapp");
    const auto messages = queueMessages("vantoro_xpromo_clickthrough");
    ASSERT_EQ(messages.size(), 1u);
    const auto fields = tildeFields(messages[0]);
    ASSERT_EQ(fields.size(), 12u) << messages[0];
    // Fields 4, 6 and 7 are not compared.
    const std::vector<std::string> fixed = {"XPROMO_CLICK", "demo.app", "1.0", deviceIdentifier()};
    EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 4), fixed);
    EXPECT_EQ(fields[5], "iOS");
    EXPECT_EQ(fields[8], "203.0.113.7");
    EXPECT_EQ(fields[9], "source-7");
    EXPECT_TRUE(isPromoCode(fields[10])) << fields[10];
    EXPECT_EQ(fields[11], "spring sale&more");
}

TEST_F(VantoroAdvertisingTest, TheLaunchAddressOpensWhenHandledElseTheWebFallback) {
    server.reply("/svc/external/echoip.aspx", CannedReply(200, "203.0.113.7"));
    const std::string launch = "promoapp://PROMORUN&PROMO=spring%20sale%26more&APP=demo.app?ref=page";
    const std::string fallback = "https://store.example/demo";
    const struct {
        std::string scheme;
        bool handled;
        std::string fallback;
        std::vector<std::string> opened;
    } cases[] = {
        {"promoapp", true, fallback, {launch}},
        {"promoapp", false, fallback, {fallback}},                       // nothing handles it
        {"otherapp", true, fallback, {fallback}},                        // not a scheme the bundle opens
        {"file", true, fallback, {fallback}},                            // never local files
        {"promoapp://x?", true, fallback, {fallback}},                  // more than a scheme
        {"otherapp", false, "file:///etc/passwd", {}},                  // no web fallback: nothing
        {"otherapp", false, "javascript:alert(1)", {}},
    };
    for (const auto& c : cases) {
        testkit::RecordingLauncher launcher;
        // The address the scheme would make.
        const std::string made = c.scheme + launch.substr(launch.find("://"));
        if (c.handled) launcher.openable.insert(made);
        // An unopenable launch falls back only to a web address; a file: or javascript: fallback
        // opens nothing.
        runPromotion(c.scheme, c.fallback);
        EXPECT_EQ(launcher.opened, c.opened) << c.scheme << " " << c.fallback;
    }
}

}  // namespace
