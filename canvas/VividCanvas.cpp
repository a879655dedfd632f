/*
 * Builds the canvas host view with its own script context, loads game scripts into it from the
 * application folder or a remote root, and passes touches, rotation, accelerometer requests and
 * page scripts between the context and the web view. initWithView records the view as the
 * instance, creates the context and then runs the bundle scripts, in that order. Loading resolves
 * paths through pathForResource, which falls back to remotePath_ for files missing on disk. All
 * evaluation goes through evaluate, which logs script exceptions instead of passing them on.
 */
#include "canvas/VividCanvas.h"

#include "canvas/Canvas/JS_ScreenCanvas.h"
#include "canvas/ScriptConversions.h"
#include "core/bridge/CommandRegistry.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/device/DeviceFacts.h"
#include "platform/io/Bundle.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Settings.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/Window.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace fs = std::filesystem;
using platform::ui::Rect;
using platform::ui::View;

namespace {

// Weak, so instance() turns null once the view's owners let it go.
std::weak_ptr<VividCanvas> vividCanvasInstance;
// Set by the factory before each view is made, and shared by all views.
bool isLandscapeMode = false;

// A remote script is fetched while the game waits, so a stalled or huge reply must not hold
// the canvas for long: the wait (a setting) and the size are bounded.
constexpr double kDefaultRemoteScriptTimeout = 30;
// 16 MiB; a reply growing beyond it is cut off mid-stream.
constexpr std::size_t kRemoteScriptLimit = 16 * 1024 * 1024;

double remoteScriptTimeout() {
    const auto value = platform::Settings::shared().value("canvasScriptTimeout");
    // A missing, non-numeric, zero or negative setting falls back to 30 seconds.
    return value.is_number() && value.get<double>() > 0 ? value.get<double>() : kDefaultRemoteScriptTimeout;
}

std::shared_ptr<VantoroWebView> activeWebView() {
    const auto controller = VantoroViewController::masterViewController();
    return controller ? controller->getActiveWebView() : nullptr;
}

// Scripts name resources relative to the application folder and must stay inside it.
bool staysInside(const fs::path& relative) {
    if (relative.empty() || relative.is_absolute()) return false;
    for (const auto& segment : relative) {
        // Example: "js/../x.js" is refused for its ".." segment, while "js/game.js" passes; links
        // are checked separately in pathForResource.
        if (segment == "..") return false;
    }
    return true;
}

std::optional<std::string> readText(const std::string& file) { return platform::Files::readFile(file); }

std::optional<std::string> fetchText(const std::string& url) {
    std::string body;
    bool tooLarge = false;
    platform::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = remoteScriptTimeout();
    request.totalLimitSeconds = remoteScriptTimeout();
    const auto response = platform::Http::stream(
        request, {.onResponse = nullptr, .onData = [&](std::string_view chunk) {
                      // Checked before appending, so the body never exceeds the limit; returning
                      // false asks the stream to stop.
                      tooLarge = body.size() + chunk.size() > kRemoteScriptLimit;
                      if (!tooLarge) body.append(chunk);
                      return !tooLarge;
                  }});
    if (!response.ok() || tooLarge) {
        // The reason given is "too large", else the transport's error text, or the HTTP status
        // when that text is empty.
        platform::logError("Canvas script %s not loaded: %s", url.c_str(),
                           tooLarge ? "too large" : response.error.empty() ? std::to_string(response.status).c_str()
                                                                           : response.error.c_str());
        return std::nullopt;
    }
    return body;
}

}  // namespace

std::shared_ptr<VividCanvas> VividCanvas::initWithView(const std::shared_ptr<View>& parent, Rect frame) {
    // ConstructionKey keeps construction to this function, so every view gets its context and
    // scripts.
    auto canvas = std::make_shared<VividCanvas>(ConstructionKey{}, frame);
    // Recorded before the scripts run, so code they reach through instance() finds this view.
    vividCanvasInstance = canvas;
    // Index 0 puts the canvas beneath the parent's other subviews.
    if (parent) parent->insertSubview(canvas, 0);
    canvas->createContext();
    canvas->runBundleScripts();
    return canvas;
}

