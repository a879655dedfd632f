// A push message's text on the desktop, through the session bus's notification server.
#include "platform/ui/PushBanner.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/NotificationServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A text a shop might push, with what reads as markup.
const std::string kText = "<b>50%</b> off & more <a href=\"x\">";

TEST(PushBannerE2E, TheTextShowsAsItIsWhetherOrNotTheServerReadsMarkup) {
    ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
    struct Case {
        const char* what;
        std::vector<std::string> capabilities;
        std::string body;
    };
    const Case cases[] = {
        {"markup", {"actions", "body", "body-markup"}, "&lt;b&gt;50%&lt;/b&gt; off &amp; more &lt;a href=&quot;x&quot;&gt;"},
        {"plain text", {"actions", "body"}, kText},
    };
    testkit::NotificationServer desktop;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desktop.setCapabilities(c.capabilities);
        const auto before = desktop.shown().size();
        platform::ui::showPushBanner("Shop", kText, [] {});
        const auto shown = desktop.shown();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().summary, "Shop");
        EXPECT_EQ(shown.back().body, c.body);
    }
}

}  // namespace
