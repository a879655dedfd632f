/*
 * Shows the page's alerts and prompts as PGAlertView dialogs and plays the vibration sound. alert
 * and prompt share makeAlert, which checks the arguments, reads the title and button label with
 * their defaults and ties the view to this plugin and the call's callback id. The two differ only
 * in how the label becomes buttons. A pressed button comes back through
 * alertViewClickedButtonAtIndex, which answers that callback id with a success.
 */
#include "PhoneGap/PGNotification.h"

#include "PhoneGap/PGAlertView.h"
#include "PhoneGap/PluginResult.h"
#include "platform/ui/SystemSound.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

// The callback id and the message: without them there is no one to show or to answer.
constexpr std::size_t kAlertArguments = 2;

// A value that is missing or no string, or options that are no object, give the default text.
std::string textOption(const Options& options, const char* key, const char* defaultText) {
    const auto& values = options.values();
    if (values.is_object()) {
        const auto found = values.find(key);
        if (found != values.end() && found->is_string()) return found->get<std::string>();
    }
    return defaultText;
}

// Every comma starts a new part and empty parts are kept: "Yes,,No" gives "Yes", "" and "No". A
// text without commas, even an empty one, is the single part.
std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (auto comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

std::shared_ptr<PGAlertView> PGNotification::makeAlert(const Arguments& arguments, const Options& options,
                                                       std::string& buttonLabel) {
    if (arguments.size() < kAlertArguments) return nullptr;
    buttonLabel = textOption(options, "buttonLabel", "OK");
    // The message is arguments.at(1), and the callback id the dialog answers is arguments.at(0).
    return std::make_shared<PGAlertView>(textOption(options, "title", "Alert"), arguments.at(1),
                                         std::static_pointer_cast<PGNotification>(shared_from_this()),
                                         arguments.at(0));
}

void PGNotification::alert(const Arguments& arguments, const Options& options) {
    std::string buttonLabel;
    auto alert = makeAlert(arguments, options, buttonLabel);
    if (!alert) return;
    for (const auto& title : splitAtCommas(buttonLabel)) alert->addButton(title);
    alert->show();
}

void PGNotification::prompt(const Arguments& arguments, const Options& options) {
    std::string buttonLabel;
    auto alert = makeAlert(arguments, options, buttonLabel);
    if (!alert) return;
    // The only button is made the cancel button.
    alert->setCancelButtonIndex(alert->addButton(buttonLabel));
    alert->show();
}

void PGNotification::vibrate(const Arguments&, const Options&) { platform::ui::SystemSound::play(platform::ui::SystemSound::kVibrate); }

void PGNotification::alertViewClickedButtonAtIndex(PGAlertView& alert, int index) {
    // The view counts buttons from 0, so the page is told 1 for the first button.
    const auto result = PluginResult::resultWithStatusMessageAsInt(PluginResultStatus::Ok, index + 1);
    writeJavascript(result.toSuccessCallbackString(alert.callbackId()));
}
