#include "core/app/SocialNetworkResume.h"
#include "core/app/VantoroDelegate.h"

#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/companion/BookmarkSaving.h"
#include "core/localserver/LocalServer.h"
#include "core/views/PlayerScreenControls.h"
#include "platform/runtime/AudioSession.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/ScriptText.h"

#include <string>

namespace {

// Sets a field of the page library's device object, escaped for its single quotes.
std::string deviceField(const char* name, const std::string& value) {
    std::string script = "Vantoro.device.";
    script.append(name).append("='").append(platform::escapeScriptString(value)).append("';");
    return script;
}

}  // namespace

// The page hears of the lifecycle by event; the script is queued, not waited for.
void VantoroDelegate::sendLifecycleScript(const std::string& script) {
    VTLog("%s", script.c_str());
    if (const auto view = webView()) view->injectJS(script);
}

std::unique_ptr<LocalServer> VantoroDelegate::makeLocalServer() {
    LocalServerSettings settings;
    settings.documentRoot = appDirectory();
    settings.port = localServerPort();
    return std::make_unique<LocalServer>(settings);
}

void VantoroDelegate::applicationWillResignActive() {
    bPaused = true;
    sendLifecycleScript(platform::EventScript("vantoro.device.pause"));
}

void VantoroDelegate::applicationDidBecomeActive() {
    if (!bPaused.exchange(false)) return;
    sendLifecycleScript(platform::EventScript("vantoro.device.continue"));
}

void VantoroDelegate::applicationDidEnterBackground() {
    bInBackground = true;
    urlQuery.clear();
    urlPromoCode.clear();
    urlPromoApp.clear();
    urlFBQuery.clear();
    sendLifecycleScript(deviceField("queryString", urlQuery) + platform::EventScript("vantoro.device.suspend").str());
    logPageEvent("/device/suspend.event");
    if (httpServer) httpServer->stop();
}

void VantoroDelegate::applicationWillEnterForeground() {
    VTLog("applicationWillEnterForeground:");
    bInBackground = false;
    bWasBackground = true;
    if (const auto player = playerScreen()) {
        player->getAllCovers();
        player->resetView();
        player->repaint();
    }
    // The pages keep the address they were loaded from: the server comes back on that port,
    // even when it was a free one chosen at start. A failed start is logged by the server.
    if (httpServer) {
        httpServer->stop();
        httpServer = makeLocalServer();
        httpServer->start();
    }
    afterWhileAlive(0, [this] { fireResume(); });
    startUpdateWorker();
}

void VantoroDelegate::fireResume() {
    const auto player = playerScreen();
    const std::string lastPlaying = player ? player->lastPlaying() : "";
    sendLifecycleScript(deviceField("lastPlaying", lastPlaying) + deviceField("queryString", urlQuery) +
                        platform::EventScript("vantoro.device.resume").str());
    logPageEvent("/device/resume.event");
    SocialNetworkResume::run(urlFBQuery);
}

void VantoroDelegate::applicationWillTerminate() {
    logPageEvent("/device/exit.event");
    // A change the user made that could not be saved gets its last chance.
    if (isWebContainer && BookmarkSaving::pending()) saveBookmarks();
    if (const auto player = playerScreen()) {
        if (player->isPlaying()) player->onStop();
        player->stopCurrentPlayer();
    }
    if (platform::AudioSession::shared().isInitialized()) platform::AudioSession::shared().setActive(false);
    VTLog("applicationWillTerminate");
}

void VantoroDelegate::applicationDidReceiveMemoryWarning() {}
