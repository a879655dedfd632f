/*
 * Binds the script Audio object to a SoundSource. Files up to kLargestBufferedSize bytes get an
 * OpenALSource, and larger ones get an AVAudioPlayerSource. A missing file reads as 0 bytes and so
 * gets an OpenALSource. Loop and volume are forwarded to the source at once and again on load. A
 * currentTime set before load is held in timeBeforeLoad until loadWithSettings, run by the first
 * load() or play(), hands it over.
 */
#include "canvas/Audio/JS_Audio.h"

#include "canvas/Audio/AVAudioPlayerSource.h"
#include "canvas/Audio/OpenALSource.h"
#include "canvas/ScriptConversions.h"
#include "canvas/VividCanvas.h"

#include <filesystem>

namespace {

// Returns 0 when the file is missing or unreadable, which sends such paths to the buffered source.
std::uintmax_t fileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

const JSNativeClass JS_Audio::nativeClass{
    "JS_Audio",
    make<JS_Audio>,
    {
        jsFunction<&JS_Audio::_func_play>("play"),
        jsFunction<&JS_Audio::_func_pause>("pause"),
        jsFunction<&JS_Audio::_func_load>("load"),
        jsFunction<&JS_Audio::_func_canPlayType>("canPlayType"),
        jsFunction<&JS_Audio::_func_addEventListener>("addEventListener"),
        jsFunction<&JS_Audio::_func_removeEventListener>("removeEventListener"),
    },
    {
        jsProperty<&JS_Audio::_get_loop, &JS_Audio::_set_loop>("loop"),
        jsProperty<&JS_Audio::_get_volume, &JS_Audio::_set_volume>("volume"),
        jsProperty<&JS_Audio::_get_currentTime, &JS_Audio::_set_currentTime>("currentTime"),
    },
};

void JS_Audio::initWithContext(JSContextRef ctx, JSObjectRef scriptObject, std::size_t argc, const JSValueRef argv[]) {
    JS_BaseClass::initWithContext(ctx, scriptObject, argc, argv);
    // Volume is reset to 1 on every init, whatever an earlier init left.
    volume = 1.0;
    // Without an argument, source stays null, so every member returns early.
    if (argc == 0) return;
    path = JSValueToNSString(ctx, argv[0]).value_or("");
    // A path that leaves the application folder has no file: it counts as a missing one.
    const std::string fullPath = VividCanvas::pathForResource(path).value_or("");
    // For example, a file of 524,288 bytes is buffered, while one of 524,289 bytes is streamed.
    if (fileSize(fullPath) <= kLargestBufferedSize) {
        source = std::make_unique<OpenALSource>(fullPath);
    } else {
        source = std::make_unique<AVAudioPlayerSource>(fullPath);
    }
}

// The sound ends with the canvas it was made in.
void JS_Audio::dispose() {
    source.reset();
    JS_BaseClass::dispose();
}

void JS_Audio::loadWithSettings() {
    if (!source || loaded) return;
    // loaded is set before the source loads, so this method never retries a failed load. Each
    // source's own play() still calls load again.
    loaded = true;
    source->load();
    source->setLooping(loop);
    source->setVolume(sourceVolume());
    // The held time is applied after load so the source has something to take it. It is then
    // cleared so that reads go to the source.
    if (timeBeforeLoad) source->setCurrentTime(*timeBeforeLoad);
    timeBeforeLoad.reset();
}

JSValueRef JS_Audio::_func_play(JSContextRef, std::size_t, const JSValueRef[]) {
    loadWithSettings();
    if (source) source->play();
    return nullptr;
}

JSValueRef JS_Audio::_func_pause(JSContextRef, std::size_t, const JSValueRef[]) {
    if (source) source->pause();
    return nullptr;
}

JSValueRef JS_Audio::_func_load(JSContextRef, std::size_t, const JSValueRef[]) {
    loadWithSettings();
    return nullptr;
}

JSValueRef JS_Audio::_func_canPlayType(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (argc != 1) return nullptr;
    const std::string type = JSValueToNSString(ctx, argv[0]).value_or("");
    // These are prefix matches, so a type with parameters such as "audio/mpeg; codecs=…" also
    // matches. Any other type returns no value.
    if (type.starts_with("audio/x-caf")) return makeScriptText(ctx, "probably");
    if (type.starts_with("audio/mpeg")) return makeScriptText(ctx, "maybe");
    return nullptr;
}

JSValueRef JS_Audio::_func_addEventListener(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    // Only "canplaythrough" with exactly three arguments and an object listener is accepted.
    if (argc != 3 || JSValueToNSString(ctx, argv[0]) != "canplaythrough" || !JSValueIsObject(ctx, argv[1])) {
        return nullptr;
    }
    VividCanvas* canvas = VividCanvas::forContext(ctx);
    JSObjectRef listener = JSValueToObject(ctx, argv[1], nullptr);
    // The listener is called at once, with this object as `this` and no arguments, and is never
    // stored. That is why removeEventListener has nothing to remove.
    if (canvas && JSObjectIsFunction(ctx, listener)) canvas->invokeCallback(listener, object, 0, nullptr);
    return nullptr;
}

JSValueRef JS_Audio::_func_removeEventListener(JSContextRef, std::size_t, const JSValueRef[]) { return nullptr; }

JSValueRef JS_Audio::_get_loop(JSContextRef ctx) { return JSValueMakeBoolean(ctx, loop); }

void JS_Audio::_set_loop(JSContextRef ctx, JSValueRef value) {
    loop = JSValueToBoolean(ctx, value);
    if (source) source->setLooping(loop);
}

JSValueRef JS_Audio::_get_volume(JSContextRef ctx) { return JSValueMakeNumber(ctx, volume); }

void JS_Audio::_set_volume(JSContextRef ctx, JSValueRef value) {
    volume = JSValueToNumberFast(ctx, value);
    if (source) source->setVolume(sourceVolume());
}

// 0..1; NaN gives 0.
float JS_Audio::sourceVolume() const {
    if (!(volume > 0.0)) return 0.0f;
    // For example, 1.5 gives 1, -0.2 gives 0 and 0.3 gives 0.3.
    return volume >= 1.0 ? 1.0f : static_cast<float>(volume);
}

JSValueRef JS_Audio::_get_currentTime(JSContextRef ctx) {
    if (!source) return JSValueMakeNumber(ctx, 0.0);
    // Before load, the held time wins: setting 2.5 reads back 2.5 even though the source would
    // report 0.
    return JSValueMakeNumber(ctx, timeBeforeLoad.value_or(source->getCurrentTime()));
}

void JS_Audio::_set_currentTime(JSContextRef ctx, JSValueRef value) {
    // The value is converted even when there is no source.
    const float seconds = scriptFloat(ctx, value);
    if (!source) return;
    if (loaded) {
        source->setCurrentTime(seconds);
    } else {
        timeBeforeLoad = seconds;
    }
}
