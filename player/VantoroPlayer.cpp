/*
 * Carries out the player commands that pages send. Most commands look up the player screen through
 * the master view controller, forward to it, and do nothing when there is no screen. A station or
 * shoutcast start needs a config with streaming turned on and activates the audio session. It then
 * checks that the screen is not busy with an ad, a video or a start, and queues a new XMLNode
 * under the name of what plays. Audio time reports are scripts injected into the page under
 * lkUpdateAudioData, either on request or from a repeating run-loop timer. In test-local mode,
 * sound commands first copy the named file from beside the current page into the application
 * folder.
 */
#include "player/VantoroPlayer.h"

#include "core/app/VantoroDelegate.h"
#include "core/bridge/LocalAddress.h"
#include "core/bridge/VantoroWebView.h"
#include "core/config/AppConfig.h"
#include "core/views/VantoroViewController.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/io/Url.h"
#include "platform/runtime/AudioSession.h"
#include "platform/runtime/Log.h"
#include "platform/script/ScriptText.h"
#include "platform/script/ScriptValues.h"
#include "player/engine/Player.h"
#include "player/records/AwaitWork.h"
#include "player/records/XMLNode.h"
#include "player/screen/PlayingView.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace {

// Event names fired to the page: busy means the screen is taken, and error means the argument was
// refused.
constexpr const char* kStationBusy = "vantoro.player.station.busy";
constexpr const char* kStationError = "vantoro.player.station.error";
constexpr const char* kShoutcastBusy = "vantoro.player.shoutcast.busy";
constexpr const char* kShoutcastError = "vantoro.player.shoutcast.error";
constexpr const char* kPodcastError = "vantoro.player.podcast.error";
constexpr const char* kVolumeSet = "vantoro.player.audio.volume.set";
constexpr const char* kCurrentTimeSet = "vantoro.player.audio.currenttime.set";
constexpr const char* kWebPrefix = "http://";
// The test copy waits for its source: a silent developer server may not hold the wait long.
constexpr double kTestCopySeconds = 30;

// May be null, and every caller checks for that.
std::shared_ptr<VantoroViewController> master() { return VantoroViewController::masterViewController(); }

bool beginsHttp(const std::string& text) { return text.starts_with(kWebPrefix); }

// The delegate's audio set-up, when there is a delegate, runs before the session is made active.
void activateAudioSession() {
    if (auto* delegate = VantoroDelegate::sharedDelegate()) delegate->initAudio();
    platform::AudioSession::shared().setActive(true);
}

}  // namespace

// Cancels the repeating audio-time timer together with the player.
VantoroPlayer::~VantoroPlayer() { stopTimer(); }

// Paths copied during this run of the process, in one static set shared by every player.
std::set<std::string>& VantoroPlayer::testLocalCached() {
    static std::set<std::string> cached;
    return cached;
}

// Null when there is no master controller or when its player view is not a PlayingView.
std::shared_ptr<PlayingView> VantoroPlayer::screen() {
    const auto controller = master();
    return controller ? std::dynamic_pointer_cast<PlayingView>(controller->getPlayerView()) : nullptr;
}

// The screen makes its views with its first start; colours and places a page sets before that
// must not be lost, nor may the screen show empty.
std::shared_ptr<PlayingView> VantoroPlayer::screenWithViews() const {
    const auto shown = screen();
    // A set myBackground means the views were already made; a missing screen is returned as null.
    if (!shown || shown->myBackground) return shown;
    const auto view = webView();
    // Backgrounds come from the web view's config, or from none when there is no web view.
    shown->getBackgrounds(view ? view->config().get() : nullptr);
    shown->createViews();
    return shown;
}

void VantoroPlayer::showPlayer() {
    if (const auto controller = master()) {
        // The web view is popped before the player is pushed; hide does the same in reverse.
        controller->popWebView();
        controller->pushPlayerView();
    }
}

void VantoroPlayer::show(const Arguments&, const Options&) {
    // The views are made before the screen is pushed, so it never appears empty.
    screenWithViews();
    showPlayer();
}

void VantoroPlayer::hide(const Arguments&, const Options&) {
    if (const auto controller = master()) {
        controller->popPlayerView();
        controller->pushWebView();
    }
}

bool VantoroPlayer::prepareStreaming() const {
    const auto view = webView();
    const auto config = view ? view->config() : nullptr;
    // Without a config, or with streaming off, nothing starts and no event is fired.
    if (!config || !config->hasStreaming) return false;
    activateAudioSession();
    return true;
}

