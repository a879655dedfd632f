/*
 * Runs the page's media actions on sounds kept in soundCache_, one PGAudioFile record per source
 * text. audioFileForResource finds or makes the record. prepareToPlay gives it a player: from a
 * file at once, or from a web sound fetched on a worker while later actions queue on the record.
 * The actions then drive the player or recorder and report through statusScript and
 * writeJavascript. Player and recorder delegate calls find their record by identity to report an
 * end, and release or a memory warning drops records, after which a pending fetch answers nothing.
 */
#include "PhoneGap/PGSound.h"

#include "PhoneGap/FileRoots.h"
#include "PhoneGap/PluginResult.h"
#include "platform/io/Http.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/script/AsciiText.h"
#include "platform/script/ScriptText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

namespace {

constexpr std::size_t kCallbackIdArgument = 0;
constexpr std::size_t kSourceArgument = 2;
constexpr std::size_t kMillisecondsArgument = 3;

constexpr int kSampleRate = 44100;

// Puts two status calls in one script, so a single injection evaluates both, in order, inside one
// guard.
std::string joined(const std::string& first, const std::string& second) { return first + "\n" + second; }

// Builds PhoneGap.Media.onStatus("id",kind,value); the id is escaped for a double-quoted script
// string, so a quote in it cannot close the string, while value goes in as given and must already
// be script text.
std::string statusCall(const std::string& mediaId, int kind, const std::string& value) {
    return "PhoneGap.Media.onStatus(\"" + platform::escapeScriptString(mediaId, platform::ScriptQuote::Double) +
           "\"," + platform::formatNumber(kind) + "," + value + ");";
}

// "numberOfLoops" n plays n times, so it repeats n - 1 times; 0 repeats without end (-1). A count
// below 0 plays once.
int repeatsOf(const Options& options) {
    const auto& values = options.values();
    if (!values.is_object()) return 0;
    const auto found = values.find("numberOfLoops");
    if (found == values.end() || !found->is_number()) return 0;
    const double loops = found->get<double>();
    // The negated test also turns away NaN, whose comparisons are all false; a count too large for
    // int plays once as well.
    if (!(loops >= 0 && loops <= std::numeric_limits<int>::max())) return 0;
    // Truncates toward zero before subtracting: 3 gives 2 repeats, 2.9 gives 1, and 0.5 gives -1
    // like 0.
    return static_cast<int>(loops) - 1;
}

// Nothing when the text is missing or not wholly a number.
std::optional<double> millisecondsOf(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "12ms", and isfinite refuses "inf" and "nan",
    // which from_chars does parse.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<audio::AudioFileType> recordingTypeOf(const std::filesystem::path& target) {
    // Lowercased, so "take.WAV" records as WAV; extension() keeps only the last dot, so
    // "a.wav.mp3" is refused.
    const std::string extension = platform::lowerCase(target.extension().string());
    if (extension == ".wav") return audio::AudioFileType::Wav;
    if (extension == ".aif" || extension == ".aiff") return audio::AudioFileType::Aiff;
    if (extension == ".caf") return audio::AudioFileType::Caf;
    return std::nullopt;
}

std::shared_ptr<audio::AudioPlayer> playerOfFetchedSound(const std::string& url, const platform::HttpResponse& response) {
    // A failed fetch logs and gives no player, which keepPlayer counts as a failure.
    if (!response.ok()) {
        platform::logError("media: could not fetch %s: %s (status %ld)", platform::loggableAddress(url).c_str(),
                           response.error.c_str(), response.status);
        return nullptr;
    }
    return audio::AudioPlayer::initWithData(response.body);
}

std::shared_ptr<audio::Recorder> makeRecorder(const std::string& url) {
    // A web address is refused before its extension is read, so recordings only go to files.
    const auto fileType = platform::isWebAddress(url) ? std::nullopt : recordingTypeOf(url);
    if (!fileType) {
        platform::logError("media: cannot record into %s: only .wav, .aif, .aiff and .caf files", url.c_str());
        return nullptr;
    }
    return audio::Recorder::initWithURL(url, {audio::AudioFormatId::LinearPcm, kSampleRate, 1, *fileType});
}

}  // namespace

std::string PGSound::statusScript(const std::string& mediaId, StatusKind kind, int value) {
    return statusCall(mediaId, kind, platform::formatNumber(value));
}

std::string PGSound::statusScript(const std::string& mediaId, StatusKind kind, double seconds) {
    return statusCall(mediaId, kind, platform::formatFixed(seconds, 6));
}

