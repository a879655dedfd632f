// The notification command through the bridge of a headless web view whose page is the script
// harness, against a loopback server standing for the push service.
#include "services/ServiceCommands.h"
#include "services/notifications/VantoroNotification.h"

#include "core/bridge/AnalyticsIdentity.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/io/Bundle.h"
#include "platform/io/Crypto.h"
#include "platform/io/Keychain.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationBadge.h"
#include "platform/web/HeadlessWebEngine.h"
#include "testkit/BridgeAddress.h"
#include "testkit/BuildPaths.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"
#include "testkit/MainThreadTicks.h"
#include "testkit/PushService.h"
#include "testkit/RefusedAddress.h"
#include "testkit/ScriptHarness.h"
#include "testkit/TempDocuments.h"
#include "testkit/ReleaseGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <optional>
#include <string>
#include <vector>

using json = nlohmann::json;
using platform::RunLoop;
using testkit::PushService;

namespace {

// Runs the notification bridge command in a headless web view whose injected scripts are evaluated
// by a script harness, with a loopback server playing the push service. PushRig wires one view,
// its config, the harness and the server together: call() sends a bridge address as a navigation,
// and settle() waits for the command's worker requests and then runs what they queued on the main
// loop. Each test stores its state in the defaults and the keychain first and then start()s a rig,
// so a second start() acts as a restart that reads that state again. The main loop runs on a
// virtual clock unless a test switches to real time.
const std::string kToken(64, 'A');
// The message sent to the page when the service gave no usable answer, as with a 404, a body that
// is not XML, a refused port, an expired limit or a missing token. Some failed replies are mapped
// to it as well.
constexpr const char* kNoReply = "An unexpected error occurred";

// A headless web view of application "app" with push on, its page the script harness and its
// push service a loopback server that answers "ok" unless told otherwise.
struct PushRig {
    // The harness defines the bare global object before any script arrives, so scripts the view
    // injects can assign its notifications list.
    PushRig() {
        page.evaluate("var Vantoro = { queue: {} };");
        config = std::make_shared<AppConfig>();
        config->appName = "app";
        config->hasPush = true;
        config->pushServer = "http://127.0.0.1:" + std::to_string(server.port());
        view = VantoroWebView::create();
        view->setConfig(config);
        // Every script the view injects is evaluated in the harness at once. The text of each
        // exception is kept in thrown, in order, and that is how the tests read the command's
        // errors.
        view->headless()->setScriptSink([this](const std::string& script) {
            const auto result = page.evaluate(script);
            if (result.threw) thrown.push_back(result.text);
        });
    }

    void reply(const std::string& command, testkit::CannedReply canned) { service.reply(command, std::move(canned)); }
    void reply(const std::string& command, const std::string& xml) { service.reply(command, xml); }

    // Sends the call and drains all the work it started, so its effects are visible when this
    // returns.
    void call(const std::string& method, const std::vector<std::string>& arguments = {}) {
        callWithoutWaiting(method, arguments);
        settle();
    }
    void callWithoutWaiting(const std::string& method, const std::vector<std::string>& arguments = {}) {
        // The bridge address goes in as a navigation, and simulateNavigation is expected to answer
        // false for it.
        EXPECT_FALSE(view->headless()->simulateNavigation(testkit::bridgeAddress("VantoroNotification", method, arguments)));
    }
    // Waits for the push service requests the command made on its workers, then runs what they
    // handed the main thread (and timers due now, which may ask again).
    static void settle() {
        // Three rounds let work started by earlier work finish. For example, a registration's
        // reply can queue the message fetch, whose reply then injects the list.
        for (int round = 0; round < 3; ++round) {
            // A false result from joinAll fails the test, but the remaining rounds still run.
            EXPECT_TRUE(platform::Threads::joinAll(120));
            RunLoop::advance(0);
        }
    }

    std::shared_ptr<VantoroNotification> command() {
        // Returns null if the view's instance is not of the notification command's type. The tests
        // read the stored user, passcode and messages through it.
        return std::dynamic_pointer_cast<VantoroNotification>(view->getCommandInstance("VantoroNotification"));
    }

    std::vector<testkit::ReceivedRequest> requests(const std::string& command) const { return service.requests(command); }

    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& event : page.events()) names.push_back(event.name);
        return names;
    }
    // Searches newest first, so an event that fired more than once gives its latest fields;
    // returns null JSON when the event never fired.
    json lastEvent(const std::string& name) const {
        for (auto it = page.events().rbegin(); it != page.events().rend(); ++it)
            if (it->name == name) return it->fields;
        return nullptr;
    }
    // Reads the page's own list back through JSON.stringify, so the values are exactly what the
    // page's scripts would see.
    json notifications() { return json::parse(page.evaluate("JSON.stringify(Vantoro.notifications)").text); }

    // Declared before service, which mounts on it at /, so the server is built first.
    testkit::LoopbackServer server;
    testkit::PushService service{server, "/"};
    testkit::ScriptHarness page;
    std::shared_ptr<AppConfig> config;
    std::shared_ptr<VantoroWebView> view;
    std::vector<std::string> thrown;
};

