#pragma once

#include "core/bridge/PageInitContributor.h"

#include <string>

class VantoroWebView;

// What the running container tells its web views and its master view about how it was opened,
// and its part of every page's initial state. The application delegate is the host; the layers
// below it see only this, so they never depend on the delegate.
class ContainerHost : public PageInitContributor {
public:
    ~ContainerHost() override;

    // The host of this process, or null before one exists (tests run without).
    static ContainerHost* shared();

    // Opened by a companion-browser link.
    virtual bool isCompanionMode() const = 0;
    // Still starting up, and not opened for the developer login screen.
    virtual bool isStartingUp() const = 0;
    // In companion mode, after each page a web view loaded (main thread).
    virtual void pageLoaded(VantoroWebView& view) = 0;
    // Whether the bridge runs every command for a document at that address (main thread); a
    // page with a document it does not may only close its own tab.
    virtual bool answersBridgeFrom(const std::string&) const { return true; }

protected:
    // A newer host takes over; a host that goes away clears only itself.
    void becomeShared();
};
