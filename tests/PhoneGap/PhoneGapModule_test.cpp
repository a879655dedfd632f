/*
 * Checks how the PhoneGap module sets up a page shown in a headless web view, using the
 * PhoneGapTest fixture and PhoneGapPage. Each test builds one or more pages, runs the module's
 * initialize on a page's view, and then reads back two things: the scripts the view evaluated and
 * the values left in the page's JavaScript. The DeviceInfo script carries the device facts and the
 * optional version and connection entries, and it fires deviceready. Plugins are separate for each
 * web view. Bridge calls reach a plugin only through its service name, and an unknown service is
 * logged without stopping the page.
 */
#include "PhoneGap/PGConnection.h"
#include "PhoneGap/PGDevice.h"
#include "PhoneGap/PhoneGapModule.h"
#include "PhoneGap/PluginResult.h"
#include "PhoneGapPage.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/device/DeviceFacts.h"
#include "testkit/LogCapture.h"

#include <algorithm>

using nlohmann::json;

namespace {

// The five services every set-up web view is expected to hold, each as its own plugin instance.
constexpr const char* kServices[] = {"com.phonegap.camera", "com.phonegap.connection", "com.phonegap.debugconsole", "com.phonegap.device",
                                     "com.phonegap.filetransfer"};

class PhoneGapModuleTest : public PhoneGapTest {
protected:
    // Registers the library as the page's own call would, through the module of its web view.
    static void initialize(PhoneGapPage& page) {
        // The module is looked up in the view rather than constructed, so the test uses the
        // plugins that view already made.
        const auto module = page.view->getModuleInstance(PhoneGapModule::kClassName);
        ASSERT_NE(module, nullptr);
        module->initialize(page.view);
        // Initialization may queue its script work on the run loop, so the loop is run before the
        // tests look at evaluated scripts.
        run();
    }

    // Returns the object literal of the first evaluated script that starts with "DeviceInfo = ",
    // parsed as JSON. It returns null when there is no such script and a discarded value when the
    // text does not parse.
    static json deviceInfoScript(PhoneGapPage& page) {
        const auto& scripts = page.view->headless()->evaluatedScripts();
        const auto found = std::find_if(scripts.begin(), scripts.end(),
                                        [](const std::string& script) { return script.starts_with("DeviceInfo = "); });
        if (found == scripts.end()) return nullptr;
        EXPECT_TRUE(found->ends_with("};PhoneGapLoaded();")) << *found;
        // The prefix "DeviceInfo = " is 13 characters and the suffix ";PhoneGapLoaded();" is 18.
        // For "DeviceInfo = {...};PhoneGapLoaded();", this keeps exactly "{...}".
        const auto text = found->substr(13, found->size() - 13 - std::string(";PhoneGapLoaded();").size());
        return json::parse(text, nullptr, false);
    }
};

TEST_F(PhoneGapModuleTest, DeviceInfoCarriesTheFactsAndTheConnectionAndFiresDeviceReady) {
    PhoneGapPage page;
    // The listener is added before initialize, so readyAt shows what the page held at the moment
    // deviceready fired, including the connection type.
    ASSERT_FALSE(page.script.evaluate("var readyAt = null; document.addEventListener('deviceready', function () {"
                                      " readyAt = [device.name, navigator.network.connection.type]; });")
                     .threw);
    initialize(page);
    namespace facts = platform::device::DeviceFacts;
    const json expected = {{"platform", facts::model()},        {"version", facts::systemVersion()},
                           {"uuid", deviceIdentifier()},        {"name", facts::userGivenName()},
                           {"gap", "1.4.1"},                    {"connection", {{"type", "wifi"}}}};
    EXPECT_EQ(deviceInfoScript(page), expected);
    // The page's device object names the version "phonegap", while the script's entry is "gap".
    EXPECT_EQ(page.value("device"), json({{"platform", facts::model()},
                                          {"version", facts::systemVersion()},
                                          {"uuid", deviceIdentifier()},
                                          {"name", facts::userGivenName()},
                                          {"phonegap", "1.4.1"}}));
    EXPECT_EQ(page.value("readyAt"), json({facts::userGivenName(), "wifi"}));

    // A listener that comes late still hears of it, once.
    ASSERT_FALSE(page.script.evaluate("var late = 0; document.addEventListener('deviceready', function () { late++; });")
                     .threw);
    // The late listener is expected to run once the page's script clock advances, not during
    // addEventListener itself.
    page.script.advance(1);
    EXPECT_EQ(page.value("late"), 1);
}

TEST_F(PhoneGapModuleTest, WithoutAVersionTheGapEntryIsLeftOut) {
    // An empty object leaves only the "modules" entry that writeBundle adds, so the bundle has no
    // PhoneGapVersion.
    writeBundle(json::object());
    PhoneGapPage page;
    initialize(page);
    const auto info = deviceInfoScript(page);
    EXPECT_FALSE(info.contains("gap")) << info;
    EXPECT_TRUE(info.contains("uuid"));
    // value() wraps the expression in JSON.stringify, so a comparison comes back as a JSON
    // boolean.
    EXPECT_EQ(page.value("device.phonegap === undefined"), true);
    EXPECT_EQ(page.value("device.uuid"), deviceIdentifier());
}

TEST_F(PhoneGapModuleTest, WithoutAConnectionPluginTheConnectionEntryIsLeftOut) {
    // A web view the module never set up: it has no plugins at all.
    const auto folder = documents.root() / "plain";
    // This Info.json has no "modules" entry, so the view made here gets no PhoneGap plugins, and
    // the module is then built by hand.
    ASSERT_TRUE(platform::Files::writeAtomic(folder / "Info.json", R"({"PhoneGapVersion": "1.4.1"})"));
    platform::Bundle::setMainResources(folder);
    PhoneGapPage page;
    ASSERT_EQ(page.view->findCommand(PGConnection::kServiceName), nullptr);
    PhoneGapModule().initialize(page.view);
    run();
    const auto info = deviceInfoScript(page);
    EXPECT_FALSE(info.contains("connection")) << info;
    EXPECT_EQ(info["gap"], "1.4.1");
    // With no connection entry in DeviceInfo, the page falls back to the type "none".
    EXPECT_EQ(page.value("navigator.network.connection.type"), "none");
    EXPECT_EQ(page.value("device.uuid"), deviceIdentifier());
}

TEST_F(PhoneGapModuleTest, EachWebViewHasItsOwnPluginsAndItsOwnAnswers) {
    PhoneGapPage first;
    PhoneGapPage second;
    for (const char* service : kServices) {
        const auto mine = first.view->findCommand(service);
        ASSERT_NE(mine, nullptr) << service;
        // The pointers differ, so the two views do not share one plugin object.
        EXPECT_NE(mine, second.view->findCommand(service)) << service;
    }
    EXPECT_EQ(first.view->findCommand("com.phonegap.teleporter"), nullptr);

    // Both pages call; the answer goes through the first page's plugin to the first page only.
    const char* call = "var got = null; var id = PhoneGap.exec(function (m) { got = m; }, null, 'com.phonegap.device', 'x');";
    ASSERT_FALSE(first.script.evaluate(call).threw);
    ASSERT_FALSE(second.script.evaluate(call).threw);
    const auto plugin = std::dynamic_pointer_cast<PGPlugin>(first.view->findCommand(PGDevice::kServiceName));
    plugin->writeJavascript(PluginResult::resultWithStatusMessageAsInt(PluginResultStatus::Ok, 7)
                                .toSuccessCallbackString(first.value("id").get<std::string>()));
    run();
    EXPECT_EQ(first.value("got"), 7);
    EXPECT_EQ(second.value("got"), nullptr);

    // A network change reaches each page once.
    network({true, false, true});
    run();
    for (auto* page : {&first, &second}) {
        const auto& scripts = page->view->headless()->evaluatedScripts();
        // Exactly one copy per page shows the change is sent once to each view and not to every
        // view for each plugin.
        EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "if (window.PhoneGap) {navigator.network.connection.type = '2g';}"), 1);
        EXPECT_EQ(page->value("navigator.network.connection.type"), "2g");
    }
}

