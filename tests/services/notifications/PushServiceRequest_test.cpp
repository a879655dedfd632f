// Every push-service request, sent to a loopback server: the server decodes exactly the values
// given, however many reserved characters they hold, and no parameter more.
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "services/notifications/PushServiceRequest.h"
#include "testkit/OffMainThread.h"
#include "testkit/LoopbackServer.h"
#include "testkit/TempDocuments.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace Push = PushServiceRequest;
// Checks that each request builder in PushServiceRequest produces an address under the push path
// whose query, once a loopback server decodes it, holds exactly the expected parameters. The
// values v and w carry the characters a query treats as special, so a missing or wrong escape
// changes a decoded value or adds a parameter. Each request goes out through platform::Http off
// the main thread, and sent() returns the one request the server recorded for it. Further cases
// pin down the two encodings in use and the flag that depends on the bundle identifier.
const std::string v = "a&b=c#d+e%f g";
// The ~ also separates the ids in readmessages' msgs, so w checks that a ~ inside a value arrives
// unchanged.
const std::string w = v + "~x";  // a second value, so crossed values would show

// One request to check: a label for the trace, a builder that takes the server's base address, and
// the complete parameter map the server must decode.
struct Case {
    const char* name;
    std::function<std::string(const std::string& server)> build;
    testkit::Params expected;
};

class PushServiceRequests : public ::testing::Test {
protected:
    // Every command reaches /push/ and gets an ok function reply, so Http::send succeeds whatever
    // the command is.
    PushServiceRequests() { server.reply("/push/", testkit::CannedReply(200, "<function return=\"ok\"/>")); }

    // What the server read from the request's address.
    testkit::ReceivedRequest sent(const std::string& address) {
        // Counting before the send picks out this request even though the server keeps all the
        // earlier ones.
        const auto before = server.requests().size();
        platform::HttpRequest request;
        request.url = address;
        // The send runs off the main thread, and its result must be ok; on failure the address is
        // shown.
        EXPECT_TRUE(testkit::offMainThread([&] { return platform::Http::send(request); }).ok()) << address;
        const auto received = server.requests();
        // No new request, or more than one, gives an empty request, which then fails the caller's
        // comparisons.
        if (received.size() != before + 1) return {};
        return received.back();
    }

    // Points the main bundle at a fresh folder whose Info.json holds only the given identifier.
    // Each identifier gets its own folder in the temporary documents.
    void useBundleIdentifier(const std::string& identifier) {
        const auto folder = documents.root() / ("bundle-" + identifier);
        ASSERT_TRUE(platform::Files::writeAtomic(folder / "Info.json", "{\"CFBundleIdentifier\": \"" + identifier + "\"}"));
        platform::Bundle::setMainResources(folder);
    }

    testkit::TempDocuments documents;
    testkit::LoopbackServer server;
    // server is declared above this line, so it is built before its URL is read here; moving this
    // line above server would read a member not yet constructed.
    const std::string push = server.url("/push");
};