// A stored push user, as an earlier start left it.
void storeUser(const std::string& user = "alice", const std::string& pass = "pw") {
    // The user goes to the defaults and the passcode to the keychain, which is where a starting
    // command looks for each.
    platform::UserDefaults::standard().setString(AppDefaultsKey::pushUser, user);
    platform::Keychain::store(platform::Keychain::kDefaultService, AppDefaultsKey::pushPass, pass);
}

class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerServiceCommands();
        // On the virtual clock, timers fire only when the run loop is advanced, so settle()
        // decides when delayed work runs.
        RunLoop::useVirtualClock(true);
    }
    void TearDown() override {
        // serviceLimitSeconds is static and one test lowers it to 0.5, so it is set back to 60 for
        // the tests that follow.
        VantoroNotification::serviceLimitSeconds = 60;
        // The rig is destroyed before documents.finishWork(), so its view and server are gone
        // before the temporary documents are finished.
        rig.reset();
        documents.finishWork();
    }
    PushRig& start() {
        // Replacing the rig destroys the old view and server, and the new command reads the stored
        // user afresh, as it would after a restart.
        rig = std::make_unique<PushRig>();
        return *rig;
    }

    testkit::TempDocuments documents;
    std::unique_ptr<PushRig> rig;
};

// --- Push users ---

struct UserCase {
    const char* operation;
    std::vector<std::string> arguments;
    const char* command;
    std::optional<std::string> reply;  // the body; nothing: 404
    const char* event;
    std::optional<std::string> failure;  // nothing: success
    // Only these parameters are checked; any others the request carries are ignored.
    std::map<std::string, std::string> parameters;
};

TEST_F(NotificationTest, UserOperationsSendTheirCommandAndFireTheirEventForEveryKindOfReply) {
    const std::string notXml = "this is no XML";
    // A failed reply does not always pass the service's text on. A duplicate adduser, a failed
    // getpasscode, finduser or sendmessage each map to a fixed message, while a failed
    // deletedevice, a 404 or a non-XML body map to kNoReply. editPushUser sends the stored user
    // alice and still sends empty new values.
    const UserCase cases[] = {
        {"checkPushUser", {"bob", "pw2"}, "checkuser", PushService::failedReply("user does not exist"), "vantoro.notification.push.enable",
         "user does not exist", {{"user", "bob"}, {"passcode", "pw2"}, {"appname", "app"}}},
        {"checkPushUser", {"bob", "pw2"}, "checkuser", PushService::failedReply("account locked"), "vantoro.notification.push.enable",
         "account locked", {}},
        {"checkPushUser", {"bob", "pw2"}, "checkuser", std::nullopt, "vantoro.notification.push.enable", kNoReply, {}},
        {"checkPushUser", {"bob", "pw2"}, "checkuser", notXml, "vantoro.notification.push.enable", kNoReply, {}},
        {"addPushUser", {"bob", "pw2", "b@x.org"}, "adduser", PushService::failedReply("invalid passcode"),
         "vantoro.notification.push.enable", "invalid passcode", {{"email", "b@x.org"}}},
        {"addPushUser", {"bob", "pw2", "b@x.org"}, "adduser", PushService::failedReply("duplicate"), "vantoro.notification.push.enable",
         "error adding user record to database", {}},
        {"editPushUser", {"n@x.org", "new pw", "carol"}, "edituser", PushService::okReply(), "vantoro.notification.push.user.edit",
         std::nullopt, {{"user", "alice"}, {"email", "n@x.org"}, {"newpasscode", "new pw"}, {"newuser", "carol"}}},
        {"editPushUser", {"n@x.org", "", ""}, "edituser", PushService::failedReply("bad e-mail"), "vantoro.notification.push.user.edit",
         "bad e-mail", {{"newpasscode", ""}, {"newuser", ""}}},
        {"deletePushUser", {"other.app"}, "deletedevice", PushService::failedReply("no"), "vantoro.notification.push.disable", kNoReply,
         {{"appname", "other.app"}}},
        {"sendPushUserPass", {}, "getpasscode", PushService::failedReply("whatever"), "vantoro.notification.push.sendpassword",
         "user does not exist", {{"user", "alice"}}},
        {"sendPushUserPass", {}, "getpasscode", std::nullopt, "vantoro.notification.push.sendpassword", kNoReply, {}},
        {"setPushUserAttributes", {"a b", "other.app"}, "setuserattributes", PushService::failedReply("too long"),
         "vantoro.notification.push.user.editattributes", "too long", {{"attributes", "a b"}, {"appname", "other.app"}}},
        {"findPushUser", {"", "e@x.org"}, "finduser", PushService::failedReply("none"), "vantoro.notification.push.user.find",
         "unable to find a user", {{"email", "e@x.org"}, {"user", ""}}},
        {"findPushUser", {"dave", ""}, "finduser", notXml, "vantoro.notification.push.user.find",
         "an unexpected error occurred", {{"user", "dave"}}},
        {"sendPushNotification", {"dave", "hi", "d"}, "sendmessage", PushService::failedReply("x"), "vantoro.notification.push.send",
         "an unexpected error occurred", {{"user", "dave"}, {"msg", "hi"}}},
        {"broadcastPushNotification", {"hi", "d", "a", "1"}, "sendbroadcastmessage", PushService::okReply(),
         "vantoro.notification.push.broadcast", std::nullopt, {{"skipvendorpush", "1"}}},
    };
    for (const auto& c : cases) {
        // The trace label reads, for example, "checkPushUser 404" when the case has no body.
        SCOPED_TRACE(std::string(c.operation) + " " + c.reply.value_or("404"));
        // Each case starts from the stored user and a fresh rig, so the requests and events of one
        // case never reach the next.
        storeUser();
        auto& push = start();
        // A case without a body gets a 404 from the server.
        push.reply(c.command, c.reply ? testkit::CannedReply(200, *c.reply) : testkit::CannedReply(404, "gone"));
        push.call(c.operation, c.arguments);
        const auto sent = push.requests(c.command);
        ASSERT_EQ(sent.size(), 1u);
        for (const auto& [name, value] : c.parameters) EXPECT_EQ(sent[0].param(name), value) << name;
        // Exactly one event must fire, and it must be the case's own.
        EXPECT_EQ(push.eventNames(), std::vector<std::string>{c.event});
        const json event = push.lastEvent(c.event);
        ASSERT_TRUE(event.is_object());
        // success must be false exactly when the case names a failure text.
        EXPECT_EQ(event["success"], !c.failure);
        if (c.failure) {
            EXPECT_EQ(event["message"], *c.failure);
        }
    }
}

