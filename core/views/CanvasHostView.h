#pragma once

#include "platform/ui/View.h"
#include "platform/ui/ViewPeer.h"

#include <functional>
#include <memory>
#include <string>

// The canvas host as the master view controller and the device services see it. The canvas
// subsystem lies above the core, so it registers the factory that makes its host view; without
// one (a container built without the canvas) no host view is made.
class CanvasHostView : public platform::ui::View {
public:
    // Makes a host view over parent with the frame; landscape says how the screen is held.
    using Factory = std::function<std::shared_ptr<CanvasHostView>(const std::shared_ptr<platform::ui::View>& parent,
                                                                  platform::ui::Rect frame, bool landscape)>;
    static void setFactory(Factory factory);
    // Null when no factory is registered.
    static std::shared_ptr<CanvasHostView> make(const std::shared_ptr<platform::ui::View>& parent,
                                                platform::ui::Rect frame, bool landscape);

    // Evaluates the script in the canvas context (main thread).
    virtual void injectJSFromString(const std::string& script) = 0;
    // The interface orientation the canvas is now shown in (main thread).
    virtual void deviceDidRotate(int orientation) = 0;
    // The web root the canvas loads its missing files from; empty for none (main thread).
    virtual std::string remotePath() const { return {}; }

protected:
    explicit CanvasHostView(platform::ui::Rect frame) : View(frame) {}
    // A host view that takes touches itself.
    CanvasHostView(platform::ui::Rect frame, std::unique_ptr<platform::ui::ViewPeer> peer)
        : View(frame, std::move(peer)) {}
};