// The mouse comes as one touch where no visible view above takes it.
VividCanvas::VividCanvas(ConstructionKey, Rect frame)
    : CanvasHostView(frame, platform::ui::makeTouchViewPeer([this](platform::ui::TouchPhase phase, double x, double y) {
          // Each phase carries one touch at the pointer's position.
          const std::vector<Touch> touches{{x, y}};
          if (phase == platform::ui::TouchPhase::Began) touchesBegan(touches);
          if (phase == platform::ui::TouchPhase::Moved) touchesMoved(touches);
          if (phase == platform::ui::TouchPhase::Ended) touchesEnded(touches);
      })),
      orientation_(platform::ui::InterfaceOrientationPortrait) {}

std::shared_ptr<VividCanvas> VividCanvas::instance() { return vividCanvasInstance.lock(); }

bool VividCanvas::landscapeMode() { return isLandscapeMode; }
void VividCanvas::setLandscapeMode(bool landscape) { isLandscapeMode = landscape; }

bool VividCanvas::statusBarHidden() {
    const platform::ui::Window* window = platform::ui::Window::keyWindow();
    return window && window->isStatusBarHidden();
}

// The scripts that build the canvas's interface on `_native`; the drawing one only where the
// screen has a scale to draw at.
void VividCanvas::runBundleScripts() {
    const auto& bundle = platform::Bundle::main();
    std::vector<const char*> names;
    // A zero screen scale skips the drawing script; box2D runs in every case, and missing or
    // unreadable files are skipped silently.
    if (platform::device::DeviceFacts::screenScale()) names.push_back("canvas");
    names.push_back("box2D");
    for (const char* name : names) {
        const auto file = bundle.pathForResource(name, "js");
        const auto text = file ? readText(file->string()) : std::nullopt;
        if (text) injectJSFromString(*text);
    }
}

std::optional<std::string> VividCanvas::pathForResource(const std::string& path) {
    const auto webView = activeWebView();
    const std::string appDirectory = webView ? webView->appDirectory() : std::string();
    // Both an unconfigured application and an escaping path give nothing.
    if (appDirectory.empty() || !staysInside(path)) return std::nullopt;
    const fs::path full = fs::path(appDirectory) / path;
    // A link inside the application folder must not lead out of it either.
    if (!platform::Files::isUnder(appDirectory, full)) return std::nullopt;
    const auto current = instance();
    std::error_code error;
    if (current && !current->remotePath_.empty() && !fs::exists(full, error)) return current->remotePath_ + "/" + path;
    return full.string();
}

void VividCanvas::load(const std::string& path) { loadScriptAtPath(path); }

void VividCanvas::load2(const std::string& path, const std::string& remoteRoot) {
    // The root stays set on this view for later loads and resource lookups.
    remotePath_ = remoteRoot;
    loadScriptAtPath2(path);
}

void VividCanvas::loadScriptAtPath(const std::string& path) {
    const auto mapped = pathForResource(path);
    if (!mapped) return;
    std::error_code error;
    // A file missing on disk while a remote root is set is fetched instead of read.
    if (!remotePath_.empty() && !fs::exists(*mapped, error)) {
        loadScriptAtPath2(path);
        return;
    }
    if (const auto text = readText(*mapped)) evaluate(*text, path);
}

void VividCanvas::loadScriptAtPath2(const std::string& path) {
    if (!staysInside(path)) return;
    const std::string url = remotePath_ + "/" + path;
    // The address is the source name, so exceptions are logged against it.
    if (const auto text = fetchText(url)) evaluate(*text, url);
}

std::string VividCanvas::pathToString(const std::string& path) const {
    const auto mapped = pathForResource(path);
    const auto text = mapped ? readText(*mapped) : std::nullopt;
    // A refused path and an unreadable file both give empty text.
    return text.value_or(std::string());
}

void VividCanvas::injectJSFromString(const std::string& script) { evaluate(script, std::string()); }