// A refused connection counts as a failure with no reply: the delete fails and the stored user
// stays.
TEST_F(NotificationTest, AClosedPortEndsInTheUnexpectedErrorAndKeepsTheUser) {
    storeUser();
    auto& push = start();
    const testkit::RefusedAddress refused;
    push.config->pushServer = refused.url("");
    push.call("deletePushUser");
    EXPECT_EQ(push.lastEvent("vantoro.notification.push.disable")["message"], kNoReply);
    // The failed delete leaves alice as the command's user.
    EXPECT_EQ(push.command()->strPushUser(), "alice");
}

// As with --debug: the bridge's, the push service's and the HTTP layer's log lines name the
// passcode, never its value.
TEST_F(NotificationTest, AFailedCheckLogsNoPasscodeValue) {
    // No stored user is needed here, because checkPushUser sends its own user and passcode.
    auto& push = start();
    const testkit::RefusedAddress refused;
    push.config->pushServer = refused.url("");
    testkit::LogCapture log;
    push.call("checkPushUser", {"alice", "S3cretPass"});
    // The refused request is logged as an HTTP GET, so the checks below look at the lines that
    // could carry the value.
    EXPECT_TRUE(log.contains("Http: GET")) << "the failure is logged";
    EXPECT_TRUE(log.contains("passcode="));
    EXPECT_FALSE(log.contains("S3cretPass")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("VantoroNotification.checkPushUser")) << "the bridge call is logged by its command";
}

// The push service is asked on the main thread: a trickling one (far longer than the wait here)
// lets go after its 60 s, as no reply.
TEST_F(NotificationTest, ATricklingServiceLetsGoAfterItsLimitAsNoReply) {
    storeUser();
    auto& push = start();
    // The padded ok reply trickles out slowly, so only the 60 s limit, not the end of the body,
    // can let the call return within 150 s.
    push.reply("deletedevice",
               testkit::CannedReply(200, PushService::okReply() + std::string(1000, ' ')).trickling(std::chrono::milliseconds(200)));
    const auto start = std::chrono::steady_clock::now();
    push.call("deletePushUser");
    // 150 s leaves room above the 60 s limit while staying short of the trickle's end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(150)) << "well before the trickle ends";
    EXPECT_EQ(push.lastEvent("vantoro.notification.push.disable")["message"], kNoReply);
    EXPECT_EQ(push.command()->strPushUser(), "alice");
}

// A push service that takes the request and never answers holds neither the window nor the
// page: the command returns at once, a timer of the main thread keeps firing meanwhile, and the
// check ends in its failure event at the service's limit.
TEST_F(NotificationTest, AServiceThatNeverAnswersHoldsNeitherTheWindowNorThePage) {
    // This test needs real time, because the 0.5 s limit and the main-thread timer must run while
    // the server stalls.
    RunLoop::useVirtualClock(false);
    VantoroNotification::serviceLimitSeconds = 0.5;
    auto& push = start();
    const testkit::ReleaseGate release;
    // The handler holds each request until the gate opens or 30 s pass, so the service takes the
    // request and does not answer.
    push.server.handle("/", [release](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        release.wait(std::chrono::seconds(30));
        reply = testkit::CannedReply(200, PushService::okReply());
    });
    // Counts the firings of the main thread's timer from here on.
    const testkit::MainThreadTicks ticks;

    push.callWithoutWaiting("checkPushUser", {"bob", "pw"});
    // An event already on the page at this point would mean the call waited for the service.
    const bool answeredInTheCall = !push.page.events().empty();
    const int ticksBefore = ticks.count();
    // Pumps the main loop in real time, for at most 60, until any event reaches the page.
    const bool answered = RunLoop::pumpUntilRealTime([&] { return !push.page.events().empty(); }, 60);
    // Opening the gate before any ASSERT frees the handler thread, which would otherwise wait out
    // its 30 s if an assertion returned early.
    release.open();

    EXPECT_FALSE(answeredInTheCall) << "the command waited for the service";
    ASSERT_TRUE(answered);
    // At least two ticks during the wait show that the main loop kept running.
    EXPECT_GE(ticks.count() - ticksBefore, 2) << "the main thread's timer stood still while the service stalled";
    EXPECT_EQ(push.lastEvent("vantoro.notification.push.enable")["message"], kNoReply);
    // A check that ran into the limit keeps no user.
    EXPECT_EQ(push.command()->strPushUser(), "");
}

