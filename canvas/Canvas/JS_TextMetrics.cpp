/*
 * Registers the script's TextMetrics class. Every measure is a getter built from one instance of
 * the _get template per field, and width alone also has a setter.
 */
#include "canvas/Canvas/JS_TextMetrics.h"

#include "canvas/ScriptConversions.h"

namespace {

// Binds _get to the given member pointer, so each property name reads its own double field.
template <double JS_TextMetrics::*Field>
JSNativeClass::Property measure(const char* name) {
    return jsGetter<&JS_TextMetrics::_get<Field>>(name);
}

}  // namespace

const JSNativeClass JS_TextMetrics::nativeClass{
    "JS_TextMetrics",
    make<JS_TextMetrics>,
    {},
    {
        jsProperty<&JS_TextMetrics::_get<&JS_TextMetrics::width>, &JS_TextMetrics::_set_width>("width"),
        measure<&JS_TextMetrics::actualBoundingBoxLeft>("actualBoundingBoxLeft"),
        measure<&JS_TextMetrics::actualBoundingBoxRight>("actualBoundingBoxRight"),
        measure<&JS_TextMetrics::fontBoundingBoxAscent>("fontBoundingBoxAscent"),
        measure<&JS_TextMetrics::fontBoundingBoxDescent>("fontBoundingBoxDescent"),
        measure<&JS_TextMetrics::actualBoundingBoxAscent>("actualBoundingBoxAscent"),
        measure<&JS_TextMetrics::actualBoundingBoxDescent>("actualBoundingBoxDescent"),
        measure<&JS_TextMetrics::emHeightAscent>("emHeightAscent"),
        measure<&JS_TextMetrics::emHeightDescent>("emHeightDescent"),
        measure<&JS_TextMetrics::hangingBaseline>("hangingBaseline"),
        measure<&JS_TextMetrics::alphabeticBaseline>("alphabeticBaseline"),
        measure<&JS_TextMetrics::ideographicBaseline>("ideographicBaseline"),
    }};

// Converts the script value to a number and stores it, where the width getter reads it back.
void JS_TextMetrics::_set_width(JSContextRef ctx, JSValueRef value) { width = JSValueToNumberFast(ctx, value); }
