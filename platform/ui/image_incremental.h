#pragma once
// ui::IncrementalImageDecoder: decodes a PNG or JPEG while its bytes arrive, so a download can show
// the picture before it is complete.
//
// Feed the bytes in order with append(); the decoder keeps its state between calls (libjpeg-turbo's
// suspending source, libpng's progressive reader), so every byte is parsed once. Once the header has
// been read, pixelWidth()/pixelHeight() answer; partialImage() then gives what has been decoded so far:
//   - baseline JPEG and non-interlaced PNG: the rows decoded so far (an image of the full width and
//     that many rows), growing from the top;
//   - progressive JPEG: the whole picture at the quality of the last complete scan;
//   - interlaced PNG: the whole picture with the pixels of the finished passes (others transparent).
// A header that declares more than kMaxImageSide pixels a side or kMaxImagePixels in all fails with
// TooLarge before any bitmap is allocated.
//
// Not thread-safe: one decoder is used from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/ui/image.h"

namespace ui {

enum class ImageDecodeError {
  // No error.
  None = 0,
  // The first bytes are neither a PNG nor a JPEG signature.
  UnknownFormat,
  // The header declares a picture larger than the caps (or whose pixel count overflows).
  TooLarge,
  // The bytes break the format's rules; nothing more is decoded.
  Corrupt,
};
const char* to_string(ImageDecodeError error);

class IncrementalImageDecoder {
 public:
  virtual ~IncrementalImageDecoder() = default;

  // A decoder that picks the format from the first bytes it is given.
  static std::unique_ptr<IncrementalImageDecoder> create();

  // Takes the next bytes. After an error the decoder stays failed and returns the same error.
  [[nodiscard]] virtual ImageDecodeError append(std::string_view bytes) = 0;
  virtual ImageDecodeError error() const = 0;

  // 0 until the header has been read.
  virtual int pixelWidth() const = 0;
  virtual int pixelHeight() const = 0;
  // Whether the whole picture has been decoded.
  virtual bool isComplete() const = 0;
  // What has been decoded so far (see above); none before the first decoded row or pass.
  virtual ImagePtr partialImage(double scale = 1) const = 0;
};

}  // namespace ui
