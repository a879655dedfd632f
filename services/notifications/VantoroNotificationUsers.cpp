// The push user operations: check, add, edit, delete, password mail, attributes and search.
#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/script/ScriptText.h"
#include "platform/script/ScriptValues.h"
#include "services/notifications/PushServiceRequest.h"
#include "services/notifications/VantoroNotification.h"

bool VantoroNotification::succeeded(const std::shared_ptr<VTSResponse>& reply) {
    return reply && reply->result == "ok";
}

// The event of a reply: success, or a failure whose message is failedText (the reply's own
// message when null) or, without a reply, withoutReply.
std::string VantoroNotification::outcome(const char* eventName, const std::shared_ptr<VTSResponse>& reply,
                                         const char* failedText, const char* withoutReply) {
    if (succeeded(reply)) return platform::EventScript(eventName).field("success", true);
    const std::string message = !reply ? std::string(withoutReply) : failedText ? std::string(failedText) : reply->message;
    return platform::EventScript(eventName).field("success", false).field("message", message);
}

// The e-mail is the third argument when given, else the reply's.
// With the stored user unchanged nothing is asked and the answer is success. On success the
// user is kept and, unless the companion browser's start-up asked (four arguments), the
// device registers for remote notifications.
std::shared_ptr<VTSResponse> VantoroNotification::keepPushUser(const Arguments& arguments, bool unchanged,
                                                               const std::string& address, bool emailGiven) {
    auto current = credentials();
    std::shared_ptr<VTSResponse> reply;
    if (unchanged) {
        reply = std::make_shared<VTSResponse>();
        reply->result = "ok";
        reply->email = current.strPushEmail;
    } else {
        reply = getPushServerResponse(address);
    }
    if (!succeeded(reply)) return reply;
    current.strPushUser = arguments.at(0);
    current.strPushPass = arguments.at(1);
    current.strPushEmail = emailGiven ? arguments.at(2) : reply->email;
    // Stored only by the registration: finding no user stored, it keeps the token with them, so
    // that the next registration of the same token sends nothing.
    keepCredentials(current);
    if (arguments.size() != 4) {
        if (auto* delegate = VantoroDelegate::sharedDelegate()) delegate->enablePushNotifications();
    }
    return reply;
}

std::shared_ptr<VTSResponse> VantoroNotification::checkPushUserInternal(const Arguments& arguments, const Options&) {
    const auto config = pushConfig();
    if (!config) return nullptr;
    const auto current = credentials();
    const bool unchanged = arguments.at(0) == current.strPushUser && arguments.at(1) == current.strPushPass;
    return keepPushUser(arguments, unchanged,
                        PushServiceRequest::checkUser(config->pushServer, arguments.at(0), arguments.at(1),
                                                      appName(arguments, 4, 3)),
                        false);
}

std::shared_ptr<VTSResponse> VantoroNotification::addPushUserInternal(const Arguments& arguments, const Options&) {
    const auto config = pushConfig();
    if (!config) return nullptr;
    const auto current = credentials();
    const bool unchanged = arguments.at(0) == current.strPushUser && arguments.at(1) == current.strPushPass &&
                           arguments.at(2) == current.strPushEmail;
    return keepPushUser(arguments, unchanged,
                        PushServiceRequest::addUser(config->pushServer, arguments.at(0), arguments.at(2),
                                                    arguments.at(1), appName(arguments, 4, 3)),
                        true);
}

// On success the enable event comes from the registration that follows.
void VantoroNotification::checkPushUser(const Arguments& arguments, const Options& options) {
    if (leftToCompanionPushView() || !pushConfig()) return;
    const auto reply = checkPushUserInternal(arguments, options);
    if (succeeded(reply)) return;
    injectUnlessCompanion(outcome("vantoro.notification.push.enable", reply, nullptr, kUnexpected));
}

void VantoroNotification::addPushUser(const Arguments& arguments, const Options& options) {
    if (leftToCompanionPushView() || !pushConfig()) return;
    const auto reply = addPushUserInternal(arguments, options);
    if (succeeded(reply)) return;
    const bool badPasscode = reply && reply->message == "invalid passcode";
    injectUnlessCompanion(outcome("vantoro.notification.push.enable", reply,
                                  badPasscode ? "invalid passcode" : "error adding user record to database", kUnexpected));
}

