#include "testkit/PageScriptPage.h"

#include "core/bridge/LocalAddress.h"
#include "core/bridge/PageInitScript.h"
#include "core/cache/CookieStore.h"
#include "platform/io/UserDefaults.h"
#include "testkit/ScriptHarness.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

using json = nlohmann::json;
using testkit::ScriptHarness;

namespace {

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
    state.deviceProperties = {{"name", kHostile}, {"connection", "unknown"}, {"width", 320}};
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
    EXPECT_EQ(page.global("VantoroInit"), state.deviceProperties);
    EXPECT_TRUE(page.logs().empty()) << page.logs().front();

    // Filled once only.
    ASSERT_FALSE(page.evaluate("Vantoro.app = 'changed';").threw);
    page.advance(1000);
    EXPECT_EQ(page.global("Vantoro")["app"], "changed");
}

TEST(PageInitScript, EmptyStateGivesTheEmptyForms) {
    const std::string script = PageInitScript::build({});
    for (const char* part : {"Vantoro.istest = false;\n", "Vantoro.isphone = true;\n",
                             "Vantoro.updateAvailable = false; Vantoro.updateMessage = \"\";",
                             "\nVantoro.oauthAvailable = false;", "\nVantoro.cookies = {};",
                             "\nVantoro.mediacache = [];", "\nVantoro.picturelist = [];",
                             "\nVantoro.recordinglist = [];\nVantoroInit = {};}; VantoroExists();"})
        EXPECT_NE(script.find(part), std::string::npos) << part << " missing from\n" << script;
}

TEST(PageInitScript, TabletTrackInfoAndNotificationsRunInThePage) {
    PageInitScript::State state;
    state.isTablet = true;
    state.mediaCache = {"a", "b"};
    state.trackInfo = "Vantoro.playingtrack = {title:'t'};";
    state.notifications = "Vantoro.notifications = [1];";
    const std::string script = PageInitScript::build(state);
    EXPECT_NE(script.find("Vantoro.mediacache = ['a', 'b'];"), std::string::npos);

    ScriptHarness page;
    ASSERT_FALSE(page.evaluate("var Vantoro = {};").threw);
    ASSERT_FALSE(page.evaluate(script).threw);
    const json vantoro = page.global("Vantoro");
    EXPECT_EQ(vantoro["istablet"], true);
    EXPECT_FALSE(vantoro.contains("isphone"));
    EXPECT_EQ(vantoro["playingtrack"], json({{"title", "t"}}));
    EXPECT_EQ(vantoro["notifications"], json({1}));
}

}  // namespace
