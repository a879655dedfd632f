#include "shell/VTApplication.h"

#include "core/app/LaunchOptions.h"
#include "core/localserver/LocalServer.h"
#include "core/views/PlayerScreenControls.h"
#include "platform/io/Crypto.h"
#include "platform/io/Http.h"
#include "platform/io/Json.h"
#include "platform/io/Paths.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/Application.h"
#include "platform/ui/RemoteControls.h"
#include "platform/ui/Window.h"

#include <cstdlib>
#include <system_error>

namespace {

// Workers see their transfers cut within about a second of the quit and end; one that still
// waits on something else after this time does not hold the exit up.
constexpr double kWorkerWindDown = 1.5;

std::string modeName(bool companion) {
    return companion ? "the companion browser" : "the application container";
}

}  // namespace

VTApplication::VTApplication(VantoroDelegate& delegate)
    : delegate_(delegate), memoryMonitor_([] { platform::ui::ApplicationState::shared().didReceiveMemoryWarning(); }) {
    platform::ui::ApplicationState::shared().setObserver(this);
    platform::ui::setRemoteControlReceiver([this](int subtype) { remoteControlReceivedWithEvent(subtype); });
}

VTApplication::~VTApplication() {
    platform::ui::setRemoteControlReceiver(nullptr);
    platform::ui::ApplicationState::shared().setObserver(nullptr);
}

int VTApplication::run(const LaunchOptions& options) {
    switch (registerInstance(options)) {
        case Launch::HandedOver: return EXIT_SUCCESS;
        case Launch::Failed:
        case Launch::OtherMode: return EXIT_FAILURE;
        case Launch::Runs: break;
    }
    // Only the instance that owns the data folder may clear what earlier runs left behind.
    platform::Paths::emptyTemporary();
    {
        const platform::ui::QuitOnSignals quitOnSignals;
        delegate_.applicationDidFinishLaunchingWithOptions(options);
        delegate_.applicationDidFinishLaunching();
        quitOnClose();
        platform::RunLoop::run();
        // Closed or asked to stop: the page and the audio session hear of it before anything winds down.
        platform::ui::ApplicationState::shared().willTerminate();
    }
    shutDown();
    return EXIT_SUCCESS;
}

VTApplication::Launch VTApplication::registerInstance(const LaunchOptions& options) {
    platform::ui::SingleInstance::Handlers handlers;
    handlers.openURL = [this](const std::string& url) { delegate_.applicationHandleOpenURL(url); };
    handlers.remoteNotification = [this](const std::string& payload) { takeRemoteNotification(payload); };
    handlers.present = [this] {
        if (delegate_.window) delegate_.window->present();
    };
    const std::string mode = modeName(delegate_.isWebContainer);
    instance_ = std::make_unique<platform::ui::SingleInstance>(instanceId(platform::Paths::dataRoot()), mode,
                                                                std::move(handlers));
    if (instance_->role() != platform::ui::SingleInstance::Role::Secondary) return Launch::Runs;
    // An address meant for one mode means something else, or nothing, to the other.
    if (const std::string running = instance_->runningMode(); running != mode) {
        platform::logError("tolbin: the container on this data folder runs as %s, not as %s; use another --data-dir",
                           running.c_str(), mode.c_str());
        return Launch::OtherMode;
    }

    std::optional<std::string> payload;
    if (options.remoteNotification) payload = options.remoteNotification->dump();
    return instance_->handOver(options.url, payload) ? Launch::HandedOver : Launch::Failed;
}

std::string VTApplication::instanceId(const std::filesystem::path& dataFolder) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(dataFolder, error), error);
    if (error) folder = dataFolder.lexically_normal();
    // A folder not made yet keeps a trailing separator ("new/" and "new" are one folder).
    if (!folder.has_filename()) folder = folder.parent_path();
    // A D-Bus name: letters, digits and dots, no element starting with a digit.
    return "org.tolbin.i" + platform::Crypto::hexText(platform::Crypto::sha256(folder.string()));
}

void VTApplication::takeRemoteNotification(const std::string& text) {
    const auto payload = platform::Json::parseObject(text);
    if (!payload) {
        platform::logError("tolbin: a handed-over push message is no JSON object; ignored");
        return;
    }
    delegate_.applicationDidReceiveRemoteNotification(*payload);
}

void VTApplication::remoteControlReceivedWithEvent(int subtype) {
    const auto player = delegate_.playerScreen();
    if (!player) return;
    switch (subtype) {
        case platform::ui::RemoteControlPlay:
        case platform::ui::RemoteControlPause:
        case platform::ui::RemoteControlTogglePlayPause: player->onPlay(); break;
        case platform::ui::RemoteControlStop: player->onStop(); break;
        case platform::ui::RemoteControlNextTrack: player->onNext(); break;
        case platform::ui::RemoteControlPreviousTrack: player->onPrev(); break;
        default: break;
    }
}

void VTApplication::quitOnClose() {
    if (!delegate_.window) return;
    // The window stays until the delegate lets it go; closing only ends the main loop.
    delegate_.window->setCloseHandler([] { platform::RunLoop::quit(); });
}

void VTApplication::shutDown() {
    platform::Http::cutTransfers();
    if (delegate_.httpServer) delegate_.httpServer->stop();
    if (!platform::Threads::joinAll(kWorkerWindDown)) {
        // A worker still waits; ending now is safer than destroying what it uses. Files are
        // written whole or not at all, so none is left half-written.
        platform::logError("tolbin: workers still running at exit");
        std::_Exit(EXIT_SUCCESS);
    }
    // What is still queued for the main thread holds web views and commands: it goes now,
    // while the delegate and the toolkit still exist.
    platform::RunLoop::shutDown();
}
