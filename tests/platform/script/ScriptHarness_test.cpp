/*
 * Checks the ScriptHarness test page. evaluate runs script text and reports its result or
 * exception as text, and events() keeps each dispatched event with a copy of its fields. logs()
 * collects console output and errors thrown by listeners, advance moves a fake clock that fires
 * timers, and global converts a script variable to JSON.
 */
#include "testkit/ScriptHarness.h"

#include <gtest/gtest.h>

using testkit::ScriptHarness;

namespace {

TEST(ScriptHarness, EvaluateGivesValueOrException) {
    ScriptHarness page;
    const auto sum = page.evaluate("1 + 2");
    EXPECT_FALSE(sum.threw);
    EXPECT_EQ(sum.text, "3");
    const auto failure = page.evaluate("undefinedFunction()");
    EXPECT_TRUE(failure.threw);
    EXPECT_NE(failure.text.find("undefinedFunction"), std::string::npos) << failure.text;
}

TEST(ScriptHarness, ListenersSeeEventsAndRecordKeepsDispatchTimeFields) {
    ScriptHarness page;
    // The first listener changes e.value after reading it, yet the record still says "first". The
    // second listener's exception reaches the logs instead of making evaluate throw.
    ASSERT_FALSE(page.evaluate(R"JS(
        var seen = [];
        document.addEventListener('vantoro.a', function (e) { seen.push(e.value); e.value = 'changed'; });
        window.document.addEventListener('vantoro.a', function () { throw new Error('boom'); });
        var ev = document.createEvent('Events');
        ev.initEvent('vantoro.a', true, true);
        ev.value = 'first';
        ev.nested = {list: [1, 'two', true, null], flag: false};
        document.dispatchEvent(ev);
    )JS").threw);
    ASSERT_EQ(page.events().size(), 1u);
    EXPECT_EQ(page.events()[0].name, "vantoro.a");
    EXPECT_EQ(page.events()[0].fields,
              nlohmann::json::parse(R"({"value":"first","nested":{"list":[1,"two",true,null],"flag":false}})"));
    EXPECT_EQ(page.global("seen"), nlohmann::json::parse(R"(["first"])"));
    ASSERT_EQ(page.logs().size(), 1u);
    EXPECT_NE(page.logs()[0].find("boom"), std::string::npos);
}

TEST(ScriptHarness, TimersRunOnlyWhenTheClockReachesThem) {
    ScriptHarness page;
    ASSERT_FALSE(page.evaluate(R"JS(
        var order = [];
        setTimeout(function () { order.push('b'); }, 20);
        setTimeout(function () { order.push('a'); setTimeout(function () { order.push('c'); }, 5); }, 10);
        setTimeout(function (x) { order.push(x); }, 20, 'b2');
        var cancelled = setTimeout(function () { order.push('never'); }, 1);
        clearTimeout(cancelled);
        console.log('scheduled', 3);
    )JS").threw);
    page.advance(9);
    EXPECT_EQ(page.global("order"), nlohmann::json::array());
    page.advance(6);  // t = 15: 'a' at 10 and the 'c' it scheduled for 15
    EXPECT_EQ(page.global("order"), nlohmann::json::parse(R"(["a","c"])"));
    // Now at 115: "b" and "b2", both due at 20, run in the order they were set, and b2's extra
    // argument is passed to its function. The cancelled timer never runs, and console.log joins
    // its arguments with a space.
    page.advance(100);
    EXPECT_EQ(page.global("order"), nlohmann::json::parse(R"(["a","c","b","b2"])"));
    EXPECT_EQ(page.logs(), std::vector<std::string>{"scheduled 3"});
}

TEST(ScriptHarness, GlobalsConvertToJson) {
    ScriptHarness page;
    // The function member is left out and the null member stays; a missing global reads as null,
    // and the self-reference is cut off.
    page.evaluate("var o = {s: 'x', n: 1.5, i: -3, f: function () {}, self: null}; var cyclic = {}; cyclic.me = cyclic;");
    EXPECT_EQ(page.global("o"), nlohmann::json::parse(R"({"s":"x","n":1.5,"i":-3,"self":null})"));
    EXPECT_TRUE(page.global("missing").is_null());
    EXPECT_TRUE(page.global("cyclic").is_object());  // cut off, not endless
}

}  // namespace
