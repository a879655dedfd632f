#pragma once

#include "platform/runtime/RunLoop.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace audio {
class PcmOutput;
}

namespace speech {

// Speaks text with espeak-ng: the voice by name, else the voice of the language ("en-US");
// synthesis runs on a worker, the sound plays through the process's audio device. The owner
// hears once, on the main thread, when the speech has played out: with an empty text, or with
// what went wrong ("cancelled" after cancel()). Main thread.
class Vocalizer : public std::enable_shared_from_this<Vocalizer> {
public:
    using Finished = std::function<void(const std::string& error)>;

    static std::shared_ptr<Vocalizer> create(std::string voice, std::string language, Finished finished);
    ~Vocalizer();
    Vocalizer(const Vocalizer&) = delete;
    Vocalizer& operator=(const Vocalizer&) = delete;

    void speak(const std::string& text);
    void cancel();

    // Sets the engine up; later calls do nothing. Any thread.
    static void initialize();

private:
    Vocalizer(std::string voice, std::string language, Finished finished);

    void play(const std::vector<std::int16_t>& pcm, int sampleRate);
    void checkPlayed();
    void finish(const std::string& error);

    std::string voice_;
    std::string language_;
    Finished finished_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<audio::PcmOutput> output_;
    platform::RunLoop::TimerId timer_ = 0;
    bool done_ = false;
};

}  // namespace speech
