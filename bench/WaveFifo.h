#pragma once

// OpenAL Soft's wave writer into a FIFO that the benchmark reads as it is written: the writer
// keeps real time, so the moment a sample is read is the moment it would be heard. Shared by
// the benchmarks that time sound against mpg123's.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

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

// Drops the RIFF head up to the start of the "data" chunk; false while it is incomplete.
inline bool skipHead(std::string& bytes) {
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

inline std::int16_t sampleAt(const std::string& bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                     static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

}  // namespace wavefifo
