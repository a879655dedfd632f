/*
 * Creates the file writer for a recording format, through create(). Linear PCM goes through
 * libsndfile as 16-bit samples in a CAF, WAV or AIFF file. AAC goes through the VisualOn encoder,
 * which writes ADTS packets into an ofstream. The AAC writer gathers samples into whole 1024-frame
 * packets and pads the last one with silence in finish(). Both writers report failures as text
 * through the error pointer, and they expect any number of write() calls followed by one finish().
 */
#include "platform/audio/RecordingEncoder.h"

#include <sndfile.h>
#include <vo-aacenc/cmnMemory.h>
#include <vo-aacenc/voAAC.h>

#include <fstream>
#include <vector>

namespace audio {
namespace {

// libsndfile's name for each file type; CAF is written little-endian, as the phone wrote it.
int sndfileFormat(AudioFileType fileType) {
    // Caf, and any value outside the enumerators, falls through to the little-endian CAF return
    // below.
    switch (fileType) {
        case AudioFileType::Wav: return SF_FORMAT_WAV;
        case AudioFileType::Aiff: return SF_FORMAT_AIFF;
        case AudioFileType::Caf: break;
    }
    return SF_FORMAT_CAF | SF_ENDIAN_LITTLE;
}

// 16-bit linear PCM in a sound file, through libsndfile.
class PcmFileEncoder : public RecordingEncoder {
public:
    explicit PcmFileEncoder(SNDFILE* file) : file_(file) {}
    ~PcmFileEncoder() override {
        if (file_) sf_close(file_);
    }

    static std::unique_ptr<RecordingEncoder> open(const std::filesystem::path& path, AudioFileType fileType,
                                                  int sampleRate, int channels, std::string* error) {
        SF_INFO info{};
        info.samplerate = sampleRate;
        info.channels = channels;
        info.format = sndfileFormat(fileType) | SF_FORMAT_PCM_16;
        // Opening in write mode creates the file, or empties an existing one.
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!file) {
            *error = "could not create " + path.filename().string() + ": " + sf_strerror(nullptr);
            return nullptr;
        }
        return std::make_unique<PcmFileEncoder>(file);
    }

    bool write(const std::int16_t* pcm, std::size_t frames, std::string* error) override {
        const auto count = static_cast<sf_count_t>(frames);
        if (sf_writef_short(file_, pcm, count) == count) return true;
        *error = std::string("could not write the recording: ") + sf_strerror(file_);
        return false;
    }

    bool finish(std::string* error) override {
        const int status = sf_close(file_);
        // The pointer is cleared so that the destructor doesn't close the file a second time.
        file_ = nullptr;
        if (status == 0) return true;
        *error = std::string("could not finish the recording: ") + sf_error_number(status);
        return false;
    }

private:
    SNDFILE* file_;
};

// AAC-LC in ADTS frames, through the VisualOn encoder, which takes 1,024 frames at a time.
class AdtsEncoder : public RecordingEncoder {
public:
    static constexpr std::size_t kFramesPerPacket = 1024;

    // The API table and the memory operators are filled in here, before setUp() passes memory_ to
    // Init.
    AdtsEncoder(std::ofstream out, int channels) : out_(std::move(out)), channels_(static_cast<std::size_t>(channels)) {
        voGetAACEncAPI(&api_);
        memory_.Alloc = cmnMemAlloc;
        memory_.Copy = cmnMemCopy;
        memory_.Free = cmnMemFree;
        memory_.Set = cmnMemSet;
        memory_.Check = cmnMemCheck;
    }
    ~AdtsEncoder() override {
        if (handle_) api_.Uninit(handle_);
    }

    static std::unique_ptr<RecordingEncoder> open(const std::filesystem::path& path, int sampleRate, int channels,
                                                  std::string* error) {
        // The file is emptied here, before the encoder is set up.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) {
            *error = "could not create " + path.filename().string();
            return nullptr;
        }
        auto encoder = std::make_unique<AdtsEncoder>(std::move(out), channels);
        // On a setUp() failure the encoder is destroyed, and its destructor calls Uninit only if
        // Init succeeded.
        if (!encoder->setUp(sampleRate, channels)) {
            *error = "AAC cannot be encoded at " + std::to_string(sampleRate) + " Hz with " + std::to_string(channels) +
                     " channels";
            return nullptr;
        }
        return encoder;
    }

