#pragma once

#include "canvas/Audio/SoundSource.h"
#include "canvas/JS_BaseClass.h"

#include <memory>
#include <optional>
#include <string>

// The canvas's audio element ("Audio"): new Audio(path) with a path inside the application
// folder. Sounds of up to kLargestBufferedSize bytes play from a shared buffer, larger ones are
// streamed by the audio player. Made without a path it has no sound and its members do nothing.
class JS_Audio : public JS_BaseClass {
public:
    static constexpr std::uintmax_t kLargestBufferedSize = 524288;

    void initWithContext(JSContextRef ctx, JSObjectRef object, std::size_t argc, const JSValueRef argv[]) override;
    void dispose() override;

    JSValueRef _func_play(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_pause(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_load(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_canPlayType(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_addEventListener(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_removeEventListener(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _get_loop(JSContextRef ctx);
    void _set_loop(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_volume(JSContextRef ctx);
    void _set_volume(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_currentTime(JSContextRef ctx);
    void _set_currentTime(JSContextRef ctx, JSValueRef value);

    SoundSource* soundSource() const { return source.get(); }
    const std::string& scriptPath() const { return path; }

    static const JSNativeClass nativeClass;

private:
    // Loads the sound and hands it what the script set before.
    void loadWithSettings();
    float sourceVolume() const;

    std::string path;
    std::unique_ptr<SoundSource> source;
    bool loop = false;
    double volume = 1.0;
    bool loaded = false;
    std::optional<float> timeBeforeLoad;
};
