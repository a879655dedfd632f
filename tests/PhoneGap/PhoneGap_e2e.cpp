// An application written against the PhoneGap interface, with the container's phonegap.js, in
// the running container: WebKitGTK under Xvfb, the page reporting to a probe command.
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/device/DeviceFacts.h"
#include "platform/io/Files.h"
#include "platform/runtime/Settings.h"
#include "platform/runtime/Threads.h"
#include "shell/AppDelegate.h"
#include "shell/ShippedBundle.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using nlohmann::json;
using tolbin::test::pumpUntil;

namespace {

// What the page reported, in order; main thread only.
std::vector<std::pair<std::string, json>> reports;

class PhoneGapProbe : public VantoroCommand {
public:
    void report(const Arguments& arguments, const Options&) {
        reports.emplace_back(arguments.at(0), json::parse(arguments.at(1), nullptr, false));
    }
};

constexpr const char* kPage = R"HTML(<!DOCTYPE html><html><head>
<script src="_vantoro/vantoro.js"></script><script src="_vantoro/phonegap.js"></script><script>
function report(kind, value) { Vantoro.exec('PhoneGapProbe', 'report', [kind, JSON.stringify(value)]); }
function network(e) { report('network', e.type + ' ' + navigator.network.connection.type); }
document.addEventListener('online', network, false);
document.addEventListener('offline', network, false);
document.addEventListener('deviceready', function () {
    report('ready', { platform: device.platform, version: device.version, uuid: device.uuid, name: device.name,
                      phonegap: device.phonegap, type: navigator.network.connection.type });
    PhoneGap.exec(function () { report('camera', 'answered'); }, null, 'com.phonegap.camera', 'getPicture', [], {});
    debugConsole.log('still here');
    report('after', true);
}, false);
</script></head><body>PhoneGap</body></html>)HTML";

class PhoneGapE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
        reports.clear();
        setNetwork("wifi");
        bundle.moreInfo = {{"PhoneGapVersion", "1.4.1"},
                           {"modules", {"PhoneGapModule"}},
                           {"javascripts", {"phonegap"}}};
        bundle.page = [](const std::string&) { return kPage; };
        bundle.write(1, "phonegap");
        setLocalServerPort(0);
        delegate = std::make_unique<AppDelegate>();
        CommandRegistry::registerClass<PhoneGapProbe>("PhoneGapProbe", {{"report", &PhoneGapProbe::report}});
        ASSERT_TRUE(delegate->applicationDidFinishLaunchingWithOptions({}));
    }

    void TearDown() override {
        if (delegate) {
            EXPECT_TRUE(platform::Threads::joinAll(120));
            delegate.reset();
        }
        setLocalServerPort(58888);
        platform::Settings::shared().replace(json::object());
    }

    void setNetwork(const std::string& network) {
        ASSERT_TRUE(platform::Files::writeAtomic(settingsFile, json{{"device.network", network}}.dump()));
        platform::Settings::shared().load(settingsFile);
    }

    // The first report of that kind from the index on.
    json waitFor(const std::string& kind, std::size_t& from) {
        std::size_t found = reports.size();
        const bool seen = pumpUntil([&] {
            for (found = from; found < reports.size() && reports[found].first != kind; ++found) {
            }
            return found < reports.size();
        });
        if (!seen) return nullptr;
        from = found + 1;
        return reports[found].second;
    }

    testkit::LogCapture log;
    testkit::TempDocuments documents;
    testkit::LoopbackServer services;
    tolbin::test::ShippedBundle bundle{documents.root() / "bundle", services};
    std::filesystem::path settingsFile = documents.root() / "settings.json";
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(PhoneGapE2E, DeviceReadyNetworkEventsAndAnUnknownServiceInTheRealContainer) {
    std::size_t next = 0;
    namespace facts = platform::device::DeviceFacts;
    EXPECT_EQ(waitFor("ready", next), json({{"platform", facts::model()},
                                            {"version", facts::systemVersion()},
                                            {"uuid", deviceIdentifier()},
                                            {"name", facts::userGivenName()},
                                            {"phonegap", "1.4.1"},
                                            {"type", "wifi"}}));
    std::size_t afterReady = next;
    EXPECT_EQ(waitFor("after", afterReady), true) << "the page stopped after calling a service with no plugin";
    EXPECT_TRUE(log.contains("BRIDGE ERROR *** Class 'com.phonegap.camera' not defined."));

    setNetwork("none");
    std::size_t fromHere = reports.size();
    // The first event, one second after the web view was made, may come before the page.
    json event;
    do {
        event = waitFor("network", fromHere);
    } while (event == "online wifi");
    EXPECT_EQ(event, "offline none");
    setNetwork("wifi");
    EXPECT_EQ(waitFor("network", fromHere), "online wifi");
    for (const auto& [kind, value] : reports) EXPECT_NE(kind, "camera") << "a service without a plugin answered";
}

}  // namespace
