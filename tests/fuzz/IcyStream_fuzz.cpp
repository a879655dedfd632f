// libFuzzer target for the shoutcast byte walker: any bytes a station sends, in any split into
// reads, are walked without touching memory outside them, and the track file holds exactly the
// audio the track counts; see tests/fuzz/README.md.
#include "platform/io/Paths.h"
#include "platform/runtime/RunLoop.h"
#include "player/engine/Player.h"
#include "player/engine/PlayerInfo.h"
#include "player/records/XMLTrack.h"
#include "tests/testkit/ScratchFolder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const ScratchFolder dataRoot;
    platform::Paths::setDataRoot(dataRoot.path());
    platform::RunLoop::bindMainThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto player = Player::init();
    auto track = std::make_shared<XMLTrack>();
    track->guidSong = "fuzz";
    player->info().writeTrack = track;
    // The first byte splits the rest into two reads, so heads and metadata blocks come apart.
    const std::size_t split = size > 1 ? 1 + data[0] % (size - 1) : 1;
    player->takeIcyBytes(data + 1, split - 1);
    player->takeIcyBytes(data + split, size - split);
    if (player->info().scratchFill > PlayerInfo::kScratchBytes) __builtin_trap();
    player->closewritefile(*track);
    std::error_code error;
    const std::filesystem::path file = track->filename.get();
    const auto written = file.empty() ? 0 : std::filesystem::file_size(file, error);
    if (!error && static_cast<std::int64_t>(written) != track->current) __builtin_trap();
    if (!file.empty()) std::filesystem::remove(file, error);
    platform::RunLoop::pump(0);
    return 0;
}