bool VantoroPlayer::isBusy(const PlayingView& screen) {
    // A present ad player or video player, or a start in progress, each makes the screen busy.
    return screen.adPlayer.load() || screen.videoPlayer.load() || screen.bStarting;
}

void VantoroPlayer::startNode(PlayingView& screen, std::shared_ptr<XMLNode> node, const std::string& started) {
    const auto view = webView();
    screen.getBackgrounds(view ? view->config().get() : nullptr);
    screen.queueNextNode(std::move(node));
    // The engine's station is set only when the app delegate holds an engine.
    if (auto* delegate = VantoroDelegate::sharedDelegate(); delegate && delegate->myPlayer) {
        delegate->myPlayer->station = started;
    }
    screen.setLastPlaying(started);
}

void VantoroPlayer::startStation(const Arguments& arguments, const Options&) {
    const auto shown = screen();
    if (!shown || !prepareStreaming()) return;
    // Arguments: 0 is the station id, 1 the resume flag, 2 whether to show the screen.
    const std::string& station = arguments.at(0);
    const bool showScreen = flagFromText(arguments.at(2));
    // Asking again for the station that is already playing only shows the screen, without the busy
    // check. An empty id never matches, so it reaches the error event only when the screen is not
    // busy.
    if (!station.empty() && shown->lastPlaying() == station) {
        if (showScreen) showPlayer();
        return;
    }
    if (isBusy(*shown)) {
        PlayingView::firePlayerEvent(kStationBusy);
        return;
    }
    if (station.empty()) {
        PlayingView::firePlayerEvent(kStationError);
        return;
    }
    shown->bResumeMode = flagFromText(arguments.at(1));
    // Without resume mode, any saved resume point is cleared before the new start.
    if (!shown->bResumeMode) shown->clearResume();
    if (showScreen) showPlayer();
    auto node = std::make_shared<XMLNode>();
    node->nodeid = station;
    startNode(*shown, std::move(node), station);
}

void VantoroPlayer::startShoutcast(const Arguments& arguments, const Options&) {
    const auto shown = screen();
    if (!shown || !prepareStreaming()) return;
    if (isBusy(*shown)) {
        PlayingView::firePlayerEvent(kShoutcastBusy);
        return;
    }
    // Unlike startStation, the busy check and the clearing of resume come before the same-address
    // test. Repeating the playing address therefore clears resume and does nothing more.
    shown->bResumeMode = false;
    shown->clearResume();
    const std::string& address = arguments.at(0);
    if (!address.empty() && shown->lastPlaying() == address) return;
    if (!beginsHttp(address)) {
        PlayingView::firePlayerEvent(kShoutcastError);
        return;
    }
    if (flagFromText(arguments.at(1))) showPlayer();
    auto node = std::make_shared<XMLNode>();
    node->nodeshout = address;
    startNode(*shown, std::move(node), address);
}

// A podcast skips the streaming check and the busy check, and it is named last playing even when
// it is refused below.
void VantoroPlayer::playPodcast(const Arguments& arguments, const Options&) {
    const auto shown = screen();
    if (!shown) return;
    const std::string& argument = arguments.at(0);
    shown->setLastPlaying(argument);
    std::string address = argument;
    if (!beginsHttp(argument)) {
        const auto view = webView();
        const auto config = view ? view->config() : nullptr;
        // A local name must resolve inside the application folder, must not be empty and must name
        // a regular file.
        const auto file = config ? platform::Files::confine(config->appDirectory, argument) : std::nullopt;
        std::error_code error;
        if (!file || argument.empty() || !std::filesystem::is_regular_file(*file, error)) {
            platform::logError("Podcast %s refused: no file in the application folder", argument.c_str());
            PlayingView::firePlayerEvent(kPodcastError);
            return;
        }
        // A local file that passes is played from the app's web root rather than from disk, so
        // both kinds end up as a web address.
        address = webRootOf(config->appName, config->relName) + "/" + argument;
    }
    // Both kinds must parse as a URL before the audio session is activated.
    if (!platform::Url::parse(address)) {
        PlayingView::firePlayerEvent(kPodcastError);
        return;
    }
    activateAudioSession();
    shown->playVideo(address);
}

// The screen's play button toggles, so play and pause are the same call.
void VantoroPlayer::play(const Arguments&, const Options&) {
    if (const auto shown = screen()) shown->onPlay();
}

void VantoroPlayer::pause(const Arguments& arguments, const Options& options) { play(arguments, options); }

