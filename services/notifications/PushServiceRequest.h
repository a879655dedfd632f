#pragma once

#include <string>
#include <string_view>
#include <vector>

// The addresses of the maker's push service: the push server followed by
// "/?CMD=vtpush.<command>" and the command's parameters. Every value is percent-encoded, so
// no value can end its parameter or add another; the server decodes the very text given.
namespace PushServiceRequest {

// The messages of the user the container stores.
std::string getMessagesForStoredUser(std::string_view server, std::string_view user, std::string_view passcode,
                                     std::string_view device, std::string_view app);
// The messages of any user after the last id the page has.
std::string getMessagesForUser(std::string_view server, std::string_view user, std::string_view passcode,
                               std::string_view device, std::string_view lastid, std::string_view app);

struct DeviceRegistration {
    std::string user;
    std::string passcode;
    std::string deviceid;  // the device's unique identifier
    std::string token;     // the push token
    std::string model;
    std::string app;
    std::string devicekey;  // the analytics device id
    bool fromCompanionPushView = false;  // sent as "adddevice&orvine=1"
};
// "istolbin" says whether this build is the container product itself.
std::string addDevice(std::string_view server, const DeviceRegistration& registration);

std::string checkUser(std::string_view server, std::string_view user, std::string_view passcode, std::string_view app);
std::string addUser(std::string_view server, std::string_view user, std::string_view email, std::string_view passcode,
                    std::string_view app);

// What edituser changes; empty values are left out.
struct UserChanges {
    std::string email;
    std::string passcode;
    std::string user;
};
std::string editUser(std::string_view server, std::string_view user, std::string_view passcode, std::string_view app,
                     const UserChanges& changes);

std::string deleteDevice(std::string_view server, std::string_view user, std::string_view passcode,
                         std::string_view deviceid, std::string_view app);
std::string getPasscode(std::string_view server, std::string_view user, std::string_view app);
// The attributes go form-encoded: a blank as "+".
std::string setUserAttributes(std::string_view server, std::string_view user, std::string_view passcode,
                              std::string_view app, std::string_view attributes);

std::string findUser(std::string_view server, std::string_view app);
std::string findUserByName(std::string_view server, std::string_view user, std::string_view app);
std::string findUserByEmail(std::string_view server, std::string_view email, std::string_view app);

// The ids joined with "~".
std::string readMessages(std::string_view server, std::string_view user, std::string_view passcode,
                         const std::vector<std::string>& ids, std::string_view app);
std::string sendMessage(std::string_view server, std::string_view user, std::string_view msg, std::string_view data,
                        std::string_view app);
std::string sendBroadcastMessage(std::string_view server, std::string_view msg, std::string_view data,
                                 std::string_view attributes, bool skipVendorPush, std::string_view app);

}  // namespace PushServiceRequest
