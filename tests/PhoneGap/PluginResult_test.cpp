/*
 * Tests PluginResult's envelope text, the callback scripts built from it, its status texts and its
 * defaults. Each is checked as an exact string and also by running the script in a ScriptHarness
 * page whose PhoneGap stub records every callback. RecordingPage installs that stub and a cast
 * function once when it is built. Its run then evaluates one script, reads back the recorded calls
 * and clears them, so each run must see exactly one call. A CommaLocale is held during the numeric
 * tests, so a number formatted by the locale's decimal separator would show up in the envelope.
 */
#include "PhoneGap/PluginResult.h"
#include "testkit/CommaLocale.h"
#include "testkit/ScriptHarness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>

using nlohmann::json;
using Status = PluginResultStatus;

namespace {

// A page whose PhoneGap only records what it is handed, and a cast function that marks what
// passed through it.
class RecordingPage {
public:
    RecordingPage() {
        // The setup must not throw; otherwise each later run would fail on an undefined PhoneGap
        // instead of on the result under test.
        EXPECT_FALSE(page.evaluate(R"JS(
            var calls = [];
            var PhoneGap = {
                callbackSuccess: function (id, result) { calls.push({ kind: 'success', id: id, result: result }); },
                callbackError: function (id, result) { calls.push({ kind: 'error', id: id, result: result }); }
            };
            window.localFileSystem = { _castError: function (result) { result.cast = true; return result; } };
        )JS").threw);
    }

    // The one call the script made, as JSON.
    json run(const std::string& script) {
        const auto result = page.evaluate(script);
        EXPECT_FALSE(result.threw) << result.text << "\n" << script;
        // The calls are read before the page's array is reset, so the next run starts from an
        // empty list and an extra or missing call shows up as a size other than one.
        const auto calls = page.global("calls");
        page.evaluate("calls = [];");
        EXPECT_EQ(calls.size(), 1u) << script;
        // An empty list gives a null JSON value instead of indexing past the end.
        return calls.empty() ? json() : calls[0];
    }

    // Only the exact text "true" counts, so any other value, including a thrown error's text, is
    // false.
    bool holds(const std::string& expression) { return page.evaluate(expression).text == "true"; }

    testkit::ScriptHarness page;
};

const std::string kAwkwardText = "say \"hi\", back\\slash, it's\nnext\xE2\x80\xA8line";

TEST(PluginResultEnvelope, EachMessageKindExactlyAndAsThePageSeesIt) {
    testkit::CommaLocale comma;
    // Without an active comma locale, the double cases would also pass if formatting followed the
    // locale, so the test reports it.
    EXPECT_TRUE(comma.active()) << "no comma locale installed; numbers are not proven locale-free";
    struct Case {
        const char* name;
        PluginResult result;
        std::string envelope;
        json message;  // as the page's callback receives it
    };
    // The expected envelopes fix the spacing: a space after "status": and "message":, none around
    // "keepCallback". A double is printed with six decimals, so 0.25 becomes 0.250000. Array
    // elements are inserted as raw JSON texts: "1" becomes the number 1 and "\"two\"" the string
    // "two".
    const Case cases[] = {
        {"status alone", PluginResult::resultWithStatus(Status::Ok), R"({"status": 1, "message": "OK","keepCallback":0})",
         "OK"},
        {"int", PluginResult::resultWithStatusMessageAsInt(Status::Ok, 42),
         R"({"status": 1, "message": 42,"keepCallback":0})", 42},
        {"double", PluginResult::resultWithStatusMessageAsDouble(Status::Ok, 0.25),
         R"({"status": 1, "message": 0.250000,"keepCallback":0})", 0.25},
        {"empty array", PluginResult::resultWithStatusMessageAsArray(Status::Ok, {}),
         R"({"status": 1, "message": [],"keepCallback":0})", json::array()},
        {"array of JSON texts", PluginResult::resultWithStatusMessageAsArray(Status::Ok, {"1", "\"two\"", "{\"three\":3}"}),
         R"({"status": 1, "message": [1,"two",{"three":3}],"keepCallback":0})", json::parse(R"([1,"two",{"three":3}])")},
        {"dictionary", PluginResult::resultWithStatusMessageAsDictionary(Status::Error, {{"code", 3}, {"ratio", 0.5}}),
         R"({"status": 9, "message": {"code":3,"ratio":0.5},"keepCallback":0})", json{{"code", 3}, {"ratio", 0.5}}},
        {"error object", PluginResult::resultWithStatusMessageToErrorObject(Status::IoError, 5),
         R"({"status": 6, "message": {"code":5},"keepCallback":0})", json{{"code", 5}}},
        {"text", PluginResult::resultWithStatusMessageAsString(Status::Ok, kAwkwardText),
         R"({"status": 1, "message": "say \"hi\", back\\slash, it's\nnext\u2028line","keepCallback":0})", kAwkwardText},
    };
    RecordingPage page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.toJSONString(), c.envelope);
        // Parsing with exceptions off yields a discarded value for invalid text, which never
        // equals the parsed expectation, so malformed output fails here instead of throwing.
        EXPECT_EQ(json::parse(c.result.toJSONString(), nullptr, false), json::parse(c.envelope)) << "not JSON";
        // The success script must reach the page as one callbackSuccess call that carries the id
        // and an envelope whose message matches the case.
        const auto call = page.run(c.result.toSuccessCallbackString("Device1"));
        EXPECT_EQ(call["kind"], "success");
        EXPECT_EQ(call["id"], "Device1");
        EXPECT_EQ(call["result"]["message"], c.message);
        EXPECT_EQ(call["result"]["keepCallback"], 0);
    }
}