void VantoroPlayer::stop(const Arguments&, const Options&) {
    const auto shown = screen();
    if (!shown) return;
    // Cleared before the stop waits for the engine: a start asked meanwhile names what plays next.
    shown->setLastPlaying("");
    shown->onStop();
}

void VantoroPlayer::volume(const Arguments& arguments, const Options&) {
    // The text is read as an integer before the screen adjusts its volume.
    if (const auto shown = screen()) shown->adjustVolume(intFromText(arguments.at(0)));
}

void VantoroPlayer::rewind(const Arguments&, const Options&) {
    if (const auto shown = screen()) shown->onPrev();
}

void VantoroPlayer::ffwd(const Arguments&, const Options&) {
    if (const auto shown = screen()) shown->onNext();
}

void VantoroPlayer::setColors(const Arguments& arguments, const Options&) {
    // Uses screenWithViews, so colours given before the first start reach views that already
    // exist.
    if (const auto shown = screenWithViews()) shown->setBackColor(arguments.at(0), arguments.at(1), arguments.at(2), arguments.at(3));
}

void VantoroPlayer::setPosition(const Arguments& arguments, const Options&) {
    if (const auto shown = screenWithViews()) {
        shown->setPositionsPortrait(numberFromText(arguments.at(0)), numberFromText(arguments.at(1)),
                                    numberFromText(arguments.at(2)), numberFromText(arguments.at(3)));
    }
}

void VantoroPlayer::loadSound(const Arguments& arguments, const Options&) {
    const auto shown = screen();
    if (!shown) return;
    const std::string& path = arguments.at(0);
    cacheSoundLocal(path);
    // A polyphony count below 1 is raised to 1; without a second argument the screen's plain load
    // is used.
    if (arguments.size() > 1) shown->loadSoundWithPolyphony(path, std::max(1, intFromText(arguments.at(1))));
    else shown->loadSound(path);
}

void VantoroPlayer::playSound(const Arguments& arguments, const Options&) {
    const auto shown = screen();
    if (!shown) return;
    cacheSoundLocal(arguments.at(0));
    shown->playSound(arguments.at(0));
}

void VantoroPlayer::unloadSound(const Arguments& arguments, const Options&) {
    if (const auto shown = screen()) shown->unloadSound(arguments.at(0));
}

void VantoroPlayer::unloadAllSounds(const Arguments&, const Options&) {
    if (const auto shown = screen()) shown->unloadAllSounds();
}

void VantoroPlayer::startAudio(const Arguments& arguments, const Options&) {
    const auto shown = screen();
    if (!shown) return;
    const std::string& path = arguments.at(0);
    // The copy is made before the screen starts, so in test-local mode the file is in place when
    // it is read.
    cacheSoundLocal(path);
    shown->startAudio(path, flagFromText(arguments.at(1)));
    shown->setLastPlaying(path);
}

void VantoroPlayer::stopAudio(const Arguments&, const Options&) {
    const auto shown = screen();
    if (!shown) return;
    shown->stopAudio();
    // Clearing last playing means a later station or stream start under that name is not taken as
    // a repeat.
    shown->setLastPlaying("");
}

void VantoroPlayer::toggleAudio(const Arguments&, const Options&) {
    if (const auto shown = screen()) shown->toggleAudio();
}

void VantoroPlayer::pauseAudio(const Arguments&, const Options&) {
    if (const auto shown = screen()) shown->pauseAudio();
}

void VantoroPlayer::resumeAudio(const Arguments&, const Options&) {
    if (const auto shown = screen()) shown->resumeAudio();
}

void VantoroPlayer::setAudioVolume(const Arguments& arguments, const Options&) {
    // Serialised with updateAudioTime and setAudioCurrentTime by lkUpdateAudioData; the event
    // fires even when there is no screen.
    std::lock_guard lock(lkUpdateAudioData);
    if (const auto shown = screen()) shown->setAudioVolume(static_cast<float>(numberFromText(arguments.at(0))));
    inject(platform::EventScript(kVolumeSet).str());
}

void VantoroPlayer::setAudioCurrentTime(const Arguments& arguments, const Options&) {
    std::lock_guard lock(lkUpdateAudioData);
    const auto shown = screen();
    if (shown) shown->setAudioCurrentTime(static_cast<float>(numberFromText(arguments.at(0))));
    // The page gets the new time and length first and then the event, in one injected script;
    // without a screen both values read 0.
    inject(audioInfoScript(shown.get()) + platform::EventScript(kCurrentTimeSet).str());
}

