// The push user operations: check, add, edit, delete, password mail, attributes and search.
#include "core/app/VantoroDelegate.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
#include "core/config/DeviceTaggedURL.h"
#include "platform/script/ScriptText.h"
#include "platform/script/ScriptValues.h"
#include "services/notifications/PushServiceRequest.h"
#include "services/notifications/VantoroNotification.h"

// A reply counts as a success only when it exists and its result is exactly "ok". A null reply,
// which stands for no answer, is always a failure.
bool VantoroNotification::succeeded(const std::shared_ptr<VTSResponse>& reply) {
    return reply && reply->result == "ok";
}

// The event of a reply: success, or a failure whose message is failedText (the reply's own
// message when null) or, without a reply, withoutReply.
std::string VantoroNotification::outcome(const char* eventName, const std::shared_ptr<VTSResponse>& reply,
                                         const char* failedText, const char* withoutReply) {
    if (succeeded(reply)) return platform::EventScript(eventName).field("success", true);
    // The null check comes before failedText, so a missing reply never has its message read. For
    // example, addPushUser's "invalid passcode" text is used only when a reply came back.
    const std::string message = !reply ? std::string(withoutReply) : failedText ? std::string(failedText) : reply->message;
    return platform::EventScript(eventName).field("success", false).field("message", message);
}

// A made-up success that carries the stored e-mail. keepPushUser then treats an unchanged user
// like a service success, and with emailGiven false it writes the stored e-mail back over itself.
std::shared_ptr<VTSResponse> VantoroNotification::unchangedUserReply() const {
    auto reply = std::make_shared<VTSResponse>();
    reply->result = "ok";
    reply->email = credentials().strPushEmail;
    return reply;
}