void VividCanvas::evaluate(const std::string& script, const std::string& sourceURL) {
    JSStringRef text = makeScriptString(script);
    // An empty source name passes no source, so injected snippets carry none.
    JSStringRef source = sourceURL.empty() ? nullptr : makeScriptString(sourceURL);
    JSValueRef exception = nullptr;
    // A null this object means the global object; lines count from 0.
    JSEvaluateScript(ctx_, text, nullptr, source, 0, &exception);
    if (source) JSStringRelease(source);
    JSStringRelease(text);
    // Errors end here; callers learn nothing of them.
    logException(exception, ctx_);
}

JSValueRef VividCanvas::invokeCallback(JSObjectRef function, JSObjectRef thisObject, std::size_t argc,
                                       const JSValueRef argv[]) {
    JSValueRef exception = nullptr;
    const JSValueRef result = JSObjectCallAsFunction(ctx_, function, thisObject, argc, argv, &exception);
    logException(exception, ctx_);
    // When the call throws, the engine's result is null.
    return result;
}

void VividCanvas::logException(JSValueRef exception, JSContextRef ctx) {
    if (!exception) return;
    const auto property = [&](const char* name) -> std::string {
        // A thrown primitive has no properties, so only its text is logged.
        if (!JSValueIsObject(ctx, exception)) return "";
        JSStringRef key = makeScriptString(name);
        const JSValueRef value = JSObjectGetProperty(ctx, JSValueToObject(ctx, exception, nullptr), key, nullptr);
        JSStringRelease(key);
        return JSValueToNSString(ctx, value).value_or("");
    };
    const std::string text = JSValueToNSString(ctx, exception).value_or("");
    VTLog("Canvas script exception: %s sourceURL: %s line: %s", text.c_str(), property("sourceURL").c_str(),
          property("line").c_str());
}

void VividCanvas::executeJavascriptInWebView(const std::string& script) {
    if (const auto webView = activeWebView()) webView->injectJS(script);
}

namespace {

void callAccelerometer(const char* methodName, const Arguments& arguments, const Options& options) {
    const auto webView = activeWebView();
    // No web view, no such command or no such method each skip the call silently.
    const auto command = webView ? webView->getCommandInstance("VantoroAccelerometer") : nullptr;
    const auto method = command ? CommandRegistry::findMethod(*command, methodName) : nullptr;
    if (method) method(*command, arguments, options);
}

}  // namespace

void VividCanvas::startAccel(const std::string& intervalMilliseconds) {
    callAccelerometer("start", Arguments({intervalMilliseconds}),
                      Options{nlohmann::json{{"frequency", intervalMilliseconds}}, activeWebView()});
}

void VividCanvas::stopAccel() { callAccelerometer("stop", Arguments(), Options{nlohmann::json::object(), activeWebView()}); }

void VividCanvas::deviceDidRotate(int orientation) {
    orientation_ = orientation;
    if (const auto canvas = screenCanvas.lock()) canvas->orientationChange(orientation);
}

void VividCanvas::show() {
    setHidden(false);
    // Scripts are told after the view becomes visible here, and before it is hidden in hide.
    injectJSFromString("Vantoro.wasShown();");
}

void VividCanvas::hide() {
    injectJSFromString("Vantoro.willBeHidden();");
    setHidden(true);
}

void VividCanvas::hideLoadingScreen() {
    // The image is dropped, so a second call does nothing.
    if (loadingScreen) loadingScreen->removeFromSuperview();
    loadingScreen.reset();
}

void VividCanvas::touchesBegan(const std::vector<Touch>& touches) {
    if (touchDelegate) touchDelegate->touchesBegan(touches);
}

void VividCanvas::touchesEnded(const std::vector<Touch>& touches) {
    if (touchDelegate) touchDelegate->touchesEnded(touches);
}

void VividCanvas::touchesMoved(const std::vector<Touch>& touches) {
    if (touchDelegate) touchDelegate->touchesMoved(touches);
}

void registerVividCanvasFactory() {
    CanvasHostView::setFactory([](const std::shared_ptr<View>& parent, Rect frame, bool landscape) {
        // The mode is stored before the view is built, so its scripts read the new value.
        VividCanvas::setLandscapeMode(landscape);
        return VividCanvas::initWithView(parent, frame);
    });
}
