// libFuzzer target for the MP3/ADTS frame splitter (tests/fuzz/README.md), built with:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. tests/fuzz/FrameSplitter_fuzz.cpp \
//       platform/audio/FrameSplitter.cpp platform/audio/FrameHeader.cpp -o /tmp/splitter_fuzz
//   /tmp/splitter_fuzz -max_total_time=60 -max_len=20000
#include "platform/audio/FrameSplitter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Pushes the input in pieces whose size the first byte chooses; every packet must lie inside
// the bytes handed over with it and be a frame the header reader accepts.
void splitInPieces(audio::Codec codec, const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::size_t piece = 1 + data[0] % 64;
    audio::FrameSplitter splitter(
        codec, {.packets = [codec](const std::uint8_t* bytes, std::size_t length,
                                   const std::vector<audio::PacketDescription>& packets) {
            for (const auto& packet : packets) {
                if (packet.startOffset < 0 || static_cast<std::size_t>(packet.startOffset) + packet.dataByteSize > length) {
                    __builtin_trap();
                }
                const auto header = audio::readFrameHeader(codec, bytes + packet.startOffset);
                if (!header || header->frameBytes != packet.dataByteSize) __builtin_trap();
            }
        }});
    for (std::size_t at = 1; at < size; at += piece) splitter.push(data + at, std::min(piece, size - at));
    splitter.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    splitInPieces(audio::Codec::Mpeg, data, size);
    splitInPieces(audio::Codec::Adts, data, size);
    return 0;
}
