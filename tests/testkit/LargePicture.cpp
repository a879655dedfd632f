/*
 * Writes PNG files by hand with zlib. startPng writes the signature and IHDR chunk, and writeChunk
 * frames each chunk with its length and CRC. writeLargePng streams one repeated row through
 * deflate, so the whole picture never sits in memory. writeUndecodablePng writes a valid header
 * followed by IDAT data that is not a deflate stream.
 */
#include "testkit/LargePicture.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {
namespace {

void putBigEndian(std::string& out, std::uint32_t value) {
    // Most significant byte first: 0x01020304 becomes 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(value >> shift & 0xff));
}

// A chunk: its length, type and data, and the CRC of type and data.
void writeChunk(std::ofstream& out, std::string_view type, std::string_view data) {
    std::string chunk;
    putBigEndian(chunk, std::uint32_t(data.size()));
    chunk.append(type).append(data);
    // The CRC covers type and data, skipping the four length bytes already in the chunk.
    const auto* bytes = reinterpret_cast<const Bytef*>(chunk.data() + 4);
    putBigEndian(chunk, std::uint32_t(crc32(0, bytes, uInt(chunk.size() - 4))));
    out.write(chunk.data(), std::streamsize(chunk.size()));
}

// The signature and the header of an RGBA picture of 8 bits a channel.
std::ofstream startPng(const std::filesystem::path& png, int width, int height) {
    std::ofstream out(png, std::ios::binary);
    out.write("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putBigEndian(header, std::uint32_t(width));
    putBigEndian(header, std::uint32_t(height));
    header += std::string{8, 6, 0, 0, 0};  // 8 bits a channel, RGBA, deflate, no filter, no interlace
    writeChunk(out, "IHDR", header);
    return out;
}

}  // namespace

bool writeLargePng(const std::filesystem::path& png, int width, int height, Rgba colour) {
    std::ofstream out = startPng(png, width, height);
    // Each row: filter type 0, then its pixels.
    std::vector<Bytef> row(1 + std::size_t(width) * 4);
    // row[0] stays 0 (filter none), and the pixel bytes repeat the colour's four channels.
    for (std::size_t i = 1; i < row.size(); ++i) row[i] = colour[(i - 1) % 4];
    z_stream stream{};
    deflateInit(&stream, Z_BEST_SPEED);
    std::vector<Bytef> packed(64 * 1024);
    for (int y = 0; y < height; ++y) {
        stream.next_in = row.data();
        stream.avail_in = uInt(row.size());
        // Each pass writes what deflate made as its own IDAT chunk. A full output buffer may mean
        // more is pending, so the loop runs again; Z_FINISH on the last row drains the rest.
        do {
            stream.next_out = packed.data();
            stream.avail_out = uInt(packed.size());
            deflate(&stream, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
            const std::size_t made = packed.size() - stream.avail_out;
            if (made > 0) writeChunk(out, "IDAT", {reinterpret_cast<const char*>(packed.data()), made});
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    writeChunk(out, "IEND", {});
    return bool(out.flush());
}

// The header is well formed, so the size can be read, but decoding the pixels fails.
bool writeUndecodablePng(const std::filesystem::path& png, int width, int height) {
    std::ofstream out = startPng(png, width, height);
    writeChunk(out, "IDAT", "no deflate stream");
    writeChunk(out, "IEND", {});
    return bool(out.flush());
}

}  // namespace testkit
