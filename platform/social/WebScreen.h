#pragma once

#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"
#include "platform/web/WebView.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::social {

// A web page over everything in the key window, with a "Cancel" button above it: the network's
// sign-in and dialog pages. Its owner decides on every navigation and hears of failed loads and
// of the user's cancel.
class WebScreen : public ui::ViewController, public WebViewDelegate {
public:
    struct Handlers {
        std::function<bool(const std::string& url, NavigationType type)> shouldStartLoad;
        std::function<void(const std::string& error)> didFailLoad;
        std::function<void()> cancelled;
    };

    explicit WebScreen(Handlers handlers);
    ~WebScreen() override;

    // Shows the screen and loads the address; false (logged) when there is no window to show it in.
    bool present(const std::string& address);
    // Takes the screen away; its page hears no more.
    void dismiss();

    std::shared_ptr<WebView> webView() const { return webView_; }
    std::shared_ptr<ui::Button> cancelButton() const { return cancelButton_; }

    void loadView() override;
    bool shouldStartLoad(WebView& webView, const std::string& url, NavigationType type) override;
    void didFailLoad(WebView& webView, const std::string& error) override;

private:
    Handlers handlers_;
    std::shared_ptr<WebView> webView_;
    std::shared_ptr<ui::Button> cancelButton_;
};

}  // namespace platform::social
