#pragma once

#include "canvas/physics/JS_Shape.h"

#include <box2d/b2_circle_shape.h>

// `CircleShape`: an owned circle, or one a fixture definition hands out without owning it.
class JS_CircleShape : public JS_Shape<b2CircleShape> {
public:
    void dispose() override;

    b2CircleShape* m_b2CircleShape() const { return value_.get(); }

    static JSObjectRef make(JSContextRef ctx, std::shared_ptr<b2CircleShape> circle);

    static const JSNativeClass nativeClass;

private:
    VectorView m_p;
};
