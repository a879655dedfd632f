/*
 * Script commands that record into, play from and manage the configured application's
 * "_recordings" folder, answering the page with events through fire and evaluate. recordings_
 * holds the folder and the name list kept in the user defaults; commands call prepareFolder first
 * so they follow the web view's current configuration. audioPlayer_ and audioRecorder_ each hold
 * at most one session; the delegate callbacks ignore any other player or recorder and reset the
 * held one when it ends. Sounds queued by addSound are mixed into the recording by mixAdditions
 * once the recorder reports its finish.
 */
#include "services/media/VantoroAudio.h"

#include "core/bridge/VantoroWebView.h"
#include "platform/audio/PCMMixer.h"
#include "platform/io/Files.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/script/AsciiText.h"
#include "platform/script/ScriptText.h"
#include "platform/script/ScriptValues.h"


namespace {

constexpr const char* kPlayBusy = "vantoro.audio.play.busy";
constexpr const char* kPlayStart = "vantoro.audio.play.start";
constexpr const char* kPlayError = "vantoro.audio.play.error";
constexpr const char* kPlayPause = "vantoro.audio.play.pause";
constexpr const char* kPlayResume = "vantoro.audio.play.resume";
constexpr const char* kPlayStop = "vantoro.audio.play.stop";
constexpr const char* kRecordBusy = "vantoro.audio.record.busy";
constexpr const char* kRecordStart = "vantoro.audio.record.start";
constexpr const char* kRecordError = "vantoro.audio.record.error";
constexpr const char* kRecordPause = "vantoro.audio.record.pause";
constexpr const char* kRecordResume = "vantoro.audio.record.resume";
constexpr const char* kRecordStop = "vantoro.audio.record.stop";
constexpr const char* kRecordRemove = "vantoro.audio.record.remove";
constexpr const char* kRecordClear = "vantoro.audio.record.clear";

constexpr const char* kCouldNotStartPlaying = "Could not start playing";
constexpr const char* kCouldNotStartRecording = "Could not start recording";
constexpr const char* kPlayingFinished = "Playing Finished successfully!";

// Matched without regard to case; any other text gives AudioFormatId::None, which still goes into
// the recorder settings.
audio::AudioFormatId formatCode(const std::string& format) {
    const std::string name = platform::lowerCase(format);
    if (name == "ilbc") return audio::AudioFormatId::AppleIlbc;
    if (name == "aac") return audio::AudioFormatId::Mpeg4Aac;
    if (name == "lpcm") return audio::AudioFormatId::LinearPcm;
    return audio::AudioFormatId::None;
}

// The part after the last "/", when there is one.
std::optional<std::string> lastPart(const std::string& text) {
    const auto slash = text.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    // "a/b.caf" gives "b.caf"; a text ending in "/" gives an empty name.
    return text.substr(slash + 1);
}

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace

void VantoroAudio::initWithWebView(const std::shared_ptr<VantoroWebView>& webView) {
    VantoroCommand::initWithWebView(webView);
    // The result is dropped: without a configuration, each command calls prepareFolder again
    // later.
    prepareFolder();
}

bool VantoroAudio::prepareFolder() {
    return recordings_.prepare(webView());
}

nlohmann::json VantoroAudio::makeRecordingList() {
    return recordings_.current(webView());
}

void VantoroAudio::contributePageInit(PageInitScript::State& state, const AppConfig*) {
    const auto list = makeRecordingList();
    // Only the names, the keys of the list, go into the page's init state; the stored addresses
    // stay in the defaults.
    for (const auto& [name, entry] : list.items()) state.recordingList.push_back(name);
}

void VantoroAudio::startPlaying(const Arguments& arguments, const Options&) {
    const std::string& file = arguments.at(0);
    // An empty file argument is ignored without any event.
    if (file.empty()) return;
    if (audioPlayer_) {
        fire(kPlayBusy, "Other playback in progress");
        return;
    }
    // A text without "/" leaves fileURL_ as the last recorded or played file, so that file is
    // opened; with none yet, no player is made and the generic error fires.
    if (const auto name = lastPart(file)) {
        // Only a name in the recordings folder: "x/.." must not reach outside it.
        if (!platform::Files::isSafeSegment(*name) || !prepareFolder()) {
            fire(kPlayError, kCouldNotStartPlaying);
            return;
        }
        fileURL_ = recordings_.folder() / *name;
    }
    std::string error;
    auto player = fileURL_.empty() ? nullptr : audio::AudioPlayer::initWithContentsOfFile(fileURL_, &error);
    if (!player) {
        // The player's own error text is used when it gave one.
        fire(kPlayError, error.empty() ? kCouldNotStartPlaying : error);
        return;
    }
    audioPlayer_ = player;
    // shared_from_this needs this object to be owned by a std::shared_ptr.
    player->setDelegate(std::static_pointer_cast<audio::AudioPlayerDelegate>(shared_from_this()));
    // audioPlayer_ is kept even when play returns false; stopPlaying releases it.
    if (player->play()) fire(kPlayStart, "Playback Started Successfully!");
    else fire(kPlayError, kCouldNotStartPlaying);
}

void VantoroAudio::pausePlaying(const Arguments&, const Options&) {
    if (audioPlayer_) audioPlayer_->pause();
    fire(kPlayPause, "Playback Paused!");
}

void VantoroAudio::continuePlaying(const Arguments&, const Options&) {
    if (!audioPlayer_) return;
    if (audioPlayer_->play()) fire(kPlayStart, "Playback Started Successfully!");
    else fire(kPlayError, kCouldNotStartPlaying);
}

void VantoroAudio::stopPlaying(const Arguments&, const Options&) {
    if (audioPlayer_) audioPlayer_->stop();
    // Once released, a finish report from this player no longer matches audioPlayer_ and is
    // ignored, so the stop event fired here is the only one.
    audioPlayer_.reset();
    fire(kPlayStop, kPlayingFinished);
}

void VantoroAudio::startRecording(const Arguments& arguments, const Options&) {
    const std::string& format = arguments.at(0);
    // Format, rate and channels must all be non-empty, otherwise the command does nothing and
    // fires nothing.
    if (format.empty() || arguments.at(1).empty() || arguments.at(2).empty()) return;
    // Before the queue is emptied: the running recording keeps its sounds.
    if (audioRecorder_) {
        fire(kRecordBusy, "Other recording in progress");
        return;
    }
    activeAdditions_.clear();
    // The format text becomes the extension as given, so "AAC" with recording_1 and recording_2
    // taken gives recording_3.AAC.
    const auto path = prepareFolder() ? nextRecordingPath(format) : std::filesystem::path();
    if (path.empty()) {
        fire(kRecordError, kCouldNotStartRecording);
        return;
    }
    // Set before the recorder is made: the finish callback, addToList and mixAdditions read these
    // later.
    recordingFilename_ = path.filename().string();
    fileURL_ = path;
    // The rate is taken as an integer and widened to double; channels come from the third
    // argument.
    const audio::RecorderSettings settings{formatCode(format), static_cast<double>(intFromText(arguments.at(1))),
                                           intFromText(arguments.at(2))};
    std::string error;
    auto recorder = audio::Recorder::initWithURL(path, settings, &error);
    if (!recorder) {
        // Removes whatever the failed recorder may have left, so the numbered name is free again.
        removeQuietly(path);
        fire(kRecordError, error);
        return;
    }
    audioRecorder_ = recorder;
    recorder->setDelegate(std::static_pointer_cast<audio::RecorderDelegate>(shared_from_this()));
    if (recorder->record()) {
        fire(kRecordStart, "Recording Started Successfully!");
        return;
    }
    removeQuietly(path);
    audioRecorder_.reset();
    fire(kRecordError, kCouldNotStartRecording);
}

// Nothing when the format text would not make a plain file name.
std::filesystem::path VantoroAudio::nextRecordingPath(const std::string& format) const {
    // An empty path when no free numbered name can be made.
    return platform::Files::firstFreeNumberedName(recordings_.folder(), "recording_", "." + format).value_or("");
}

void VantoroAudio::pauseRecording(const Arguments&, const Options&) {
    if (!audioRecorder_) return;
    audioRecorder_->pause();
    fire(kRecordPause, "Recording Paused!");
}

void VantoroAudio::continueRecording(const Arguments&, const Options&) {
    if (!audioRecorder_) return;
    if (audioRecorder_->record()) fire(kRecordStart, "Recording Started Successfully!");
    else fire(kRecordError, kCouldNotStartRecording);
}

void VantoroAudio::stopRecording(const Arguments&, const Options&) {
    // No event here: audioRecorderDidFinishRecording fires the stop event, clears audioRecorder_
    // and runs the mix.
    if (audioRecorder_) audioRecorder_->stop();
}

void VantoroAudio::addSound(const Arguments& arguments, const Options&) {
    const std::string& sound = arguments.at(0);
    // Only the application's own files are mixed into a recording.
    if (sound.empty() || !prepareFolder() || !platform::Files::confine(recordings_.appDirectory(), sound)) {
        platform::logError("VantoroAudio: sound %s is not in the application's folder; not queued", sound.c_str());
        return;
    }
    // The offset is the recording's current time when queued, 0 without a recorder; a sound queued
    // 2.5 seconds in is mixed at 2.5 seconds.
    activeAdditions_.push_back({sound, audioRecorder_ ? audioRecorder_->currentTime() : 0.0});
}

void VantoroAudio::deleteRecording(const Arguments& arguments, const Options&) {
    // Only the text after the last "/" names the file; an argument without "/" becomes "none".
    const std::string name = lastPart(arguments.at(0)).value_or("none");
    std::error_code error;
    // The name is checked before the folder is prepared, and remove returns false for a missing
    // file, which takes the error path.
    const bool removed = platform::Files::isSafeSegment(name) && prepareFolder() &&
                         std::filesystem::remove(recordings_.folder() / name, error);
    if (!removed) {
        fire(kRecordError, "Could not remove recording file " + name);
        return;
    }
    // The stored list, then the page's array, then the event, so the page's handler sees the array
    // already changed.
    recordings_.entries().erase(name);
    recordings_.store();
    // i advances only when nothing was spliced, so adjacent duplicates of the name are all
    // removed.
    evaluate("var i = 0; while (i < Vantoro.recordinglist.length) { if (Vantoro.recordinglist[i] == '" +
             platform::escapeScriptString(name) + "') { Vantoro.recordinglist.splice(i, 1); } else { i++; }};");
    fire(kRecordRemove, name);
}

void VantoroAudio::clearRecordings(const Arguments&, const Options&) {
    if (prepareFolder()) {
        platform::Files::removeUnder(recordings_.appDirectory(), recordings_.folder());
        // Runs again so the folder exists after removeUnder has taken it away.
        prepareFolder();
    }
    recordings_.entries() = nlohmann::json::object();
    recordings_.store();
    evaluate("Vantoro.recordinglist = new Array();");
    fire(kRecordClear, "cleared recordings list");
}

void VantoroAudio::addToList(const std::string& name) {
    // A name already listed is not added again; its address is fileURL_, which startRecording set
    // to this recording.
    if (!prepareFolder() || recordings_.entries().contains(name)) return;
    recordings_.entries()[name] = {{"file", platform::fileAddress(fileURL_)}};
    recordings_.store();
    evaluate("Vantoro.recordinglist.push('" + platform::escapeScriptString(name) + "');");
}

void VantoroAudio::audioRecorderDidFinishRecording(audio::Recorder& recorder, bool successfully) {
    if (&recorder != audioRecorder_.get()) return;
    if (successfully) {
        addToList(recordingFilename_);
        fire(kRecordStop, "Recording Finished successfully!", platform::fileAddress(fileURL_));
    } else {
        fire(kRecordStop, "Recording Finished with audio encoding error!");
    }
    // Reset before the mix: the mix reads recordingFilename_, and it runs whether or not the
    // recording succeeded.
    audioRecorder_.reset();
    mixAdditions();
}

// Each queued sound in turn into a scratch file, which becomes the recording once all are in.
// The mixing blocks the main thread, as the recording's end is its only moment.
void VantoroAudio::mixAdditions() {
    if (activeAdditions_.empty()) return;
    const auto recording = recordings_.folder() / recordingFilename_;
    auto current = recording;
    int number = 1;
    for (const auto& asset : activeAdditions_) {
        const auto sound = platform::Files::confine(recordings_.appDirectory(), asset.sound);
        // Scratch files tempfile1.lpcm, tempfile2.lpcm and so on: with two sounds, the recording
        // and the first go into tempfile1, tempfile1 and the second into tempfile2, which then
        // replaces the recording.
        const auto output = recordings_.folder() / ("tempfile" + std::to_string(number++) + ".lpcm");
        // -1 stands for a sound that no longer lies under the application's folder; any nonzero
        // status stops the loop.
        const auto status = sound ? audio::PCMMixer::mix(current, *sound, asset.offset, output) : -1;
        if (status != 0) {
            platform::logError("VantoroAudio: mixing %s into %s failed (%d)", asset.sound.c_str(), recordingFilename_.c_str(),
                               status);
            removeQuietly(output);
            // The outputs made before the failure still become the recording, so the sounds mixed
            // so far are kept.
            break;
        }
        // Each input is deleted once its mix succeeds, the original recording included; until the
        // move, the only copy is the scratch output.
        removeQuietly(current);
        current = output;
    }
    activeAdditions_.clear();
    // Nothing is moved when no mix succeeded, leaving the recording untouched.
    if (current != recording && !platform::Files::move(current, recording)) {
        platform::logError("VantoroAudio: cannot move the mix to %s", recording.c_str());
    }
}

void VantoroAudio::audioRecorderEncodeErrorDidOccur(audio::Recorder& recorder, const std::string& error) {
    if (&recorder != audioRecorder_.get()) return;
    fire(kRecordStop, "Recording caused audio encoding error:" + error + "!");
    // The queued sounds are not mixed and stay queued until the next startRecording clears them.
    audioRecorder_.reset();
}

void VantoroAudio::audioRecorderBeginInterruption(audio::Recorder& recorder) {
    // Only an event; the recorder itself is left as it is.
    if (&recorder == audioRecorder_.get()) fire(kRecordPause, "Recording Paused Due to Interruption!");
}

void VantoroAudio::audioRecorderEndInterruption(audio::Recorder& recorder, bool shouldResume) {
    if (&recorder == audioRecorder_.get() && shouldResume) {
        fire(kRecordResume, "Recording Ready to Resume After Interruption!");
    }
}

void VantoroAudio::audioPlayerDidFinishPlaying(audio::AudioPlayer& player, bool successfully) {
    if (&player != audioPlayer_.get()) return;
    if (successfully) fire(kPlayStop, kPlayingFinished, platform::fileAddress(fileURL_));
    else fire(kPlayStop, "Playing Finished with error!");
    audioPlayer_.reset();
}

void VantoroAudio::audioPlayerDecodeErrorDidOccur(audio::AudioPlayer& player, const std::string& error) {
    if (&player != audioPlayer_.get()) return;
    fire(kPlayStop, "Audio player decoding error:" + error + "!");
    audioPlayer_.reset();
}

void VantoroAudio::audioPlayerBeginInterruption(audio::AudioPlayer& player) {
    if (&player == audioPlayer_.get()) fire(kPlayPause, "Playing Paused Due to Interruption!");
}

void VantoroAudio::audioPlayerEndInterruption(audio::AudioPlayer& player, bool shouldResume) {
    if (&player == audioPlayer_.get() && shouldResume) fire(kPlayResume, "Playing Ready to Resume After Interruption!");
}

void VantoroAudio::fire(const std::string& event, const std::string& text, const std::string& url) {
    // An event script whose object is named ev, with text and url fields; url is empty unless
    // given.
    evaluate(platform::EventScript(event, "ev").field("text", text).field("url", url));
}

void VantoroAudio::evaluate(const std::string& script) {
    // The script is captured by reference, which relies on postAndWait returning only after the
    // lambda has run; without a view the script is dropped.
    platform::RunLoop::postAndWait([view = webView(), &script] {
        if (view) view->evaluateScript(script);
    });
}
