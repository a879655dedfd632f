/*
 * Ties an alert to its notification plugin: the alert is its own delegate and passes the pressed
 * button's index on to the plugin, if the plugin still exists.
 */
#include "PhoneGap/PGAlertView.h"

#include "PhoneGap/PGNotification.h"

#include <utility>

PGAlertView::PGAlertView(const std::string& title, const std::string& message, std::weak_ptr<PGNotification> plugin,
                         std::string callbackId)
    : AlertView(title, message, nullptr), plugin_(std::move(plugin)), callbackId_(std::move(callbackId)) {
    setDelegate(this);
}

void PGAlertView::clickedButtonAtIndex(platform::ui::AlertView&, int index) {
    if (auto plugin = plugin_.lock()) plugin->alertViewClickedButtonAtIndex(*this, index);
}
