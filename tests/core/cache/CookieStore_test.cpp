#include "testkit/PageScriptPage.h"

#include "core/cache/CookieStore.h"
#include "core/cache/StorageQuota.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "testkit/ScriptHarness.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

using json = nlohmann::json;
using platform::RunLoop;

namespace {

constexpr double kDay = 86400;

class CookieStoreTest : public ::testing::Test {
protected:
    platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    json stored() { return defaults().dictionaryForKey("app.cookies").value_or(json()); }

    testkit::TempDocuments documents;
};

TEST_F(CookieStoreTest, ScriptTextEscapesQuotesAndEndsEachEntryWithCommaBlank) {
    CookieStore cookies("app", defaults());
    EXPECT_EQ(cookies.allCookies(), "{}");
    cookies.set("a", "it's", std::nullopt);
    cookies.set("b", "plain", std::nullopt);
    EXPECT_EQ(cookies.allCookies(), "{'a':{value:'it\\'s'}, 'b':{value:'plain'}, }");
}

TEST_F(CookieStoreTest, HostileNamesAndValuesReadBackInThePage) {
    CookieStore cookies("app", defaults());
    cookies.set(kHostile, kHostile, std::nullopt);
    cookies.set("x'y", "\\", std::nullopt);
    testkit::ScriptHarness page;
    const auto result = page.evaluate("var c = " + cookies.allCookies() + ";");
    ASSERT_FALSE(result.threw) << result.text;
    EXPECT_EQ(page.global("c"), json({{kHostile, {{"value", kHostile}}}, {"x'y", {{"value", "\\"}}}}));
}

TEST_F(CookieStoreTest, ChangesPersistAndNeverOverwriteStoredCookies) {
    CookieStore first("app", defaults());
    first.set("a", "1", std::nullopt);
    first.set("", "ignored", std::nullopt);

    CookieStore second("app", defaults());  // has not loaded yet
    second.set("b", "2", std::nullopt);
    EXPECT_EQ(stored(), json({{"a", {{"value", "1"}}}, {"b", {{"value", "2"}}}}));

    second.remove("a");
    EXPECT_EQ(stored(), json({{"b", {{"value", "2"}}}}));
    CookieStore third("app", defaults());
    third.clear();
    EXPECT_EQ(stored(), json::object());
    EXPECT_EQ(CookieStore("other", defaults()).allCookies(), "{}");
}

TEST_F(CookieStoreTest, ExpiryIsAppliedAtTheNextLoadOnTheRunLoopClock) {
    RunLoop::useVirtualClock(true);
    CookieStore cookies("app", defaults());
    cookies.set("day", "d", 1.0);
    cookies.set("now", "n", 0.0);
    cookies.set("never", "v", -1.0);
    ASSERT_TRUE(stored()["day"].contains("expires"));
    EXPECT_FALSE(stored()["never"].contains("expires"));

    RunLoop::advance(1);
    // Loaded already: nothing expires until the next load.
    EXPECT_NE(cookies.allCookies().find("'now'"), std::string::npos);
    cookies.resetCookieCache();
    EXPECT_EQ(cookies.allCookies(), "{'day':{value:'d'}, 'never':{value:'v'}, }");
    EXPECT_FALSE(stored().contains("now"));

    RunLoop::advance(kDay);
    cookies.resetCookieCache();
    EXPECT_EQ(cookies.allCookies(), "{'never':{value:'v'}, }");
    EXPECT_EQ(stored(), json({{"never", {{"value", "v"}}}}));
}

}  // namespace

// The pages' cookies and the canvas's items of one application share one bound: a cookie that
// would pass it stores nothing (the command has no answer to give), and later small ones still
// go in; one that does not grow what the application holds is always taken.
TEST_F(CookieStoreTest, ACookiePastTheStorageBoundStoresNothingAndSmallOnesStillGoIn) {
    const std::size_t bound = StorageQuota::kBytesPerApplication;
    defaults().setString("js.app.level", std::string(bound / 2, 'i'));
    CookieStore cookies("app", defaults());
    cookies.set("big", std::string(bound / 2, 'b'), std::nullopt);
    EXPECT_FALSE(stored().contains("big"));
    EXPECT_EQ(cookies.allCookies(), "{}");

    cookies.set("small", "1", std::nullopt);
    EXPECT_EQ(stored()["small"]["value"], "1");

    // Over the bound (as stores made before it can be), a cookie may still shrink.
    defaults().setString("js.app.level", std::string(bound, 'i'));
    cookies.set("small", "22", std::nullopt);
    EXPECT_EQ(stored()["small"]["value"], "1");
    cookies.set("small", "", std::nullopt);
    EXPECT_EQ(stored()["small"]["value"], "");

    // Another application's store is its own.
    CookieStore other("other", defaults());
    other.set("big", std::string(bound / 2, 'b'), std::nullopt);
    EXPECT_TRUE(defaults().dictionaryForKey("other.cookies").value_or(json())["big"].is_object());
}

// The bound counts what the file holds for a cookie: 5,000,000 U+0001 are within it by their
// UTF-8 bytes but take six bytes each in the file ("\u0001"), and are refused; a sixth of the
// bound of them fits.
TEST_F(CookieStoreTest, TheStorageBoundCountsWhatTheFileHoldsForACookie) {
    CookieStore cookies("app", defaults());
    cookies.set("ones", std::string(5000000, '\x01'), std::nullopt);
    EXPECT_FALSE(stored().contains("ones"));
    cookies.set("ones", std::string(StorageQuota::kBytesPerApplication / 6 - 100, '\x01'), std::nullopt);
    EXPECT_TRUE(stored().contains("ones"));
    EXPECT_LE(defaults().fileBytes("app.cookies"), StorageQuota::kBytesPerApplication);
}
