/*
 * Declares the native measure object, whose public double fields the template getter reads
 * directly.
 */
#pragma once

#include "canvas/JS_BaseClass.h"

// What `measureText` gives ("TextMetrics"): the width of the text, the other measures 0.
class JS_TextMetrics : public JS_BaseClass {
public:
    static const JSNativeClass nativeClass;

    // One instance per field: the member pointer picks which double is returned.
    template <double JS_TextMetrics::*Field>
    JSValueRef _get(JSContextRef ctx) {
        return JSValueMakeNumber(ctx, this->*Field);
    }
    void _set_width(JSContextRef ctx, JSValueRef value);

    // measureText sets this to the pixel width of the fill texture for the text.
    double width = 0;
    double actualBoundingBoxLeft = 0;
    double actualBoundingBoxRight = 0;
    double fontBoundingBoxAscent = 0;
    double fontBoundingBoxDescent = 0;
    double actualBoundingBoxAscent = 0;
    double actualBoundingBoxDescent = 0;
    double emHeightAscent = 0;
    double emHeightDescent = 0;
    double hangingBaseline = 0;
    double alphabeticBaseline = 0;
    double ideographicBaseline = 0;
};
