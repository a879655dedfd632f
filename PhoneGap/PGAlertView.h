#pragma once

#include "platform/ui/AlertView.h"

#include <memory>
#include <string>

class PGNotification;

// An alert shown for the page: it remembers the call's callback id and hands the pressed
// button to its plugin. The plugin is held weakly, so an alert answered after its web view
// (and with it the plugin) has gone does nothing.
class PGAlertView : public platform::ui::AlertView, private platform::ui::AlertViewDelegate {
public:
    PGAlertView(const std::string& title, const std::string& message, std::weak_ptr<PGNotification> plugin,
                std::string callbackId);

    const std::string& callbackId() const { return callbackId_; }

private:
    void clickedButtonAtIndex(platform::ui::AlertView& alert, int index) override;

    std::weak_ptr<PGNotification> plugin_;
    std::string callbackId_;
};
