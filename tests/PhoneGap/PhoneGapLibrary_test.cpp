// The page library phonegap.js, run in JavaScriptCore with the results the plugins write.
#include "PhoneGap/PluginResult.h"
#include "PageInterface.h"
#include "platform/script/ScriptText.h"

#include <string>
#include <vector>

using nlohmann::json;
using Status = PluginResultStatus;

namespace {

// Adds nothing to PageInterfaceTest. It only groups the checks on the library.
class PhoneGapLibraryTest : public PageInterfaceTest {};

TEST_F(PhoneGapLibraryTest, CallsCarryTheirCallbackIdFirstAndAnswersReachTheirCallbacks) {
    // listen builds an ok and fail pair for a name, and both push onto heard. The third call's
    // callback throws, to show that a failing page callback does not stop later answers.
    ASSERT_FALSE(page.script.evaluate(R"JS(
        var heard = [];
        function listen(name) {
            return {
                ok: function (message) { heard.push([name, 'ok', message]); },
                fail: function (message) { heard.push([name, 'fail', message]); }
            };
        }
        var a = listen('a'), b = listen('b'), c = listen('c');
        var ids = [
            PhoneGap.exec(a.ok, a.fail, 'com.phonegap.camera', 'getPicture', ['x y', 2], { quality: 50 }),
            PhoneGap.exec(b.ok, b.fail, 'com.phonegap.file', 'readFile', ['/a'], {}),
            PhoneGap.exec(function () { throw new Error('page fault'); }, null, 'com.phonegap.media', 'play'),
            PhoneGap.exec(c.ok, c.fail, 'com.phonegap.geolocation', 'startLocation')
        ];
    )JS").threw);
    const auto ids = page.value("ids").get<std::vector<std::string>>();
    // A callback id is the service's last name part, capitalized, followed by a counter shared by
    // all services: 0, 1, 2, 3.
    ASSERT_EQ(ids, (std::vector<std::string>{"Camera0", "File1", "Media2", "Geolocation3"}));
    // In the expected address, the callback id comes first after the command. Arguments become
    // percent-encoded path parts, so 'x y' becomes x%20y. The options follow '?' as
    // percent-encoded JSON.
    EXPECT_EQ(page.takeSent(), std::vector<std::string>{"vantoro://com.phonegap.camera.getPicture/Camera0/x%20y/2?"
                                                         "%7B%22quality%22%3A50%7D"});

    // With keepCallback set, the camera's callback stays after this answer.
    auto kept = PluginResult::resultWithStatusMessageAsInt(Status::Ok, 1);
    kept.setKeepCallbackAsBool(true);
    runInPage(kept.toSuccessCallbackString(ids[0]));
    // This second answer carries no keepCallback. So it is heard, and the callback is then
    // dropped, which means the answer with 3 is never heard.
    runInPage(PluginResult::resultWithStatusMessageAsInt(Status::Ok, 2).toSuccessCallbackString(ids[0]));
    runInPage(PluginResult::resultWithStatusMessageAsInt(Status::Ok, 3).toSuccessCallbackString(ids[0]));
    // Goes to the callback that throws. The error is logged and the calls below still run.
    runInPage(PluginResult::resultWithStatus(Status::Ok).toSuccessCallbackString(ids[2]));
    // The error string reaches the file call's fail callback with the message text.
    runInPage(PluginResult::resultWithStatusMessageAsString(Status::Ok, "no such file").toErrorCallbackString(ids[1]));
    // No callback has this id, so nothing is heard.
    runInPage(PluginResult::resultWithStatus(Status::Ok).toSuccessCallbackString("Unknown9"));
    runInPage(PluginResult::resultWithStatusMessageAsDouble(Status::Ok, 0.5).toSuccessCallbackString(ids[3]));
    // Heard, in order: 1 and 2 from the camera, the file error, and 0.5 from geolocation. The 3 is
    // missing because its callback was already dropped.
    EXPECT_EQ(page.value("heard"), json::parse(R"([["a","ok",1],["a","ok",2],["b","fail","no such file"],["c","ok",0.5]])"));
    // The only log line comes from the thrown 'page fault'.
    EXPECT_EQ(page.script.logs().size(), 1u) << "the failing page callback is logged";
}

// Each cast of the plugins turns the message into the interface's objects.
TEST_F(PhoneGapLibraryTest, CastFunctionsMakeTheInterfaceObjects) {
    // call(name) uses one collector as both the success and the error callback, so got[name] holds
    // whatever the cast produced, whichever path it came by.
    ASSERT_FALSE(page.script.evaluate(R"JS(
        var got = {};
        function into(name) { return function (value) { got[name] = value; }; }
        function call(name) { return PhoneGap.exec(into(name), into(name), 'com.phonegap.file', name); }
    )JS").threw);
    struct Case {
        const char* name;
        PluginResult result;
        // Chooses the error callback string instead of the success one.
        bool error;
        const char* check;  // true of got[name]
    };
    // The entries case uses the folder first and the file second. Its check expects DirectoryEntry
    // and then FileEntry in that order.
    const json file = {{"isFile", true}, {"isDirectory", false}, {"name", "a.txt"}, {"fullPath", "/r/a.txt"}};
    const json folder = {{"isFile", false}, {"isDirectory", true}, {"name", "r"}, {"fullPath", "/r"}};
    // Each case names the page function that turns the plugin's message into an object. Its check
    // is evaluated with v bound to what the callback received.
    const Case cases[] = {
        {"error", PluginResult::resultWithStatusMessageAsDictionaryCast(Status::Ok, {{"code", 1}}, "window.localFileSystem._castError"),
         true, "v instanceof FileError && v.code === 1"},
        {"fs", PluginResult::resultWithStatusMessageAsDictionaryCast(Status::Ok, {{"name", "persistent"}, {"root", folder}},
                                                                     "window.localFileSystem._castFS"),
         false, "v instanceof FileSystem && v.root instanceof DirectoryEntry && v.root.fullPath === '/r'"},
        {"entry", PluginResult::resultWithStatusMessageAsDictionaryCast(Status::Ok, file, "window.localFileSystem._castEntry"),
         false, "v instanceof FileEntry && v.name === 'a.txt' && v.isFile"},
        {"entries", PluginResult::resultWithStatusMessageAsArrayCast(Status::Ok, {folder.dump(), file.dump()},
                                                                     "window.localFileSystem._castEntries"),
         false, "v.length === 2 && v[0] instanceof DirectoryEntry && v[1] instanceof FileEntry"},
        {"date", PluginResult::resultWithStatusMessageAsDictionaryCast(Status::Ok, {{"modificationTime", 86400000}},
                                                                       "window.localFileSystem._castDate"),
         false, "v.modificationTime instanceof Date && v.modificationTime.getTime() === 86400000"},
        {"media", PluginResult::resultWithStatusMessageAsArrayCast(Status::Ok, {R"({"name":"a.wav","size":4})"},
                                                                   "navigator.device.capture._castMediaFile"),
         false, "v[0] instanceof MediaFile && v[0].size === 4"},
        {"found", PluginResult::resultWithStatusMessageAsArrayCast(Status::Ok, {R"({"id":"7"})"}, "navigator.contacts._findCallback"),
         false, "v[0] instanceof Contact && v[0].id === '7'"},
        {"contact", PluginResult::resultWithStatusMessageAsDictionaryCast(Status::Ok, {{"id", "8"}}, "navigator.contacts._contactCallback"),
         false, "v instanceof Contact && v.id === '8'"},
        {"contactError", PluginResult::resultWithStatusMessageAsIntCast(Status::Ok, 3, "navigator.contacts._errCallback"),
         true, "v instanceof ContactError && v.code === 3"},
        {"upload", PluginResult::resultWithStatusMessageAsDictionaryCast(Status::Ok, {{"responseCode", 200}},
                                                                         "navigator.fileTransfer._castUploadResult"),
         false, "v instanceof FileUploadResult && v.responseCode === 200"},
        {"transferError", PluginResult::resultWithStatusMessageAsDictionaryCast(Status::Ok, {{"code", 2}},
                                                                                "navigator.fileTransfer._castTransferError"),
         true, "v instanceof FileTransferError && v.code === 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call returns a fresh callback id, and the answer below is sent to that id.
        const auto id = page.value(std::string("call('") + c.name + "')").get<std::string>();
        runInPage(c.error ? c.result.toErrorCallbackString(id) : c.result.toSuccessCallbackString(id));
        // The check is wrapped in a function of v, and it must evaluate to true, not merely to
        // something truthy.
        EXPECT_EQ(page.value(std::string("(function (v) { return ") + c.check + "; })(got['" + c.name + "'])"), true);
    }
}

// Pages of the 1.x interface put their options into the arguments; text may hold a lone
// surrogate (half of a cut emoji), which has no UTF-8 form.
TEST_F(PhoneGapLibraryTest, OptionsAmongTheArgumentsJoinTheOptionsAndLoneSurrogatesBecomeReplacements) {
    struct Case {
        const char* what;
        const char* call;
        const char* sent;
    };
    // The callback counter runs on from case to case: Camera0, Contacts1, Debugconsole2 and then
    // Debugconsole3. In the second case, the options object among the arguments is merged into the
    // explicit options, leaving 'a' and 2 as path parts.
    const Case cases[] = {
        {"an options object", "PhoneGap.exec(null, null, 'com.phonegap.camera', 'getPicture', [{ quality: 50 }])",
         "vantoro://com.phonegap.camera.getPicture/Camera0?%7B%22quality%22%3A50%7D"},
        {"beside text and the explicit options",
         "PhoneGap.exec(null, null, 'com.phonegap.contacts', 'search', ['a', { fields: ['name'] }, 2], { b: 1 })",
         "vantoro://com.phonegap.contacts.search/Contacts1/a/2?%7B%22b%22%3A1%2C%22fields%22%3A%5B%22name%22%5D%7D"},
        {"a lone surrogate in text", "PhoneGap.exec(null, null, 'com.phonegap.debugconsole', 'log', ['a\\uD83D'])",
         "vantoro://com.phonegap.debugconsole.log/Debugconsole2/a%EF%BF%BD?%7B%7D"},
        {"a pair and a lone low half in the options",
         "PhoneGap.exec(null, null, 'com.phonegap.debugconsole', 'log', ['\\uD83D\\uDE00'], { t: '\\uDE00x' })",
         "vantoro://com.phonegap.debugconsole.log/Debugconsole3/%F0%9F%98%80?%7B%22t%22%3A%22%EF%BF%BDx%22%7D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = page.script.evaluate(c.call);
        ASSERT_FALSE(result.threw) << result.text;
        // Each call must send exactly one address.
        EXPECT_EQ(allSent(), std::vector<std::string>{c.sent});
    }
}

// A reader without a position within its timeout hears PositionError.TIMEOUT and is done; a
// watch hears it whenever that long passes without a position.
TEST_F(PhoneGapLibraryTest, TheGeolocationTimeoutFailsOnlyTheListenersThatHadNoPosition) {
    // One reader with a 500 ms timeout and one watch with an 800 ms timeout both wait on the same
    // fake clock.
    ASSERT_FALSE(page.script.evaluate(R"JS(
        var heard = [];
        function ok(name) { return function (p) { heard.push([name, p.coords.latitude]); }; }
        function fail(name) { return function (e) { heard.push([name, e.code]); }; }
        navigator.geolocation.getCurrentPosition(ok('late'), fail('late'), { timeout: 500 });
        var watch = navigator.geolocation.watchPosition(ok('watch'), fail('watch'), { timeout: 800 });
    )JS").threw);
    // Collects and drops the command that started location, so the check below sees only what is
    // sent later.
    allSent();
    page.script.advance(499);
    EXPECT_EQ(page.value("heard"), json::array());
    // At 500 ms the reader fails with code 3 and is done. The watch sends nothing, because it
    // still needs location.
    page.script.advance(1);
    EXPECT_EQ(page.value("heard"), json::parse(R"([["late",3]])"));
    EXPECT_EQ(allSent(), std::vector<std::string>{}) << "the watch still listens";

    // The position arrives at 500 ms. So the watch's 800 ms only run out at 1300 ms: nothing at
    // 799 ms later, and code 3 one millisecond after that.
    ASSERT_FALSE(page.script.evaluate("navigator.geolocation.setLocation({ coords: { latitude: 1.5 } });").threw);
    page.script.advance(799);
    EXPECT_EQ(page.value("heard"), json::parse(R"([["late",3],["watch",1.5]])"));
    page.script.advance(1);
    EXPECT_EQ(page.value("heard"), json::parse(R"([["late",3],["watch",1.5],["watch",3]])"));
    // After the watch is cleared, a reader with timeout 0 fails as soon as the clock is advanced
    // by 0.
    ASSERT_FALSE(page.script.evaluate("navigator.geolocation.clearWatch(watch);"
                                      "navigator.geolocation.getCurrentPosition(ok('none'), fail('none'), { timeout: 0 });")
                     .threw);
    page.script.advance(0);
    EXPECT_EQ(page.value("heard").back(), json::parse(R"(["none",3])"));
    const auto sent = allSent();
    ASSERT_FALSE(sent.empty());
    // With no listener left, the last command sent stops location.
    EXPECT_TRUE(sent.back().starts_with("vantoro://com.phonegap.geolocation.stopLocation/")) << "unused, it stops";
}

// The container's trips to the background and back, as the interface's events.
TEST_F(PhoneGapLibraryTest, SuspendAndResumeArePauseAndResume) {
    // Each container event is fired in the page, and the library fires its own event right after
    // it.
    for (const char* event : {"vantoro.device.suspend", "vantoro.device.resume"}) {
        ASSERT_FALSE(page.script.evaluate(platform::EventScript(event).str()).threw);
    }
    std::vector<std::string> names;
    for (const auto& event : page.script.events()) names.push_back(event.name);
    EXPECT_EQ(names, (std::vector<std::string>{"vantoro.device.suspend", "pause", "vantoro.device.resume", "resume"}));
}

// The container's beep plays once more than the count it is given.
TEST_F(PhoneGapLibraryTest, BeepAsksTheNotificationCommandToPlayTheTimesAsked) {
    ASSERT_FALSE(page.script.evaluate("navigator.notification.beep(3); navigator.notification.beep();").threw);
    // The count sent is one less than asked, so beep(3) sends 2 and beep() sends 0, since the
    // container plays once more than the count.
    EXPECT_EQ(allSent(), (std::vector<std::string>{"vantoro://VantoroNotification.beep/2?%7B%7D",
                                                          "vantoro://VantoroNotification.beep/0?%7B%7D"}));
}

// Plugins of the page set themselves up before "deviceready", or at once once it has passed; one
// that fails does not stop the others.
TEST_F(PhoneGapLibraryTest, ConstructorsRunBeforeDeviceReadyOrAtOnceAfterIt) {
    // The constructors are only queued here. The second one throws, to show that the third still
    // runs.
    ASSERT_FALSE(page.script.evaluate(R"JS(
        var order = [];
        document.addEventListener('deviceready', function () { order.push('ready'); });
        PhoneGap.addConstructor(function () { order.push('first'); });
        PhoneGap.addConstructor(function () { throw new Error('broken plugin'); });
        PhoneGap.addConstructor(function () { order.push('second'); });
    )JS").threw);
    // Nothing has run yet, because the library has not been told it is loaded.
    EXPECT_EQ(page.value("order"), json::array());
    // Sets DeviceInfo to an empty object, then calls PhoneGapLoaded. The queued constructors then
    // run in order, before deviceready.
    ASSERT_FALSE(page.script.evaluate("DeviceInfo = {};PhoneGapLoaded();").threw);
    ASSERT_FALSE(page.script.evaluate("PhoneGap.addConstructor(function () { order.push('late'); });").threw);
    // The constructor added after deviceready ran at once, so 'late' follows 'ready'.
    EXPECT_EQ(page.value("order"), json::parse(R"(["first","second","ready","late"])"));
    // The one log line comes from the constructor that threw.
    EXPECT_EQ(page.script.logs().size(), 1u) << "the failing constructor is logged";
}

}  // namespace
