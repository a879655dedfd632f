/*
 * Builds a plugin's answer and turns it into the script that hands it to the page. Each factory
 * stores a status, one kind of message and an optional cast function name. messageText renders the
 * message, toJSONString wraps it in the status envelope, and callbackString wraps that envelope in
 * a call to PhoneGap.callbackSuccess or PhoneGap.callbackError. setKeepCallbackAsBool must be
 * called before the script is made, since the flag is read only when the envelope is written.
 */
#include "PhoneGap/PluginResult.h"

#include "platform/io/Json.h"
#include "platform/script/ScriptText.h"

#include <array>
#include <utility>

namespace {

// Indexed by the status number, so the order must follow PluginResultStatus: Ok is 1 and gives
// "OK", Error is 9 and gives "Error".
constexpr std::array<std::string_view, 10> kStatusTexts = {
    "No result", "OK", "Class not found", "Illegal access", "Instantiation error",
    "Malformed url", "IO error", "Invalid action", "JSON error", "Error",
};

// Inserts each element verbatim with bare commas, because elements are JSON texts already: {"1",
// "\"a\""} gives 1,"a". An empty list gives an empty text, so the array is written as [].
std::string joined(const PluginResult::JsonTexts& elements) {
    std::string text;
    for (const auto& element : elements) {
        if (!text.empty()) text += ',';
        text += element;
    }
    return text;
}

// Overloaded lambdas for std::visit.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
// Deduction guide so that Overloaded{lambda, ...} takes its base types from the lambdas it is
// given.
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace

std::string_view com_phonegap_CommandStatusMsgs(int status) {
    // Any number outside 0..9, such as -1 or 10, gives an empty view rather than reading past the
    // table.
    return status >= 0 && status < static_cast<int>(kStatusTexts.size()) ? kStatusTexts[status] : std::string_view();
}

PluginResult::PluginResult(PluginResultStatus status, Message message, std::string cast)
    : status_(status), message_(std::move(message)), cast_(std::move(cast)) {}

PluginResult PluginResult::resultWithStatus(PluginResultStatus status) {
    // The status text becomes a string message, so resultWithStatus(Ok) writes "message": "OK".
    return {status, std::string(com_phonegap_CommandStatusMsgs(static_cast<int>(status))), {}};
}

PluginResult PluginResult::resultWithStatusMessageAsString(PluginResultStatus status, std::string message) {
    return {status, std::move(message), {}};
}

PluginResult PluginResult::resultWithStatusMessageAsArray(PluginResultStatus status, JsonTexts message) {
    return {status, std::move(message), {}};
}

PluginResult PluginResult::resultWithStatusMessageAsInt(PluginResultStatus status, int message) {
    return {status, message, {}};
}

PluginResult PluginResult::resultWithStatusMessageAsDouble(PluginResultStatus status, double message) {
    return {status, message, {}};
}

PluginResult PluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus status, nlohmann::json message) {
    return {status, std::move(message), {}};
}

PluginResult PluginResult::resultWithStatusMessageAsStringCast(PluginResultStatus status, std::string message,
                                                               std::string cast) {
    return {status, std::move(message), std::move(cast)};
}

PluginResult PluginResult::resultWithStatusMessageAsArrayCast(PluginResultStatus status, JsonTexts message,
                                                              std::string cast) {
    return {status, std::move(message), std::move(cast)};
}

PluginResult PluginResult::resultWithStatusMessageAsIntCast(PluginResultStatus status, int message, std::string cast) {
    return {status, message, std::move(cast)};
}

PluginResult PluginResult::resultWithStatusMessageAsDoubleCast(PluginResultStatus status, double message,
                                                               std::string cast) {
    return {status, message, std::move(cast)};
}

PluginResult PluginResult::resultWithStatusMessageAsDictionaryCast(PluginResultStatus status, nlohmann::json message,
                                                                   std::string cast) {
    return {status, std::move(message), std::move(cast)};
}

PluginResult PluginResult::resultWithStatusMessageToErrorObject(PluginResultStatus status, int code) {
    // Stored as a dictionary, so the envelope holds {"code":...} as a JSON object rather than as
    // quoted text.
    return {status, nlohmann::json{{"code", code}}, {}};
}

// The message as the envelope writes it: numbers bare and never in the locale's form, arrays
// of JSON texts joined, dictionaries as JSON, anything else as a quoted, escaped JSON string.
std::string PluginResult::messageText() const {
    // No message is written as the empty JSON string "" rather than null. A double is formatted
    // with six fixed decimals and an int is written bare.
    return std::visit(
        Overloaded{
            [](std::monostate) { return std::string("\"\""); },
            [](const std::string& text) {
                return "\"" + platform::escapeScriptString(text, platform::ScriptQuote::Double) + "\"";
            },
            [](int number) { return platform::formatNumber(number); },
            [](double number) { return platform::formatFixed(number, 6); },
            [](const JsonTexts& elements) { return "[" + joined(elements) + "]"; },
            [](const nlohmann::json& dictionary) { return platform::Json::write(dictionary); },
        },
        message_);
}

std::string PluginResult::toJSONString() const {
    // keepCallback is written as 1 or 0, not true or false, and the spacing differs between
    // fields. Text that matches the envelope exactly depends on both.
    return "{\"status\": " + platform::formatNumber(static_cast<int>(status_)) + ", \"message\": " + messageText() +
           ",\"keepCallback\":" + (keepCallback_ ? "1" : "0") + "}";
}

std::string PluginResult::callbackString(std::string_view function, std::string_view callbackId) const {
    // The callback id is escaped for a single-quoted script string, so a quote inside the id
    // cannot end the literal.
    const std::string id = "'" + platform::escapeScriptString(callbackId) + "'";
    // Without a cast, toSuccessCallbackString("c1") on resultWithStatus(Ok) gives
    // PhoneGap.callbackSuccess('c1',{"status": 1, "message": "OK","keepCallback":0});
    if (cast_.empty()) return "PhoneGap." + std::string(function) + "(" + id + "," + toJSONString() + ");";
    // cast_ is pasted into the script as a function expression. Its return value, not the
    // envelope, reaches the callback.
    return "var temp = " + cast_ + "(" + toJSONString() + ");\nPhoneGap." + std::string(function) + "(" + id +
           ",temp);";
}

std::string PluginResult::toSuccessCallbackString(std::string_view callbackId) const {
    return callbackString("callbackSuccess", callbackId);
}

std::string PluginResult::toErrorCallbackString(std::string_view callbackId) const {
    return callbackString("callbackError", callbackId);
}
