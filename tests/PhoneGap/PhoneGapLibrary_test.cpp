// The page library phonegap.js, run in JavaScriptCore with the results the plugins write.
#include "PhoneGap/PluginResult.h"
#include "PhoneGapPage.h"

#include <string>
#include <vector>

using nlohmann::json;
using Status = PluginResultStatus;

namespace {

class PhoneGapLibraryTest : public PhoneGapTest {
protected:
    // Runs the plugin's script in the page.
    void answer(const std::string& script) {
        const auto result = page.script.evaluate(script);
        ASSERT_FALSE(result.threw) << result.text << "\n" << script;
    }

    PhoneGapPage page;
};

TEST_F(PhoneGapLibraryTest, CallsCarryTheirCallbackIdFirstAndAnswersReachTheirCallbacks) {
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
    ASSERT_EQ(ids, (std::vector<std::string>{"Camera0", "File1", "Media2", "Geolocation3"}));
    EXPECT_EQ(page.takeSent(), std::vector<std::string>{"vantoro://com.phonegap.camera.getPicture/Camera0/x%20y/2?"
                                                         "%7B%22quality%22%3A50%7D"});

    auto kept = PluginResult::resultWithStatusMessageAsInt(Status::Ok, 1);
    kept.setKeepCallbackAsBool(true);
    answer(kept.toSuccessCallbackString(ids[0]));
    answer(PluginResult::resultWithStatusMessageAsInt(Status::Ok, 2).toSuccessCallbackString(ids[0]));
    answer(PluginResult::resultWithStatusMessageAsInt(Status::Ok, 3).toSuccessCallbackString(ids[0]));
    answer(PluginResult::resultWithStatus(Status::Ok).toSuccessCallbackString(ids[2]));
    answer(PluginResult::resultWithStatusMessageAsString(Status::Ok, "no such file").toErrorCallbackString(ids[1]));
    answer(PluginResult::resultWithStatus(Status::Ok).toSuccessCallbackString("Unknown9"));
    answer(PluginResult::resultWithStatusMessageAsDouble(Status::Ok, 0.5).toSuccessCallbackString(ids[3]));
    EXPECT_EQ(page.value("heard"), json::parse(R"([["a","ok",1],["a","ok",2],["b","fail","no such file"],["c","ok",0.5]])"));
    EXPECT_EQ(page.script.logs().size(), 1u) << "the failing page callback is logged";
}

// Each cast of the plugins turns the message into the interface's objects.
TEST_F(PhoneGapLibraryTest, CastFunctionsMakeTheInterfaceObjects) {
    ASSERT_FALSE(page.script.evaluate(R"JS(
        var got = {};
        function into(name) { return function (value) { got[name] = value; }; }
        function call(name) { return PhoneGap.exec(into(name), into(name), 'com.phonegap.file', name); }
    )JS").threw);
    struct Case {
        const char* name;
        PluginResult result;
        bool error;
        const char* check;  // true of got[name]
    };
    const json file = {{"isFile", true}, {"isDirectory", false}, {"name", "a.txt"}, {"fullPath", "/r/a.txt"}};
    const json folder = {{"isFile", false}, {"isDirectory", true}, {"name", "r"}, {"fullPath", "/r"}};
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
        const auto id = page.value(std::string("call('") + c.name + "')").get<std::string>();
        answer(c.error ? c.result.toErrorCallbackString(id) : c.result.toSuccessCallbackString(id));
        EXPECT_EQ(page.value(std::string("(function (v) { return ") + c.check + "; })(got['" + c.name + "'])"), true);
    }
}

}  // namespace