// The envelope is script: a double without digits must still be one.
TEST(PluginResultEnvelope, NonFiniteDoublesAreScriptLiterals) {
    testkit::CommaLocale comma;
    const auto nan = PluginResult::resultWithStatusMessageAsDouble(Status::Ok, std::numeric_limits<double>::quiet_NaN());
    const auto infinite =
        PluginResult::resultWithStatusMessageAsDouble(Status::Ok, -std::numeric_limits<double>::infinity());
    // A non-finite double is written as the script identifiers NaN and -Infinity, which are not
    // JSON numbers but evaluate as script.
    EXPECT_EQ(nan.toJSONString(), R"({"status": 1, "message": NaN,"keepCallback":0})");
    EXPECT_EQ(infinite.toJSONString(), R"({"status": 1, "message": -Infinity,"keepCallback":0})");
    RecordingPage page;
    // Replaces callbackSuccess with one that keeps only the message, then runs both scripts in one
    // evaluation, so seen holds Accel3's message first and Accel4's second.
    ASSERT_FALSE(page.page
                     .evaluate("var seen = []; PhoneGap.callbackSuccess = function (id, r) { seen.push(r.message); };" +
                               nan.toSuccessCallbackString("Accel3") + infinite.toSuccessCallbackString("Accel4"))
                     .threw);
    // Number.isNaN is needed because NaN never equals itself.
    EXPECT_TRUE(page.holds("Number.isNaN(seen[0]) && seen[1] === -Infinity"));
}

