/*
 * Implements PlayerScreenControls for tests. Each command method appends a fixed text to `calls`,
 * with its arguments where it has any. The state queries answer from the public fields the test
 * sets, and screenView hands back the view made with the object. A test can thus compare `calls`
 * with an expected order and steer the code under test through the fields.
 */
#pragma once

#include "core/views/PlayerScreenControls.h"
#include "platform/ui/View.h"

#include <string>
#include <vector>

namespace testkit {

// A player screen that records the calls it gets, in order, and answers its state questions
// with what the test set.
class RecordingPlayerScreen : public PlayerScreenControls {
public:
    std::shared_ptr<platform::ui::View> screenView() override { return view; }
    void setOrientation() override { calls.push_back("setOrientation"); }
    void onPlay() override { calls.push_back("onPlay"); }
    void onStop() override { calls.push_back("onStop"); }
    void onNext() override { calls.push_back("onNext"); }
    void onPrev() override { calls.push_back("onPrev"); }
    bool isPlaying() const override { return playing; }
    bool isPaused() const override { return paused; }
    void stopCurrentPlayer() override { calls.push_back("stopCurrentPlayer"); }
    std::string lastPlaying() const override { return lastTrack; }
    void getAllCovers() override { calls.push_back("getAllCovers"); }
    void resetView() override { calls.push_back("resetView"); }
    void repaint() override { calls.push_back("repaint"); }
    void startAudio(const std::string& path, bool looping) override {
        // "startAudio a.ogg looping" for a looping start, "startAudio a.ogg" otherwise.
        calls.push_back("startAudio " + path + (looping ? " looping" : ""));
    }
    void toggleAudio() override { calls.push_back("toggleAudio"); }
    void stopAudio() override { calls.push_back("stopAudio"); }
    void loadSound(const std::string& name) override { calls.push_back("loadSound " + name); }
    void loadSoundWithPolyphony(const std::string& name, int polyphony) override {
        // Shares the "loadSound" prefix with loadSound and adds the polyphony: "loadSound hit 4"
        // against plain "loadSound hit".
        calls.push_back("loadSound " + name + " " + std::to_string(polyphony));
    }
    void playSound(const std::string& name) override { calls.push_back("playSound " + name); }
    void unloadSound(const std::string& name) override { calls.push_back("unloadSound " + name); }
    void unloadAllSounds() override { calls.push_back("unloadAllSounds"); }

    // Made once per object, so every screenView call returns the same view.
    std::shared_ptr<platform::ui::View> view = platform::ui::View::create();
    std::vector<std::string> calls;
    // Until the test sets them, the screen reports not playing, not paused and no last track.
    bool playing = false;
    bool paused = false;
    std::string lastTrack;
};

}  // namespace testkit
