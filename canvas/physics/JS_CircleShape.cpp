/*
 * Binds b2CircleShape to scripts with the shared shape functions and properties plus a view of its
 * centre, m_p. make hands an existing shared circle to copyConstructor with shouldDelete set to
 * false.
 */
#include "canvas/physics/JS_CircleShape.h"

#include "canvas/VividCanvas.h"

const JSNativeClass JS_CircleShape::nativeClass{
    "JS_CircleShape",
    ::make<JS_CircleShape>,
    shapeFunctions(),
    joined(shapeProperties(), {jsView<JS_CircleShape, &JS_CircleShape::m_p, &b2CircleShape::m_p>("m_p")}),
    &JS_PhysicsObject::nativeClass};

JSObjectRef JS_CircleShape::make(JSContextRef ctx, std::shared_ptr<b2CircleShape> circle) {
    return VividCanvas::copyConstructor(ctx, nativeClass, std::any(std::move(circle)), false);
}

void JS_CircleShape::dispose() {
    m_p.release();
    JS_Shape::dispose();
}
