#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The status of a plugin's answer. Plugins answer success and most failures with Ok: which
// callback script they write tells the page which it was.
enum class PluginResultStatus : int {
    NoResult = 0,
    Ok = 1,
    ClassNotFound = 2,
    IllegalAccess = 3,
    Instantiation = 4,
    MalformedUrl = 5,
    IoError = 6,
    InvalidAction = 7,
    JsonError = 8,
    Error = 9,
};

// The text of each status, by its number: the message of a result made from a status alone.
// Empty for a number that is no status.
std::string_view com_phonegap_CommandStatusMsgs(int status);

// One answer of a plugin: its JSON envelope and the script that hands it to the page library's
// callbacks.
class PluginResult {
public:
    // Elements that are JSON texts already.
    using JsonTexts = std::vector<std::string>;
    // Nothing, a text, an int, a double, an array of JSON texts or a dictionary.
    using Message = std::variant<std::monostate, std::string, int, double, JsonTexts, nlohmann::json>;

    // Status NoResult, no message, no cast.
    PluginResult() = default;
    PluginResult(PluginResultStatus status, Message message, std::string cast);

    static PluginResult resultWithStatus(PluginResultStatus status);
    static PluginResult resultWithStatusMessageAsString(PluginResultStatus status, std::string message);
    static PluginResult resultWithStatusMessageAsArray(PluginResultStatus status, JsonTexts message);
    static PluginResult resultWithStatusMessageAsInt(PluginResultStatus status, int message);
    static PluginResult resultWithStatusMessageAsDouble(PluginResultStatus status, double message);
    static PluginResult resultWithStatusMessageAsDictionary(PluginResultStatus status, nlohmann::json message);
    static PluginResult resultWithStatusMessageAsStringCast(PluginResultStatus status, std::string message,
                                                            std::string cast);
    static PluginResult resultWithStatusMessageAsArrayCast(PluginResultStatus status, JsonTexts message,
                                                           std::string cast);
    static PluginResult resultWithStatusMessageAsIntCast(PluginResultStatus status, int message, std::string cast);
    static PluginResult resultWithStatusMessageAsDoubleCast(PluginResultStatus status, double message,
                                                            std::string cast);
    static PluginResult resultWithStatusMessageAsDictionaryCast(PluginResultStatus status, nlohmann::json message,
                                                                std::string cast);
    // The message {"code": code}.
    static PluginResult resultWithStatusMessageToErrorObject(PluginResultStatus status, int code);

    void setKeepCallbackAsBool(bool keep) { keepCallback_ = keep; }

    // {"status": 1, "message": "OK","keepCallback":0} and its kin, spacing exactly so.
    std::string toJSONString() const;
    // PhoneGap.callbackSuccess('<id>',<envelope>); or, with a cast, the two-line form that
    // passes the envelope through the cast function first.
    std::string toSuccessCallbackString(std::string_view callbackId) const;
    std::string toErrorCallbackString(std::string_view callbackId) const;

    PluginResultStatus status() const { return status_; }
    const Message& message() const { return message_; }
    bool keepCallback() const { return keepCallback_; }
    const std::string& cast() const { return cast_; }

private:
    std::string callbackString(std::string_view function, std::string_view callbackId) const;
    std::string messageText() const;

    PluginResultStatus status_ = PluginResultStatus::NoResult;
    Message message_;
    bool keepCallback_ = false;
    std::string cast_;
};
