#pragma once

#include <memory>

class VantoroWebView;

// Base of the modules the bundle names under "modules". Every web view creates its own
// modules when it is created; the base does nothing at either step.
class VantoroModule {
public:
    VantoroModule() = default;
    virtual ~VantoroModule() = default;
    VantoroModule(const VantoroModule&) = delete;
    VantoroModule& operator=(const VantoroModule&) = delete;

    // Once, when the owning web view is created.
    virtual void setup(const std::shared_ptr<VantoroWebView>& webView) { (void)webView; }
    // When a page registers the module through the device command.
    virtual void initialize(const std::shared_ptr<VantoroWebView>& webView) { (void)webView; }
};

using VantoroModulePtr = std::shared_ptr<VantoroModule>;
