/*
 * Shows a network dialog page in a WebScreen and turns its navigations, load failures and cancel
 * into calls on the delegate. show() wires the screen's handlers to the dialog through weak
 * pointers, decide() classifies each navigation, and end() dismisses the screen before telling the
 * delegate. The dialog must be owned by a shared_ptr before show() runs, as weak_from_this and
 * shared_from_this are used.
 */
#include "platform/social/Dialog.h"

#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/social/FormFields.h"
#include "platform/ui/Launcher.h"

namespace platform::social {

namespace {

bool marksFailure(const Parameters& fields) {
    return fields.contains("error") || fields.contains("error_code") || fields.contains("cancelled");
}

}  // namespace

Dialog::Dialog(std::string address, Addresses addresses, std::weak_ptr<DialogDelegate> delegate)
    : address_(std::move(address)), addresses_(std::move(addresses)), delegate_(std::move(delegate)) {}

void Dialog::show() {
    std::weak_ptr<Dialog> weakSelf = weak_from_this();
    screen_ = std::make_shared<WebScreen>(WebScreen::Handlers{
        .shouldStartLoad = [weakSelf](const std::string& url, NavigationType type) {
            const auto self = weakSelf.lock();
            // Once the dialog is gone, navigation goes ahead unchecked.
            return !self || self->decide(url, type);
        },
        .didFailLoad = [weakSelf](const std::string& error) {
            if (const auto self = weakSelf.lock()) self->end([&](DialogDelegate& d) { d.dialogDidFail(*self, error); });
        },
        .cancelled = [weakSelf] {
            if (const auto self = weakSelf.lock()) self->end([&](DialogDelegate& d) { d.dialogDidNotComplete(*self); });
        },
    });
    screen_->view();
    // When present fails, end() runs and reports the failure before show() returns.
    if (!screen_->present(address_)) {
        end([this](DialogDelegate& d) { d.dialogDidFail(*this, "There is no window to show the dialog in"); });
    }
}

bool Dialog::decide(const std::string& url, NavigationType type) {
    if (addresses_.isRedirect(url)) {
        const auto parsed = Url::parse(url);
        // A redirect address that does not parse is treated as having no query, and so as
        // completed.
        const std::string query = parsed ? parsed->query.value_or("") : "";
        if (query.empty()) {
            end([this](DialogDelegate& d) { d.dialogDidComplete(*this); });
        } else if (marksFailure(parseForm(query))) {
            end([&](DialogDelegate& d) { d.dialogDidNotCompleteWithUrl(*this, url); });
        } else {
            end([&](DialogDelegate& d) { d.dialogCompleteWithUrl(*this, url); });
        }
        // Every redirect outcome returns false, so the screen never loads the redirect address
        // itself.
        return false;
    }
    const auto target = Url::parse(url);
    const auto home = Url::parse(address_);
    // Only link clicks to another host leave; other navigation types, same-host links and
    // addresses that fail to parse load inside the dialog.
    if (type == NavigationType::LinkClicked && target && home && !target->hostIs(home->host)) {
        touchedLink(url);
        return false;
    }
    return true;
}

void Dialog::touchedLink(const std::string& url) {
    const auto delegate = delegate_.lock();
    // A missing delegate or a refusal drops the link without a message.
    if (!delegate || !delegate->dialogShouldOpenURLInExternalBrowser(*this, url)) return;
    // Only web pages leave for the browser: other schemes could start programs or read files.
    if (!isWebAddress(url)) {
        logError("social: a dialog's link that is no web address is not opened");
        return;
    }
    ui::Launcher::open(url);
}

void Dialog::end(const std::function<void(DialogDelegate&)>& tell) {
    // Kept alive while the delegate hears of the end, which may release the dialog.
    const auto self = shared_from_this();
    // Moving screen_ into the posted task leaves it null, so screen() reports no page once the
    // dialog has ended.
    if (screen_) {
        screen_->dismiss();
        // The page may be the one asking right now: it goes once its callback has returned.
        RunLoop::post([screen = std::move(screen_)] {});
    }
    if (const auto delegate = delegate_.lock()) tell(*delegate);
}

}  // namespace platform::social
