/*
 * Adds each physics binding class to the native class registry in one pass.
 */
#include "canvas/physics/PhysicsClasses.h"

#include "canvas/physics/JS_AABB.h"
#include "canvas/physics/JS_Body.h"
#include "canvas/physics/JS_BodyDef.h"
#include "canvas/physics/JS_CircleShape.h"
#include "canvas/physics/JS_Contact.h"
#include "canvas/physics/JS_ContactListener.h"
#include "canvas/physics/JS_Fixture.h"
#include "canvas/physics/JS_FixtureDef.h"
#include "canvas/physics/JS_PolygonShape.h"
#include "canvas/physics/JS_Vec2.h"
#include "canvas/physics/JS_World.h"

void registerPhysicsClasses() {
    // The shared superclass JS_PhysicsObject, which every entry names, is not listed itself. A new
    // binding needs an entry here for this function to add it.
    for (const JSNativeClass* nativeClass : {&JS_Vec2::nativeClass, &JS_AABB::nativeClass, &JS_BodyDef::nativeClass,
                                             &JS_PolygonShape::nativeClass, &JS_CircleShape::nativeClass,
                                             &JS_FixtureDef::nativeClass, &JS_World::nativeClass, &JS_Body::nativeClass,
                                             &JS_Fixture::nativeClass, &JS_Contact::nativeClass,
                                             &JS_ContactListener::nativeClass}) {
        JSNativeClasses::add(*nativeClass);
    }
}