// The e-mail is the third argument when given, else the reply's. On success the user is kept
// and, unless the companion browser's start-up asked (four arguments), the device registers
// for remote notifications.
std::shared_ptr<VTSResponse> VantoroNotification::keepPushUser(const Arguments& arguments,
                                                               const std::shared_ptr<VTSResponse>& reply,
                                                               bool emailGiven) {
    // A failure passes through unchanged and leaves the stored credentials as they were.
    if (!succeeded(reply)) return reply;
    auto current = credentials();
    // Arguments 0 and 1 are stored as the user and the passcode, whichever request produced the
    // reply.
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

// With the stored user unchanged nothing is asked and the answer is success.
std::optional<VantoroNotification::UserRequest> VantoroNotification::checkUserRequest(const Arguments& arguments) const {
    // Without a push configuration there is no request. Both kinds of caller then return with no
    // reply and no event.
    const auto config = pushConfig();
    if (!config) return std::nullopt;
    const auto current = credentials();
    // The request counts as unchanged only when both user and passcode equal the stored ones. The
    // address is still built, but it is never asked. emailGiven is false, so a successful reply's
    // e-mail replaces the stored one.
    return UserRequest{arguments.at(0) == current.strPushUser && arguments.at(1) == current.strPushPass,
                       PushServiceRequest::checkUser(config->pushServer, arguments.at(0), arguments.at(1),
                                                     appName(arguments, 4, 3)),
                       false};
}

std::optional<VantoroNotification::UserRequest> VantoroNotification::addUserRequest(const Arguments& arguments) const {
    const auto config = pushConfig();
    if (!config) return std::nullopt;
    const auto current = credentials();
    // Adding also needs argument 2, the e-mail, to match before the request is skipped. emailGiven
    // is true, so the given e-mail is stored. Note that addUser takes the e-mail before the
    // passcode, which is not the order of the arguments.
    return UserRequest{arguments.at(0) == current.strPushUser && arguments.at(1) == current.strPushPass &&
                           arguments.at(2) == current.strPushEmail,
                       PushServiceRequest::addUser(config->pushServer, arguments.at(0), arguments.at(2), arguments.at(1),
                                                   appName(arguments, 4, 3)),
                       true};
}

// The companion browser's start-up worker waits for the reply where it runs.
std::shared_ptr<VTSResponse> VantoroNotification::userRequestNow(const Arguments& arguments,
                                                                 const std::optional<UserRequest>& request) {
    // A missing configuration gives nullptr, which callers see as no reply at all.
    if (!request) return nullptr;
    // An unchanged user never reaches the push service. Otherwise the reply is fetched right here,
    // before the user is kept.
    const auto reply = request->unchanged ? unchangedUserReply() : getPushServerResponse(request->address);
    return keepPushUser(arguments, reply, request->emailGiven);
}

void VantoroNotification::answerUserRequest(const Arguments& arguments, const UserRequest& request, ReplyHandler then) {
    // An unchanged user is answered at once: then runs before this method returns.
    if (request.unchanged) {
        then(keepPushUser(arguments, unchangedUserReply(), request.emailGiven));
        return;
    }
    // The arguments are captured by value because the reply arrives after this call has returned.
    // The user is kept only once that reply is in.
    askPushService(request.address, [this, arguments, emailGiven = request.emailGiven,
                                     then = std::move(then)](const std::shared_ptr<VTSResponse>& reply) {
        then(keepPushUser(arguments, reply, emailGiven));
    });
}

// The Internal variants hand the reply back to their caller and inject no event.
std::shared_ptr<VTSResponse> VantoroNotification::checkPushUserInternal(const Arguments& arguments, const Options&) {
    return userRequestNow(arguments, checkUserRequest(arguments));
}

std::shared_ptr<VTSResponse> VantoroNotification::addPushUserInternal(const Arguments& arguments, const Options&) {
    return userRequestNow(arguments, addUserRequest(arguments));
}

// On success the enable event comes from the registration that follows.
void VantoroNotification::checkPushUser(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto request = checkUserRequest(arguments);
    if (!request) return;
    answerUserRequest(arguments, *request, [this](const std::shared_ptr<VTSResponse>& reply) {
        // A success injects nothing here. A failure carries the reply's own message, or
        // kUnexpected when there was no reply.
        if (succeeded(reply)) return;
        injectUnlessCompanion(outcome("vantoro.notification.push.enable", reply, nullptr, kUnexpected));
    });
}

void VantoroNotification::addPushUser(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto request = addUserRequest(arguments);
    if (!request) return;
    answerUserRequest(arguments, *request, [this](const std::shared_ptr<VTSResponse>& reply) {
        if (succeeded(reply)) return;
        // Only the service's exact "invalid passcode" message reaches the page. Any other failure
        // message is replaced by the database text.
        const bool badPasscode = reply && reply->message == "invalid passcode";
        injectUnlessCompanion(outcome("vantoro.notification.push.enable", reply,
                                      badPasscode ? "invalid passcode" : "error adding user record to database",
                                      kUnexpected));
    });
}

void VantoroNotification::editPushUser(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto config = pushConfig();
    if (!config || !requirePushUser("editPushUser")) return;
    const auto current = credentials();
    // The e-mail is taken only when exactly three arguments are given. An empty field means "leave
    // as is" when the reply is handled.
    PushServiceRequest::UserChanges changes{arguments.at(0), arguments.at(1),
                                            arguments.size() == 3 ? arguments.at(2) : ""};
    // The request signs in with the stored user and passcode, not the new ones, which is why
    // requirePushUser is checked first.
    const auto address = PushServiceRequest::editUser(config->pushServer, current.strPushUser, current.strPushPass,
                                                      config->appName, changes);
    askPushService(address, [this, changes](const std::shared_ptr<VTSResponse>& reply) {
        if (succeeded(reply)) {
            auto edited = credentials();
            // Only the non-empty changes are stored. For example, the arguments ("", "newpass")
            // replace just the passcode and keep the user and e-mail.
            if (!changes.email.empty()) edited.strPushEmail = changes.email;
            if (!changes.passcode.empty()) edited.strPushPass = changes.passcode;
            if (!changes.user.empty()) edited.strPushUser = changes.user;
            saveCredentials(edited);
        }
        // The edit event is injected on success and on failure alike.
        injectUnlessCompanion(outcome("vantoro.notification.push.user.edit", reply, nullptr, kUnexpected));
    });
}

void VantoroNotification::deletePushUser(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto config = pushConfig();
    if (!config || !requirePushUser("deletePushUser")) return;
    // appGiven holds only for exactly one non-empty argument. With no argument, or with an empty
    // one, the configured appName is used, and a success clears the stored user.
    const bool appGiven = arguments.size() == 1 && !arguments.at(0).empty();
    askPushService(deleteDeviceAddress(*config, appGiven ? arguments.at(0) : config->appName),
                   [this, appGiven](const std::shared_ptr<VTSResponse>& reply) {
                       // One application's user goes; the credentials stay for the others (the companion
                       // browser's own user).
                       if (succeeded(reply) && !appGiven) {
                           auto current = credentials();
                           current.strPushUser.clear();
                           current.strPushPass.clear();
                           current.strPushEmail.clear();
                           current.bAutoPush = false;  // the token stays
                           saveCredentials(current);
                       }
                       // kUnexpected is given as failedText as well, so every failure reports that
                       // same text and the service's own message never reaches the page.
                       injectUnlessCompanion(outcome("vantoro.notification.push.disable", reply, kUnexpected, kUnexpected));
                   });
}

bool VantoroNotification::deletePushUserForApp(const std::string& app) {
    const auto config = pushConfig();
    // This runs synchronously: it is true only with a configuration, a stored user and a
    // successful reply. The stored credentials are left untouched even when it succeeds.
    return config && !strPushUser().empty() && succeeded(getPushServerResponse(deleteDeviceAddress(*config, app)));
}

// The stored user and passcode, together with this device's identifier, make the deletion apply to
// this device under the named app.
std::string VantoroNotification::deleteDeviceAddress(const AppConfig& config, const std::string& app) const {
    const auto current = credentials();
    return PushServiceRequest::deleteDevice(config.pushServer, current.strPushUser, current.strPushPass,
                                            deviceIdentifier(), app);
}

void VantoroNotification::sendPushUserPass(const Arguments&, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto config = pushConfig();
    if (!config || !requirePushUser("sendPushUserPass")) return;
    // Only the stored user name is sent; no passcode is needed to ask for it.
    askPushService(PushServiceRequest::getPasscode(config->pushServer, credentials().strPushUser, config->appName),
                   [this](const std::shared_ptr<VTSResponse>& reply) {
                       // This uses inject where most of the other operations use
                       // injectUnlessCompanion.
                       inject(outcome("vantoro.notification.push.sendpassword", reply, "user does not exist", kUnexpected));
                   });
}

void VantoroNotification::setPushUserAttributes(const Arguments& arguments, const Options& options) {
    // Instead of the leftToCompanionPushView check, this operation hands its own member, arguments
    // and options to forwardToPushView, and stops here when that returns true.
    if (forwardToPushView(arguments, options, &VantoroNotification::setPushUserAttributes)) return;
    const auto config = pushConfig();
    if (!config || !requirePushUser("setPushUserAttributes")) return;
    const auto current = credentials();
    // Argument 0 carries the attributes. The app name comes from appName(arguments, 2, 1).
    askPushService(PushServiceRequest::setUserAttributes(config->pushServer, current.strPushUser, current.strPushPass,
                                                         appName(arguments, 2, 1), arguments.at(0)),
                   [this](const std::shared_ptr<VTSResponse>& reply) {
                       inject(outcome("vantoro.notification.push.user.editattributes", reply, nullptr, kUnexpected));
                   });
}

void VantoroNotification::findPushUser(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto config = pushConfig();
    if (!config) return;
    const std::string& user = arguments.at(0);
    const std::string& email = arguments.at(1);
    // With both empty, the search covers the whole app. A user name wins over an e-mail when both
    // are given. For example, ("", "a@b") searches by e-mail.
    const std::string address =
        user.empty() && email.empty() ? PushServiceRequest::findUser(config->pushServer, config->appName)
        : !user.empty()               ? PushServiceRequest::findUserByName(config->pushServer, user, config->appName)
                                      : PushServiceRequest::findUserByEmail(config->pushServer, email, config->appName);
    askPushService(address, [this](const std::shared_ptr<VTSResponse>& reply) {
        const char* event = "vantoro.notification.push.user.find";
        // On success the page gets the reply's user as userid. No stored user is needed for this
        // search.
        if (succeeded(reply)) inject(platform::EventScript(event).field("success", true).field("userid", reply->user));
        else inject(outcome(event, reply, "unable to find a user", kUnexpectedLower));
    });
}

void VantoroNotification::sendPushNotification(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto config = pushConfig();
    if (!config) return;
    // No stored user is needed. The first three arguments go to sendMessage in their own order.
    askPushService(PushServiceRequest::sendMessage(config->pushServer, arguments.at(0), arguments.at(1),
                                                   arguments.at(2), config->appName),
                   [this](const std::shared_ptr<VTSResponse>& reply) {
                       // Both failure texts are kUnexpectedLower, so the service's message never
                       // reaches the page.
                       inject(outcome("vantoro.notification.push.send", reply, kUnexpectedLower, kUnexpectedLower));
                   });
}

void VantoroNotification::broadcastPushNotification(const Arguments& arguments, const Options&) {
    if (leftToCompanionPushView()) return;
    const auto config = pushConfig();
    if (!config) return;
    // The fourth argument arrives as text and is turned into a flag before the address is built.
    askPushService(PushServiceRequest::sendBroadcastMessage(config->pushServer, arguments.at(0), arguments.at(1),
                                                            arguments.at(2), flagFromText(arguments.at(3)), config->appName),
                   [this](const std::shared_ptr<VTSResponse>& reply) {
                       // As with sending, every failure reports the same lower-case text.
                       inject(outcome("vantoro.notification.push.broadcast", reply, kUnexpectedLower, kUnexpectedLower));
                   });
}