TEST(PluginResultCallback, CastFormIsTwoLinesThroughTheCastFunction) {
    const auto result = PluginResult::resultWithStatusMessageToErrorObject(Status::Ok, 1);
    // A result with a cast name becomes two statements: temp is assigned from the cast function
    // applied to the envelope, and temp is then passed to the callback. The envelope equals that
    // of the result without a cast, so the cast changes only the wrapping.
    const auto cast = PluginResult(Status::Ok, json{{"code", 1}}, "window.localFileSystem._castError");
    EXPECT_EQ(cast.toErrorCallbackString("File7"),
              "var temp = window.localFileSystem._castError(" + result.toJSONString() +
                  ");\nPhoneGap.callbackError('File7',temp);");
    EXPECT_EQ(PluginResult::resultWithStatusMessageAsStringCast(Status::Ok, "x", "f").toSuccessCallbackString("A1"),
              "var temp = f({\"status\": 1, \"message\": \"x\",\"keepCallback\":0});\nPhoneGap.callbackSuccess('A1',temp);");

    RecordingPage page;
    const auto call = page.run(cast.toErrorCallbackString("File7"));
    EXPECT_EQ(call["kind"], "error");
    EXPECT_EQ(call["id"], "File7");
    EXPECT_EQ(call["result"]["message"], json({{"code", 1}}));
    // The cast flag proves the result passed through _castError before reaching callbackError.
    EXPECT_EQ(call["result"]["cast"], true);
    // Without a cast name, the envelope is passed inline in a single statement.
    EXPECT_EQ(PluginResult::resultWithStatus(Status::Ok).toErrorCallbackString("File8"),
              R"(PhoneGap.callbackError('File8',{"status": 1, "message": "OK","keepCallback":0});)");
}

// A page picks its callback ids; one holding quotes must neither break the script nor run.
TEST(PluginResultCallback, CallbackIdsAreEscaped) {
    RecordingPage page;
    // The third id tries to close the quoted argument and run a statement of its own; each id must
    // come back unchanged, in both the plain and the cast form.
    for (const std::string id : {"it's", "a\"b\\c", "x');window.injected=1;('"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(page.run(PluginResult::resultWithStatus(Status::Ok).toSuccessCallbackString(id))["id"], id);
        EXPECT_EQ(page.run(PluginResult::resultWithStatusMessageAsIntCast(Status::Ok, 1, "window.localFileSystem._castError")
                               .toErrorCallbackString(id))["id"],
                  id);
    }
    // injected stays unset, so no id's text was ever executed.
    EXPECT_TRUE(page.page.global("injected").is_null());
}

TEST(PluginResultStatusText, EveryStatusHasItsText) {
    const char* texts[] = {"No result", "OK", "Class not found", "Illegal access", "Instantiation error",
                           "Malformed url", "IO error", "Invalid action", "JSON error", "Error"};
    // Statuses 0 to 9 map to the texts by index, and resultWithStatus uses the same text as its
    // message.
    for (int status = 0; status < 10; ++status) {
        EXPECT_EQ(com_phonegap_CommandStatusMsgs(status), texts[status]);
        EXPECT_EQ(std::get<std::string>(PluginResult::resultWithStatus(static_cast<Status>(status)).message()),
                  texts[status]);
    }
    // Codes outside 0 to 9 on either side give an empty text.
    EXPECT_EQ(com_phonegap_CommandStatusMsgs(10), "");
    EXPECT_EQ(com_phonegap_CommandStatusMsgs(-1), "");
}

TEST(PluginResultState, DefaultsAndTheKeepFlag) {
    // A default result has status NoResult, an empty string message and keepCallback 0.
    PluginResult empty;
    EXPECT_EQ(empty.status(), Status::NoResult);
    EXPECT_EQ(empty.toJSONString(), R"({"status": 0, "message": "","keepCallback":0})");
    auto kept = PluginResult::resultWithStatusMessageAsInt(Status::Ok, 7);
    // Setting the keep flag to true writes keepCallback as 1 instead of 0.
    kept.setKeepCallbackAsBool(true);
    EXPECT_EQ(kept.toJSONString(), R"({"status": 1, "message": 7,"keepCallback":1})");
    // Factories without Cast leave the cast name empty; the Cast variants store the given name.
    EXPECT_TRUE(PluginResult::resultWithStatusMessageAsDouble(Status::Ok, 1.5).cast().empty());
    EXPECT_EQ(PluginResult::resultWithStatusMessageAsDoubleCast(Status::Ok, 1.5, "g").cast(), "g");
}

}  // namespace