std::string PGSound::urlForResource(const std::string& resourcePath) {
    if (platform::isWebAddress(resourcePath)) return resourcePath;
    // Only files of the page's file systems: a relative path would name one beside the process.
    const auto confined = FileRoots::confine(resourcePath);
    return confined ? confined->string() : std::string();
}

std::shared_ptr<PGAudioFile> PGSound::audioFileForResource(const std::string& resourcePath,
                                                           const std::string& mediaId) {
    // A cached record is returned whichever media id asks, so two media objects with one source
    // share one record and one player.
    if (const auto cached = soundCache_.find(resourcePath); cached != soundCache_.end()) return cached->second;
    auto url = resourcePath.empty() ? std::string() : urlForResource(resourcePath);
    if (url.empty()) {
        platform::logError("media: the source \"%s\" cannot be used", resourcePath.c_str());
        writeJavascript(statusScript(mediaId, kError, kUnusableSource));
        return nullptr;
    }
    // The record is cached before it has a player, so actions arriving during a fetch find it and
    // queue on it.
    auto audioFile = std::make_shared<PGAudioFile>(PGAudioFile{resourcePath, std::move(url), nullptr, nullptr});
    soundCache_.emplace(resourcePath, audioFile);
    return audioFile;
}

// A web sound is fetched whole before its player is made: on a worker, within its limit however
// slowly the server sends. Actions asking for the same sound meanwhile wait for that one fetch.
void PGSound::prepareToPlay(const std::shared_ptr<PGAudioFile>& audioFile, const std::string& mediaId,
                            std::function<void(bool failed)> then) {
    const std::string& url = audioFile->resourceURL;
    if (!platform::isWebAddress(url)) {
        then(!keepPlayer(audioFile, audio::AudioPlayer::initWithContentsOfFile(url), mediaId));
        return;
    }
    // Only the first queued action starts a fetch; later ones for the same record wait in the list
    // and share its outcome.
    audioFile->waitingForPlayer.push_back(std::move(then));
    if (audioFile->waitingForPlayer.size() > 1) return;
    platform::HttpRequest request;
    request.url = url;
    // The per-request timeout never exceeds the total limit, and both take the current
    // webSoundLimitSeconds.
    request.timeoutSeconds = std::min<double>(request.timeoutSeconds, webSoundLimitSeconds);
    request.totalLimitSeconds = webSoundLimitSeconds;
    platform::Http::sendInBackground(
        std::move(request),
        [weak = std::weak_ptr<PGSound>(self()), audioFile, mediaId](const platform::HttpResponse& response) {
            // The queue is emptied before any check, so a dropped record or a gone plugin leaves
            // nothing queued, and an action that arrives afterwards starts a fresh fetch.
            auto waiting = std::exchange(audioFile->waitingForPlayer, {});
            const auto plugin = weak.lock();
            // The page went, or released the sound meanwhile: its actions go with it, unreported.
            if (!plugin || !plugin->stillCached(audioFile)) return;
            const bool failed =
                !plugin->keepPlayer(audioFile, playerOfFetchedSound(audioFile->resourceURL, response), mediaId);
            for (const auto& action : waiting) action(failed);
        },
        "web sound");
}

bool PGSound::stillCached(const std::shared_ptr<PGAudioFile>& audioFile) const {
    const auto cached = soundCache_.find(audioFile->resourcePath);
    // Compares identity, not source text: after a release and a new record for the same source,
    // the old record no longer counts as cached.
    return cached != soundCache_.end() && cached->second == audioFile;
}

// A player that cannot prepare would never play: the record keeps none, so a later play tries
// again.
bool PGSound::keepPlayer(const std::shared_ptr<PGAudioFile>& audioFile, std::shared_ptr<audio::AudioPlayer> player,
                         const std::string& mediaId) {
    if (!player || !player->prepareToPlay()) {
        // Clears any player the record had, so cachedPlayer treats the record as having none.
        audioFile->player.reset();
        return false;
    }
    // Finishes and decode errors of this player come back to this plugin, where reportEnd finds
    // the player by identity.
    player->setDelegate(self());
    // The record keeps the media id given now; later ends of this player are reported to it, even
    // when another media id plays it.
    audioFile->player = std::make_shared<AudioPlayer>(AudioPlayer{std::move(player), mediaId});
    return true;
}

std::shared_ptr<PGAudioFile> PGSound::cachedPlayer(const std::string& resourcePath) const {
    const auto cached = soundCache_.find(resourcePath);
    // Records without a player, whether still fetching, failed or only recording, count as none.
    if (cached == soundCache_.end() || !cached->second->player) return nullptr;
    return cached->second;
}

