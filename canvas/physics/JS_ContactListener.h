#pragma once

#include "canvas/physics/PhysicsBinding.h"
#include "canvas/physics/b2CListener.h"

#include <memory>

// `ContactListener`: an owned b2CListener whose `BeginContact` function scripts set.
class JS_ContactListener : public JS_PhysicsObject {
public:
    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;
    void dispose() override;

    // Shared with the worlds it is set on, so that it outlives their use of it.
    const std::shared_ptr<b2CListener>& m_b2ContactListener() const { return listener_; }

    JSValueRef _get_BeginContact(JSContextRef ctx);
    void _set_BeginContact(JSContextRef ctx, JSValueRef value);

    static const JSNativeClass nativeClass;

private:
    std::shared_ptr<b2CListener> listener_;
};
