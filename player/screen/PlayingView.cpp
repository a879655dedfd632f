/*
 * Creates the player screen and holds the process-wide state shared by every screen: the first
 * screen made, and the service values the first init computes. All of that state sits behind
 * singletonLock. init builds the screen and its busy view, registers the screen if none is alive,
 * and computes the service values once, reading saved tracklists only on that first pass. It then
 * starts a one-second refresh timer. The constructor fills in environment defaults, drops the
 * delegate's engines and reads the hint flags. The remaining methods load the screen's images and
 * answer player-state questions through the delegate's engines.
 */
#include "player/screen/PlayingView.h"

#include "core/app/VantoroDelegate.h"
#include "core/config/AppConfig.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Bundle.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/ui/ApplicationState.h"
#include "platform/ui/Text.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "player/engine/Player.h"

#include <nlohmann/json.hpp>

#include <filesystem>

using platform::ui::Point;

namespace {

// Guards both singletonPlayingView and serviceValuesOfProcess.
std::mutex singletonLock;
// Weak, so the registry never keeps a screen alive; once that screen is destroyed, lock() gives
// null and the next init registers itself.
std::weak_ptr<PlayingView> singletonPlayingView;
// Filled once by the first init, and again only after resetForTests.
std::optional<PlayingView::ServiceValues> serviceValuesOfProcess;

constexpr Point kTabletPortraitPosition{448, 0};
constexpr Point kTabletLandscapePosition{544, 0};

// The first screen of the process fixes what every service request is built from.
PlayingView::ServiceValues makeServiceValues() {
    // A missing or non-string value leaves the server empty.
    const auto host = platform::Bundle::main().objectForInfoDictionaryKey("RadioServiceHost");
    const VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();
    // The order follows ServiceValues: base, listener id, server, command, white label, speed,
    // version. Without a delegate, the default white-label pair is used.
    return {VantoroDelegate::baseDirectory(),
            Player::kListenerFolder,
            host.is_string() ? host.get<std::string>() : std::string(),
            "/external/ClientServices.aspx",
            delegate ? delegate->whiteLabel : std::string("WL=VANTORO"),
            "&SPEED=UNK",
            "1.0"};
}

PlayingView::Environment withDefaults(PlayingView::Environment environment) {
    // tablet is optional, so an explicit false from the caller is kept; only an unset value asks
    // the delegate.
    if (!environment.tablet) environment.tablet = VantoroDelegate::isIPad();
    if (!environment.orientation) {
        // The master view is asked on every call, so rotations are followed; with no master view
        // the answer is portrait.
        environment.orientation = [] {
            const auto master = VantoroViewController::masterViewController();
            return master ? master->interfaceOrientation() : int(platform::ui::InterfaceOrientationPortrait);
        };
    }
    if (!environment.measureBoldText) {
        // The face the labels draw with.
        environment.measureBoldText = [](const std::string& text, double size) {
            const platform::ui::TextLabel label(text, {.family = "DejaVu Sans", .weight = 700, .pixelSize = size}, {});
            return platform::ui::Size{double(label.width()), double(label.height())};
        };
    }
    return environment;
}

}  // namespace

std::shared_ptr<PlayingView> PlayingView::init() { return init(Environment()); }

std::shared_ptr<PlayingView> PlayingView::init(Environment environment) {
    auto screen = std::make_shared<PlayingView>(std::move(environment));
    // Built after make_shared, since initWithView takes the screen's shared pointer.
    screen->busyView_ = BusyView::initWithView(screen);
    bool firstOfProcess = false;
    {
        std::lock_guard hold(singletonLock);
        // A screen registered earlier but since destroyed counts as absent here.
        if (!singletonPlayingView.lock()) {
            singletonPlayingView = screen;
            // The engines report to the first screen.
            PlayerScreen::setCurrentPlayingView(screen);
        }
        if (!serviceValuesOfProcess) {
            serviceValuesOfProcess = makeServiceValues();
            firstOfProcess = true;
        }
    }
    // The saved tracklists, once the Documents folder is known.
    if (firstOfProcess) screen->readTracklists();
    std::weak_ptr<PlayingView> weak = screen;
    // The timer holds only a weak pointer, so it never keeps the screen alive; the destructor
    // cancels it.
    screen->refreshTimer_ = platform::RunLoop::every(1.0, [weak] {
        if (const auto shown = weak.lock()) shown->refresh();
    });
    return screen;
}