void PGSound::play(const Arguments& arguments, const Options& options) {
    const auto& mediaId = arguments.at(kMediaIdArgument);
    const auto audioFile = audioFileForResource(arguments.at(kSourceArgument), mediaId);
    if (!audioFile) return;
    const int repeats = repeatsOf(options);
    // A player kept from before plays at once; otherwise one is made first, and a failure reports
    // error 4 instead of playing.
    if (audioFile->player) {
        play(audioFile, mediaId, repeats);
        return;
    }
    prepareToPlay(audioFile, mediaId, [this, audioFile, mediaId, repeats](bool failed) {
        if (failed) writeJavascript(statusScript(mediaId, kError, kCannotPrepare));
        else play(audioFile, mediaId, repeats);
    });
}

void PGSound::play(const std::shared_ptr<PGAudioFile>& audioFile, const std::string& mediaId, int repeats) {
    // Relies on a player being on the record: both callers reach here only after one was kept.
    auto& player = *audioFile->player->layer;
    player.setNumberOfLoops(repeats);
    // A sound already playing is stopped and rewound, so play restarts it from the start with the
    // new loop count.
    if (player.isPlaying()) {
        player.stop();
        player.setCurrentTime(0);
    }
    player.play();
    writeJavascript(joined(statusScript(mediaId, kDuration, player.duration()),
                           statusScript(mediaId, kState, static_cast<int>(kRunning))));
}

void PGSound::prepare(const Arguments& arguments, const Options&) {
    const auto& mediaId = arguments.at(kMediaIdArgument);
    const auto& source = arguments.at(kSourceArgument);
    // The callback id is captured now; answer sends a state and the Ok callback in one script.
    const auto answer = [this, mediaId, callbackId = arguments.at(kCallbackIdArgument)](int state) {
        writeJavascript(joined(statusScript(mediaId, kState, state),
                               PluginResult::resultWithStatus(PluginResultStatus::Ok).toSuccessCallbackString(callbackId)));
    };
    // A source already cached answers at once: running when its player plays, prepared otherwise,
    // including a record still fetching or holding no player.
    if (const auto cached = soundCache_.find(source); cached != soundCache_.end()) {
        const auto& player = cached->second->player;
        answer(player && player->layer->isPlaying() ? kRunning : kPrepared);
        return;
    }
    const auto audioFile = audioFileForResource(source, mediaId);
    if (!audioFile) return;
    prepareToPlay(audioFile, mediaId, [this, mediaId, answer](bool failed) {
        if (failed) writeJavascript(statusScript(mediaId, kError, kCannotPrepare));
        else answer(kPrepared);
    });
}

std::shared_ptr<audio::AudioPlayer> PGSound::playerToActOn(const Arguments& arguments) const {
    if (const auto audioFile = cachedPlayer(arguments.at(kSourceArgument))) return audioFile->player->layer;
    writeJavascript(statusScript(arguments.at(kMediaIdArgument), kError, kNothingToActOn));
    return nullptr;
}

void PGSound::stop(const Arguments& arguments, const Options&) {
    const auto player = playerToActOn(arguments);
    if (!player) return;
    player->stop();
    player->setCurrentTime(0);
    writeJavascript(statusScript(arguments.at(kMediaIdArgument), kState, static_cast<int>(kStopped)));
}

void PGSound::pause(const Arguments& arguments, const Options&) {
    const auto player = playerToActOn(arguments);
    if (!player) return;
    player->pause();
    writeJavascript(statusScript(arguments.at(kMediaIdArgument), kState, static_cast<int>(kPaused)));
}

// Position 0 rewinds as any other does, so a page can go back to the start.
void PGSound::seekTo(const Arguments& arguments, const Options&) {
    const auto audioFile = cachedPlayer(arguments.at(kSourceArgument));
    const auto milliseconds = millisecondsOf(arguments.at(kMillisecondsArgument));
    if (!audioFile || !milliseconds) return;
    // "2500" becomes 2.5 seconds, set on the player and reported as the position; a negative value
    // passes through unchanged.
    const double seconds = *milliseconds / 1000;
    audioFile->player->layer->setCurrentTime(seconds);
    writeJavascript(statusScript(arguments.at(kMediaIdArgument), kPosition, seconds));
}

void PGSound::release(const Arguments& arguments, const Options&) {
    const auto cached = soundCache_.find(arguments.at(kSourceArgument));
    if (cached == soundCache_.end()) return;
    const auto& audioFile = *cached->second;
    // A playing sound and a running recording are stopped before the record goes, and no status is
    // sent.
    if (audioFile.player && audioFile.player->layer->isPlaying()) audioFile.player->layer->stop();
    if (audioFile.recorder && audioFile.recorder->layer->isRecording()) audioFile.recorder->layer->stop();
    // A fetch still under way holds the record, but stillCached then turns its waiting actions
    // away.
    soundCache_.erase(cached);
}

