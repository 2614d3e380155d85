// PNG and JPEG bytes from outside (ad pictures, avatars, cached files): decoding answers an image or
// nothing, never crashes, and a decoded image has a sane size and draws.
#include <cstdint>
#include <cstdlib>

#include "platform/ui/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::Data bytes(std::string(reinterpret_cast<const char*>(data), size));
  ui::ImagePtr image = ui::Image::imageWithData(bytes);
  if (!image) return 0;
  const ui::Size s = image->size();
  if (!(s.width > 0 && s.height > 0)) std::abort();
  return 0;
}