// Another user's messages from a push service that holds its answer: the window goes on
// meanwhile, and the released answer still reaches the page with that user's messages.
TEST_F(NotificationTest, AnotherUsersRefreshWaitsForAStalledServiceOffTheMainThread) {
    // No limit is lowered here, so the 60 s limit stays above the handler's 30 s wait and the
    // answer arrives only once the gate opens.
    RunLoop::useVirtualClock(false);
    auto& push = start();
    const testkit::ReleaseGate release;
    push.server.handle("/", [release](const testkit::ReceivedRequest&, testkit::CannedReply& reply) {
        release.wait(std::chrono::seconds(30));
        reply = testkit::CannedReply(200, PushService::function("ok", "", PushService::message(5, R"(message="for bob")")));
    });
    const testkit::MainThreadTicks ticks;
    const auto answered = [&] { return push.lastEvent("vantoro.notification.push.userrefresh").is_object(); };

    // Asks for the messages of user bob with passcode pw, a device and last id 4; the 4 must
    // travel as lastid.
    push.callWithoutWaiting("refreshUserPushNotifications", {"bob", "pw", "device", "4"});
    const bool answeredInTheCall = answered();
    const int ticksBefore = ticks.count();
    // Two timer ticks while the gate is still shut show that the main thread was free.
    const bool ticked = RunLoop::pumpUntilRealTime([&] { return ticks.count() - ticksBefore >= 2; }, 60);
    const bool answeredWhileStalled = answered();
    release.open();
    // Once the gate opens, the reply reaches the main thread and the userrefresh event follows.
    const bool answeredOnRelease = RunLoop::pumpUntilRealTime(answered, 60);

    EXPECT_FALSE(answeredInTheCall) << "the command waited for the service";
    EXPECT_TRUE(ticked) << "the main thread's timer stood still while the service stalled";
    EXPECT_FALSE(answeredWhileStalled);
    ASSERT_TRUE(answeredOnRelease);
    const json event = push.lastEvent("vantoro.notification.push.userrefresh");
    EXPECT_EQ(event["user"], "bob");
    ASSERT_EQ(event["notifications"].size(), 1u);
    // The page sees each message's text under the key msg.
    EXPECT_EQ(event["notifications"][0]["msg"], "for bob");
    const auto sent = push.requests("getmessagesforuser");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("lastid"), "4");
}

TEST_F(NotificationTest, ACheckedUserIsKeptWithTheRepliesEmailAndTheSameUserAgainAsksNothing) {
    auto& push = start();
    push.reply("checkuser", PushService::okReply("email=\"a@x.org\""));
    push.call("checkPushUser", {"alice", "pw"});
    // The same user and passcode again: the command keeps the checked pair and sends no second
    // checkuser.
    push.call("checkPushUser", {"alice", "pw"});
    EXPECT_EQ(push.requests("checkuser").size(), 1u);
    const auto command = push.command();
    EXPECT_EQ(command->strPushUser(), "alice");
    EXPECT_EQ(command->strPushPass(), "pw");
    // The e-mail address comes from the email attribute of the checkuser reply.
    EXPECT_EQ(command->strPushEmail(), "a@x.org");
    // The enable event comes from the registration, not from the check.
    EXPECT_TRUE(push.eventNames().empty());
}

// The registration after a check stores the user with the token; registering the same token
// again, as the next start does, sends nothing.
TEST_F(NotificationTest, TheRegistrationAfterACheckStoresTheUserWithItsToken) {
    auto& push = start();
    push.reply("checkuser", PushService::okReply("email=\"a@x.org\""));
    push.call("checkPushUser", {"alice", "pw"});
    auto& defaults = platform::UserDefaults::standard();
    // After the check alone, nothing has been written to the defaults yet.
    EXPECT_FALSE(defaults.hasKey(AppDefaultsKey::pushUser)) << "stored before the registration";

    // Registers the same token twice; only the first call may send adddevice.
    push.command()->registerDevice(kToken, true, std::nullopt);
    push.command()->registerDevice(kToken, true, std::nullopt);
    // One settle after both calls lets the registration's reply be handled before the stored
    // values are read.
    push.settle();
    EXPECT_EQ(push.requests("adddevice").size(), 1u);
    EXPECT_EQ(defaults.stringForKey(AppDefaultsKey::pushUser), "alice");
    EXPECT_EQ(defaults.stringForKey(AppDefaultsKey::pushEmail), "a@x.org");
    EXPECT_EQ(defaults.stringForKey(AppDefaultsKey::pushToken), kToken);
    // The passcode is kept in the keychain under the default service, not in the defaults.
    EXPECT_EQ(platform::Keychain::find(platform::Keychain::kDefaultService, AppDefaultsKey::pushPass), "pw");
}

