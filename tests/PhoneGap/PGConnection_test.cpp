/*
 * Tests the connection plugin of a PhoneGap page. It checks how reachability statuses map to W3C
 * connection types, the single online or offline event sent after a page is created, and the pair
 * of scripts each later network change evaluates. Each test sets the network with network(),
 * settles it with run(), and builds a PhoneGapPage whose web view holds the plugin, found by its
 * service name. Later run() calls advance time so that timers and change notices fire. Results
 * come from the page's recorded events, the headless view's log of evaluated scripts, and the
 * plugin's own type().
 */
#include "PhoneGap/PGConnection.h"
#include "PhoneGapPage.h"

#include <string>
#include <vector>

using nlohmann::json;
using platform::device::NetworkStatus;
using platform::device::ReachabilityFlags;

namespace {

// These are the reachability settings the cases use. The portal setting reports reachable in its
// first flag, yet the cases below expect type none and an offline event for it.
constexpr ReachabilityFlags kWifi{true, false, false};
constexpr ReachabilityFlags kCell{true, false, true};
constexpr ReachabilityFlags kNone{};
constexpr ReachabilityFlags kPortal{true, true, false};

class PGConnectionTest : public PhoneGapTest {
protected:
    // dynamic_pointer_cast gives null when the command found under the service name is not a
    // PGConnection, so tests assert non-null before dereferencing.
    static std::shared_ptr<PGConnection> connectionOf(PhoneGapPage& page) {
        return std::dynamic_pointer_cast<PGConnection>(page.view->findCommand(PGConnection::kServiceName));
    }

    // Keeps the recorded order, so tests can compare the whole sequence of events and not just
    // whether an event occurred.
    static std::vector<std::string> eventNames(PhoneGapPage& page) {
        std::vector<std::string> names;
        for (const auto& event : page.script.events()) names.push_back(event.name);
        return names;
    }
};

TEST_F(PGConnectionTest, StatusesGiveTheirW3cTypes) {
    EXPECT_EQ(PGConnection::w3cConnectionTypeFor(NetworkStatus::NotReachable), "none");
    EXPECT_EQ(PGConnection::w3cConnectionTypeFor(NetworkStatus::ReachableViaWiFi), "wifi");
    // Any WWAN status reads as "2g", so a metered link never reports 3g or 4g here.
    EXPECT_EQ(PGConnection::w3cConnectionTypeFor(NetworkStatus::ReachableViaWWAN), "2g");
    for (const char* type : {"2g", "3g", "4g"}) EXPECT_TRUE(PGConnection::isCellularConnection(type)) << type;
    // The match is exact and case-sensitive: "2G" and the empty string are not cellular.
    for (const char* type : {"wifi", "none", "unknown", "", "2G"}) EXPECT_FALSE(PGConnection::isCellularConnection(type)) << type;
}

// The type is known from the start; the page hears online or offline one second later.
TEST_F(PGConnectionTest, OnlineOrOfflineOneSecondAfterCreation) {
    struct Case {
        const char* name;
        ReachabilityFlags flags;
        const char* type;
        const char* event;
    };
    const Case cases[] = {
        {"wifi", kWifi, "wifi", "online"},
        {"metered", kCell, "2g", "online"},
        {"none", kNone, "none", "offline"},
        {"login page in the way", kPortal, "none", "offline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The network is set before the page exists, so the plugin's first type() already reflects
        // it.
        network(c.flags);
        run();
        PhoneGapPage page;
        ASSERT_NE(connectionOf(page), nullptr);
        EXPECT_EQ(connectionOf(page)->type(), c.type);
        // One millisecond short of the delay nothing has fired; the next millisecond brings
        // exactly one event.
        run(PGConnection::kFirstOnlineStatusDelay - 0.001);
        EXPECT_TRUE(page.script.events().empty());
        run(0.001);
        EXPECT_EQ(eventNames(page), std::vector<std::string>{c.event});
        // Ten more seconds pass with no repeat, so the first event is sent only once.
        run(10);
        EXPECT_EQ(page.script.events().size(), 1u) << "the first event came again";
    }
}

TEST_F(PGConnectionTest, AChangePushesTheTypeThenTheEvent) {
    network(kNone);
    run();
    PhoneGapPage page;
    run(PGConnection::kFirstOnlineStatusDelay);
    ASSERT_EQ(eventNames(page), std::vector<std::string>{"offline"});
    // Counts the scripts already evaluated, so only the ones caused by the change are compared.
    const auto before = page.view->headless()->evaluatedScripts().size();

    network(kWifi);
    run();
    const auto& scripts = page.view->headless()->evaluatedScripts();
    // The type is assigned before the event fires, so an online listener already reads the new
    // type; both scripts do nothing without window.PhoneGap.
    EXPECT_EQ(std::vector<std::string>(scripts.begin() + static_cast<std::ptrdiff_t>(before), scripts.end()),
              (std::vector<std::string>{"if (window.PhoneGap) {navigator.network.connection.type = 'wifi';}",
                                        "if (window.PhoneGap) {PhoneGap.fireEvent('online');}"}));
    EXPECT_EQ(page.value("navigator.network.connection.type"), "wifi");
    EXPECT_EQ(page.value("navigator.network.connection.type === Connection.WIFI"), true);
    EXPECT_EQ(eventNames(page), (std::vector<std::string>{"offline", "online"}));
    EXPECT_EQ(connectionOf(page)->type(), "wifi");

    // Going from wifi to cellular is still a change between reachable states, and it fires online
    // a second time.
    network(kCell);
    run();
    EXPECT_EQ(page.value("navigator.network.connection.type"), "2g");
    EXPECT_EQ(eventNames(page), (std::vector<std::string>{"offline", "online", "online"}));
}

// The container's own pages have the plugins too but not the PhoneGap library: its scripts pass
// them by (the harness fails a script that throws).
TEST_F(PGConnectionTest, APageWithoutThePhoneGapLibraryPassesTheScriptsBy) {
    PhoneGapPage page(PhoneGapPage::Libraries::ContainerOnly);
    ASSERT_NE(connectionOf(page), nullptr);
    const auto before = page.view->headless()->evaluatedScripts().size();
    run(PGConnection::kFirstOnlineStatusDelay);
    network(kNone);
    run();
    network(kWifi);
    run();
    // The count is 1 + 2 + 2 = 5: one for the delayed event, then a type script and an event
    // script for each change. The guards keep them from throwing.
    EXPECT_EQ(page.view->headless()->evaluatedScripts().size(), before + 5) << "the online event and two changes";
    EXPECT_TRUE(page.script.events().empty());
    EXPECT_EQ(connectionOf(page)->type(), "wifi");
}

// The timer and the change notices only hold the plugin weakly, and a plugin whose web view has
// gone writes nothing.
TEST_F(PGConnectionTest, NothingHappensOnceTheWebViewHasGone) {
    network(kWifi);
    run();
    std::shared_ptr<PGConnection> kept;
    {
        PhoneGapPage released;  // its plugins go with it, before their timer
        PhoneGapPage keptPage;
        // kept holds the plugin beyond its page's scope, so its web view is gone once keptPage is
        // destroyed.
        kept = connectionOf(keptPage);
    }
    run(PGConnection::kFirstOnlineStatusDelay);
    network(kNone);
    run();
    // The type still follows the change, which shows the notice reached the plugin even though
    // nothing was written to a page.
    EXPECT_EQ(kept->type(), "none") << "the notice was not taken";
    EXPECT_EQ(kept->webView(), nullptr);
}

}  // namespace
