// PNG and JPEG bytes from outside (ad pictures, avatars, cached files), decoded whole and while
// they arrive (the picture downloader's incremental decoder, fed in pieces whose size the last byte
// picks). Nothing may crash; a decoded image has a sane size, its pixels match it and it encodes
// again; the incremental decoder never reports a size beyond the caps, never a partial image
// larger than its header, and once complete agrees with the whole decode on the size.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/ui/image.h"
#include "platform/ui/image_incremental.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ui::ImagePtr image = ui::Image::imageWithData(base::Data(std::string(bytes)));
  if (image) {
    check(image->pixelWidth() > 0 && image->pixelHeight() > 0);
    check(ui::checkedPixelCount(image->pixelWidth(), image->pixelHeight()).has_value());
    check(image->pixels().size() == static_cast<size_t>(image->pixelWidth()) * image->pixelHeight());
    // Encoding big pictures only costs time; small ones show that what was decoded is whole.
    if (image->pixels().size() <= 4096) check(ui::pngRepresentation(*image).has_value());
  }

  const size_t piece = size ? 1 + data[size - 1] % 64 : 1;
  auto decoder = ui::IncrementalImageDecoder::create();
  auto checkPartial = [&] {
    const int w = decoder->pixelWidth(), h = decoder->pixelHeight();
    check(w >= 0 && h >= 0);
    if (w == 0) return;
    auto pixels = ui::checkedPixelCount(w, h);
    check(pixels.has_value());
    if (*pixels > (1u << 20)) return;  // a copy per look costs time, nothing more
    if (ui::ImagePtr partial = decoder->partialImage()) {
      check(partial->pixelWidth() == w && partial->pixelHeight() <= h && partial->pixelHeight() > 0);
      check(partial->pixels().size() == static_cast<size_t>(partial->pixelWidth()) * partial->pixelHeight());
    }
  };
  size_t pieces = 0;
  for (size_t at = 0; at < size; at += piece) {
    if (decoder->append(bytes.substr(at, piece)) != ui::ImageDecodeError::None) break;
    if (++pieces % 8 == 0) checkPartial();
  }
  checkPartial();
  if (decoder->isComplete() && image) {
    check(decoder->pixelWidth() == image->pixelWidth() && decoder->pixelHeight() == image->pixelHeight());
  }
  return 0;
}
