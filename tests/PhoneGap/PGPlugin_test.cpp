/*
 * Checks that a plugin bound to a web view hears application termination, memory warnings and
 * open-URL notifications through its overrides, that it can write script into that view's page,
 * and that it stops hearing them once destroyed.
 */
#include "PhoneGap/PGPlugin.h"
#include "PhoneGapPage.h"
#include "platform/runtime/Notifications.h"

#include <string>
#include <vector>

namespace {

// It is global so each override can record into it; the test clears it before each phase.
std::vector<std::string> heard;

class ListeningPlugin : public PGPlugin {
protected:
    void onAppTerminate() override { heard.push_back("terminate"); }
    void onMemoryWarning() override { heard.push_back("memory"); }
    void handleOpenURL(const nlohmann::json& userInfo) override { heard.push_back("open " + userInfo.dump()); }
};

void postAll() {
    auto& center = platform::Notifications::center();
    center.post(platform::kApplicationWillTerminateNotification);
    center.post(platform::kApplicationDidReceiveMemoryWarningNotification);
    // The userInfo object is handed to handleOpenURL and recorded as its JSON dump.
    center.post(PGPlugin::kHandleOpenURLNotification, {{"url", "x://y"}});
}

using PGPluginTest = PhoneGapTest;

TEST_F(PGPluginTest, HearsTheApplicationUntilItGoes) {
    heard.clear();
    PhoneGapPage page;
    auto plugin = std::make_shared<ListeningPlugin>();
    plugin->initWithWebView(page.view);
    postAll();
    EXPECT_EQ(heard, (std::vector<std::string>{"terminate", "memory", R"(open {"url":"x://y"})"}));

    plugin->writeJavascript("var written = 1;");
    run();
    EXPECT_EQ(page.value("written"), 1);

    // Dropping the last shared pointer destroys the plugin, so posting again must reach no
    // override.
    plugin.reset();
    heard.clear();
    postAll();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(PGPlugin::appDelegate(), nullptr);
    EXPECT_EQ(PGPlugin::appViewController(), nullptr);
}

}  // namespace
