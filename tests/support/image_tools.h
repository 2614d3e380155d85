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

// Hostile pictures, as a hotspot's page or a server can send them: the few bytes of an 8 x 8 picture
// whose header names another size (their rows are cut short of it), a JPEG with an EXIF orientation,
// and a valid PNG of zeros (a few hundred KB can name 16384 x 4096).
std::string pngNaming(uint32_t width, uint32_t height);
std::string jpegNaming(uint16_t width, uint16_t height, bool progressive);
// `jpeg` with an APP1 "Exif" segment naming `orientation` (1 ... 8) spliced in after its start marker.
std::string withExifOrientation(const std::string& jpeg, uint16_t orientation);
// An 8-bit RGBA PNG of the size, every pixel 0, compressed as far as zlib goes.
std::string zeroPng(uint32_t width, uint32_t height);

}  // namespace testsupport
