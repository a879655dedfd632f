#include "player/engine/Player.h"

#include "platform/io/Crypto.h"
#include "platform/io/Files.h"
#include "platform/runtime/Log.h"
#include "player/engine/PlayerTime.h"
#include "player/records/XMLTrack.h"

#include <algorithm>
#include <array>
#include <random>
#include <string_view>
#include <system_error>

namespace {

// How often, in bytes written, the free space of the disk is looked at.
constexpr std::int64_t kSpaceCheckBytes = std::int64_t{1} << 20;

bool isPlainName(std::string_view name) {
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    };
    return platform::Files::isSafeSegment(name) && std::all_of(name.begin(), name.end(), plain);
}

}  // namespace

// The id's digest keeps a server's id from leaving the station folder without changing the
// file between two downloads. A track without an id gets one of its own, kept in the record for
// its next open.
std::string Player::trackFileName(XMLTrack& track) {
    const std::string id = track.guidSong;
    if (isPlainName(id)) return id;
    if (!id.empty()) {
        const auto digest = platform::Crypto::sha256(id);
        return platform::Crypto::hexText(digest);
    }
    std::array<std::uint8_t, 16> random{};
    std::random_device source;
    for (auto& byte : random) byte = static_cast<std::uint8_t>(source());
    std::string generated = "track-" + platform::Crypto::hexText(random);
    track.guidSong = generated;
    return generated;
}

void Player::openwritefile(XMLTrack& track) {
    const std::string base = strBaseDir();
    const std::string station = std::to_string(track.stationid.load());
    std::error_code error;
    std::filesystem::create_directories(base + "/" + strUIDN() + "/" + station + "/", error);
    const std::string basefile = "/" + strUIDN() + "/" + station + "/" + trackFileName(track);
    track.basefile = basefile;
    track.filename = base + "/" + basefile;

    std::lock_guard hold(myInfo->fileLock);
    const auto file = TrackFile::openForWriting(track.filename.get());
    if (file) file->seek(track.start + track.current - track.offset);
    track.wmediafile = file;
}

void Player::openreadfile(XMLTrack& track) {
    std::lock_guard hold(myInfo->fileLock);
    const auto file = TrackFile::openForReading(track.filename.get());
    track.readoff = track.resuming ? track.roffset.load() : 0;
    if (file) file->seek(track.readoff);
    track.rmediafile = file;
    track.resuming = false;
}

// A server decides how much it sends: no file grows past the audio its bound holds, and no
// write takes the disk's last space.
bool Player::appendToWriteFile(XMLTrack& track, const std::uint8_t* bytes, std::size_t size) {
    auto& info = *myInfo;
    const std::int64_t room = std::max<std::int64_t>(0, trackFileBound(track) - (track.current - track.offset));
    const std::size_t fitting = room < std::int64_t(size) ? static_cast<std::size_t>(room) : size;
    std::size_t written = 0;
    if (freeSpaceLeft(fitting)) {
        written = fitting;
        std::lock_guard hold(info.fileLock);
        // Without a file the bytes count as downloaded all the same; playback reports the file.
        if (const auto file = track.wmediafile.get()) written = file->write(bytes, fitting);
    }
    track.current += static_cast<std::int64_t>(written);
    track.woffset = track.current.load();
    if (written == size) return true;
    // The request ends as a failed one, so the next write is never shifted.
    platform::logError("Player: track file %s after %lld bytes", fitting < size ? "at its bound" : "not written",
                       static_cast<long long>(track.current - track.offset));
    info.bEnded = true;
    return false;
}

std::int64_t Player::trackFileBound(const XMLTrack& track) const {
    const int kbps = std::min(PlayerTime::kbpsOrDefault(track.bitrate), limits.maxKbps);
    return PlayerTime::bytes(static_cast<std::int64_t>(limits.trackFileSeconds), kbps);
}

bool Player::atTrackFileBound(const XMLTrack& track) const {
    return track.current - track.offset >= trackFileBound(track);
}

// Looked at before the first write and then once per MiB.
bool Player::freeSpaceLeft(std::size_t size) {
    if (writtenSinceSpaceCheck_ >= 0 && writtenSinceSpaceCheck_ < kSpaceCheckBytes) {
        writtenSinceSpaceCheck_ += static_cast<std::int64_t>(size);
        return true;
    }
    std::error_code error;
    const auto space = std::filesystem::space(strBaseDir(), error);
    if (!error && static_cast<std::int64_t>(space.available) < limits.minFreeBytes) {
        // Looked at again with the next write.
        writtenSinceSpaceCheck_ = -1;
        return false;
    }
    writtenSinceSpaceCheck_ = static_cast<std::int64_t>(size);
    return true;
}

void Player::closewritefile(XMLTrack& track) {
    std::lock_guard hold(myInfo->fileLock);
    track.wmediafile = nullptr;
}

void Player::closereadfile(XMLTrack& track) {
    std::lock_guard hold(myInfo->fileLock);
    track.rmediafile = nullptr;
}
