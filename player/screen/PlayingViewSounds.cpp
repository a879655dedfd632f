// The sound pool (short sounds with a few voices each) and the one background sound, both on
// the platform's audio player and the main thread.
#include "player/screen/PlayingView.h"

#include "core/bridge/VantoroWebView.h"
#include "core/views/VantoroViewController.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/io/Files.h"
#include "platform/io/Http.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "player/records/AwaitWork.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

constexpr const char* kSoundErrorEvent = "vantoro.player.sound.error";
constexpr const char* kAudioBusyEvent = "vantoro.player.audio.busy";
constexpr const char* kAudioErrorEvent = "vantoro.player.audio.error";
constexpr const char* kAudioStartEvent = "vantoro.player.audio.start";
constexpr const char* kAudioStopEvent = "vantoro.player.audio.stop";

// A sound fetched from the network holds the main thread, so a silent peer may not hold it long.
constexpr double kSoundFetchSeconds = 30;
// A voice still in its first quarter second keeps playing instead of stuttering back to 0.
constexpr double kRestartAfterSeconds = 0.25;

std::string applicationFolder() {
    const auto controller = VantoroViewController::masterViewController();
    const auto webView = controller ? controller->getActiveWebView() : nullptr;
    return webView ? webView->appDirectory() : std::string();
}

std::string canvasRemotePath() {
    const auto controller = VantoroViewController::masterViewController();
    const auto canvas = controller ? controller->getVividCanvas() : nullptr;
    return canvas ? canvas->remotePath() : std::string();
}

// Pages name sounds inside their own application; nothing outside it is read.
std::optional<std::filesystem::path> fileInApplication(const std::string& path) {
    const std::string folder = applicationFolder();
    auto file = folder.empty() ? std::nullopt : platform::Files::confine(folder, path);
    if (!file) platform::logError("Sound %s refused: not a file in the application folder", path.c_str());
    return file;
}

// On a worker while the main loop turns: the page and the canvas answer meanwhile.
std::string fetchSound(const std::string& address) {
    platform::HttpRequest request;
    request.url = address;
    request.timeoutSeconds = kSoundFetchSeconds;
    request.totalLimitSeconds = kSoundFetchSeconds;
    const auto response = sendOnWorker(request, "sound");
    if (response.ok()) return response.body;
    platform::logError("Sound %s not loaded: %s", address.c_str(),
                       response.error.empty() ? ("status " + std::to_string(response.status)).c_str()
                                              : response.error.c_str());
    return {};
}

// The bytes of a pool sound: a web address as it is, else the application's file, else the same
// path under the canvas's remote root. Empty when there are none.
std::string soundData(const std::string& path) {
    if (platform::isWebAddress(path)) return fetchSound(path);
    const auto file = fileInApplication(path);
    if (!file) return {};
    std::error_code error;
    if (std::filesystem::exists(*file, error)) return platform::Files::readFile(*file).value_or(std::string());
    const std::string remote = canvasRemotePath();
    if (remote.empty()) return {};
    const std::string address = remote + "/" + path;
    if (platform::isWebAddress(address)) return fetchSound(address);
    platform::logError("Sound %s not loaded: the canvas's remote root is no web address", path.c_str());
    return {};
}

// A player ready to start at once. Playing the first voice silently once wakes the output, so
// its first real play is not late.
std::shared_ptr<audio::AudioPlayer> preparedPlayer(const std::string& data, bool prime) {
    auto player = audio::AudioPlayer::initWithData(data);
    if (!player || !player->prepareToPlay()) return nullptr;
    if (prime) {
        const float volume = player->volume();
        player->setVolume(0.0f);
        player->play();
        player->stop();
        player->setCurrentTime(0.0);
        player->setVolume(volume);
    }
    return player;
}

// `count` voices of the path's sound (at least one); none, and the error event, without a sound.
std::vector<std::shared_ptr<audio::AudioPlayer>> loadVoices(const std::string& path, int count) {
    std::vector<std::shared_ptr<audio::AudioPlayer>> voices;
    const std::string data = soundData(path);
    for (int i = 0; !data.empty() && i < std::max(count, 1); ++i) {
        auto player = preparedPlayer(data, i == 0);
        if (!player) break;
        voices.push_back(std::move(player));
    }
    if (voices.empty()) PlayingView::firePlayerEvent(kSoundErrorEvent);
    return voices;
}

}  // namespace

// Hears the background sound end for the screen. Once the screen lets a sound go, nothing more
// of it arrives here: the player's news goes out only while the player lives.
class PlayingView::BackgroundSoundListener : public audio::AudioPlayerDelegate {
public:
    explicit BackgroundSoundListener(PlayingView& screen) : screen_(screen) {}