// Checking in as another user, or as one after the last was deleted, while the token stays the
// same: the new user is stored and the device registered for it once, and a new start keeps it.
TEST_F(NotificationTest, ASwitchedPushUserIsRegisteredOnceAndOutlivesARestart) {
    // Checks in as the user, registers the unchanged token twice, then restarts and registers once
    // more. The device must be added exactly once, for the new user, and the restart must find the
    // user and passcode stored.
    const auto switchTo = [this](const std::string& user) {
        auto& push = *rig;
        push.call("checkPushUser", {user, user + " pw"});
        push.command()->registerDevice(kToken, true, std::nullopt);
        push.command()->registerDevice(kToken, true, std::nullopt);
        push.settle();
        const auto sent = push.requests("adddevice");
        ASSERT_EQ(sent.size(), 1u) << user;
        EXPECT_EQ(sent[0].param("user"), user);
        EXPECT_EQ(sent[0].param("passcode"), user + " pw");
        EXPECT_EQ(push.lastEvent("vantoro.notification.push.enable")["success"], true);

        auto& restarted = start();
        EXPECT_EQ(restarted.command()->strPushUser(), user);
        EXPECT_EQ(restarted.command()->strPushPass(), user + " pw");
        restarted.command()->registerDevice(kToken, true, std::nullopt);
        // After the restart the stored user, passcode and token all match, so registering sends no
        // adddevice.
        EXPECT_TRUE(restarted.requests("adddevice").empty()) << user << " registered again after the restart";
    };
    // Alice is stored with kToken already registered, so the token alone causes no request and
    // bob's adddevice comes from the change of user.
    storeUser("alice", "alice pw");
    platform::UserDefaults::standard().setString(AppDefaultsKey::pushToken, kToken);
    start();
    switchTo("bob");
    // carol follows a deleted user on the restarted rig, whose server has not yet seen an
    // adddevice, so her count starts at zero.
    rig->call("deletePushUser");
    switchTo("carol");
}

TEST_F(NotificationTest, OperationsThatNeedAPushUserThrowTheirExactTextWithoutOne) {
    // Each pair is the operation called and the name its error text carries; readPushNotifications
    // reports itself as deletePushNotifications.
    const std::pair<const char*, const char*> cases[] = {
        {"editPushUser", "editPushUser"},
        {"deletePushUser", "deletePushUser"},
        {"sendPushUserPass", "sendPushUserPass"},
        {"setPushUserAttributes", "setPushUserAttributes"},
        {"readPushNotifications", "deletePushNotifications"},
        {"refreshPushNotifications", "refreshPushNotifications"},
    };
    auto& push = start();
    // All six run on one rig with no stored user, and each throws one error into the page.
    for (const auto& [operation, name] : cases) push.call(operation, {"1"});
    ASSERT_EQ(push.thrown.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(push.thrown[i], std::string("Error: Vantoro.notification.") + cases[i].second + ", No push user available.");
    }
    // None of them reaches the service.
    EXPECT_TRUE(push.server.requests().empty());
}

TEST_F(NotificationTest, RefreshCountsAMissingPasscodeAsNoPushUser) {
    // A stored user whose passcode is empty.
    storeUser("alice", "");
    auto& push = start();
    push.call("refreshPushNotifications");
    EXPECT_EQ(push.thrown, std::vector<std::string>{"Error: Vantoro.notification.refreshPushNotifications, No push user available."});
}

TEST_F(NotificationTest, WithPushOffNothingIsSentOrInjected) {
    storeUser();
    auto& push = start();
    // Turning push off after start() still stops every path, the bridge calls and registerDevice
    // alike.
    push.config->hasPush = false;
    push.call("checkPushUser", {"bob", "pw"});
    push.call("readPushNotifications", {"1"});
    push.call("broadcastPushNotification", {"hi"});
    push.command()->registerDevice(kToken, true, std::nullopt);
    push.settle();
    EXPECT_TRUE(push.server.requests().empty());
    EXPECT_TRUE(push.page.events().empty());
    EXPECT_TRUE(push.thrown.empty());
    // The list script is empty as well, so there is nothing to inject.
    EXPECT_EQ(push.command()->getNotificationsString(), "");
}

// --- Passcode ---

TEST_F(NotificationTest, APasscodeLeftInTheDefaultsMovesToTheKeychain) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setString(AppDefaultsKey::pushUser, "alice");
    // The passcode is set in the defaults rather than in the keychain.
    defaults.setString(AppDefaultsKey::pushPass, "old pw");
    // Starting the command moves the passcode: the command holds it, the defaults lose it and the
    // keychain gains it.
    auto& push = start();
    EXPECT_EQ(push.command()->strPushPass(), "old pw");
    EXPECT_FALSE(defaults.hasKey(AppDefaultsKey::pushPass));
    EXPECT_EQ(platform::Keychain::find(platform::Keychain::kDefaultService, AppDefaultsKey::pushPass), "old pw");
}

