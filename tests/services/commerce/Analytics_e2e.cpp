// A page in the running container logs a page event: WebKitGTK under Xvfb, the statistics
// queue, the echo and the start-up queues on a loopback server.
#include "core/config/AppDefaultsKey.h"
#include "platform/device/DeviceFacts.h"
#include "platform/io/Archive.h"
#include "platform/io/UserDefaults.h"
#include "services/ContainerPage.h"

#include <string>
#include <vector>

namespace {

// Returned by the echo service. It must appear as the client address in the logged line.
constexpr const char* kEcho = "203.0.113.7";
// Reply the analytics path and both queues accept.
const std::string kAccepted = "<SendMessageResponse><MessageId>1</MessageId></SendMessageResponse>";

// Polls every 100 ms until Vantoro.isnative is true, then logs the event. It then reports 'logged'
// with '{}', which waitForReport parses into an object. The arguments are path (with a space),
// query, status, method, size and page.
constexpr const char* kPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function waitForContainer() {
    if (Vantoro.isnative !== true) { setTimeout(waitForContainer, 100); return; }
    Vantoro.exec('VantoroAnalytics', 'logPageEvent',
                 ['/games/start page', 'a=1&b=%20', '200', 'GET', '512', 'index.html']);
    Vantoro.exec('AnalyticsProbe', 'report', ['logged', '{}']);
}
window.addEventListener('load', waitForContainer);
</script></head><body>stats</body></html>)HTML";

class AnalyticsE2E : public ContainerPage {
protected:
    // The probe name matches the page's Vantoro.exec('AnalyticsProbe', ...).
    AnalyticsE2E() : ContainerPage("AnalyticsProbe", kPage) {}

    void SetUp() override {
        ContainerPage::SetUp();
        services.reply("/svc/external/echoip.aspx", testkit::CannedReply(200, kEcho));
        for (const char* queue : {"/analytics", "/queue/vantoro_user_queue", "/queue/vantoro_xpromo_appstart"}) {
            services.reply(queue, testkit::CannedReply(200, kAccepted));
        }
        // Set before launch() writes the bundle, so the written bundle carries analytics.
        bundle.withAnalytics = true;
    }

    // The decoded messages of that queue path, in the order received.
    std::vector<std::string> messages(const std::string& path) const {
        std::vector<std::string> bodies;
        for (const auto& request : services.requests()) {
            if (request.path == path) bodies.push_back(request.param("MessageBody"));
        }
        return bodies;
    }

    // Finds the page's line by its path with the space written as '+', e.g. '/games/start page'
    // becomes ' /games/start+page '. It returns an empty string until that line is sent.
    std::string pageEventMessage() const {
        for (const auto& message : messages("/analytics")) {
            if (message.find(" /games/start+page ") != std::string::npos) return message;
        }
        return {};
    }
};

TEST_F(AnalyticsE2E, APageEventReachesTheQueueWithTheEchoedAddressAndTheDeviceId) {
    launch();
    ASSERT_TRUE(waitForReport("logged").is_object()) << "the page never logged";
    ASSERT_TRUE(tolbin::test::pumpUntil([&] { return !pageEventMessage().empty(); }))
        << "the page's event never reached the queue";
    // Waits for worker threads, so the queue file read below is no longer being changed.
    ASSERT_TRUE(platform::Threads::joinAll(120));

    // The device id the container stored in user defaults under the app's key. It must be in the
    // logged line and in the start message.
    const auto deviceID =
        platform::UserDefaults::standard().stringForKey(AppDefaultsKey::deviceid(bundle.kApp)).value_or("");
    ASSERT_FALSE(deviceID.empty());
    const std::string message = pageEventMessage();
    // The first 19 characters are copied from the message itself, so whatever they hold is not
    // compared. The rest is: echo, id, method, path, query, status, size, a user agent carrying
    // the device's model and system version, and a referrer of app-release-page.
    const std::string expected =
        message.substr(0, 19) + " " + kEcho + " " + deviceID + " GET /games/start+page a=1&b=%20 200 512 Mozilla/5.0+(" +
        platform::device::DeviceFacts::model() + ";+U;+CPU+iOS+" + platform::device::DeviceFacts::systemVersion() +
        "+like+Mac+OS+X;+en-us)+AppleWebKit/531.21.10+(KHTML,+like+Gecko)+Version/4.0.4+Mobile/7B405+Safari/531.21.10"
        " http://" + bundle.kApp + "-" + bundle.kRel + "-index.html";
    EXPECT_EQ(message, expected);

    // The container's own start event went the same way.
    bool started = false;
    // The container's own start event is sent to the same analytics path.
    for (const auto& line : messages("/analytics")) started = started || line.find(" /device/start.event ") != std::string::npos;
    EXPECT_TRUE(started);

    // The start message carries the same id.
    const auto appStart = messages("/queue/vantoro_user_queue");
    ASSERT_EQ(appStart.size(), 1u);
    // Exactly one APP_START whose fields begin with the app, the release and the same device id.
    EXPECT_TRUE(appStart[0].starts_with("APP_START~" + std::string(bundle.kApp) + "~" + bundle.kRel + "~" + deviceID + "~"))
        << appStart[0];

    const auto queue = platform::Archive::readFile(documents.documents() / bundle.kApp / bundle.kRel / "analytics.dat");
    ASSERT_TRUE(queue);
    // An empty events archive means the sent events no longer wait on disk.
    EXPECT_TRUE(queue->decodeArchives("events").empty());
}

}  // namespace
