// libFuzzer target for the decoder of the saved tracklists (recordings.dat): any file reads,
// or is refused, into tracklists whose tracks all exist, without fault; see tests/fuzz/README.md.
#include "platform/io/Archive.h"
#include "player/records/XMLTrack.h"
#include "player/records/XMLTracklist.h"
#include "tests/testkit/ScratchFolder.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder folder;
    const auto file = folder.path() / "recordings.dat";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                   static_cast<std::streamsize>(size));
    const auto archive = platform::Archive::readFile(file);
    if (!archive) return 0;
    for (const auto& coded : archive->decodeArchives("tracklists")) {
        const auto list = XMLTracklist::initWithCoder(coded);
        if (!list) continue;
        const auto tracks = list->tracks();
        if (tracks.size() != list->childCount()) __builtin_trap();
        for (const auto& track : tracks) {
            if (!track) __builtin_trap();
        }
    }
    return 0;
}