    bool write(const std::int16_t* pcm, std::size_t frames, std::string* error) override {
        // Example, in stereo: 500 held samples plus 1000 frames makes 2500 samples. One
        // 2048-sample packet is encoded and 452 samples stay held.
        held_.insert(held_.end(), pcm, pcm + frames * channels_);
        const std::size_t packetSamples = kFramesPerPacket * channels_;
        std::size_t used = 0;
        // used never exceeds held_.size(), so the subtraction cannot wrap.
        for (; held_.size() - used >= packetSamples; used += packetSamples) {
            if (!encode(held_.data() + used, error)) return false;
        }
        // Encoded samples are removed only after the loop. On an encode failure, held_ still
        // contains everything.
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(used));
        return true;
    }

    bool finish(std::string* error) override {
        if (!held_.empty()) {
            // Example: 452 held samples are padded with zeros to 2048 before the final packet is
            // encoded.
            held_.resize(kFramesPerPacket * channels_, 0);  // the last packet ends in silence
            if (!encode(held_.data(), error)) return false;
            held_.clear();
        }
        out_.close();
        if (out_.fail()) {
            *error = "could not finish the recording";
            return false;
        }
        return true;
    }

private:
    bool setUp(int sampleRate, int channels) {
        VO_CODEC_INIT_USERDATA user{};
        user.memflag = VO_IMF_USERMEMOPERATOR;
        user.memData = &memory_;
        if (api_.Init(&handle_, VO_AUDIO_CodingAAC, &user) != VO_ERR_NONE) {
            // The handle is cleared so that the destructor doesn't call Uninit on a handle that
            // Init refused.
            handle_ = nullptr;
            return false;
        }
        AACENC_PARAM params{};
        params.sampleRate = sampleRate;
        // This gives 64 kbit/s per channel, e.g. 128000 for stereo.
        params.bitRate = 64000 * channels;
        params.nChannels = static_cast<short>(channels);
        params.adtsUsed = 1;
        return api_.SetParam(handle_, VO_PID_AAC_ENCPARAM, &params) == VO_ERR_NONE;
    }

    bool encode(std::int16_t* packet, std::string* error) {
        VO_CODECBUFFER input{};
        input.Buffer = reinterpret_cast<VO_PBYTE>(packet);
        // A packet is 1024 frames of 16-bit samples, e.g. 4096 bytes in stereo.
        input.Length = static_cast<VO_U32>(kFramesPerPacket * channels_ * sizeof(std::int16_t));
        api_.SetInputData(handle_, &input);
        std::uint8_t bytes[8192];
        VO_CODECBUFFER output{};
        output.Buffer = bytes;
        output.Length = sizeof bytes;
        VO_AUDIO_OUTPUTINFO info{};
        if (api_.GetOutputData(handle_, &output, &info) != VO_ERR_NONE) {
            *error = "AAC encoding failed";
            return false;
        }
        // Only the byte count the encoder wrote back into output.Length goes to the file.
        out_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(output.Length));
        if (out_) return true;
        *error = "could not write the recording";
        return false;
    }

    std::ofstream out_;
    std::size_t channels_;
    VO_AUDIO_CODECAPI api_{};
    VO_MEM_OPERATOR memory_{};
    VO_HANDLE handle_ = nullptr;
    std::vector<std::int16_t> held_;  // less than a packet
};

}  // namespace

std::unique_ptr<RecordingEncoder> RecordingEncoder::create(const std::filesystem::path& path, AudioFormatId format,
                                                           AudioFileType fileType, int sampleRate, int channels,
                                                           std::string* error) {
    // error must point to a string here, since every failing branch writes to it.
    switch (format) {
        case AudioFormatId::LinearPcm: return PcmFileEncoder::open(path, fileType, sampleRate, channels, error);
        case AudioFormatId::Mpeg4Aac: return AdtsEncoder::open(path, sampleRate, channels, error);
        case AudioFormatId::AppleIlbc: *error = "iLBC recording is not available: there is no iLBC encoder"; break;
        case AudioFormatId::None: *error = "unsupported recording format"; break;
    }
    return nullptr;
}

}  // namespace audio
