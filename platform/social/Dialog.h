#pragma once

#include "platform/social/Addresses.h"
#include "platform/social/WebScreen.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::social {

class Dialog;

// Hears how a dialog ended, on the main thread; the dialog's screen is gone by then.
class DialogDelegate {
public:
    virtual ~DialogDelegate() = default;
    virtual void dialogDidComplete(Dialog& dialog) = 0;
    virtual void dialogCompleteWithUrl(Dialog& dialog, const std::string& url) = 0;
    virtual void dialogDidNotCompleteWithUrl(Dialog& dialog, const std::string& url) = 0;
    virtual void dialogDidNotComplete(Dialog& dialog) = 0;
    virtual void dialogDidFail(Dialog& dialog, const std::string& error) = 0;
    // A link the user touched on the dialog's page; true opens it in the desktop's browser.
    virtual bool dialogShouldOpenURLInExternalBrowser(Dialog& dialog, const std::string& url) = 0;
};

// A dialog page of the network shown modally. How it ends is read from where the page goes:
// - to the redirect address with a query: completed with that address, unless the query
//   carries "error", "error_code" or "cancelled" (not completed with that address);
// - to the redirect address without a query: completed;
// - a link to another host: a touched link, never followed inside the dialog;
// - the "Cancel" button: not completed; a page that fails to load: failed.
class Dialog : public std::enable_shared_from_this<Dialog> {
public:
    Dialog(std::string address, Addresses addresses, std::weak_ptr<DialogDelegate> delegate);

    // Shows the page; without a window the delegate hears of a failure at once.
    void show();
    // The page while it shows, else nullptr.
    std::shared_ptr<WebScreen> screen() const { return screen_; }
    const std::string& address() const { return address_; }

private:
    bool decide(const std::string& url, NavigationType type);
    void touchedLink(const std::string& url);
    // Takes the page away, then tells the delegate.
    void end(const std::function<void(DialogDelegate&)>& tell);

    std::string address_;
    Addresses addresses_;
    std::weak_ptr<DialogDelegate> delegate_;
    std::shared_ptr<WebScreen> screen_;
};

}  // namespace platform::social
