/*
 * Builds the GET addresses of the push service's commands, with one function per command and
 * nothing sent from here. Each function passes its already encoded parameters to request, which
 * appends them in the given order as "&name=value" after "/?CMD=vtpush.<command>". Most values go
 * through percentEncode. The attribute text of setUserAttributes is form-encoded instead, and a
 * few values are fixed text. editUser and sendBroadcastMessage add parameters on top of what
 * request builds.
 */
#include "services/notifications/PushServiceRequest.h"

#include "core/app/VantoroDelegate.h"
#include "platform/io/Http.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace PushServiceRequest {
namespace {

using platform::Http::percentEncode;
using Parameter = std::pair<std::string_view, std::string>;

// "<server>/?CMD=vtpush.<command>&name=value...", the values given already encoded.
std::string request(std::string_view server, std::string_view command, std::initializer_list<Parameter> parameters) {
    // Names and values are appended as they stand, with no encoding at this step. Example: server
    // "S", command "checkuser" and the parameter user "bob" give
    // "S/?CMD=vtpush.checkuser&user=bob".
    std::string address = std::string(server) + "/?CMD=vtpush." + std::string(command);
    for (const auto& [name, value] : parameters) address.append("&").append(name).append("=").append(value);
    return address;
}

// Form encoding: a blank as "+", every other reserved byte as %XX.
std::string formEncoded(std::string_view value) {
    std::string text;
    // Each run between blanks is percent-encoded on its own, and each blank becomes "+". Tracing
    // "a b": the first pass encodes "a", appends "+" and sets start to 2. The second pass finds no
    // blank, so npos - start takes the rest, "b", and the result is "a+b". An empty value gives
    // "", and a trailing blank ends with an empty run, so "a " gives "a+".
    for (std::size_t start = 0;;) {
        const auto blank = value.find(' ', start);
        text += percentEncode(value.substr(start, blank - start));
        if (blank == std::string_view::npos) return text;
        text += '+';
        start = blank + 1;
    }
}

// A "~" goes in only once text is non-empty. So {"7", "8", "9"} gives "7~8~9", an empty list gives
// "", and a leading empty id leaves no trace: {"", "x"} gives "x".
std::string joined(const std::vector<std::string>& ids) {
    std::string text;
    for (const auto& id : ids) {
        if (!text.empty()) text += '~';
        text += id;
    }
    return text;
}

}  // namespace

// Uses the same command as getMessagesForUser but sends no lastid.
std::string getMessagesForStoredUser(std::string_view server, std::string_view user, std::string_view passcode,
                                     std::string_view device, std::string_view app) {
    return request(server, "getmessagesforuser",
                   {{"user", percentEncode(user)},
                    {"passcode", percentEncode(passcode)},
                    {"device", percentEncode(device)},
                    {"appname", percentEncode(app)}});
}

std::string getMessagesForUser(std::string_view server, std::string_view user, std::string_view passcode,
                               std::string_view device, std::string_view lastid, std::string_view app) {
    return request(server, "getmessagesforuser",
                   {{"user", percentEncode(user)},
                    {"passcode", percentEncode(passcode)},
                    {"device", percentEncode(device)},
                    {"lastid", percentEncode(lastid)},
                    {"appname", percentEncode(app)}});
}

std::string addDevice(std::string_view server, const DeviceRegistration& registration) {
    // The flag is joined to the command name, so "&orvine=1" lands right after the command and
    // before user. The type and production values are fixed text, and istolbin is "1" or "0".
    return request(server, registration.fromCompanionPushView ? "adddevice&orvine=1" : "adddevice",
                   {{"user", percentEncode(registration.user)},
                    {"passcode", percentEncode(registration.passcode)},
                    {"deviceid", percentEncode(registration.deviceid)},
                    {"token", percentEncode(registration.token)},
                    {"type", "iOS"},
                    {"model", percentEncode(registration.model)},
                    {"production", "1"},
                    {"appname", percentEncode(registration.app)},
                    {"devicekey", percentEncode(registration.devicekey)},
                    {"istolbin", VantoroDelegate::isContainerProduct() ? "1" : "0"}});
}

std::string checkUser(std::string_view server, std::string_view user, std::string_view passcode, std::string_view app) {
    // checkuser sends only user, passcode and appname.
    return request(server, "checkuser",
                   {{"user", percentEncode(user)}, {"passcode", percentEncode(passcode)}, {"appname", percentEncode(app)}});
}

