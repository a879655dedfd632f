#pragma once

#include "canvas/JS_BaseClass.h"
#include "canvas/ProtectedCallback.h"

#include <memory>

namespace platform::ui {
class Button;
}

// An invisible native button over the canvas ("Button"), made with its frame and its down and
// up callbacks: new Button(x, y, w, h, down, up). Its view goes with the object.
class JS_Button : public JS_BaseClass {
public:
    ~JS_Button() override;

    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;
    void dispose() override;

    void onButtonDown();
    void onButtonUp();
    void layoutAccordingToOrientation();
    void orientationChange();

    const std::shared_ptr<platform::ui::Button>& nativeButton() const { return button; }
    int layoutOrientation() const { return orientation; }

    static const JSNativeClass nativeClass;

private:
    void invoke(const ProtectedCallback& callback);
    void release();

    std::shared_ptr<platform::ui::Button> button;
    ProtectedCallback callbackDown;
    ProtectedCallback callbackUp;
    int orientation = 1;
    double x = 0, y = 0, w = 0, h = 0;
    bool observing = false;
};
