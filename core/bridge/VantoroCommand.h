#pragma once

#include "core/bridge/CommandArguments.h"

#include <memory>

class VantoroWebView;

// Base of every page-script command. The web view owns its commands, so a command only
// keeps a weak link back: work that outlives the web view (a thread still reporting)
// finds it gone instead of touching freed memory.
class VantoroCommand {
public:
    VantoroCommand() = default;
    virtual ~VantoroCommand() = default;
    VantoroCommand(const VantoroCommand&) = delete;
    VantoroCommand& operator=(const VantoroCommand&) = delete;

    // Called once, right after construction, by whoever creates the command. Commands that
    // need more set-up override it and call this first.
    virtual void initWithWebView(const std::shared_ptr<VantoroWebView>& webView) { webView_ = webView; }

    // Null once the web view has gone.
    std::shared_ptr<VantoroWebView> webView() const { return webView_.lock(); }

private:
    std::weak_ptr<VantoroWebView> webView_;
};

using VantoroCommandPtr = std::shared_ptr<VantoroCommand>;
