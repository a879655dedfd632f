#pragma once

#include "PhoneGap/PGPlugin.h"

#include <memory>
#include <string>

class PGAlertView;

// The page's alerts, prompts and vibration. Dialogs answer through the call's callback with
// the number of the pressed button, counted from 1.
class PGNotification : public PGPlugin {
public:
    static constexpr const char* kServiceName = "com.phonegap.notification";
    // The system sound that stands for the vibration motor.

    // Arguments: callback id, message. Options "title" (default "Alert") and "buttonLabel"
    // (default "OK"), split at "," into one button each; no cancel button.
    void alert(const Arguments& arguments, const Options& options);
    // As alert, but the whole label, commas included, is the single (cancel) button.
    void prompt(const Arguments& arguments, const Options& options);
    void vibrate(const Arguments& arguments, const Options& options);

    // Success with the int index + 1.
    void alertViewClickedButtonAtIndex(PGAlertView& alert, int index);

private:
    // The alert of the call, without buttons; the label of its buttons goes to buttonLabel.
    // Nothing for a call short of its callback id or message.
    std::shared_ptr<PGAlertView> makeAlert(const Arguments& arguments, const Options& options,
                                           std::string& buttonLabel);
};