TEST_F(NotificationTest, DeletingThePushUserForgetsItsCredentialsButKeepsTheToken) {
    storeUser();
    auto& defaults = platform::UserDefaults::standard();
    defaults.setString(AppDefaultsKey::pushToken, kToken);
    defaults.setString(AppDefaultsKey::pushEmail, "a@x.org");
    auto& push = start();
    push.call("deletePushUser");
    EXPECT_EQ(push.lastEvent("vantoro.notification.push.disable")["success"], true);
    EXPECT_EQ(push.command()->strPushUser(), "");
    EXPECT_FALSE(defaults.hasKey(AppDefaultsKey::pushUser));
    EXPECT_FALSE(defaults.hasKey(AppDefaultsKey::pushEmail));
    EXPECT_FALSE(platform::Keychain::find(platform::Keychain::kDefaultService, AppDefaultsKey::pushPass));
    // Only the user's data is removed; the device token stays stored.
    EXPECT_EQ(defaults.stringForKey(AppDefaultsKey::pushToken), kToken);
}

// --- The message store ---

std::string storedMessages() {
    using platform::Crypto::base64Encode;
    // Six messages cover the forms of richhtml and richurl: base64 of UTF-8 text, entity-escaped
    // HTML, a value that is not base64, base64 of bytes that are not UTF-8, a base64 URL and a
    // plain URL.
    return PushService::function("ok", "",
                    PushService::message(1, "message=\"one\" richhtml=\"" + base64Encode("<b>caf\xc3\xa9</b>") + "\"") +
                        PushService::message(2, "message=\"two\" richhtml=\"&lt;p&gt;plain&lt;/p&gt;\"") +
                        PushService::message(3, "message=\"three\" richhtml=\"not*base64\"") +
                        PushService::message(4, "message=\"four\" richhtml=\"" + base64Encode("\xff\xfe") + "\"") +
                        PushService::message(5, "message=\"five\" richurl=\"" + base64Encode("www.example.org/r") + "\"") +
                        PushService::message(6, "message=\"six\" richurl=\"http://example.org/s\""));
}

TEST_F(NotificationTest, StoredMessagesHaveTheirBase64TextsDecodedAndEverythingElseAsReceived) {
    storeUser();
    auto& push = start();
    push.reply("getmessagesforuser", storedMessages());
    push.call("refreshPushNotifications");
    const json list = push.notifications();
    ASSERT_EQ(list.size(), 6u);
    // Only base64 that decodes to UTF-8 is decoded; every other value stays as received, base64
    // included.
    EXPECT_EQ(list[0]["richhtml"], "<b>caf\xc3\xa9</b>");
    EXPECT_EQ(list[1]["richhtml"], "<p>plain</p>");
    EXPECT_EQ(list[2]["richhtml"], "not*base64");
    EXPECT_EQ(list[3]["richhtml"], platform::Crypto::base64Encode("\xff\xfe"));  // no UTF-8 text
    EXPECT_EQ(list[4]["richurl"], "www.example.org/r");
    EXPECT_EQ(list[5]["richurl"], "http://example.org/s");
    EXPECT_EQ(list[0]["isRich"], true);
    EXPECT_EQ(push.lastEvent("vantoro.notification.push.refresh")["success"], true);
    // The badge shows the number of stored messages, 6 here.
    EXPECT_EQ(platform::ui::applicationIconBadgeNumber(), 6);
}

TEST_F(NotificationTest, AFetchAgainLeavesStoredRecordsAsTheyWere) {
    storeUser();
    auto& push = start();
    // The first fetch stores message 7; the second brings 7 again with new text, plus a new
    // message 8.
    push.reply("getmessagesforuser", PushService::function("ok", "", PushService::message(7, "message=\"first\"")));
    push.command()->getUserNotifications();
    push.settle();
    push.reply("getmessagesforuser",
               PushService::function("ok", "", PushService::message(7, "message=\"changed\"") + PushService::message(8, "message=\"new\"")));
    push.command()->getUserNotifications();
    push.settle();
    const auto store = push.command()->pushUserNotifications();
    ASSERT_EQ(store.size(), 2u);
    // A known id keeps its first record, so 7 still says first; only 8 is added, which makes the
    // badge 2.
    EXPECT_EQ(store.at(7).message, "first");
    EXPECT_EQ(store.at(8).message, "new");
    EXPECT_EQ(platform::ui::applicationIconBadgeNumber(), 2);
    EXPECT_EQ(push.command()->getNoteForID("8")->message, "new");
    // getNoteForID takes the id as a string and returns nothing for an id that is not stored.
    EXPECT_FALSE(push.command()->getNoteForID("9"));
}

