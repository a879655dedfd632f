// CPU time of playing a 60 s, 128 kbit/s MP3 in real time through the sound layer (frame
// splitter, four 4096-byte buffers, output queue) and through the whole stream engine (the MP3
// as the one track of a cached tracklist), against `mpg123 -o openal`, each in a child process
// on OpenAL Soft's null output. Figures only.
//
//   build/bench/bench_audio_decode [seconds]

#include "platform/audio/FrameSplitter.h"
#include "platform/audio/OutputQueue.h"
#include "platform/io/Paths.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/ThreadLoop.h"
#include "player/engine/Player.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"
#include "testkit/AudioFixtures.h"
#include "testkit/ScratchFolder.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr std::size_t kBufferBytes = 4096;
constexpr int kBuffers = 4;

// Plays the file as the stream engine does: 4096-byte reads pushed to the splitter, packets
// packed into four buffers, each refilled when the queue hands it back.
class Playback {
public:
    int run(const char* file) {
        std::ifstream in(file, std::ios::binary);
        audio::FrameSplitter splitter(
            audio::Codec::Mpeg,
            {.dataFormat = [this](const audio::StreamFormat& format) { open(format); },
             .packets = [this](const std::uint8_t* bytes, std::size_t, const std::vector<audio::PacketDescription>& found) {
                 for (const auto& packet : found) add(bytes + packet.startOffset, packet);
             }});
        std::vector<char> chunk(kBufferBytes);
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
            splitter.push(reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(in.gcount()));
        }
        if (!queue_) return 1;
        enqueueFilling();
        loop_.runUntil([this] { return free_.size() == kBuffers; }, 3600.0);
        queue_->dispose();
        return 0;
    }

private:
    void open(const audio::StreamFormat& format) {
        queue_ = audio::OutputQueue::create(format, [this](audio::OutputQueue&, audio::QueueBuffer* buffer) {
            free_.push_back(buffer);
        }, loop_);
        if (!queue_) return;
        for (int i = 0; i < kBuffers; ++i) free_.push_back(queue_->allocateBuffer(kBufferBytes));
        queue_->start();
    }

    void add(const std::uint8_t* bytes, const audio::PacketDescription& packet) {
        if (!queue_) return;
        if (filling_ && filled_ + packet.dataByteSize > kBufferBytes) enqueueFilling();
        if (!filling_) {
            // The engine's 0.2 s ticks: callbacks run as soon as they arrive.
            while (free_.empty()) loop_.runFor(0.2);
            filling_ = free_.front();
            free_.pop_front();
        }
        std::memcpy(filling_->audioData.data() + filled_, bytes, packet.dataByteSize);
        descriptions_.push_back({static_cast<std::int64_t>(filled_), packet.dataByteSize, packet.variableFramesInPacket});
        filled_ += packet.dataByteSize;
    }

    void enqueueFilling() {
        if (!filling_) return;
        queue_->enqueue(filling_, filled_, descriptions_);
        filling_ = nullptr;
        filled_ = 0;
        descriptions_.clear();
    }

    platform::ThreadLoop loop_;
    std::unique_ptr<audio::OutputQueue> queue_;
    std::deque<audio::QueueBuffer*> free_;
    audio::QueueBuffer* filling_ = nullptr;
    std::size_t filled_ = 0;
    std::vector<audio::PacketDescription> descriptions_;
};

// Plays the file as the one track of a cached tracklist, from its track file, with the engine's
// own timing.
int playWithEngine(const char* file) {
    platform::RunLoop::bindMainThread();
    ScratchFolder folder;
    platform::Paths::setDataRoot(folder.path());
    const auto player = Player::init();
    const auto track = std::make_shared<XMLTrack>();
    track->guidSong = "bench";
    track->bitrate = 128;
    {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        player->openwritefile(*track);
        if (const auto out = track->wmediafile.get(); !out || !out->write(bytes.data(), bytes.size())) return 1;
        player->closewritefile(*track);
        track->length = track->current = track->woffset = static_cast<std::int64_t>(bytes.size());
    }
    track->buffered = track->cached = true;
    const auto list = std::make_shared<XMLTracklist>();
    list->cached = true;
    list->appendChild(track);

    player->startStream(list, 0);
    auto& info = player->info();
    // Read to its end and every enqueued buffer played; looked at in the engine's own ticks.
    while (info.readIndex < 1 || info.freeCount() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    player->stopStream();
    platform::RunLoop::pumpUntilRealTime([&] { return !player->bPlaying; }, 60.0);
    return 0;
}

// Runs a child on the null output and returns its user + system CPU seconds.
double childCpuSeconds(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "%s could not be started\n", argv[0]);
        return -1;
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s failed\n", argv[0]);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--play") == 0) return Playback().run(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--engine") == 0) return playWithEngine(argv[2]);

    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    ScratchFolder folder;
    const auto mp3 = folder.path() / "bench.mp3";
    testkit::makeMp3(mp3, {.tones = {{440, seconds / 3}, {660, seconds / 3}, {880, seconds / 3}}, .channels = 2}, 128);

    std::printf("audio_decode: %.0f s of 128 kbit/s MP3 played in real time on the null output\n", seconds);
    const double ours = childCpuSeconds({"/proc/self/exe", "--play", mp3.string()});
    const double engine = childCpuSeconds({"/proc/self/exe", "--engine", mp3.string()});
    const double reference = childCpuSeconds({"mpg123", "-q", "-o", "openal", mp3.string()});
    std::printf("  sound layer:        %.3f s CPU (user + system)\n", ours);
    std::printf("  stream engine:      %.3f s CPU (user + system)\n", engine);
    std::printf("  mpg123 -o openal:   %.3f s CPU (user + system)\n", reference);
    if (reference > 0) {
        if (ours > 0) std::printf("  sound layer ratio:  %.2fx\n", ours / reference);
        if (engine > 0) std::printf("  engine ratio:       %.2fx\n", engine / reference);
    }
    return 0;
}
