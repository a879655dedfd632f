#pragma once

#include "platform/audio/FrameHeader.h"
#include "platform/audio/StreamFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace audio {

// The audio file stream: splits an MP3 or ADTS AAC byte stream, pushed in pieces of any size,
// into whole packets (frames).
//
// The stream counts as found after two consecutive valid frame headers; ID3v2 tags and other
// bytes between frames are skipped, and after a jump into the middle of a frame (a seek) the
// splitter finds the frames again the same way. Callbacks run on the pushing thread, inside
// push(); a frame split across pushes is held until it is whole.
class FrameSplitter {
public:
    struct Callbacks {
        // In this order, once, when the stream is first found.
        std::function<void(const StreamFormat&)> dataFormat = nullptr;
        // bit/s: from the first header for MPEG audio; for ADTS, estimated from the first frames.
        std::function<void(int bitRate)> bitRate = nullptr;
        std::function<void()> readyToProduce = nullptr;
        // The whole packets of one push, laid end to end in `bytes`.
        std::function<void(const std::uint8_t* bytes, std::size_t size,
                           const std::vector<PacketDescription>& packets)>
            packets = nullptr;
    };

    // `hint` is what the stream should hold: 'MPG3' is Codec::Mpeg, 'adts' is Codec::Adts.
    FrameSplitter(Codec hint, Callbacks callbacks);

    void push(const std::uint8_t* bytes, std::size_t size);
    // Drops what is held; later pushes are ignored.
    void close();
    // Drops what is held, a frame begun included, and finds the frames again in what comes
    // next: the bytes that follow are from elsewhere (another file, another place in it).
    void discard();

    bool readyToProduce() const { return ready_; }

private:
    std::size_t available() const { return held_.size() - position_; }
    bool skipTag();
    bool findStream();
    bool takeFrame();
    void announce(const FrameHeader& header);
    void countForBitRate(const FrameHeader& header);
    void deliver();

    Codec codec_;
    Callbacks callbacks_;
    bool closed_ = false;
    bool ready_ = false;
    std::optional<FrameHeader> stream_;  // set while in step with the frames
    std::vector<std::uint8_t> held_;
    std::size_t position_ = 0;
    std::size_t skipping_ = 0;  // bytes of an ID3v2 tag still to skip

    // ADTS bit-rate estimate
    bool bitRateKnown_ = false;
    std::uint64_t measuredBytes_ = 0;
    std::uint64_t measuredFrames_ = 0;
    int measuredPackets_ = 0;

    std::vector<std::uint8_t> out_;
    std::vector<PacketDescription> descriptions_;
};

}  // namespace audio