// Only a playing sound has a position; any other answers -1.
void PGSound::getCurrentPosition(const Arguments& arguments, const Options&) {
    const auto audioFile = cachedPlayer(arguments.at(kSourceArgument));
    double position = -1;
    if (audioFile && audioFile->player->layer->isPlaying()) position = audioFile->player->layer->currentTime();
    const auto answer = PluginResult::resultWithStatusMessageAsDouble(PluginResultStatus::Ok, position);
    // The position goes to the page twice: as a status and as the success callback's value.
    writeJavascript(joined(statusScript(arguments.at(kMediaIdArgument), kPosition, position),
                           answer.toSuccessCallbackString(arguments.at(kCallbackIdArgument))));
}

void PGSound::startAudioRecord(const Arguments& arguments, const Options&) {
    const auto& mediaId = arguments.at(kMediaIdArgument);
    const auto audioFile = audioFileForResource(arguments.at(kSourceArgument), mediaId);
    if (!audioFile) return;
    // A record records once at a time: a running recorder is stopped and dropped before a new one
    // starts into the same file.
    if (audioFile->recorder) {
        audioFile->recorder->layer->stop();
        audioFile->recorder.reset();
    }
    auto recorder = makeRecorder(audioFile->resourceURL);
    if (!recorder) {
        // An unusable target, such as a web address or an unlisted extension, reports error 1.
        writeJavascript(statusScript(mediaId, kError, kUnusableSource));
        return;
    }
    recorder->setDelegate(self());
    recorder->record();
    audioFile->recorder = std::make_shared<AudioRecorder>(AudioRecorder{std::move(recorder), mediaId});
    writeJavascript(statusScript(mediaId, kState, static_cast<int>(kRunning)));
}

void PGSound::stopAudioRecord(const Arguments& arguments, const Options&) {
    const auto& mediaId = arguments.at(kMediaIdArgument);
    const auto cached = soundCache_.find(arguments.at(kSourceArgument));
    // No record or no recorder reports error 0; stopping leaves the recorder on the record until a
    // new recording or a release.
    if (cached == soundCache_.end() || !cached->second->recorder) {
        writeJavascript(statusScript(mediaId, kError, kNothingToActOn));
        return;
    }
    cached->second->recorder->layer->stop();
    writeJavascript(statusScript(mediaId, kState, static_cast<int>(kStopped)));
}

template <class Layer>
void PGSound::reportEnd(std::shared_ptr<MediaRecord<Layer>> PGAudioFile::*field, const Layer& ended,
                        bool successfully) const {
    // Scans every cached record for the one whose player or recorder, chosen by field, is the
    // ended object; the first match reports and the search stops, and an ended layer no longer
    // cached reports nothing.
    for (const auto& [source, audioFile] : soundCache_) {
        const auto& record = (*audioFile).*field;
        if (!record || record->layer.get() != &ended) continue;
        writeJavascript(successfully ? statusScript(record->mediaId, kState, static_cast<int>(kStopped))
                                     : statusScript(record->mediaId, kError, kEndedUnsuccessfully));
        return;
    }
}

void PGSound::audioPlayerDidFinishPlaying(audio::AudioPlayer& player, bool successfully) {
    reportEnd(&PGAudioFile::player, player, successfully);
}

// A sound that stops decoding ends there, unsuccessfully.
void PGSound::audioPlayerDecodeErrorDidOccur(audio::AudioPlayer& player, const std::string&) {
    reportEnd(&PGAudioFile::player, player, false);
}

void PGSound::audioRecorderDidFinishRecording(audio::Recorder& recorder, bool successfully) {
    reportEnd(&PGAudioFile::recorder, recorder, successfully);
}

// The recorder stops at a failed write without finishing: the recording ended unsuccessfully.
void PGSound::audioRecorderEncodeErrorDidOccur(audio::Recorder& recorder, const std::string&) {
    reportEnd(&PGAudioFile::recorder, recorder, false);
}

// Every sound goes, playing ones included; a later play makes a new record and player.
void PGSound::onMemoryWarning() {
    soundCache_.clear();
    PGPlugin::onMemoryWarning();
}

// Casts PGPlugin's shared_from_this down, which needs the plugin to be owned by a shared_ptr, as
// the module's make_shared gives.
std::shared_ptr<PGSound> PGSound::self() { return std::static_pointer_cast<PGSound>(shared_from_this()); }