void VantoroNotification::editPushUser(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto config = pushConfig();
    if (!config || !requirePushUser("editPushUser")) return;
    auto current = credentials();
    PushServiceRequest::UserChanges changes{arguments.at(0), arguments.at(1),
                                            arguments.size() == 3 ? arguments.at(2) : ""};
    const auto reply = getPushServerResponse(PushServiceRequest::editUser(
        config->pushServer, current.strPushUser, current.strPushPass, config->appName, changes));
    if (succeeded(reply)) {
        if (!changes.email.empty()) current.strPushEmail = changes.email;
        if (!changes.passcode.empty()) current.strPushPass = changes.passcode;
        if (!changes.user.empty()) current.strPushUser = changes.user;
        saveCredentials(current);
    }
    injectUnlessCompanion(outcome("vantoro.notification.push.user.edit", reply, nullptr, kUnexpected));
}

void VantoroNotification::deletePushUser(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto config = pushConfig();
    if (!config || !requirePushUser("deletePushUser")) return;
    const bool appGiven = arguments.size() == 1 && !arguments.at(0).empty();
    const auto reply = deleteDevice(*config, appGiven ? arguments.at(0) : config->appName);
    // One application's user goes; the credentials stay for the others (the companion browser's own user).
    if (succeeded(reply) && !appGiven) {
        auto current = credentials();
        current.strPushUser.clear();
        current.strPushPass.clear();
        current.strPushEmail.clear();
        current.bAutoPush = false;  // the token stays
        saveCredentials(current);
    }
    injectUnlessCompanion(outcome("vantoro.notification.push.disable", reply, kUnexpected, kUnexpected));
}

bool VantoroNotification::deletePushUserForApp(const std::string& app) {
    const auto config = pushConfig();
    return config && !strPushUser().empty() && succeeded(deleteDevice(*config, app));
}

std::shared_ptr<VTSResponse> VantoroNotification::deleteDevice(const AppConfig& config, const std::string& app) {
    const auto current = credentials();
    return getPushServerResponse(PushServiceRequest::deleteDevice(config.pushServer, current.strPushUser,
                                                                  current.strPushPass, deviceIdentifier(), app));
}

void VantoroNotification::sendPushUserPass(const Arguments&, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto config = pushConfig();
    if (!config || !requirePushUser("sendPushUserPass")) return;
    const auto reply = getPushServerResponse(
        PushServiceRequest::getPasscode(config->pushServer, credentials().strPushUser, config->appName));
    inject(outcome("vantoro.notification.push.sendpassword", reply, "user does not exist", kUnexpected));
}

void VantoroNotification::setPushUserAttributes(const Arguments& arguments, const Options& options) {
    if (forwardToPushView(arguments, options, &VantoroNotification::setPushUserAttributes)) return;
    const auto config = pushConfig();
    if (!config || !requirePushUser("setPushUserAttributes")) return;
    const auto current = credentials();
    const auto reply = getPushServerResponse(PushServiceRequest::setUserAttributes(
        config->pushServer, current.strPushUser, current.strPushPass, appName(arguments, 2, 1), arguments.at(0)));
    inject(outcome("vantoro.notification.push.user.editattributes", reply, nullptr, kUnexpected));
}

void VantoroNotification::findPushUser(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto config = pushConfig();
    if (!config) return;
    const std::string& user = arguments.at(0);
    const std::string& email = arguments.at(1);
    const std::string address =
        user.empty() && email.empty() ? PushServiceRequest::findUser(config->pushServer, config->appName)
        : !user.empty()               ? PushServiceRequest::findUserByName(config->pushServer, user, config->appName)
                                      : PushServiceRequest::findUserByEmail(config->pushServer, email, config->appName);
    const auto reply = getPushServerResponse(address);
    const char* event = "vantoro.notification.push.user.find";
    if (succeeded(reply)) inject(platform::EventScript(event).field("success", true).field("userid", reply->user));
    else inject(outcome(event, reply, "unable to find a user", kUnexpectedLower));
}

void VantoroNotification::sendPushNotification(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto config = pushConfig();
    if (!config) return;
    const auto reply = getPushServerResponse(PushServiceRequest::sendMessage(
        config->pushServer, arguments.at(0), arguments.at(1), arguments.at(2), config->appName));
    inject(outcome("vantoro.notification.push.send", reply, kUnexpectedLower, kUnexpectedLower));
}

void VantoroNotification::broadcastPushNotification(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto config = pushConfig();
    if (!config) return;
    const auto reply = getPushServerResponse(
        PushServiceRequest::sendBroadcastMessage(config->pushServer, arguments.at(0), arguments.at(1), arguments.at(2),
                                                 flagFromText(arguments.at(3)), config->appName));
    inject(outcome("vantoro.notification.push.broadcast", reply, kUnexpectedLower, kUnexpectedLower));
}
