#pragma once

#include "canvas/JS_BaseClass.h"
#include "canvas/TouchDelegate.h"
#include "core/views/CanvasHostView.h"

#include <JavaScriptCore/JavaScript.h>

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class ImageView;
}
class JS_ScreenCanvas;

// The view that hosts the accelerated canvas: it owns a script context of its own, apart from
// the page's, in which the game's scripts run and construct native classes through `_native`.
// The master view controller places it beneath its web view and makes a new one on every
// reset; the newest is the instance. Everything here runs on the main thread.
class VividCanvas : public CanvasHostView {
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    // Creates the host view over parent (beneath its other subviews) and its context, and runs
    // the bundle's canvas scripts in it.
    static std::shared_ptr<VividCanvas> initWithView(const std::shared_ptr<platform::ui::View>& parent,
                                                     platform::ui::Rect frame);
    VividCanvas(ConstructionKey, platform::ui::Rect frame);
    ~VividCanvas() override;

    // The host view made last; null before the first one and once it has gone.
    static std::shared_ptr<VividCanvas> instance();
    // The host view whose context this is; null for any other context.
    static VividCanvas* forContext(JSContextRef ctx);

    // The full path of a resource named relative to the application folder, or its address
    // under remotePath when it is missing there and a remote root is set. Nothing for a path
    // that would leave the application folder (absolute, or with a ".." segment) and when no
    // application is configured.
    static std::optional<std::string> pathForResource(const std::string& path);
    static bool landscapeMode();
    static void setLandscapeMode(bool landscape);
    static bool statusBarHidden();

    // Script files, by a path relative to the application: evaluated with the path (or the
    // remote address) as their source.
    void load(const std::string& path);
    void load2(const std::string& path, const std::string& remoteRoot);
    void loadScriptAtPath(const std::string& path);
    void loadScriptAtPath2(const std::string& path);
    // The text of a resource file; empty when it cannot be read.
    std::string pathToString(const std::string& path) const;

    void injectJSFromString(const std::string& script) override;
    // Calls the function with the arguments; an exception is logged and gives null.
    JSValueRef invokeCallback(JSObjectRef function, JSObjectRef thisObject, std::size_t argc, const JSValueRef argv[]);
    // A log line with the exception's text, source and line; nothing without an exception.
    static void logException(JSValueRef exception, JSContextRef ctx);
    // The page's half of the channel: the script runs in the active web view.
    void executeJavascriptInWebView(const std::string& script);

    // The accelerometer command of the active web view samples for the canvas too.
    void startAccel(const std::string& intervalMilliseconds);
    void stopAccel();

    // Passed on to the screen canvas too.
    void deviceDidRotate(int orientation) override;
    // The screen canvas the context made, not kept alive by the host view.
    std::weak_ptr<JS_ScreenCanvas> screenCanvas;
    int interfaceOrientation() const { return orientation_; }

    void show();
    void hide();
    void hideLoadingScreen();
    std::shared_ptr<platform::ui::ImageView> loadingScreen;

    // The touches of the view, for the touch delegate; dropped without one.
    void touchesBegan(const std::vector<Touch>& touches);
    void touchesEnded(const std::vector<Touch>& touches);
    void touchesMoved(const std::vector<Touch>& touches);
    std::shared_ptr<TouchDelegate> touchDelegate;

    // The script class of a native class, built once for this host view.
    JSClassRef getJSClassForClass(const JSNativeClass& nativeClass);
    // A script object of the class wrapping a value made on the native side (see
    // JS_BaseClass::initWithCopy).
    static JSObjectRef copyConstructor(JSContextRef ctx, const JSNativeClass& nativeClass, const std::any& value,
                                       bool shouldDelete);
    // A script object of the class made as a script's `new` with the arguments would make it;
    // null without a host view for the context.
    static JSObjectRef construct(JSContextRef ctx, const JSNativeClass& nativeClass, std::size_t argc,
                                 const JSValueRef argv[]);
    // A native object made in this context; it is disposed of before the context goes.
    void registerNativeObject(const std::shared_ptr<JS_BaseClass>& native);

    JSGlobalContextRef ctx() const { return ctx_; }
    std::string remotePath() const override { return remotePath_; }

private:
    void createContext();
    void runBundleScripts();
    void evaluate(const std::string& script, const std::string& sourceURL);

    JSGlobalContextRef ctx_ = nullptr;
    std::map<const JSNativeClass*, JSClassRef> jsClasses;
    std::vector<std::weak_ptr<JS_BaseClass>> natives_;
    std::size_t sweptSize_ = 16;
    std::string remotePath_;
    int orientation_ = 0;
};

// Registers the canvas host view as the master view controller's canvas.
void registerVividCanvasFactory();