    void audioPlayerDidFinishPlaying(audio::AudioPlayer&, bool) override { screen_.soundComplete(); }
    void audioPlayerDecodeErrorDidOccur(audio::AudioPlayer&, const std::string&) override { screen_.soundComplete(); }
    void audioPlayerEndInterruption(audio::AudioPlayer&, bool) override { screen_.soundComplete(); }

private:
    PlayingView& screen_;  // owns this listener
};

void PlayingView::loadSound(const std::string& path) { preloadPlayersIntoPool(path, 1); }

void PlayingView::loadSoundWithPolyphony(const std::string& path, int polyphony) {
    preloadPlayersIntoPool(path, polyphony);
}

void PlayingView::preloadPlayersIntoPool(const std::string& path, int count) {
    // Loaded before the pool is touched: a web sound's fetch lets the page change the pool
    // meanwhile, so no entry may be held across it.
    auto voices = loadVoices(path, count);
    mySoundPool[path] = std::move(voices);
}

// A path met for the first time gets one voice; a sound that failed to load stays an empty entry,
// so it is reported once and not fetched again on every play.
std::shared_ptr<audio::AudioPlayer> PlayingView::getPlayerFromPool(const std::string& path) {
    auto entry = mySoundPool.find(path);
    if (entry == mySoundPool.end()) {
        auto voices = loadVoices(path, 1);
        // Looked up again after the fetch: the page may have loaded the path meanwhile.
        entry = mySoundPool.try_emplace(path, std::move(voices)).first;
    }
    std::shared_ptr<audio::AudioPlayer> furthest;
    for (const auto& voice : entry->second) {
        if (!voice->isPlaying()) return voice;
        if (!furthest || voice->currentTime() > furthest->currentTime()) furthest = voice;
    }
    return furthest;
}

void PlayingView::playSound(const std::string& path) {
    const auto voice = getPlayerFromPool(path);
    if (!voice) return;
    if (!voice->isPlaying()) {
        voice->play();
        return;
    }
    const double time = voice->currentTime();
    if (time > kRestartAfterSeconds || time > voice->duration() / 2) voice->setCurrentTime(0.0);
}

void PlayingView::unloadSound(const std::string& path) { mySoundPool.erase(path); }

void PlayingView::unloadAllSounds() { mySoundPool.clear(); }

void PlayingView::startAudio(const std::string& path, bool looping) {
    if (videoPlayer.load() || isPlaying()) {
        firePlayerEvent(kAudioBusyEvent);
        return;
    }
    if (adPlayer.load()) stopAudio();
    soundName = path;
    const auto file = fileInApplication(path);
    auto player = file ? audio::AudioPlayer::initWithContentsOfFile(*file) : nullptr;
    if (!player) {
        firePlayerEvent(kAudioErrorEvent);
        return;
    }
    if (!backgroundSoundListener_) backgroundSoundListener_ = std::make_shared<BackgroundSoundListener>(*this);
    player->setDelegate(backgroundSoundListener_);
    player->setCurrentTime(audioCurrentTime);
    player->setVolume(audioCurrentVolume);
    if (looping) player->setNumberOfLoops(-1);
    adPlayer.store(player);
    player->play();
    firePlayerEvent(kAudioStartEvent);
}

void PlayingView::stopAudio() {
    const auto player = adPlayer.load();
    if (!player) return;
    player->stop();
    soundComplete();
}

void PlayingView::toggleAudio() {
    const auto player = adPlayer.load();
    if (!player) return;
    if (player->isPlaying()) {
        player->pause();
    } else {
        player->play();
    }
}

void PlayingView::pauseAudio() {
    if (const auto player = adPlayer.load()) player->pause();
}

void PlayingView::resumeAudio() {
    if (const auto player = adPlayer.load()) player->play();
}

void PlayingView::setAudioCurrentTime(float seconds) {
    audioCurrentTime = seconds;
    if (const auto player = adPlayer.load()) player->setCurrentTime(seconds);
}

void PlayingView::setAudioVolume(float volume) {
    audioCurrentVolume = volume;
    if (const auto player = adPlayer.load()) player->setVolume(volume);
}

float PlayingView::getAudioCurrentTime() const {
    const auto player = adPlayer.load();
    return player ? static_cast<float>(player->currentTime()) : 0.0f;
}

float PlayingView::getAudioCurrentLength() const {
    const auto player = adPlayer.load();
    return player ? static_cast<float>(player->duration()) : 0.0f;
}

void PlayingView::soundComplete() {
    if (const auto player = adPlayer.exchange(nullptr)) player->stop();
    firePlayerEvent(kAudioStopEvent);
}
