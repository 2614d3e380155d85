/*
 * Makes test images: a synthetic RGB picture, JPEGs by running the cjpeg tool on it through a
 * temporary PPM, and PNGs by writing it with libpng into memory. The named variants forge the
 * dimensions in a small real file's header, insert an EXIF orientation segment, or build an
 * all-zero RGBA PNG compressed as far as zlib goes.
 */
#include "tests/support/image_tools.h"

#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// Red rises with x and green with y; every sixteenth row and column is black, and max(1, ...)
// keeps a 1-pixel side from dividing by zero; with width 256, x = 255 gives red 255.
std::vector<uint8_t> testPictureRGB(int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = rgb.data() + (size_t(y) * width + x) * 3;
      const bool grid = x % 16 == 0 || y % 16 == 0;
      p[0] = grid ? 0 : static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
      p[1] = grid ? 0 : static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
      p[2] = grid ? 0 : static_cast<uint8_t>((x + y) * 127 / std::max(1, width + height - 2));
    }
  return rgb;
}

std::string cjpeg(int width, int height, bool progressive, int quality) {
  TempDir dir("cjpeg");
  const std::string in = dir / "in.ppm", out = dir / "out.jpg";
  {
    std::ofstream ppm(in, std::ios::binary);
    ppm << "P6\n" << width << " " << height << "\n255\n";
    auto rgb = testPictureRGB(width, height);
    ppm.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  }
  const std::string cmd = "cjpeg -quality " + std::to_string(quality) + (progressive ? " -progressive" : "") +
                          " -outfile " + out + " " + in + " 2>/dev/null";
  std::string bytes;
  // Any failure of the command leaves the result empty.
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    bytes = ss.str();
  }
  return bytes;
}

namespace {
// libpng's write callback: appends each piece to the string set as the io pointer.
void pngAppend(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
void pngNoFlush(png_structp) {}

// A PNG of the given rows (`row(y)`, each `channels` bytes a pixel); interlaced in Adam7's passes when
// asked; written as small as zlib can when `smallest`. Empty when libpng fails.
std::string writePng(uint32_t width, uint32_t height, int colorType, bool interlaced, bool smallest,
                     const std::function<const uint8_t*(uint32_t y)>& row) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any error; the structs are freed and the result is empty.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, pngAppend, pngNoFlush);
  if (smallest) {
    png_set_compression_level(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_set_IHDR(png, info, width, height, 8, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Gives 7 for Adam7 and 1 otherwise; each pass is fed every row and libpng keeps the pixels that
  // pass needs.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, row(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

std::string pngFile(int width, int height, bool interlaced) {
  auto rgb = testPictureRGB(width, height);
  return writePng(width, height, PNG_COLOR_TYPE_RGB, interlaced, false,
                  [&](uint32_t y) { return rgb.data() + size_t(y) * width * 3; });
}

namespace {

// PNG chunk CRC (the zlib polynomial), for forging headers.
uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only on a set bit.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return c ^ 0xFFFFFFFFu;
}

void putBE32(std::string& s, size_t at, uint32_t v) {
  // Most significant byte first; the string must already hold four bytes at `at`.
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

}  // namespace

// After the 8-byte signature, the IHDR holds width at 16, height at 20 and its CRC at 29, taken
// over its type and 13 data bytes from 12. The pixel data stays 8 by 8.
std::string pngNaming(uint32_t width, uint32_t height) {
  std::string png = pngFile(8, 8, false);
  putBE32(png, 16, width);
  putBE32(png, 20, height);
  putBE32(png, 29, crc32(reinterpret_cast<const uint8_t*>(png.data()) + 12, 17));
  return png;
}

std::string jpegNaming(uint16_t width, uint16_t height, bool progressive) {
  std::string jpeg = cjpeg(8, 8, progressive);
  // Empty when cjpeg failed or no frame marker is found; after the marker come length, precision,
  // then height and width big-endian.
  size_t sof = jpeg.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
  if (sof == std::string::npos) return {};
  jpeg[sof + 5] = static_cast<char>(height >> 8), jpeg[sof + 6] = static_cast<char>(height);
  jpeg[sof + 7] = static_cast<char>(width >> 8), jpeg[sof + 8] = static_cast<char>(width);
  return jpeg;
}

std::string withExifOrientation(const std::string& jpeg, uint16_t orientation) {
  // Big-endian TIFF: header, IFD0 at 8 with one entry (orientation, SHORT, 1, value), no next IFD.
  std::string tiff("MM\0\x2A\0\0\0\x08", 8);
  tiff += std::string("\0\x01", 2);
  tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);
  tiff += static_cast<char>(orientation >> 8);
  tiff += static_cast<char>(orientation);
  tiff += std::string(2, '\0');
  tiff += std::string(4, '\0');
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  // The length counts itself: 6 bytes of Exif prefix plus a 26-byte TIFF gives 32, so 34.
  const size_t length = payload.size() + 2;
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length);
  if (jpeg.size() < 2) return {};
  // Inserted straight after the first two bytes, the start-of-image marker.
  return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

std::string zeroPng(uint32_t width, uint32_t height) {
  // One zeroed row serves every y, so a large image costs one row of memory; with width 1000 it is
  // 4000 bytes.
  const std::vector<uint8_t> row(size_t{width} * 4, 0);
  return writePng(width, height, PNG_COLOR_TYPE_RGBA, false, true, [&](uint32_t) { return row.data(); });
}

}  // namespace testsupport
