/*
 * Lets scripts set a BeginContact function that Box2D's begin-contact callback calls.
 * JS_ContactListener owns a b2CListener holding that function. On each begin contact, the listener
 * finds the canvas through the world's context, wraps the contact in a JS_Contact tied to a new
 * ContactScope, and calls the function with it. dispose drops the function, so later contacts
 * return early.
 */
#include "canvas/physics/JS_ContactListener.h"

#include "canvas/VividCanvas.h"
#include "canvas/physics/JS_Contact.h"
#include "canvas/physics/PhysicsWorld.h"

const JSNativeClass JS_ContactListener::nativeClass{
    "JS_ContactListener",
    make<JS_ContactListener>,
    {},
    {jsProperty<&JS_ContactListener::_get_BeginContact, &JS_ContactListener::_set_BeginContact>("BeginContact")},
    &JS_PhysicsObject::nativeClass};

void b2CListener::BeginContact(b2Contact* contact) {
    // With no function set, nothing is looked up or built.
    if (!function.get()) return;
    PhysicsWorld* world = PhysicsWorld::of(contact->GetFixtureA()->GetBody()->GetWorld());
    VividCanvas* canvas = world && world->context() ? VividCanvas::forContext(world->context()) : nullptr;
    if (!canvas) return;
    // Inside a step (its time-of-impact phase) bodies may have moved since the step began.
    world->writePoses();
    // Only this function holds the scope strongly, and JS_Contact keeps it weakly. Once
    // BeginContact returns the scope is freed, so any contact a script kept answers null from then
    // on.
    const auto scope = std::make_shared<ContactScope>(ContactScope{*world});
    const JSValueRef argument = JS_Contact::make(canvas->ctx(), scope, contact);
    // An exception is logged there; the step goes on.
    canvas->invokeCallback(function.get(), nullptr, 1, &argument);
}

void JS_ContactListener::initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc,
                                         const JSValueRef argv[]) {
    JS_PhysicsObject::initWithContext(ctx, object, argc, argv);
    listener_ = std::make_shared<b2CListener>();
}

void JS_ContactListener::dispose() {
    if (listener_) listener_->function.reset();
    JS_PhysicsObject::dispose();
}

JSValueRef JS_ContactListener::_get_BeginContact(JSContextRef) {
    return listener_ ? listener_->function.get() : nullptr;
}

void JS_ContactListener::_set_BeginContact(JSContextRef ctx, JSValueRef value) {
    const JSObjectRef function = JSValueIsObject(ctx, value) ? JSValueToObject(ctx, value, nullptr) : nullptr;
    // Values that are not functions are ignored, so a script cannot clear the function. It is
    // stored with the global context of ctx.
    if (listener_ && function && JSObjectIsFunction(ctx, function)) {
        listener_->function.set(JSContextGetGlobalContext(ctx), function);
    }
}
