#include "tests/support/image_tools.h"

#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace testsupport {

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
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    bytes = ss.str();
  }
  return bytes;
}

namespace {
void pngAppend(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
void pngNoFlush(png_structp) {}
}  // namespace

std::string pngFile(int width, int height, bool interlaced) {
  std::string out;
  auto rgb = testPictureRGB(width, height);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, pngAppend, pngNoFlush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < height; ++y) png_write_row(png, rgb.data() + size_t(y) * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace testsupport
