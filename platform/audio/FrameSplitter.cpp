#include "platform/audio/FrameSplitter.h"

#include <algorithm>
#include <cstring>

namespace audio {
namespace {

constexpr std::size_t kId3HeaderBytes = 10;
// ADTS headers carry no bit rate: it is averaged over this many packets.
constexpr int kAdtsBitRatePackets = 16;

// The size of an ID3v2 tag starting at `b` (at least 10 bytes), header and footer included;
// 0 when there is none.
std::size_t id3TagBytes(const std::uint8_t* b) {
    if (std::memcmp(b, "ID3", 3) != 0 || b[3] == 0xFF || b[4] == 0xFF) return 0;
    if ((b[6] | b[7] | b[8] | b[9]) & 0x80) return 0;  // sizes are 7-bit "syncsafe" bytes
    const std::size_t body = (std::size_t(b[6]) << 21) | (std::size_t(b[7]) << 14) | (std::size_t(b[8]) << 7) | b[9];
    const bool footer = b[5] & 0x10;
    return kId3HeaderBytes + body + (footer ? kId3HeaderBytes : 0);
}

}  // namespace

FrameSplitter::FrameSplitter(Codec hint, Callbacks callbacks) : codec_(hint), callbacks_(std::move(callbacks)) {}

void FrameSplitter::push(const std::uint8_t* bytes, std::size_t size) {
    if (closed_ || size == 0) return;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ = 0;
    held_.insert(held_.end(), bytes, bytes + size);
    while (skipTag() || (stream_ ? takeFrame() : findStream())) {
    }
    deliver();
}

void FrameSplitter::close() {
    closed_ = true;
    held_.clear();
    held_.shrink_to_fit();
    position_ = 0;
}

void FrameSplitter::discard() {
    held_.clear();
    position_ = 0;
    skipping_ = 0;
    stream_.reset();
}

// Skips (the rest of) an ID3v2 tag; true when it moved on.
bool FrameSplitter::skipTag() {
    if (skipping_ == 0) return false;
    const std::size_t step = std::min(skipping_, available());
    position_ += step;
    skipping_ -= step;
    return step > 0;
}

// Looks for two consecutive frame headers of one stream; true when it moved on.
bool FrameSplitter::findStream() {
    const std::size_t start = position_;
    while (available() >= kId3HeaderBytes) {
        const std::uint8_t* here = held_.data() + position_;
        if (const std::size_t tag = id3TagBytes(here)) {
            skipping_ = tag;
            return true;
        }
        if (const auto header = readFrameHeader(codec_, here)) {
            if (available() < header->frameBytes + kFrameHeaderBytes) break;  // wait for the next header
            const auto next = readFrameHeader(codec_, here + header->frameBytes);
            if (next && next->sameStreamAs(*header)) {
                stream_ = header;
                if (!ready_) announce(*header);
                return true;
            }
        }
        ++position_;
    }
    return position_ != start;
}

// Takes the next frame while in step with the stream; true when it moved on.
bool FrameSplitter::takeFrame() {
    if (available() < kFrameHeaderBytes) return false;
    const auto header = readFrameHeader(codec_, held_.data() + position_);
    if (!header || !header->sameStreamAs(*stream_)) {
        stream_.reset();  // lost step: a seek, a tag or damage
        return true;
    }
    if (available() < header->frameBytes) return false;

    PacketDescription description;
    description.startOffset = static_cast<std::int64_t>(out_.size());
    description.dataByteSize = static_cast<std::uint32_t>(header->frameBytes);
    description.variableFramesInPacket = static_cast<std::uint32_t>(header->format.framesPerPacket);
    descriptions_.push_back(description);
    const auto* frame = held_.data() + position_;
    out_.insert(out_.end(), frame, frame + header->frameBytes);
    position_ += header->frameBytes;
    if (!bitRateKnown_) countForBitRate(*header);
    return true;
}

void FrameSplitter::announce(const FrameHeader& header) {
    ready_ = true;
    if (callbacks_.dataFormat) callbacks_.dataFormat(header.format);
    if (header.bitRate > 0) {
        bitRateKnown_ = true;
        if (callbacks_.bitRate) callbacks_.bitRate(header.bitRate);
    }
    if (callbacks_.readyToProduce) callbacks_.readyToProduce();
}

void FrameSplitter::countForBitRate(const FrameHeader& header) {
    measuredBytes_ += header.frameBytes;
    measuredFrames_ += static_cast<std::uint64_t>(header.format.framesPerPacket);
    if (++measuredPackets_ < kAdtsBitRatePackets) return;
    bitRateKnown_ = true;
    const auto bitRate = measuredBytes_ * 8 * static_cast<std::uint64_t>(header.format.sampleRate) / measuredFrames_;
    if (callbacks_.bitRate) callbacks_.bitRate(static_cast<int>(bitRate));
}

void FrameSplitter::deliver() {
    if (descriptions_.empty()) return;
    if (callbacks_.packets) callbacks_.packets(out_.data(), out_.size(), descriptions_);
    out_.clear();
    descriptions_.clear();
}

}  // namespace audio
