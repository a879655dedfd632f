#pragma once

#include "canvas/physics/JS_CircleShape.h"
#include "canvas/physics/JS_PolygonShape.h"

#include <box2d/b2_fixture.h>

#include <variant>

// `FixtureDef`: an owned Box2D fixture definition. It holds the shape last assigned to it, so
// the shape lives as long as the definition refers to it, even once its script object is gone.
class JS_FixtureDef : public JS_PhysicsValue<b2FixtureDef> {
public:
    void dispose() override;

    // The definition with its shape as it stands now (a polygon set as an edge gives its edge).
    b2FixtureDef* m_b2FixtureDef();

    JSValueRef _get_shape(JSContextRef ctx);
    void _set_shape(JSContextRef ctx, JSValueRef value);

    static const JSNativeClass nativeClass;

private:
    std::variant<std::monostate, std::shared_ptr<ScriptPolygon>, std::shared_ptr<b2CircleShape>> shape_;
    HeldObject m_shape;
};
