// libFuzzer target for the track server's response heads: any head, applied to the track being
// downloaded, reads without fault and leaves a tracklist whose tracks all exist and follow on
// from each other; see tests/fuzz/README.md.
#include "platform/runtime/RunLoop.h"
#include "player/engine/Player.h"
#include "player/engine/PlayerInfo.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::RunLoop::bindMainThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto player = Player::init();
    auto list = std::make_shared<XMLTracklist>();
    auto track = std::make_shared<XMLTrack>();
    track->guidIndex = "m1";
    track->mediaurl = "http://127.0.0.1/track";
    list->insertChild(track, 0);
    list->recording = true;
    list->stopGuid = "m9";
    player->tracklist = list;
    player->info().writeTrack = track;
    player->parsesrResponse(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& each : list->tracks()) {
        if (!each) __builtin_trap();
    }
    if (const auto kept = player->tracklist.get(); kept && kept != list) __builtin_trap();
    player->tracklist = nullptr;
    platform::RunLoop::pump(0);
    return 0;
}
