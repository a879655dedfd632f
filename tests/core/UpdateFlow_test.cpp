/*
 * These tests drive VantoroDelegate's update paths against a headless web view that records the
 * scripts it evaluates and the URLs it loads. The fixture links the delegate to that view in its
 * constructor, so every delegate call below reaches it. The helper configWith builds a shop 1.0
 * configuration with a chosen update type and message. One test runs the emitted script in
 * ScriptHarness and checks the event's message. The other runs the install worker and checks the
 * loads and the files.
 */
#include "InstallFixture.h"
#include "core/AppConfig.h"
#include "core/LocalAddress.h"
#include "core/VantoroDelegate.h"
#include "core/VantoroWebView.h"
#include "platform/HeadlessWebEngine.h"
#include "platform/RunLoop.h"
#include "platform/Threads.h"
#include "testkit/ScriptHarness.h"

using namespace installtest;
using platform::RunLoop;

namespace {

// The install flow the update types start, with a headless web view for the page.
class UpdateFlowTest : public InstallFixture {
protected:
    UpdateFlowTest() : webView(VantoroWebView::create()) {
        delegate.webView = webView;
    }

    std::shared_ptr<AppConfig> configWith(int updateType, const std::string& message) {
        auto config = std::make_shared<AppConfig>();
        config->appName = "shop";
        config->relName = "1.0";
        config->updateType = updateType;
        config->updateMessage = message;
        return config;
    }

    const std::vector<std::string>& scripts() { return webView->headless()->evaluatedScripts(); }
    const std::vector<std::string>& loads() { return webView->headless()->loadedURLs(); }

    VantoroDelegate delegate;
    std::shared_ptr<VantoroWebView> webView;
};

TEST_F(UpdateFlowTest, PageIsToldOfTheUpdateWithItsMessageIntact) {
    // Quotes, a newline, a closing script tag, U+2028 and a backslash must each be escaped for the
    // script to parse and give back the same text.
    const std::string message = "It's \"new\"\n</script>\u2028 \\ done";

    delegate.notifyAppForInstall(configWith(4, message));

    ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return !scripts().empty(); }, 30));
    testkit::ScriptHarness page;
    const auto result = page.evaluate(scripts().back());
    ASSERT_FALSE(result.threw) << result.text;
    ASSERT_EQ(page.events().size(), 1u);
    EXPECT_EQ(page.events()[0].name, "vantoro.device.update.available");
    EXPECT_EQ(page.events()[0].fields["message"], message);
}

TEST_F(UpdateFlowTest, InstallWorkerClearsThePageInstallsThenRunsTheApplication) {
    installRunningApp();
    stagePendingUpdate({{"index.html", "new page"}});
    const auto config = configWith(1, "");
    delegate.setConfig(config);
    webView->setConfig(config);

    delegate.startInstallation();
    // The worker threads are joined before the loads are checked, so the clear-then-run sequence
    // has finished: about:blank comes first, then the installed page.
    ASSERT_TRUE(platform::Threads::joinAll(60));
    ASSERT_TRUE(RunLoop::pumpUntilRealTime([&] { return loads().size() >= 2; }, 30));

    EXPECT_EQ(loads(), (std::vector<std::string>{"about:blank", localRoot() + "/shop/1.0/index.html"}));
    EXPECT_EQ(read(web / "index.html"), "new page");
    EXPECT_EQ(read(web / "_pictures" / "photo.jpg"), "user photo");
    EXPECT_FALSE(AppCache::hasPendingUpdate(data));
}

}  // namespace
