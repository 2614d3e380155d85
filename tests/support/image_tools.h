#pragma once
// Test pictures as image files: JPEGs made by libjpeg-turbo's own cjpeg (baseline or progressive) and
// interlaced PNGs written with libpng, from one deterministic colour pattern.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Packed RGB, 3 bytes a pixel: a smooth diagonal gradient with a grid, so every region differs.
std::vector<uint8_t> testPictureRGB(int width, int height);
// The picture as JPEG from `cjpeg` (Debian package libjpeg-turbo-progs); empty when the tool failed.
std::string cjpeg(int width, int height, bool progressive, int quality = 85);
// The picture as an 8-bit RGB PNG with Adam7 interlacing (or without).
std::string pngFile(int width, int height, bool interlaced);

}  // namespace testsupport