PlayingView::PlayingView(Environment environment)
    : View(platform::ui::mainApplicationFrame(),
           platform::ui::makeTouchViewPeer([this](platform::ui::TouchPhase phase, double x, double y) {
               handleTouch(phase, x, y);
           })),
      environment_(withDefaults(std::move(environment))) {
    if (VantoroDelegate* delegate = VantoroDelegate::sharedDelegate()) {
        // Any engine left from an earlier screen is released here.
        delegate->myPlayer.reset();
        delegate->nextPlayer.reset();
    }
    if (*environment_.tablet) {
        portraitPosition = kTabletPortraitPosition;
        landscapePosition = kTabletLandscapePosition;
    }
    const auto& defaults = platform::UserDefaults::standard();
    bWarnClick = defaults.boolForKey("Click");
    bWarnSkip = defaults.boolForKey("Skip");
}

PlayingView::~PlayingView() {
    platform::RunLoop::cancel(refreshTimer_);
    // An open question must not answer to a screen that is gone.
    if (asking) asking->setDelegate(nullptr);
    if (sleepAlert) sleepAlert->setDelegate(nullptr);
}

std::shared_ptr<PlayingView> PlayingView::currentPlayingView() {
    std::lock_guard hold(singletonLock);
    return singletonPlayingView.lock();
}

PlayingView::ServiceValues PlayingView::serviceValues() {
    std::lock_guard hold(singletonLock);
    return serviceValuesOfProcess.value_or(ServiceValues{});
}

void PlayingView::resetForTests() {
    std::lock_guard hold(singletonLock);
    singletonPlayingView.reset();
    serviceValuesOfProcess.reset();
}

void PlayingView::getBackgrounds(const AppConfig* config) {
    const std::pair<ImagePointer Images::*, const char*> files[] = {
        {&Images::myLiveImage, "live"},
        {&Images::myBackPort, "player_bg_port"},
        {&Images::myBackLand, "player_bg_ls"},
        {&Images::myLoading, "loading"},
        {&Images::myUnknown, "retrieving_data"},
        {&Images::myUnavailable, "artwork_unavailable"},
        {&Images::mySkyBack, "go_back"},
        {&Images::mySkyLive, "go_live"},
        {&Images::myPauseImage, "pause_button"},
        {&Images::myPrevImage, "prev_button"},
        {&Images::myNextImage, "next_button"},
        {&Images::myPlayImage, "play_button"},
        {&Images::myStopImage, "stop_button"},
        {&Images::mySleepImage, "timer_button"},
        {&Images::myCurrentImage, "snap_current_button"},
        {&Images::myBackImage, "player_back_button"},
        {&Images::mySleepOnImage, "timer_button_on"},
    };
    for (const auto& [field, name] : files) {
        ImagePointer& image = images.*field;
        // Images already loaded are kept, so repeated calls only fill gaps. A field left null by a
        // missing or empty file is tried again on the next call.
        if (image) continue;
        std::filesystem::path file;
        if (config && !config->appDirectory.empty()) {
            const auto own = std::filesystem::path(config->appDirectory) / "_vantoro" / (std::string(name) + ".png");
            std::error_code error;
            // The error_code overload reports failure instead of throwing, so an unreadable
            // application folder falls back to the bundle.
            if (std::filesystem::is_regular_file(own, error)) file = own;
        }
        if (file.empty()) file = platform::Bundle::main().pathForResource(name, "png").value_or("");
        if (file.empty()) {
            VTLog("PlayingView: no image %s", name);
            continue;
        }
        auto loaded = std::make_shared<const Image>(Image::read(file));
        // An image that reads back empty leaves the field null.
        if (!loaded->empty()) image = std::move(loaded);
    }
}

bool PlayingView::isPortrait() const { return platform::ui::isPortrait(environment_.orientation()); }

bool PlayingView::isInBackground() const { return platform::ui::ApplicationState::shared().isInBackground(); }

bool PlayingView::shouldAutorotateToInterfaceOrientation(int) { return true; }

std::string PlayingView::lastPlaying() const { return lastPlaying_; }

bool PlayingView::isPlaying() const {
    const VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();
    // False without a delegate or without a current engine.
    return delegate && delegate->myPlayer && delegate->myPlayer->bPlaying;
}

void PlayingView::stopCurrentPlayer() {
    VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();
    if (!delegate) return;
    // A start in progress has its next engine paused and the old one lingering: neither ends alone.
    for (const auto& player : {delegate->myPlayer, delegate->nextPlayer}) {
        if (!player) continue;
        player->bLinger = false;
        player->bPaused = false;
        player->stopStream();
    }
}

bool PlayingView::isPaused() const {
    const VantoroDelegate* delegate = VantoroDelegate::sharedDelegate();
    return delegate && delegate->myPlayer && delegate->myPlayer->bPaused;
}
