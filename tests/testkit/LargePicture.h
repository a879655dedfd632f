#pragma once

#include "testkit/PngPicture.h"

#include <filesystem>

namespace testkit {

// Writes a PNG of one colour, row by row, so that no picture of its size is ever held: pictures
// of any size a game might ship. False when the file cannot be written.
bool writeLargePng(const std::filesystem::path& png, int width, int height, Rgba colour);

// Writes a PNG whose header announces the size but whose pixel data is no compressed stream:
// its size can be read, its pixels cannot be decoded.
bool writeUndecodablePng(const std::filesystem::path& png, int width, int height);

}  // namespace testkit
