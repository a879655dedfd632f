/*
 * Plays a short sound from a decoded buffer taken from OpenALManager's cache, keyed by path, write
 * time and size, so sources of one unchanged file decode it only once. The BufferSource is made
 * lazily by load or play. Until then, and after a failed decode, every call does nothing.
 */
#include "canvas/Audio/OpenALSource.h"

#include "canvas/Audio/OpenALManager.h"
#include "platform/audio/SoundFile.h"
#include "platform/runtime/Log.h"

#include <filesystem>

namespace {

// Returns null on any filesystem error, which sharedBuffer reports as no sound file.
std::optional<OpenALManager::FileVersion> versionOf(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    return OpenALManager::FileVersion{path, modified.time_since_epoch().count(), size};
}

}  // namespace

OpenALSource::OpenALSource(std::string path) : path(std::move(path)) {}

void OpenALSource::load() {
    // Once a source exists it is kept, and the file is not checked again.
    if (source || path.empty()) return;
    auto buffer = sharedBuffer();
    if (!buffer) return;
    source = std::make_unique<audio::BufferSource>(std::move(buffer));
    source->setPitch(1.0f);
    source->setGain(1.0f);
}

std::shared_ptr<const audio::SoundBuffer> OpenALSource::sharedBuffer() const {
    const auto version = versionOf(path);
    if (!version) {
        platform::logError("canvas audio: no sound file at %s", path.c_str());
        return nullptr;
    }
    auto& buffers = OpenALManager::instance().buffers();
    // A cache hit skips decoding. A rewritten file gets a new key and is decoded again, while the
    // old entry stays.
    if (const auto found = buffers.find(*version); found != buffers.end()) return found->second;
    const auto decoded = audio::SoundFile::decodeLinearPcm(path);
    if (!decoded.sound) {
        platform::logError("canvas audio: %s", decoded.error.c_str());
        return nullptr;
    }
    auto buffer = std::make_shared<const audio::SoundBuffer>(*decoded.sound);
    // The decoded buffer is cached only after a successful decode, so a failing file is decoded
    // again on each load.
    buffers.emplace(*version, buffer);
    return buffer;
}

void OpenALSource::play() {
    load();
    if (source) source->play();
}

void OpenALSource::pause() {
    if (source) source->stop();
}

void OpenALSource::setLooping(bool looping) {
    if (source) source->setLooping(looping);
}

void OpenALSource::setVolume(float volume) {
    if (source) source->setGain(volume);
}

float OpenALSource::getCurrentTime() {
    return source ? static_cast<float>(source->offsetSeconds()) : 0.0f;
}

void OpenALSource::setCurrentTime(float seconds) {
    if (source) source->setOffsetSeconds(seconds);
}
