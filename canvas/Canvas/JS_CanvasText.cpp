// The text members of the canvas.
#include "canvas/Canvas/JS_Canvas.h"

#include "canvas/Canvas/JS_TextMetrics.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VividCanvas.h"
#include "platform/ui/Text.h"

#include <algorithm>

void JS_Canvas::parseFont(const std::string& text) {
    if (const ParsedFont* cached = fontCache.find(text)) {
        uiFont = *cached;
        return;
    }
    const std::string parsed = platform::ui::cutText(text, kMaxFontText);
    const FontWords words = parseFontWords(parsed);
    const std::string name = chooseFontName(words, fontCatalog);
    // Every glyph of a text is rasterised whole, however little of it the texture keeps: sizes
    // past kMaxFontSize are drawn at it.
    const int size = std::min(words.size, kMaxFontSize);
    ParsedFont font{platform::ui::Text::font(name, size), 0};
    font.ascender = platform::ui::Text::ascender(font.font);
    uiFont = font;
    if (parsed.size() == text.size()) fontCache.insert(text, font);
}

const JS_Canvas::ParsedFont& JS_Canvas::currentFont() {
    if (!uiFont) parseFont(rawFont);
    return *uiFont;
}

std::shared_ptr<Texture> JS_Canvas::getTextureFromCache(const std::string& text, const std::string& style) {
    if (!textCache) textCache = std::make_unique<TextTextureCache>(kTextCacheSize, kTextCacheBytes, textTextureBytes);
    const bool fill = style == "fill";
    const tag_gl_color color = fill ? fillColor : strokeColor;
    // A tuple, not joined text: "A_B" in font "C" and "A" in font "B_C" are different texts.
    // Each is keyed by as much of it as makes the label, so long ones do not fill the cache.
    const TextTextureCache::Key key{style, platform::ui::cutText(text, platform::ui::TextLabel::kMaxCharacters),
                                    platform::ui::cutText(rawFont, kMaxFontText), std::int32_t(color.hex())};
    if (const auto* texture = textCache->find(key)) return *texture;
    const platform::ui::Color textColor{color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0};
    const platform::ui::TextLabel label(text, currentFont().font, textColor,
                                        fill ? std::nullopt : std::optional<double>(lineWidth));
    auto texture = Texture::initWithUILabelLayer(label, width, height);
    textCache->insert(key, texture);
    storage_.holdTexts(objectCtx, textCache->bytes());
    return texture;
}

JSValueRef JS_Canvas::_get_font(JSContextRef ctx) { return makeScriptText(ctx, rawFont); }

void JS_Canvas::_set_font(JSContextRef ctx, JSValueRef value) {
    const std::string text = JSValueToNSString(ctx, value).value_or(std::string());
    if (text == rawFont) return;
    rawFont = text;
    parseFont(rawFont);
}

JSValueRef JS_Canvas::_get_textAlign(JSContextRef ctx) { return makeScriptText(ctx, _textAlign); }

void JS_Canvas::_set_textAlign(JSContextRef ctx, JSValueRef value) {
    const std::string text = JSValueToNSString(ctx, value).value_or(std::string());
    if (textAlignValues.contains(text)) _textAlign = text;
}

void JS_Canvas::drawText(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], const std::string& style) {
    const std::string text = JSValueToNSString(ctx, argumentAt(ctx, argc, argv, 0)).value_or(std::string());
    const float x = scriptFloat(ctx, argumentAt(ctx, argc, argv, 1));
    const float y = scriptFloat(ctx, argumentAt(ctx, argc, argv, 2));
    const std::shared_ptr<Texture> texture = getTextureFromCache(text, style);
    setCurrentTexture(texture);
    // A textured quad is two triangles, whatever the last rectangle was.
    rectDrawMode = kFilledQuads;
    const int w = texture->width();
    const int h = texture->height();
    float left = x;
    if (_textAlign == "center") {
        left = x - float(w / 2);
    } else if (_textAlign == "end" || _textAlign == "right") {
        left = x - float(w);
    }
    // y is the baseline; the label's top is the ascender above it.
    const float top = y - float(currentFont().ascender);
    drawQuadWithColor(globalAlpha * 0x01010101u, 0, 0, float(w), float(h), left, top, float(w), float(h), false, 0);
}

JSValueRef JS_Canvas::_func_fillText(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    flushBuffers(false);
    drawText(ctx, argc, argv, "fill");
    return nullptr;
}

JSValueRef JS_Canvas::_func_strokeText(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    drawText(ctx, argc, argv, "stroke");
    return nullptr;
}

JSValueRef JS_Canvas::_func_measureText(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const JSObjectRef metrics = VividCanvas::construct(ctx, JS_TextMetrics::nativeClass, argc, argv);
    const std::string text = JSValueToNSString(ctx, argumentAt(ctx, argc, argv, 0)).value_or(std::string());
    const int width = getTextureFromCache(text, "fill")->width();
    if (JS_TextMetrics* native = nativeObject<JS_TextMetrics>(ctx, metrics)) native->width = width;
    return metrics;
}