TEST_F(NotificationTest, HostileTextsInTheListEvaluateBackUnchanged) {
    storeUser();
    auto& push = start();
    // Holds quotes, a backslash, a newline, a carriage return, a multibyte character and a closing
    // script tag; the XML below carries them as entities and raw bytes.
    const std::string hostile = "a\"b'c\\d\ne\r\xe2\x80\xa8</script>";
    push.reply("getmessagesforuser",
               PushService::function("ok", "", PushService::message(1, "message=\"a&quot;b'c\\d&#10;e&#13;\xe2\x80\xa8&lt;/script&gt;\" userkey=\"k\"")));
    push.command()->getUserNotifications();
    push.settle();
    // The command's list script runs in the harness, and reading the list back must give the
    // original text, so every character was escaped in the script.
    push.page.evaluate(push.command()->getNotificationsString());
    EXPECT_EQ(push.notifications()[0]["msg"], hostile);
}

TEST_F(NotificationTest, ListGettersSortMessagesByTheirTargetAndHiddenFlag) {
    storeUser();
    auto& push = start();
    // Messages 1 and 2 target news, with 2 hidden; message 3 targets shop.
    push.reply("getmessagesforuser",
               PushService::function("ok", "",
                        PushService::message(1, "usertarget=\"news\"") + PushService::message(2, "usertarget=\"news\" hidden=\"1\"") +
                            PushService::message(3, "usertarget=\"shop\"")));
    const auto command = push.command();
    command->getUserNotifications();
    push.settle();
    // The counts include hidden messages, so news has 2.
    EXPECT_EQ(command->getCountsPerBookmark(), (std::map<std::string, int>{{"news", 2}, {"shop", 1}}));
    // Auto notes leave hidden messages out, so news gives only message 1.
    const auto autoNotes = command->getAutoNotesForApp("news");
    ASSERT_EQ(autoNotes.size(), 1u);
    EXPECT_EQ(autoNotes[0].ident, 1);
    // getHiddenNotifications returns a script that sets the page's list to the target's hidden
    // messages, here only message 2.
    push.page.evaluate(command->getHiddenNotifications("news"));
    EXPECT_EQ(push.notifications().size(), 1u);
    EXPECT_EQ(push.notifications()[0]["id"], 2);
}

// --- Reading ---

TEST_F(NotificationTest, ReadingSendsTheStoredIdsAndListsWhatRemains) {
    storeUser();
    auto& push = start();
    push.reply("getmessagesforuser", PushService::function("ok", "", PushService::message(1, "userkey=\"k1\"") + PushService::message(3, "") + PushService::message(4, "")));
    push.command()->getUserNotifications();
    push.settle();
    // The ids are split at |; x is not a number and is dropped, and 1 and 3 are sent joined by ~.
    push.call("readPushNotifications", {"1|x|3"});
    const auto sent = push.requests("readmessages");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("msgs"), "1~3");
    const json list = push.notifications();
    ASSERT_EQ(list.size(), 1u);
    // Read messages leave the store, so only 4 remains and the badge drops to 1.
    EXPECT_EQ(list[0]["id"], 4);
    EXPECT_EQ(push.lastEvent("vantoro.notification.push.delete")["success"], true);
    EXPECT_EQ(platform::ui::applicationIconBadgeNumber(), 1);

    // Ids that are not stored are left out, so msgs is empty, yet the request is still sent.
    push.call("readPushNotifications", {"8|9"});
    EXPECT_EQ(push.requests("readmessages").back().param("msgs"), "");
}

// --- Registration ---

TEST_F(NotificationTest, RegistrationWithoutATokenFails) {
    auto& push = start();
    // Without a token the enable event fails with kNoReply and nothing is sent.
    push.command()->registerDevice(std::nullopt, true, std::nullopt);
    push.settle();
    EXPECT_EQ(push.lastEvent("vantoro.notification.push.enable")["message"], kNoReply);
    EXPECT_TRUE(push.server.requests().empty());
}

