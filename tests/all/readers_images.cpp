// Pictures: the PNG and JPEG decoders, whole (every road that makes an image of bytes from a page, a
// server, a cache file or another app) and incremental (the web image download), fed the hostile
// shapes: a header naming 16384 x 4096 over a few bytes, a cut JPEG, one with an EXIF orientation, a
// progressive one, and a valid all-zero PNG of that size. Each shape is grown to the row's size with
// bytes after its end, which a decoder must not turn into more than it holds.

#include <string>

#include "platform/base/value.h"
#include "platform/ui/image.h"
#include "platform/ui/image_incremental.h"
#include "tests/all/outside_readers.h"
#include "tests/support/image_tools.h"

namespace {

std::string grown(std::string bytes, size_t size) {
  if (bytes.size() < size) bytes.append(size - bytes.size(), '\0');
  return bytes;
}

void decodeWhole(const std::string& bytes) {
  (void)ui::Image::imageWithData(base::Data(bytes));
}

void decodeIncrementally(const std::string& bytes) {
  auto decoder = ui::IncrementalImageDecoder::create();
  for (size_t at = 0; at < bytes.size(); at += 4096) {
    if (decoder->append(std::string_view(bytes).substr(at, 4096)) != ui::ImageDecodeError::None) break;
    (void)decoder->partialImage();
  }
}

const std::string& zeros() {
  static const std::string png = testsupport::zeroPng(16384, 4096);
  return png;
}

std::string pngNamingHugeSize(size_t size) {
  return grown(testsupport::pngNaming(16384, 4096), size);
}
std::string cutJpeg(size_t size) {
  return grown(testsupport::jpegNaming(16384, 4096, false), size);
}
std::string exifJpeg(size_t size) {
  return grown(testsupport::withExifOrientation(testsupport::jpegNaming(16384, 4096, false), 6), size);
}
std::string progressiveJpeg(size_t size) {
  return grown(testsupport::jpegNaming(16384, 4096, true), size);
}
std::string zeroPng(size_t size) {
  return grown(zeros(), size);
}

const bool registered = outside_readers::add({
    {"Image_Png_NamingHugeSize", 1024, pngNamingHugeSize, decodeWhole, true},
    {"Image_Png_ValidZerosOfHugeSize", 512 * 1024, zeroPng, decodeWhole, true},
    {"Image_Jpeg_CutNamingHugeSize", 1024, cutJpeg, decodeWhole, true},
    {"Image_Jpeg_ExifOrientationNamingHugeSize", 1024, exifJpeg, decodeWhole, true},
    {"Image_Jpeg_ProgressiveNamingHugeSize", 1024, progressiveJpeg, decodeWhole, true},
    {"ImageIncremental_Png_NamingHugeSize", 1024, pngNamingHugeSize, decodeIncrementally, true},
    {"ImageIncremental_Png_ValidZerosOfHugeSize", 512 * 1024, zeroPng, decodeIncrementally, true},
    {"ImageIncremental_Jpeg_CutNamingHugeSize", 1024, cutJpeg, decodeIncrementally, true},
    {"ImageIncremental_Jpeg_ProgressiveNamingHugeSize", 1024, progressiveJpeg, decodeIncrementally, true},
});

}  // namespace
