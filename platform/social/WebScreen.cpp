/*
 * Puts a web view under a bar with a Cancel button, shows it modally in the key window, and
 * forwards the web view's navigation decisions, its load failures and the button to the owner's
 * handlers. loadView() must run before present(), which loads into the web view that loadView()
 * creates. dismiss() and the destructor both stop the screen acting as the web view's delegate, so
 * nothing reaches the handlers once the screen is going.
 */
#include "platform/social/WebScreen.h"

#include "platform/runtime/Log.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace platform::social {

namespace {

constexpr ui::Color kBarColor{0.23, 0.35, 0.6, 1};

}  // namespace

WebScreen::WebScreen(Handlers handlers) : handlers_(std::move(handlers)) {}

WebScreen::~WebScreen() {
    if (webView_) webView_->setDelegate(nullptr);
}

void WebScreen::loadView() {
    const ui::Rect frame = ui::mainApplicationFrame();
    auto root = ui::View::create({0, 0, frame.width, frame.height});
    setView(root);

    auto bar = ui::View::create({0, 0, frame.width, ui::kNavigationBarHeight});
    bar->setBackgroundColor(kBarColor);
    root->addSubview(bar);
    // The button is a quarter of the width, at most 90: 80 wide on a 320-wide frame, 90 on an
    // 800-wide one.
    cancelButton_ = ui::Button::create({0, 0, std::min(90.0, frame.width / 4), ui::kNavigationBarHeight});
    cancelButton_->setTitle("Cancel");
    // The handler may dismiss and release this screen: it runs on a copy.
    cancelButton_->addAction(ui::ControlEvent::TouchUpInside, [this] {
        const auto cancelled = handlers_.cancelled;
        if (cancelled) cancelled();
    });
    bar->addSubview(cancelButton_);

    // Fills the space below the bar, with zero height rather than a negative one when the frame is
    // shorter than the bar.
    webView_ = WebView::create({0, ui::kNavigationBarHeight, frame.width, std::max(0.0, frame.height - ui::kNavigationBarHeight)});
    webView_->setDelegate(this);
    root->addSubview(webView_);
}

bool WebScreen::present(const std::string& address) {
    ui::Window* window = ui::Window::keyWindow();
    if (!window) {
        // The address may carry the access token: it stays out of the log.
        logError("social: no window to show the network's page in");
        return false;
    }
    // The window gets a shared pointer, so the screen itself must be owned by one.
    window->presentModal(std::static_pointer_cast<ui::ViewController>(shared_from_this()));
    webView_->loadURL(address);
    return true;
}

void WebScreen::dismiss() {
    if (webView_) {
        webView_->setDelegate(nullptr);
        webView_->stopLoading();
    }
    if (ui::Window* window = ui::Window::keyWindow()) window->dismissModal(shared_from_this());
}

bool WebScreen::shouldStartLoad(WebView&, const std::string& url, NavigationType type) {
    // With no handler, every navigation goes ahead.
    const auto decide = handlers_.shouldStartLoad;
    return !decide || decide(url, type);
}

void WebScreen::didFailLoad(WebView&, const std::string& error) {
    const auto failed = handlers_.didFailLoad;
    if (failed) failed(error);
}

}  // namespace platform::social