void VantoroPlayer::startUpdatingAudioTime(const Arguments& arguments, const Options&) {
    // Any earlier timer is cancelled first, so at most one runs at a time.
    stopTimer();
    // The argument is in milliseconds, turned into seconds and floored at kShortestReportSeconds:
    // 250 gives 0.25 s unless that is below the floor.
    const double seconds = std::max(kShortestReportSeconds, numberFromText(arguments.at(0)) / 1000.0);
    // The timer holds only a weak reference and does not keep the player alive; once the player is
    // gone each tick does nothing.
    std::weak_ptr<VantoroPlayer> self = weak_from_this();
    audioUpdateTimer = platform::RunLoop::every(seconds, [self] {
        if (const auto player = self.lock()) player->updateAudioTime();
    });
}

void VantoroPlayer::stopUpdatingAudioTime(const Arguments&, const Options&) { stopTimer(); }

void VantoroPlayer::stopTimer() {
    // Zero stands for no timer.
    if (audioUpdateTimer) platform::RunLoop::cancel(audioUpdateTimer);
    audioUpdateTimer = 0;
}

void VantoroPlayer::updateAudioTime() {
    std::lock_guard lock(lkUpdateAudioData);
    inject(audioInfoScript(screen().get()));
}

std::string VantoroPlayer::audioInfoScript(const PlayingView* screen) {
    const double time = screen ? screen->getAudioCurrentTime() : 0.0;
    const double length = screen ? screen->getAudioCurrentLength() : 0.0;
    // Six fixed decimals are used, so a time of 1.5 becomes 1.500000.
    return "Vantoro.player.audioInfo = new Vantoro.AudioInfo(" + platform::formatFixed(time, 6) + ", " +
           platform::formatFixed(length, 6) + ");";
}

void VantoroPlayer::inject(const std::string& script) {
    if (const auto controller = master()) controller->internalInjectJS(script);
}

// Where the sound comes from and goes to; none when nothing is to be copied. Read from the web
// view here, so that the copy's wait holds no web view, which the page may close meanwhile.
std::optional<VantoroPlayer::TestCopy> VantoroPlayer::testCopyOf(const std::string& path) const {
    const auto* delegate = VantoroDelegate::sharedDelegate();
    const auto view = webView();
    // Copies are made only when the app delegate is in test-local mode and a web view exists.
    if (!delegate || !delegate->isTestLocal || !view) return std::nullopt;
    const std::string folder = view->appDirectory();
    // The page names a file of its own application: nothing is written outside it.
    auto local = folder.empty() ? std::nullopt : platform::Files::confine(folder, path);
    if (!local) {
        platform::logError("Test copy of %s refused: not a file in the application folder", path.c_str());
        return std::nullopt;
    }
    std::error_code error;
    // A file already on disk is copied again unless this run copied it, so copies left by earlier
    // runs are refreshed.
    if (std::filesystem::exists(*local, error) && testLocalCached().contains(path)) return std::nullopt;
    const std::string page = view->currentURL();
    const auto slash = page.rfind('/');
    // A page address with no slash gives no copy.
    if (slash == std::string::npos) return std::nullopt;
    return TestCopy{.source = page.substr(0, slash) + "/" + path, .local = std::move(*local)};
}

void VantoroPlayer::cacheSoundLocal(const std::string& path) {
    const auto copy = testCopyOf(path);
    if (!copy) return;
    platform::HttpRequest request;
    request.url = copy->source;
    request.timeoutSeconds = kTestCopySeconds;
    request.totalLimitSeconds = kTestCopySeconds;
    // On a worker while the main loop turns: a silent developer server holds neither the page nor the window.
    const auto response = sendOnWorker(request, "test copy");
    // A failed or empty answer leaves the path out of the set, so the next command tries again.
    if (!response.ok() || response.body.empty()) {
        VTLog("Test copy of %s: nothing at %s", path.c_str(), request.url.c_str());
        return;
    }
    // Marked as copied before the write. Because the skip test also needs the file to exist, a
    // write that leaves no file is tried again next time.
    testLocalCached().insert(path);
    std::error_code error;
    // Missing parent folders are made first, and any error from that is ignored here.
    std::filesystem::create_directories(copy->local.parent_path(), error);
    if (!platform::Files::writeAtomic(copy->local, response.body)) {
        platform::logError("Test copy of %s could not be written", path.c_str());
    }
}
