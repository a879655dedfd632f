#include "core/bridge/InvokedCommand.h"
#include "core/bridge/PercentText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
using nlohmann::json;

struct ParseCase {
    const char* url;
    const char* command;
    std::optional<std::string> className;
    std::optional<std::string> methodName;
    Strings arguments;
    std::optional<json> options;
};

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(InvokedCommand, NewFromUrlFollowsTheAddressArithmetic) {
    const ParseCase cases[] = {
        {"vantoro://VantoroDebug.log/hello%20world", "VantoroDebug.log", "VantoroDebug", "log", {"hello world"}, {}},
        // A trailing "/" without a query is dropped.
        {"vantoro://VantoroDebug.log/hello/WARN/", "VantoroDebug.log", "VantoroDebug", "log", {"hello", "WARN"}, {}},
        // With a query, a trailing "/" leaves an empty last argument.
        {"vantoro://A.b/a/b/?%7B%7D", "A.b", "A", "b", {"a", "b", ""}, json::object()},
        // "/" alone: one empty argument; with a query as well.
        {"vantoro://A.b/", "A.b", "A", "b", {""}, {}},
        {"vantoro://A.b/?%7B%7D", "A.b", "A", "b", {""}, json::object()},
        // Nothing after the host, or the query right after it: no arguments.
        {"vantoro://A.b", "A.b", "A", "b", {}, {}},
        {"vantoro://A.b?%7B%22k%22%3A1%7D", "A.b", "A", "b", {}, json{{"k", 1}}},
        // Several dots: the class keeps all but the last part.
        {"vantoro://com.phonegap.camera.getPicture/7", "com.phonegap.camera.getPicture", "com.phonegap.camera",
         "getPicture", {"7"}, {}},
        {"vantoro://a.b.c.d/x", "a.b.c.d", "a.b.c", "d", {"x"}, {}},
        // No dot: neither class nor method; empty parts are still parts.
        {"vantoro://nodot/x", "nodot", {}, {}, {"x"}, {}},
        {"vantoro://.m/x", ".m", "", "m", {"x"}, {}},
        {"vantoro://c./x", "c.", "c", "", {"x"}, {}},
        // Empty segments in the middle stay, escaped slashes do not split.
        {"vantoro://A.b/a//c", "A.b", "A", "b", {"a", "", "c"}, {}},
        {"vantoro://A.b/a%2Fb/%3F%23", "A.b", "A", "b", {"a/b", "?#"}, {}},
        // UTF-8 escapes decode; those that are no UTF-8 become U+FFFD, never a failure.
        {"vantoro://A.b/%C3%A9t%C3%A9", "A.b", "A", "b", {"\xC3\xA9t\xC3\xA9"}, {}},
        {"vantoro://A.b/%C3%28/%FF/%E2%82", "A.b", "A", "b", {kReplacement + "(", kReplacement, kReplacement}, {}},
        // An invalid escape stays as it was.
        {"vantoro://A.b/100%/%zz", "A.b", "A", "b", {"100%", "%zz"}, {}},
        // Options: only a JSON object counts.
        {"vantoro://A.b/x?%5B1%2C2%5D", "A.b", "A", "b", {"x"}, {}},
        {"vantoro://A.b/x?not%20json", "A.b", "A", "b", {"x"}, {}},
        {"vantoro://A.b/x?%22text%22", "A.b", "A", "b", {"x"}, {}},
        {"vantoro://A.b/x?%7B%22s%22%3A%22%FF%22%7D", "A.b", "A", "b", {"x"}, json{{"s", kReplacement}}},
        // An empty query counts as none, so the "?" stays in the path text.
        {"vantoro://A.b/x?", "A.b", "A", "b", {"x?"}, {}},
        {"vantoro://A.b/x/?", "A.b", "A", "b", {"x", "?"}, {}},
        // Case is kept everywhere.
        {"vantoro://MyCmd.DoIt/AbC", "MyCmd.DoIt", "MyCmd", "DoIt", {"AbC"}, {}},
        // Addresses without a host part give no command and no arguments.
        {"vantoro:A.b/x", "", {}, {}, {}, {}},
        {"vantoro:///x", "", {}, {}, {"x"}, {}},
        {"", "", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const InvokedCommand invoked = InvokedCommand::newFromUrl(c.url);
        EXPECT_EQ(invoked.command, c.command);
        EXPECT_EQ(invoked.className, c.className);
        EXPECT_EQ(invoked.methodName, c.methodName);
        EXPECT_EQ(invoked.arguments.values(), c.arguments);
        EXPECT_EQ(invoked.options.isNil(), !c.options.has_value());
        EXPECT_EQ(invoked.options.values(), c.options.value_or(json()));
        EXPECT_TRUE(invoked.options.webView.expired()) << "only the bridge adds the web view";
    }
}

TEST(InvokedCommand, ArgumentsPastTheEndReadAsEmptyText) {
    const InvokedCommand invoked = InvokedCommand::newFromUrl("vantoro://A.b/one");
    EXPECT_EQ(invoked.arguments.at(0), "one");
    EXPECT_EQ(invoked.arguments.at(1), "");
    EXPECT_EQ(invoked.arguments.at(1000), "");
}

TEST(PercentText, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},              // U+1F600
        {"\xC0\xAF", kReplacement + kReplacement},             // overlong "/"
        {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // a surrogate
        {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},  // above U+10FFFF
        {"\xE2\x82x", kReplacement + "x"},                     // cut short: one replacement
        {"\xF0\x9F\x98", kReplacement},                        // cut at the end
        {"\x80\xBF", kReplacement + kReplacement},             // stray continuations
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replaceInvalidUtf8(c.bytes), c.text) << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(percentDecodeUtf8("%41%c3%a9%FF"), "A\xC3\xA9" + kReplacement);
}

}  // namespace
