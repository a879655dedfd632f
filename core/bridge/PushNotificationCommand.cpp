/*
 * Looks up the web view's "VantoroNotification" command and narrows it to the push interface.
 */
#include "core/bridge/PushNotificationCommand.h"

#include "core/bridge/VantoroWebView.h"

std::shared_ptr<PushNotificationCommand> pushNotificationCommand(VantoroWebView& webView) {
    // The cast yields null when the lookup returns null or a command of another type.
    return std::dynamic_pointer_cast<PushNotificationCommand>(
        webView.getCommandInstance(PushNotificationCommand::kClassName));
}
