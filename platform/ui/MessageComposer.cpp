/*
 * Simulates sending a text message with an alert dialog. present makes a ComposerSession, which
 * adds itself to a static list so it outlives the call, then shows the alert with itself as
 * delegate. On dismissal the session logs, leaves the list and reports whether Send was pressed.
 * It is released on a later run-loop turn. canSendText reads only the setting.
 */
#include "platform/ui/MessageComposer.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/ui/AlertView.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace platform::ui {
namespace {

// A dismissal with this button index counts as sent; every other index counts as cancelled.
constexpr int kSendButton = 1;

std::string joined(const std::vector<std::string>& recipients) {
    std::string list;
    // Joins with ", ", so {a, b} gives "a, b" and no recipients give an empty string.
    for (const auto& recipient : recipients) list += (list.empty() ? "" : ", ") + recipient;
    return list;
}

// One composer on screen: it lives until its dialog is dismissed.
class ComposerSession : public AlertViewDelegate, public std::enable_shared_from_this<ComposerSession> {
public:
    ComposerSession(TextMessage message, std::function<void(bool)> finished)
        : message_(std::move(message)), finished_(std::move(finished)) {}

    void show() {
        // The list holds the owning reference that keeps the session alive after present returns;
        // the alert is handed this, not an owner.
        open().push_back(shared_from_this());
        alert_ = AlertView::create("New Message", "To: " + joined(message_.recipients) + "\n\n" + message_.body, this,
                                   "Cancel", {"Send"});
        alert_->show();
    }

    void didDismissWithButtonIndex(AlertView&, int index) override {
        const bool sent = index == kSendButton;
        VTLog("SMS: message to %s %s", joined(message_.recipients).c_str(), sent ? "sent (simulated)" : "cancelled");
        // Taken before the erase, which can drop the list's reference, so the session lives
        // through the rest of the method.
        const auto self = shared_from_this();
        auto& sessions = open();
        sessions.erase(std::remove(sessions.begin(), sessions.end(), self), sessions.end());
        // finished_ runs after the session has left the list.
        if (finished_) finished_(sent);
        // The dialog is still on its way out: the session (which holds it) goes after that.
        RunLoop::post([self] {});
    }

private:
    static std::vector<std::shared_ptr<ComposerSession>>& open() {
        static std::vector<std::shared_ptr<ComposerSession>> sessions;
        return sessions;
    }

    TextMessage message_;
    std::function<void(bool)> finished_;
    std::shared_ptr<AlertView> alert_;
};

}  // namespace

bool MessageComposer::canSendText() {
    // Only a value that compares equal to true turns the simulation on.
    return Settings::shared().value("device.sms") == true;
}

void MessageComposer::present(const TextMessage& message, std::function<void(bool sent)> finished) {
    // The shared_ptr made here is dropped when present returns; the list filled by show keeps the
    // session.
    std::make_shared<ComposerSession>(message, std::move(finished))->show();
}

}  // namespace platform::ui
