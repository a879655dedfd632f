// Wall time of mixing a 10 s sound into a 3-minute stereo recording with PCMMixer (the work
// that blocks the main thread when a recording ends) against `sox -m` on the same files, in
// turns in one run. Figures only.
//
//   build/bench/bench_audio_mix [rounds]

#include "Timing.h"
#include "platform/audio/PCMMixer.h"
#include "testkit/AudioFixtures.h"
#include "testkit/ScratchFolder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

double secondsOf(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool runSox(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    ScratchFolder folder;
    const auto recording = folder.path() / "recording.caf";
    const auto sound = folder.path() / "sound.caf";
    testkit::writePcmFile(recording, testkit::SoundFormat::Caf, testkit::distinctSamples(180.0, 1), 44100, 2);
    testkit::writePcmFile(sound, testkit::SoundFormat::Caf, testkit::distinctSamples(10.0, 2), 44100, 2);
    const auto ours = folder.path() / "ours.caf";
    const auto theirs = folder.path() / "sox.caf";
    // Unit volumes, so sox sums as we do instead of averaging.
    const std::vector<std::string> sox{"sox", "-m", "-v", "1", recording.string(), "-v", "1", sound.string(),
                                       theirs.string()};

    std::vector<double> mixer;
    std::vector<double> reference;
    for (int round = 1; round <= rounds; ++round) {
        std::int32_t status = 0;
        mixer.push_back(secondsOf([&] { status = audio::PCMMixer::mix(recording, sound, 60.0, ours); }));
        bool soxRan = false;
        reference.push_back(secondsOf([&] { soxRan = runSox(sox); }));
        if (status != 0 || !soxRan) {
            std::fprintf(stderr, "round %d failed: mixer status %d, sox %s\n", round, status, soxRan ? "ran" : "failed");
            return 1;
        }
        std::printf("round %d: PCMMixer %.3f s, sox -m %.3f s\n", round, mixer.back(), reference.back());
    }
    const double ratio = median(mixer) / median(reference);
    std::printf("median: PCMMixer %.3f s, sox -m %.3f s, ratio %.2f (goal <= 1.0)\n", median(mixer), median(reference),
                ratio);
    return 0;
}
