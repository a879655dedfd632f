#pragma once

#include "canvas/physics/JS_Borrowed.h"

#include <box2d/b2_fixture.h>

class BodyRecord;

// A fixture of a body, handed out by the body and by contacts. Its functions do nothing once
// its body is gone, and on one a script constructed.
class JS_Fixture : public JS_Borrowed<BodyRecord, b2Fixture> {
public:
    static JSObjectRef make(JSContextRef ctx, const std::shared_ptr<BodyRecord>& body, b2Fixture* fixture) {
        return JS_Borrowed::make(ctx, nativeClass, body, fixture);
    }

    // The fixture, or null once its body is gone.
    b2Fixture* m_b2Fixture() const { return target(); }

    JSValueRef _func_GetBody(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);

    static const JSNativeClass nativeClass;
};
