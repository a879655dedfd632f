#pragma once

#include "platform/audio/SoundBuffer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

// The OpenAL side of the canvas's short sounds: the process's one audio device (the audio
// layer's, shared with every other sound) and the buffers decoded so far, shared by every source
// of the same file. One per process, never destroyed; used on the main thread.
class OpenALManager {
public:
    // A file as it is on disk: a file replaced by an update is another sound.
    struct FileVersion {
        std::string path;
        std::int64_t modified = 0;
        std::uintmax_t size = 0;
        auto operator<=>(const FileVersion&) const = default;
    };
    using BufferCache = std::map<FileVersion, std::shared_ptr<const audio::SoundBuffer>>;

    static OpenALManager& instance();
    // Entries are never removed.
    BufferCache& buffers() { return buffers_; }

private:
    OpenALManager();
    BufferCache buffers_;
};
