#include "core/bridge/InvokedCommand.h"
#include "platform/io/Files.h"
#include "testkit/BuildPaths.h"
#include "testkit/ScriptHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// The page library in the script harness, with just enough of a document to see the frames
// it makes: every frame's address is recorded in `sent` when the frame enters the page.
class PageLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(page.evaluate(R"JS(
            var sent = [];
            var framesInPage = 0;
            document.documentElement = {
                appendChild: function (frame) { sent.push(frame.src); frame.parentNode = this; framesInPage++; },
                removeChild: function (frame) { frame.parentNode = null; framesInPage--; }
            };
            document.createElement = function (tag) { return { tagName: tag, style: {} }; };
        )JS").threw);
        const auto library = platform::Files::readFile(testkit::paths::builtBundle() / "vantoro_iphone.js");
        ASSERT_TRUE(library);
        const auto loaded = page.evaluate(*library);
        ASSERT_FALSE(loaded.threw) << loaded.text;
    }

    std::vector<std::string> sent() { return page.global("sent").get<std::vector<std::string>>(); }

    testkit::ScriptHarness page;
};

TEST_F(PageLibraryTest, CallsBecomeBridgeAddresses) {
    struct Case {
        const char* call;
        const char* url;
    };
    const Case cases[] = {
        {"Vantoro.exec('VantoroDebug', 'log', ['hello world', 'WARN'], {a: 'x y'})",
         "vantoro://VantoroDebug.log/hello%20world/WARN?%7B%22a%22%3A%22x%20y%22%7D"},
        {"Vantoro.exec('A', 'b')", "vantoro://A.b?%7B%7D"},
        {"Vantoro.exec('com.phonegap.camera', 'getPicture', [7, '', null], {})",
         "vantoro://com.phonegap.camera.getPicture/7//?%7B%7D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_FALSE(page.evaluate(std::string("sent = []; Vantoro.queue.ready = true;") + c.call).threw);
        ASSERT_EQ(sent(), std::vector<std::string>{c.url});
    }
}

// What the page sends is what the container reads, whatever the texts hold.
TEST_F(PageLibraryTest, ArgumentsAndOptionsSurviveTheRoundTrip) {
    const std::vector<std::string> arguments = {"a/b?c#d&e", "caf\xC3\xA9 \xF0\x9F\x98\x80", "it's \"quoted\"", "%41", ""};
    const json options = {{"text", "x/y?z"}, {"n", 1.5}, {"list", {1, "two"}}};
    page.evaluate("Vantoro.exec('Some.Command', 'run', " + json(arguments).dump() + ", " + options.dump() + ")");
    ASSERT_EQ(sent().size(), 1u);

    const InvokedCommand invoked = InvokedCommand::newFromUrl(sent()[0]);
    EXPECT_EQ(invoked.className, "Some.Command");
    EXPECT_EQ(invoked.methodName, "run");
    EXPECT_EQ(invoked.arguments.values(), arguments);
    EXPECT_EQ(invoked.options.values(), options);
}

TEST_F(PageLibraryTest, NextCallLeavesOnlyOnceTheQueueIsReady) {
    page.evaluate("Vantoro.exec('A', 'one'); Vantoro.exec('A', 'two'); Vantoro.exec('A', 'three');");
    EXPECT_EQ(sent(), std::vector<std::string>{"vantoro://A.one?%7B%7D"});
    EXPECT_EQ(page.global("Vantoro")["queue"]["ready"], false);
    page.advance(1000);
    EXPECT_EQ(sent().size(), 1u) << "nothing leaves while the container has not taken the call";

    page.evaluate("Vantoro.queue.ready = true;");
    EXPECT_EQ(sent().size(), 1u) << "the next call leaves from a task of its own";
    page.advance(0);
    EXPECT_EQ(sent(), (std::vector<std::string>{"vantoro://A.one?%7B%7D", "vantoro://A.two?%7B%7D"}));
    page.evaluate("Vantoro.queue.ready = true;");
    page.advance(0);
    page.evaluate("Vantoro.queue.ready = true;");
    page.advance(0);
    EXPECT_EQ(sent().size(), 3u);
    EXPECT_EQ(page.global("Vantoro")["queue"]["ready"], true) << "an empty queue stays ready";
    EXPECT_EQ(page.global("framesInPage"), 0) << "every frame leaves the page at once";
}

// With the container's message handler the same addresses are posted, under the same
// queue, and no frame is made.
TEST_F(PageLibraryTest, WithTheBridgeHandlerCallsArePostedInsteadOfFramed) {
    ASSERT_FALSE(page.evaluate(R"JS(
        var posted = [];
        window.webkit = { messageHandlers: { vantoro: { postMessage: function (text) { posted.push(text); } } } };
        Vantoro.exec('VantoroDebug', 'log', ['hello world', 'WARN'], {a: 'x y'});
        Vantoro.exec('A', 'b');
    )JS").threw);
    const std::vector<std::string> expected = {"vantoro://VantoroDebug.log/hello%20world/WARN?%7B%22a%22%3A%22x%20y%22%7D",
                                               "vantoro://A.b?%7B%7D"};
    EXPECT_EQ(page.global("posted"), json({expected[0]}));
    page.evaluate("Vantoro.queue.ready = true;");
    page.advance(0);
    EXPECT_EQ(page.global("posted"), json(expected));
    EXPECT_TRUE(sent().empty());
}

}  // namespace
