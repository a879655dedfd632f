#include "testkit/PageScriptPage.h"

#include "core/bridge/LocalAddress.h"
#include "core/bridge/PageInitScript.h"
#include "core/cache/CookieStore.h"
#include "platform/io/Json.h"
#include "platform/io/UserDefaults.h"
#include "testkit/ScriptHarness.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

using json = nlohmann::json;
using testkit::ScriptHarness;

namespace {

json hostileDeviceProperties() { return {{"name", kHostile}, {"connection", "unknown"}, {"width", 320}}; }

PageInitScript::State hostileState(const std::string& cookies) {
    PageInitScript::State state;
    state.isTest = true;
    state.appName = "app" + kHostile;
    state.relName = "rel" + kHostile;
    state.pkgName = "pkg" + kHostile;
    state.updateAvailable = true;
    state.updateMessage = "update" + kHostile;
    state.oauthAvailable = true;
    state.cookies = cookies;
    state.mediaCache = {"http://m/a.mp3?x='1'", kHostile};
    state.pictureList = {kHostile};
    state.recordingList = {"r1", "r2" + kHostile};
    state.deviceProperties = platform::Json::write(hostileDeviceProperties());
    return state;
}

TEST(PageInitScript, HostileStateArrivesWhole_OnceTheLateLibraryDefinesVantoro) {
    testkit::TempDocuments documents;
    CookieStore cookieStore("app", platform::UserDefaults::standard());
    cookieStore.set(kHostile, "value" + kHostile, std::nullopt);
    cookieStore.set("plain", "", std::nullopt);
    const PageInitScript::State state = hostileState(cookieStore.allCookies());

    ScriptHarness page;
    acceptTextTimers(page);
    ASSERT_FALSE(page.evaluate("setTimeout(function () { Vantoro = { library: true }; }, 350);").threw);
    const auto result = page.evaluate(PageInitScript::build(state));
    ASSERT_FALSE(result.threw) << result.text;

    // Tries at 0, 100, 200 and 300 ms find no Vantoro; the one at 400 ms fills it.
    page.advance(399);
    EXPECT_EQ(page.global("Vantoro"), json({{"library", true}}));
    EXPECT_TRUE(page.global("VantoroInit").is_null());
    page.advance(1);

    const json vantoro = page.global("Vantoro");
    const json expected = {
        {"library", true},
        {"isnative", true},
        {"iszentrik", false},
        {"istest", true},
        {"isphone", true},
        {"app", state.appName},
        {"release", state.relName},
        {"package", state.pkgName},
        {"webRoot", localRoot() + "/" + state.appName + "/" + state.relName + "/"},
        {"updateAvailable", true},
        {"updateMessage", state.updateMessage},
        {"oauthAvailable", true},
        {"cookies", {{kHostile, {{"value", "value" + kHostile}}}, {"plain", {{"value", ""}}}}},
        {"mediacache", state.mediaCache},
        {"picturelist", state.pictureList},
        {"recordinglist", state.recordingList},
    };
    EXPECT_EQ(vantoro, expected);
    EXPECT_EQ(page.global("VantoroInit"), hostileDeviceProperties());
    EXPECT_TRUE(page.logs().empty()) << page.logs().front();

    // Filled once only.
    ASSERT_FALSE(page.evaluate("Vantoro.app = 'changed';").threw);
    page.advance(1000);
    EXPECT_EQ(page.global("Vantoro")["app"], "changed");
}

// The state's fields as the page sees them once the script has run in a page whose library
// is already there.
json runInPage(const PageInitScript::State& state, testkit::ScriptHarness& page) {
    EXPECT_FALSE(page.evaluate("var Vantoro = {};").threw);
    const auto result = page.evaluate(PageInitScript::build(state));
    EXPECT_FALSE(result.threw) << result.text;
    EXPECT_TRUE(page.logs().empty()) << page.logs().front();
    return page.global("Vantoro");
}

TEST(PageInitScript, EmptyStateGivesTheEmptyForms) {
    testkit::ScriptHarness page;
    const json vantoro = runInPage({}, page);
    const json expected = {
        {"isnative", true},
        {"iszentrik", false},
        {"istest", false},
        {"isphone", true},
        {"app", ""},
        {"release", ""},
        {"package", ""},
        {"webRoot", localRoot() + "///"},
        {"updateAvailable", false},
        {"updateMessage", ""},
        {"oauthAvailable", false},
        {"cookies", json::object()},
        {"mediacache", json::array()},
        {"picturelist", json::array()},
        {"recordinglist", json::array()},
    };
    EXPECT_EQ(vantoro, expected);
    EXPECT_EQ(page.global("VantoroInit"), json::object());
}

TEST(PageInitScript, TabletTrackInfoAndNotificationsRunInThePage) {
    PageInitScript::State state;
    state.isTablet = true;
    state.mediaCache = {"a", "b"};
    state.trackInfo = "Vantoro.playingtrack = {title:'t'};";
    state.notifications = "Vantoro.notifications = [1];";

    testkit::ScriptHarness page;
    const json vantoro = runInPage(state, page);
    EXPECT_EQ(vantoro["istablet"], true);
    EXPECT_FALSE(vantoro.contains("isphone"));
    EXPECT_EQ(vantoro["mediacache"], json({"a", "b"}));
    EXPECT_EQ(vantoro["playingtrack"], json({{"title", "t"}}));
    EXPECT_EQ(vantoro["notifications"], json({1}));
}

}  // namespace
