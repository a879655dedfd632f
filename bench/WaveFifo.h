#pragma once

// OpenAL Soft's wave writer into a FIFO that the benchmark reads as it is written: the writer
// keeps real time, so the moment a sample is read is the moment it would be heard. Shared by
// the benchmarks that time sound against mpg123's.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace wavefifo {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// A settings file that makes OpenAL Soft write 16-bit stereo at kRate into the FIFO.
inline std::filesystem::path writeConf(const std::filesystem::path& folder, const std::string& fifo,
                                       const std::string& name = "alsoft.conf") {
    const auto conf = folder / name;
    std::ofstream(conf) << "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=" << kRate
                        << "\n[wave]\nfile=" << fifo << "\n";
    return conf;
}

// This process and the children it starts play into the FIFO.
inline void useWaveWriter(const std::filesystem::path& folder, const std::string& fifo) {
    ::setenv("ALSOFT_CONF", writeConf(folder, fifo).c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "wave", 1);
}

// Reads the wave writer's FIFO as it is written: skips its RIFF head and hands on the whole
// 16-bit samples (channels interleaved) with the moment they arrived. Opening never waits for
// the writer.
class WaveReader {
public:
    using Clock = std::chrono::steady_clock;

    explicit WaveReader(const std::string& fifo) : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {}
    ~WaveReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    WaveReader(const WaveReader&) = delete;
    WaveReader& operator=(const WaveReader&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Waits up to `milliseconds` for samples; false when none came.
    bool read(int milliseconds, std::vector<std::int16_t>& samples, Clock::time_point& arrived) {
        samples.clear();
        pollfd watch{fd_, POLLIN, 0};
        if (fd_ < 0 || ::poll(&watch, 1, milliseconds) <= 0) return false;
        char chunk[8192];
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got <= 0) return false;
        arrived = Clock::now();
        pending_.append(chunk, static_cast<std::size_t>(got));
        if (!inData_ && !(inData_ = skipHead(pending_))) return false;
        const std::size_t whole = pending_.size() / 2;
        for (std::size_t at = 0; at < whole * 2; at += 2) {
            samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(pending_[at]) |
                                                        static_cast<std::uint8_t>(pending_[at + 1]) << 8));
        }
        pending_.erase(0, whole * 2);
        return !samples.empty();
    }

private:
    // Drops the head up to the start of the "data" chunk; false while it is incomplete.
    static bool skipHead(std::string& bytes) {
        std::size_t at = 12;  // "RIFF", size, "WAVE"
        while (at + 8 <= bytes.size()) {
            std::uint32_t size = 0;
            std::memcpy(&size, bytes.data() + at + 4, sizeof size);
            if (bytes.compare(at, 4, "data") == 0) {
                bytes.erase(0, at + 8);
                return true;
            }
            at += 8 + size;
        }
        return false;
    }

    int fd_;
    std::string pending_;
    bool inData_ = false;
};

}  // namespace wavefifo