TEST_F(PushServiceRequests, EveryValueReachesTheServerAsGiven) {
    // The positional fields alternate v and w so each parameter can be told apart from its
    // neighbour. The copy below differs only in fromCompanionPushView.
    Push::DeviceRegistration device{v, w, v, w, v, w, v, false};
    Push::DeviceRegistration companion = device;
    companion.fromCompanionPushView = true;
    // Each map lists every parameter, so an extra one fails just as a wrong value does. For
    // example, edituser with {} sends no email, newpasscode or newuser, a true skip flag adds
    // skipvendorpush=1, and the companion registration adds orvine=1.
    const std::vector<Case> cases = {
        {"getmessagesforuser", [&](auto s) { return Push::getMessagesForStoredUser(s, v, w, v, w); },
         {{"CMD", "vtpush.getmessagesforuser"}, {"user", v}, {"passcode", w}, {"device", v}, {"appname", w}}},
        {"getmessagesforuser lastid", [&](auto s) { return Push::getMessagesForUser(s, v, w, v, v, w); },
         {{"CMD", "vtpush.getmessagesforuser"}, {"user", v}, {"passcode", w}, {"device", v}, {"lastid", v},
          {"appname", w}}},
        {"adddevice", [&](auto s) { return Push::addDevice(s, device); },
         {{"CMD", "vtpush.adddevice"}, {"user", v}, {"passcode", w}, {"deviceid", v}, {"token", w}, {"type", "iOS"},
          {"model", v}, {"production", "1"}, {"appname", w}, {"devicekey", v}, {"istolbin", "0"}}},
        {"adddevice companion", [&](auto s) { return Push::addDevice(s, companion); },
         {{"CMD", "vtpush.adddevice"}, {"orvine", "1"}, {"user", v}, {"passcode", w}, {"deviceid", v}, {"token", w},
          {"type", "iOS"}, {"model", v}, {"production", "1"}, {"appname", w}, {"devicekey", v}, {"istolbin", "0"}}},
        {"checkuser", [&](auto s) { return Push::checkUser(s, v, w, v); },
         {{"CMD", "vtpush.checkuser"}, {"user", v}, {"passcode", w}, {"appname", v}}},
        {"adduser", [&](auto s) { return Push::addUser(s, v, w, v, w); },
         {{"CMD", "vtpush.adduser"}, {"user", v}, {"email", w}, {"passcode", v}, {"appname", w}}},
        {"edituser", [&](auto s) { return Push::editUser(s, v, w, v, {w, v, w}); },
         {{"CMD", "vtpush.edituser"}, {"user", v}, {"passcode", w}, {"appname", v}, {"email", w}, {"newpasscode", v},
          {"newuser", w}}},
        {"edituser unchanged", [&](auto s) { return Push::editUser(s, v, w, v, {}); },
         {{"CMD", "vtpush.edituser"}, {"user", v}, {"passcode", w}, {"appname", v}}},
        {"deletedevice", [&](auto s) { return Push::deleteDevice(s, v, w, v, w); },
         {{"CMD", "vtpush.deletedevice"}, {"user", v}, {"passcode", w}, {"deviceid", v}, {"appname", w}}},
        {"getpasscode", [&](auto s) { return Push::getPasscode(s, v, w); },
         {{"CMD", "vtpush.getpasscode"}, {"user", v}, {"appname", w}}},
        {"setuserattributes", [&](auto s) { return Push::setUserAttributes(s, v, w, v, w); },
         {{"CMD", "vtpush.setuserattributes"}, {"user", v}, {"passcode", w}, {"appname", v}, {"attributes", w}}},
        {"finduser", [&](auto s) { return Push::findUser(s, v); }, {{"CMD", "vtpush.finduser"}, {"appname", v}}},
        {"finduser user", [&](auto s) { return Push::findUserByName(s, v, w); },
         {{"CMD", "vtpush.finduser"}, {"user", v}, {"appname", w}}},
        {"finduser email", [&](auto s) { return Push::findUserByEmail(s, v, w); },
         {{"CMD", "vtpush.finduser"}, {"email", v}, {"appname", w}}},
        {"readmessages", [&](auto s) { return Push::readMessages(s, v, w, {v, "7"}, w); },
         {{"CMD", "vtpush.readmessages"}, {"user", v}, {"passcode", w}, {"msgs", v + "~7"}, {"appname", w}}},
        {"sendmessage", [&](auto s) { return Push::sendMessage(s, v, w, v, w); },
         {{"CMD", "vtpush.sendmessage"}, {"user", v}, {"msg", w}, {"data", v}, {"appname", w}}},
        {"sendbroadcastmessage", [&](auto s) { return Push::sendBroadcastMessage(s, v, w, v, false, w); },
         {{"CMD", "vtpush.sendbroadcastmessage"}, {"msg", v}, {"data", w}, {"attributes", v}, {"appname", w}}},
        {"sendbroadcastmessage skip", [&](auto s) { return Push::sendBroadcastMessage(s, v, w, v, true, w); },
         {{"CMD", "vtpush.sendbroadcastmessage"}, {"msg", v}, {"data", w}, {"attributes", v}, {"skipvendorpush", "1"},
          {"appname", w}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string address = c.build(push);
        // Every builder starts with the base address, followed by /?CMD=vtpush. and the command
        // name.
        EXPECT_TRUE(address.starts_with(push + "/?CMD=vtpush.")) << address;
        const auto request = sent(address);
        EXPECT_EQ(request.path, "/push/");
        // params holds the decoded values, so equality means no parameter is missing, added or
        // altered.
        EXPECT_EQ(request.params, c.expected) << address;
    }
}

TEST_F(PushServiceRequests, AttributesAreFormEncodedAndOtherValuesPercentEncoded) {
    // Only attributes is form-encoded: its space becomes + and its plus becomes %2B, while the
    // space in the user name becomes %20.
    const std::string attributes = Push::setUserAttributes(push, "ann lee", "p", "demo.app", "team red+blue");
    EXPECT_EQ(attributes, push + "/?CMD=vtpush.setuserattributes&user=ann%20lee&passcode=p&appname=demo.app"
                                 "&attributes=team+red%2Bblue");
    // The server's form decoding turns + back into a space and %2B back into a plus.
    EXPECT_EQ(sent(attributes).param("attributes"), "team red+blue");
}

TEST_F(PushServiceRequests, AddDeviceTellsWhetherTheContainerProductRegisters) {
    // The two identifiers must give istolbin 1 and 0. Each pass repoints the bundle before the
    // request is built.
    for (const auto& [identifier, expected] : {std::pair{"com.vantoro.tolbin", "1"}, std::pair{"com.example.app", "0"}}) {
        useBundleIdentifier(identifier);
        // A default registration is enough, since only istolbin is read.
        EXPECT_EQ(sent(Push::addDevice(push, {})).param("istolbin"), expected) << identifier;
    }
}

}  // namespace