std::string addUser(std::string_view server, std::string_view user, std::string_view email, std::string_view passcode,
                    std::string_view app) {
    return request(server, "adduser",
                   {{"user", percentEncode(user)},
                    {"email", percentEncode(email)},
                    {"passcode", percentEncode(passcode)},
                    {"appname", percentEncode(app)}});
}

std::string editUser(std::string_view server, std::string_view user, std::string_view passcode, std::string_view app,
                     const UserChanges& changes) {
    std::string address =
        request(server, "edituser", {{"user", percentEncode(user)}, {"passcode", percentEncode(passcode)}, {"appname", percentEncode(app)}});
    // Only non-empty changes are appended, after appname and in the order email, newpasscode,
    // newuser. With all three empty, the address is a plain edituser with user, passcode and
    // appname.
    if (!changes.email.empty()) address += "&email=" + percentEncode(changes.email);
    if (!changes.passcode.empty()) address += "&newpasscode=" + percentEncode(changes.passcode);
    if (!changes.user.empty()) address += "&newuser=" + percentEncode(changes.user);
    return address;
}

std::string deleteDevice(std::string_view server, std::string_view user, std::string_view passcode,
                         std::string_view deviceid, std::string_view app) {
    return request(server, "deletedevice",
                   {{"user", percentEncode(user)},
                    {"passcode", percentEncode(passcode)},
                    {"deviceid", percentEncode(deviceid)},
                    {"appname", percentEncode(app)}});
}

std::string getPasscode(std::string_view server, std::string_view user, std::string_view app) {
    // getpasscode sends the user and app only, with no passcode.
    return request(server, "getpasscode", {{"user", percentEncode(user)}, {"appname", percentEncode(app)}});
}

std::string setUserAttributes(std::string_view server, std::string_view user, std::string_view passcode,
                              std::string_view app, std::string_view attributes) {
    // Only attributes uses formEncoded, so its blanks arrive as "+" where every other value would
    // carry %20.
    return request(server, "setuserattributes",
                   {{"user", percentEncode(user)},
                    {"passcode", percentEncode(passcode)},
                    {"appname", percentEncode(app)},
                    {"attributes", formEncoded(attributes)}});
}

std::string findUser(std::string_view server, std::string_view app) {
    // All three find functions use the command "finduser". They differ only in which of user or
    // email they send; findUser sends neither.
    return request(server, "finduser", {{"appname", percentEncode(app)}});
}

std::string findUserByName(std::string_view server, std::string_view user, std::string_view app) {
    return request(server, "finduser", {{"user", percentEncode(user)}, {"appname", percentEncode(app)}});
}

std::string findUserByEmail(std::string_view server, std::string_view email, std::string_view app) {
    return request(server, "finduser", {{"email", percentEncode(email)}, {"appname", percentEncode(app)}});
}

std::string readMessages(std::string_view server, std::string_view user, std::string_view passcode,
                         const std::vector<std::string>& ids, std::string_view app) {
    // The joined ids are encoded as a single value, so each "~" goes through percentEncode
    // together with the ids.
    return request(server, "readmessages",
                   {{"user", percentEncode(user)},
                    {"passcode", percentEncode(passcode)},
                    {"msgs", percentEncode(joined(ids))},
                    {"appname", percentEncode(app)}});
}

std::string sendMessage(std::string_view server, std::string_view user, std::string_view msg, std::string_view data,
                        std::string_view app) {
    // sendmessage carries the target user, the message, the data and the app, but no passcode.
    return request(server, "sendmessage",
                   {{"user", percentEncode(user)}, {"msg", percentEncode(msg)}, {"data", percentEncode(data)}, {"appname", percentEncode(app)}});
}

std::string sendBroadcastMessage(std::string_view server, std::string_view msg, std::string_view data,
                                 std::string_view attributes, bool skipVendorPush, std::string_view app) {
    std::string attributesAndSkip = percentEncode(attributes);
    // This text is appended after the attributes were encoded, so it stays unencoded and the
    // server reads it as a parameter of its own. Example:
    // "...&attributes=<encoded>&skipvendorpush=1&appname=...".
    if (skipVendorPush) attributesAndSkip += "&skipvendorpush=1";
    return request(server, "sendbroadcastmessage",
                   {{"msg", percentEncode(msg)},
                    {"data", percentEncode(data)},
                    {"attributes", attributesAndSkip},
                    {"appname", percentEncode(app)}});
}

}  // namespace PushServiceRequest
