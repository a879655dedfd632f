/*
 * Carries out the page's canvas commands on the one shared host view, reached through a weak
 * pointer that resetCanvas refreshes from the master view controller. In companion mode with a
 * configured site address, load resets the canvas and loads from that address's folder; otherwise
 * it loads locally. execute, eval and setFPS build script text and post it to the run loop.
 */
#include "canvas/VantoroCanvas.h"

#include "canvas/VividCanvas.h"
#include "core/bridge/ContainerHost.h"
#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Url.h"
#include "platform/runtime/RunLoop.h"

namespace {

// Weak: the master view controller owns the host view, and a dropped one takes its context along.
std::weak_ptr<VividCanvas> vividCanvas;

bool isCompanionMode() {
    const ContainerHost* host = ContainerHost::shared();
    // Without a container host the application is not in companion mode.
    return host && host->isCompanionMode();
}

// The folder of a site's address: its scheme, authority and path up to the last "/".
std::optional<std::string> remoteRootOf(const std::string& siteURL) {
    const auto url = platform::Url::parse(siteURL);
    if (!url || !url->hasAuthority) return std::nullopt;
    const auto slash = url->path.rfind('/');
    // Example: path "/games/run/index.html" gives "/games/run"; a path with no "/" gives an empty
    // folder.
    const std::string folder = slash == std::string::npos ? std::string() : url->path.substr(0, slash);
    const std::string userInfo = url->userInfo.empty() ? std::string() : url->userInfo + "@";
    return url->scheme + "://" + userInfo + url->hostAndPort() + folder;
}

}  // namespace

std::shared_ptr<VividCanvas> VantoroCanvas::current() { return vividCanvas.lock(); }

void VantoroCanvas::resetCanvas() {
    const auto controller = VantoroViewController::masterViewController();
    if (!controller) return;
    controller->resetVividCanvas();
    // The cast yields null when the controller's canvas is no VividCanvas, and current() is then
    // null.
    vividCanvas = std::dynamic_pointer_cast<VividCanvas>(controller->getVividCanvas());
}

void VantoroCanvas::reset(const Arguments&, const Options&) {
    if (const auto canvas = current()) {
        // The old context's timers and drawing context are stopped before the view is replaced.
        canvas->injectJSFromString("Vantoro.context.cancelAllTimers();Vantoro.canvas.context.detach();");
    }
    resetCanvas();
}

void VantoroCanvas::load(const Arguments& arguments, const Options& options) {
    const std::string& path = arguments.at(0);
    if (path.empty()) return;
    if (!current()) resetCanvas();
    const auto page = webView();
    const auto config = page ? page->config() : nullptr;
    if (isCompanionMode() && config && !config->siteURL.empty()) {
        const auto remoteRoot = remoteRootOf(config->siteURL);
        // An address without an authority, or one that does not parse, stops the load before
        // anything is reset.
        if (!remoteRoot) return;
        // A companion load always starts from a fresh canvas.
        reset(Arguments(), options);
        if (const auto canvas = current()) {
            canvas->setHidden(false);
            canvas->load2(path, *remoteRoot);
        }
        return;
    }
    if (const auto canvas = current()) {
        canvas->setHidden(false);
        canvas->load(path);
    }
}

void VantoroCanvas::hide(const Arguments&, const Options&) {
    if (const auto canvas = current()) canvas->hide();
}

void VantoroCanvas::show(const Arguments&, const Options&) {
    if (const auto canvas = current()) canvas->show();
}

// Runs after the bridge call has returned, in the host view of the moment of the call: a
// reset in between drops it rather than running it in the new game.
void VantoroCanvas::execute(const Arguments& arguments, const Options&) {
    const std::string& script = arguments.at(0);
    const auto canvas = current();
    if (script.empty() || !canvas) return;
    // The canvas is held weakly, so a pending task keeps no replaced view alive.
    platform::RunLoop::post([weakCanvas = std::weak_ptr<VividCanvas>(canvas), script] {
        if (const auto shown = weakCanvas.lock()) shown->injectJSFromString(script);
    });
}

void VantoroCanvas::eval(const Arguments& arguments, const Options& options) {
    if (arguments.at(0).empty()) return;
    // Example: "1+1" is sent as the script "eval(1+1)".
    execute(Arguments({"eval(" + arguments.at(0) + ")"}), options);
}

void VantoroCanvas::setFPS(const Arguments& arguments, const Options& options) {
    if (arguments.at(0).empty()) return;
    // The argument is pasted in unchanged: "30" gives "Vantoro.canvas.context.setFPS(30);".
    execute(Arguments({"Vantoro.canvas.context.setFPS(" + arguments.at(0) + ");"}), options);
}
