#include "canvas/physics/PhysicsClasses.h"

#include "canvas/physics/JS_AABB.h"
#include "canvas/physics/JS_BodyDef.h"
#include "canvas/physics/JS_CircleShape.h"
#include "canvas/physics/JS_FixtureDef.h"
#include "canvas/physics/JS_PolygonShape.h"
#include "canvas/physics/JS_Vec2.h"

void registerPhysicsClasses() {
    for (const JSNativeClass* nativeClass : {&JS_Vec2::nativeClass, &JS_AABB::nativeClass, &JS_BodyDef::nativeClass,
                                             &JS_PolygonShape::nativeClass, &JS_CircleShape::nativeClass,
                                             &JS_FixtureDef::nativeClass}) {
        JSNativeClasses::add(*nativeClass);
    }
}
