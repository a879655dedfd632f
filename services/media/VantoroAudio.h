#pragma once

#include "core/bridge/PageInitContributor.h"
#include "core/bridge/VantoroCommand.h"
#include "core/config/AppDefaultsKey.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/Recorder.h"
#include "services/media/AppFileList.h"
#include "services/media/AudioAsset.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Records sound into the application's "_recordings" folder, keeps the list of recordings, plays
// them back and mixes the sounds a page adds during a recording into it when it ends. Answers
// with "vantoro.audio.*" events. Main thread only.
class VantoroAudio : public VantoroCommand,
                     public PageInitContributor,
                     public audio::AudioPlayerDelegate,
                     public audio::RecorderDelegate,
                     public std::enable_shared_from_this<VantoroAudio> {
public:
    void initWithWebView(const std::shared_ptr<VantoroWebView>& webView) override;

    // Script commands.
    void startPlaying(const Arguments& arguments, const Options& options);  // file
    void pausePlaying(const Arguments& arguments, const Options& options);
    void continuePlaying(const Arguments& arguments, const Options& options);
    void stopPlaying(const Arguments& arguments, const Options& options);
    void startRecording(const Arguments& arguments, const Options& options);  // format, rate, channels
    void pauseRecording(const Arguments& arguments, const Options& options);
    void continueRecording(const Arguments& arguments, const Options& options);
    void stopRecording(const Arguments& arguments, const Options& options);
    void addSound(const Arguments& arguments, const Options& options);  // path under the web folder
    void deleteRecording(const Arguments& arguments, const Options& options);  // file
    void clearRecordings(const Arguments& arguments, const Options& options);

    // File name to {"file": address}, read once from the user defaults; empty without a
    // configuration.
    nlohmann::json makeRecordingList();
    void contributePageInit(PageInitScript::State& state, const AppConfig* config) override;

    // audio::AudioPlayerDelegate
    void audioPlayerDidFinishPlaying(audio::AudioPlayer& player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(audio::AudioPlayer& player, const std::string& error) override;
    void audioPlayerBeginInterruption(audio::AudioPlayer& player) override;
    void audioPlayerEndInterruption(audio::AudioPlayer& player, bool shouldResume) override;
    // audio::RecorderDelegate
    void audioRecorderDidFinishRecording(audio::Recorder& recorder, bool successfully) override;
    void audioRecorderEncodeErrorDidOccur(audio::Recorder& recorder, const std::string& error) override;
    void audioRecorderBeginInterruption(audio::Recorder& recorder) override;
    void audioRecorderEndInterruption(audio::Recorder& recorder, bool shouldResume) override;

private:
    // The recordings folder of the configured application, made when missing; false without one.
    bool prepareFolder();
    std::filesystem::path nextRecordingPath(const std::string& format) const;
    void addToList(const std::string& name);
    void mixAdditions();
    void fire(const std::string& event, const std::string& text, const std::string& url = "");
    // Runs the script in the page now, so lists and events reach it in the order they are made.
    void evaluate(const std::string& script);

    std::shared_ptr<audio::AudioPlayer> audioPlayer_;
    std::shared_ptr<audio::Recorder> audioRecorder_;
    AppFileList recordings_{"_recordings", &AppDefaultsKey::audio};
    std::filesystem::path fileURL_;
    std::vector<AudioAsset> activeAdditions_;
    std::string recordingFilename_;
};
