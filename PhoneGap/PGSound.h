#pragma once

#include "PhoneGap/PGPlugin.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/Recorder.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A player or recorder of the sound layer and the media id whose statuses it reports.
template <class Layer>
struct MediaRecord {
    std::shared_ptr<Layer> layer;
    std::string mediaId;
};
using AudioPlayer = MediaRecord<audio::AudioPlayer>;
using AudioRecorder = MediaRecord<audio::Recorder>;

// One source of the page's media objects: the text the page gave, its address (a web address, or
// the confined path of a file), and its player and recorder once made.
struct PGAudioFile {
    std::string resourcePath;
    std::string resourceURL;
    std::shared_ptr<AudioPlayer> player;
    std::shared_ptr<AudioRecorder> recorder;
    // The actions waiting for the web sound being fetched; empty when none is.
    std::vector<std::function<void(bool failed)>> waitingForPlayer = {};
};

// The media plugin: plays sound files and web sounds and records into files for the page's media
// objects, reporting each change to PhoneGap.Media.onStatus. Sounds are kept by source text until
// released or a memory warning. Main thread only: a web sound is fetched on a worker, and the
// action that needs its player goes on when it is in.
class PGSound : public PGPlugin, public audio::AudioPlayerDelegate, public audio::RecorderDelegate {
public:
    static constexpr const char* kServiceName = "com.phonegap.media";

    // Registers an action so that it runs only when the page named a media id.
    template <void (PGSound::*action)(const Arguments&, const Options&)>
    void withMediaId(const Arguments& arguments, const Options& options) {
        if (!arguments.at(kMediaIdArgument).empty()) (this->*action)(arguments, options);
    }
    static constexpr std::size_t kMediaIdArgument = 1;

    // The status kinds and the values the page library knows.
    enum StatusKind { kState = 1, kDuration = 2, kPosition = 3, kError = 9 };
    enum State { kPrepared = 1, kRunning = 2, kPaused = 3, kStopped = 4 };
    enum Error { kNothingToActOn = 0, kUnusableSource = 1, kEndedUnsuccessfully = 3, kCannotPrepare = 4 };

    // Every action: callback id, media id, source; seekTo also milliseconds; play takes the option
    // "numberOfLoops".
    void play(const Arguments& arguments, const Options& options);
    void pause(const Arguments& arguments, const Options& options);
    void stop(const Arguments& arguments, const Options& options);
    void seekTo(const Arguments& arguments, const Options& options);
    void release(const Arguments& arguments, const Options& options);
    void prepare(const Arguments& arguments, const Options& options);
    void getCurrentPosition(const Arguments& arguments, const Options& options);
    void startAudioRecord(const Arguments& arguments, const Options& options);
    void stopAudioRecord(const Arguments& arguments, const Options& options);

    // The page call that reports one status.
    static std::string statusScript(const std::string& mediaId, StatusKind kind, int value);
    static std::string statusScript(const std::string& mediaId, StatusKind kind, double seconds);

    // The cached record of the source, or a new one for a usable source; nothing (and error 1
    // reported) otherwise.
    std::shared_ptr<PGAudioFile> audioFileForResource(const std::string& resourcePath, const std::string& mediaId);
    // The address of a web source, or the confined path of a file source; empty when unusable.
    static std::string urlForResource(const std::string& resourcePath);
    // Makes the record's player, then calls `then` on the main thread with true when it failed
    // (the record then keeps no player): at once for a file, once fetched for a web sound. A
    // record released meanwhile counts as failed.
    void prepareToPlay(const std::shared_ptr<PGAudioFile>& audioFile, const std::string& mediaId,
                       std::function<void(bool failed)> then);

    // How long a web sound's fetch may take in all; tests shorten it.
    inline static std::atomic<double> webSoundLimitSeconds{60};

    void audioPlayerDidFinishPlaying(audio::AudioPlayer& player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(audio::AudioPlayer& player, const std::string& error) override;
    void audioRecorderDidFinishRecording(audio::Recorder& recorder, bool successfully) override;
    void audioRecorderEncodeErrorDidOccur(audio::Recorder& recorder, const std::string& error) override;

protected:
    void onMemoryWarning() override;

private:
    // The cached record of the source when it has a player; nothing otherwise.
    std::shared_ptr<PGAudioFile> cachedPlayer(const std::string& resourcePath) const;
    // The cached player of the action's source; without one, error 0 is reported.
    std::shared_ptr<audio::AudioPlayer> playerToActOn(const Arguments& arguments) const;
    // Reports the end of the cached player or recorder that ended, found by identity.
    template <class Layer>
    void reportEnd(std::shared_ptr<MediaRecord<Layer>> PGAudioFile::*field, const Layer& ended, bool successfully) const;
    std::shared_ptr<PGSound> self();
    // Whether the record is still the cached one: a release while its sound was fetched took it out.
    bool stillCached(const std::shared_ptr<PGAudioFile>& audioFile) const;
    // Keeps the player made from a file or a fetched body, when it can prepare.
    bool keepPlayer(const std::shared_ptr<PGAudioFile>& audioFile, std::shared_ptr<audio::AudioPlayer> player,
                    const std::string& mediaId);
    void play(const std::shared_ptr<PGAudioFile>& audioFile, const std::string& mediaId, int repeats);

    std::map<std::string, std::shared_ptr<PGAudioFile>> soundCache_;
};