// Calls of the page library reach the plugins through the bridge under their service names
// only; a service without a plugin is logged and the page carries on.
TEST_F(PhoneGapModuleTest, BridgeCallsReachPluginsByServiceName) {
    testkit::LogCapture log;
    PhoneGapPage page;
    // The library registers itself once while it loads, before any test answers it.
    EXPECT_EQ(page.registration, std::vector<std::string>{"vantoro://VantoroDevice.registerLibrary/PhoneGapModule?%7B%7D"});

    ASSERT_FALSE(page.script.evaluate("debugConsole.log('hello', 'WARN');").threw);
    const auto sent = page.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "vantoro://com.phonegap.debugconsole.log/Debugconsole0/hello?%7B%22logLevel%22%3A%22WARN%22%7D");
    const auto before = page.view->headless()->evaluatedScripts().size();
    // Hands the recorded address to the container as the web engine's message handler would.
    page.view->headless()->simulateScriptMessage(VantoroWebView::kBridgeMessageHandler, sent[0]);
    run();
    EXPECT_FALSE(log.contains("BRIDGE ERROR")) << "the debug console's log action was not found";
    const auto& scripts = page.view->headless()->evaluatedScripts();
    // Only the scripts evaluated after the message are compared; the container's only answer is to
    // mark the page's queue ready again.
    EXPECT_EQ(std::vector<std::string>(scripts.begin() + static_cast<std::ptrdiff_t>(before), scripts.end()),
              std::vector<std::string>{"Vantoro.queue.ready = true;"})
        << "it answered";
    // Runs the page's pending work, so the queue that was marked ready can send again.
    page.script.advance(0);

    // An unknown service name and a class name that is no service name (the debug console is known
    // only as com.phonegap.debugconsole) must both fail in the container alone.
    ASSERT_FALSE(page.script.evaluate("PhoneGap.exec(null, null, 'com.phonegap.teleporter', 'beam', [], {});"
                                      "Vantoro.exec('PGDebugConsole', 'log', ['x']);")
                     .threw);
    // Keeps delivering until the page sends nothing more, so both failing calls reach the bridge.
    page.deliverSent();
    EXPECT_TRUE(log.contains("BRIDGE ERROR *** Class 'com.phonegap.teleporter' not defined."));
    EXPECT_TRUE(log.contains("BRIDGE ERROR *** Class 'PGDebugConsole' not defined."));
    ASSERT_FALSE(page.script.evaluate("var got; var id = PhoneGap.exec(function (m) { got = m; }, null, 'com.phonegap.device', 'x');").threw);
    const auto plugin = std::dynamic_pointer_cast<PGPlugin>(page.view->findCommand(PGDevice::kServiceName));
    // A result that carries only the Ok status is expected to reach the success callback as "OK".
    plugin->writeJavascript(PluginResult::resultWithStatus(PluginResultStatus::Ok)
                                .toSuccessCallbackString(page.value("id").get<std::string>()));
    run();
    EXPECT_EQ(page.value("got"), "OK") << "the page stopped working";
}

}  // namespace