TEST_F(NotificationTest, ANewTokenIsAddedWithTheAnalyticsDeviceIdAndThenTheMessagesAreFetched) {
    storeUser();
    auto& push = start();
    push.reply("getmessagesforuser", PushService::function("ok", "", PushService::message(5, "message=\"hello\"")));
    push.command()->registerDevice(kToken, true, std::nullopt);
    // The request reaches the service; the main thread, not pumped, has not had the reply yet.
    for (int wait = 0; wait < 6000 && push.requests("adddevice").empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto sent = push.requests("adddevice");
    ASSERT_EQ(sent.size(), 1u);
    // The fetch waits for a main-thread timer, and only settle() runs that timer here.
    EXPECT_TRUE(push.requests("getmessagesforuser").empty());  // not before the timer
    auto* analytics = dynamic_cast<AnalyticsIdentity*>(push.view->getCommandInstance("VantoroAnalytics").get());
    ASSERT_NE(analytics, nullptr);
    EXPECT_EQ(sent[0].param("token"), kToken);
    // The device key is the device id of the same view's analytics command.
    EXPECT_EQ(sent[0].param("devicekey"), analytics->strDeviceID());
    EXPECT_EQ(sent[0].param("user"), "alice");
    EXPECT_EQ(sent[0].param("passcode"), "pw");
    EXPECT_EQ(sent[0].param("appname"), "app");

    push.settle();
    EXPECT_EQ(push.lastEvent("vantoro.notification.push.enable")["success"], true);
    EXPECT_EQ(push.requests("getmessagesforuser").size(), 1u);
    EXPECT_EQ(push.notifications()[0]["msg"], "hello");
    // The fetch ends with the receive event once the list is injected.
    EXPECT_EQ(push.eventNames().back(), "vantoro.notification.push.receive");
}

TEST_F(NotificationTest, TheSameTokenSendsNothingSucceedsAndStillRefreshes) {
    storeUser();
    platform::UserDefaults::standard().setString(AppDefaultsKey::pushToken, kToken);
    auto& push = start();
    // The stored token and user match, so nothing is sent even before the workers are waited for.
    push.command()->registerDevice(kToken, true, std::nullopt);
    EXPECT_TRUE(push.server.requests().empty());
    push.settle();
    EXPECT_TRUE(push.requests("adddevice").empty());
    EXPECT_EQ(push.requests("getmessagesforuser").size(), 1u);
    // Enable success is still reported and the messages are still fetched, so the page gets them
    // just as it would with a new token.
    EXPECT_EQ(push.eventNames(),
              (std::vector<std::string>{"vantoro.notification.push.enable", "vantoro.notification.push.receive"}));
    EXPECT_EQ(push.lastEvent("vantoro.notification.push.enable")["success"], true);
}

TEST_F(NotificationTest, RegistrationWithoutTheEventFlagInjectsNothing) {
    storeUser();
    auto& push = start();
    push.reply("adddevice", PushService::failedReply("refused"));
    // With false as the second argument, the failed registration is still sent, but no event
    // reaches the page.
    push.command()->registerDevice(kToken, false, std::nullopt);
    push.settle();
    EXPECT_EQ(push.requests("adddevice").size(), 1u);
    EXPECT_TRUE(push.page.events().empty());
}

// --- Confirmations ---

TEST_F(NotificationTest, ASecondConfirmationIsBusyAndTheAnswerFollowsTheButton) {
    auto& push = start();
    // The first confirmation opens an alert; the second, sent while that alert shows, gets the
    // busy event with its own id.
    push.call("confirm", {"Sure?", "c1"});
    push.call("confirm", {"Again?", "c2"});
    const json busy = push.lastEvent("vantoro.notification.confirm.busy");
    EXPECT_EQ(busy["id"], "c2");
    EXPECT_EQ(busy["message"], "busy");
    auto alerts = platform::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "Sure?");
    EXPECT_EQ(alerts[0]->title(), "Please confirm");
    EXPECT_EQ(alerts[0]->buttonTitles(), (std::vector<std::string>{"OK", "Cancel"}));

    // Button 0 answers true for c1. Before button 1 is pressed, a new confirmation c3 opens, and
    // that one answers false.
    const std::pair<int, bool> answers[] = {{0, true}, {1, false}};
    for (const auto& [button, answer] : answers) {
        if (button == 1) push.call("confirm", {"Really?", "c3"});
        alerts = platform::ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        ASSERT_TRUE(alerts[0]->pressButton(button));
        push.settle();
        const json event = push.lastEvent("vantoro.notification.confirm");
        EXPECT_EQ(event["answer"], answer);
        EXPECT_EQ(event["id"], button == 0 ? "c1" : "c3");
    }
    // Each answer closes its alert.
    EXPECT_TRUE(platform::ui::AlertView::visibleAlerts().empty());
}

// --- Beep ---

class NotificationBeep : public NotificationTest {
protected:
    void SetUp() override {
        NotificationTest::SetUp();
        // The built bundle supplies the beep sound.
        platform::Bundle::setMainResources(testkit::paths::builtBundle());
    }
    testkit::LoopbackAudio sound{1};
};

// The bundle's beep lasts 0.12 s; the loopback device shows how long the sound ran.
TEST_F(NotificationBeep, TheCountIsARepeatCountSoTheSoundPlaysAtLeastTwice) {
    constexpr double kBeepSeconds = 0.12;
    // Counts 0 and 1 both give two plays and 3 gives four: one play more than the count, and never
    // fewer than two.
    const std::pair<const char*, int> cases[] = {{"0", 2}, {"1", 2}, {"3", 4}};
    auto& push = start();
    for (const auto& [count, plays] : cases) {
        SCOPED_TRACE(count);
        sound.clear();
        push.call("beep", {count});
        sound.render(1.0);
        const auto samples = sound.mono();
        const auto first = testkit::firstNonSilentFrame(samples);
        const auto last = testkit::lastNonSilentFrame(samples);
        ASSERT_TRUE(first && last);
        // The span from the first to the last non-silent frame, in seconds; for a count of 3 it
        // should be near 4 × 0.12 = 0.48 s.
        const double seconds = static_cast<double>(*last - *first) / testkit::LoopbackAudio::kRate;
        // The 0.04 s tolerance is a third of one beep, so one play more or fewer fails.
        EXPECT_NEAR(seconds, plays * kBeepSeconds, 0.04);
    }
}

}  // namespace
